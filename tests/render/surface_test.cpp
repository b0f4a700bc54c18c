/*
 * Checks drawing into surfaces, copying them to bitmaps and the stack of render targets. Setting a
 * target pushes an entry, and resetting pops it and brings the earlier target, viewport and view
 * back, so the calls have to balance. Misuse is reported by an HVQESException, whose message the
 * tests compare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/bitmap.h"
#include "render/d3d_functions.h"
#include "render/draw_state.h"
#include "render/graphics_device.h"
#include "render/primitive_draw.h"
#include "render/surface.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "value/runtime_error.h"
#include "render_fixture.h"

namespace {

// Red sits in the low byte and alpha in the top byte, the same layout PixelAt returns.
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u;

class SurfaceTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        GR_SetView(0, 0, kScreenWidth, kScreenHeight, 0);
        GR_SetViewport(0, 0, kScreenWidth, kScreenHeight);
        GR_SetDepth(0);
        GR_SetAlpha(1.0);
    }
    // Targets are popped before the surfaces are freed, so none is freed while bound. The device
    // fixture's own teardown comes last.
    void TearDown() override
    {
        while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
        GR_Surface_FreeAll();
        DeviceTest::TearDown();
    }

    // Returns the message of the exception the call throws. An empty string means nothing was
    // thrown, and a search for a message text then fails the check.
    static std::string ErrorOf(bool (*call)(int32_t, int32_t), int32_t a, int32_t b)
    {
        try {
            call(a, b);
        } catch (const HVQESException& e) {
            return e.message;
        }
        return "";
    }
};

TEST_F(SurfaceTest, DrawingIntoASurfaceAndThenDrawingItOnTheScreen)
{
    const int32_t id = GR_Surface_Create(16, 16, -1);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id));
    EXPECT_EQ(g_D3DViewport.width, 16);
    EXPECT_EQ(g_CurrentView.width, 16);
    GR_Draw_Clear(kRed);
    GR_SetColour(0x00FF00);
    GR_Draw_Rectangle(0, 0, 7, 7, false);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_D3DViewport.width, kScreenWidth) << "the saved viewport and view come back";
    EXPECT_EQ(g_CurrentView.width, kScreenWidth);

    // The 16 by 16 surface is drawn at double size over pixels 10 to 41. Pixel 11 shows texel 0,
    // which is green, pixel 40 shows texel 15, which is red, and 43 lies outside.
    EXPECT_TRUE(GR_Surface_DrawStretched(id, 10, 10, 32, 32, 0xFFFFFF, 1));
    BatchFlush();
    EXPECT_EQ(PixelAt(11, 11), kGreen);
    EXPECT_EQ(PixelAt(40, 40), kRed);
    EXPECT_EQ(PixelAt(43, 43), kBlack);

    // The copied region starts at x = -2, so p[0] and p[1] lie left of the surface, p[2] is column
    // 0 and p[9] is column 7, still inside the green rectangle. The caller owns the bitmap.
    std::unique_ptr<TBitmap> grab(GR_Surface_CopyToTBitmap(id, -2, 0, 10, 1));
    ASSERT_NE(grab, nullptr);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    grab->Lock(0, &row, &pitch);
    uint32_t p[10];
    std::memcpy(p, row, sizeof p);
    EXPECT_EQ(p[0], 0u) << "outside the surface";
    EXPECT_EQ(p[1], 0u);
    EXPECT_EQ(p[2], kGreen);
    EXPECT_EQ(p[9], kGreen);
}

TEST_F(SurfaceTest, IdsCountUpwardsAndResizingATargetIsRefused)
{
    // Declarators are initialised from left to right, so the three ids are handed out in the order
    // a, b, c.
    const int32_t a = GR_Surface_Create(4, 4, -1), b = GR_Surface_Create(4, 4, -1), c = GR_Surface_Create(4, 4, -1);
    GR_Surface_Free(b, false);
    const int32_t d = GR_Surface_Create(4, 4, -1);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(d, c + 1) << "the counter is already past the freed id";
    EXPECT_EQ(GR_Surface_GetWidth(b), -1);
    EXPECT_EQ(GR_Surface_GetWidth(kNoApplicationSurface), g_ApplicationSurfaceWidth);

    ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    ASSERT_TRUE(GR_Surface_SetTarget(0, c));
    // Popping c makes a the current target again, so the resize must throw. After the next reset a
    // is no longer in use and the same resize succeeds.
    ASSERT_TRUE(GR_Surface_ResetTarget());
    try {
        GR_Surface_Resize(a, 8, 8);
        ADD_FAILURE() << "resizing a saved target must fail";
    } catch (const HVQESException& e) {
        EXPECT_NE(std::string(e.message).find("Surface in use via surface_set_target()"), std::string::npos);
    }
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_TRUE(GR_Surface_Resize(a, 8, 8));
    EXPECT_EQ(GR_Surface_GetWidth(a), 8);
    try {
        GR_Surface_ResetTarget();
        ADD_FAILURE();
    } catch (const HVQESException& e) {
        EXPECT_EQ(std::string(e.message),
                  "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    }
}

TEST_F(SurfaceTest, AnOuterResetUndoesInnerSlotsAndTheStacksHaveTheirLimits)
{
    const int32_t a = GR_Surface_Create(4, 4, -1), b = GR_Surface_Create(4, 4, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    ASSERT_TRUE(GR_Surface_SetTarget(1, b));
    EXPECT_EQ(GR_Surface_GetTargetExt(1), b);
    EXPECT_TRUE(GR_Surface_IsTarget(b));
    // One reset undoes both calls: popping the entry of slot 0 also releases slot 1, which was set
    // after it.
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(GR_Surface_GetTargetExt(1), -1);
    EXPECT_EQ(GR_Surface_GetTarget(), -1);

    // Re-binding the same surface pushes entries without touching the
    // back-end's stack: 17 fit, the 18th is refused.
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    EXPECT_NE(ErrorOf(GR_Surface_SetTarget, 0, a).find("Surface stack is full"), std::string::npos);
    while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();

    // Changing the target each time: the back-end refuses its 9th level,
    // after the entry was pushed.
    int32_t ids[9];
    for (int32_t& id : ids) id = GR_Surface_Create(4, 4, -1);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(GR_Surface_SetTarget(0, ids[i]));
    EXPECT_EQ(ErrorOf(GR_Surface_SetTarget, 0, ids[8]),
              "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // Eight bindings and the refused one make nine entries, which the teardown pops.
    EXPECT_EQ(GR_Surface_StackCount(), 9);
    // The stack is still at the back-end's limit here, so this message shows that the surface's
    // existence is checked before that limit.
    EXPECT_NE(ErrorOf(GR_Surface_SetTarget, 0, 12345).find("does not exist"), std::string::npos);
}

} // namespace
