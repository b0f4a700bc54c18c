// The script members of audio buses ("bypass", "gain", "effects") and of
// audio effects ("type", "bypass" and one member per parameter).
#include "audio/audio_script_members.h"

#include "audio/audio_bus.h"
#include "audio/audio_effect.h"
#include "value/gc_barrier.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

ScriptObject* g_BusPrototype = nullptr;
ScriptObject* g_EffectPrototypes[AUDIO_EFFECT_TYPE_COUNT] = {};

constexpr int32_t kSlotCount = 8;

// Reads v64 as it stands, without conversion, so the argument must already hold an integer index.
// A getter finds it in args[0]; a setter has the new value there and the index in args[1].
int64_t IndexOf(RValue** args, int slot)
{
    return args[slot]->v64;
}

// Frees what result held before overwriting it, so result must already be initialised. A null
// object gives undefined, which is how an empty effect slot reads in script.
void SetResultObject(RValue* result, ScriptObject* object)
{
    FreeRValue(result);
    if (object == nullptr) {
        InitUndefined(*result);
        return;
    }
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

void SetResultReal(RValue* result, double value)
{
    FreeRValue(result);
    InitReal(*result, value);
}

void SetResultBool(RValue* result, bool value)
{
    FreeRValue(result);
    InitBool(*result, value);
}

// An index 0-7 (compared unsigned); raises the error otherwise.
bool SlotIndex(int64_t index, int32_t* slot)
{
    // The unsigned comparison covers both ends at once: -1 turns into 4294967295 and fails just as
    // 8 does. On failure the slot is left unwritten, so callers test the return value first.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kSlotCount)) {
        RaiseRuntimeError("Invalid index %d for array of size %d.", static_cast<int32_t>(index), kSlotCount);
        return false;
    }
    *slot = static_cast<int32_t>(index);
    return true;
}

void BusGetBypass(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue**)
{
    SetResultBool(result, static_cast<AudioBus*>(self)->bypass);
}

void BusSetBypass(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    static_cast<AudioBus*>(self)->SetBypass(RValueToBool(args[0]));
}

void BusGetGain(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue**)
{
    // Reports the target, so a script reads the gain being headed for even if the smoother has not
    // reached it.
    SetResultReal(result, static_cast<AudioBus*>(self)->gainStage.smoother.target);
}

void BusSetGain(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    static_cast<AudioBus*>(self)->SetGain(static_cast<float>(RValueToReal(args[0])));
}

// An index reads one slot's effect. Reading the whole member builds a new array each time, so
// replacing elements of that array does not alter the bus.
void BusGetEffects(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    auto* bus = static_cast<AudioBus*>(self);
    const int64_t index = IndexOf(args, 0);
    if (index != ARRAY_INDEX_WHOLE) {
        int32_t slot = 0;
        if (SlotIndex(index, &slot)) SetResultObject(result, bus->slots[slot].effect);
        return;
    }
    RefArray* array = CreateRefArray();
    for (const AudioBusSlot& slot : bus->slots) {
        RValue entry;
        // SetResultObject frees its destination first, so the entry needs a valid value before the
        // call.
        InitUndefined(entry);
        SetResultObject(&entry, slot.effect);
        array->Push(&entry);
    }
    CreateArrayRValue(result, array);
}

void BusSetEffects(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    auto* bus = static_cast<AudioBus*>(self);
    const int64_t index = IndexOf(args, 1);
    if (index == ARRAY_INDEX_WHOLE) {
        RaiseRuntimeError("Cannot overwrite AudioBus.effects - access elements by index.");
        return;
    }
    int32_t slot = 0;
    if (!SlotIndex(index, &slot)) return;
    const RValue* value = args[0];
    // The object kind is checked before the downcast, because static_cast would accept any other
    // struct without notice.
    if (KindOf(*value) == VALUE_OBJECT && value->pObj != nullptr &&
        value->pObj->objectKind == OBJECT_KIND_AUDIO_EFFECT) {
        auto* effect = static_cast<AudioEffect*>(value->pObj);
        bus->SetEffect(slot, effect);
        // The bus now refers to the effect, and the garbage collector has to learn of the new
        // reference. Clearing a slot adds no reference, so that branch has no barrier.
        GCWriteBarrier(bus, effect);
    } else if (KindOf(*value) == VALUE_UNDEFINED) {
        bus->SetEffect(slot, nullptr);
    } else {
        RaiseRuntimeError("Elements in AudioBus.effects must be either an AudioEffect struct or undefined.");
    }
}

void EffectGetType(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue**)
{
    SetResultReal(result, static_cast<AudioEffect*>(self)->type);
}

void EffectGetBypass(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue**)
{
    // Parameter 0 serves as the bypass switch and is stored as a float: 0 is off, any other value
    // is on.
    SetResultBool(result, static_cast<AudioEffect*>(self)->params[0] != 0.0f);
}

void EffectSetBypass(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    static_cast<AudioEffect*>(self)->SetParam(0, RValueToBool(args[0]) ? 1.0f : 0.0f);
}

// The index is a template argument because the accessor signature carries no member number. An
// effect with too few parameters reads as 0.
template <int32_t Index>
void EffectGetParam(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue**)
{
    const auto* effect = static_cast<AudioEffect*>(self);
    SetResultReal(result, Index < static_cast<int32_t>(effect->params.size()) ? effect->params[Index] : 0.0f);
}

template <int32_t Index>
void EffectSetParam(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    static_cast<AudioEffect*>(self)->SetParam(Index, static_cast<float>(RValueToReal(args[0])));
}

template <typename F>
void* Fn(F f)
{
    return reinterpret_cast<void*>(f);
}

// Accessors of parameters 1-4 (no type has more than five parameters).
void* const kParamGetters[] = {nullptr, Fn(EffectGetParam<1>), Fn(EffectGetParam<2>), Fn(EffectGetParam<3>),
                               Fn(EffectGetParam<4>)};
// Entry 0 is null in both tables because parameter 0 has its own bypass accessors; this keeps the
// position equal to the parameter number.
void* const kParamSetters[] = {nullptr, Fn(EffectSetParam<1>), Fn(EffectSetParam<2>), Fn(EffectSetParam<3>),
                               Fn(EffectSetParam<4>)};

}  // namespace

void AudioBus_BindStructType(AudioBus* bus)
{
    const StructTypeProperty properties[] = {
        {"bypass", Fn(BusGetBypass), Fn(BusSetBypass)},
        {"gain", Fn(BusGetGain), Fn(BusSetGain)},
        {"effects", Fn(BusGetEffects), Fn(BusSetEffects)},
    };
    InitStructType(bus, &g_BusPrototype, "AudioBus", "AudioBusPrototype", properties, 3);
}

// A type without info returns before effect->type is used as an index into the prototype table.
void AudioEffect_BindStructType(AudioEffect* effect)
{
    const AudioEffectTypeInfo* info = AudioEffect_TypeInfo(effect->type);
    if (info == nullptr) return;
    StructTypeProperty properties[2 + 4] = {
        {"type", Fn(EffectGetType), nullptr},
        {"bypass", Fn(EffectGetBypass), Fn(EffectSetBypass)},
    };
    int32_t count = 2;
    // Starts at 1 because bypass is already listed. A paramCount of 3 adds parameters 1 and 2,
    // giving a count of 4; the bound of 5 keeps the index inside the accessor tables and the count
    // within the array.
    for (int32_t i = 1; i < info->paramCount && i < 5; ++i)
        properties[count++] = {info->params[i].name, kParamGetters[i], kParamSetters[i]};
    InitStructType(effect, &g_EffectPrototypes[effect->type], info->className, info->prototypeName, properties, count);
}
