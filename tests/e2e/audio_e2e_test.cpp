// A game plays sound through the runner: a voice starts, takes its gain,
// pitch and track position and stops on request; a play queue hands each
// finished buffer back in the Audio Playback event.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kVoice = "push.v global.voice\n";
const std::string kQueue = "push.v global.queue\n";

// A two-second tone plays from half a second in at twice its pitch: the
// voice reads back its gain and pitch, its track position moves on from
// where it was set, and it stops when asked.
TEST(AudioEndToEnd, AVoicePlaysWithItsGainPitchAndPositionAndStops)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("AudioVoice", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
)" + Value("audio_play_sound", {Int(0), Int(0), Int(0)}) + "pop.v.v global.voice\n" +
                              Call("audio_sound_gain", {kVoice, Real("0.5"), Int(0)}) +
                              Call("audio_sound_pitch", {kVoice, Real("2")}) +
                              Call("audio_sound_set_track_position", {kVoice, Real("0.5")}) + R"(    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(10, "not10") + Say("<<") + Print(Value("audio_is_playing", {kVoice})) +
                              Print(Value("audio_sound_get_gain", {kVoice})) +
                              Print(Value("audio_sound_get_pitch", {kVoice})) +
                              Print(Value("audio_sound_get_track_position", {kVoice}) + Real("0.5") +
                                    "set.v.v gt\nconv.b.v\n") +
                              Call("audio_stop_sound", {kVoice}) + "not10:\n" + UnlessFrame(12, "not12") +
                              Print(Value("audio_is_playing", {kVoice})) + Say(">>") + GameEnd(0) + "not12:\n" +
                              R"(    exit.i
end

object obj_player
    event 0 0 on_create
    event 3 0 on_step
end

room rm_only
    instance obj_player 0 0
end
)",
                          b);
    SoundDesc sound;
    sound.name = "snd_tone";
    sound.data = BuildWaveFile(8000, 1, 8, std::vector<uint8_t>(16000, 0x80));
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

object obj_player
    event 0 0 on_create
    event 3 0 on_step
    event 7 74 on_playback
end

room rm_only
    instance obj_player 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "200000\n200000\n0\n0\n") << r.output;
}

} // namespace
