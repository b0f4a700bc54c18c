// Debug output of scripts: show_debug_message and show_debug_message_ext
// write one value (or a format filled with values) as one line on the debug
// console, in pieces of at most 1023 bytes with exactly one line end, and
// queue the whole text as a debugger event; show_debug_overlay switches
// bit 0x2 of the debug-overlay flags word.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class IDebugConsole;

// The debug overlay's flags word, which says what the overlay draws over
// each frame. The audio and texture-group debug switches replace the whole
// word with their bit (or 0).
inline constexpr int32_t kOverlayPanel = 0x01;          // header, game line, "CLOSE"
inline constexpr int32_t kOverlayFrameRate = 0x02;      // frame-rate line and time bars
inline constexpr int32_t kOverlayButtons = 0x08;        // "FPS" and "AUDIO" buttons
inline constexpr int32_t kOverlayAudio = 0x10;          // the mixer's sources
inline constexpr int32_t kOverlaySyncGroups = 0x20;     // one sync group
inline constexpr int32_t kOverlayTextureGroups = 0x80;  // texture groups and their status
extern int32_t OverlayFlags;

// Writes the text of one value as one debug line on the console (and queues
// it for the debugger).
void ShowDebugMessage(const RValue* value, IDebugConsole* console);

void RegisterDebugOutputFunctions();
