// Game-flow events for the remote debugger's event queue (room switches,
// restarts, saves and loads); posted only for games of the layer model whose
// header leaves the debugger on.
#pragma once

void Debug_PostGameFlow(const char* format, ...) __attribute__((format(printf, 1, 2)));
