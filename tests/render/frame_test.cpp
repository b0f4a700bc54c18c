/*
 * Checks how the end of a frame is timed, and how a new window size reaches the back buffer. The
 * pacing tests need no device: they set fields of the global g_FramePacing, call GR_D3D_FrameWait
 * and look at elapsed time, flags or memory use. The display test runs on the device fixture and
 * changes the mode between two frames.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/memory_manager.h"
#include "core/timing.h"
#include "render/d3d_frame.h"
#include "value/object_free.h"
#include "value/script_object.h"

namespace {

class FramePacingTest : public ::testing::Test {
protected:
    void SetUp() override { g_FramePacing = FramePacing(); }
    void TearDown() override { g_FramePacing = FramePacing(); }
};

TEST_F(FramePacingTest, WithoutVerticalBlankPacingTheWaitReturnsAtOnce)
{
    // Frames would last a full second at this rate, so a wait that slept by mistake would clearly
    // break the time limit.
    g_FramePacing.targetFrameRate = 1;
    const int64_t start = Timing_Time();
    EXPECT_TRUE(GR_D3D_FrameWait());
    EXPECT_TRUE(GR_D3D_FrameWait());
    EXPECT_LT(Timing_Time() - start, 100000);
}

TEST_F(FramePacingTest, VerticalBlankPacingSleepsToTheDueTimeAndFallsBackToSleeping)
{
    g_FramePacing.targetFrameRate = 200; // 5 ms frames
    g_FramePacing.verticalBlanksPerFrame = 1;
    // The first wait gives the second one a frame to measure from, so only the second is timed.
    GR_D3D_FrameWait();
    const int64_t start = Timing_Time();
    // False reports that waiting for the vertical blank failed; the time must still have been
    // spent sleeping.
    EXPECT_FALSE(GR_D3D_FrameWait());
    EXPECT_GE(Timing_Time() - start, 2500);
    EXPECT_TRUE(g_FramePacing.vsyncFailed);
    GR_D3D_ClearVsyncFailure();
    EXPECT_FALSE(g_FramePacing.vsyncFailed);
}

TEST_F(FramePacingTest, TheSleepOfAPacedWaitIsSpentDeletingCachedObjectsFirst)
{
    // Empties the pools first, so that the figures below depend on the 300 objects made here.
    TrimFreeObjectPools(INT64_MAX / 2);
    std::vector<ScriptObject*> made;
    for (int32_t i = 0; i < 300; ++i) {
        RValue v;
        v.pObj = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        v.flags = 0;
        v.kind = VALUE_OBJECT;
        InitPlainObject(&v);
        made.push_back(v.pObj);
    }
    // Freed only after all are made; freeing inside the loop could let one cached object be reused
    // each time.
    for (ScriptObject* o : made) FreeScriptObject(o, true);
    uint64_t cached = 0, spare = 0, peak = 0;
    MemoryManager::GetUsage(&cached, &spare, &peak);

    // No wait that sleeps: the cached objects stay. The frames are long
    // enough that the paced wait below has time to delete them all however
    // slowly this build runs.
    g_FramePacing.targetFrameRate = 2; // 500 ms frames
    GR_D3D_FrameWait();
    uint64_t used = 0;
    MemoryManager::GetUsage(&used, &spare, &peak);
    EXPECT_EQ(used, cached);

    g_FramePacing.verticalBlanksPerFrame = 1;
    GR_D3D_FrameWait();
    MemoryManager::GetUsage(&used, &spare, &peak);
    // Written as a sum because the counts are unsigned, and a difference would wrap round if usage
    // had grown.
    EXPECT_LE(used + 300 * sizeof(ScriptObject), cached);
}

} // namespace

#include "render/d3d_display.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/graphics_device.h"
#include "render_fixture.h"

namespace {

using DisplayModeTest = DeviceTest;

TEST_F(DisplayModeTest, AWindowSizeRequestResizesTheBackBufferAndTheScreenTarget)
{
    // The mode is applied between frames, so the open frame is ended here and a new one begun at
    // the end.
    GR_D3D_EndFrame();
    g_D3DDisplay.requestedWidth = 80;
    g_D3DDisplay.requestedHeight = 60;
    GR_D3D_ApplyDisplayMode();
    EXPECT_EQ(g_D3DDisplay.backBufferWidth, 80);
    EXPECT_EQ(g_D3DDisplay.lastWindowedHeight, 60);
    // Applying a request uses it up, and -1 means that none is pending.
    EXPECT_EQ(g_D3DDisplay.requestedWidth, -1);
    EXPECT_EQ(GR_D3D_ScreenTarget()->width, 80);
    EXPECT_EQ(GR_D3D_ScreenTarget()->height, 60);

    // Restores the fixture's own size, which also checks that a second resize works.
    g_D3DDisplay.requestedWidth = kScreenWidth;
    g_D3DDisplay.requestedHeight = kScreenHeight;
    GR_D3D_ApplyDisplayMode();
    EXPECT_EQ(GR_D3D_ScreenTarget()->width, kScreenWidth);
    GR_D3D_BeginFrame();
}

} // namespace
