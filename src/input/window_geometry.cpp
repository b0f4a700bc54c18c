#include "input/window_geometry.h"

namespace {

uint32_t g_WindowColour = 0xFF000000u;

} // namespace

void Window_SetColour(uint32_t colour)
{
    g_WindowColour = colour | 0xFF000000u;
}

uint32_t Window_GetColour()
{
    return g_WindowColour & 0xFFFFFFu;
}
