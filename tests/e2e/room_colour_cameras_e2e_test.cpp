// A room edited from the room before it: its background colour and a view
// through a camera made at run time show once the game enters it (the
// running room keeps the colour it had). In there, a projection set on
// the view's camera changes what the view shows, and once that camera is
// destroyed the view draws through the whole-window view set before it.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

TEST(RoomColourCamerasEndToEnd, ARoomEditedBeforehandIsDrawnAsEdited)
{
    const std::string shot = "push.v builtin.application_surface\n";
    // The first room: room 1 red with view 0 through a camera on (32, 32,
    // 32, 32) stretched over its 64 x 64 port; the running room asked for
    // green in vain.
    const std::string ctlCreate =
        "push.i 0\npop.v.i global.frames\n" + Say("<<") + Print(Value("room_exists", {Int(0)})) +
        Print(Value("room_exists", {Int(1)})) + Print(Value("room_exists", {Int(2)})) +
        Print(Value("room_exists", {Int(-1)})) + Say(">>") +
        Call("room_set_background_color", {Int(1), Int(0x0000FF), Int(1)}) +
        Call("room_set_background_color", {Int(0), Int(0x00FF00), Int(1)}) +
        Value("camera_create_view", {Int(32), Int(32), Int(32), Int(32)}) + "pop.v.v global.cam\n" +
        Call("room_set_view_enabled", {Int(1), Int(1)}) +
        Call("room_set_viewport", {Int(1), Int(0), Int(1), Int(0), Int(0), Int(64), Int(64)}) +
        Call("room_set_camera", {Int(1), Int(0), "push.v global.cam\n"});
    const std::string ctlStep = CountFrame() + AtFrame(2, Call("surface_save", {shot, Text("first.png")}) +
                                                              Call("room_goto", {Int(1)}));
    // The second room: frame 2 shows frame 1 through the camera; then a
    // 64 x 64 projection about the same centre (48, 48); then no camera.
    const std::string viewCamera = Value("view_get_camera", {Int(0)});
    const std::string viewerStep =
        CountFrame() +
        AtFrame(2, Call("surface_save", {shot, Text("camera.png")}) +
                       Call("camera_set_proj_mat",
                            {viewCamera, Value("matrix_build_projection_ortho", {Int(64), Int(64), Int(1), Int(32000)})})) +
        AtFrame(3, Call("surface_save", {shot, Text("projection.png")}) + viewCamera + "pop.v.v global.gone\n" +
                       Call("camera_destroy", {"push.v global.gone\n"})) +
        AtFrame(4, Call("surface_save", {shot, Text("destroyed.png")}) + Say("[[") +
                       Print(Value("camera_get_view_x", {"push.v global.gone\n"})) +
                       Print(Value("camera_get_view_x", {"push.v global.cam\n"})) + Say("]]") + GameEnd(0));
    const std::string viewerDraw = Call("draw_set_colour", {Int(0xFF0000)}) +
                                   Call("draw_rectangle", {Int(32), Int(32), Int(47), Int(47), Int(0)});
    const std::string game = GameHeader("RoomColourCameras", "speed 60") + "\ncode ctl_create\n" + ctlCreate +
                             "    exit.i\nend\n\ncode ctl_step\n" + ctlStep +
                             "    exit.i\nend\n\ncode viewer_create\n    push.i 0\n    pop.v.i global.frames\n"
                             "    exit.i\nend\n\ncode viewer_step\n" +
                             viewerStep + "    exit.i\nend\n\ncode viewer_draw\n" + viewerDraw + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

object viewer
    event 0 0 viewer_create
    event 3 0 viewer_step
    event 8 0 viewer_draw
end

room first width 64 height 64 colour 0
    instance ctl 0 0
end

room second width 64 height 64 colour 0
    instance viewer 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n1\n0\n0\n") << r.output;
    const size_t from = r.output.find("[[\n"), to = r.output.find("]]\n");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(from + 3, to - from - 3), "-1\n32\n") << r.output;
    struct Probe {
        const char* shot;
        int x, y;
        uint32_t argb;
    };
    // Through the camera the 16 x 16 square fills the top-left quarter;
    // through the wider projection it is 1:1 at (16, 16); with no camera
    // it is drawn where it is in the room.
    const Probe probes[] = {
        {"first.png", 40, 40, kBlack},      {"camera.png", 1, 1, kBlue},        {"camera.png", 30, 30, kBlue},
        {"camera.png", 33, 33, kRed},       {"projection.png", 15, 15, kRed},   {"projection.png", 16, 16, kBlue},
        {"projection.png", 31, 31, kBlue},  {"projection.png", 32, 32, kRed},   {"destroyed.png", 1, 1, kRed},
        {"destroyed.png", 32, 32, kBlue},   {"destroyed.png", 47, 47, kBlue},   {"destroyed.png", 48, 48, kRed},
    };
    for (const Probe& p : probes) {
        RgbaImage image;
        ASSERT_TRUE(r.images.count(p.shot) && DecodePng(r.images.at(p.shot), &image)) << p.shot << r.output;
        EXPECT_EQ(image.At(p.x, p.y), p.argb)
            << p.shot << " at " << p.x << ", " << p.y << std::hex << " got 0x" << image.At(p.x, p.y);
    }
}

} // namespace
