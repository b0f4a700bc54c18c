#include "input/view_port_table.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "input/input_state.h"

namespace {

// One fake world the mapping reads: window, screen limit and application
// surface sizes, a room with up to eight views, and one camera (id 5).
struct FakeWorld {
    float winW = 400, winH = 400, screenW = 400, screenH = 400, appW = 400, appH = 400;
    bool keepAspect = false;
    bool room = true;
    float roomW = 800, roomH = 600;
    bool visible[kRoomViewCount] = {};
    int32_t surface[kRoomViewCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool cameras = false;
    Matrix44 viewProj{}, inverse{};
};
FakeWorld g_World;

ViewMappingSource FakeSource()
{
    ViewMappingSource s;
    s.hasRoom = [] { return g_World.room; };
    s.roomSize = [](float* w, float* h) { *w = g_World.roomW, *h = g_World.roomH; };
    s.viewOnScreen = [](int32_t v) { return g_World.visible[v] && g_World.surface[v] == -1; };
    s.layersAndCameras = [] { return g_World.cameras; };
    s.cameraViewProjection = [](int32_t id, Matrix44* m) {
        if (id != 5) return false;
        *m = g_World.viewProj;
        return true;
    };
    s.cameraInverseViewProjection = [](int32_t id, Matrix44* m) {
        if (id != 5) return false;
        *m = g_World.inverse;
        return true;
    };
    s.windowSize = [](float* w, float* h) { *w = g_World.winW, *h = g_World.winH; };
    s.screenLimit = [](float* w, float* h) { *w = g_World.screenW, *h = g_World.screenH; };
    s.applicationSurfaceSize = [](float* w, float* h) { *w = g_World.appW, *h = g_World.appH; };
    s.keepAspect = [] { return g_World.keepAspect; };
    return s;
}

class ViewPortTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_World = FakeWorld{};
        ViewMapping_SetSource(FakeSource());
        ViewPortTable_Reset();
        g_ViewPortTable.portScaleX = g_ViewPortTable.portScaleY = 1.0f;
    }
    void TearDown() override
    {
        ViewMapping_SetSource(ViewMappingSource{});
        ViewPortTable_Reset();
        g_InputFrame.mouseX[0] = g_InputFrame.mouseY[0] = 0;
    }

    // A view of the room drawn at a port, as room drawing records it.
    static void AddView(int32_t n, float vx, float vy, float vw, float vh, float px, float py, float pw, float ph,
                        float angle = 0, int32_t surface = -1, int32_t camera = -1)
    {
        g_World.visible[n] = true;
        g_World.surface[n] = surface;
        ViewPortTable_Set(n, px, py, pw, ph, vx, vy, vw, vh, angle, surface, camera);
    }

    static std::pair<int32_t, int32_t> ToRoom(int32_t wx, int32_t wy)
    {
        int32_t x = -12345, y = -12345;
        WindowToRoom(wx, wy, &x, &y);
        return {x, y};
    }
};

TEST_F(ViewPortTableTest, SetAndClearKeepTheActiveCountAndIgnoreIndicesPastTheTable)
{
    ViewPortTable_Set(3, 0, 0, 10, 10, 0, 0, 10, 10, 0, -1, -1);
    ViewPortTable_Set(3, 0, 0, 20, 20, 0, 0, 20, 20, 0, -1, -1);
    ViewPortTable_Set(31, 0, 0, 10, 10, 0, 0, 10, 10, 0, -1, -1);
    ViewPortTable_Set(32, 0, 0, 10, 10, 0, 0, 10, 10, 0, -1, -1);
    EXPECT_EQ(g_ViewPortTable.count, 2);
    EXPECT_EQ(g_ViewPortTable.entries[3].portWidth, 20);
    ViewPortTable_Clear(3);
    ViewPortTable_Clear(3);
    ViewPortTable_Clear(40);
    EXPECT_EQ(g_ViewPortTable.count, 1);
    ViewPortTable_ClearAll();
    EXPECT_EQ(g_ViewPortTable.count, 0);
    EXPECT_FALSE(g_ViewPortTable.entries[31].active);
}

TEST_F(ViewPortTableTest, LetterboxBarsAreRemovedAndTheLeftBarMapsToNegativeRoomX)
{
    // A square surface in a window twice as wide: bars of 200 at each side.
    g_World.winW = g_World.screenW = 800;
    g_World.keepAspect = true;
    AddView(0, 0, 0, 400, 400, 0, 0, 400, 400);
    int32_t x1, y1, x2, y2;
    Window_GetLetterboxRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 200);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 600);
    EXPECT_EQ(y2, 400);
    EXPECT_EQ(ToRoom(100, 50), std::make_pair(-100, 50));
    EXPECT_EQ(ToRoom(300, 50), std::make_pair(100, 50));

    // Not in use this frame: no bars, the window spreads over the surface.
    g_ViewPortTable.applicationSurfaceInUse = false;
    Window_GetLetterboxRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 800);
    EXPECT_EQ(ToRoom(400, 50), std::make_pair(200, 50));
}

TEST_F(ViewPortTableTest, WindowToRoomPicksTheTopmostViewHoldingThePointElseTheLowest)
{
    // Views 1 and 2 overlap in the port's middle; view 3 draws to a surface.
    AddView(1, 1000, 0, 200, 200, 0, 0, 200, 200);
    AddView(2, 5000, 0, 200, 200, 100, 0, 200, 200);
    AddView(3, 9000, 0, 400, 400, 0, 0, 400, 400, 0, 7);
    EXPECT_EQ(GetViewAtWindowPoint(150, 10), 2);
    EXPECT_EQ(ToRoom(150, 10), std::make_pair(5050, 10));
    EXPECT_EQ(GetViewAtWindowPoint(50, 10), 1);
    EXPECT_EQ(ToRoom(50, 10), std::make_pair(1050, 10));
    // Below every view: mapped through view 1, the lowest tried.
    EXPECT_EQ(GetViewAtWindowPoint(50, 300), -1);
    EXPECT_EQ(ToRoom(50, 300), std::make_pair(1050, 300));
    // The surface view still maps when asked for by number.
    int32_t x = 0, y = 0;
    ViewWindowToRoom(3, 50, 10, &x, &y);
    EXPECT_EQ(x, 9050);
    // An invisible view is skipped by the search even though it was drawn.
    g_World.visible[2] = false;
    EXPECT_EQ(GetViewAtWindowPoint(150, 10), 1);
}

TEST_F(ViewPortTableTest, WithoutViewsTheRoomSizeIsSpreadOverTheScreen)
{
    EXPECT_EQ(ToRoom(100, 100), std::make_pair(200, 150));
    g_World.room = false;
    EXPECT_EQ(ToRoom(100, 100), std::make_pair(100, 100));
    EXPECT_EQ(GetViewAtWindowPoint(100, 100), -1);
    // A zero screen never yields an undefined conversion.
    g_World.room = true;
    g_World.screenW = g_World.screenH = 0;
    ToRoom(0, 0);
}

TEST_F(ViewPortTableTest, PortScaleAndViewScaleBothApply)
{
    // Ports spanning 200 x 200 on a 400 x 400 surface: port pixels are half
    // window pixels; the view shows 100 x 100 room units on its port.
    g_ViewPortTable.portScaleX = g_ViewPortTable.portScaleY = 2.0f;
    AddView(0, 10, 20, 100, 100, 0, 0, 200, 200);
    EXPECT_EQ(ToRoom(200, 100), std::make_pair(60, 45));
}

TEST_F(ViewPortTableTest, RotatedLegacyViewsMapBothWaysWithinAPixel)
{
    AddView(0, 0, 0, 100, 100, 0, 0, 100, 100, 90);
    // The port's top-right corner shows the view's top-left corner turned
    // a quarter about the centre.
    int32_t x = 0, y = 0;
    ViewWindowToRoom(0, 100, 0, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    const int32_t points[][2] = {{30, 20}, {70, 90}, {5, 50}};
    for (const auto& p : points) {
        ViewWindowToRoom(0, p[0], p[1], &x, &y);
        int32_t wx = 0, wy = 0;
        ViewRoomToWindow(0, static_cast<float>(x), static_cast<float>(y), &wx, &wy);
        EXPECT_LE(std::abs(wx - p[0]), 1) << p[0] << "," << p[1];
        EXPECT_LE(std::abs(wy - p[1]), 1) << p[0] << "," << p[1];
    }
}

TEST_F(ViewPortTableTest, UnusableViewsLeaveOutputsOrRoundTheInput)
{
    AddView(0, 0, 0, 100, 100, 0, 0, 0, 100);
    int32_t x = 7, y = 8;
    ViewWindowToRoom(0, 50, 50, &x, &y);
    ViewWindowToRoom(40, 50, 50, &x, &y);
    ViewWindowToRoom(5, 50, 50, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    ViewRoomToWindow(6, 2.5f, 3.5f, &x, &y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 4);
    // Almost unrotated: room to window ignores an angle below 0.01.
    AddView(1, 0, 0, 100, 100, 10, 10, 100, 100, 0.005f);
    ViewRoomToWindow(1, 90.4f, 0.6f, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 11);
}

TEST_F(ViewPortTableTest, CameraViewsMapThroughTheCameraMatrices)
{
    // A camera showing x 100..300 and y 50..150 on a 400 x 200 port at (0, 100).
    g_World.cameras = true;
    Matrix44 inv{}, vp{};
    inv.m[0][0] = 100, inv.m[3][0] = 200, inv.m[1][1] = 50, inv.m[3][1] = 100, inv.m[3][3] = 1;
    vp.m[0][0] = 0.01f, vp.m[3][0] = -2, vp.m[1][1] = 0.02f, vp.m[3][1] = -2, vp.m[3][3] = 1;
    g_World.inverse = inv;
    g_World.viewProj = vp;
    AddView(0, 100, 50, 200, 100, 0, 100, 400, 200, 0, -1, 5);
    EXPECT_EQ(ToRoom(200, 200), std::make_pair(200, 100));
    EXPECT_EQ(ToRoom(0, 100), std::make_pair(100, 50));
    EXPECT_EQ(GetViewAtWindowPoint(200, 200), 0);
    EXPECT_EQ(GetViewAtWindowPoint(200, 50), -1);
    int32_t x = 0, y = 0;
    ViewRoomToWindow(0, 300, 150, &x, &y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    // Without its camera the point stays relative to the port.
    AddView(1, 0, 0, 100, 100, 50, 60, 100, 100, 0, -1, 9);
    ViewWindowToRoom(1, 70, 65, &x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 5);
}

TEST_F(ViewPortTableTest, DeviceAndViewMouseReadersAndMousePlacement)
{
    AddView(2, 1000, 2000, 400, 400, 0, 0, 400, 400);
    g_InputFrame.mouseX[0] = 30;
    g_InputFrame.mouseY[0] = 40;
    EXPECT_EQ(IO_GetMouseRoomX(0), 1030);
    EXPECT_EQ(IO_GetMouseRoomY(0), 2040);
    EXPECT_EQ(IO_GetMouseRoomX(10), 0);
    EXPECT_EQ(IO_GetMouseRoomY(-1), 0);
    EXPECT_EQ(IO_GetViewMouseX(2), 1030);
    // A view that cannot be used reads the window position.
    EXPECT_EQ(IO_GetViewMouseY(6), 40);
    g_World.room = false;
    EXPECT_EQ(IO_GetMouseRoomX(0), 30);
}

} // namespace
