#include <gtest/gtest.h>

#include <cstring>

#include "core/debug_time_bars.h"
#include "game/frame_stages.h"
#include "game/main_loop.h"
#include "game/room_switch.h"

// The draw stage's time bars: "Draw" closes before "Scroll" opens for the
// background scrolling and the step's closing work; with a room change
// pending there is no scroll step.
TEST(FrameStages, TheDrawStageClosesDrawBeforeItsScrollStep)
{
    const bool drawEvents = g_MainLoop.drawEventsEnabled;
    g_MainLoop.drawEventsEnabled = false;
    for (const bool switching : {false, true}) {
        RoomSwitchCode = switching ? 3 : kRoomSwitchNone;
        DebugTimeBar_OpenFrame();
        DoDraw();
        const std::vector<TimeBarEntry>& e = g_TimeBars.entries;
        ASSERT_EQ(e.size(), switching ? 2u : 3u) << switching;
        EXPECT_STREQ(e[1].name, "Draw");
        EXPECT_EQ(e[1].colour, kTimeBarDraw);
        if (!switching) {
            EXPECT_STREQ(e[2].name, "Scroll");
            EXPECT_EQ(e[2].colour, kTimeBarScroll);
            EXPECT_LE(e[1].end, e[2].start);
            EXPECT_GE(e[2].end, e[2].start);
        }
        EXPECT_EQ(g_TimeBars.stack.size(), 1u) << "only \"Total\" stays open";
    }
    RoomSwitchCode = kRoomSwitchNone;
    g_MainLoop.drawEventsEnabled = drawEvents;
}
