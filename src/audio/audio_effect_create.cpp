/*
 * Builds an effect from a script struct: the type's parameter table drives the loop, each row's
 * name is looked up in the struct, and the result goes through SetParam, so defaults are bounded
 * like script values.
 */
#include "audio/audio_effect.h"
#include "audio/audio_script_members.h"
#include "audio/effect_processors.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"

namespace {

// A member of the parameter struct (own or inherited) as an f32; the
// default when there is no struct or no such member.
float ReadEffectParam(ScriptObject* parameters, const char* name, float defaultValue)
{
    if (parameters == nullptr) return defaultValue;
    VariableNameEntry entry;
    int32_t id = -1;
    // The name table is tried first, then Variable_FindId; a negative id from the latter counts as
    // a missing member.
    if (Variable_FindName(name, &entry)) id = entry.id;
    else id = Variable_FindId(name, 0);
    if (id < 0) return defaultValue;
    const RValue* value = parameters->FindPropertyInChain(id);
    if (value == nullptr || KindOf(*value) == VALUE_UNSET) return defaultValue;
    return static_cast<float>(RValueToReal(value));
}

}  // namespace

AudioEffect* CreateAudioEffect(int32_t type, ScriptObject* parameters)
{
    const AudioEffectTypeInfo* info = AudioEffect_TypeInfo(type);
    if (info == nullptr) return nullptr;
    auto* effect = new AudioEffect(type);
    RegisterNewObject(effect);
    AudioEffect_BindStructType(effect);
    try {
        for (int32_t i = 0; i < info->paramCount; ++i) {
            const AudioEffectParamInfo& row = info->params[i];
            effect->SetParam(i, ReadEffectParam(parameters, row.name, row.defaultValue));
        }
    } catch (...) {
        // The conversion may throw after some parameters are set, so the registered object is
        // freed before the error goes on to the caller.
        effect->Free(false);
        throw;
    }
    return effect;
}
