// Room drawing without a graphics device: the order of the draw event passes
// over views, the view port table and port scale it records, the instance
// flags that keep an instance out of the passes, and the window mapping it
// installs.
#include <gtest/gtest.h>

#include "input/view_port_table.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "render/surface.h"
#include "room/room.h"
#include "room/gui_layer.h"
#include "room/room_draw.h"
#include "room/camera.h"
#include "room/layer_records.h"
#include "room/view_camera.h"
#include "render/d3d_display.h"

#include <cmath>
#include "room_fixture.h"

namespace {

using Trace = std::vector<std::string>;

// A visible view whose port has the size of the view, so that nothing is scaled between the two.
RoomViewDesc View(int32_t x, int32_t y, int32_t w, int32_t h, int32_t px, int32_t py)
{
    RoomViewDesc v;
    v.visible = true;
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    v.portX = px;
    v.portY = py;
    v.portWidth = w;
    v.portHeight = h;
    return v;
}

class RoomDrawTest : public RoomGameTest {
protected:
    void TearDown() override
    {
        // An empty source replaces the mapping one of the tests installs, which reads the views of
        // a room that the base TearDown is about to end.
        ViewMapping_SetSource(ViewMappingSource{});
        ViewPortTable_Reset();
        GR_Surface_FreeAll();
        g_ApplicationSurfaceId = kNoApplicationSurface;
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 0;
        RoomGameTest::TearDown();
    }

    // One instance (id 100001) of an object tracing every draw subtype, in a
    // room with the given views (views enabled when there are any).
    void StartDrawingRoom(const std::vector<RoomViewDesc>& views)
    {
        GameBuilder b;
        AddTracedObject(b, "painter",
                        {{EVENT_DRAW, DRAW_PRE, "pre"},
                         {EVENT_DRAW, DRAW_BEGIN, "begin"},
                         {EVENT_DRAW, DRAW_NORMAL, "draw"},
                         {EVENT_DRAW, DRAW_END, "end"},
                         {EVENT_DRAW, DRAW_POST, "post"},
                         {EVENT_DRAW, DRAW_GUI_BEGIN, "guibegin"},
                         {EVENT_DRAW, DRAW_GUI, "gui"},
                         {EVENT_DRAW, DRAW_GUI_END, "guiend"}});
        RoomDesc r;
        r.name = "room_draw";
        r.width = 800;
        r.height = 600;
        // Bit 0 of the room flags enables views. An empty list leaves it clear and the room is
        // drawn once as a whole.
        r.flags = views.empty() ? 0 : 1;
        r.views = views;
        RoomInstanceDesc placed;
        placed.object = 0;
        placed.id = 100001;
        r.instances = {placed};
        b.rooms.push_back(r);
        LoadOrFail(b);
        Start();
        // Starting the room may already have traced events, and the tests compare only what their
        // own DrawRoom calls add.
        trace.clear();
    }
};

// Begin, draw and end repeat for each of the two views, while the pre, post and GUI passes come
// once per frame, which makes 11 events.
TEST_F(RoomDrawTest, EachViewDrawsBeginDrawEndBetweenOnePreDrawAndOnePostDrawAndTheGuiPasses)
{
    StartDrawingRoom({View(0, 0, 320, 240, 0, 0), View(400, 0, 320, 240, 320, 0)});
    DrawRoom();
    const Trace expected = {"pre@100001",  "begin@100001",    "draw@100001", "end@100001",
                            "begin@100001", "draw@100001",    "end@100001",  "post@100001",
                            "guibegin@100001", "gui@100001", "guiend@100001"};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(g_ViewPortTable.count, 2);
    EXPECT_EQ(g_ViewPortTable.entries[1].viewX, 400);
    EXPECT_EQ(g_ViewPortTable.entries[1].portX, 320);

    // Views off: the room is drawn once and the table is emptied.
    CurrentRoom->viewsEnabled = false;
    trace.clear();
    DrawRoom();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "draw@100001"), 1);
    EXPECT_EQ(g_ViewPortTable.count, 0);
}

// The ports span 0 to 640 across and 0 to 480 down. The surface of 1280 x 960 is twice that in
// both directions, hence a scale of 2.
TEST_F(RoomDrawTest, PortScaleIsTheApplicationSurfaceOverTheUnionOfVisiblePorts)
{
    StartDrawingRoom({View(0, 0, 320, 240, 0, 0), View(0, 0, 320, 240, 320, 240)});
    g_ApplicationSurfaceWidth = 1280;
    g_ApplicationSurfaceHeight = 960;
    Room_UpdateViews();
    EXPECT_FLOAT_EQ(g_ViewPortTable.portScaleX, 2.0f);
    EXPECT_FLOAT_EQ(g_ViewPortTable.portScaleY, 2.0f);
    // With every view hidden the start extents make the scale negative.
    for (RoomView& v : CurrentRoom->views) v.visible = false;
    Room_UpdateViews();
    EXPECT_LT(g_ViewPortTable.portScaleX, 0.0f);
    EXPECT_EQ(g_ViewPortTable.count, 0);
}

TEST_F(RoomDrawTest, InvisibleDeactivatedAndPendingInstancesGetNoDrawEvents)
{
    StartDrawingRoom({});
    CInstance* inst = CurrentRoom->activeInstances.first;
    ASSERT_NE(inst, nullptr);
    const uint32_t flags = inst->m_Instflags;
    // The 0 stands for the invisible case: there the visible flag is taken away, while the other
    // values are flags added to an instance that is otherwise visible.
    for (const uint32_t hidden : {0u, INSTANCE_DEACTIVATED, INSTANCE_PENDING_DESTROY, INSTANCE_DEAD}) {
        inst->m_Instflags = hidden ? (flags | hidden) : (flags & ~INSTANCE_VISIBLE);
        trace.clear();
        DrawRoom();
        EXPECT_TRUE(trace.empty()) << std::hex << hidden;
    }
    // The flags are put back so that the room is torn down with an ordinary live instance.
    inst->m_Instflags = flags;
}

TEST_F(RoomDrawTest, TheInstalledMappingReadsTheRoomsViews)
{
    StartDrawingRoom({View(1000, 2000, 320, 240, 0, 0)});
    RoomDraw_InstallViewMapping();
    // The one 320 x 240 port is stretched over a 640 x 480 surface and window.
    g_ApplicationSurfaceWidth = 640;
    g_ApplicationSurfaceHeight = 480;
    Room_UpdateViews();
    int32_t x = 0, y = 0;
    // The surface is twice the port size, so window point (10, 20) is port point (5, 10). Adding
    // the view position (1000, 2000) gives (1005, 2010).
    WindowToRoom(10, 20, &x, &y);
    EXPECT_EQ(x, 1005);
    EXPECT_EQ(y, 2010);
    EXPECT_EQ(GetViewAtWindowPoint(10, 20), 0);
    // A view with a surface of its own no longer counts as being under a window point, so no view
    // is found.
    CurrentRoom->views[0].surfaceId = 3;
    EXPECT_EQ(GetViewAtWindowPoint(10, 20), -1);
}

} // namespace

namespace {

// One row of the table: window, surface and GUI settings, then a window point and the GUI point it
// must map to.
struct GuiCase {
    const char* name;
    int32_t winW, winH;
    int32_t surfaceW, surfaceH;   // 0: no application surface
    bool keepAspect;
    GuiSettings gui;
    float windowX, windowY, guiX, guiY;
};

GuiSettings GuiSize(int32_t w, int32_t h)
{
    GuiSettings g;
    g.width = w;
    g.height = h;
    return g;
}

// Settings for a GUI that covers the window with explicit scales. Passing kGuiNoOffset leaves an
// offset unset, which differs from an offset of 0.
GuiSettings Maximised(float sx, float sy, float ox, float oy)
{
    GuiSettings g;
    g.maximise = true;
    g.scaleX = sx;
    g.scaleY = sy;
    g.offsetX = ox;
    g.offsetY = oy;
    return g;
}

// Worked values: a set size of 1280 x 240 in a 640 x 480 window turns (100, 50) into (200, 25). A
// square surface in an 800 x 400 window leaves bars of 200 on either side, so window x 200 is GUI
// x 0. Maximised, (100, 80) is divided by scales 2 and 4 to give (50, 20), whatever the surface
// size. Offsets are subtracted: 100 - 10 is 90 and 80 + 20 is 100.
TEST(GuiLayer, WindowPointsMapToGuiCoordinates)
{
    // The table overwrites the global display state, so a copy is kept and put back after the
    // loop.
    const D3DDisplayState savedDisplay = g_D3DDisplay;
    const GuiCase cases[] = {
        {"window sized", 640, 480, 0, 0, false, GuiSettings{}, 100, 50, 100, 50},
        {"follows the surface", 640, 480, 320, 240, false, GuiSettings{}, 100, 50, 50, 25},
        {"set size", 640, 480, 0, 0, false, GuiSize(1280, 240), 100, 50, 200, 25},
        {"letterboxed surface", 800, 400, 400, 400, true, GuiSettings{}, 200, 100, 0, 100},
        {"left bar is negative", 800, 400, 400, 400, true, GuiSettings{}, 100, 0, -100, 0},
        {"maximised", 640, 480, 320, 240, false, Maximised(2, 4, kGuiNoOffset, kGuiNoOffset), 100, 80, 50, 20},
        {"maximised with offsets", 640, 480, 0, 0, false, Maximised(1, 1, 10, -20), 100, 80, 90, 100},
        {"zero size is drawn 1:1", 640, 480, 0, 0, false, GuiSize(0, 0), 100, 80, 100, 80},
    };
    for (const GuiCase& c : cases) {
        g_D3DDisplay.backBufferWidth = c.winW;
        g_D3DDisplay.backBufferHeight = c.winH;
        g_D3DDisplay.keepAspect = c.keepAspect;
        // Here the id only tells that a surface exists. The sizes set below are what the
        // projection works with.
        g_ApplicationSurfaceId = c.surfaceW ? 1 : kNoApplicationSurface;
        g_ApplicationSurfaceWidth = c.surfaceW;
        g_ApplicationSurfaceHeight = c.surfaceH;
        g_GuiSettings = c.gui;
        ApplyGUIProjection();
        const Matrix44& m = g_WindowToGUIMatrix;
        // The point is multiplied as a row vector, so the offset stands in row 3 of the matrix and
        // the scales on the diagonal.
        EXPECT_FLOAT_EQ(c.windowX * m.m[0][0] + c.windowY * m.m[1][0] + m.m[3][0], c.guiX) << c.name;
        EXPECT_FLOAT_EQ(c.windowX * m.m[0][1] + c.windowY * m.m[1][1] + m.m[3][1], c.guiY) << c.name;
        // The GUI bounds are the window's corners in GUI coordinates.
        EXPECT_FLOAT_EQ(GUI_Bounds().left, std::floor(m.m[3][0])) << c.name;
    }
    g_D3DDisplay = savedDisplay;
    g_ApplicationSurfaceId = kNoApplicationSurface;
    g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 0;
    g_GuiSettings = GuiSettings{};
}

} // namespace

namespace {

// The cache keeps the last 16 rectangles; an entry is found within the math
// epsilon and the least recently stamped entry is replaced.
TEST(ViewMatrixCache, RectanglesWithinEpsilonShareAnEntryAndTheOldestIsReplaced)
{
    CCamera camera;
    ViewCache_NextFrame();
    SetupViewCamera(0, 0, 320, 240, 0, &camera);
    const CCamera* first = ViewCache_Find(0, 0, 320, 240, 0);
    ASSERT_NE(first, nullptr);
    // The two lookups enclose the epsilon: a difference of 0.000005 still finds the entry, one of
    // 0.001 does not.
    EXPECT_EQ(ViewCache_Find(0.000005f, 0, 320, 240, 0), first);
    EXPECT_EQ(ViewCache_Find(0.001f, 0, 320, 240, 0), nullptr);
    // A hit copies the cached matrices into the camera.
    CCamera other;
    SetupViewCamera(0, 0, 320, 240, 0, &other);
    EXPECT_EQ(other.viewWidth, 320);
    EXPECT_EQ(other.view.m[3][0], camera.view.m[3][0]);

    // Fill the cache within one frame: every entry has the same stamp, so
    // the 17th rectangle takes the first entry.
    ViewCache_NextFrame();
    // The x positions are a whole unit apart, far more than the epsilon, so each rectangle takes
    // an entry of its own.
    for (int i = 0; i < kViewMatrixCacheSize; ++i) SetupViewCamera(1000.0f + i, 0, 10, 10, 0, &camera);
    SetupViewCamera(5000, 0, 10, 10, 0, &camera);
    EXPECT_EQ(ViewCache_IndexOf(ViewCache_Find(5000, 0, 10, 10, 0)), 0);
    // In a later frame the entry stamped longest ago goes first: entry 0 was
    // used again, so entry 1 (rectangle 1000) is replaced.
    ViewCache_NextFrame();
    // A lookup renews the stamp of the entry it finds. This one is made only for that effect, so
    // entry 0 becomes newer than the other 15.
    ViewCache_Find(5000, 0, 10, 10, 0);
    ViewCache_NextFrame();
    SetupViewCamera(6000, 0, 10, 10, 0, &camera);
    // The other entries still share their older stamp, and among equals the lowest index is taken.
    EXPECT_EQ(ViewCache_IndexOf(ViewCache_Find(6000, 0, 10, 10, 0)), 1);
}

} // namespace

namespace {

// Depths 100, 50, 200, 100 belong to ids 0 to 3. The expected order is 2 (200), then 0 and 3 (both
// 100, in their original order), then 1 (50), so the sort has to be stable.
TEST(LegacyTiles, AreSortedDeepestFirstKeepingEqualDepthsInOrder)
{
    const float depths[] = {100, 50, 200, 100};
    std::vector<RoomTile> tiles;
    for (int32_t i = 0; i < 4; ++i) {
        RoomTile t;
        t.depth = depths[i];
        t.id = i;
        tiles.push_back(t);
    }
    Room_SortLegacyTiles(tiles);
    std::vector<int32_t> ids;
    for (const RoomTile& t : tiles) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 0, 3, 1}));
}

} // namespace

namespace {

TEST_F(RoomDrawTest, LegacyViewsFollowTheirObjectInsideTheBorders)
{
    RoomViewDesc view = View(0, 0, 320, 240, 0, 0);
    view.object = 0;
    view.borderH = view.borderV = 32;
    // The view follows object 0, the only object of the room, with a border of 32 on each side.
    StartDrawingRoom({view});
    CInstance* inst = CurrentRoom->activeInstances.first;
    ASSERT_NE(inst, nullptr);
    inst->i_x = 600.5f;
    inst->i_y = 400;
    const bool saved = UseLayersAndCameras;
    // Following is tested under the legacy model. The flag is restored right after the update, so
    // the checks and the teardown run under the model the room was started with.
    UseLayersAndCameras = false;
    Room_UpdateViews();
    UseLayersAndCameras = saved;
    // The view moves just far enough to keep the instance 32 inside its right and bottom edges: x
    // is 600 - 288 = 312, with the half dropped, and y is 400 - 208 = 192. The view then ends at
    // 632 and 432, inside the 800 x 600 room, so the room edges play no part.
    EXPECT_EQ(CurrentRoom->views[0].viewX, 600 - (320 - 32));
    EXPECT_EQ(CurrentRoom->views[0].viewY, 400 - (240 - 32));
    // The port table holds the moved position, so following has to happen before the table is
    // filled.
    EXPECT_EQ(g_ViewPortTable.entries[0].viewX, 600 - (320 - 32));
}

} // namespace

namespace {

TEST_F(RoomDrawTest, InstancesOnInvisibleLayersGetNoDrawEvents)
{
    StartDrawingRoom({});
    // Without a layer the loop below would hide nothing and the test would not check what it is
    // about.
    ASSERT_NE(CurrentRoom->layers.first, nullptr);
    for (CLayer* layer = CurrentRoom->layers.first; layer; layer = layer->next) layer->visible = false;
    DrawRoom();
    // The trace includes the GUI subtypes, so a hidden layer silences those passes as well as the
    // ones over views.
    EXPECT_TRUE(trace.empty());
    for (CLayer* layer = CurrentRoom->layers.first; layer; layer = layer->next) layer->visible = true;
    DrawRoom();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "gui@100001"), 1);
}

} // namespace
