// Window geometry kept for the runner: the colour drawn behind the room, the
// cursor constant scripts set, the window's position and the mouse placed in
// it, and the choice of a display output for the window.
#pragma once

#include <cstdint>
#include <vector>

// 0xBBGGRR; stored with 0xFF as its top byte.
void Window_SetColour(uint32_t colour);
// The low 24 bits of the stored colour.
uint32_t Window_GetColour();

// Stores the constant whatever it is; returns the cursor slot it selects
// (0 arrow, 1 hidden, 2 cross, ... 14 size-all), -1 for constants that
// select none (above 0, -20, below -22). The slot's shape is shown when the
// game shows the cursor; otherwise the shape is left alone.
int32_t Window_SetCursor(int32_t constant);
int32_t Window_GetCursor();
// The game's show-cursor option (on by default), applied as the game starts:
// on, the window shows the arrow (cursor constant 0); off, the cursor is
// hidden (constant -1) and window_set_cursor never shows one.
void Window_SetShowCursor(bool show);

// Moves the window so that its client area's top-left corner is at the
// screen point; ignored while fullscreen is requested.
void Window_SetPosition(int32_t x, int32_t y);
// Window_SetPosition, then Window_SetSize.
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
// Screen coordinates of the client area's top-left corner; 0 without a window.
int32_t Window_GetClientX();
int32_t Window_GetClientY();
// Places the mouse at a point of the client area, only while the window
// has the focus.
void Window_SetMousePosition(int32_t x, int32_t y);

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

// Every display output, in the window system's order, with the part of each
// that strictly overlaps the query rectangle (left, top, right, bottom).
// Returns the number of outputs (0 when they cannot be read).
int32_t GetDisplayOutputRects(double left, double top, double right, double bottom,
                              std::vector<DisplayOutputRect>& out);
// When the window of the given size at its client origin overlaps no
// output, moves it onto the nearest one's edge and asks for that size.
void Window_KeepOnVisibleOutput(int32_t width, int32_t height);
