/*
 * Brings up the graphics device, sizes the window's buffers and reports failed device calls,
 * keeping the display state in g_D3DDisplay for the rest of the renderer. The device has to be
 * created before the swap chain, because without one the swap chain call records the sizes and
 * flags and returns.
 */
#include "render/d3d_display.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/debug_console.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/gl_window.h"

D3DDisplayState g_D3DDisplay;

namespace {

constexpr const char* kUnit = "Graphics_DisplayM";

void* ProcAddress(const char* name)
{
    return GLWindow_GetProcAddress(name);
}

// Binds the back buffer with a whole-buffer viewport and clears it black.
void BindBackBuffer()
{
    const uint32_t none[4] = {};
    Gpu_SetRenderTargets(none, 0);
    Gpu_SetViewport(0, 0, g_D3DDisplay.bufferWidth, g_D3DDisplay.bufferHeight);
    // Set before the clear, since OpenGL confines a clear to the scissor box while scissoring is
    // enabled.
    Gpu_SetScissor(0, 0, g_D3DDisplay.bufferWidth, g_D3DDisplay.bufferHeight);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Gpu_ClearColour(0, black);
}

} // namespace

// Zero and above count as success. The text is cut at 511 characters, so a long call string can
// push the line and file out of it.
void CheckHResult(int32_t result, const char* call, const char* file, int32_t line)
{
    if (result >= 0) return;
    const char* name = file ? file : "";
    char text[512];
    std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                  static_cast<uint32_t>(result), call ? call : "", line, name);
    OutputConsole->Output("%s\n", text);
    ShowMessageBox(text);
}

void GR_D3D_CreateDevice()
{
    std::string error;
    const bool ok = Gpu_CreateDevice(ProcAddress, &error);
    CheckHResult(GpuResult(ok), error.c_str(), kUnit, __LINE__);
    if (ok) OutputConsole->Output("OpenGL: Using device %s\n", Gpu_RendererName());
}

void GR_D3D_CreateSwapChain(int32_t width, int32_t height, uint32_t displayFlags)
{
    D3DDisplayState& d = g_D3DDisplay;
    d.displayFlags = displayFlags;
    d.bufferWidth = width;
    d.bufferHeight = height;
    d.backBufferWidth = width;
    d.backBufferHeight = height;
    if (!Gpu_HasDevice()) return;
    d.resizing = true;
    GLWindow_SetFullscreen(d.fullscreenRequested);
    d.fullscreenActive = d.fullscreenRequested;
    if (!d.fullscreenRequested) GLWindow_SetSize(width, height);
    d.resizing = false;
    int32_t drawableWidth = 0, drawableHeight = 0;
    // The drawable is measured only after the window has changed, because its pixel size may
    // differ from the width and height requested.
    GLWindow_GetDrawableSize(&drawableWidth, &drawableHeight);
    Gpu_SetBackBufferSize(drawableWidth, drawableHeight);
    int32_t monitorWidth = 0, monitorHeight = 0;
    if (GLWindow_GetMonitorSize(&monitorWidth, &monitorHeight)) {
        d.displayWidth = monitorWidth;
        d.displayHeight = monitorHeight;
    }
    BindBackBuffer();
    d.requestedWidth = -1;
    d.requestedHeight = -1;
}

void GR_D3D_GetMonitorSize(int32_t* width, int32_t* height)
{
    // If the query fails, the size last recorded answers instead, 640 by 480 until one has been.
    if (!GLWindow_GetMonitorSize(width, height)) {
        *width = g_D3DDisplay.displayWidth;
        *height = g_D3DDisplay.displayHeight;
    }
}
