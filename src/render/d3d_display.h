// The graphics device, the window's swap chain (its default framebuffer),
// the display state and the single error check of the back-end. The device
// draws through the main window's OpenGL context; without a window there is
// no device and every drawing entry point does nothing.
#pragma once

#include <cstdint>

// Start-up display flags (the window options word).
enum : uint32_t {
    kDisplayFullscreen = 0x1,
    kDisplayVsync = 0x2,
    kDisplayInterpolate = 0x8,
    kDisplayKeepAspect = 0x10,
    kDisplayShowOnce = 0x4000,
};

struct D3DDisplayState {
    uint32_t displayFlags = 0;
    int32_t bufferWidth = 0, bufferHeight = 0;
    int32_t backBufferWidth = 640, backBufferHeight = 480;
    int32_t windowWidth = 640, windowHeight = 480;
    int32_t lastWindowedWidth = 640, lastWindowedHeight = 480;
    int32_t savedStartWidth = -1, savedStartHeight = -1;
    int32_t requestedWidth = -1, requestedHeight = -1;
    int32_t displayWidth = 640, displayHeight = 480;
    bool fullscreenRequested = false, fullscreenActive = false, fullscreenStyle = false;
    bool skipPlacement = false;
    bool resizing = false;
    bool vsync = true;
    int32_t maxTextureSize = 2048;
    int32_t multisampleLevel = 0;
    uint32_t multisampleMask = 0;
    bool textureInterpolation = false;
    bool keepAspect = false;
    // Set when a display is made: its first present shows the window.
    bool firstPresentPending = true;
};

extern D3DDisplayState g_D3DDisplay;

// A failure result as the device layer reports one.
constexpr int32_t kResultFail = static_cast<int32_t>(0x80004005u);

// Reports a failed device call (result below 0) with its name, line and
// source unit: a console line and a message box. It never stops the game.
void CheckHResult(int32_t result, const char* call, const char* file, int32_t line);
inline int32_t GpuResult(bool ok)
{
    return ok ? 0 : kResultFail;
}

void GR_D3D_CreateDevice();
// Sizes the back buffer (the window's drawable) and binds it.
void GR_D3D_CreateSwapChain(int32_t width, int32_t height, uint32_t displayFlags);
void GR_D3D_GetMonitorSize(int32_t* width, int32_t* height);
