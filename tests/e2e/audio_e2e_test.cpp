// A game plays sound through the runner: a voice starts, takes its gain,
// pitch and track position and stops on request; a play queue hands each
// finished buffer back in the Audio Playback event.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "mix_capture.h"
#include "runner_process.h"

namespace {

const std::string kVoice = "push.v global.voice\n";
const std::string kQueue = "push.v global.queue\n";

// A twenty-second tone (long enough to outlast slow frames on a busy
// machine) plays from half a second in at twice its pitch: the
// voice reads back its gain and pitch, its track position moves on from
// where it was set (frame 10 waits for the mixer to get there), and it
// stops when asked.
TEST(AudioEndToEnd, AVoicePlaysWithItsGainPitchAndPositionAndStops)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("AudioVoice", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.waits
)" + Value("audio_play_sound", {Int(0), Int(0), Int(0)}) + "pop.v.v global.voice\n" +
                              Call("audio_sound_gain", {kVoice, Real("0.5"), Int(0)}) +
                              Call("audio_sound_pitch", {kVoice, Real("2")}) +
                              Call("audio_sound_set_track_position", {kVoice, Real("0.5")}) + R"(    exit.i
end

code on_step
)" + WaitBefore(10, Value("audio_sound_get_track_position", {kVoice}) + Real("0.5") + "set.v.v gt\n") +
                              CountFrame() + UnlessFrame(10, "not10") + Say("<<") + Print(Value("audio_is_playing", {kVoice})) +
                              Print(Value("audio_sound_get_gain", {kVoice})) +
                              Print(Value("audio_sound_get_pitch", {kVoice})) +
                              Print(Value("audio_sound_get_track_position", {kVoice}) + Real("0.5") +
                                    "set.v.v gt\nconv.b.v\n") +
                              Call("audio_stop_sound", {kVoice}) + "not10:\n" + UnlessFrame(12, "not12") +
                              Print(Value("audio_is_playing", {kVoice})) + Say(">>") + GameEnd(0) + "not12:\n" +
                              R"(    exit.i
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
    SoundDesc sound;
    sound.name = "sound_tone";
    sound.data = BuildWaveFile(8000, 1, 8, std::vector<uint8_t>(160000, 0x80));
    b.sounds.push_back(sound);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n0.50\n2\n1\n0\n") << r.output;
}

// A queue of 16-bit mono samples at 8000 Hz plays a tenth of a second; when
// the buffer has played, the Audio Playback event names the queue and the
// buffer and says the queue goes on.
TEST(AudioEndToEnd, APlayQueueReturnsEachBufferInTheAudioPlaybackEvent)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("AudioQueue", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
)" + Value("audio_create_play_queue", {Int(4), Int(8000), Int(0)}) + "pop.v.v global.queue\n" +
                              Value("buffer_create", {Int(1600), Int(0), Int(1)}) + "pop.v.v global.buf\n" +
                              Call("buffer_fill", {"push.v global.buf\n", Int(0), Int(4), Int(0), Int(1600)}) +
                              Call("audio_queue_sound", {kQueue, "push.v global.buf\n", Int(0), Int(1600)}) +
                              Call("audio_play_sound", {kQueue, Int(0), Int(0)}) + R"(    exit.i
end

code on_playback
)" + Say("<<") + Print(kQueue) + ShowAsync("queue_id") + ShowAsync("buffer_id") + ShowAsync("queue_shutdown") + Say(">>") + GameEnd(0) + R"(    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(300, "wait") + Say("timeout") + GameEnd(1) + R"(wait:
    exit.i
end

object object_player
    event 0 0 on_create
    event 3 0 on_step
    event 7 74 on_playback
end

room room_only
    instance object_player 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "200000\n200000\n0\n0\n") << r.output;
}

// Runs `action` once, as stage `stage` ends: when the stage counter stands
// at `stage` and the voice has played `seconds` more of its sound than when
// the stage began.
std::string AfterStage(int stage, const std::string& action, const char* seconds = "0.25")
{
    const std::string skip = "stage_" + std::to_string(stage) + "_waits";
    const std::string position = Value("audio_sound_get_track_position", {"push.v global.voice\n"});
    return "push.v global.stage\npush.i " + std::to_string(stage) + "\nset.i.v eq\nbf " + skip + "\n" + position +
           "push.v global.began\nsub.v.v\n" + Real(seconds) + "set.v.v ge\nbf " + skip + "\n" + action + position +
           "pop.v.v global.began\npush.i " + std::to_string(stage + 1) + "\npop.v.i global.stage\n" + skip + ":\n";
}

// A steady tone (a quarter of full scale) plays on an emitter straight ahead
// of the listener, half on each speaker; the mixer's output, captured by the
// disk audio driver, falls as the emitter moves away (inverse distance,
// clamped), comes back as the listener follows it, halves when the emitter's
// reference distance does, and moves wholly to the left speaker when the
// emitter stands at the listener's side (+x, the listener's left as it looks
// along +z with +y up). Each stage lasts a quarter of a second of the tone,
// however slowly the game's frames come; the last one goes on for half a
// second more, so that the mix has reached the driver when the game ends.
TEST(AudioEndToEnd, EmitterFalloffAndListenerPositionSetWhatTheMixerWrites)
{
    const std::string emitter = "push.v global.emitter\n";
    GameBuilder b;
    GameDescription_Parse(GameHeader("AudioFalloff", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.stage
    push.i 0
    pop.v.i global.began
)" + Call("audio_falloff_set_model", {Int(2)}) + Value("audio_emitter_create") + "pop.v.v global.emitter\n" +
                              Call("audio_emitter_position", {emitter, Int(0), Int(0), Int(100)}) +
                              Call("audio_emitter_falloff", {emitter, Int(100), Int(1000), Int(1)}) +
                              Value("audio_play_sound_on", {emitter, Int(0), Int(0), Int(0)}) +
                              "pop.v.v global.voice\n" + R"(    exit.i
end

code on_step
)" + CountFrame() + AfterStage(0, Call("audio_emitter_position", {emitter, Int(0), Int(0), Int(400)})) +
                              AfterStage(1, Call("audio_listener_position", {Int(0), Int(0), Int(300)})) +
                              AfterStage(2, Call("audio_emitter_falloff", {emitter, Int(50), Int(1000), Int(1)})) +
                              AfterStage(3, Call("audio_emitter_position", {emitter, Int(100), Int(0), Int(300)})) +
                              AfterStage(4, "") + AfterStage(5, GameEnd(0), "0.5") + AtFrame(1200, GameEnd(1)) + R"(    exit.i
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
    SoundDesc sound;
    sound.name = "sound_steady";
    // Ten seconds at 8000 frames a second, more than the stages need.
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 80000; ++i) pcm.insert(pcm.end(), {0x00, 0x20});
    sound.data = BuildWaveFile(8000, 1, 16, pcm);
    b.sounds.push_back(sound);
    RunnerResult r;
    const std::vector<float> mixed = RunGameCapturingMix(b, &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Each stage holds for a quarter of a second at 48000 frames a second,
    // less the block in which its change ramps in.
    const std::vector<float> left = MixCapture_ChannelLevels(mixed, MixChannel::Left, 6000),
                             right = MixCapture_ChannelLevels(mixed, MixChannel::Right, 6000);
    const float ahead = 0.25f * std::sqrt(0.5f);
    const std::vector<float> expectedLeft = {ahead, ahead / 4, ahead, ahead / 2, 0.125f};
    const std::vector<float> expectedRight = {ahead, ahead / 4, ahead, ahead / 2};
    ASSERT_EQ(left.size(), expectedLeft.size()) << mixed.size() / 2 << " frames captured\n" << MixCapture_Describe(mixed) << r.output;
    ASSERT_EQ(right.size(), expectedRight.size()) << mixed.size() / 2 << " frames captured\n" << r.output;
    const char* const stages[] = {"one reference distance ahead", "four reference distances ahead",
                                  "the listener one reference distance behind it again", "the reference distance halved",
                                  "at the listener's left"};
    for (size_t i = 0; i < left.size(); ++i) EXPECT_NEAR(left[i], expectedLeft[i], 0.002) << "left: " << stages[i];
    for (size_t i = 0; i < right.size(); ++i) EXPECT_NEAR(right[i], expectedRight[i], 0.002) << "right: " << stages[i];
}

} // namespace
