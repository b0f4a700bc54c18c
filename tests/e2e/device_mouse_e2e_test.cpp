// The mouse as the device built-ins read it, through the runner: a
// synthetic mouse over the second of two views reads in room coordinates
// through the topmost view under it, in GUI coordinates, and its button as
// held, pressed and released frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "runner_process.h"

namespace {

std::string Buttons()
{
    return Print(Value("device_mouse_check_button", {Int(0), Int(1)})) +
           Print(Value("device_mouse_check_button_pressed", {Int(0), Int(1)})) +
           Print(Value("device_mouse_check_button_released", {Int(0), Int(1)})) +
           Print(Value("device_mouse_check_button", {Int(1), Int(1)}));
}

// View 1 shows the room rectangle (100, 50) to (300, 200) in the port
// (320, 240) to (640, 480) over view 0, which shows the room as it is: the
// window point (400, 300) is the room point (150, 87.5).
TEST(DeviceMouseEndToEnd, TheMouseReadsThroughViewsTheGuiAndItsButtons)
{
    GameBuilder b;
    GameDescription_Parse(
        GameHeader("DeviceMouse", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_begin
)" + CountFrame() + AtFrame(1, Call("input_mouse_move", {Int(400), Int(300)})) +
            AtFrame(3, Say("<<") + Print(Value("window_views_mouse_get_x")) +
                           Print(Value("window_views_mouse_get_y")) + Print(Value("device_mouse_x", {Int(0)})) +
                           Print(Value("device_mouse_y", {Int(0)})) +
                           Print(Value("device_mouse_x_to_gui", {Int(0)})) +
                           Print(Value("device_mouse_y_to_gui", {Int(0)})) +
                           Print(Value("device_mouse_y", {Int(12)})) + Buttons() +
                           Call("input_mouse_button", {Int(1), Int(1), Int(400), Int(300)})) +
            AtFrame(4, Buttons() + Call("input_mouse_button", {Int(0), Int(1), Int(400), Int(300)})) +
            AtFrame(5, Buttons()) + AtFrame(6, Buttons() + Say(">>") + GameEnd(0)) + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 1 ctl_begin
end

room first width 640 height 480
    instance ctl 0 0
end
)",
        b);
    RoomViewDesc whole;
    whole.visible = true;
    RoomViewDesc corner;
    corner.visible = true;
    corner.x = 100;
    corner.y = 50;
    corner.width = 200;
    corner.height = 150;
    corner.portX = 320;
    corner.portY = 240;
    corner.portWidth = 320;
    corner.portHeight = 240;
    b.rooms[0].flags = 1;
    b.rooms[0].views = {whole, corner};
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "150\n88\n150\n88\n400\n300\n0\n"
                                 "0\n0\n0\n0\n"    // before the press
                                 "1\n1\n0\n0\n"    // pressed: held and pressed on device 0 only
                                 "0\n0\n1\n0\n"    // released
                                 "0\n0\n0\n0\n")
        << r.output;
}

} // namespace
