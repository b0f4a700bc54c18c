// Cameras in the runner: a room with views enabled gets the cameras the game
// data made (the default camera, then one per view), and the played room a
// clone of each, which the camera built-ins read.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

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
    const std::string viewCamera = Value("view_get_camera", {Int(1)});
    b.AddCode("probe_create", Say("<<") + Print(viewCamera) + Print(Value("camera_get_view_x", {viewCamera})) +
                                  Print(Value("camera_get_view_height", {viewCamera})) + Say(">>") + GameEnd(4) +
                                  "exit.i\n");
    ObjectDesc probe;
    probe.name = "probe";
    probe.events.push_back({0, 0, "probe_create"});
    b.objects.push_back(probe);
    RoomDesc room;
    room.name = "room_views";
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
