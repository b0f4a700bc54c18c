/*
 * Gives the rendering tests one shared OpenGL window, a known state before each test, and helpers
 * to queue a quad, read a pixel and compare colours. The device is created on first use and kept
 * for the whole process, so states have to be reset for each test. Queued vertices must be flushed
 * before PixelAt can see them.
 */
#include "render_fixture.h"

#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/gl_window.h"
#include "render/d3d_frame.h"
#include "render/d3d_functions.h"
#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"
#include "render/graphics_device.h"
#include "render/render_state_manager.h"
#include "render/vertex_batch.h"

bool RenderTest_HasDevice()
{
    // The static runs the setup once and remembers failure too, so later tests do not try again.
    // The final 0 of setenv keeps a video driver already chosen in the environment.
    static const bool ready = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!GLWindow_Open(kScreenWidth, kScreenHeight)) return false;
        GR_D3D_Init(0);
        return GR_D3D_HasDevice();
    }();
    return ready;
}

void DeviceTest::SetUp()
{
    if (!RenderTest_HasDevice()) GTEST_SKIP() << "no OpenGL device on this machine";
    // Closes a frame the previous test may have left open before the states are reset and a new
    // one begins.
    GR_D3D_EndFrame();
    RenderStateManager::Reset();
    RenderStateManager::SetRenderState(8, 0);
    RenderStateManager::SetRenderState(12, 0);
    BatchFlush();
    GR_D3D_BeginFrame();
    GR_D3D_SetViewport(0, 0, kScreenWidth, kScreenHeight);
    Matrix44 identity;
    Matrix_Identity(identity);
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    GR_D3D_SetOrthoProjection(kScreenWidth, -kScreenHeight, 1.0f, 32000.0f);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
}

void DeviceTest::TearDown()
{
    BatchFlush();
}

uint32_t PixelAt(int32_t x, int32_t y, D3DTexture* texture)
{
    uint8_t* p = GR_D3D_ReadPixels(texture ? texture : GR_D3D_ScreenTarget(), x, y, 1, 1);
    // Failure gives a conspicuous value instead of a crash.
    if (!p) return 0xDEADBEEFu;
    uint32_t value;
    std::memcpy(&value, p, 4);
    MemoryManager::Free(p);
    return value;
}

void QueueQuad(float x1, float y1, float x2, float y2, uint32_t colour, D3DTexture* texture)
{
    // Each vertex is 24 bytes: two texture coordinates, a colour and three position values. A
    // triangle list shares no vertices, so two corners are repeated.
    auto* v = static_cast<TexVertex*>(BatchAllocVertices(kPrimitiveTriangleList, texture, 24, 6));
    v[0] = {0.0f, 0.0f, colour, x1, y1, 0.0f};
    v[1] = {1.0f, 0.0f, colour, x2, y1, 0.0f};
    v[2] = {1.0f, 1.0f, colour, x2, y2, 0.0f};
    v[3] = {1.0f, 1.0f, colour, x2, y2, 0.0f};
    v[4] = {0.0f, 1.0f, colour, x1, y2, 0.0f};
    v[5] = {0.0f, 0.0f, colour, x1, y1, 0.0f};
}

::testing::AssertionResult NearColour(uint32_t actual, uint32_t expected, int tolerance)
{
    // Compares byte by byte, since whole words mislead: 0x0100 and 0x00FF differ by 1 as numbers
    // but by 255 in one channel.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}
