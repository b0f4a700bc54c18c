/*
 * Drives the script-visible members of audio buses and effects the way a script would. An access
 * finds the member's slot on the object's prototype and goes through the property-aware read or
 * assign, and the tests then compare the native fields, such as bus slots and effect params, with
 * what was written or read. An error raised by an accessor comes back as text, so a refused access
 * is checked like an ordinary result. The test bodies free the objects they create.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_bus.h"
#include "audio/audio_effect.h"
#include "audio/audio_script_members.h"
#include "mixer_fixture.h"
#include "value/object_free.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/variable_names.h"

namespace {

// Reads or writes a member through the accessor on the object's prototype;
// the text of a raised error, or "".
std::string Member(ScriptObject* o, const char* name, RValue* value, bool write, int32_t index = ARRAY_INDEX_WHOLE)
{
    // The slot comes from the prototype, while the object itself is passed as the instance whose
    // fields are read or written.
    RValue* slot = o->prototype->FindOwnProperty(Variable_GetSlotId(name));
    if (slot == nullptr) return "no member";
    try {
        if (write) PropertyAwareAssign(slot, value, AsInstance(o), index);
        else PropertyAwareRead(value, slot, AsInstance(o), index);
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

RValue Real(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

RValue Obj(ScriptObject* o)
{
    // Filled in by hand with no reference taken, so the object's lifetime stays with the test.
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

}  // namespace

using ScriptMembers = MixerTest;

TEST_F(ScriptMembers, BusEffectsAreReadAndWrittenByIndexOnly)
{
    AudioBus* bus = AudioBusRegistry_CreateBus();
    AudioBus_BindStructType(bus);
    EXPECT_STREQ(bus->className, "AudioBus");
    EXPECT_EQ(bus->objectKind, OBJECT_KIND_AUDIO_BUS);
    AudioEffect* reverb = CreateAudioEffect(AUDIO_EFFECT_REVERB1, nullptr);
    EXPECT_STREQ(reverb->className, "Reverb1Effect");

    // A write to index 3 must store the effect in that slot and also give the slot a processor.
    RValue value = Obj(reverb);
    EXPECT_EQ(Member(bus, "effects", &value, true, 3), "");
    EXPECT_EQ(bus->slots[3].effect, reverb);
    ASSERT_NE(bus->slots[3].processor, nullptr);

    RValue out;
    InitUndefined(out);
    EXPECT_EQ(Member(bus, "effects", &out, false), "");
    ASSERT_EQ(KindOf(out), static_cast<uint32_t>(VALUE_ARRAY));
    // A read without an index gives an array of all 8 slots, with undefined standing for the empty
    // ones.
    const auto* array = static_cast<const RefArray*>(out.pObj);
    ASSERT_EQ(array->length, 8);
    EXPECT_EQ(KindOf(array->items[0]), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(array->items[3].pObj, reverb);
    // Released before it is set to undefined again, since that would overwrite the only pointer
    // the test has to the array.
    FreeRValue(&out);
    InitUndefined(out);
    EXPECT_EQ(Member(bus, "effects", &out, false, 3), "");
    EXPECT_EQ(out.pObj, reverb);

    struct Misuse {
        RValue value;
        int32_t index;
        const char* error;
    };
    // The first two rows have both a bad index and a bad value, and the index is what the error
    // names, so it is checked first. The third shows that writing the member as a whole is a
    // different case from index -1.
    const Misuse misuses[] = {
        {Real(1), 8, "Invalid index 8 for array of size 8."},
        {Real(1), -1, "Invalid index -1 for array of size 8."},
        {Real(1), ARRAY_INDEX_WHOLE, "Cannot overwrite AudioBus.effects - access elements by index."},
        {Real(1), 0, "Elements in AudioBus.effects must be either an AudioEffect struct or undefined."},
        {Obj(bus), 0, "Elements in AudioBus.effects must be either an AudioEffect struct or undefined."},
    };
    for (Misuse m : misuses) {
        EXPECT_EQ(Member(bus, "effects", &m.value, true, m.index), m.error) << m.index;
        EXPECT_EQ(bus->slots[0].effect, nullptr);
    }
    RValue read;
    InitUndefined(read);
    EXPECT_EQ(Member(bus, "effects", &read, false, 8), "Invalid index 8 for array of size 8.");

    // Writing undefined empties the slot and also takes the processor off the effect's own list,
    // so neither side refers to the other when both are freed below.
    RValue undefined;
    InitUndefined(undefined);
    EXPECT_EQ(Member(bus, "effects", &undefined, true, 3), "");
    EXPECT_EQ(bus->slots[3].effect, nullptr);
    EXPECT_TRUE(reverb->processors.empty());

    // A gain below zero reads back as 0, and a bypass of 3 becomes plain true.
    RValue gain = Real(-1);
    EXPECT_EQ(Member(bus, "gain", &gain, true), "");
    InitUndefined(read);
    Member(bus, "gain", &read, false);
    EXPECT_EQ(read.val, 0.0);
    RValue on = Real(3);
    Member(bus, "bypass", &on, true);
    EXPECT_TRUE(bus->bypass);

    reverb->Free(false);
    bus->Free(false);
}

TEST_F(ScriptMembers, EffectMembersClampThroughTheParameterTable)
{
    AudioEffect* tremolo = CreateAudioEffect(AUDIO_EFFECT_TREMOLO, nullptr);
    RValue out;
    InitUndefined(out);
    EXPECT_EQ(Member(tremolo, "type", &out, false), "");
    EXPECT_EQ(out.val, 6.0);
    RValue v = Real(5);
    Member(tremolo, "bypass", &v, true);
    EXPECT_EQ(tremolo->params[0], 1.0f);
    Member(tremolo, "bypass", &out, false);
    EXPECT_EQ(KindOf(out), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(out.val, 1.0);
    v = Real(2.7);
    Member(tremolo, "shape", &v, true);
    EXPECT_EQ(tremolo->params[4], 2.0f);
    // 50 lies above the upper limit of the rate, so 20 is stored and read back.
    v = Real(50);
    Member(tremolo, "rate", &v, true);
    Member(tremolo, "rate", &out, false);
    EXPECT_EQ(out.val, 20.0);
    tremolo->Free(false);
}

TEST_F(ScriptMembers, EffectsAreCreatedFromAParameterStruct)
{
    ScriptObject* params = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue time = Real(1.5);
    params->AddRValue("time", &time, 0);
    RValue mix = Real(7);
    params->AddRValue("mix", &mix, 0);
    // The effect takes its values from the struct but does not take the struct over: the test
    // frees both.
    AudioEffect* delay = CreateAudioEffect(AUDIO_EFFECT_DELAY, params);
    ASSERT_NE(delay, nullptr);
    EXPECT_FLOAT_EQ(delay->params[1], 1.5f);
    EXPECT_FLOAT_EQ(delay->params[2], 0.5f);  // not given: the default
    EXPECT_FLOAT_EQ(delay->params[3], 1.0f);  // clamped
    delay->Free(false);
    FreeScriptObject(params, false);
}
