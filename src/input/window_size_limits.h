// The main window's size limits: set by the game, applied to the window's
// resizing at once, and kept by every size the runner asks the window for.
#pragma once

#include <cstdint>

// Stored as given and applied to the window's resizing at once; 0 or below
// (and the start value -1) mean no limit.
void Window_SetMinWidth(int32_t limit);
void Window_SetMaxWidth(int32_t limit);
void Window_SetMinHeight(int32_t limit);
void Window_SetMaxHeight(int32_t limit);
struct WindowSizeLimits {
    int32_t minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
};
// A client size brought within the limits the way the window system keeps
// the window to them: raised to the minimum, then lowered to the maximum.
void Window_KeepWithinSizeLimits(int32_t* width, int32_t* height);
