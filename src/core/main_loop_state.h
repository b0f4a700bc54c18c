// The main loop's state and clock: the times of the current tick and step,
// the frames-per-second count, the switches scripts and the debugger turn
// (pause, frame pacing, draw events) and the frame step installed in place
// of the loop's own (rollback multiplayer). The main loop (game/main_loop.h)
// drives it; the built-ins and the debugger read and set it.
#pragma once

#include <cstdint>

#include "core/frame_timing.h"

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

// The start of a frame step: the time since the previous step's start.
void DoFrameBegin();
