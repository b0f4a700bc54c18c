// One pass of the main loop: pace to the frame rate, count frames per second,
// run one frame step, present and carry out a pending room change.
#pragma once

#include <cstdint>

#include "game/frame_timing.h"

// Replaces the whole frame step when installed (rollback multiplayer).
using FrameCallbackFn = void (*)(void* context);

struct MainLoopState {
    int64_t previousTickTime = 0;
    int64_t frameStartTime = 0;
    FpsCounter fps;
    int32_t currentFrameRate = 60;
    int32_t presentInterval = 0;
    int64_t timeSourceAccumulators[2] = {0, 0};
    int64_t deltaTime = 0;       // microseconds between the starts of two frame steps
    int64_t stepStartTime = 0;
    bool debuggerPause = false;
    bool framePacingEnabled = true;
    bool vsyncWanted = true;
    bool sleepTimingMethod = false;
    bool vsyncTimingUnusable = false;
    float displayRefreshRate = 60.0f;
    bool drawEventsEnabled = true;
    FrameCallbackFn frameCallback = nullptr;
    void* frameCallbackContext = nullptr;
};

extern MainLoopState g_MainLoop;

// Restarts the frame and fps clocks (at game start).
void MainLoop_ResetTiming();

// The loop's frame rate: the game speed of layer-model games, else the room speed.
void SetTargetFrameRate(double rate);
double GetCurrentFrameRate();

void RunMainLoopTick();
void DoAStep();
void DoFrameBegin();
