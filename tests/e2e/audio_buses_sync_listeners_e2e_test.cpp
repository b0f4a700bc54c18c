// What a game hears and reads back of positional audio, buses and sync
// groups. The mixed output is captured through SDL's disk driver (48000 Hz
// stereo float written to a file): a looping constant level is played while
// the game moves and turns the listener, moves the emitter, changes falloff,
// gains, buses and bus effects and pauses everything, and the steady levels
// of the two channels are compared with the mixer's attenuation and panning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "mix_capture.h"
#include "runner_process.h"

namespace {

const std::string kEmitter = "push.v global.em\n";

// A one-second looping level of 0.5 (8-bit 0xC0) at the output's rate.
SoundDesc LevelSound()
{
    SoundDesc sound;
    sound.name = "sound_level";
    sound.data = BuildWaveFile(48000, 1, 8, std::vector<uint8_t>(48000, 0xC0));
    return sound;
}

// Starts the silent clock voice (sound 1) over again.
std::string RestartClock()
{
    return Value("audio_play_sound", {Int(1), Int(0), Int(0)}) + "pop.v.v global.clock\n" + Real("0.25") +
           "pop.v.v global.due\n";
}

// Each step ends here until the mixer has played `seconds` more of the
// clock voice than when the last phase began; then global.frames counts one
// more phase. So every phase lasts that long in the output however the
// game's and the mixer's threads are scheduled.
std::string WaitForTheMixer(const char* seconds = "0.25")
{
    const std::string clock = Value("audio_sound_get_track_position", {"push.v global.clock\n"});
    return clock + "push.v global.due\nset.v.v lt\nbf due\nexit.i\ndue:\n" + clock + Real(seconds) +
           "add.v.v\npop.v.v global.due\n";
}

// Thirty seconds of silence, sound 1 of the mixer tests: the clock voice.
SoundDesc ClockSound()
{
    SoundDesc clock;
    clock.name = "sound_clock";
    clock.data = BuildWaveFile(8000, 1, 8, std::vector<uint8_t>(8000 * 30, 0x80));
    return clock;
}

// The listener faces +z with +y up, so +x is to its left. Linear clamped
// falloff from 100 to 500 halves a level 300 away; a voice without a
// position sounds 1/sqrt(2) on both speakers.
TEST(AudioMixEndToEnd, FalloffListenerGainsBusesAndPauseReachTheMixedOutput)
{
    GameBuilder b;
    const std::string phases =
        AtFrame(1, Call("audio_play_sound", {Int(0), Int(0), Int(1)})) +
        AtFrame(2, Call("audio_set_master_gain", {Int(0), Real("0.5")})) +
        AtFrame(3, Call("audio_set_master_gain", {Int(0), Real("1")}) + Call("audio_stop_all") + RestartClock() +
                       Call("audio_falloff_set_model", {Int(4)}) + Value("audio_emitter_create") +
                       "pop.v.v global.em\n" + Call("audio_emitter_position", {kEmitter, Int(300), Int(0), Int(0)}) +
                       Call("audio_emitter_falloff", {kEmitter, Int(100), Int(500), Int(1)}) +
                       Call("audio_play_sound_on", {kEmitter, Int(0), Int(1), Int(0)})) +
        AtFrame(4, Call("audio_listener_position", {Int(600), Int(0), Int(0)})) +
        AtFrame(5, Call("audio_emitter_gain", {kEmitter, Real("0.5")})) +
        AtFrame(6, Call("audio_emitter_falloff", {kEmitter, Int(100), Int(1000), Int(1)})) +
        // the clock alone goes on while everything else is paused
        AtFrame(7, Call("audio_pause_all") + Call("audio_resume_sound", {"push.v global.clock\n"})) +
        AtFrame(8, Call("audio_resume_all")) +
        AtFrame(9, Value("audio_bus_create") + "pop.v.v global.bus\n" +
                       Call("audio_emitter_bus", {kEmitter, "push.v global.bus\n"}) +
                       Call("variable_struct_set", {"push.v global.bus\n", Text("gain"), Real("0.5")})) +
        // a gain effect of 0.5 in the bus's first effect slot
        AtFrame(10, Value("audio_effect_create", {Int(2)}) + "pop.v.v global.effect\n" +
                        "push.v global.effect\npush.v global.bus\npush.i 0\npop.v.v stacktop.effects[]\n") +
        // the effect bypassed; then the listener turned upside down: left and right swap
        AtFrame(11, Call("variable_struct_set", {"push.v global.effect\n", Text("bypass"), Int(1)})) +
        AtFrame(12, Call("audio_listener_orientation", {Int(0), Int(0), Int(1), Int(0), Int(-1), Int(0)})) +
        AtFrame(13, Call("audio_stop_all") + RestartClock() +
                        Call("audio_play_sound_at",
                             {Int(0), Int(600), Int(0), Int(400), Int(100), Int(500), Int(1), Int(1), Int(0)})) +
        AtFrame(14, GameEnd(0));
    GameDescription_Parse(GameHeader("AudioMix", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
)" + RestartClock() + R"(    exit.i
end

code on_step
)" + WaitForTheMixer() + CountFrame() + phases + R"(    exit.i
end

object object_player
    event 0 0 on_create
    event 3 0 on_step
end

room room_only
    instance object_player 0 0
end
)",
                          b);
    b.sounds = {LevelSound(), ClockSound()};
    RunnerResult r;
    const std::vector<float> samples = RunGameCapturingMix(b, &r);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The levels held for at least 50 ms.
    EXPECT_EQ(MixCapture_StereoLevels(samples, 2400),
              "0.3536 0.3536\n"   // no position: centred
              "0.1768 0.1768\n"   // master gain 0.5
              "0.2500 0.0000\n"   // emitter 300 to the left, half by falloff
              "0.0000 0.2500\n"   // listener moved past it: now to the right
              "0.0000 0.1250\n"   // emitter gain 0.5
              "0.0000 0.1944\n"   // falloff 100 to 1000: 1 - 200 / 900
              "0.0000 0.0000\n"   // everything paused
              "0.0000 0.1944\n"   // resumed
              "0.0000 0.0972\n"   // on a bus of gain 0.5
              "0.0000 0.0486\n"   // and through the bus's gain effect
              "0.0000 0.0972\n"   // the effect bypassed
              "0.0972 0.0000\n"   // the listener upside down
              "0.0884 0.0884\n")  // played at 400 ahead: a quarter, centred
        << r.output;
}

// Pushes where the mixer has got to in the clock voice and in the voice in
// `voice`: stores the clock's position in `clockVar` and the voice's (the
// mean of one read before and one after the clock's) in `voiceVar`.
std::string ReadPositions(const std::string& voice, const std::string& clockVar, const std::string& voiceVar)
{
    const std::string position = Value("audio_sound_get_track_position", {"push.v " + voice + "\n"});
    return position + "pop.v.v global.first\n" +
           Value("audio_sound_get_track_position", {"push.v global.clock\n"}) + "pop.v.v " + clockVar + "\n" +
           position + "push.v global.first\nadd.v.v\n" + Real("0.5") + "mul.v.v\npop.v.v " + voiceVar + "\n";
}

// Prints, to one decimal, how much faster than the clock voice the moving
// voice has played since the positions in global.c0 and global.d0.
std::string ShowPitchRatio()
{
    return ReadPositions("global.moving", "global.c1", "global.d1") +
           Print(Value("round", {"push.v global.d1\npush.v global.d0\nsub.v.v\npush.v global.c1\npush.v global.c0\n"
                                 "sub.v.v\ndiv.v.v\n" + Real("10") + "mul.v.v\n"}) +
                 Real("10") + "div.v.v\n");
}

// The mixer turns velocities into pitch (Doppler), which a game sees in how
// fast a voice's track position moves on: an emitter 300 to the side
// closing in at 100 plays 343.3 / 243.3 times as fast as a voice that stands
// still, and a listener closing in at 100 hears it (343.3 + 100) / 343.3
// times as fast.
TEST(AudioMixEndToEnd, EmitterAndListenerVelocitiesRaiseThePitch)
{
    const std::string phases =
        AtFrame(1, Say("<<") + Call("audio_emitter_velocity", {kEmitter, Int(-100), Int(0), Int(0)})) +
        AtFrame(2, ReadPositions("global.moving", "global.c0", "global.d0")) +
        AtFrame(4, ShowPitchRatio() + Call("audio_emitter_velocity", {kEmitter, Int(0), Int(0), Int(0)}) +
                       Call("audio_listener_velocity", {Int(100), Int(0), Int(0)})) +
        AtFrame(5, ReadPositions("global.moving", "global.c0", "global.d0")) +
        AtFrame(7, ShowPitchRatio() + Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("AudioDoppler", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
)" + RestartClock() + Value("audio_emitter_create") + "pop.v.v global.em\n" +
                              Call("audio_emitter_position", {kEmitter, Int(300), Int(0), Int(0)}) +
                              Value("audio_play_sound_on", {kEmitter, Int(1), Int(0), Int(0)}) +
                              "pop.v.v global.moving\n" + R"(    exit.i
end

code on_step
)" + WaitForTheMixer("0.5") + CountFrame() + phases + R"(    exit.i
end

object object_player
    event 0 0 on_create
    event 3 0 on_step
end

room room_only
    instance object_player 0 0
end
)",
                          b);
    b.sounds = {LevelSound(), ClockSound()};
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1.40\n1.30\n") << r.output;
}

// A recorder on the capture device (listed by the recorder count) hands the
// game what the device heard: the Audio Recording event names the recorder
// and a buffer of 16-bit samples (read byte by byte) that ends with the device's latest ones,
// in order (what arrived before the recording started is silence).
TEST(AudioMixEndToEnd, ARecorderDeliversTheCaptureDevicesSamples)
{
    // Ten seconds of a rising ramp, 2, 4, ... 32000 each second, so that the
    // device still hears it however slowly the game starts.
    std::vector<int16_t> microphone(160000);
    for (size_t i = 0; i < microphone.size(); ++i) microphone[i] = static_cast<int16_t>((i % 16000) * 2 + 2);
    const std::string buffer = AsyncValue("buffer_id");
    // Pushes the byte `back` bytes before the end of the (byte-wise) buffer.
    auto byte = [&](int back) {
        return Value("buffer_peek", {buffer, AsyncValue("data_len") + Int(back) + "sub.v.v\n", Int(1)});
    };
    // Pushes the sample `back` samples before the end (all of them positive).
    auto last = [&](int back) { return byte(2 * back) + byte(2 * back - 1) + Int(256) + "mul.v.v\nadd.v.v\n"; };
    GameBuilder b;
    GameDescription_Parse(GameHeader("AudioRecord", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
)" + Call("audio_get_recorder_count") + Value("audio_start_recording", {Int(0)}) + "pop.v.v global.rec\n" +
                              R"(    exit.i
end

code on_recording
)" + Say("<<") + ShowAsync("channel_index") + Print(last(1) + Int(0) + "set.v.v gt\nconv.b.v\n") +
                              Print(last(1) + Int(32000) + "add.v.v\n" + last(2) + "sub.v.v\n" + Int(32000) +
                                    "mod.v.v\n") +
                              Print(Value("audio_stop_recording", {"push.v global.rec\n"})) + Say(">>") + GameEnd(0) +
                              R"(    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(300, "wait") + Say("timeout") + GameEnd(1) + R"(wait:
    exit.i
end

object object_player
    event 0 0 on_create
    event 3 0 on_step
    event 7 73 on_recording
end

room room_only
    instance object_player 0 0
end
)",
                          b);
    RunnerResult r;
    RunGameCapturingMix(b, &r, microphone);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n1\n2\n0\n") << r.output;
}

// Prints the result of a built-in.
std::string Out(const std::string& name, const std::vector<std::string>& args = {})
{
    return Print(Value(name, args));
}

// Prints member `key` of the ds_map in global.map.
std::string MapOut(const std::string& key)
{
    return Out("ds_map_find_value", {"push.v global.map\n", Text(key)});
}

const std::string kGroup = "push.v global.group\n";
const std::string kStream = "push.v global.stream\n";
const std::string kVoice = "push.v global.voice\n";

// Prints 1 when two pushed values are equal, else 0.
std::string SameOut(const std::string& a, const std::string& b)
{
    return Print(a + b + "set.v.v eq\nconv.b.v\n");
}

// Emitters, the listener, master gain, voices, buffer sounds, play queues,
// streams, sync groups and recorders as the game reads them back.
TEST(AudioStateEndToEnd, EmittersListenerVoicesStreamsAndSyncGroupsReadBack)
{
    const std::string emitters =
        Out("audio_emitter_create") + Out("audio_emitter_create") + Out("audio_emitter_create") +
        Call("audio_emitter_free", {Int(1)}) + Out("audio_emitter_exists", {Int(1)}) + Out("audio_emitter_create") +
        Call("audio_emitter_position", {Int(0), Int(1), Int(2), Int(3)}) +
        Call("audio_emitter_velocity", {Int(0), Int(4), Int(5), Int(6)}) +
        Call("audio_emitter_gain", {Int(0), Real("0.25")}) + Call("audio_emitter_pitch", {Int(0), Real("1.5")}) +
        Call("audio_emitter_pitch", {Int(0), Int(-1)}) + Call("audio_emitter_set_listener_mask", {Int(0), Int(6)}) +
        Out("audio_emitter_get_x", {Int(0)}) + Out("audio_emitter_get_y", {Int(0)}) +
        Out("audio_emitter_get_z", {Int(0)}) + Out("audio_emitter_get_vx", {Int(0)}) +
        Out("audio_emitter_get_vy", {Int(0)}) + Out("audio_emitter_get_vz", {Int(0)}) +
        Out("audio_emitter_get_gain", {Int(0)}) + Out("audio_emitter_get_pitch", {Int(0)}) +
        Out("audio_emitter_get_listener_mask", {Int(0)}) + Call("audio_emitter_free", {Int(0)}) +
        Out("audio_emitter_exists", {Int(0)}) + Out("audio_emitter_get_x", {Int(0)}) +
        Out("audio_emitter_get_gain", {Int(0)}) + Out("audio_play_sound_on", {Int(0), Int(0), Int(0), Int(0)}) +
        // a new emitter takes the default listener mask of that moment
        Out("audio_get_listener_mask") + Call("audio_set_listener_mask", {Int(3)}) + Out("audio_get_listener_mask") +
        Out("audio_emitter_create") + Out("audio_emitter_get_listener_mask", {Int(0)}) +
        Call("audio_set_listener_mask", {Int(1)}) +
        // a bus lists the emitters routed to it
        Value("audio_bus_create") + "pop.v.v global.bus\n" +
        Call("audio_emitter_bus", {Int(2), "push.v global.bus\n"}) +
        Out("audio_bus_get_emitters", {"push.v global.bus\n"});
    const std::string listener =
        Call("audio_listener_set_position", {Int(1), Int(9), Int(9), Int(9)}) +
        Call("audio_listener_set_position", {Int(0), Int(10), Int(20), Int(30)}) +
        Call("audio_listener_set_velocity", {Int(0), Int(1), Int(2), Int(3)}) +
        Call("audio_listener_set_orientation", {Int(0), Int(0), Int(0), Int(1), Int(0), Int(-1), Int(0)}) +
        Value("audio_listener_get_data", {Int(0)}) + "pop.v.v global.map\n" + MapOut("x") + MapOut("y") +
        MapOut("z") + MapOut("vx") + MapOut("vy") + MapOut("vz") + MapOut("lookat_x") + MapOut("lookat_y") +
        MapOut("lookat_z") + MapOut("up_x") + MapOut("up_y") + MapOut("up_z") +
        Out("audio_listener_get_data", {Int(1)}) + Call("audio_listener_position", {Int(7), Int(8), Int(9)}) +
        Call("audio_listener_velocity", {Int(0), Int(0), Int(0)}) +
        Call("audio_listener_orientation", {Int(0), Int(0), Int(1), Int(0), Int(1), Int(0)}) +
        Value("audio_listener_get_data", {Int(0)}) + "pop.v.v global.map\n" + MapOut("x") + MapOut("vx") +
        MapOut("up_y") + Out("audio_get_listener_count") + Value("audio_get_listener_info", {Int(0)}) +
        "pop.v.v global.map\n" + MapOut("name") + MapOut("mask") + MapOut("index") +
        Out("audio_get_listener_info", {Int(1)}) + Out("audio_get_master_gain", {Int(0)}) +
        Call("audio_master_gain", {Real("0.5")}) + Out("audio_get_master_gain", {Int(0)}) +
        Call("audio_set_master_gain", {Int(0), Int(-1)}) + Out("audio_get_master_gain", {Int(0)}) +
        Out("audio_get_master_gain", {Int(1)}) + Call("audio_set_master_gain", {Int(0), Int(1)}) +
        Call("audio_falloff_set_model", {Int(9)});
    const std::string queries =
        Out("audio_exists", {Int(0)}) + Out("audio_exists", {Int(99)}) + Out("audio_sound_is_playable", {Int(0)}) +
        Out("audio_get_type", {Int(0)}) + Out("audio_get_type", {Int(1)}) + Out("audio_get_type", {Int(99)}) +
        Out("audio_get_name", {Int(0)}) + Out("audio_get_name", {Int(99)}) + Out("audio_system") +
        Out("audio_system_is_available") + Call("audio_play_music", {Int(0), Int(0)}) +
        Call("audio_music_gain", {Int(1), Int(0)}) + Call("audio_pause_music") + Call("audio_resume_music") +
        Out("audio_music_is_playing") + Call("audio_stop_music") + Out("audio_group_name", {Int(0)}) +
        Out("audio_group_name", {Int(1)}) +
        Out("audio_group_load_progress", {Int(0)}) + Out("audio_group_load_progress", {Int(3)}) +
        Out("audio_group_unload", {Int(0)}) +
        Call("audio_group_stop_all", {Int(0)}) + Out("MCI_command", {Text("status")});
    const std::string voices =
        Value("audio_play_sound", {Int(0), Int(0), Int(1)}) + "pop.v.v global.voice\n" +
        Out("audio_sound_get_listener_mask", {kVoice}) + Call("audio_sound_set_listener_mask", {kVoice, Int(2)}) +
        Out("audio_sound_get_listener_mask", {kVoice}) + Call("audio_pause_sound", {kVoice}) +
        Out("audio_is_paused", {kVoice}) + Call("audio_resume_sound", {kVoice}) + Out("audio_is_paused", {kVoice}) +
        Call("audio_pause_all") + Out("audio_is_paused", {kVoice}) + Call("audio_resume_all") +
        Out("audio_is_paused", {kVoice}) +
        Value("audio_play_sound_ext",
              {Value("@@NewObject@@", {Text("sound"), Int(0), Text("gain"), Real("0.5"), Text("pitch"), Int(2),
                                       Text("loop"), Int(1)})}) +
        "pop.v.v global.ext\n" + Out("audio_sound_get_gain", {"push.v global.ext\n"}) +
        Out("audio_sound_get_pitch", {"push.v global.ext\n"}) +
        Out("audio_is_playing", {Value("audio_play_sound_at",
                                       {Int(0), Int(0), Int(0), Int(0), Int(100), Int(300), Int(1), Int(1), Int(0)})}) +
        Call("audio_stop_all");
    const std::string buffers =
        Value("buffer_create", {Int(1600), Int(0), Int(1)}) + "pop.v.v global.buf\n" +
        Call("buffer_fill", {"push.v global.buf\n", Int(0), Int(1), Int(128), Int(1600)}) +
        Value("audio_create_buffer_sound", {"push.v global.buf\n", Int(1), Int(8000), Int(0), Int(1600), Int(0)}) +
        "pop.v.v global.bsnd\n" + Show("global.bsnd") + Out("audio_get_type", {"push.v global.bsnd\n"}) +
        Out("audio_is_playing", {Value("audio_play_sound", {"push.v global.bsnd\n", Int(0), Int(0)})}) +
        Out("audio_free_buffer_sound", {"push.v global.bsnd\n"}) + Out("audio_get_type", {"push.v global.bsnd\n"}) +
        Out("audio_free_play_queue", {Value("audio_create_play_queue", {Int(4), Int(8000), Int(0)})}) +
        Value("audio_create_stream", {Text("music.ogg")}) + "pop.v.v global.stream\n" + Show("global.stream") +
        Out("audio_get_type", {kStream}) + Out("audio_create_stream", {Text("missing.ogg")}) +
        Value("audio_play_sound", {kStream, Int(0), Int(1)}) +
        "pop.v.v global.svoice\n";
    const std::string sync =
        Value("audio_create_sync_group", {Int(1)}) + "pop.v.v global.group\n" + Show("global.group") +
        Out("audio_sync_group_get_track_pos", {kGroup}) + Out("audio_sync_group_get_track_pos", {Int(5)}) +
        Out("audio_play_in_sync_group", {kGroup, Int(1)}) + Call("audio_start_sync_group", {kGroup});
    const std::string recorders =
        Out("audio_get_recorder_count") + Value("audio_get_recorder_info", {Int(0)}) + "pop.v.v global.map\n" +
        MapOut("index") + MapOut("data_format") + MapOut("sample_rate") + MapOut("channels") +
        Out("audio_get_recorder_info", {Int(1)}) + Out("audio_start_recording", {Int(0)}) +
        Out("audio_start_recording", {Int(0)}) + Out("audio_stop_recording", {Int(0)}) +
        Out("audio_stop_recording", {Int(0)});
    const std::string trackPos = Value("audio_sync_group_get_track_pos", {kGroup});
    // The resumed group plays on in real time: frame 50 waits until its
    // position (kept in global.t3) has moved from the one read in frame 40.
    const std::string moved =
        WaitBefore(50, trackPos + "pop.v.v global.t3\npush.v global.t3\npush.v global.t2\nset.v.v ne\n");
    const std::string steps =
        AtFrame(10, Out("audio_is_playing", {"push.v global.svoice\n"}) +
                        Out("audio_sync_group_is_playing", {kGroup}) + Out("audio_sync_group_is_paused", {kGroup}) +
                        Call("audio_pause_sync_group", {kGroup})) +
        AtFrame(20, trackPos + "pop.v.v global.t1\n" + Out("audio_sync_group_is_playing", {kGroup}) +
                        Out("audio_sync_group_is_paused", {kGroup})) +
        AtFrame(30, SameOut(trackPos, "push.v global.t1\n") + Call("audio_resume_sync_group", {kGroup})) +
        AtFrame(40, Out("audio_sync_group_is_playing", {kGroup}) + trackPos + "pop.v.v global.t2\n") +
        AtFrame(50, SameOut("push.v global.t3\n", "push.v global.t2\n") + Call("audio_stop_sync_group", {kGroup})) +
        AtFrame(52, Out("audio_sync_group_is_playing", {kGroup}) + Call("audio_destroy_sync_group", {kGroup})) +
        AtFrame(54, Out("audio_sync_group_get_track_pos", {kGroup}) + Out("audio_sync_group_is_playing", {kGroup}) +
                        Out("audio_destroy_stream", {kStream}) + Out("audio_destroy_stream", {kStream})) +
        // from frame 56 on, once the streaming thread has let go of the stream
        // and a tick has removed it, a further destroy finds nothing
        "push.v global.frames\npush.i 56\nset.i.v lt\nbt kept\n" +
        Value("audio_destroy_stream", {kStream}) + Int(-1) + "set.v.v eq\nbf kept\n" + Say("-1") +
        Out("audio_play_sound", {kStream, Int(0), Int(0)}) + Out("audio_create_stream", {Text("music.ogg")}) +
        Call("audio_channel_num", {Int(5)}) + Say(">>") + GameEnd(0) + "kept:\n";
    GameBuilder b;
    GameDescription_Parse(GameHeader("AudioState", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.waits
)" + Say("<<") + emitters + listener + queries + voices + buffers + sync + recorders + R"(    exit.i
end

code on_step
)" + moved + CountFrame() + steps + R"(    exit.i
end

object object_player
    event 0 0 on_create
    event 3 0 on_step
end

room room_only
    instance object_player 0 0
end
)",
                          b);
    const std::string ogg = FileBytes(ZK_SOURCE_DIR "/tests/audio/data/sine_mono.ogg");
    ASSERT_FALSE(ogg.empty());
    SoundDesc music;
    music.name = "sound_music";
    music.kind = 102;
    music.data.assign(ogg.begin(), ogg.end());
    b.sounds = {LevelSound(), music};
    b.audioGroups = {"audiogroup_default"};
    const RunnerResult r = RunGameWithFiles(b, "", {{"music.ogg", ogg}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              // emitters 0, 1, 2; 1 freed and made again; the setters read back (a negative
              // pitch is ignored); a freed emitter keeps its values and refuses to play
              "0\n1\n2\n0\n1\n1\n2\n3\n4\n5\n6\n0.25\n1.50\n6\n0\n1\n0.25\n"
              "Error: Emitter 0 is inactive\n-1\n"
              // the default listener mask goes to the next emitter; the bus lists emitter 2
              "1\n3\n0\n3\n[ 2 ]\n"
              // listener 1 is ignored; listener 0's data after each form of the setters
              "10\n20\n30\n1\n2\n3\n0\n0\n1\n0\n-1\n0\n-1\n7\n0\n1\n"
              "1\ndefault\n1\n0\n-1\n"
              // master gain: set, a negative gain is 0, another listener reads 0
              "1\n0.50\n0\n0\nAttempting to set audio falloff to unknown model\n"
              // sound queries (a compressed sound is not of the streamed type)
              "1\n0\n1\n0\n0\n-1\nsound_level\n<undefined>\n1\n1\n"
              "audio_play_music :: deprecated function\naudio_music_gain :: deprecated function\n"
              "audio_pause_music :: deprecated function\naudio_resume_music :: deprecated function\n"
              "audio_music_is_playing :: deprecated function\n0\naudio_stop_music :: deprecated function\n"
              "audiogroup_default\n<undefined>\n100\n0\n0\n\n"
              // a voice's listener mask, pause and resume one and all, the struct play form;
              // the unknown falloff model is reported when a positioned voice starts
              "1\n2\n1\n0\n1\n0\n0.50\n2\nAudio falloff is an unknown model\n1\n"
              // buffer sound, play queue, streams
              "100000\n0\n1\n1\n-1\ncreate queue 200000\n1\n300000\n1\n"
              "audio_create_stream : could not file file 'missing.ogg'\n-1\n"
              // sync group without members, an invalid group, the first member
              "0\n0\n-1\n0\n"
              // the capture device, recording started twice and stopped twice
              "1\n0\n4\n16000\n0\naudio_get_recorder_info: device 1 no longer attached\n-1\n"
              "0\naudio_start_recording: device 0 already recording\n-1\n"
              "0\naudio_stop_recording : recorder 0 is not currently recording\n-1\n"
              "**********************************.\nEntering main loop.\n**********************************.\n"
              // the stream plays; the group plays, pauses with its position held, resumes
              // with its position moving, stops and is gone once destroyed
              "1\n1\n0\n0\n1\n1\n1\n0\n0\n-1\n0\n"
              // a stream destroyed twice in a frame, once more after the tick removed it
              "1\n1\n-1\nError: No sound found for asset index 300000\n-1\n300000\n"
              "Audio setting channel count to 6\n")
        << r.output;
}

} // namespace
