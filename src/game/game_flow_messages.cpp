/*
 * Formats a game-flow event into a 512-byte buffer, cutting longer text, and queues it; when
 * events are off, nothing is formatted.
 */
#include "game/game_flow_messages.h"

#include <cstdarg>
#include <cstdio>

#include "game/game_header.h"
#include "net/debug_messages.h"

void Debug_PostGameFlow(const char* format, ...)
{
    if (!UseLayerModel || g_GameHeader.debugOff) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Debug_AddMessageText(kDebugEventGameFlow, text);
}
