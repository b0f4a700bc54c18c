// Views of rooms and their cameras: the cameras the game data makes, the
// clones a started room gets, their release at room end (kept for persistent
// rooms), legacy games without cameras, and stretched background slots.
#include <gtest/gtest.h>

#include <string>

#include "game/room_switch.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "room/run_commands.h"
#include "room_fixture.h"

namespace {

// Fills only visibility and the rectangle; following, speeds and borders keep the defaults of
// RoomViewDesc unless the caller sets them.
RoomViewDesc View(int32_t x, int32_t y, int32_t w, int32_t h)
{
    RoomViewDesc v;
    v.visible = true;
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    return v;
}

// Room 0 has views enabled with two views (the second follows object 0);
// room 1 has none.
GameBuilder TwoRooms(bool firstPersistent)
{
    GameBuilder b;
    RoomGameTest::AddTracedObject(b, "obj", {});
    RoomDesc r;
    r.name = "room_views";
    r.flags = 1;
    r.persistent = firstPersistent;
    r.views.push_back(View(0, 0, 320, 240));
    RoomViewDesc follow = View(100, 50, 200, 100);
    // Horizontal and vertical speeds and borders all differ, so a mix-up of axes or fields while
    // loading shows in the camera checks.
    follow.speedH = 4;
    follow.speedV = 6;
    follow.borderH = 16;
    follow.borderV = 8;
    follow.object = 0;
    r.views.push_back(follow);
    b.rooms.push_back(r);
    RoomDesc other;
    other.name = "room_plain";
    b.rooms.push_back(other);
    return b;
}

TEST_F(RoomGameTest, LoadingMakesTheDefaultCameraAndOneCameraPerView)
{
    GameBuilder b = TwoRooms(false);
    LoadOrFail(b);
    EXPECT_EQ(DefaultCameraId, 0);
    const CRoom* room = Room_Get(0);
    EXPECT_TRUE(room->viewsEnabled);
    // The default camera is made first and takes id 0, so the cameras of the two views follow as 1
    // and 2 in view order.
    EXPECT_EQ(room->views[0].cameraId, 1);
    EXPECT_EQ(room->views[1].cameraId, 2);
    // A room has eight views whether or not the data describes them; the six left over have no
    // camera.
    for (int v = 2; v < 8; ++v) EXPECT_EQ(room->views[v].cameraId, -1) << v;
    for (const RoomView& v : Room_Get(1)->views) EXPECT_EQ(v.cameraId, -1);

    const CCamera* follow = g_CameraManager.GetCamera(2);
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->viewX, 100);
    EXPECT_EQ(follow->viewHeight, 100);
    EXPECT_EQ(follow->speedX, 4);
    EXPECT_EQ(follow->speedY, 6);
    EXPECT_EQ(follow->borderX, 16);
    EXPECT_EQ(follow->borderY, 8);
    EXPECT_EQ(follow->target, 0);
    // Row 3 of the inverse view matrix holds the eye position: 100 + 200 / 2 = 200 across and 50 +
    // 100 / 2 = 100 down.
    EXPECT_FLOAT_EQ(follow->invView.m[3][0], 200) << "orthographic at the rectangle's centre";
    EXPECT_FLOAT_EQ(follow->invView.m[3][1], 100);

    // Cameras made at run time come after those of the game data.
    EXPECT_EQ(g_CameraManager.CreateCamera()->id, 3);
}

TEST_F(RoomGameTest, StartedRoomGetsClonedViewCamerasReleasedAtRoomEnd)
{
    GameBuilder b = TwoRooms(false);
    LoadOrFail(b);
    Start();
    ASSERT_EQ(CurrentRoom, RoomStateTable[0]);
    // The room data used ids 0 to 2, so any id above 2 shows that the started room points at a
    // copy and not at the camera made while loading.
    const int32_t clone = CurrentRoom->views[1].cameraId;
    EXPECT_GT(clone, 2) << "a copy has new camera ids";
    const CCamera* camera = g_CameraManager.GetCamera(clone);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isRoomClone);
    EXPECT_EQ(camera->target, 0);
    EXPECT_EQ(camera->viewX, 100);
    // Slot 0 of viewCameras is the default camera and view n sits in slot n + 1. View 1 is
    // therefore in slot 2, and slot 3 is empty because view 2 has no camera.
    EXPECT_EQ(g_CameraManager.viewCameras[0], g_CameraManager.GetCamera(DefaultCameraId));
    EXPECT_EQ(g_CameraManager.viewCameras[2], camera);
    EXPECT_EQ(g_CameraManager.viewCameras[3], nullptr);
    EXPECT_NE(g_CameraManager.scriptInstance, nullptr);

    // The test runs a frame after asking for the room change, and checks the current room and its
    // cameras only after that frame.
    Run_RoomGoto(1);
    Frame();
    EXPECT_EQ(CurrentRoom, RoomStateTable[1]);
    EXPECT_EQ(g_CameraManager.GetCamera(clone), nullptr) << "clones of a non-persistent room are destroyed";
    EXPECT_NE(g_CameraManager.GetCamera(2), nullptr) << "the game data's cameras stay";
    EXPECT_EQ(g_CameraManager.viewCameras[2], nullptr);
}

TEST_F(RoomGameTest, PersistentRoomKeepsItsViewCamerasForTheNextVisit)
{
    GameBuilder b = TwoRooms(true);
    LoadOrFail(b);
    Start();
    // Only the id is kept across the room changes; the camera is looked up again after leaving,
    // which proves that it survived.
    const int32_t clone = CurrentRoom->views[0].cameraId;
    Run_RoomGoto(1);
    Frame();
    const CCamera* kept = g_CameraManager.GetCamera(clone);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->keepWithRoom);
    Run_RoomGoto(0);
    Frame();
    EXPECT_EQ(CurrentRoom->views[0].cameraId, clone);
    // Coming back puts the very same camera object into the view slot again, so no second clone
    // was made.
    EXPECT_EQ(g_CameraManager.viewCameras[1], kept);
}

TEST_F(RoomGameTest, LegacyGamesMakeNoCameras)
{
    GameBuilder b = TwoRooms(false);
    // Major version 1 selects the path without cameras. It has to be set before loading, since
    // that is when cameras are made.
    b.header.major = 1;
    LoadOrFail(b);
    Start();
    EXPECT_EQ(DefaultCameraId, -1);
    EXPECT_EQ(g_CameraManager.GetCamera(0), nullptr);
    for (const RoomView& v : CurrentRoom->views) EXPECT_EQ(v.cameraId, -1);
    // The view rectangle is still read from the room data, so a legacy game keeps its views
    // although no camera stands behind them.
    EXPECT_EQ(CurrentRoom->views[1].viewX, 100);
}

// Backgrounds 0 to 4: number 3 is 320 x 0, number 4 is 64 x 32, the others
// have no image.
void AddBackgrounds(GameBuilder& b)
{
    b.backgrounds.resize(5);
    for (size_t i = 0; i < b.backgrounds.size(); ++i) b.backgrounds[i].name = "bg" + std::to_string(i);
    TexturePageEntryDesc wide, small;
    wide.frameWidth = 320;
    small.frameWidth = 64;
    small.frameHeight = 32;
    b.texturePageEntries = {wide, small};
    // An entry is an index into texturePageEntries, so backgrounds 3 and 4 use the wide and the
    // small image. Backgrounds 0 to 2 keep the default, which means no image.
    b.backgrounds[3].entry = 0;
    b.backgrounds[4].entry = 1;
}

TEST_F(RoomGameTest, StretchedBackgroundsScaleToTheRoom)
{
    GameBuilder b;
    AddBackgrounds(b);
    RoomDesc r;
    r.name = "rm";
    struct Slot {
        int32_t index;
        bool stretch;
        float xscale, yscale;
    };
    // The room keeps its default size, and the expected scales correspond to 640 x 480: 640 / 320
    // = 2 for the wide image, 640 / 64 = 10 and 480 / 32 = 15 for the small one. Without
    // stretching or without a usable image the scale stays 1.
    const Slot slots[] = {
        {3, true, 2.0f, 1.0f},     // a height of 0 keeps yscale
        {4, true, 10.0f, 15.0f},
        {4, false, 1.0f, 1.0f},
        {1, true, 1.0f, 1.0f},     // a background without an image
        {9, true, 1.0f, 1.0f},     // no such background
        {-1, true, 1.0f, 1.0f},
    };
    for (const Slot& s : slots) {
        RoomBackgroundDesc g;
        g.index = s.index;
        g.stretch = s.stretch;
        // A position other than 0 shows that stretching, or an index that finds no image, leaves
        // the slot's own x alone.
        g.x = 5;
        r.backgrounds.push_back(g);
    }
    b.rooms.push_back(r);
    LoadOrFail(b);
    const CRoom* room = Room_Get(0);
    for (size_t i = 0; i < std::size(slots); ++i) {
        EXPECT_FLOAT_EQ(room->backgrounds[i].xscale, slots[i].xscale) << i;
        EXPECT_FLOAT_EQ(room->backgrounds[i].yscale, slots[i].yscale) << i;
        EXPECT_EQ(room->backgrounds[i].x, 5.0f) << i;
    }
}

} // namespace
