// Rooms made and changed while the game runs, then entered: a room added
// at run time and given a size, caption, background colour and placed
// instances; a duplicate of it with a view and camera of its own; the
// first room entered again after its placed instances were cleared.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kR = "push.v global.r\n", kD = "push.v global.d\n";

// Code run when global.visits equals `visit`.
std::string OnVisit(int visit, const std::string& code)
{
    const std::string label = "not_visit_" + std::to_string(visit);
    return "push.v global.visits\npush.i " + std::to_string(visit) + "\nset.i.v eq\nbf " + label + "\n" + code +
           label + ":\n";
}

std::string Shot(const std::string& name)
{
    return Call("surface_save", {"push.v builtin.application_surface\n", Text(name)});
}

TEST(EditedRoomsEndToEnd, RoomsMadeAtRunTimeAreEnteredAsTheyWereSet)
{
    const std::string create =
        "push.i 0\npop.v.i global.visits\n" + Say("<<") + Value("room_add") + "pop.v.v global.r\n" + Print(kR) +
        Print(Value("room_get_name", {kR})) + Call("room_set_width", {kR, Int(200)}) +
        Call("room_set_height", {kR, Int(150)}) + Call("room_set_caption", {kR, Text("Made")}) +
        Call("room_set_background_colour", {kR, Int(0x0000FF), Int(1)}) +
        Value("room_instance_add", {kR, Int(30), Int(40), Int(1)}) + "pop.v.v global.i1\n" +
        Value("room_instance_add", {kR, Int(50), Int(60), Int(1)}) + "pop.v.v global.i2\n" +
        Print(Value("real", {"push.v global.i2\n"}) + Value("real", {"push.v global.i1\n"}) + "sub.v.v\n") +
        Value("room_duplicate", {kR}) + "pop.v.v global.d\n" + Print(kD) + Print(Value("room_get_name", {kD})) +
        Call("room_set_width", {kD, Int(300)}) + Call("room_set_caption", {kD, Text("Copy")}) +
        Call("room_set_view_enabled", {kD, Int(1)}) +
        Call("room_set_viewport", {kD, Int(0), Int(1), Int(0), Int(0), Int(100), Int(75)}) +
        Value("camera_create_view", {Int(10), Int(20), Int(100), Int(75), Int(0), Int(-1)}) + "pop.v.v global.cam\n" +
        Call("room_set_camera", {kD, Int(0), "push.v global.cam\n"}) + Print(Value("room_get_viewport", {kD, Int(0)})) +
        Print(Value("room_get_camera", {kD, Int(0)}) + "push.v global.cam\nsub.v.v\n") + Say(">>") +
        Call("room_goto", {kR});
    // Each room entered prints what the game sees of it.
    const std::string roomStart =
        "push.i 0\npop.v.i global.frames\npush.v global.visits\npush.i 1\nadd.i.v\npop.v.v global.visits\n" +
        Say("entered") + Print("push.v builtin.room\n") + Print("push.v builtin.room_width\n") +
        Print("push.v builtin.room_height\n") + Print("push.v builtin.room_caption\n") +
        Print(Value("instance_number", {Int(1)})) + Print(Value("instance_exists", {"push.v global.i2\n"})) +
        Print("push.v builtin.view_enabled\n") + Print(Value("view_get_wport", {Int(0)})) +
        Print(Value("camera_get_view_x", {Value("view_get_camera", {Int(0)})})) + Say("done");
    const std::string step =
        CountFrame() + UnlessFrame(2, "wait") + OnVisit(1, Shot("made.png") + Call("room_goto", {kD})) +
        OnVisit(2, Shot("copy.png") + Call("room_instance_clear", {kR}) + Call("room_goto", {kR})) +
        OnVisit(3, GameEnd(0)) + "wait:\n";
    const std::string game = GameHeader("EditedRooms", "speed 60") + R"(
texturepage 4 4 fill 0xFFFFFFFF
sprite sprite_marker size 4 4
    frame 0 0 0 4 4
end

code ctl_create
)" + create + "    exit.i\nend\n\ncode ctl_room_start\n" + roomStart + "    exit.i\nend\n\ncode ctl_step\n" + step +
                             R"(    exit.i
end

object ctl persistent
    event 0 0 ctl_create
    event 7 4 ctl_room_start
    event 3 0 ctl_step
end

object marker sprite 0
end

room first width 320 height 240 colour 0
    instance ctl 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n__newroom1\n1\n2\n__newroom2\n[ 1,0,0,100,75 ]\n0\n") << r.output;
    std::string entered;
    for (size_t at = r.output.find("entered\n"); at != std::string::npos; at = r.output.find("entered\n", at + 1))
        entered += r.output.substr(at, r.output.find("done\n", at) + 5 - at);
    EXPECT_EQ(entered, "entered\n1\n200\n150\nMade\n2\n1\n0\n640\n-1\ndone\n"
                       "entered\n2\n300\n150\nCopy\n2\n1\n1\n100\n10\ndone\n"
                       "entered\n1\n200\n150\nMade\n0\n0\n0\n640\n-1\ndone\n")
        << r.output;
    RgbaImage made, copy;
    ASSERT_TRUE(r.images.count("made.png") && DecodePng(r.images.at("made.png"), &made)) << r.output;
    ASSERT_TRUE(r.images.count("copy.png") && DecodePng(r.images.at("copy.png"), &copy)) << r.output;
    EXPECT_EQ(made.At(0, 0), 0xFFFF0000u) << std::hex << made.At(0, 0);
    EXPECT_EQ(made.At(30, 40), 0xFFFFFFFFu) << std::hex << made.At(30, 40);
    EXPECT_EQ(made.At(53, 63), 0xFFFFFFFFu) << std::hex << made.At(53, 63);
    EXPECT_EQ(made.At(54, 64), 0xFFFF0000u) << std::hex << made.At(54, 64);
    // Through the camera at (10, 20) the markers at (30, 40) and (50, 60)
    // show at (20, 20) and (40, 40) of the 100 x 75 port, which fills the
    // 200 x 150 application surface kept from the room before: twice the size.
    const PixelBox markers = BoundsOfPixelsUnlike(copy, 0xFFFF0000u, 0, 0, copy.width, copy.height);
    EXPECT_FALSE(markers.empty);
    EXPECT_EQ(copy.width, 200);
    EXPECT_EQ(markers.left, 40);
    EXPECT_EQ(markers.top, 40);
    EXPECT_EQ(markers.right, 87);
    EXPECT_EQ(markers.bottom, 87);
    EXPECT_EQ(copy.At(40, 40), 0xFFFFFFFFu) << std::hex << copy.At(40, 40);
}

} // namespace

// A room made persistent while the game runs keeps its instances as they
// were left; a room assigned a copy of another is entered with the other's
// placed instances (and its own name), made when it is entered: none exist
// (or run their events) before.
TEST(EditedRoomsEndToEnd, PersistenceAndAssignmentSetAtRunTimeHoldWhenEntered)
{
    // Rooms: 0 hub, 1 kept, 2 spare. The hub's controller (persistent)
    // walks hub -> kept -> hub -> kept -> spare, two frames in each.
    const std::string create = Call("room_set_persistent", {Int(1), Int(1)}) + Call("room_assign", {Int(2), Int(1)}) +
                               Value("array_create", {Int(1), Int(1)}) + "pop.v.v global.route\n" +
                               Call("array_push", {"push.v global.route\n", Int(0), Int(1), Int(2)}) +
                               "push.i 0\npop.v.i global.leg\n";
    const std::string roomStart = "push.i 0\npop.v.i global.frames\n" + Say("in") + Print(Value("room_get_name", {"push.v builtin.room\n"})) +
                                  Print(Value("instance_number", {Int(1)}));
    const std::string step =
        CountFrame() + UnlessFrame(2, "wait") +
        "push.v global.leg\npush.i 4\nset.i.v eq\nbf go_on\n" + GameEnd(0) + "b wait\ngo_on:\n" +
        Call("room_goto", {Value("array_get", {"push.v global.route\n", "push.v global.leg\n"})}) +
        "push.v global.leg\npush.i 1\nadd.i.v\npop.v.v global.leg\nwait:\n";
    // Each counter counts its own steps and says when it is created.
    const std::string counterCreate = "push.i 0\npop.v.i self.steps\n" + Say("counter created");
    const std::string counterStep = "push.v self.steps\npush.i 1\nadd.i.v\npop.v.v self.steps\n" +
                                    Print("push.s \"steps \"\nconv.s.v\npush.v self.steps\ncall.i string 1\nadd.v.v\n");
    const std::string game = GameHeader("RoomKeeping", "speed 60") + "\ncode ctl_create\n" + create +
                             "    exit.i\nend\n\ncode ctl_room_start\n" + roomStart + "    exit.i\nend\n\ncode ctl_step\n" +
                             step + "    exit.i\nend\n\ncode counter_create\n" + counterCreate +
                             "    exit.i\nend\n\ncode counter_step\n" + counterStep + R"(    exit.i
end

object ctl persistent
    event 0 0 ctl_create
    event 7 4 ctl_room_start
    event 3 0 ctl_step
end

object counter
    event 0 0 counter_create
    event 3 0 counter_step
end

room hub
    instance ctl 0 0
end

room kept
    instance counter 10 10
end

room spare
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(LinesAmong(r.output, {"in", "hub", "kept", "spare", "0", "1", "counter created", "steps 1", "steps 2",
                                    "steps 3", "steps 4", "steps 5", "steps 6"}),
              "in\nhub\n0\n"
              "counter created\nin\nkept\n1\nsteps 1\n"
              "in\nhub\n0\n"
              "in\nkept\n1\nsteps 2\n"
              "counter created\nin\nspare\n1\nsteps 1\n")
        << r.output;
}

// Placed instances added to the room being played take effect when it
// starts again: room_restart makes them, and after room_instance_clear it
// starts with none (the controller is persistent and counts).
TEST(EditedRoomsEndToEnd, PlacedInstancesOfTheCurrentRoomApplyWhenItRestarts)
{
    const std::string create = "push.i 0\npop.v.i global.starts\n";
    const std::string roomStart =
        "push.i 0\npop.v.i global.frames\npush.v global.starts\npush.i 1\nadd.i.v\npop.v.v global.starts\n" +
        Print("push.s \"markers \"\nconv.s.v\npush.i 1\nconv.i.v\ncall.i instance_number 1\ncall.i string 1\nadd.v.v\n");
    const std::string step =
        CountFrame() + UnlessFrame(2, "wait") +
        "push.v global.starts\npush.i 1\nset.i.v eq\nbf second\n" +
        Call("room_instance_add", {Int(0), Int(10), Int(10), Int(1)}) +
        Call("room_instance_add", {Int(0), Int(20), Int(10), Int(1)}) + Call("room_restart") + "b wait\nsecond:\n" +
        "push.v global.starts\npush.i 2\nset.i.v eq\nbf third\n" + Call("room_instance_clear", {Int(0)}) +
        Call("room_restart") + "b wait\nthird:\n" + GameEnd(0) + "wait:\n";
    const std::string game = GameHeader("RoomRestart", "speed 60") + "\ncode ctl_create\n" + create +
                             "    exit.i\nend\n\ncode ctl_room_start\n" + roomStart +
                             "    exit.i\nend\n\ncode ctl_step\n" + step + R"(    exit.i
end

object ctl persistent
    event 0 0 ctl_create
    event 7 4 ctl_room_start
    event 3 0 ctl_step
end

object marker
end

room only
    instance ctl 0 0
    instance marker 5 5
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "markers "), "markers 1\nmarkers 3\nmarkers 0\n") << r.output;
}
