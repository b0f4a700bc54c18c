// What the debugger link takes from the game: serving the window while it
// holds the game (waiting for the debugger at start, paused), the host's
// quit request that ends such a hold, and the game's debug side file.
// Installed by the runner's start-up; without it the window is not served
// during a hold, only the debugger ends one, and there is no side file.
#pragma once

#include <cstdint>

struct DebuggerHost {
    void (*processMessages)() = nullptr;
    bool (*quitReceived)() = nullptr;
    // The side file's bytes as loaded; false without one.
    bool (*sideFile)(const uint8_t** bytes, uint32_t* size) = nullptr;
    // The name of the n-th instance with creation code; null when none.
    const char* (*instanceName)(uint32_t n) = nullptr;
};
void Debug_SetHost(const DebuggerHost& host);
const DebuggerHost& Debug_Host();
