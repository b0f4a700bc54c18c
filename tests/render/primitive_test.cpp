/*
 * Draws shapes through the primitive functions and checks either the pixels that reach the screen
 * target or the number of vertices waiting in the batch. Drawing calls only queue vertices, so
 * BatchFlush has to run before a pixel is read, whereas a vertex count is taken before the flush.
 * Colours given to the drawing functions have red in the low byte, and pixels read back carry
 * alpha in the top byte.
 */
#include <gtest/gtest.h>

#include "render/d3d_functions.h"
#include "render/draw_state.h"
#include "render/primitive_draw.h"
#include "render/render_state_manager.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "render_fixture.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

class PrimitiveTest : public DeviceTest {
protected:
    // Drawing colour, alpha and depth are not touched by the base setup, so they are set here to
    // white, opaque and 0. Otherwise a test would inherit what the previous one left.
    void SetUp() override
    {
        DeviceTest::SetUp();
        GR_SetView(0, 0, kScreenWidth, kScreenHeight, 0);
        GR_SetDepth(0);
        GR_SetColour(0xFFFFFF);
        GR_SetAlpha(1.0);
    }
};

TEST_F(PrimitiveTest, RectanglesTakeTheFarCornerPlusOneWhicheverWayRoundTheyAreGiven)
{
    GR_SetColour(0x00FF00);
    GR_Draw_Rectangle(2, 2, 10, 10, false);
    // One is added to the second corner as given, not to the larger one. The first call spans 2 to
    // 11 and lights 2 to 10; the reversed one spans 30 to 21 and lights 21 to 29, leaving both 20
    // and 30 dark.
    GR_Draw_Rectangle(30, 30, 20, 20, false);
    BatchFlush();
    struct Case {
        int32_t x, y;
        bool lit;
    } cases[] = {{2, 2, true},   {10, 10, true},  {11, 11, false}, {1, 2, false},
                 {20, 20, false}, {21, 21, true}, {29, 29, true},  {30, 30, false}};
    for (const Case& c : cases)
        EXPECT_EQ(PixelAt(c.x, c.y), c.lit ? 0xFF00FF00u : kBlack) << c.x << "," << c.y;
}

TEST_F(PrimitiveTest, DrawingColourCarriesTheCurrentAlpha)
{
    RenderStateManager::SetRenderState(12, 1);
    GR_SetColour(0x0000FF);
    GR_SetAlpha(0.5);
    // 0.5 * 255 = 127.5 is cut to 127, which is 0x7F.
    EXPECT_EQ(GR_GetColour(), 0x7F0000FFu);
    GR_Draw_Rectangle(4, 4, 8, 8, false);
    BatchFlush();
    // Blended over black, red comes out near 0x7F. The top byte is forced to 0xFF because only the
    // colour channels are being compared.
    EXPECT_TRUE(NearColour(PixelAt(6, 6) | 0xFF000000u, 0xFF00007Fu));
}

TEST_F(PrimitiveTest, FilledCirclesAndOutlinesReserveOneVertexRunPerPrecisionStep)
{
    // Values are held between 4 and 64 and rounded down to a multiple of 4, so 30 becomes 28. The
    // last entry, 24, stays in force for the circles below.
    const int32_t precisions[][2] = {{2, 4}, {30, 28}, {100, 64}, {24, 24}};
    for (const auto& p : precisions) {
        GR_Draw_SetCirclePrecision(p[0]);
        EXPECT_EQ(GR_Draw_GetCirclePrecision(), p[1]);
    }
    BatchFlush();
    GR_Draw_Circle(20, 20, 6, false);
    // 24 steps take one triangle of three vertices each, giving 72. The outline needs 24 points
    // and one more to close it, giving 25.
    EXPECT_EQ(Batch_VertexCount(), 72);
    BatchFlush();
    GR_Draw_Circle(20, 20, 6, true);
    EXPECT_EQ(Batch_VertexCount(), 25);
    BatchFlush();
    GR_Draw_Circle(40, 20, 6, false);
    BatchFlush();
    EXPECT_EQ(PixelAt(41, 21), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(41 + 8, 21), kBlack);
}

TEST_F(PrimitiveTest, HealthbarBlendsItsColoursByAmountAndDrawsNothingAtZero)
{
    EXPECT_EQ(Colour_Lerp(0x00FFFF, 0x00FF00, 0.5f), 0x00FF80u) << "halves round to even";
    // An amount of 75 lies halfway between the middle and the full colour, hence the same 0x00FF80
    // as above. The bar fills 75% of 40, up to x = 30, and with no back drawn x = 35 stays black.
    GR_Draw_Healthbar(0, 0, 40, 9, 75, 0x0000FF, 0x0000FF, 0x00FFFF, 0x00FF00, 0, false, false);
    BatchFlush();
    EXPECT_EQ(PixelAt(5, 5), 0xFF00FF80u);
    EXPECT_EQ(PixelAt(35, 5), kBlack) << "75% of the width from the left";

    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    GR_Draw_Healthbar(0, 20, 40, 29, 0, 0xFF0000, 0x0000FF, 0x00FFFF, 0x00FF00, 0, true, false);
    BatchFlush();
    EXPECT_EQ(PixelAt(5, 25), 0xFFFF0000u) << "only the back";
}

TEST_F(PrimitiveTest, EachShapeCoversItsAreaAndLeavesTheRestAlone)
{
    // The clear points sit where a wrong shape would show. For the filled ellipse, (12, 12) is
    // inside the bounding box but outside the curve: 0.81 + 0.64 is more than 1. A litX of -1
    // means that no lit pixel is expected.
    struct Case {
        const char* name;
        void (*draw)();
        int32_t litX, litY, clearX, clearY;
    } cases[] = {
        {"wide line", [] { GR_Draw_LineWidth(4, 20, 40, 20, 6); }, 20, 23, 20, 26},
        {"zero-length wide line", [] { GR_Draw_LineWidth(4, 20, 4, 20, 6); }, -1, -1, 5, 21},
        {"filled ellipse", [] { GR_Draw_EllipseCurrent(10, 10, 50, 30, false); }, 30, 20, 12, 12},
        {"outlined ellipse", [] { GR_Draw_EllipseCurrent(10, 10, 50, 30, true); }, 51, 21, 30, 20},
        {"rounded rectangle", [] { GR_Draw_RoundRect(10, 10, 50, 30, 12, 12, false); }, 30, 12, 11, 11},
        {"outlined triangle", [] { GR_Draw_Triangle(10, 10, 40, 10, 10, 40, true); }, 20, 11, 15, 15},
        {"filled triangle", [] { GR_Draw_Triangle(10, 10, 40, 10, 10, 40, false); }, 15, 15, 35, 35},
        {"arrow head", [] { GR_Draw_Arrow(5, 20, 45, 20, 10); }, 43, 21, 30, 25},
    };
    for (const Case& c : cases) {
        GR_D3D_Clear(kBlack, 1.0f, 0, 1);
        c.draw();
        BatchFlush();
        if (c.litX >= 0) {
            bool lit = false; // a line may fall either side of a pixel edge: look at the neighbours too
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) lit = lit || PixelAt(c.litX + dx, c.litY + dy) == 0xFFFFFFFFu;
            EXPECT_TRUE(lit) << c.name;
        }
        EXPECT_EQ(PixelAt(c.clearX, c.clearY), kBlack) << c.name;
    }
}

TEST_F(PrimitiveTest, QuadColoursMarkCornersInCornerIdMode)
{
    // The corner number is stored in two bits of the colour: its low bit in bit 0 and its high bit
    // in bit 16. Corner 1 of white thus becomes 0xFEFFFF and corner 2 0xFFFFFE.
    g_CornerIdMode = true;
    const uint32_t* c = GR_GetQuadColours(0xFFFFFF, 0.5f);
    EXPECT_EQ(c[0], 0x7FFEFFFEu);
    EXPECT_EQ(c[1], 0x7FFEFFFFu);
    EXPECT_EQ(c[2], 0x7FFFFFFEu);
    EXPECT_EQ(c[3], 0x7FFFFFFFu);
    c = GR_GetQuadColours(0x123456, 1.0f);
    EXPECT_EQ(c[0], 0xFF123456u & 0xFFFEFFFEu);
    EXPECT_EQ(c[3], 0xFF123456u | 0x10001u);
    // The mode is global, so it must be switched off before ordinary colours are checked and
    // before other tests draw.
    g_CornerIdMode = false;
    c = GR_GetQuadColours(0xFFFFFF, 2.0f);
    EXPECT_EQ(c[0], 0xFFFFFFFFu) << "alpha above 1 gives 255";
    GR_GetQuadColours(0xFFFFFF, 1.0f);
}

TEST_F(PrimitiveTest, UserPrimitivesDrawWhatWasBuiltAndRefuseAnIllegalTexture)
{
    GR_Primitive_Begin(4);
    GR_Primitive_AddVertexColour(0, 0, 0x0000FF, 1.0f);
    GR_Primitive_AddVertexColour(20, 0, 0x0000FF, 1.0f);
    GR_Primitive_AddVertexColour(0, 20, 0x0000FF, 1.0f);
    GR_Primitive_AddVertex(50, 50); // one vertex short of a second triangle
    GR_Primitive_End();
    BatchFlush();
    EXPECT_EQ(PixelAt(2, 2), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(18, 18), kBlack);

    EXPECT_FALSE(GR_Primitive_BeginTexture(4, 5));
    // -1 stands for no texture and is accepted, while the index 5 is refused.
    EXPECT_TRUE(GR_Primitive_BeginTexture(4, -1));
    EXPECT_FALSE(GR_Primitive_BeginTexture(4, 0x7FFF0000)) << "an address that is no page entry is refused";

    GR_Primitive_Begin(1);
    for (int i = 0; i < 1100; ++i) GR_Primitive_AddVertex(static_cast<float>(i % 60), 40);
    // Flushing before GR_Primitive_End empties the batch, so the count afterwards belongs to this
    // primitive alone: 1001 of the 1100 vertices.
    BatchFlush();
    GR_Primitive_End();
    EXPECT_EQ(Batch_VertexCount(), 1001) << "vertices past the 1001st are dropped";
}

} // namespace
