/*
 * Checks frame pacing and the state a game run starts with. The timer, wait, vsync and frame
 * counter tests pass clock values in as microseconds, so they neither sleep nor read the real
 * time, and they keep their state in locals. The last two tests write process-wide state:
 * InitRunGlobals resets the run's globals, and the scheduler resolution changes the sleep margin.
 */
#include <gtest/gtest.h>

#include "core/frame_timing.h"
#include "game/main_loop.h"

// The step is 1000000 / 60 cut to 16666, added to the start time of 1000. The clock readings 5000
// and 999999 have no influence.
TEST(FrameTimer, TargetOf60AdvancesExactly16666PerFrameWhateverTheClock)
{
    FrameTimer t;
    FrameTimer_SetTarget(t, 60.0, 1000);
    EXPECT_EQ(FrameTimer_Tick(t, 5000), 16666);
    EXPECT_EQ(FrameTimer_Tick(t, 999999), 16666);
    EXPECT_EQ(t.idealFrameTime, 1000 + 2 * 16666);
    EXPECT_DOUBLE_EQ(FrameTimer_CurrentRate(t), 60.0);
}

TEST(FrameTimer, WithoutTargetTheRateIsMeasured)
{
    FrameTimer t;
    FrameTimer_SetTarget(t, 0.0, 1000);
    EXPECT_EQ(t.idealFrameTime, 0);
    // Before a frame has been measured the rate reads 30.
    EXPECT_DOUBLE_EQ(FrameTimer_CurrentRate(t), 30.0);
    FrameTimer_Tick(t, 100000);
    // 120000 - 100000 is a frame of 20000, and 1000000 / 20000 gives a rate of 50.
    FrameTimer_Tick(t, 120000);
    EXPECT_EQ(t.frameLength, 20000);
    EXPECT_DOUBLE_EQ(FrameTimer_CurrentRate(t), 50.0);
    FrameTimer_Reset(t, 500000);
    EXPECT_EQ(t.frameLength, 0);
}

TEST(FramePacing, WaitTable)
{
    struct Case { int32_t rate; bool pacing; int64_t elapsed; int64_t wait; };
    // The wait is 1000000 / rate less the elapsed time, held between 0 and 1000000: 16666 - 6666 =
    // 10000.
    const Case cases[] = {
        {60, true, 0, 16666},
        {60, true, 6666, 10000},
        {60, true, 20000, 0},      // late frames do not wait
        {60, false, 0, 0},         // no pacing, no wait
        {1, true, 0, 1000000},     // a repaired room speed of 0 waits up to one second
        {30, true, -5000000, 1000000}, // capped at one second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " elapsed " << c.elapsed);
        EXPECT_EQ(Frame_ComputeWait(c.rate, c.pacing, c.elapsed), c.wait);
    }
}

TEST(FramePacing, VsyncMultipleTable)
{
    struct Case { float refresh; int32_t rate; int32_t interval; bool paces; int32_t result; };
    // q is the refresh divided by the rate. In the pacing rows it is a whole number from 1 to 4
    // and becomes the interval.
    const Case cases[] = {
        {60.0f, 60, 1, true, 1},
        {60.0f, 30, 1, true, 2},    // q = 2.0
        {60.0f, 25, 1, false, 1},   // q = 2.4: sleep
        {60.0f, 144, 1, false, 1},  // q = 0.4167, n = 0
        {60.0f, 600, 1, false, 1},  // q = 0.1 is not below 0.1
        {240.0f, 60, 0, true, 4},
        {300.0f, 60, 1, false, 1},  // n = 5 is too many blanks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.refresh << " Hz at " << c.rate);
        VsyncPacing p = Frame_VsyncPacing(c.refresh, c.rate, c.interval);
        EXPECT_EQ(p.presentPaces, c.paces);
        EXPECT_EQ(p.presentInterval, c.result);
    }
}

TEST(FpsCounter, CountsFramesOfThePreviousWholeSecond)
{
    FpsCounter c;
    FpsCounter_Reset(c, 0);
    for (int i = 0; i < 50; ++i) FpsCounter_FrameStarted(c, i * 20000);
    EXPECT_EQ(c.fps, 0);
    // The frame at 1000000 closes the first second with its 50 frames and counts as the first of
    // the next.
    FpsCounter_FrameStarted(c, 1000000);
    EXPECT_EQ(c.fps, 50);
    EXPECT_EQ(c.framesThisSecond, 1);
}

#include "game/run_state.h"
#include "game/room_switch.h"
#include "game/run_globals.h"
#include "value/rvalue.h"

TEST(RunGlobals, Defaults)
{
    // Values unlike the defaults, so that a reset left out would show.
    g_RunGlobals.score = 12;
    g_MainLoop.drawEventsEnabled = false;
    g_GameStarted = true;
    g_QuitReceived = true;
    RoomSwitchCode = kRoomSwitchEndGame;
    InitRunGlobals();
    EXPECT_EQ(g_RunGlobals.score, 0);
    EXPECT_EQ(g_RunGlobals.lives, -1);
    EXPECT_DOUBLE_EQ(g_RunGlobals.health, 100.0);
    EXPECT_EQ(g_RunGlobals.captionScore, nullptr);
    ASSERT_NE(g_RunGlobals.captionHealth, nullptr);
    EXPECT_STREQ(g_RunGlobals.captionHealth->text, "Health: ");
    EXPECT_TRUE(g_MainLoop.drawEventsEnabled);
    EXPECT_FALSE(g_GameStarted);
    EXPECT_FALSE(g_QuitReceived);
    EXPECT_EQ(RoomSwitchCode, kRoomSwitchNone);
}

#include "core/timing.h"
#include "game/scheduler_resolution.h"

TEST(SchedulerResolution, ClampsLowersTheSleepMarginAndRestoresIt)
{
    Timing_SetSleepMargin(10);
    SetSchedulerResolution(0);
    EXPECT_EQ(GetSchedulerResolution(), -1);
    SetSchedulerResolution(2);
    EXPECT_EQ(GetSchedulerResolution(), 2);
    EXPECT_EQ(Timing_SleepMargin(), 2u);
    SetSchedulerResolution(-5);
    EXPECT_EQ(GetSchedulerResolution(), -1);
    EXPECT_EQ(Timing_SleepMargin(), 10u);
    // Capped at 1000000. The margin stays 10 because a resolution can lower it but not raise it.
    SetSchedulerResolution(5000000);
    EXPECT_EQ(GetSchedulerResolution(), 1000000);
    EXPECT_EQ(Timing_SleepMargin(), 10u);
    SetSchedulerResolution(0);
}
