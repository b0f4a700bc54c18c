// An audio group beside the game loads on request: its sounds refuse to play
// until the Save-Load event says the group has loaded, then they play, and
// the group's gain is the one the game set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The create code asks about group 1, tries to play sound 1, requests the load and sets the gain;
// event 7 72 then asks again and ends the game with code 0. If that event does not come, the step
// code prints timeout at frame 300 and ends with code 1, so a lost event fails the test instead of
// leaving the game running.
TEST(AudioGroupsEndToEnd, AGroupLoadsFromItsFileAndReportsInTheSaveLoadEvent)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("AudioGroups", "speed 60") + R"(
option flags 4

code on_create
    push.i 0
    pop.v.i global.frames
)" + Say("<<") + Print(Value("audio_group_is_loaded", {Int(1)})) +
                              Print(Value("audio_play_sound", {Int(1), Int(0), Int(0)})) +
                              Print(Value("audio_group_load", {Int(1)})) +
                              Call("audio_group_set_gain", {Int(1), Real("0.25"), Int(0)}) + R"(    exit.i
end

code on_loaded
)" + ShowAsync("type") + ShowAsync("group_id") + Print(Value("audio_group_is_loaded", {Int(1)})) +
                              Print(Value("audio_group_get_gain", {Int(1)})) +
                              Value("audio_play_sound", {Int(1), Int(0), Int(0)}) + "pop.v.v global.voice\n" +
                              Print(Value("audio_is_playing", {"push.v global.voice\n"})) + Say(">>") + GameEnd(0) +
                              R"(    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(300, "wait") + Say("timeout") + GameEnd(1) + R"(wait:
    exit.i
end

object object_loader
    event 0 0 on_create
    event 3 0 on_step
    event 7 72 on_loaded
end

room room_only
    instance object_loader 0 0
end
)",
                          b);
    // A group's number is its position in this list: ag_music is 1, the number used by the
    // script's calls, by music.group and in the name audiogroup1.dat.
    b.audioGroups = {"audiogroup_default", "ag_music"};
    SoundDesc tone;
    tone.name = "sound_tone";
    tone.data = BuildWaveFile(8000, 1, 8, std::vector<uint8_t>(800, 0x80));
    SoundDesc music = tone;
    music.name = "sound_music";
    music.group = 1;
    music.data = BuildWaveFile(8000, 1, 8, std::vector<uint8_t>(16000, 0x80));
    // The order matters: sound_music must be sound 1, the index the script passes to
    // audio_play_sound.
    b.sounds = {tone, music};
    const std::vector<uint8_t> group = b.AudioGroupFile(1);
    const RunnerResult r = RunGameWithFiles(b, "", {{"audiogroup1.dat", std::string(group.begin(), group.end())}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The runner's own messages fall between the markers too. The refused play gives -1 and the
    // load request gives 1 at once, but Loaded appears only after the main loop is entered. The
    // gain of 0.25, set before that, survives the load.
    EXPECT_EQ(Between(r.output), "0\nError: Audio group for sound_music (1) is not loaded\n-1\n"
                                 "Audio group 1 -> Loading...\n1\n"
                                 "**********************************.\nEntering main loop.\n"
                                 "**********************************.\nAudio group 1 -> Loaded\n"
                                 "audiogroup_load\n1\n1\n0.25\n1\n") << r.output;
}

} // namespace
