#pragma once
// The chunks that configure the runner rather than define resources:
// GEN8 (header; GEN7 and GENL are accepted by the pre-scan), OPTN (options),
// GLOB (global-initialiser code list), ZKEN (game-end code list) and FEAT
// (feature names). Each reader checks its fields against the chunk.

#include <cstdint>
#include <string>
#include <vector>

#include "core/game_header_info.h"
#include "game/game_file.h"

// Header step of the pre-scan (GEN8, GEN7 or GENL).
void GameHeader_Prescan(const GameChunk& chunk);
// GEN8 during chunk processing.
bool GEN8_Load(const GameChunk& chunk);

// Options chunk.
struct GameOptions {
    bool flagBit1 = false;
    bool audioSystem = true;
    bool showCursor = true;
    bool altEnterFullscreen = true;
    bool freezeOnLostFocus = false;
    bool abortOnError = false;
    bool integerBBox = false;      // bit 27
    bool sandboxOff = false;       // bit 28
    bool copyOnWrite = false;      // bit 29
    uint32_t windowColour = 0xFFFFFF;
    uint32_t roomClearColour = 0xFFFFFFFF;
    bool sleepMarginSet = false;
    int32_t sleepMargin = 0;       // "@@SleepMargin"
    bool drawColourSet = false;
    uint32_t drawColour = 0;       // "@@DrawColour"
    std::vector<std::string> constantNames;
    std::vector<std::string> constantValues;
    int32_t versionMajor = 0;      // "VersionMajor"
    int32_t versionMinor = 0;      // "VersionMinor"
};
extern GameOptions g_GameOptions;

void OPTN_Reset();
bool OPTN_Load(const GameChunk& chunk);

// Code index lists: GLOB fills the scripts' global-initialiser list
// (g_GlobalInitList); ZKEN is the game-end list, in the image.
struct CodeIndexList {
    uint32_t count = 0;
    const uint8_t* indices = nullptr;   // count little-endian u32
    int32_t At(uint32_t i) const;
};
extern CodeIndexList g_GameEndCodes;
void GLOB_Load(const GameChunk& chunk);
void ZKEN_Load(const GameChunk& chunk);

// Feature names (FEAT).
void FEAT_Load(const GameChunk& chunk);
bool FeatureEnabled(const char* name);

// Forgets everything these readers took from the image.
void GameHeader_Free();
