// Frame pacing arithmetic of the main loop: the game-speed timer of
// layer-model games, the wait before a frame, the vertical-blank multiple that
// lets the present pace the frame instead of a sleep, and the fps counter.
// Every function takes the clock reading (microseconds) it works from, so the
// loop passes Timing_Time and tests pass chosen values.
#pragma once

#include <cstdint>

// Game speed of layer-model games.
struct FrameTimer {
    double targetFrameRate = 0.0; // frames per second; 0 or below: no target
    int64_t idealFrameTime = 0;   // clock microseconds
    int64_t frameLength = 0;      // length of the last frame as counted by the timer
};

extern FrameTimer g_FrameTimer;

// Restarts the ideal frame time from the clock (0 without a target) and
// clears the frame length.
void FrameTimer_Reset(FrameTimer& timer, int64_t now);
// Sets the target (0 or below: none), then resets the timer.
void FrameTimer_SetTarget(FrameTimer& timer, double rate, int64_t now);
// Advances one frame; returns the frame length.
int64_t FrameTimer_Tick(FrameTimer& timer, int64_t now);
// Target when set; else 1e6 / measured frame length; else 30.
double FrameTimer_CurrentRate(const FrameTimer& timer);

// Microseconds still to wait before a frame at `rate` frames per second when
// `elapsed` microseconds have passed since the frame start (0 when not pacing).
int64_t Frame_ComputeWait(int32_t rate, bool pacing, int64_t elapsed);

// When the display refresh is within 0.1 of a whole multiple n < 5 of the frame
// rate, the present waits n vertical blanks instead of the loop sleeping.
struct VsyncPacing {
    int32_t presentInterval;
    bool presentPaces; // true: the wait is dropped
};
VsyncPacing Frame_VsyncPacing(float refreshRate, int32_t rate, int32_t presentInterval);

// Frames started during the previous whole clock second.
struct FpsCounter {
    int32_t fps = 0;
    int64_t secondStart = 0;
    int32_t framesThisSecond = 0;
};
void FpsCounter_Reset(FpsCounter& counter, int64_t now);
void FpsCounter_FrameStarted(FpsCounter& counter, int64_t now);
