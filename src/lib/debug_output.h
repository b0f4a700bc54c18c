// Debug output of scripts: show_debug_message and show_debug_message_ext
// write one value (or a format filled with values) as one line on the debug
// console, in pieces of at most 1023 bytes with exactly one line end, and
// queue the whole text as a debugger event; show_debug_overlay switches
// bit 0x2 of the debug-overlay flags word.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class IDebugConsole;

// The debug-overlay flags word; bit 0x2 shows the on-screen overlay.
extern uint32_t g_DebugOverlayFlags;

// Writes the text of one value as one debug line on the console (and queues
// it for the debugger).
void ShowDebugMessage(const RValue* value, IDebugConsole* console);

void RegisterDebugOutputFunctions();
