// Cameras in the runner: a room with views enabled gets the cameras the game
// data made (the default camera, then one per view), and the played room a
// clone of each, which the camera built-ins read.
#include <gtest/gtest.h>

#include <string>

#include "runner_process.h"

namespace {

// Prints the value the built-in `call` leaves on the stack.
std::string Print(const std::string& call)
{
    return call + "    call.i show_debug_message 1\n    popz.v\n";
}

std::string Text(const std::string& text)
{
    return "    push.s \"" + text + "\"\n    conv.s.v\n";
}

TEST(CamerasEndToEnd, PlayedRoomReadsItsClonedViewCameras)
{
    GameBuilder b;
    RoomViewDesc first;
    first.visible = true;
    first.width = 320;
    first.height = 240;
    RoomViewDesc second = first;
    second.x = 100;
    second.y = 50;
    second.width = 200;
    second.height = 150;
    const std::string viewCamera = "    push.i 1\n    conv.i.v\n    call.i view_get_camera 1\n";
    b.AddCode("probe_create", Print(Text("<<")) + Print(viewCamera) +
                                  Print(viewCamera + "    call.i camera_get_view_x 1\n") +
                                  Print(viewCamera + "    call.i camera_get_view_height 1\n") + Print(Text(">>")) +
                                  "    push.i 4\n    conv.i.v\n    call.i game_end 1\n    popz.v\n    exit.i\n");
    ObjectDesc probe;
    probe.name = "probe";
    probe.events.push_back({0, 0, "probe_create"});
    b.objects.push_back(probe);
    RoomDesc room;
    room.name = "rm_views";
    room.flags = 1;
    room.views = {first, second};
    RoomInstanceDesc placed;
    placed.object = 0;
    room.instances.push_back(placed);
    b.rooms.push_back(room);

    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 4) << r.output;
    // Cameras 0 to 2 come from the game data; the played room's views have
    // clones 3 and 4.
    EXPECT_EQ(Between(r.output), "4\n100\n150\n") << r.output;
}

} // namespace
