// The debug overlay's state, without its drawing: the flags word that says
// which parts are shown, the frame's time bars (core/debug_time_bars.h) with
// the renderer's counters, the real frame rate taken from the frame's
// "Total" bar, and the click handling with the two tap sequences that open
// the panel and its buttons. The renderer draws from this state at the end
// of each frame.
#pragma once

#include <cstdint>

#include "core/debug_time_bars.h"
#include "lib/debug_output.h"

// The renderer's frame begin: the time bars' frame (keeping the frame-rate
// wait before it), the renderer's counters and whether text drawing is timed.
void DebugOverlay_BeginFrame();

// Cell and tolerance of one tap step: byte 0 column, byte 1 row, byte 2
// tolerance, on a 10 x 10 grid over the window.
constexpr uint32_t TapStep(uint32_t column, uint32_t row, uint32_t tolerance)
{
    return column | (row << 8) | (tolerance << 16);
}
// Feeds one click at a pointer position to a sequence; true when it
// completes the sequence. Both sequences share one progress counter; a
// pointer outside the grid changes nothing, a miss starts over.
bool DebugDraw_TapSequence(const uint32_t* sequence, int32_t length, float x, float y, float windowWidth,
                           float windowHeight);
void DebugDraw_ResetTaps();

// What the overlay reads of a finished frame.
struct OverlayFrameInput {
    float pointerX = 0;  // the pointer in the overlay's coordinates
    float pointerY = 0;
    bool click = false;  // the primary button was pressed this frame
    float windowWidth = 0;
    float windowHeight = 0;
    int32_t gameVersionMajor = 0;  // the game's version, from its options
    int32_t gameVersionMinor = 0;
};
// The overlay's frame end without drawing: closes the "Total" bar, takes
// the real frame rate from it and handles the clicks (panel, buttons and
// tap sequences). Returns the new real frame rate.
float DebugOverlay_EndFrame(const OverlayFrameInput& input);
// 1000000 / the last measured frame time in µs; 0 before any frame.
float DebugOverlay_FpsReal();
