// The smaller stages of a frame step: DoIO brings the input up to date and
// turns a window deactivation into a one-frame pause notice; DoDraw removes
// dead instances, draws the room and counts the frame; DoGarbageCollect runs
// the collector's per-frame step. Draw and collection run only while no room
// change is pending.
#pragma once

#include <cstdint>

struct PauseNotice {
    bool registered = false;   // set by the window layer on deactivation
    bool thisFrame = false;    // read by os_is_paused
};

extern PauseNotice g_PauseNotice;
// Completed draw stages; room drawing animates by it and game saves keep it.
extern int32_t g_DrawFrameCounter;

void DoIO();
void DoDraw();
void DoGarbageCollect();
