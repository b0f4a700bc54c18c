/*
 * Builds play requests and decides whether they may be played. The forms built in code set their
 * kind and position, then share SoundPlayParams_Init for the rest; the struct form starts from the
 * defaults and overwrites only what the script supplies as a number. Asset and emitter indexes are
 * resolved to records while the request is built, without reporting a failed lookup.
 * SoundPlayParams_Refuse later finds the null pointers and logs the reason, so it has to run
 * before a request's records are used.
 */
#include "audio/sound_play_params.h"

#include <cmath>

#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "core/debug_console.h"
#include "value/property_model.h"
#include "value/script_object.h"

namespace {

// A member's value as a number when its kind is one the request takes
// (real, int32 or bool); false for any other kind.
bool MemberNumber(ScriptObject* object, const char* name, double* out)
{
    RValue value;
    JS_GetProperty(object, &value, name);
    switch (KindOf(value)) {
    case VALUE_REAL:
    case VALUE_BOOL: *out = value.val; return true;
    case VALUE_INT32: *out = value.v32; return true;
    // The output stays untouched here, which is how the readers below keep a field's default when
    // a member has an unsuitable kind.
    default: return false;
    }
}

void ReadFloat(ScriptObject* object, const char* name, float* field)
{
    double d = 0.0;
    if (MemberNumber(object, name, &d)) *field = static_cast<float>(d);
}

// Truncated toward zero; values outside the 32-bit range keep their low bits.
int64_t Truncated(double d)
{
    // Casting NaN or a double beyond the 64-bit range to an integer is undefined, so these give 0;
    // the limit lies just below 2^63. Smaller values pass: 4294967301 is 2^32 + 5, and ReadInt
    // stores 5.
    if (std::isnan(d) || std::fabs(d) >= 9.2e18) return 0;
    return static_cast<int64_t>(d);
}

void ReadInt(ScriptObject* object, const char* name, int32_t* field)
{
    double d = 0.0;
    if (MemberNumber(object, name, &d)) *field = static_cast<int32_t>(Truncated(d));
}

}  // namespace

// Leaves kind, position and falloff alone, so callers may set them before or after this call.
void SoundPlayParams_Init(SoundPlayParams* params, int32_t soundId, int32_t emitterIndex, double priority, bool loop)
{
    params->soundId = soundId;
    params->sound = Audio_GetSound(soundId);
    params->emitterIndex = emitterIndex;
    params->emitter = Audio_GetEmitter(emitterIndex);
    params->loop = loop;
    params->gain = 1.0f;
    params->offset = -1.0f;
    params->pitch = 1.0f;
    params->priority = static_cast<float>(priority);
    params->listenerMask = params->emitter != nullptr ? params->emitter->listenerMask : 1;
}

SoundPlayParams SoundPlayParams_Plain(int32_t soundId, double priority, bool loop)
{
    SoundPlayParams params;
    params.kind = SOUND_PLAY_PLAIN;
    SoundPlayParams_Init(&params, soundId, -1, priority, loop);
    return params;
}

SoundPlayParams SoundPlayParams_OnEmitter(int32_t soundId, int32_t emitterIndex, double priority, bool loop)
{
    SoundPlayParams params;
    params.kind = SOUND_PLAY_ON_EMITTER;
    SoundPlayParams_Init(&params, soundId, emitterIndex, priority, loop);
    return params;
}

// The array must hold six floats in this order: x, y, z, falloff reference, falloff maximum,
// falloff factor.
SoundPlayParams SoundPlayParams_AtPosition(int32_t soundId, double priority, bool loop, const float position[6])
{
    SoundPlayParams params;
    params.kind = SOUND_PLAY_AT_POSITION;
    params.x = position[0];
    params.y = position[1];
    params.z = position[2];
    params.falloffReference = position[3];
    params.falloffMaximum = position[4];
    params.falloffFactor = position[5];
    SoundPlayParams_Init(&params, soundId, -1, priority, loop);
    return params;
}

void SoundPlayParams_FromStruct(SoundPlayParams* params, ScriptObject* properties)
{
    *params = SoundPlayParams{};
    if (properties == nullptr) {
        params->sound = Audio_GetSound(params->soundId);
        return;
    }
    ReadInt(properties, "sound", &params->soundId);
    // Looked up even when the member was no number; the id is then still -1 and the lookup decides
    // what that yields.
    params->sound = Audio_GetSound(params->soundId);
    ReadInt(properties, "emitter", &params->emitterIndex);
    // An emitter takes precedence: with emitter 3 the position member is not even read. Only -1
    // means none, so an index like -5 still makes an emitter request, which is refused if the
    // lookup finds nothing.
    if (params->emitterIndex != -1) {
        params->kind = SOUND_PLAY_ON_EMITTER;
        params->emitter = Audio_GetEmitter(params->emitterIndex);
    } else {
        RValue position;
        JS_GetProperty(properties, &position, "position");
        // Anything but an object leaves the request plain. Members of the object that are not
        // numbers keep their defaults: 0 for the coordinates and the reference distance, 1 for the
        // maximum and the factor.
        if (KindOf(position) == VALUE_OBJECT && position.pObj != nullptr) {
            ScriptObject* p = position.pObj;
            params->kind = SOUND_PLAY_AT_POSITION;
            ReadFloat(p, "x", &params->x);
            ReadFloat(p, "y", &params->y);
            ReadFloat(p, "z", &params->z);
            ReadFloat(p, "falloff_ref", &params->falloffReference);
            ReadFloat(p, "falloff_max", &params->falloffMaximum);
            ReadFloat(p, "falloff_factor", &params->falloffFactor);
        }
    }
    ReadFloat(properties, "priority", &params->priority);
    double loop = 0.0;
    // Any number other than zero turns looping on, so 0.5 does as well.
    if (MemberNumber(properties, "loop", &loop)) params->loop = loop != 0.0;
    ReadFloat(properties, "gain", &params->gain);
    ReadFloat(properties, "offset", &params->offset);
    ReadFloat(properties, "pitch", &params->pitch);
    double mask = 0.0;
    // Going through a signed 64-bit integer lets both 4294967295 and -1 select all 32 bits; a
    // direct cast of a negative double to unsigned would be undefined. Without this member the
    // mask stays 1, whatever the emitter's own mask is.
    if (MemberNumber(properties, "listener_mask", &mask))
        params->listenerMask = static_cast<uint32_t>(static_cast<uint64_t>(Truncated(mask)));
}

bool SoundPlayParams_Refuse(const SoundPlayParams& params)
{
    if (!Audio_Running()) return true;
    // Tested before the group, which is read from the sound record.
    if (params.sound == nullptr) {
        OutputConsole->Output("Error: No sound found for asset index %d\n", params.soundId);
        return true;
    }
    const int32_t group = params.sound->group;
    // Group 0 needs no loaded state; any other group must have a record that is fully loaded, as
    // the sound's data may not be bound before that.
    if (group != 0) {
        const AudioGroup* record = AudioGroup_Get(group);
        if (record == nullptr || record->state != AUDIO_GROUP_LOADED) {
            OutputConsole->Output("Error: Audio group for %s (%d) is not loaded\n", Audio_GetSoundName(params.soundId).c_str(),
                                  group);
            return true;
        }
    }
    // Plain and positional requests carry a null emitter by design, so only this kind is held to
    // having an active one.
    if (params.kind == SOUND_PLAY_ON_EMITTER) {
        if (params.emitter == nullptr) {
            OutputConsole->Output("Error: No emitter found for index %d\n", params.emitterIndex);
            return true;
        }
        if (!params.emitter->active) {
            OutputConsole->Output("Error: Emitter %d is inactive\n", params.emitterIndex);
            return true;
        }
    }
    return false;
}
