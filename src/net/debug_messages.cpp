#include "net/debug_messages.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct DebugEvent {
    uint32_t category;
    std::string text;
};

std::vector<DebugEvent> g_Events;
bool g_EventsOverflow = false;
std::string g_LogText;
std::vector<float> g_FrameRates;
double g_FrameRateSum = 0.0;
int32_t g_FrameRateCount = 0;

constexpr size_t kEventTextLimit = 511;

} // namespace

void Debug_AddMessageText(uint32_t category, const char* text)
{
    if (int32_t(g_Events.size()) >= kDebugEventLimit) {
        g_EventsOverflow = true;
        return;
    }
    if (g_Events.capacity() == 0) g_Events.reserve(64);
    std::string copy = text != nullptr ? text : "";
    if (copy.size() > kEventTextLimit) copy.resize(kEventTextLimit);
    g_Events.push_back({category, std::move(copy)});
}

void Debug_AddMessage(uint32_t category, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Debug_AddMessageText(category, text);
}

int32_t Debug_EventCount()
{
    return int32_t(g_Events.size());
}

bool Debug_EventsOverflowed()
{
    return g_EventsOverflow;
}

void Debug_WriteEvents(DebugReplyBuffer& out)
{
    const uint16_t count = uint16_t(g_Events.size());
    out.WriteBytes(&count, 2);
    for (const DebugEvent& e : g_Events) {
        const uint16_t category = uint16_t(e.category);
        out.WriteBytes(&category, 2);
        Debug_WriteString(out, e.text.c_str());
    }
    g_Events.clear();
    g_EventsOverflow = false;
}

void Debug_AppendLogText(const char* text)
{
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    if (g_LogText.size() + n >= size_t(kDebugLogTextSize - 1)) return;
    g_LogText.append(text, n);
}

void Debug_WriteLogText(DebugReplyBuffer& out)
{
    Debug_WriteString(out, g_LogText.c_str());
    g_LogText.clear();
}

void Debug_RecordFrameRate(float fps)
{
    g_FrameRateSum += fps;
    ++g_FrameRateCount;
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
        out.WriteS32(std::isfinite(average) && std::fabs(average) < 2147483647.0 ? int32_t(average) : INT32_MIN);
    }
    g_FrameRates.clear();
    g_FrameRateSum = 0.0;
    g_FrameRateCount = 0;
}

void Debug_ResetMessages()
{
    g_Events.clear();
    g_EventsOverflow = false;
    g_LogText.clear();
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
    text.swap(g_PendingError);
    return text;
}
