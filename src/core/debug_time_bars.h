// The debug overlay's time bars: named regions of a frame with their start
// and end on the microsecond clock, which the overlay draws as a bar chart
// at the end of the frame. Any layer opens regions; the frame opens with a
// "Total" region, and the first entry's duration gives the real frame rate.
// A frame keeps at most 1024 regions, 20 open at once; opens beyond either
// limit are not recorded, and the closes that pair with them close nothing.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kTimeBarEntries = 1024;
inline constexpr size_t kTimeBarDepth = 20;
inline constexpr double kTimeBarScaleMicros = 66666.664;  // the time the window's width spans

struct TimeBarEntry {
    int64_t start = 0;
    int64_t end = 0;
    uint32_t colour = 0;
    const char* name = "";  // a string literal of the opener
};

struct TimeBarFrame {
    bool open = false;
    int64_t frameStartTime = 0;
    std::vector<TimeBarEntry> entries;
    std::vector<size_t> stack;  // indices of the open entries, innermost last
    int32_t unrecorded = 0;     // opens past the limits still waiting for their close
    int32_t textureSwaps = 0;
    int32_t batchFlushes = 0;
    // Text drawing is timed only while the bars are shown, and only its
    // outermost call when text drawing nests.
    bool timeText = false;
    int32_t textDepth = 0;
};
extern TimeBarFrame g_TimeBars;

// The colours of the regions the runner opens, in the vertex colour format.
inline constexpr uint32_t kTimeBarTotal = 0xFF000080u;
inline constexpr uint32_t kTimeBarUpdate = 0xFF0000FFu;
inline constexpr uint32_t kTimeBarDraw = 0xFF00FFFFu;
inline constexpr uint32_t kTimeBarScroll = 0xFF008080u;
inline constexpr uint32_t kTimeBarGarbage = 0xFFFF0000u;
inline constexpr uint32_t kTimeBarInput = 0xFF00FF00u;
inline constexpr uint32_t kTimeBarTimingWait = 0xFF804040u;
inline constexpr uint32_t kTimeBarText = 0xFFFFFF00u;

// Empties the frame, starts it now and opens "Total".
void DebugTimeBar_OpenFrame();
// The renderer's frame begin. A frame opened since the last overlay draw
// whose regions before it are all closed (the frame-rate wait that paces
// this frame) keeps them, and its "Total" restarts now so that it measures
// the frame's own work; otherwise a new frame opens.
void DebugTimeBar_BeginFrame();
// Opens a region (and the frame, when none is open); the name must outlive
// the frame.
void DebugTimeBar_Begin(uint32_t colour, const char* name);
// Closes the innermost open region.
void DebugTimeBar_End();

// A region open for the lifetime of the scope.
class DebugTimeBarScope {
public:
    DebugTimeBarScope(uint32_t colour, const char* name) { DebugTimeBar_Begin(colour, name); }
    ~DebugTimeBarScope() { DebugTimeBar_End(); }
    DebugTimeBarScope(const DebugTimeBarScope&) = delete;
    DebugTimeBarScope& operator=(const DebugTimeBarScope&) = delete;
};

// The "Text" region of one text drawing: a flag test alone while the bars
// are hidden; text drawn inside other text drawing adds no region.
class DebugTimeBarText {
public:
    DebugTimeBarText() : m_Timed(g_TimeBars.timeText)
    {
        if (m_Timed && g_TimeBars.textDepth++ == 0) DebugTimeBar_Begin(kTimeBarText, "Text");
    }
    ~DebugTimeBarText()
    {
        if (m_Timed && --g_TimeBars.textDepth == 0) DebugTimeBar_End();
    }
    DebugTimeBarText(const DebugTimeBarText&) = delete;
    DebugTimeBarText& operator=(const DebugTimeBarText&) = delete;

private:
    bool m_Timed;
};
