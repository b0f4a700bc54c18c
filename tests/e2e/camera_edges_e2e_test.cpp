// A camera set up through its setters follows its target to the room's
// edges: the border keeps the view ahead of the target, the room clamps it,
// a view wider than the room ends at a negative x, and a border of half the
// view or more centres the view on the target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kCam = "push.v global.cam\n";

std::string MoveTarget(int x, int y)
{
    return "push.i " + std::to_string(x) + "\npop.v.i 100050.x\npush.i " + std::to_string(y) + "\npop.v.i 100050.y\n";
}

TEST(CameraEdgesEndToEnd, AFollowingCameraStopsAtTheRoomsEdges)
{
    const std::string step =
        CountFrame() +
        Line({Text("frame"), "push.v global.frames\n", Value("camera_get_view_x", {kCam}),
              Value("camera_get_view_y", {kCam})}) +
        AtFrame(2, Call("camera_set_view_size", {kCam, Int(250), Int(75)})) +
        AtFrame(3, MoveTarget(5, 10)) +
        AtFrame(4, Call("camera_set_view_size", {kCam, Int(100), Int(75)}) +
                       Call("camera_set_view_border", {kCam, Int(60), Int(40)})) +
        AtFrame(5, MoveTarget(120, 80)) + AtFrame(6, Call("camera_set_view_speed", {kCam, Int(5), Int(-1)}) +
                                                        MoveTarget(190, 80)) +
        AtFrame(8, Say(">>") + GameEnd(0));
    const std::string game = GameHeader("Edges", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Value("camera_create_view", {Int(0), Int(0), Int(100), Int(75)}) + "pop.v.v global.cam\n" +
                             Call("view_set_camera", {Int(0), kCam}) +
                             Call("camera_set_view_target", {kCam, Int(100050)}) +
                             Call("camera_set_view_border", {kCam, Int(30), Int(20)}) + Say("<<") +
                             Line({Value("camera_get_view_target", {kCam}), Value("camera_get_view_border_x", {kCam}),
                                   Value("camera_get_view_speed_x", {kCam})}) +
                             R"(    exit.i
end

code ctl_step
)" + step + R"(    exit.i
end

object target
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room room_edges width 200 height 150
    instance target 190 140 id 100050
    instance ctl 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    RoomViewDesc view;
    view.visible = true;
    view.width = view.portWidth = 100;
    view.height = view.portHeight = 75;
    b.rooms[0].flags = 1;
    b.rooms[0].views = {view};
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Printed in each step: where the last drawn frame put the view. The
    // target at (190, 140) with borders 30 and 20 wants (120, 85); the room
    // stops the 100 x 75 view at (100, 75). Widened to 250 it ends at -50.
    // Half-view borders centre it on the target, clamped at 0; the speed
    // limit of 5 then holds it back on its way to the right edge.
    EXPECT_EQ(Between(r.output), "ref 100050 30 -1\n**********************************.\nEntering main loop.\n"
                                 "**********************************.\n"
                                 "frame 1 0 0\nframe 2 100 75\nframe 3 -50 75\nframe 4 -50 0\nframe 5 0 0\n"
                                 "frame 6 70 42.50\nframe 7 75 42.50\nframe 8 80 42.50\n")
        << r.output;
}

} // namespace
