// Cameras and views as the frame loop drives them: a view's camera follows
// its target within its borders at its speed limit once per drawn frame, an
// update script replaces the following, begin and end scripts run around
// the view's drawing with the camera active; view ports place the views in
// the window and a view surface takes the view's drawing; a room without
// views is drawn through the default camera the game chose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// This is code text that pushes the variable, not a fixed camera number, so it works as an
// argument only once the create event has stored the camera in global.cam.
const std::string kCam = "push.v global.cam\n";
// The second camera of the follow test has the same target as the first, object 0, but carries an
// update script. Its x staying at 0 is what shows that the script replaces the following.
const std::string kStill = "push.v global.still\n";

// Wraps `code` so that it runs only while global.trace is 1. Four code entries below reuse the
// label "quiet", so a label has to be unique within its entry, not across the game. The global
// needs a value before the first wrapped code runs, which is why ctl_create sets it to 0.
std::string Traced(const std::string& label, const std::string& code)
{
    // When the comparison with 1 fails, bf jumps to the label placed right after the wrapped code,
    // so whatever follows the wrapper, here the closing exit.i, runs either way.
    return "push.v global.trace\npush.i 1\nset.i.v eq\nbf " + label + "\n" + code + label + ":\n";
}

// The step event prints positions before the frame is drawn, so each line shows what the previous
// drawing left: frame 1 still has 0 0, frame 2 has 10 4 after one drawn frame, and frame 5 has 40
// 16 after four. The wanted (80, 45) is not reached in that time, so every printed move is a full
// step at the speed limit.
TEST(CameraViewsEndToEnd, ViewCamerasFollowTheirTargetAndRunTheirScriptsAroundTheView)
{
    // The step of frame 2 turns the trace on after printing its own line, and the step of frame 3
    // turns it off, so the scripts and the draw event report exactly one drawn frame. In it the
    // update script of view 1 runs before the begin script of view 0: cameras are updated before
    // the first view is drawn. In the scripts event_object holds the camera's number, 5 or 6. The
    // step event prints -1 for the active camera, since no view is being drawn then. Scripts are
    // numbered in the order they are listed, hence 0, 1 and 2 in the setters.
    const std::string game = GameHeader("Follow", "speed 60") + R"(
code cam_begin
)" + Traced("quiet", Line({Text("begin"), "push.v builtin.event_object\n", Value("camera_get_active"),
                            "push.v builtin.view_current\n"})) +
                             R"(    exit.i
end

code cam_end
)" + Traced("quiet", Line({Text("end"), "push.v builtin.event_object\n", Value("camera_get_active"),
                          "push.v builtin.view_current\n"})) +
                             R"(    exit.i
end

code cam_update
)" + Traced("quiet", Line({Text("update"), "push.v builtin.event_object\n", "push.v builtin.view_current\n"})) +
                             R"(    exit.i
end

script script_begin cam_begin
script script_end cam_end
script script_update cam_update

code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.trace
)" + Value("camera_create_view", {Int(0), Int(0), Int(100), Int(75), Int(0), Int(0), Int(10), Int(4), Int(30), Int(20)}) +
                             "pop.v.v global.cam\n" +
                             Value("camera_create_view", {Int(0), Int(0), Int(100), Int(75), Int(0), Int(0)}) +
                             "pop.v.v global.still\n" + Call("view_set_camera", {Int(0), kCam}) +
                             Call("view_set_camera", {Int(1), kStill}) +
                             Call("camera_set_begin_script", {kCam, Int(0)}) +
                             Call("camera_set_end_script", {kCam, Int(1)}) +
                             Call("camera_set_update_script", {kStill, Int(2)}) + R"(    exit.i
end

code ctl_step
)" + CountFrame() + AtFrame(1, Say("<<") +Line({Value("camera_get_view_speed_x", {kCam}), Value("camera_get_view_speed_y", {kCam}),
                                   Value("camera_get_view_border_x", {kCam}),
                                   Value("camera_get_view_border_y", {kCam}),
                                   Value("camera_get_view_speed_x", {kStill})}) +
                             Line({Value("camera_get_view_target", {kStill}), Value("camera_get_view_width", {kCam}),
                                   Value("camera_get_view_y", {kCam}), Value("camera_get_view_angle", {kCam})}) +
                             Line({Value("camera_get_begin_script", {kCam}), Value("camera_get_end_script", {kCam}),
                                   Value("camera_get_update_script", {kStill}),
                                   Value("camera_get_update_script", {kCam})}) + Line({Value("camera_get_default"), kCam, kStill})) +
                             Line({Text("frame"), "push.v global.frames\n", Value("camera_get_view_x", {kCam}),
                          Value("camera_get_view_y", {kCam}), Value("camera_get_view_x", {kStill}),
                          Value("camera_get_active")}) +
                             AtFrame(2, "push.i 1\npop.v.i global.trace\n") +
                             AtFrame(3, "push.i 0\npop.v.i global.trace\n") + AtFrame(5, Say(">>") + GameEnd(0)) +
                             R"(    exit.i
end

code ctl_draw
)" + Traced("quiet", Line({Text("draw"), Value("camera_get_active"), "push.v builtin.view_current\n"})) +
                             R"(    exit.i
end

object mover
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
    event 8 0 ctl_draw
end

room room_follow width 200 height 150
    instance mover 150 100
    instance ctl 0 0
end
)";
    GameBuilder b;
    // The text has to be parsed first, because it creates the room whose flags and views are
    // filled in below.
    GameDescription_Parse(game, b);
    RoomViewDesc left;
    left.visible = true;
    left.width = left.portWidth = 100;
    left.height = left.portHeight = 75;
    // The copy keeps the view's size and its place in the room; only the port moves, so the two
    // views sit side by side in a 200 x 75 window.
    RoomViewDesc right = left;
    right.portX = 100;
    // Flag 1 enables the room's views; the list below then gives them their numbers, left being
    // view 0 and right view 1, as view_set_camera and view_current use them.
    b.rooms[0].flags = 1;
    b.rooms[0].views = {left, right};
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The data made cameras 0 to 2 and the played room clones 3 and 4, so
    // the game's cameras are 5 and 6. The followed object sits at (150,
    // 100): within borders 30 and 20 the view wants (80, 45) and moves 10
    // and 4 a frame towards it; the camera with an update script stays.
    EXPECT_EQ(Between(r.output), "10 4 30 20 -1\n"
                                 "ref 0 100 0 0\n"
                                 "0 1 2 -1\n"
                                 "0 5 6\n"
                                 "frame 1 0 0 0 -1\n"
                                 "frame 2 10 4 0 -1\n"
                                 "update 6 1\n"
                                 "begin 5 5 0\n"
                                 "draw 5 0\n"
                                 "end 5 5 0\n"
                                 "draw 6 1\n"
                                 "frame 3 20 8 0 -1\n"
                                 "frame 4 30 12 0 -1\n"
                                 "frame 5 40 16 0 -1\n")
        << r.output;
}

// Two views of 50 x 50 whose ports the game swaps and moves down by 10:
// the left half of the window shows what the second view sees (green), the
// right half from row 10 what the first sees (red). Then the second view
// draws into a surface. The next room has no views: its drawing goes
// through the default camera the game set, which takes the room's size
// while the room is drawn.
TEST(CameraViewsEndToEnd, PortsPlaceTheViewsASurfaceTakesOneAndTheDefaultCameraDrawsARoomWithoutViews)
{
    // Global, because the surface is created in the step of frame 3 and read back in the step of
    // frame 5, after view 1 has drawn into it in between.
    const std::string surf = "push.v global.surf\n";
    const std::string c = "push.v global.c\n";
    // The step of frame 3 saves the application surface before it gives view 1 a surface of its
    // own, so ports.png still holds both views as frame 2 drew them. The step of frame 5 sets
    // global.frames back to 0 before leaving the room: plain_create does not do it, and without
    // the reset the count would go on from 5, so the checks for frames 1 and 2 in the second room
    // would not match and the game would not end itself. Colours in draw_set_colour have red in
    // the low byte, so 0x0000FF is red.
    const std::string game = GameHeader("Ports", "speed 60") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
)" + Call("view_set_xport", {Int(0), Int(50)}) +
                             Call("view_set_xport", {Int(1), Int(0)}) + Call("view_set_yport", {Int(0), Int(10)}) + R"(    exit.i
end

code painter_step
)" + CountFrame() +
                             AtFrame(1, Say("<<") + Line({Value("view_get_xport", {Int(0)}), Value("view_get_yport", {Int(0)}),
                                                          Value("view_get_wport", {Int(0)}), Value("view_get_hport", {Int(0)}),
                                                          Value("view_get_xport", {Int(9)}), Value("view_get_visible", {Int(1)}),
                                                          Value("view_get_visible", {Int(2)}),
                                                          Value("view_get_surface_id", {Int(1)})})) +
                             AtFrame(3, Call("surface_save", {"push.v builtin.application_surface\n", Text("ports.png")}) +
                                            Value("surface_create", {Int(50), Int(50)}) + "pop.v.v global.surf\n" +
                                            Call("view_set_surface_id", {Int(1), surf}) +
                                            Line({Text("surface"), Value("view_get_surface_id", {Int(1)}) + surf +
                                                                       "set.v.v eq\nconv.b.v\n"})) +
                             AtFrame(5, Line({Value("surface_getpixel", {surf, Int(10), Int(10)}),
                                              Value("surface_getpixel", {surf, Int(49), Int(49)})}) +
                                            "push.i 0\npop.v.i global.frames\n" + Call("room_goto", {Int(1)})) +
                             R"(    exit.i
end

code painter_draw
)" + Call("draw_set_colour", {Int(0x0000FF)}) +
                             Call("draw_rectangle", {Int(0), Int(0), Int(49), Int(49), Int(0)}) +
                             Call("draw_set_colour", {Int(0x00FF00)}) +
                             Call("draw_rectangle", {Int(50), Int(0), Int(99), Int(49), Int(0)}) + R"(    exit.i
end

code plain_create
)" + Value("camera_create") + "pop.v.v global.c\n" + Call("camera_set_default", {c}) +
                             Call("camera_set_default", {Int(9999)}) +
                             Line({Text("default"), c, Value("camera_get_default")}) +
                             R"(    exit.i
end

code plain_draw
)" + AtFrame(1, Line({Text("active"), Value("camera_get_active"), "push.v builtin.view_current\n",
                                       Value("camera_get_view_width", {Value("camera_get_active")}),
                                       Value("camera_get_view_height", {Value("camera_get_active")})})) +
                             R"(    exit.i
end

code plain_step
)" + CountFrame() + AtFrame(2, Say(">>") + GameEnd(0)) +
                             R"(    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

object plain
    event 0 0 plain_create
    event 3 0 plain_step
    event 8 0 plain_draw
end

room room_ports width 100 height 50 colour 0
    instance painter 0 0
end

room room_plain width 80 height 40 colour 0
    instance plain 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    RoomViewDesc left;
    left.visible = true;
    left.width = left.portWidth = left.height = left.portHeight = 50;
    RoomViewDesc right = left;
    // The right view looks at room x 50 to 99, the green rectangle, and starts with its port at 50
    // too. The create event then moves that port to 0 and the left view's to 50, which swaps the
    // halves.
    right.x = right.portX = 50;
    b.rooms[0].flags = 1;
    b.rooms[0].views = {left, right};
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // View 9 is not in the room, and its port x reads 50, the same as view 0's after the swap.
    // 65280 is 0x00FF00, the green of the second view, at both pixels read from the surface. The
    // new camera gets number 3, which a clone of the first room's views held before, and setting
    // the default to 9999 leaves it at 3. That camera was created without a size, so 80 and 40
    // come from the room being drawn.
    EXPECT_EQ(Between(r.output), "50 10 50 50 50 1 0 -1\n"
                                 "surface 1\n"
                                 "65280 65280\n"
                                 "default 3 3\n"
                                 "active 3 0 80 40\n")
        << r.output;
    RgbaImage ports;
    // The count comes first because `at` throws for a missing image; the assertion then stops the
    // test before pixels are read from an image that was not decoded.
    ASSERT_TRUE(r.images.count("ports.png") && DecodePng(r.images.at("ports.png"), &ports)) << r.output;
    ASSERT_EQ(ports.width, 100);
    ASSERT_EQ(ports.height, 50);
    // The ports span 60 rows, scaled to the surface's 50: the first view
    // covers rows 8 to 48 of the right half, the second rows 0 to 40 of
    // the left; nothing draws the rest.
    EXPECT_EQ(ports.At(10, 10), 0xFF00FF00u);
    // The edges follow from the scale 50/60: the first view's port starts at 10, which becomes
    // 8.33, and 50 rows become 41.67. Cut to whole rows that is 41 rows from row 8, ending at 48,
    // and 41 rows from row 0, ending at 40. An expected 0 has no alpha either, so it marks a pixel
    // outside both ports, unlike the opaque black of an empty spot inside a view.
    EXPECT_EQ(ports.At(49, 40), 0xFF00FF00u);
    EXPECT_EQ(ports.At(10, 41), 0u);
    EXPECT_EQ(ports.At(60, 7), 0u);
    EXPECT_EQ(ports.At(60, 8), 0xFFFF0000u);
    EXPECT_EQ(ports.At(99, 48), 0xFFFF0000u);
    EXPECT_EQ(ports.At(99, 49), 0u);
}

// A view's camera turned by its angle shows the room turned about the
// view's centre; a camera applied in a draw event takes over the drawing
// that follows, unturned, and is the active camera.
TEST(CameraViewsEndToEnd, ATurnedViewCameraAndACameraAppliedWhileDrawing)
{
    // This camera looks at the room from x 200, beyond the room's 64 pixels of width, so the green
    // sprite drawn at (248, 48) can land in the picture only if the applied camera is in effect:
    // 248 - 200 puts it at (48, 48).
    const std::string other = "push.v global.other\n";
    // Each save in the step event takes the picture of the frame drawn before it. The step of
    // frame 2 therefore saves the unturned view and then sets the angle, which the drawing of
    // frame 2 shows and the step of frame 3 saves. The draw event applies the other camera between
    // the two sprites, so only the red one goes through the view's camera.
    const std::string game = GameHeader("Turned", "speed 60") + R"(
texturepage 16 16 fill 0xFF0000FF
texturepage 16 16 fill 0xFF00FF00
sprite sprite_red size 16 16
    frame 0 0 0 16 16
end
sprite sprite_green size 16 16
    frame 1 0 0 16 16
end

code painter_create
    push.i 0
    pop.v.i global.frames
)" + Value("camera_create_view", {Int(0), Int(0), Int(64), Int(64)}) +
                             "pop.v.v global.cam\n" + Call("view_set_camera", {Int(0), kCam}) +
                             Value("camera_create_view", {Int(200), Int(0), Int(64), Int(64)}) +
                             "pop.v.v global.other\n" + R"(    exit.i
end

code painter_draw
)" + Call("draw_sprite", {Int(0), Int(0), Int(0), Int(0)}) + Call("camera_apply", {other}) +
                             Call("draw_sprite", {Int(1), Int(0), Int(248), Int(48)}) +
                             AtFrame(1, Line({Text("active"), Value("camera_get_active") + other +
                                                                  "set.v.v eq\nconv.b.v\n"})) +
                             R"(    exit.i
end

code painter_step
)" + CountFrame() + AtFrame(1, Say("<<")) +
                             AtFrame(2, Call("surface_save", {"push.v builtin.application_surface\n", Text("plain.png")}) +
                                            Call("camera_set_view_angle", {kCam, Int(90)})) +
                             AtFrame(3, Call("surface_save", {"push.v builtin.application_surface\n", Text("turned.png")}) +
                                            Line({Value("camera_get_view_angle", {kCam}),
                                                  Value("array_length", {Value("camera_get_view_mat", {kCam})}),
                                                  Value("array_get", {Value("camera_get_proj_mat", {kCam}), Int(5)})}) +
                                            Say(">>") + GameEnd(0)) +
                             R"(    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_turned width 64 height 64 colour 0
    instance painter 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    RoomViewDesc view;
    view.visible = true;
    view.width = view.portWidth = view.height = view.portHeight = 64;
    b.rooms[0].flags = 1;
    b.rooms[0].views = {view};
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The 1 is the comparison of the active camera with the applied one. The view matrix has 16
    // entries, and entry 5 of the projection matrix is the vertical scale, -2/64 = -0.03125 for a
    // view 64 high, printed with two decimals.
    EXPECT_EQ(Between(r.output), "active 1\n90 16 -0.03\n") << r.output;
    RgbaImage plain, turned;
    ASSERT_TRUE(r.images.count("plain.png") && DecodePng(r.images.at("plain.png"), &plain)) << r.output;
    ASSERT_TRUE(r.images.count("turned.png") && DecodePng(r.images.at("turned.png"), &turned)) << r.output;
    // Decoded pixels have red above green and blue, whereas the texture page fills have red in the
    // low byte, so the page filled with 0xFF0000FF is read back as 0xFFFF0000.
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
    EXPECT_EQ(plain.At(4, 4), red);
    EXPECT_EQ(plain.At(59, 4), 0xFF000000u);
    EXPECT_EQ(plain.At(52, 52), green);
    // Turning by 90 about the centre (32, 32) takes the top left corner to the bottom left, so the
    // red seen at (4, 4) moves to (4, 59) and leaves the background behind. Red being turned here
    // also shows that the view's camera is active again at the start of the frame, although the
    // previous frame ended with the other one applied.
    EXPECT_EQ(turned.At(4, 4), 0xFF000000u);
    EXPECT_EQ(turned.At(4, 59), red);
    // The green sprite has not moved from its place in plain.png, because the applied camera has
    // no angle of its own and does not take over the view's.
    EXPECT_EQ(turned.At(52, 52), green);
}

} // namespace
