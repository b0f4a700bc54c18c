// Sequences play sound: an audio track's keyframe starts a voice on its own
// emitter when the head enters it, pausing the sequence pauses the voice and
// playing resumes it, and the voice stops when the head leaves the keyframe.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Prints "<frame> playing <0|1> paused <0|1>" for sound 0.
std::string ShowVoice()
{
    return Print(Value("string", {"push.v global.frames\n"})) +
           Print(Value("string", {Value("audio_is_playing", {Int(0)})})) +
           Print(Value("string", {Value("audio_is_paused", {Int(0)})}));
}

TEST(SequenceAudioEndToEnd, AnAudioTrackStartsPausesAndStopsItsVoice)
{
    GameBuilder b;
    // Option bit 2 switches the audio system on.
    GameDescription_Parse(GameHeader("SequenceAudio", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
)" + NewAssetElement("layer_sequence_create", 0, 0, 0) + R"(    pop.v.v global.element
    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(1, "shown") + Say("<<") + "shown:\n" + UnlessFrame(3, "not3") + ShowVoice() +
                              "not3:\n" + UnlessFrame(8, "not8") + ShowVoice() +
                              Call("layer_sequence_pause", {"push.v global.element\n"}) + "not8:\n" +
                              UnlessFrame(9, "not9") + ShowVoice() +
                              Call("layer_sequence_play", {"push.v global.element\n"}) + "not9:\n" +
                              UnlessFrame(10, "not10") + ShowVoice() + "not10:\n" + UnlessFrame(24, "not24") +
                              ShowVoice() + Say(">>") + GameEnd(0) + "not24:\n" + R"(    exit.i
end

sequence sequence_sound length 60 speed 60
    track AudioTrack sound
    key 5 15 ch 0 0 -1 0
end

object object_player
    event 0 0 on_create
    event 3 0 on_step
end

)" + AssetLayerRoom("object_player"),
                          b);
    SoundDesc sound;
    sound.name = "sound_tone";
    // Twenty seconds, so that the tone outlasts slow frames on a busy machine.
    sound.data = BuildWaveFile(8000, 1, 8, std::vector<uint8_t>(160000, 0x80));
    b.sounds.push_back(sound);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The head moves one frame per step from 0: it enters the keyframe at 5,
    // stands still while paused, and leaves the keyframe at 20.
    EXPECT_EQ(Between(r.output), "3\n0\n0\n8\n1\n0\n9\n1\n1\n10\n1\n0\n24\n0\n0\n") << r.output;
}

} // namespace
