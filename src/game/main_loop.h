// One pass of the main loop: pace to the frame rate, count frames per second,
// carry out a pending display reset, run one frame step, present and carry
// out a pending room change. The loop tells the present the frame rate and
// how many vertical blanks it waits for (the renderer's frame pacing); the
// renderer tells the loop the display's refresh rate and whether sleep
// timing is in force.
#pragma once

#include <cstdint>

#include "game/frame_timing.h"

// Replaces the whole frame step when installed (rollback multiplayer).
using FrameCallbackFn = void (*)(void* context);

struct MainLoopState {
    int64_t previousTickTime = 0;
    int64_t frameStartTime = 0;
    FpsCounter fps;
    int64_t timeSourceAccumulators[2] = {0, 0};
    int64_t deltaTime = 0;       // microseconds between the starts of two frame steps
    int64_t stepStartTime = 0;
    bool debuggerPause = false;
    bool framePacingEnabled = true;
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
