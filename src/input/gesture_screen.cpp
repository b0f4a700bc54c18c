/*
 * Converts window pixels to room positions, GUI positions and inches for the gesture code, through
 * a replaceable table of functions. The public functions forward to `services`, which starts with
 * defaults and can be changed with GestureScreen_Set. The default layersAndCameras answers false,
 * so gesture processing stays off until another function is supplied.
 */
#include "input/gesture_screen.h"

#include <cmath>

#include "platform/display/display_dpi.h"

namespace {

constexpr float kDefaultDpi = 96.0f;

bool NoLayers()
{
    return false;
}

// A view that cannot be used maps the point as WindowToRoom does.
void ViewOrWindowToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    // This result comes first as the fallback; a usable view then overwrites it.
    WindowToRoom(x, y, roomX, roomY);
    ViewWindowToRoom(view, x, y, roomX, roomY);
}

void IdentityGui(float m[6])
{
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) m[i] = identity[i];
}

void DisplayDpi(float* horizontal, float* vertical)
{
    if (!OsDisplay_GetDpi(horizontal, vertical)) *horizontal = *vertical = kDefaultDpi;
}

GestureScreen services{NoLayers, WindowToRoom, ViewOrWindowToRoom, GetViewAtWindowPoint, IdentityGui, DisplayDpi};

} // namespace

void GestureScreen_Set(const GestureScreen& screen)
{
    // A null entry restores the default, even if an earlier call had supplied a function.
    services.layersAndCameras = screen.layersAndCameras ? screen.layersAndCameras : NoLayers;
    services.windowToRoom = screen.windowToRoom ? screen.windowToRoom : WindowToRoom;
    services.viewWindowToRoom = screen.viewWindowToRoom ? screen.viewWindowToRoom : ViewOrWindowToRoom;
    services.viewAtWindowPoint = screen.viewAtWindowPoint ? screen.viewAtWindowPoint : GetViewAtWindowPoint;
    services.windowToGui = screen.windowToGui ? screen.windowToGui : IdentityGui;
    services.screenDpi = screen.screenDpi ? screen.screenDpi : DisplayDpi;
}

bool Gesture_LayersAndCameras()
{
    return services.layersAndCameras();
}

void GestureWindowToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    if (view != -1) services.viewWindowToRoom(view, x, y, roomX, roomY);
    else services.windowToRoom(x, y, roomX, roomY);
}

int32_t GestureViewAtWindowPoint(int32_t x, int32_t y)
{
    return services.viewAtWindowPoint(x, y);
}

void WindowToGui(float x, float y, float* guiX, float* guiY)
{
    // Six values of an affine transform, with the offset last: {2, 0, 0, 2, 10, 20} takes (5, 6)
    // to (20, 32).
    float m[6];
    services.windowToGui(m);
    *guiX = x * m[0] + y * m[2] + m[4];
    *guiY = x * m[1] + y * m[3] + m[5];
}

float PixelsToInchesX(float px)
{
    float h, v;
    services.screenDpi(&h, &v);
    return px / h;
}

float PixelsToInchesY(float px)
{
    float h, v;
    services.screenDpi(&h, &v);
    return px / v;
}

float InchDistance(int32_t dx, int32_t dy)
{
    // Each axis is converted before combining, since their densities may differ. At 96 dpi on
    // both, (30, 40) gives 0.3125 and 0.417, so about 0.52 inches.
    const float x = PixelsToInchesX(static_cast<float>(dx));
    const float y = PixelsToInchesY(static_cast<float>(dy));
    return std::sqrt(x * x + y * y);
}
