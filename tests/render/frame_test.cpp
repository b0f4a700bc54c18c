#include <gtest/gtest.h>

#include "core/timing.h"
#include "render/d3d_frame.h"

namespace {

class FramePacingTest : public ::testing::Test {
protected:
    void SetUp() override { g_FramePacing = FramePacing(); }
    void TearDown() override { g_FramePacing = FramePacing(); }
};

TEST_F(FramePacingTest, WithoutVerticalBlankPacingTheWaitReturnsAtOnce)
{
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
    GR_D3D_FrameWait();
    const int64_t start = Timing_Time();
    EXPECT_FALSE(GR_D3D_FrameWait());
    EXPECT_GE(Timing_Time() - start, 2500);
    EXPECT_TRUE(g_FramePacing.vsyncFailed);
    GR_D3D_ClearVsyncFailure();
    EXPECT_FALSE(g_FramePacing.vsyncFailed);
}

} // namespace
