// Game-wide values of the classic game model: score, lives, health and their
// captions, the room transition and the game id, read and written by their
// built-in variables (game_variables.h) and kept by game saves.
// InitRunGlobals gives them, the room drawing's values and the main loop's
// flags their game-start defaults.
#pragma once

#include <cstdint>

struct RefString;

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
    int32_t gameId = 0;
};
extern RunGlobals g_RunGlobals;

// Resets the run globals to their defaults ("Health: " as health caption).
void RunGlobals_Reset();
void InitRunGlobals();
