#include "render/d3d_display.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/debug_console.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/gl_window.h"
#include "render/d3d_frame.h"
#include "render/d3d_functions.h"
#include "render/graphics_device.h"
#include "render/d3d_state_block.h"
#include "render/d3d_state_objects.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/shader_program.h"
#include "render/vertex_batch.h"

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
    Gpu_SetScissor(0, 0, g_D3DDisplay.bufferWidth, g_D3DDisplay.bufferHeight);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Gpu_ClearColour(0, black);
}

} // namespace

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

bool GR_D3D_InitDisplay(uint32_t displayFlags)
{
    D3DDisplayState& d = g_D3DDisplay;
    int32_t width = d.windowWidth, height = d.windowHeight;
    if (displayFlags & kDisplayFullscreen) {
        d.savedStartWidth = width;
        d.savedStartHeight = height;
        GR_D3D_GetMonitorSize(&width, &height);
        d.backBufferWidth = d.windowWidth = width;
        d.backBufferHeight = d.windowHeight = height;
    }
    d.fullscreenRequested = d.fullscreenActive = d.fullscreenStyle = (displayFlags & kDisplayFullscreen) != 0;
    d.multisampleLevel = 0;
    d.vsync = (displayFlags & kDisplayVsync) != 0;
    d.firstPresentPending = true;
    GR_D3D_CreateDevice();
    GR_D3D_CreateSwapChain(width, height, displayFlags);
    if (Gpu_HasDevice()) {
        d.maxTextureSize = Gpu_MaxTextureSize();
        GR_D3D_CreateDefaultObjects();
    }
    d.textureInterpolation = (displayFlags & kDisplayInterpolate) != 0;
    d.keepAspect = (displayFlags & kDisplayKeepAspect) != 0;
    d.multisampleMask = Gpu_SampleCountMask();
    return Gpu_HasDevice();
}

void GR_D3D_CreateDefaultObjects()
{
    GR_D3D_RecreateDefaultTextures();
    VertexBuilder_Init();
    ShaderProgram_RecreateAll();
    StateDirtyBits = 0xFFFFFFFFu;
}

void GR_D3D_ReleaseAll()
{
    if (!Gpu_HasDevice()) return;
    GR_D3D_FreeDefaultTextures();
    VertexBuilder_Shutdown();
    ShaderProgram_ReleaseAll();
    GR_D3D_FlushAllTextures();
    GR_D3D_ReleaseStateObjects();
    Gpu_ReleaseDevice();
}

void GR_D3D_GetMonitorSize(int32_t* width, int32_t* height)
{
    if (!GLWindow_GetMonitorSize(width, height)) {
        *width = g_D3DDisplay.displayWidth;
        *height = g_D3DDisplay.displayHeight;
    }
}

void GR_D3D_ApplyDisplayMode()
{
    D3DDisplayState& d = g_D3DDisplay;
    GR_D3D_ClearVsyncFailure();
    const bool requested = d.requestedWidth >= 0 && d.requestedHeight >= 0;
    bool stayFullscreen;
    bool hasRequest = requested;
    if (!d.fullscreenRequested && d.savedStartWidth >= 0) {
        if (!hasRequest) {
            d.requestedWidth = d.savedStartWidth;
            d.requestedHeight = d.savedStartHeight;
            hasRequest = true;
        }
        d.savedStartWidth = d.savedStartHeight = -1;
        stayFullscreen = false;
    } else {
        stayFullscreen = d.fullscreenRequested && d.fullscreenActive;
    }
    if (stayFullscreen) hasRequest = false;
    const int32_t targetWidth = hasRequest ? d.requestedWidth : d.backBufferWidth;
    const int32_t targetHeight = hasRequest ? d.requestedHeight : d.backBufferHeight;
    const bool sameSize = (targetWidth == d.backBufferWidth && targetHeight == d.backBufferHeight) || stayFullscreen;
    if (sameSize) d.skipPlacement = true;
    if (!d.fullscreenRequested) {
        d.fullscreenStyle = false;
        if (!hasRequest && !sameSize) {
            d.windowWidth = d.lastWindowedWidth;
            d.windowHeight = d.lastWindowedHeight;
        }
        if (hasRequest) {
            d.backBufferWidth = d.lastWindowedWidth = d.requestedWidth;
            d.backBufferHeight = d.lastWindowedHeight = d.requestedHeight;
        }
        const int32_t w = hasRequest ? d.requestedWidth : d.lastWindowedWidth;
        const int32_t h = hasRequest ? d.requestedHeight : d.lastWindowedHeight;
        if (!sameSize) {
            d.windowWidth = d.backBufferWidth = w;
            d.windowHeight = d.backBufferHeight = h;
        }
        GR_D3D_CreateSwapChain(d.backBufferWidth, d.backBufferHeight, d.displayFlags);
        if (!d.skipPlacement) {
            OutputConsole->Output("Resizing window...\n");
            GLWindow_Centre();
        }
    } else {
        if (!stayFullscreen) {
            d.fullscreenStyle = true;
            int32_t mw = 0, mh = 0;
            GR_D3D_GetMonitorSize(&mw, &mh);
            d.backBufferWidth = d.windowWidth = d.displayWidth = mw;
            d.backBufferHeight = d.windowHeight = d.displayHeight = mh;
            if (hasRequest) {
                d.lastWindowedWidth = d.requestedWidth;
                d.lastWindowedHeight = d.requestedHeight;
            }
        }
        if (!d.skipPlacement) OutputConsole->Output("Resizing fullscreen window...\n");
        GR_D3D_CreateSwapChain(d.backBufferWidth, d.backBufferHeight, d.displayFlags);
    }
    d.skipPlacement = false;
    d.requestedWidth = d.requestedHeight = -1;
    if (!Gpu_HasDevice()) return;
    GR_D3D_RecreateScreenTarget();
    GR_D3D_SetViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    GR_D3D_SetScreenLimit(d.backBufferWidth, d.backBufferHeight);
    GR_D3D_SetScreenSize(d.backBufferWidth, d.backBufferHeight);
    GR_D3D_Clear(0, 1.0f, 0, 7);
}
