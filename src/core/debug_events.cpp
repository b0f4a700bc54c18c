/*
 * Holds debug events in a bounded queue until they are taken in one batch. Both ways of adding an
 * event check the posted switch first, then share Queue, which applies the limits under the lock.
 * Taking the events hands over the whole vector and clears the overflow flag in the same locked
 * step, so the flag describes only the time since the last take.
 */
#include "core/debug_events.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// The queue is filled by the game's thread and may be taken by the
// debugger's dialog service thread while a dialog holds the game.
std::mutex g_EventsLock;
std::vector<DebugEvent> g_Events;
bool g_EventsOverflow = false;
bool g_EventsPosted = false;

constexpr size_t kEventTextLimit = 511;

void Queue(uint32_t category, const char* text)
{
    std::lock_guard<std::mutex> hold(g_EventsLock);
    if (int32_t(g_Events.size()) >= kDebugEventLimit) {
        g_EventsOverflow = true;
        return;
    }
    // Capacity is 0 at the start and normally after a take, so the first event of a batch reserves
    // room for 64.
    if (g_Events.capacity() == 0) g_Events.reserve(64);
    std::string copy = text != nullptr ? text : "";
    if (copy.size() > kEventTextLimit) copy.resize(kEventTextLimit);
    g_Events.push_back({category, std::move(copy)});
}

} // namespace

void Debug_SetEventsPosted(bool posted)
{
    g_EventsPosted = posted;
}

void Debug_AddMessage(uint32_t category, const char* format, ...)
{
    if (!g_EventsPosted) return;
    char text[kEventTextLimit + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Queue(category, text);
}

void Debug_AddMessageText(uint32_t category, const char* text)
{
    if (g_EventsPosted) Queue(category, text);
}

int32_t Debug_EventCount()
{
    std::lock_guard<std::mutex> hold(g_EventsLock);
    return int32_t(g_Events.size());
}

bool Debug_EventsOverflowed()
{
    std::lock_guard<std::mutex> hold(g_EventsLock);
    return g_EventsOverflow;
}

std::vector<DebugEvent> Debug_TakeEvents()
{
    std::lock_guard<std::mutex> hold(g_EventsLock);
    std::vector<DebugEvent> taken;
    taken.swap(g_Events);
    g_EventsOverflow = false;
    return taken;
}
