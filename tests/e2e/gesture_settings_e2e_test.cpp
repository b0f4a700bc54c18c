// The gesture settings a game chooses decide what the recogniser makes of
// the mouse's touches: with a drag distance of a hundredth of an inch a
// press that moves becomes a drag, with ten inches the same press and move
// is a tap, and without tap counting the tap waits for the double-tap
// time. The released-button query and the virtual keyboard built-ins
// (which do nothing on this platform) answer alongside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "runner_process.h"

namespace {

std::string Button(int down, int x, int y)
{
    return Call("input_mouse_button", {Int(down), Int(1), Int(x), Int(y)});
}

// Prints the event's name and the frame it came in.
std::string Named(const char* name)
{
    return Print(Text(name) + "push.v global.frames\ncall.i string 1\nadd.v.v\n");
}

TEST(GestureSettingsEndToEnd, TheDragDistanceSetDecidesBetweenDragAndTap)
{
    const std::string step =
        CountFrame() +
        AtFrame(1, Say("<<") + Call("gesture_drag_time", {Int(100)}) + Call("gesture_drag_distance", {Real("0.01")}) +
                       Print(Value("gesture_get_drag_distance")) + Call("input_mouse_move", {Int(30), Int(40)})) +
        AtFrame(2, Button(1, 30, 40)) + AtFrame(4, Call("input_mouse_move", {Int(90), Int(40)})) +
        AtFrame(6, Button(0, 90, 40)) +
        AtFrame(7, Print(Value("mouse_check_button_released", {Int(1)})) +
                       Print(Value("mouse_check_button", {Int(1)})) + Call("gesture_drag_distance", {Int(10)}) +
                       Call("input_mouse_move", {Int(30), Int(40)})) +
        AtFrame(8, Print(Value("mouse_check_button_released", {Int(1)})) + Button(1, 30, 40)) +
        AtFrame(10, Call("input_mouse_move", {Int(90), Int(40)})) + AtFrame(12, Button(0, 90, 40)) +
        AtFrame(16, Call("keyboard_virtual_show", {Int(0), Int(0), Int(0), Int(0)}) +
                        Print(Value("keyboard_virtual_status")) + Print(Value("keyboard_virtual_height")) +
                        Call("keyboard_virtual_hide")) +
        AtFrame(24, Call("gesture_tap_count", {Int(0)}) + Call("gesture_double_tap_time", {Int(0)}) +
                        Print(Value("gesture_get_tap_count"))) +
        AtFrame(26, Button(1, 30, 40)) + AtFrame(28, Button(0, 30, 40)) + AtFrame(34, Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("Gestures", "debugoff 1") + R"(
code g_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code g_step
)" + step + R"(    exit.i
end

code g_tap
)" + Named("tap ") + R"(    exit.i
end

code g_drag_start
)" + Named("drag start ") + R"(    exit.i
end

code g_drag_end
)" + Named("drag end ") + R"(    exit.i
end

object g
    event 0 0 g_create
    event 3 0 g_step
    event 13 64 g_tap
    event 13 66 g_drag_start
    event 13 68 g_drag_end
end

room first width 200 height 150
    instance g 0 0
end
)",
                          b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Events pushed in a frame's step reach the recogniser in the next frame,
    // whose gesture events come before its step (so they print the frame
    // count of the frame that pushed them). The move of frame 4 starts the
    // drag, the release of frame 6 ends it and is seen as released once; the
    // same press and move under the ten-inch distance is a tap at release.
    // Without tap counting (switched once the first tap's wait for a second
    // one is over) a tap waits for the double-tap time to pass: even with
    // that time 0 it is reported a frame after the release.
    EXPECT_EQ(Between(r.output), "0.01\ndrag start 4\ndrag end 6\n1\n0\n0\ntap 12\nundefined\nundefined\n0\ntap 29\n")
        << r.output;
}

} // namespace
