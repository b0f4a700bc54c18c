// The facts of the game's header that the whole runner reads: filled by the
// game data's header step (game/game_header.h) before anything else runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Header values (from the header step of the pre-scan and GEN8_Load).
struct GameHeaderInfo {
    const uint8_t* header = nullptr;   // the payload in the image
    bool debugOff = false;
    int dataVersion = 0;
    const char* configName = "Default";
    std::string gameName;
    int32_t gameId = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    uint32_t words24[4] = {};
    uint32_t words76[4] = {};
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint64_t featureFlags = ~0ull;
    bool debuggerPortSet = false;
    uint32_t debuggerPort = 0;
    bool windowSizeSet = false;
    uint32_t defaultWindowWidth = 0;
    uint32_t defaultWindowHeight = 0;
    uint32_t windowOptions = 0;
    bool extensionHeaderFlag = false;  // window options bit 16
    std::vector<int32_t> roomOrder;
    bool gameSpeedSet = false;
    float gameSpeed = 0.0f;            // frames per second; the frame timer's target when above 0
};
extern GameHeaderInfo g_GameHeader;

// Set when the header's major version is above 1: rooms are layers and cameras.
extern bool UseLayerModel;
