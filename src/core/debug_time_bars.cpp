#include "core/debug_time_bars.h"

#include "core/timing.h"

// Records nested, timed regions of one frame in a shared record. Begin appends an entry and pushes
// its index on a stack; End stamps the entry on top and pops it, so calls must pair like brackets.
// Indices are used because a growing entries vector may move its elements.
TimeBarFrame g_TimeBars;

void DebugTimeBar_OpenFrame()
{
    // Must be set before the Begin call below, which would otherwise open the frame again without
    // end.
    g_TimeBars.open = true;
    g_TimeBars.stack.clear();
    g_TimeBars.entries.clear();
    g_TimeBars.unrecorded = 0;
    g_TimeBars.frameStartTime = Timing_Time();
    g_TimeBars.textureSwaps = 0;
    g_TimeBars.batchFlushes = 0;
    DebugTimeBar_Begin(kTimeBarTotal, "Total");
}

void DebugTimeBar_BeginFrame()
{
    TimeBarFrame& f = g_TimeBars;
    // Index 0 alone on the stack means only "Total" is open, with no refused open still awaiting
    // its close.
    if (f.open && f.stack.size() == 1 && f.stack.front() == 0 && f.unrecorded == 0)
        f.entries.front().start = Timing_Time();
    else
        DebugTimeBar_OpenFrame();
}

void DebugTimeBar_Begin(uint32_t colour, const char* name)
{
    if (!g_TimeBars.open) DebugTimeBar_OpenFrame();
    if (g_TimeBars.entries.size() >= kTimeBarEntries || g_TimeBars.stack.size() >= kTimeBarDepth) {
        ++g_TimeBars.unrecorded;
        return;
    }
    g_TimeBars.entries.push_back({Timing_Time(), 0, colour, name != nullptr ? name : ""});
    g_TimeBars.stack.push_back(g_TimeBars.entries.size() - 1);
}

void DebugTimeBar_End()
{
    // Opens past the limits are the innermost: once one is refused, every
    // open inside it is refused too.
    if (g_TimeBars.unrecorded > 0) {
        --g_TimeBars.unrecorded;
        return;
    }
    if (g_TimeBars.stack.empty()) return;
    g_TimeBars.entries[g_TimeBars.stack.back()].end = Timing_Time();
    g_TimeBars.stack.pop_back();
}
