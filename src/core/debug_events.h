// The event queue the remote debugger collects with each status reply:
// dialogs and debug messages (category 1), game flow (2) and graphics (4).
// At most 4096 events wait; further ones are dropped and only the overflow
// flag records it. Each text is cut to 511 characters.
//
// Events are queued only while the game posts them: for games of the layer
// model whose header leaves the debugger on (switched when the header is
// read). Every layer posts through here without knowing the debugger.
// Thread-safe: the debugger's dialog service thread takes the queue while a
// dialog holds the game's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum DebugEventCategory : uint32_t {
    kDebugEventDialog = 1,
    kDebugEventGameFlow = 2,
    kDebugEventGraphics = 4,
};

inline constexpr int32_t kDebugEventLimit = 4096;

struct DebugEvent {
    uint32_t category;
    std::string text;
};

void Debug_SetEventsPosted(bool posted);
// Queues a formatted event when the game's events are posted.
void Debug_AddMessage(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Queues a text as it is (not read as a format) when the game's events are posted.
void Debug_AddMessageText(uint32_t category, const char* text);
int32_t Debug_EventCount();
bool Debug_EventsOverflowed();
// The queued events, oldest first; empties the queue and clears the overflow flag.
std::vector<DebugEvent> Debug_TakeEvents();
