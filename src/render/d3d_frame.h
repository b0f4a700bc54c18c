// The frame cycle: every frame is drawn into the screen target and, at the
// end of the tick, copied onto the window's back buffer (as it is when both
// have one size and no shader, fog or wireframe fill is in force, otherwise
// with one textured quad) and presented; the pacing decides whether the
// frame rate is held by sleeping or by the display's vertical blank.
#pragma once

#include <cstdint>

// The main loop writes the frame rate and the vertical blanks per frame
// every tick; display_set_timing_method chooses sleep timing; the present
// keeps the refresh rate and gives up the vertical-blank wait when the
// display cannot give one or its waits run long.
struct FramePacing {
    int32_t targetFrameRate = 60;
    float displayRefreshRate = 60.0f;
    // 0: the vertical blank is not used for pacing (kept by the main loop).
    int32_t verticalBlanksPerFrame = 0;
    bool sleepTiming = false;
    bool vsyncFailed = false;
    int64_t lastTime = -1;
    int64_t accumulatedError = 0;
    int64_t lastWait = 0;
    // The last 60 vertical-blank waits (µs) and how many of them ran longer
    // than 1.1 refresh periods.
    int64_t waits[60] = {};
    int32_t waitWrite = 0, waitOldest = 0, waitsOutOfBounds = 0;
    int32_t lastDisplay = -1;
    // Whether the frame wait left the vertical-blank wait to the present.
    bool waitForVerticalBlank = false;
    // A display reset falls due in the next frame: nothing is presented and
    // the frame wait does not pace (set by the main loop).
    bool resetDue = false;
};

extern FramePacing g_FramePacing;

// Run at every frame begin and end when set (the debug overlay's time bars
// and its real frame rate).
struct FrameHooks {
    void (*begin)() = nullptr;
    void (*end)() = nullptr;
};
extern FrameHooks g_FrameHooks;

void GR_D3D_BeginFrame();
void GR_D3D_EndFrame();
bool GR_D3D_FrameWait();
bool GR_D3D_Present();
void GR_D3D_BlitScreenTarget();
void GR_D3D_ClearVsyncFailure();
