#include "render/d3d_frame.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/debug_console.h"
#include "core/timing.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/gl_window.h"
#include "render/d3d_display.h"
#include "render/d3d_functions.h"
#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/draw_state.h"
#include "render/shader_program.h"
#include "render/vertex_batch.h"
#include "value/script_object.h"

FramePacing g_FramePacing;
FrameHooks g_FrameHooks;

namespace {

bool frameBegun = false;
// Set by the present until its screen copy has run, and how long the copy
// took when the frame wait ran it (0 otherwise).
bool copyPending = false;
int64_t copyTimeInWait = 0;

int64_t RefreshPeriod()
{
    return static_cast<int64_t>(1000000.0f / std::max(g_FramePacing.displayRefreshRate, 1.0f));
}

void ClearWaitStatistics()
{
    FramePacing& p = g_FramePacing;
    std::fill(std::begin(p.waits), std::end(p.waits), 0);
    p.waitWrite = p.waitOldest = p.waitsOutOfBounds = 0;
}

// One timed vertical-blank wait into the ring of the last 60; when ten of
// them ran long the display's waits cannot be trusted and sleep timing
// takes over.
void RecordVerticalBlankWait(int64_t wait)
{
    FramePacing& p = g_FramePacing;
    constexpr int32_t kRing = static_cast<int32_t>(std::size(FramePacing{}.waits));
    const int64_t bound = RefreshPeriod() * 11 / 10;
    if ((p.waitWrite + 1) % kRing == p.waitOldest) {
        if (p.waits[p.waitOldest] > bound) --p.waitsOutOfBounds;
        p.waitOldest = (p.waitOldest + 1) % kRing;
    }
    p.waits[p.waitWrite] = wait;
    if (wait > bound) ++p.waitsOutOfBounds;
    p.waitWrite = (p.waitWrite + 1) % kRing;
    if (p.waitsOutOfBounds >= 10) {
        OutputConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
        p.vsyncFailed = true;
        ClearWaitStatistics();
    }
}

// Follows the refresh rate of the monitor the window is on; a move to
// another monitor tries the vertical-blank wait again.
void FollowRefreshRate()
{
    FramePacing& p = g_FramePacing;
    const int32_t display = GLWindow_GetDisplayIndex();
    if (display != p.lastDisplay) {
        if (p.lastDisplay >= 0) {
            p.vsyncFailed = false;
            ClearWaitStatistics();
        }
        p.lastDisplay = display;
    }
    const float rate = GLWindow_GetRefreshRate();
    if (rate > 0.0f && std::max(rate, p.displayRefreshRate) / std::min(rate, p.displayRefreshRate) > 1.01f)
        p.displayRefreshRate = rate;
}

void SetMatricesFrom(const Matrix44 saved[5])
{
    GR_D3D_SetMatrix(kMatrixWorld, saved[kMatrixWorld]);
    GR_D3D_SetMatrix(kMatrixView, saved[kMatrixView]);
    GR_D3D_SetMatrix(kMatrixProjection, saved[kMatrixProjection]);
}

// The quad maps the screen target's texels one to one onto the window when
// both have one size, and writes them unchanged unless a shader, fog or a
// wireframe fill is in force (it sets blending, tests and the write mask
// itself): then the target is copied onto the window as it is, which costs
// a software rasteriser a copy of bytes instead of a textured draw.
bool ShowScreenTargetAsItIs()
{
    BatchFlush();
    D3DTexture* screen = GR_D3D_ScreenTarget();
    const D3DStateBlock& b = g_D3DStateBlock;
    if (!screen || screen->width != g_D3DDisplay.bufferWidth || screen->height != g_D3DDisplay.bufferHeight)
        return false;
    if (g_CurrentShader || b.fogEnable || b.fillMode != 3) return false;
    D3DTexture_Resolve(screen);
    if (!screen->resources || !screen->resources->texture) return false;
    Gpu_ShowTexture(screen->resources->texture, screen->width, screen->height);
    return true;
}

} // namespace

void GR_D3D_BeginFrame()
{
    if (frameBegun || !Gpu_HasDevice()) return;
    GR_D3D_ResetTextureStages();
    BatchFlush();
    RenderTargetSet& top = GR_D3D_TopRenderTargetsForWrite();
    top.colour[0] = GR_D3D_ScreenTarget();
    top.depth = GR_D3D_ScreenTarget();
    GR_D3D_ApplyRenderTargets();
    frameBegun = true;
    if (g_FrameHooks.begin) g_FrameHooks.begin();
}

void GR_D3D_EndFrame()
{
    if (!frameBegun) return;
    if (g_FrameHooks.end) g_FrameHooks.end();
    if (!Gpu_HasDevice()) return;
    BatchFlush();
    Batch_EndFrame();
    frameBegun = false;
}

void GR_D3D_BlitScreenTarget()
{
    if (!Gpu_HasDevice()) return;
    if (ShowScreenTargetAsItIs()) {
        // Left as the quad leaves them: blending on and the viewport the
        // whole back buffer.
        g_D3DStateBlock.blendEnable = true;
        StateDirtyBits |= kDirtyBlend;
        GR_D3D_SetViewport(0, 0, g_D3DDisplay.backBufferWidth, g_D3DDisplay.backBufferHeight);
        return;
    }
    GR_D3D_PushRenderTarget();
    for (int32_t slot = 0; slot < 4; ++slot) {
        BatchFlush();
        RenderTargetSet& top = GR_D3D_TopRenderTargetsForWrite();
        top.colour[slot] = nullptr;
        if (slot == 0) top.depth = nullptr;
        GR_D3D_ApplyRenderTargets();
    }
    Matrix44 saved[5], identity;
    std::memcpy(saved, g_D3DMatrices, sizeof saved);
    Matrix_Identity(identity);
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    GR_D3D_SetMatrix(kMatrixView, identity);
    GR_D3D_SetMatrix(kMatrixProjection, identity);
    D3DStateBlock& b = g_D3DStateBlock;
    b.blendEnable = false;
    GR_D3D_SaveStateBlock();
    b.colourWriteMask = 0xF;
    b.alphaTest = false;
    b.cullMode = 0;
    b.depthTest = false;
    if (!g_D3DUseLayers) b.depthWrite = false;
    StateDirtyBits |= kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtyPixelMaterial;
    GR_D3D_SetViewport(0, 0, g_D3DDisplay.bufferWidth, g_D3DDisplay.bufferHeight);
    auto* v = static_cast<TexturedVertex*>(
        BatchAllocVertices(kPrimitiveTriangleStrip, GR_D3D_ScreenTarget(), 24, 4));
    v[0] = {0.0f, 1.0f, 0xFFFFFFFFu, -1.0f, -1.0f, 0.0f};
    v[1] = {0.0f, 0.0f, 0xFFFFFFFFu, -1.0f, 1.0f, 0.0f};
    v[2] = {1.0f, 1.0f, 0xFFFFFFFFu, 1.0f, -1.0f, 0.0f};
    v[3] = {1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f, 0.0f};
    BatchFlush();
    SetMatricesFrom(saved);
    GR_D3D_RestoreStateBlock();
    g_D3DStateBlock.blendEnable = true;
    GR_D3D_SetViewport(0, 0, g_D3DDisplay.backBufferWidth, g_D3DDisplay.backBufferHeight);
    BatchFlush();
    if (GR_D3D_RenderTargetTop() > 0) GR_D3D_PopRenderTarget();
    GR_D3D_ApplyRenderTargets();
}

namespace {

// Runs the present's screen copy when it is still to run; returns how long
// it took (0 when it had run).
int64_t CopyIfPending()
{
    if (!copyPending) return 0;
    copyPending = false;
    const int64_t start = Timing_Time();
    GR_D3D_BlitScreenTarget();
    copyTimeInWait = Timing_Time() - start;
    return copyTimeInWait;
}

} // namespace

bool GR_D3D_FrameWait()
{
    FramePacing& p = g_FramePacing;
    // A present's screen copy runs before the clock is read, as the frame's
    // own work; only the first pacing, which counts from its own start, runs
    // it in the time it sleeps (the first copy sets up its pipeline, which
    // takes milliseconds on a software rasteriser).
    if (p.lastTime >= 0) CopyIfPending();
    const int64_t previous = p.lastTime;
    const int64_t now = Timing_Time();
    if (p.lastTime < 0) p.lastTime = now;
    const int64_t frameTime = static_cast<int64_t>(1000000.0f / static_cast<float>(std::max(p.targetFrameRate, 1)));
    const int64_t refreshPeriod = RefreshPeriod();
    bool result = true;
    p.waitForVerticalBlank = false;
    if (p.resetDue) {
        result = false;
    } else if (p.verticalBlanksPerFrame > 0 && now - p.lastTime - p.accumulatedError < frameTime) {
        const int64_t sleep =
            std::clamp(frameTime - 1500 - (now - p.lastTime) + p.accumulatedError, int64_t{0}, int64_t{1000000});
        // Pending work spends the sleep first; what it leaves is slept.
        int64_t rest = sleep - CopyIfPending();
        if (rest > 0) rest = TrimFreeObjectPools(rest);
        Timing_Sleep(rest, true);
        if (!GLWindow_CanWaitForVerticalBlank()) {
            // Expected on headless runs: logged only with verbose output.
            NullConsole->Output(
                "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
            p.vsyncFailed = true;
            ClearWaitStatistics();
        } else {
            // The swap that follows waits for the vertical blank.
            p.waitForVerticalBlank = true;
        }
        result = false;
    }
    CopyIfPending();
    p.lastTime = Timing_Time();
    if (previous >= 0)
        p.accumulatedError = std::clamp(previous + p.accumulatedError - p.lastTime + frameTime, -refreshPeriod,
                                        refreshPeriod);
    return result;
}

bool GR_D3D_Present()
{
    if (!Gpu_HasDevice()) return true;
    D3DDisplayState& display = g_D3DDisplay;
    if (display.firstPresentPending) {
        // The window is shown and its messages handled ten times, so that it
        // is up on the screen before the first frame lands in it.
        const int shows = (display.displayFlags & kDisplayShowOnce) ? 1 : 10;
        for (int i = 0; i < shows; ++i) {
            GLWindow_Show();
            Timing_PumpMessages();
        }
        display.firstPresentPending = false;
    }
    // The frame wait runs the screen copy when it paces this present.
    copyPending = true;
    copyTimeInWait = 0;
    FramePacing& p = g_FramePacing;
    p.lastWait = 0;
    if (p.resetDue) {
        CopyIfPending();
        return true;
    }
    int32_t interval;
    p.waitForVerticalBlank = false;
    if (p.sleepTiming || p.vsyncFailed) {
        CopyIfPending();
        interval = g_D3DDisplay.vsync ? 1 : 0;
    } else {
        const int64_t start = Timing_Time();
        const bool noWait = GR_D3D_FrameWait();
        // The copy is the present's own time, not the wait's.
        p.lastWait = Timing_Time() - start - copyTimeInWait;
        interval = !noWait ? 1 : (p.verticalBlanksPerFrame == 0 ? 0 : 1);
    }
    const int64_t swapStart = Timing_Time();
    GLWindow_Swap(interval);
    if (p.waitForVerticalBlank) {
        const int64_t wait = Timing_Time() - swapStart;
        p.lastWait += wait;
        RecordVerticalBlankWait(wait);
    }
    FollowRefreshRate();
    return true;
}

void GR_D3D_ClearVsyncFailure()
{
    g_FramePacing.vsyncFailed = false;
}
