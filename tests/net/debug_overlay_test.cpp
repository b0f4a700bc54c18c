// The overlay's state without drawing: the time bars of a frame, the real
// frame rate from the "Total" bar, and the clicks that open the panel,
// press its buttons and close it.
#include <gtest/gtest.h>

#include <thread>

#include "net/debug_overlay.h"

namespace {

constexpr float kW = 1000;
constexpr float kH = 500;

// A click at the centre of a grid cell.
OverlayFrameInput ClickCell(int column, int row)
{
    OverlayFrameInput in;
    in.pointerX = (float(column) + 0.5f) * kW / 10;
    in.pointerY = (float(row) + 0.5f) * kH / 10;
    in.click = true;
    in.windowWidth = kW;
    in.windowHeight = kH;
    return in;
}

OverlayFrameInput ClickAt(float x, float y)
{
    OverlayFrameInput in = ClickCell(0, 0);
    in.pointerX = x;
    in.pointerY = y;
    return in;
}

class DebugOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OverlayFlags = 0;
        DebugDraw_ResetTaps();
    }
    void TearDown() override { OverlayFlags = 0; }
    // One frame per click.
    void Clicks(std::initializer_list<OverlayFrameInput> clicks)
    {
        for (const OverlayFrameInput& c : clicks) {
            DebugTimeBar_OpenFrame();
            DebugOverlay_EndFrame(c);
        }
    }
};

TEST_F(DebugOverlayTest, TapSequenceMatchesWithinToleranceIgnoresOutsideAndRestartsOnAMiss)
{
    const uint32_t sequence[] = {TapStep(2, 2, 0), TapStep(7, 7, 1)};
    auto tap = [&](float x, float y) { return DebugDraw_TapSequence(sequence, 2, x, y, kW, kH); };
    EXPECT_FALSE(tap(250, 125));          // cell (2, 2)
    EXPECT_FALSE(tap(-5, 125));           // outside the grid: no effect
    EXPECT_TRUE(tap(650, 425));           // cell (6, 8): within 1 of (7, 7)
    EXPECT_FALSE(tap(250, 125));
    EXPECT_FALSE(tap(450, 125));          // a miss starts over
    EXPECT_FALSE(tap(650, 425));
    EXPECT_FALSE(tap(250, 125));
    EXPECT_TRUE(tap(750, 375));
}

TEST_F(DebugOverlayTest, SevenTapsOpenThePanelEightTheButtonsAndCloseHidesBoth)
{
    OverlayFlags = kOverlayFrameRate;
    // A click on the place of the "FPS" button does nothing while the panel is closed.
    Clicks({ClickAt(40, 18), ClickCell(5, 2)});
    EXPECT_EQ(OverlayFlags, kOverlayFrameRate);
    Clicks({ClickCell(0, 0), ClickCell(0, 4), ClickCell(0, 9), ClickCell(4, 9), ClickCell(9, 9), ClickCell(4, 4),
            ClickCell(0, 0)});
    EXPECT_EQ(OverlayFlags, kOverlayFrameRate | kOverlayPanel);
    Clicks({ClickCell(0, 0), ClickCell(9, 0), ClickCell(9, 9), ClickCell(0, 9), ClickCell(0, 0), ClickCell(9, 9),
            ClickCell(9, 0), ClickCell(0, 9)});
    EXPECT_EQ(OverlayFlags, kOverlayFrameRate | kOverlayPanel | kOverlayButtons);
    // "FPS" and "AUDIO" toggle their bits.
    Clicks({ClickAt(40, 18), ClickAt(40, 38)});
    EXPECT_EQ(OverlayFlags, kOverlayPanel | kOverlayButtons | kOverlayAudio);
    // "CLOSE" hides the panel and the buttons; the other bits stay.
    Clicks({ClickAt(kW - 50, 88)});
    EXPECT_EQ(OverlayFlags, kOverlayAudio);
}

TEST_F(DebugOverlayTest, RealFrameRateComesFromTheTotalBar)
{
    DebugTimeBar_OpenFrame();
    DebugTimeBar_Begin(0xFF0000FF, "Update");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DebugTimeBar_End();
    OverlayFrameInput none;
    const float fps = DebugOverlay_EndFrame(none);
    EXPECT_GT(fps, 1.0f);
    EXPECT_LT(fps, 51.0f);
    ASSERT_EQ(g_TimeBars.entries.size(), 2u);
    EXPECT_STREQ(g_TimeBars.entries[0].name, "Total");
    EXPECT_GE(g_TimeBars.entries[0].end, g_TimeBars.entries[1].end);
    EXPECT_FALSE(g_TimeBars.open);
}

// The frame-rate wait before the renderer's frame stays in the frame's bars,
// ahead of "Total", and does not count in the real frame rate.
TEST_F(DebugOverlayTest, TheWaitBeforeTheFrameLeadsItsBarsOutsideTheRealFrameRate)
{
    DebugTimeBar_OpenFrame();
    DebugTimeBar_Begin(kTimeBarTimingWait, "TimingWait");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    DebugTimeBar_End();
    DebugOverlay_BeginFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const float fps = DebugOverlay_EndFrame(OverlayFrameInput());
    EXPECT_GT(fps, 30.0f);
    ASSERT_EQ(g_TimeBars.entries.size(), 2u);
    const TimeBarEntry& total = g_TimeBars.entries[0];
    const TimeBarEntry& wait = g_TimeBars.entries[1];
    EXPECT_STREQ(total.name, "Total");
    EXPECT_STREQ(wait.name, "TimingWait");
    EXPECT_LE(g_TimeBars.frameStartTime, wait.start);
    EXPECT_LT(wait.start - g_TimeBars.frameStartTime, 1000);
    EXPECT_GE(wait.end - wait.start, 40000);
    EXPECT_GE(total.start, wait.end);
}

} // namespace
