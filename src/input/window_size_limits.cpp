/*
 * Remembers the four limits and sends them all to the window whenever one changes. The same stored
 * values clamp a size before it is requested.
 */
#include "input/window_size_limits.h"

#include <algorithm>

#include "platform/window/gl_window.h"

namespace {

WindowSizeLimits g_Limits;

void ApplySizeLimits()
{
    GLWindow_SetSizeLimits(g_Limits.minWidth, g_Limits.minHeight, g_Limits.maxWidth, g_Limits.maxHeight);
}

} // namespace

void Window_SetMinWidth(int32_t limit)
{
    g_Limits.minWidth = limit;
    ApplySizeLimits();
}

void Window_SetMaxWidth(int32_t limit)
{
    g_Limits.maxWidth = limit;
    ApplySizeLimits();
}

void Window_SetMinHeight(int32_t limit)
{
    g_Limits.minHeight = limit;
    ApplySizeLimits();
}

void Window_SetMaxHeight(int32_t limit)
{
    g_Limits.maxHeight = limit;
    ApplySizeLimits();
}

void Window_KeepWithinSizeLimits(int32_t* width, int32_t* height)
{
    const auto keep = [](int32_t size, int32_t minimum, int32_t maximum) {
        if (minimum > 0) size = std::max(size, minimum);
        // Applied last, so the maximum wins when the limits conflict: 500 with minimum 800 and
        // maximum 600 rises to 800, then drops to 600.
        if (maximum > 0) size = std::min(size, maximum);
        return size;
    };
    *width = keep(*width, g_Limits.minWidth, g_Limits.maxWidth);
    *height = keep(*height, g_Limits.minHeight, g_Limits.maxHeight);
}
