// The game's input recorder: the keys of the frames after the recording
// starts are saved to a file of the save area, and playing that file back
// gives the later frames the recorded keys again, with the random numbers
// the recording started from, until the recording runs out and the game
// hears that the replay stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "runner_process.h"

namespace {

TEST(InputRecordingEndToEnd, ARecordingPlaysBackTheKeysAndRandomNumbersItSaved)
{
    const std::string state = Line({Text("f"), "push.v global.frames\n", Value("keyboard_check", {Int('A')}),
                                    Value("keyboard_check_pressed", {Int('A')}),
                                    Value("keyboard_check_released", {Int('A')})});
    const std::string draw = Line({Text("random"), Value("irandom", {Int(1000000)})});
    // Frame 1 starts recording the keyboard (frames 2 to 5 are recorded,
    // each as its input update ends) and holds A for frame 2; frame 5
    // saves; frame 6 plays the file back from frame 7 on.
    const std::string step =
        CountFrame() + state +
        AtFrame(1, Call("vmq_record_input_playback", {Int(4)}) + draw +
                       Call("input_key", {Int(1), Int('a'), Int(0)})) +
        AtFrame(2, Call("input_key", {Int(0), Int('a'), Int(0)})) +
        AtFrame(5, Call("vmq_save_input_playback", {Text("keys.rec")}) +
                       Line({Text("saved"), Value("file_exists", {Text("keys.rec")})})) +
        AtFrame(6, Call("vmq_input_playback", {Text("keys.rec")}) + draw) +
        AtFrame(30, Say("stuck") + GameEnd(1));
    // The system events also bring the audio system's status at the start.
    const std::string stopped = Text("ReplayPlaybackStopped") + AsyncValue("type") + "set.v.v eq\nbf other_event\n" +
                                Line({Text("stopped"), "push.v global.frames\n"}) + GameEnd(0) + "other_event:\n";
    GameBuilder b;
    GameDescription_Parse(GameHeader("InputRecording", "debugoff 1") +
                              "code keys_create\n    push.i 0\n    pop.v.i global.frames\n    exit.i\nend\n\n"
                              "code keys_step\n" + step + "    exit.i\nend\n\ncode keys_system\n" + stopped +
                              "    exit.i\nend\n\nobject keys\n    event 0 0 keys_create\n    event 3 0 keys_step\n"
                              "    event 7 75 keys_system\nend\n\nroom first\n    instance keys 0 0\nend\n",
                          b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Frames 7 to 10 replay frames 2 to 5; frame 11 finds the recording
    // spent and the stop event follows in the same frame.
    EXPECT_EQ(LinesStartingWith(r.output, "f "), "f 1 0 0 0\nf 2 1 1 0\nf 3 0 0 1\nf 4 0 0 0\nf 5 0 0 0\nf 6 0 0 0\n"
                                                 "f 7 1 1 0\nf 8 0 0 1\nf 9 0 0 0\nf 10 0 0 0\nf 11 0 0 0\n")
        << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "saved") + LinesStartingWith(r.output, "stopped"), "saved 1\nstopped 11\n")
        << r.output;
    const std::string randoms = LinesStartingWith(r.output, "random");
    const size_t split = randoms.find('\n');
    ASSERT_NE(split, std::string::npos) << r.output;
    EXPECT_EQ(randoms.substr(0, split + 1), randoms.substr(split + 1)) << r.output;
    EXPECT_NE(r.output.find("Found input playback of 4 frames"), std::string::npos) << r.output;
}

} // namespace
