/*
 * Calls sound builtins by name through the function table and checks the returned values together
 * with the voices, emitters and buses behind them. Helpers wrap C++ values as RValues; Call looks
 * up the index, runs the function and frees the text arguments, and ErrorOf turns a thrown error
 * into its message. The test class builds on the fixture's halted audio system and adds one sound,
 * index 0, and one emitter with listener mask 6. Objects and text results are freed by the tests
 * themselves, since Call releases nothing but text arguments.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_builtins.h"
#include "audio/audio_emitter.h"
#include "audio_system_fixture.h"
#include "value/builtin_function_table.h"
#include "value/object_free.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"

namespace {

RValue Num(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

RValue Undefined()
{
    RValue v;
    InitUndefined(v);
    return v;
}

// The string made here has to be released with FreeRValue; Call and Struct do so for the texts
// they are given.
RValue Text(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

// Wrapping takes no ownership: the RValue just points at the object, which still has to be freed
// through that pointer.
RValue Object(ScriptObject* o)
{
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

// A plain struct with the members.
// A plain struct with the members; the texts among them are handed over.
ScriptObject* Struct(std::vector<std::pair<const char*, RValue>> members)
{
    // InitPlainObject works on an RValue, so the fresh object is wrapped before it is set up.
    RValue v = Object(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    InitPlainObject(&v);
    for (auto& [name, value] : members) {
        v.pObj->AddRValue(name, &value, RVF_ENUMERABLE | RVF_WRITABLE);
        // Other kinds are left alone. An object value stays the caller's to free, which lets two
        // structs share one position object.
        if (KindOf(value) == VALUE_STRING) FreeRValue(&value);
    }
    return v.pObj;
}

// Texts among the arguments are freed after the call, so a caller must not use them again. Objects
// passed in stay with the caller, and so does the result.
RValue Call(const char* name, std::vector<RValue> args)
{
    int32_t index = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
    RValue result;
    // Starting from undefined gives the result a defined kind even if the builtin writes nothing;
    // the no-audio test checks for that kind.
    InitUndefined(result);
    CurrentBuiltinName = name;
    BuiltinFunctions[index].function(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    for (RValue& arg : args)
        if (KindOf(arg) == VALUE_STRING) FreeRValue(&arg);
    return result;
}

// An empty string means nothing was thrown, so comparing with an expected message also fails when
// the builtin accepts the arguments.
std::string ErrorOf(const char* name, std::vector<RValue> args)
{
    try {
        Call(name, std::move(args));
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

}  // namespace

class AudioBuiltins : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        // The function table is global and outlives a single test, so the builtins are registered
        // just once per process.
        if (BuiltinFunctionCount == 0) RegisterSoundFunctions();
        // 4800 frames at 48000 Hz make a tone of 0.1 seconds, loaded as sound 0 in group 0.
        LoadSounds({{"tone", 101, 1.0f, 0, 0}}, {Wave(1, 16, 48000, ConstantPcm16(8000, 4800))});
        emitter = Audio_CreateEmitter();
        // Mask 6 differs from the default mask 1, so a test can tell which of the two a voice
        // took.
        Audio_SetEmitterListenerMask(emitter, 6);
    }

    // Builtins return the voice id as a real, hence the cast. The result is null when no voice has
    // that id, as after a failed play.
    AudioVoice* VoiceOf(const RValue& result) { return Audio_FindVoice(static_cast<int32_t>(result.val)); }

    int32_t emitter = -1;
};

TEST_F(AudioBuiltins, TheRegistrarAddsEveryBuiltinWithItsCount)
{
    // With 104 entries the last index is 103. Adding or removing a builtin means changing this
    // count, and the names below if the first or last entry moves.
    EXPECT_EQ(BuiltinFunctionCount, 104);
    EXPECT_STREQ(BuiltinFunctions[0].name, "MCI_command");
    EXPECT_STREQ(BuiltinFunctions[103].name, "audio_debug");
    struct Count {
        const char* name;
        int32_t args;
    };
    // A count of -1 marks builtins that take a varying number of arguments; audio_play_sound is
    // called below with 3, 6 and 8.
    for (const Count& c : {Count{"audio_free_play_queue", 0}, Count{"audio_get_listener_info", 0},
                           Count{"audio_play_in_sync_group", 4}, Count{"audio_play_sound", -1},
                           Count{"audio_effect_create", -1}, Count{"audio_listener_set_orientation", 7}}) {
        int32_t index = -1;
        ASSERT_TRUE(FindFunctionIndex(c.name, &index)) << c.name;
        EXPECT_EQ(BuiltinFunctions[index].argCount, c.args) << c.name;
    }
}

TEST_F(AudioBuiltins, PlayFormsReadTheirOptionalArgumentsOnlyWhenThereAreOneToFour)
{
    // The three required arguments are sound, priority and loop. Without optional ones the voice
    // gets gain 1, pitch 1, start offset -1 and listener mask 1.
    AudioVoice* v = VoiceOf(Call("audio_play_sound", {Num(0), Num(1), Num(0)}));
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->gain.Get(), 1.0f);
    EXPECT_FLOAT_EQ(v->pitch, 1.0f);
    EXPECT_FLOAT_EQ(v->startOffset, -1.0f);
    EXPECT_EQ(v->listenerMask, 1u);

    // Three optional arguments follow here: gain 0.5, an undefined offset that keeps its default
    // of -1, and pitch 2.
    v = VoiceOf(Call("audio_play_sound", {Num(0), Num(1), Num(0), Num(0.5), Undefined(), Num(2)}));
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->gain.Get(), 0.5f);
    EXPECT_FLOAT_EQ(v->pitch, 2.0f);
    EXPECT_FLOAT_EQ(v->startOffset, -1.0f);

    // Eight arguments leave five optional ones, one more than the four allowed, so all of them are
    // ignored: gain stays 1 rather than 0.5 and pitch 1 rather than 2.
    v = VoiceOf(Call("audio_play_sound", {Num(0), Num(1), Num(0), Num(0.5), Num(0), Num(2), Num(4), Num(9)}));
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->gain.Get(), 1.0f);
    EXPECT_FLOAT_EQ(v->pitch, 1.0f);

    // The emitter form takes the emitter's mask unless one is given.
    v = VoiceOf(Call("audio_play_sound_on", {Num(emitter), Num(0), Num(1), Num(1)}));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->listenerMask, 6u);
    // The mask is the fourth optional argument, so undefined values fill the gain, offset and
    // pitch places before it.
    v = VoiceOf(Call("audio_play_sound_on", {Num(emitter), Num(0), Num(1), Num(1), Undefined(), Undefined(),
                                             Undefined(), Num(3)}));
    EXPECT_EQ(v->listenerMask, 3u);

    // The nine arguments are sound, x, y, z, reference distance, maximum distance, falloff factor,
    // loop and priority.
    v = VoiceOf(Call("audio_play_sound_at",
                     {Num(0), Num(5), Num(6), Num(7), Num(10), Num(300), Num(2), Num(0), Num(1)}));
    ASSERT_NE(v, nullptr);
    // Position and distance are read from the mixer's source, which shows that they got past the
    // voice to where the mixing happens.
    const ALsource* s = Al_FindSource(alcGetCurrentContext(), v->Source());
    EXPECT_FLOAT_EQ(s->position[2], 7.0f);
    EXPECT_FLOAT_EQ(s->maxDistance, 300.0f);
    EXPECT_FALSE(s->relative);

    EXPECT_EQ(ErrorOf("audio_play_sound", {Num(0), Num(1)}), "audio_play_sound requires at least 3 arguments");
    EXPECT_EQ(ErrorOf("audio_play_sound_on", {Num(0), Num(1), Num(0)}),
              "audio_play_sound_on requires at least 4 arguments");
    EXPECT_EQ(ErrorOf("audio_play_sound_at", {Num(0)}), "audio_play_sound_at requires at least 9 arguments");
    EXPECT_EQ(ErrorOf("audio_effect_create", {}), "audio_effect_create requires at least 1 argument");

    // Playing on a freed emitter gives -1 and throws nothing, unlike a call with too few
    // arguments.
    Audio_FreeEmitter(emitter);
    EXPECT_EQ(Call("audio_play_sound_on", {Num(emitter), Num(0), Num(1), Num(1)}).val, -1.0);
}

TEST_F(AudioBuiltins, PlayPropertiesComeFromAStructMemberByMember)
{
    // Two cases share this object, so it must outlive the loop and is freed once after it.
    RValue position = Object(Struct({{"x", Num(10)}}));
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, RValue>> members;
        bool plays;
        int32_t kind;
        bool loop;
        uint32_t mask;
        float x;
    };
    // Each row gives the members, whether a voice should start, and the expected kind, loop flag,
    // mask and x. In the emitter row x stays 0 although the position holds 10, and the mask stays
    // 1 because the emitter's own mask 6 is not read into the parameters. The mask 4294967295 is
    // above the largest signed 32-bit number, so it fails if the conversion goes through a signed
    // int.
    const std::vector<Case> cases = {
        {"empty", {}, false, 0, false, 1, 0.0f},
        {"sound only", {{"sound", Num(0)}}, true, SOUND_PLAY_PLAIN, false, 1, 0.0f},
        {"sound as text", {{"sound", Text("0")}}, false, 0, false, 1, 0.0f},
        {"emitter wins over position",
         {{"sound", Num(0)}, {"emitter", Num(emitter)}, {"position", position}},
         true, SOUND_PLAY_ON_EMITTER, false, 1, 0.0f},
        {"position as a number", {{"sound", Num(0)}, {"position", Num(5)}}, true, SOUND_PLAY_PLAIN, false, 1, 0.0f},
        {"position with x only", {{"sound", Num(0)}, {"position", position}}, true, SOUND_PLAY_AT_POSITION, false, 1, 10.0f},
        {"loop as a fraction", {{"sound", Num(0)}, {"loop", Num(0.5)}}, true, SOUND_PLAY_PLAIN, true, 1, 0.0f},
        {"loop as text", {{"sound", Num(0)}, {"loop", Text("yes")}}, true, SOUND_PLAY_PLAIN, false, 1, 0.0f},
        {"mask of 32 bits", {{"sound", Num(0)}, {"listener_mask", Num(4294967295.0)}}, true, SOUND_PLAY_PLAIN, false,
         0xFFFFFFFFu, 0.0f},
    };
    for (const Case& c : cases) {
        ScriptObject* properties = Struct(c.members);
        // The same struct is checked twice: first as parsed parameters, then through the builtin,
        // so a failure shows which of the two steps went wrong.
        SoundPlayParams params;
        SoundPlayParams_FromStruct(&params, properties);
        EXPECT_EQ(params.kind, c.kind) << c.what;
        EXPECT_EQ(params.loop, c.loop) << c.what;
        EXPECT_EQ(params.listenerMask, c.mask) << c.what;
        EXPECT_FLOAT_EQ(params.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(params.priority, 0.0f) << c.what;
        // A position without falloff members gets reference 0 and maximum 1.
        if (c.kind == SOUND_PLAY_AT_POSITION) {
            EXPECT_FLOAT_EQ(params.falloffReference, 0.0f);
            EXPECT_FLOAT_EQ(params.falloffMaximum, 1.0f);
        }
        const RValue result = Call("audio_play_sound_ext", {Object(properties)});
        // Ids of started voices begin at VOICE_ID_BASE, while a refused play returns -1, so one
        // comparison covers both outcomes.
        EXPECT_EQ(result.val >= VOICE_ID_BASE, c.plays) << c.what;
        // Voices are stopped after each row so that none carries over into the next.
        Audio_StopAll(true);
        FreeScriptObject(properties, false);
    }
    // A value that is no struct reads as an empty one.
    EXPECT_EQ(Call("audio_play_sound_ext", {Num(3)}).val, -1.0);
    FreeScriptObject(position.pObj, false);
}

TEST_F(AudioBuiltins, QueriesAndSmallBuiltinsAnswerTheirValues)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
    };
    // Index 0 is the one listener, so asking for listener 1 gives -1, as does the type of the
    // unknown sound 12. Group 0 reports itself loaded at 100 percent and refuses to unload.
    for (const Case& c : {Case{"audio_group_unload", {0}, 0}, Case{"audio_group_load_progress", {0}, 100},
                          Case{"audio_group_is_loaded", {0}, 1}, Case{"audio_get_listener_count", {}, 1},
                          Case{"audio_listener_get_data", {1}, -1}, Case{"audio_get_listener_info", {1}, -1},
                          Case{"audio_music_is_playing", {}, 0}, Case{"audio_get_type", {0}, 0},
                          Case{"audio_get_type", {12}, -1}, Case{"audio_exists", {0}, 1},
                          Case{"audio_emitter_exists", {static_cast<double>(emitter)}, 1},
                          Case{"audio_emitter_get_listener_mask", {static_cast<double>(emitter)}, 6},
                          Case{"audio_system", {}, 1}, Case{"audio_debug", {1}, 0}}) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        EXPECT_DOUBLE_EQ(Call(c.name, args).val, c.result) << c.name;
    }
    // Listener 1 does not exist, so the call must leave the position of the real listener at 0.
    Call("audio_listener_set_position", {Num(1), Num(9), Num(9), Num(9)});
    EXPECT_FLOAT_EQ(g_Listener->position[0], 0.0f);
    Call("audio_channel_num", {Num(5)});
    // Asking for 5 channels leaves 6 sources in the pool, one more than requested.
    EXPECT_EQ(g_VoicePool.sources.size(), 6u);
    EXPECT_EQ(KindOf(Call("audio_system_is_available", {})), static_cast<uint32_t>(VALUE_BOOL));
    RValue name = Call("audio_get_name", {Num(0)});
    EXPECT_STREQ(HVGetString(&name, 0), "tone");
    // A returned text belongs to the caller and is freed after the comparison.
    FreeRValue(&name);
    RValue reply = Call("MCI_command", {Text("status cdaudio mode")});
    EXPECT_STREQ(HVGetString(&reply, 0), "");
    FreeRValue(&reply);
}

TEST_F(AudioBuiltins, BusesAndEffectsAreStructValues)
{
    RValue bus = Call("audio_bus_create", {});
    ASSERT_EQ(KindOf(bus), static_cast<uint32_t>(VALUE_OBJECT));
    Call("audio_emitter_bus", {Num(emitter), bus});
    RValue got = Call("audio_emitter_get_bus", {Num(emitter)});
    // Comparing pointers shows that the emitter returns the very struct it was given, not a copy.
    EXPECT_EQ(got.pObj, bus.pObj);
    Call("audio_emitter_bus", {Num(emitter), Num(4)});  // not a bus: ignored
    EXPECT_EQ(Audio_EmitterGetBus(emitter), bus.pObj);
    RValue list = Call("audio_bus_get_emitters", {bus});
    ASSERT_EQ(KindOf(list), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(list.pRefArray->length, 1);
    // The array holds emitter ids as reals, not emitter objects.
    EXPECT_DOUBLE_EQ(list.pRefArray->items[0].val, emitter);
    FreeRValue(&list);
    EXPECT_EQ(KindOf(Call("audio_emitter_get_bus", {Num(50)})), static_cast<uint32_t>(VALUE_NULL));

    RValue effect = Call("audio_effect_create", {Num(AUDIO_EFFECT_GAIN), Num(3)});
    ASSERT_EQ(KindOf(effect), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(KindOf(Call("audio_effect_create", {Num(9)})), static_cast<uint32_t>(VALUE_NULL));
    // Call does not free objects, so both structs are freed here, while the audio system is still
    // up.
    effect.pObj->Free(false);
    bus.pObj->Free(false);
}

TEST_F(AudioBuiltins, UnderNoAudioOnlyFourBuiltinsAnswer)
{
    // With these switches the play and create calls come back undefined instead of -1, while the
    // queries below still give numbers.
    Audio_SetSwitches(true, false);
    EXPECT_EQ(KindOf(Call("audio_play_sound", {Num(0), Num(1), Num(0)})), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(KindOf(Call("audio_emitter_create", {})), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Call("audio_system_is_available", {}).val, 1.0);
    EXPECT_EQ(Call("audio_sound_is_playable", {Num(0)}).val, 0.0);
    EXPECT_EQ(Call("audio_stop_recording", {Num(0)}).val, -1.0);
    // The normal switches are put back before TearDown shuts the system down.
    Audio_SetSwitches(false, true);
}
