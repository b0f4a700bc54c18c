/*
 * Asks SDL about display 0 and accepts the answer only when both resolutions are positive, so
 * callers can divide by them.
 */
#include "platform/library/sdl_calls.h"

#include "platform/display/display_dpi.h"

bool OsDisplay_GetDpi(float* horizontal, float* vertical)
{
    if (!Sdl().SDL_WasInit(SDL_INIT_VIDEO)) return false;
    float diagonal = 0, h = 0, v = 0;
    if (Sdl().SDL_GetDisplayDPI(0, &diagonal, &h, &v) != 0 || h <= 0 || v <= 0) return false;
    *horizontal = h;
    *vertical = v;
    return true;
}
