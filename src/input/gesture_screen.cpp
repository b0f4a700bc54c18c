#include "input/gesture_screen.h"

#include <cmath>

#include "platform/display/display_dpi.h"
#include "vm/builtin_var_host.h"

namespace {

constexpr float kDefaultDpi = 96.0f;

bool NoLayers()
{
    return false;
}

void HostWindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    const auto mapping = GlobalVariableHost_Get().windowToRoom;
    if (!mapping) {
        *roomX = x;
        *roomY = y;
        return;
    }
    float rx = static_cast<float>(x), ry = static_cast<float>(y);
    mapping(x, y, &rx, &ry);
    *roomX = static_cast<int32_t>(rx);
    *roomY = static_cast<int32_t>(ry);
}

void ViewThroughWindow(int32_t, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    WindowToRoom(x, y, roomX, roomY);
}

int32_t NoView(int32_t, int32_t)
{
    return -1;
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

GestureScreen services{NoLayers, HostWindowToRoom, ViewThroughWindow, NoView, IdentityGui, DisplayDpi};

} // namespace

void GestureScreen_Set(const GestureScreen& screen)
{
    services.layersAndCameras = screen.layersAndCameras ? screen.layersAndCameras : NoLayers;
    services.windowToRoom = screen.windowToRoom ? screen.windowToRoom : HostWindowToRoom;
    services.viewWindowToRoom = screen.viewWindowToRoom ? screen.viewWindowToRoom : ViewThroughWindow;
    services.viewAtWindowPoint = screen.viewAtWindowPoint ? screen.viewAtWindowPoint : NoView;
    services.windowToGui = screen.windowToGui ? screen.windowToGui : IdentityGui;
    services.screenDpi = screen.screenDpi ? screen.screenDpi : DisplayDpi;
}

bool Gesture_LayersAndCameras()
{
    return services.layersAndCameras();
}

void WindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    services.windowToRoom(x, y, roomX, roomY);
}

void GestureWindowToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    if (view != -1) services.viewWindowToRoom(view, x, y, roomX, roomY);
    else WindowToRoom(x, y, roomX, roomY);
}

int32_t GetViewAtWindowPoint(int32_t x, int32_t y)
{
    return services.viewAtWindowPoint(x, y);
}

void WindowToGui(float x, float y, float* guiX, float* guiY)
{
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
    const float x = PixelsToInchesX(static_cast<float>(dx));
    const float y = PixelsToInchesY(static_cast<float>(dy));
    return std::sqrt(x * x + y * y);
}
