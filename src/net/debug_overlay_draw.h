// Draws the debug overlay over the finished frame, as its flags word says:
// the time bars and frame-rate line, the panel with the runner's and the
// game's versions and its buttons, the audio views and the texture-group
// list. Runs the overlay's frame end first (real frame rate, clicks).
#pragma once

#include "net/debug_overlay.h"

void DebugOverlay_Draw(const OverlayFrameInput& input);
