/*
 * Brings the GPU device and its display up, keeps the logical screen size, brackets each frame and
 * rebuilds the display when its mode changes. GR_D3D_Init copies the window size into g_D3DDisplay
 * before GR_D3D_InitDisplay reads it to create the device and swap chain. Later changes are
 * written into the same structure as requests and take effect when GR_D3D_ApplyDisplayMode runs,
 * either directly or through GR_D3D_ResetAfterResize. Drawing goes between Start_Frame and
 * End_Frame, which both return false without a device.
 */
#include "render/graphics_device.h"

#include <algorithm>
#include <cstring>

#include "core/debug_console.h"
#include "core/math3d.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/timing.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/gl_window.h"
#include "render/d3d_display.h"
#include "render/d3d_frame.h"
#include "render/d3d_functions.h"
#include "render/d3d_state_block.h"
#include "render/d3d_state_objects.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/draw_state.h"
#include "render/render_state_manager.h"
#include "render/shader_program.h"
#include "render/surface.h"
#include "render/texture_loader.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"

// Time the last End_Frame spent in presenting, without the pacing wait; zero when that frame ended
// without a present.
int64_t g_PresentTime = 0;

namespace {

// Kept here as well as in the manager so that GR_D3D_RestoreRenderState can apply the choice
// again.
bool filterAllStages = false;
int32_t screenWidth = 0, screenHeight = 0;
// Upper bounds that GR_D3D_SetScreenSize applies to each request.
int32_t screenLimitWidth = 0, screenLimitHeight = 0;

// An unknown id gives null, which callers pass on as a null texture rather than treat as an error.
D3DTexture* TextureById(int32_t id)
{
    const CTexture* t = GR_Texture_Get(id, false, false, false, true);
    return t ? t->texture : nullptr;
}

// The renderer's own objects on a new device: default textures, the batch,
// the shaders, and every state group to be applied again.
void CreateDefaultObjects()
{
    GR_D3D_RecreateDefaultTextures();
    VertexBuilder_Init();
    ShaderProgram_RecreateAll();
    StateDirtyBits = 0xFFFFFFFFu;
}

} // namespace

bool GR_D3D_Init(uint32_t displayFlags)
{
    int32_t width = 0, height = 0;
    if (GLWindow_IsOpen()) GLWindow_GetDrawableSize(&width, &height);
    // With no window open both sizes stay 0 here and are raised to 1, so the screen is never empty
    // after start-up.
    screenLimitWidth = screenWidth = std::max(width, 1);
    screenLimitHeight = screenHeight = std::max(height, 1);
    GR_D3D_ResetMatrices();
    GR_D3D_ResetStateBlock();
    D3DTexture_SetResidencyListener(TextureGroup_NoteResidency);
    D3DDisplayState& d = g_D3DDisplay;
    bool displayReady = false;
    if (GLWindow_IsOpen()) {
        d.windowWidth = d.backBufferWidth = d.lastWindowedWidth = screenWidth;
        d.windowHeight = d.backBufferHeight = d.lastWindowedHeight = screenHeight;
        displayReady = GR_D3D_InitDisplay(displayFlags);
    }
    if (Gpu_HasDevice()) {
        Matrix44 identity;
        Matrix_Identity(identity);
        GR_D3D_SetMatrix(kMatrixWorld, identity);
    }
    // The white texture goes before the table is emptied and is made again at the end of this
    // function, once the view is set.
    GR_FreeWhiteTexture();
    GR_Texture_FreeAll();
    RenderStateManager::SetDefaults();
    GR_D3D_RestoreRenderState();
    GR_D3D_Clear(0, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
    if (Gpu_HasDevice()) {
        BatchFlush();
        GR_D3D_SetViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    }
    GR_SetView(0, 0, static_cast<float>(d.backBufferWidth), static_cast<float>(d.backBufferHeight), 0);
    if (Gpu_HasDevice()) GR_CreateWhiteTexture();
    // False when no window was open, although the resets above have still run.
    return displayReady;
}

bool GR_D3D_InitDisplay(uint32_t displayFlags)
{
    D3DDisplayState& d = g_D3DDisplay;
    int32_t width = d.windowWidth, height = d.windowHeight;
    if (displayFlags & kDisplayFullscreen) {
        // The windowed size is saved before the monitor size overwrites it. A 1280x720 window on a
        // 1920x1080 monitor saves 1280x720 and gets a 1920x1080 back buffer; the first switch to
        // windowed mode takes the saved pair back.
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
        CreateDefaultObjects();
    }
    d.textureInterpolation = (displayFlags & kDisplayInterpolate) != 0;
    d.keepAspect = (displayFlags & kDisplayKeepAspect) != 0;
    d.multisampleMask = Gpu_SampleCountMask();
    return Gpu_HasDevice();
}

void GR_D3D_ReleaseAll()
{
    // The renderer's objects are released first and the device last, because they were created on
    // it.
    if (!Gpu_HasDevice()) return;
    GR_D3D_FreeDefaultTextures();
    VertexBuilder_Shutdown();
    ShaderProgram_ReleaseAll();
    GR_D3D_FlushAllTextures();
    GR_D3D_ReleaseStateObjects();
    Gpu_ReleaseDevice();
}

void GR_D3D_RestoreRenderState()
{
    if (!Gpu_HasDevice()) return;
    StateDirtyBits |= kDirtyAllGroups;
    RenderStateManager::SetRenderState(12, 1);
    GR_D3D_SetTexture(0, nullptr, false);
    RenderStateManager::SetFilterAllStages(filterAllStages);
    BatchFlush();
    // Marking everything before the flush sends the states again even where their values have not
    // changed.
    RenderStateManager::MarkAllDirty();
    RenderStateManager::Flush();
}

void GR_D3D_SetScreenSize(int32_t width, int32_t height)
{
    // Clamp first, compare second: with a limit of 1920x1080, a request for 2560x720 becomes
    // 1920x720, and repeating it returns early without touching the viewport or view.
    width = std::min(screenLimitWidth, width);
    height = std::min(screenLimitHeight, height);
    if (width == screenWidth && height == screenHeight) return;
    screenWidth = width;
    screenHeight = height;
    if (Gpu_HasDevice()) GR_SetViewport(0, 0, width, height);
    GR_SetView(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
}

// Does not shrink the current screen; the new limit counts from the next GR_D3D_SetScreenSize.
void GR_D3D_SetScreenLimit(int32_t width, int32_t height)
{
    screenLimitWidth = width;
    screenLimitHeight = height;
}

void GR_GetScreenSize(int32_t* width, int32_t* height)
{
    *width = screenWidth;
    *height = screenHeight;
}

void GR_Draw_Clear(uint32_t colour)
{
    // Vertices still queued belong before the clear; flushed later, they would appear on top of
    // the cleared target.
    BatchFlush();
    GR_D3D_Clear(colour, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
}

void GR_Draw_ClearAlpha(uint32_t colour, float alpha)
{
    BatchFlush();
    // The product is truncated, so an alpha of 0.5 gives 127. The result is ORed into the top
    // byte, so colour must arrive with that byte zero.
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    GR_D3D_Clear(a << 24 | colour, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
}

bool GR_D3D_HasDevice()
{
    return Gpu_HasDevice();
}

void GR_D3D_Shutdown()
{
    GR_FreeWhiteTexture();
    GR_Surface_FreeAll();
    GR_Texture_FreeAll();
    GR_D3D_ReleaseAll();
}

void GR_D3D_Clear(uint32_t colour, float depth, int32_t flags)
{
    GR_D3D_Clear(colour, depth, 0, flags);
}

bool Start_Frame()
{
    const ProfileProbe probe(kProfileRegion, kRegionStartFrame);
    if (!Gpu_HasDevice()) return false;
    GR_D3D_BeginFrame();
    return true;
}

bool End_Frame(bool present)
{
    const ProfileProbe probe(kProfileRegion, kRegionEndFrame);
    if (!Gpu_HasDevice()) return false;
    GR_D3D_EndFrame();
    if (present) {
        const int64_t start = Timing_Time();
        GR_D3D_Present();
        // The pacing wait happens inside the present and is taken off: 16 units elapsed with 12
        // spent waiting leaves 4.
        g_PresentTime = Timing_Time() - start - g_FramePacing.lastWait;
    } else {
        // A frame that is not shown still waits, which keeps the frame rate steady.
        GR_D3D_FrameWait();
        g_PresentTime = 0;
    }
    return true;
}

void GR_D3D_ResetAfterResize()
{
    GR_Surface_FreeAll();
    GR_D3D_ApplyDisplayMode();
    GR_D3D_Clear(0, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
    // With layers in use the states are only sent again; otherwise the full restore also unbinds
    // texture 0 and reapplies the filter choice.
    if (g_D3DUseLayers) {
        RenderStateManager::MarkAllDirty();
        RenderStateManager::Flush();
    } else {
        GR_D3D_RestoreRenderState();
    }
}

void GR_D3D_SetOrthoProjection(float width, float height, float nearZ, float farZ)
{
    // The camera is centred using absolute sizes, while the sign reaches only the projection. A
    // size of 640 by -480 still puts the eye at (320, 240), looking along positive z.
    const float w = std::abs(width), h = std::abs(height);
    Matrix44 view, projection;
    Matrix_LookAt(view, Vec3{w / 2, h / 2, -16000.0f}, Vec3{w / 2, h / 2, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    Matrix_Orthographic(projection, width, height, nearZ, farZ);
    GR_D3D_SetMatrix(kMatrixView, view);
    GR_D3D_SetMatrix(kMatrixProjection, projection);
}

SVertex* BatchAllocVertices(int32_t primitive, int32_t texture, int32_t count)
{
    // Callers must test for null, which is returned without a device or for a count of zero or
    // less.
    if (!Gpu_HasDevice() || count <= 0) return nullptr;
    return static_cast<SVertex*>(BatchAllocVertices(primitive, TextureById(texture), 24, count));
}

int32_t GR_D3D_CreateTextureFromImage(const void* bytes, size_t size)
{
    if (!Gpu_HasDevice() || !bytes || size <= 4) return -1;
    const int32_t id = GR_Texture_Create(1, 1, static_cast<const uint8_t*>(bytes), size);
    // The texture is created with a nominal 1x1 size, then takes its real dimensions from the GPU
    // texture. If creation gave no entry, the id is returned unchanged.
    if (CTexture* t = GR_Texture_Entry(id)) {
        t->width = t->gpuWidth;
        t->height = t->gpuHeight;
    }
    return id;
}

void GR_D3D_FreeTexture(int32_t texture)
{
    GR_Texture_Free(texture);
}

void GR_Texture_GetSize(int32_t texture, int32_t* width, int32_t* height)
{
    const CTexture* t = GR_Texture_Entry(texture);
    *width = t ? t->width : 0;
    *height = t ? t->height : 0;
}

bool RenderState_FilterAllStages()
{
    return filterAllStages;
}

void RenderState_SetFilterAllStages(bool on)
{
    filterAllStages = on;
    RenderStateManager::SetFilterAllStages(on);
}

void GR_D3D_ApplyDisplayMode()
{
    D3DDisplayState& d = g_D3DDisplay;
    GR_D3D_ClearVsyncFailure();
    // A request needs both dimensions; -1 means none is pending.
    const bool requested = d.requestedWidth >= 0 && d.requestedHeight >= 0;
    bool stayFullscreen;
    bool hasRequest = requested;
    // First switch to windowed mode after a fullscreen start. An explicit request wins over the
    // saved size, and the saved pair is then cleared so that this happens once.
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
    // A size requested while remaining fullscreen is dropped, since the back buffer keeps its
    // present size.
    if (stayFullscreen) hasRequest = false;
    const int32_t targetWidth = hasRequest ? d.requestedWidth : d.backBufferWidth;
    const int32_t targetHeight = hasRequest ? d.requestedHeight : d.backBufferHeight;
    // An unchanged size suppresses the centring and the console message, but the swap chain is
    // still created again. Going from a 1920x1080 back buffer to a saved 1280x720 is a change, so
    // the window is resized and centred.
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
            // The back buffer follows the monitor; a requested size is only recorded as the last
            // windowed one.
            if (hasRequest) {
                d.lastWindowedWidth = d.requestedWidth;
                d.lastWindowedHeight = d.requestedHeight;
            }
        }
        if (!d.skipPlacement) OutputConsole->Output("Resizing fullscreen window...\n");
        GR_D3D_CreateSwapChain(d.backBufferWidth, d.backBufferHeight, d.displayFlags);
    }
    // The placement flag and the request serve one call, so they are cleared before the device
    // check can return.
    d.skipPlacement = false;
    d.requestedWidth = d.requestedHeight = -1;
    if (!Gpu_HasDevice()) return;
    GR_D3D_RecreateScreenTarget();
    GR_D3D_SetViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    // The limit must be raised before the size is set. Growing from 1280x720 to 1920x1080 in the
    // other order would clamp the screen to 1280x720.
    GR_D3D_SetScreenLimit(d.backBufferWidth, d.backBufferHeight);
    GR_D3D_SetScreenSize(d.backBufferWidth, d.backBufferHeight);
    GR_D3D_Clear(0, 1.0f, 0, 7);
}
