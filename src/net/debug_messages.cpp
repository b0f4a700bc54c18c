/*
 * Collects frame rates and one pending error text, and writes them, the queued events and the
 * console text for the debugger. Taking or sending data also clears it, so a second request sees
 * just what came since the first.
 */
#include "net/debug_messages.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/debug_console.h"

namespace {

std::vector<float> g_FrameRates;
double g_FrameRateSum = 0.0;
int32_t g_FrameRateCount = 0;

} // namespace

void Debug_WriteEvents(DebugReplyBuffer& out)
{
    const std::vector<DebugEvent> events = Debug_TakeEvents();
    const uint16_t count = uint16_t(events.size());
    out.WriteBytes(&count, 2);
    for (const DebugEvent& e : events) {
        const uint16_t category = uint16_t(e.category);
        out.WriteBytes(&category, 2);
        Debug_WriteString(out, e.text.c_str());
    }
}

void Debug_WriteLogText(DebugReplyBuffer& out)
{
    Debug_WriteString(out, DebugConsole_TakeMemoryLog().c_str());
}

void Debug_RecordFrameRate(float fps)
{
    g_FrameRateSum += fps;
    ++g_FrameRateCount;
    // The sum and count go on past the 128 held samples, so the older format's average still
    // covers every frame.
    if (int32_t(g_FrameRates.size()) < kDebugFrameRateSamples) g_FrameRates.push_back(fps);
}

void Debug_WriteFrameRate(DebugReplyBuffer& out, bool layerModel, int32_t fps)
{
    if (layerModel) {
        out.WriteU32(uint32_t(g_FrameRates.size()));
        for (float f : g_FrameRates) out.WriteF32(f);
        out.WriteS32(fps);
    } else {
        // No frame since the last reply: 0 / 0, which converts to the smallest int32.
        const double average = g_FrameRateCount > 0 ? g_FrameRateSum / g_FrameRateCount : NAN;
        // The range is tested before the cast because converting NaN or an oversized double is
        // undefined. An average of 59.94 is sent as 59.
        out.WriteS32(std::isfinite(average) && std::fabs(average) < 2147483647.0 ? int32_t(average) : INT32_MIN);
    }
    g_FrameRates.clear();
    g_FrameRateSum = 0.0;
    g_FrameRateCount = 0;
}

void Debug_ResetMessages()
{
    // The returned data is dropped on purpose: taking it is what empties the queue. A pending
    // error survives this reset.
    Debug_TakeEvents();
    DebugConsole_TakeMemoryLog();
    g_FrameRates.clear();
    g_FrameRateSum = 0.0;
    g_FrameRateCount = 0;
}

namespace {
std::string g_PendingError;
} // namespace

void Debug_SetPendingError(const char* text)
{
    g_PendingError = text != nullptr ? text : "";
}

std::string Debug_TakePendingError()
{
    std::string text;
    // Swapping with an empty string hands the text over and clears it in one step.
    text.swap(g_PendingError);
    return text;
}
