// Hooks through which built-in variables below the subsystems they read
// reach them: the event's data map, the window's mapping into the room, the
// window's client size and the size of a background resource. A hook left
// null stands for a subsystem that is absent.
#pragma once

#include <cstdint>

struct GlobalVariableHost {
    void (*windowToRoom)(int32_t x, int32_t y, float* roomX, float* roomY) = nullptr;
    int32_t (*eventDataMap)() = nullptr;
    // Client size of the main window.
    void (*windowClientSize)(int32_t* width, int32_t* height) = nullptr;
    // Width and height of a background resource; false when the index names none.
    bool (*backgroundSize)(int32_t index, int32_t* width, int32_t* height) = nullptr;
};
void GlobalVariableHost_Set(const GlobalVariableHost& host);
const GlobalVariableHost& GlobalVariableHost_Get();
