// The time bars' record of a frame: its limits, the frame begin that keeps
// the frame-rate wait before it, and the "Text" region's guard.
#include <gtest/gtest.h>

#include <cstring>

#include "core/debug_time_bars.h"

namespace {

// Opens past either limit are dropped, and their closes leave the recorded
// regions open: the enclosing region and "Total" still close last.
TEST(DebugTimeBars, AFrameKeepsAtMost1024BarsAndDepth20AndRefusedOpensCloseNothing)
{
    DebugTimeBar_OpenFrame();
    for (int i = 0; i < 30; ++i) DebugTimeBar_Begin(0, "nested");
    EXPECT_EQ(g_TimeBars.stack.size(), kTimeBarDepth);
    for (int i = 0; i < 30; ++i) DebugTimeBar_End();
    EXPECT_EQ(g_TimeBars.stack.size(), 1u) << "\"Total\" stays open";
    DebugTimeBar_Begin(0, "outer");
    for (int i = 0; i < 1100; ++i) {
        DebugTimeBar_Begin(0, "flat");
        DebugTimeBar_End();
    }
    EXPECT_EQ(g_TimeBars.entries.size(), kTimeBarEntries);
    ASSERT_EQ(g_TimeBars.stack.size(), 2u);
    EXPECT_STREQ(g_TimeBars.entries[g_TimeBars.stack.back()].name, "outer");
    DebugTimeBar_End();
    DebugTimeBar_End();
    EXPECT_TRUE(g_TimeBars.stack.empty());
    EXPECT_GT(g_TimeBars.entries.front().end, 0);
    DebugTimeBar_OpenFrame();
    EXPECT_EQ(g_TimeBars.entries.size(), 1u);
}

// The renderer's frame begin keeps a frame whose regions before it are
// closed, and starts a new one over a region left open.
TEST(DebugTimeBars, TheFrameBeginKeepsClosedRegionsBeforeItOnly)
{
    DebugTimeBar_OpenFrame();
    DebugTimeBar_Begin(kTimeBarTimingWait, "TimingWait");
    DebugTimeBar_End();
    DebugTimeBar_BeginFrame();
    ASSERT_EQ(g_TimeBars.entries.size(), 2u);
    EXPECT_GE(g_TimeBars.entries[0].start, g_TimeBars.entries[1].end);

    DebugTimeBar_Begin(kTimeBarUpdate, "Update");
    DebugTimeBar_BeginFrame();
    ASSERT_EQ(g_TimeBars.entries.size(), 1u);
    EXPECT_STREQ(g_TimeBars.entries[0].name, "Total");
    DebugTimeBar_End();
}

// Text drawing records nothing while the bars are hidden, and one region for
// text drawn inside text drawing.
TEST(DebugTimeBars, TextRegionsOnlyWhileShownAndOncePerNesting)
{
    for (const bool shown : {false, true}) {
        g_TimeBars.timeText = shown;
        DebugTimeBar_OpenFrame();
        {
            const DebugTimeBarText outer;
            const DebugTimeBarText inner;
        }
        {
            const DebugTimeBarText again;
        }
        size_t texts = 0;
        for (const TimeBarEntry& e : g_TimeBars.entries)
            texts += std::strcmp(e.name, "Text") == 0 && e.colour == kTimeBarText && e.end >= e.start;
        EXPECT_EQ(texts, shown ? 2u : 0u);
        EXPECT_EQ(g_TimeBars.stack.size(), 1u);
        EXPECT_EQ(g_TimeBars.textDepth, 0);
    }
    g_TimeBars.timeText = false;
}

} // namespace
