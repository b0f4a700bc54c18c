/*
 * Keeps the shared loop clocks in step with Timing_Time and passes the frame rate to g_FrameTimer.
 */
#include "core/main_loop_state.h"

#include "core/timing.h"

MainLoopState g_MainLoop;

void MainLoop_ResetTiming()
{
    const int64_t now = Timing_Time();
    g_MainLoop.debuggerPause = false;
    g_MainLoop.frameStartTime = now;
    g_MainLoop.previousTickTime = now;
    g_MainLoop.stepStartTime = now;
    FpsCounter_Reset(g_MainLoop.fps, now);
}

void SetTargetFrameRate(double rate)
{
    FrameTimer_SetTarget(g_FrameTimer, rate, Timing_Time());
}

double GetCurrentFrameRate()
{
    return FrameTimer_CurrentRate(g_FrameTimer);
}

void DoFrameBegin()
{
    const int64_t now = Timing_Time();
    // Must precede the next line, which overwrites the old start. The first step measures from the
    // reset.
    g_MainLoop.deltaTime = now - g_MainLoop.stepStartTime;
    g_MainLoop.stepStartTime = now;
}
