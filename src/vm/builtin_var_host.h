// What the global built-in variables read and write in the subsystems above
// the interpreter. State that has no other home yet (the run globals and the
// error flag) is kept here in plain records that its owners fill; everything
// else is reached through hooks that the owning subsystems install. A hook
// left null stands for a subsystem that is absent: no window, no events.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// The run globals of the classic game model, with their game-start defaults.
struct RunGlobals {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showScoreSet = false;
    bool showLives = false;
    bool showHealth = false;
    RefString* captionScore = nullptr;
    RefString* captionLives = nullptr;
    RefString* captionHealth = nullptr;   // "Health: " once the game starts
    int32_t transitionKind = 0;
    int32_t cursorSprite = -1;
    int32_t viewCurrent = 0;
    int32_t gameId = 0;
    int32_t applicationSurface = static_cast<int32_t>(0xFEEEDEADu);
    int32_t fontTexturePageSize = 1024;
};
extern RunGlobals g_RunGlobals;
// Resets the run globals to their defaults ("Health: " as health caption).
void RunGlobals_Reset();

// The runtime error presenter's flag and last text (error_occurred, error_last).
struct ErrorVariableState {
    bool occurred = false;
    RefString* last = nullptr;
};
extern ErrorVariableState g_ErrorVariables;

// Game, event and display hooks (all optional).
struct GlobalVariableHost {
    void (*dispatchEventToAll)(int32_t type, int32_t subtype) = nullptr;
    void (*windowToRoom)(int32_t x, int32_t y, float* roomX, float* roomY) = nullptr;
    bool (*debugMode)() = nullptr;
    const char* (*projectName)() = nullptr;
    const char* (*programDirectory)() = nullptr;
    int32_t (*fps)() = nullptr;
    float (*fpsReal)() = nullptr;
    bool (*argumentRelative)() = nullptr;
    // The date functions' time zone: true for UTC, false for local time.
    bool (*dateUsesUtc)() = nullptr;
    int32_t (*eventType)() = nullptr;
    int32_t (*eventNumber)() = nullptr;
    int32_t (*eventObject)() = nullptr;
    int32_t (*eventDataMap)() = nullptr;
    // Client size of the main window.
    void (*windowClientSize)(int32_t* width, int32_t* height) = nullptr;
    // Width and height of a background resource; false when the index names none.
    bool (*backgroundSize)(int32_t index, int32_t* width, int32_t* height) = nullptr;
};
void GlobalVariableHost_Set(const GlobalVariableHost& host);
const GlobalVariableHost& GlobalVariableHost_Get();

