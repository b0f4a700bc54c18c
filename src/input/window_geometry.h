// Window geometry kept for the runner: the colour drawn behind the room, the
// size limits the window procedure reads, the cursor constant scripts set,
// and the choice of a display output for the window.
#pragma once

#include <cstdint>

// 0xBBGGRR; stored with 0xFF as its top byte.
void Window_SetColour(uint32_t colour);
// The low 24 bits of the stored colour.
uint32_t Window_GetColour();

// Stored as given; 0 or below (and the start value -1) mean no limit.
void Window_SetMinWidth(int32_t limit);
void Window_SetMaxWidth(int32_t limit);
void Window_SetMinHeight(int32_t limit);
void Window_SetMaxHeight(int32_t limit);
struct WindowSizeLimits {
    int32_t minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
};
WindowSizeLimits Window_GetSizeLimits();

// Stores the constant whatever it is; returns the cursor slot it selects
// (0 arrow, 1 hidden, 2 cross, ... 14 size-all), -1 for constants that
// select none (above 0, -20, below -22).
int32_t Window_SetCursor(int32_t constant);
int32_t Window_GetCursor();

// A display output: the part overlapping a query rectangle (all zero when
// none), then the output's whole desktop rectangle.
struct DisplayOutputRect {
    double overlap[4];
    double desktop[4];
};
// The output overlapping the window rectangle most (strictly: touching
// edges do not count); without one, the nearest output when `nearest` is
// set, else -1. -1 without outputs.
int32_t FindBestOutputRect(double x, double y, double width, double height, int32_t count,
                           const DisplayOutputRect* list, bool nearest);
