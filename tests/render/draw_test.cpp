/*
 * Draws small shapes through the batch on a real device and reads single pixels back to check
 * clearing, blending, culling, fog, lighting, sampling, render targets and presenting. State
 * changes wait until the batch flushes, so a test sets state, queues geometry, flushes and only
 * then looks at a pixel. Global state the tests write directly, such as the lights, the frame
 * pacing and the display flags, is saved and put back by the test or its fixture. Light changes
 * must also raise a dirty bit.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include <vector>

#include "core/memory_manager.h"
#include "core/timing.h"
#include "render/d3d_display.h"
#include "render/d3d_frame.h"
#include "render/d3d_functions.h"
#include "render/d3d_state_block.h"
#include "render/d3d_state_objects.h"
#include "render/d3d_targets.h"
#include "render/graphics_device.h"
#include "render/render_state_manager.h"
#include "platform/window/gl_window.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"
#include "value/runtime_error.h"

namespace {

// Colours are packed as 0xAABBGGRR, so red is in the lowest byte.
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

using DrawTest = DeviceTest;

TEST_F(DrawTest, WholeTargetClearFillsEveryPixelAndViewportClearOnlyItsArea)
{
    GR_D3D_Clear(kRed, 1.0f, 0, 1);
    EXPECT_EQ(PixelAt(0, 0), kRed);
    EXPECT_EQ(PixelAt(kScreenWidth - 1, kScreenHeight - 1), kRed);

    GR_D3D_SetViewport(10, 5, 20, 10);
    GR_D3D_Clear(kGreen, 0.5f, 0, 1);
    // The viewport covers columns 10 to 29 and rows 5 to 14. The two green pixels are opposite
    // corners of it, and the red ones lie just outside its left, right and bottom edges.
    EXPECT_EQ(PixelAt(10, 5), kGreen);
    EXPECT_EQ(PixelAt(29, 14), kGreen);
    EXPECT_EQ(PixelAt(9, 5), kRed);
    EXPECT_EQ(PixelAt(30, 14), kRed);
    EXPECT_EQ(PixelAt(10, 15), kRed);

    // Stencil alone clears nothing on either path.
    GR_D3D_Clear(kBlue, 1.0f, 0, 4);
    EXPECT_EQ(PixelAt(15, 10), kGreen);
    GR_D3D_SetViewport(0, 0, kScreenWidth, kScreenHeight);
    GR_D3D_Clear(kBlue, 1.0f, 0, 4);
    EXPECT_EQ(PixelAt(0, 0), kRed);
}

TEST_F(DrawTest, TriangleFanThroughTheBatchLandsWithTheTopLeftOrigin)
{
    SVertex* v = BatchAllocVertices(kPrimitiveTriangleFan, -1, 4);
    ASSERT_NE(v, nullptr);
    v[0] = {4.0f, 2.0f, 0.0f, kGreen, 0.0f, 0.0f};
    v[1] = {20.0f, 2.0f, 0.0f, kGreen, 1.0f, 0.0f};
    v[2] = {20.0f, 10.0f, 0.0f, kGreen, 1.0f, 1.0f};
    v[3] = {4.0f, 10.0f, 0.0f, kGreen, 0.0f, 1.0f};
    BatchFlush();
    // The fan covers columns 4 to 19 and rows 2 to 9; the right and bottom edges are not part of
    // it.
    EXPECT_EQ(PixelAt(4, 2), kGreen);
    EXPECT_EQ(PixelAt(19, 9), kGreen);
    EXPECT_EQ(PixelAt(3, 2), kBlack);
    EXPECT_EQ(PixelAt(4, 10), kBlack);
    // Drawn upside down, the shape would cover this pixel near the bottom.
    EXPECT_EQ(PixelAt(10, kScreenHeight - 5), kBlack);
}

TEST_F(DrawTest, TexturedQuadShowsTheTexelsTheRightWayUp)
{
    const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
    D3DTexture* texture =
        GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>(texels), 2, 2, nullptr);
    QueueQuad(0.0f, 0.0f, 20.0f, 20.0f, kWhite, texture);
    BatchFlush();
    // Each of the four texels covers 10 x 10 pixels of the quad, so these points lie well inside
    // one texel, away from its borders.
    EXPECT_EQ(PixelAt(2, 2), kRed);
    EXPECT_EQ(PixelAt(17, 2), kGreen);
    EXPECT_EQ(PixelAt(2, 17), kBlue);
    EXPECT_EQ(PixelAt(17, 17), kWhite);
    // The vertex colour multiplies the texel.
    QueueQuad(30.0f, 0.0f, 50.0f, 20.0f, 0xFF00FFFFu, texture);
    BatchFlush();
    EXPECT_EQ(PixelAt(47, 17), 0xFF00FFFFu);
    GR_D3D_FreeTexture(texture);
}

TEST_F(DrawTest, BlendModesCombineSourceAndDestination)
{
    struct Case {
        uint32_t src, dest;
        uint32_t colour, expected;
    };
    // In the normal case the source alpha 0x80 is about 0.502: red gives 0.502 * 255 = 128 (0x80)
    // and the blue below keeps 0.498 * 255 = 127 (0x7F).
    const Case cases[] = {
        {5, 6, 0x800000FFu, 0xFF7F0080u}, // normal: half red over blue
        {2, 2, 0x800000FFu, 0xFFFF00FFu}, // additive
        {1, 3, kRed, 0xFF000000u},        // destination times source colour: blue times red
    };
    for (const Case& c : cases) {
        // The result depends on what is already there, so each mode starts from fresh blue.
        GR_D3D_Clear(kBlue, 1.0f, 0, 1);
        RenderStateManager::SetRenderState(12, 1);
        RenderStateManager::SetRenderState(6, c.src);
        RenderStateManager::SetRenderState(7, c.dest);
        RenderStateManager::SetRenderState(34, 2);
        RenderStateManager::SetRenderState(35, 2);
        QueueQuad(0.0f, 0.0f, 10.0f, 10.0f, c.colour);
        BatchFlush();
        const uint32_t pixel = PixelAt(5, 5);
        // Both sides are masked to the colour bytes, so alpha is not checked here.
        EXPECT_TRUE(NearColour(pixel & 0xFFFFFF, c.expected & 0xFFFFFF)) << "blend " << c.src << "," << c.dest;
    }
}

TEST_F(DrawTest, AStateChangeSplitsTheBatchAndTheFirstPartKeepsTheOldState)
{
    GR_D3D_Clear(kBlue, 1.0f, 0, 1);
    QueueQuad(0.0f, 0.0f, 10.0f, 10.0f, 0x800000FFu);
    // The change waits while the first quad is still queued; the next reservation draws that quad
    // first, then turns blending on.
    RenderStateManager::SetRenderState(12, 1);
    QueueQuad(20.0f, 0.0f, 30.0f, 10.0f, 0x800000FFu);
    BatchFlush();
    EXPECT_TRUE(NearColour(PixelAt(5, 5), 0x800000FFu)) << "drawn without blending";
    // Alpha blends too: 0.5 x 0.5 + 1 x 0.5.
    EXPECT_TRUE(NearColour(PixelAt(25, 5), 0xBF7F0080u)) << "drawn with blending";
}

TEST_F(DrawTest, RenderTargetSwitchDrawsIntoTheSurfaceAndBackToTheScreen)
{
    D3DTexture* surface = D3DTexture_Create(8, 8, 0, kCreateRenderTarget | kCreateDepth, 6);
    // Saves the current targets, so that the pop below can bring the screen back.
    ASSERT_TRUE(GR_D3D_PushRenderTarget());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, surface));
    GR_D3D_SetViewport(0, 0, 8, 8);
    GR_D3D_SetOrthoProjection(8.0f, -8.0f, 1.0f, 32000.0f);
    GR_D3D_Clear(kGreen, 1.0f, 0, 3);
    QueueQuad(0.0f, 0.0f, 4.0f, 4.0f, kRed);
    // The red quad is still in the batch here. The pop has to draw it before it switches targets,
    // or it would land on the screen, which the check of pixel (1, 1) would show.
    EXPECT_TRUE(GR_D3D_PopRenderTarget());
    GR_D3D_SetViewport(0, 0, kScreenWidth, kScreenHeight);
    EXPECT_EQ(PixelAt(1, 1, surface), kRed);
    EXPECT_EQ(PixelAt(6, 6, surface), kGreen);
    EXPECT_EQ(PixelAt(1, 1), kBlack);

    // The surface drawn on the screen, then freed.
    GR_D3D_SetOrthoProjection(kScreenWidth, -kScreenHeight, 1.0f, 32000.0f);
    // The surface is drawn at its own size of 8 x 8, so its pixels keep their places: red inside
    // the 4 x 4 quad, green outside.
    QueueQuad(0.0f, 0.0f, 8.0f, 8.0f, kWhite, surface);
    BatchFlush();
    EXPECT_EQ(PixelAt(1, 1), kRed);
    EXPECT_EQ(PixelAt(6, 6), kGreen);
    GR_D3D_FreeTexture(surface);
}

TEST_F(DrawTest, TheWorldMatrixMovesGeometryOnlyAfterItIsSet)
{
    Matrix44 world;
    Matrix_Identity(world);
    // The translation is in the fourth row of the matrix: 30 to the right and 20 down.
    world.m[3][0] = 30.0f;
    world.m[3][1] = 20.0f;
    QueueQuad(0.0f, 0.0f, 4.0f, 4.0f, kRed);
    GR_D3D_SetMatrix(kMatrixWorld, world); // flushes the quad first
    QueueQuad(0.0f, 0.0f, 4.0f, 4.0f, kGreen);
    BatchFlush();
    // Both quads have the same coordinates. The red one stays at the origin because it was drawn
    // before the matrix changed.
    EXPECT_EQ(PixelAt(1, 1), kRed);
    EXPECT_EQ(PixelAt(31, 21), kGreen);
    EXPECT_EQ(PixelAt(28, 21), kBlack);
}

TEST_F(DrawTest, CullModesFollowClockwiseFrontFaces)
{
    struct Case {
        uint32_t cull;
        bool visible;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
        // Without this clear, the red of the first mode would still be there when the second one
        // hides the quad.
        GR_D3D_Clear(kBlack, 1.0f, 0, 1);
        RenderStateManager::SetRenderState(8, c.cull);
        QueueQuad(0.0f, 0.0f, 10.0f, 10.0f, kRed); // clockwise on screen
        BatchFlush();
        EXPECT_EQ(PixelAt(5, 5), c.visible ? kRed : kBlack) << "cull mode " << c.cull;
    }
}

TEST_F(DrawTest, AlphaTestKeepsOnlyPixelsAboveTheReference)
{
    RenderStateManager::SetRenderState(5, 1);
    RenderStateManager::SetRenderState(10, 128);
    // The reference is 128 and the comparison is strict: an alpha of 0x81 (129) passes, while 0x80
    // (128) equals the reference and is dropped.
    QueueQuad(0.0f, 0.0f, 10.0f, 10.0f, 0x810000FFu);
    QueueQuad(20.0f, 0.0f, 30.0f, 10.0f, 0x800000FFu);
    BatchFlush();
    EXPECT_EQ(PixelAt(5, 5) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(PixelAt(25, 5), kBlack);
}

TEST_F(DrawTest, FogBlendsTowardsTheFogColourByViewDepth)
{
    // Render states hold 32-bit integers, so a float is handed over by its bit pattern and not
    // converted to a whole number.
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    RenderStateManager::SetRenderState(13, 1);
    RenderStateManager::SetRenderState(15, 0xFFFFFF00u); // fog colour cyan-ish: green and blue
    RenderStateManager::SetRenderState(17, bits(0.0f));
    RenderStateManager::SetRenderState(18, bits(32000.0f));
    // The default view puts z = 0 at view depth 16000: half way.
    QueueQuad(0.0f, 0.0f, 10.0f, 10.0f, kRed);
    BatchFlush();
    // With fog from 0 to 32000, depth 16000 mixes equal parts of red and of green with blue, which
    // gives about 0x80 in all three channels.
    EXPECT_TRUE(NearColour(PixelAt(5, 5), 0xFF808080u, 3));
}

TEST_F(DrawTest, ReadPixelsClipsToTheTextureAndZeroesTheRest)
{
    GR_D3D_Clear(kRed, 1.0f, 0, 1);
    uint8_t* p = GR_D3D_ReadPixels(GR_D3D_ScreenTarget(), -5, -5, 10, 10);
    ASSERT_NE(p, nullptr);
    const auto* px = reinterpret_cast<const uint32_t*>(p);
    // Column x and row y of the block show screen pixel (x - 5, y - 5). Entry (4, 4) is thus off
    // the screen at (-1, -1), and entry (5, 5) is the screen's top left pixel.
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(px[4 * 10 + 4], 0u);
    EXPECT_EQ(px[5 * 10 + 4], 0u);
    EXPECT_EQ(px[5 * 10 + 5], kRed);
    EXPECT_EQ(px[9 * 10 + 9], kRed);
    // The block belongs to the caller and comes from the MemoryManager, so it has to go back
    // there.
    MemoryManager::Free(p);
    // An area starting at the right edge has no pixel in common with the target and gives null
    // instead of a zeroed block.
    EXPECT_EQ(GR_D3D_ReadPixels(GR_D3D_ScreenTarget(), kScreenWidth, 0, 4, 4), nullptr);
}

TEST_F(DrawTest, WritePixelsCutsRowsToTheTexture)
{
    D3DTexture* surface = D3DTexture_Create(4, 4, 0, kCreateRenderTarget, 6);
    std::vector<uint32_t> block(8 * 2);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0xFF000000u | static_cast<uint32_t>(i);
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(block.data()), surface, 8, 2);
    // The block is 8 wide and the surface 4, so columns 4 to 7 are dropped. The second row starts
    // at value 8, not 4, because rows advance by the width of the block.
    EXPECT_EQ(PixelAt(3, 0, surface), 0xFF000003u);
    EXPECT_EQ(PixelAt(0, 1, surface), 0xFF000008u);
    GR_D3D_FreeTexture(surface);
}

TEST_F(DrawTest, CopyTextureRegionDrawsTheSourcePartOntoTheTarget)
{
    const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
    D3DTexture* source = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>(texels), 2, 2, nullptr);
    // Copies the single white texel at (1, 1) to (10, 10); the pixel beside it must stay black.
    GR_D3D_CopyTextureRegion(GR_D3D_ScreenTarget(), 10, 10, source, 1, 1, 1, 1);
    EXPECT_EQ(PixelAt(10, 10), kWhite);
    EXPECT_EQ(PixelAt(11, 10), kBlack);
    GR_D3D_FreeTexture(source);
}

TEST_F(DrawTest, PresentCopiesTheFrameAndLeavesBlendingOn)
{
    // Blending is turned off and flushed first, so that finding it on afterwards can only come
    // from ending and presenting the frame.
    RenderStateManager::SetRenderState(12, 0);
    BatchFlush();
    EXPECT_FALSE(g_D3DStateBlock.blendEnable);
    GR_D3D_EndFrame();
    EXPECT_TRUE(GR_D3D_Present());
    EXPECT_TRUE(g_D3DStateBlock.blendEnable);
    EXPECT_EQ(GR_D3D_RenderTargetTop(), 0);
}

// A pixel of the window's back buffer, counted from its bottom left, as
// 0xAABBGGRR.
uint32_t BackBufferPixel(int32_t x, int32_t y)
{
    const auto bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(GLWindow_GetProcAddress("glBindFramebuffer"));
    const auto get = reinterpret_cast<void (*)(GLenum, GLint*)>(GLWindow_GetProcAddress("glGetIntegerv"));
    const auto read = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        GLWindow_GetProcAddress("glReadPixels"));
    // This value matches none of the colours used in the cases, so a missing function fails the
    // comparison.
    if (!bind || !get || !read) return 0xDEADBEEFu;
    GLint previous = 0;
    get(GL_READ_FRAMEBUFFER_BINDING, &previous);
    // Framebuffer 0 is the window's own. The earlier binding is put back below, because the
    // renderer does not know of this change.
    bind(GL_READ_FRAMEBUFFER, 0);
    uint32_t value = 0xDEADBEEFu;
    read(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &value);
    bind(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return value;
}

TEST_F(DrawTest, EveryPresentLeavesItsFrameInTheWindowHoweverItIsPaced)
{
    // The test overwrites pacing fields directly, so the whole struct is kept and restored at the
    // end.
    const FramePacing saved = g_FramePacing;
    // Each case's colour differs from the one before, so a copy left out
    // shows the previous frame.
    const struct {
        const char* name;
        bool pacedBefore;
        int32_t blanksPerFrame;
        bool sleepTiming;
        bool resetDue;
        uint32_t colour;
    } cases[] = {
        {"the first pacing, which sleeps", false, 1, false, false, kRed},
        {"a later pacing, which sleeps", true, 1, false, false, kGreen},
        {"a pacing without vertical blanks", false, 0, false, false, kBlue},
        {"sleep timing", false, 1, true, false, kWhite},
        {"a display reset due", false, 1, false, true, kRed},
    };
    for (const auto& c : cases) {
        GR_D3D_Clear(c.colour, 1.0f, 0, 1);
        GR_D3D_EndFrame();
        FramePacing& p = g_FramePacing;
        // Starting from the saved state keeps what one case's present changed out of the next
        // case.
        p = saved;
        p.vsyncFailed = false;
        p.accumulatedError = 0;
        // A last time of -1 stands for no pacing so far.
        p.lastTime = c.pacedBefore ? Timing_Time() : -1;
        p.verticalBlanksPerFrame = c.blanksPerFrame;
        p.sleepTiming = c.sleepTiming;
        p.resetDue = c.resetDue;
        EXPECT_TRUE(GR_D3D_Present());
        // The middle of the window is read, so it does not matter that rows count from the bottom
        // here. The next frame may be begun only after this look.
        EXPECT_EQ(BackBufferPixel(kScreenWidth / 2, kScreenHeight / 2), c.colour) << c.name;
        GR_D3D_BeginFrame();
    }
    g_FramePacing = saved;
}

// Kept outside the test so that the pump lambda can count without capturing anything.
int pumped = 0;

TEST_F(DrawTest, TheFirstPresentOfADisplayHandlesTheWindowsMessagesTenTimesOrOnce)
{
    const uint32_t savedFlags = g_D3DDisplay.displayFlags;
    Timing_SetMessagePump([] { ++pumped; });
    const struct {
        uint32_t flags;
        int firstPumps;
    } cases[] = {{0, 10}, {kDisplayShowOnce, 1}};
    for (const auto& c : cases) {
        g_D3DDisplay.displayFlags = c.flags;
        // Set by hand to act as a newly opened display. The first present has to clear it, since
        // the second one in this round must not pump at all.
        g_D3DDisplay.firstPresentPending = true;
        pumped = 0;
        GR_D3D_EndFrame();
        EXPECT_TRUE(GR_D3D_Present());
        EXPECT_EQ(pumped, c.firstPumps) << "flags " << c.flags;
        pumped = 0;
        GR_D3D_BeginFrame();
        GR_D3D_EndFrame();
        EXPECT_TRUE(GR_D3D_Present());
        EXPECT_EQ(pumped, 0) << "a later present, flags " << c.flags;
        GR_D3D_BeginFrame();
    }
    Timing_SetMessagePump(nullptr);
    g_D3DDisplay.displayFlags = savedFlags;
}

TEST_F(DrawTest, FreeingAColourTargetIsRefusedUntilItIsReset)
{
    D3DTexture* surface = D3DTexture_Create(4, 4, 0, kCreateRenderTarget, 6);
    GR_D3D_PushRenderTarget();
    GR_D3D_SetRenderTarget(0, surface);
    // With errors suppressed, the refused free can be read from RuntimeErrorRaised and the test
    // goes on.
    RuntimeErrorsSuppressed = true;
    RuntimeErrorRaised = false;
    GR_D3D_FreeTexture(surface);
    EXPECT_TRUE(RuntimeErrorRaised);
    // The refused surface is still bound and intact; only after the pop takes it off the targets
    // can it be freed.
    EXPECT_EQ(GR_D3D_TopRenderTargets().colour[0], surface);
    GR_D3D_PopRenderTarget();
    // Cleared so that the second free is judged by itself and not by the first one's error.
    RuntimeErrorRaised = false;
    GR_D3D_FreeTexture(surface);
    EXPECT_FALSE(RuntimeErrorRaised);
    RuntimeErrorsSuppressed = false;
}

} // namespace

namespace {

// Six floats, a packed colour and two texture coordinates make 36 bytes, the stride passed to
// BatchAllocVertices; the two have to stay in step.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// Two triangles covering rows 0 to 9 between x1 and x2, with all normals facing -z, towards a
// light at negative z.
void QueueLitQuad(float x1, float x2, uint32_t colour)
{
    auto* v = static_cast<LitVertex*>(BatchAllocVertices(kPrimitiveTriangleList, nullptr, 36, 6));
    const float xs[6] = {x1, x2, x2, x2, x1, x1}, ys[6] = {0, 0, 10, 10, 10, 0};
    for (int i = 0; i < 6; ++i) v[i] = {xs[i], ys[i], 0.0f, 0.0f, 0.0f, -1.0f, colour, 0.0f, 0.0f};
}

class LightingTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        std::memcpy(savedLights, g_D3DLights, sizeof savedLights);
        std::memcpy(savedAmbient, g_D3DAmbientColour, sizeof savedAmbient);
        RenderStateManager::SetRenderState(21, 1);
    }
    void TearDown() override
    {
        // The base fixture is taken down first, then the lights are restored. They are plain
        // globals, so the dirty bit is needed for the next draw to pick up the restored values.
        DeviceTest::TearDown();
        std::memcpy(g_D3DLights, savedLights, sizeof savedLights);
        std::memcpy(g_D3DAmbientColour, savedAmbient, sizeof savedAmbient);
        StateDirtyBits |= kDirtyLights;
    }
    D3DLight savedLights[8];
    float savedAmbient[4];
};

TEST_F(LightingTest, AmbientIsAddedAfterTheVertexColourAndPointLightsEndAtTheirRange)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(g_D3DAmbientColour, white, sizeof white);
    StateDirtyBits |= kDirtyLights;
    // If ambient were multiplied by the vertex colour, this quad would come out red.
    QueueLitQuad(0.0f, 10.0f, 0xFF0000FFu);
    BatchFlush();
    EXPECT_EQ(PixelAt(5, 5), 0xFFFFFFFFu) << "a white ambient whatever the vertex colour";

    // A point light in front of the quad (the normal faces -z), 12.25 from
    // every corner: in range it lights by the angle alone (cosine 0.816), out
    // of range not at all.
    std::memset(g_D3DAmbientColour, 0, sizeof g_D3DAmbientColour);
    g_D3DLights[0] = D3DLight{true, 1, {25.0f, 5.0f, -10.0f}, 12.5f, {0.0f, 1.0f, 0.0f, 1.0f}};
    StateDirtyBits |= kDirtyLights;
    QueueLitQuad(20.0f, 30.0f, 0xFFFFFFFFu);
    BatchFlush();
    // 10 / 12.25 = 0.816, and 0.816 * 255 = 208 (0xD0). The light faces the middle of the quad
    // head-on, so a value this low there shows that light is computed at the corners and
    // interpolated.
    EXPECT_TRUE(NearColour(PixelAt(25, 5), 0xFF00D000u, 3));
    // Now the corners, at 12.25, are out of range. The quad goes black although its middle is only
    // 10 away from the light.
    g_D3DLights[0].range = 12.0f;
    StateDirtyBits |= kDirtyLights;
    QueueLitQuad(20.0f, 30.0f, 0xFFFFFFFFu);
    BatchFlush();
    EXPECT_EQ(PixelAt(25, 5), 0xFF000000u);
}

TEST_F(DrawTest, SamplerFilterChangesReachTheBoundStage)
{
    const uint32_t texels[2] = {kBlack, kWhite};
    D3DTexture* texture = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>(texels), 2, 1, nullptr);
    struct Case {
        uint32_t filter;
        uint32_t near;
    };
    for (const Case c : {Case{0, kBlack}, Case{1, 0xFF404040u}}) {
        RenderStateManager::SetSamplerState(0, 0, c.filter);
        RenderStateManager::SetSamplerState(0, 1, c.filter);
        RenderStateManager::SetSamplerState(0, 2, 1);
        RenderStateManager::SetSamplerState(0, 3, 1);
        QueueQuad(0.0f, 0.0f, 32.0f, 4.0f, kWhite, texture);
        BatchFlush();
        // Column 12 samples at u = 12.5 / 32: a quarter of the way from black's
        // centre to white's.
        EXPECT_TRUE(NearColour(PixelAt(12, 1), c.near, 12)) << "filter " << c.filter;
    }
    GR_D3D_FreeTexture(texture);
}

} // namespace

namespace {

TEST_F(DrawTest, AMultisampledSurfaceIsResolvedOnceWhenSampledAfterDrawing)
{
    if (!(g_D3DDisplay.multisampleMask & 4)) GTEST_SKIP() << "no 4-sample targets";
    // The level is global, so it is raised just while the surface is created and bound, then set
    // back to 0 so that later targets do not get samples too.
    g_D3DDisplay.multisampleLevel = 4;
    D3DTexture* surface = D3DTexture_Create(16, 16, 0, kCreateRenderTarget | kCreateDepth, 6);
    GR_D3D_PushRenderTarget();
    GR_D3D_SetRenderTarget(0, surface);
    g_D3DDisplay.multisampleLevel = 0;
    ASSERT_TRUE(surface->resources->flags & kResourcesMultisampled);
    GR_D3D_SetViewport(0, 0, 16, 16);
    GR_D3D_SetOrthoProjection(16.0f, -16.0f, 1.0f, 32000.0f);
    GR_D3D_Clear(kBlack, 1.0f, 0, 3);
    auto* v = static_cast<TexVertex*>(BatchAllocVertices(kPrimitiveTriangleList, nullptr, 24, 3));
    v[0] = {0, 0, kWhite, 0.0f, 0.0f, 0.0f};
    v[1] = {0, 0, kWhite, 16.0f, 0.0f, 0.0f};
    v[2] = {0, 0, kWhite, 0.0f, 16.0f, 0.0f};
    // The triangle is still queued; the pop draws it into the surface, which marks the surface as
    // drawn into.
    GR_D3D_PopRenderTarget();
    GR_D3D_SetViewport(0, 0, kScreenWidth, kScreenHeight);
    EXPECT_TRUE(surface->resources->flags & kResourcesDrawnInto);

    // Binding the surface as a texture is what resolves its samples and clears the mark, so
    // binding it again without new drawing has nothing left to resolve.
    GR_D3D_SetTexture(1, surface, false);
    EXPECT_FALSE(surface->resources->flags & kResourcesDrawnInto);
    EXPECT_EQ(PixelAt(2, 2, surface), kWhite);
    EXPECT_EQ(PixelAt(14, 14, surface), kBlack);
    // The centre of this pixel is (7.5, 8.5), exactly on the edge x + y = 16, so only some of its
    // samples are covered and the value lies between black and white.
    const uint32_t edge = PixelAt(7, 8, surface) & 0xFF;
    EXPECT_GT(edge, 0u) << "the diagonal edge is smoothed";
    EXPECT_LT(edge, 255u);
    // Unbound first, so that stage 1 does not keep a freed texture.
    GR_D3D_SetTexture(1, nullptr, false);
    GR_D3D_FreeTexture(surface);
}

} // namespace
