// Game-wide values of the classic game model (score, lives, health and their
// captions, the room transition, the cursor sprite, the current view, the
// game id), read and written by built-in variables and kept by game saves.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct RunGlobals {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showScoreSet = false;
    bool showLives = false;
    bool showHealth = false;
    RValue captionScore;   // undefined: no caption
    RValue captionLives;
    RValue captionHealth;  // "Health: "
    int32_t transitionKind = 0;
    int32_t cursorSprite = -1;
    int32_t viewCurrent = 0;
    int32_t gameId = 0;
    int32_t drawFrameCounter = 0;
};

extern RunGlobals g_RunGlobals;

// Gives every value its default.
void InitRunGlobals();
// show_score stores whether its value, rounded half to even, is above 0.5.
void RunGlobals_SetShowScore(double value);
