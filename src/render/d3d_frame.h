// The frame cycle: every frame is drawn into the screen target and, at the
// end of the tick, copied onto the window's back buffer with one textured
// quad and presented; the pacing decides whether the frame rate is held by
// sleeping or by the display's vertical blank.
#pragma once

#include <cstdint>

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
};

extern FramePacing g_FramePacing;

void GR_D3D_BeginFrame();
void GR_D3D_EndFrame();
bool GR_D3D_FrameWait();
bool GR_D3D_Present();
void GR_D3D_BlitScreenTarget();
void GR_D3D_ClearVsyncFailure();
