/*
 * Draws health bars, primitives and clears through the script built-ins and reads single pixels
 * back to see what reached the screen. Drawing is batched, so pixels are read through a helper
 * that flushes first. The draw colour and circle precision persist between calls and are set again
 * once a test is done with them.
 */
#include <gtest/gtest.h>

#include "builtin_calls.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"

namespace {

class ShapeBuiltinsTest : public DeviceTest {
protected:
    void TearDown() override
    {
        b.Call("draw_set_colour", {Num(0)});
        DeviceTest::TearDown();
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        BatchFlush();
        return PixelAt(x, y);
    }
    BuiltinCalls b;
};

TEST_F(ShapeBuiltinsTest, HealthbarColourFollowsTheAmount)
{
    // The bar spans x 0 to 39 and is sampled at x 5 and 35, so a half-full bar covers the first
    // sample but not the second.
    struct Case {
        double amount;
        uint32_t atLeft, atRight;
    } cases[] = {
        {150, 0xFF00FF00u, 0xFF00FF00u},  // clamped to 100: the whole bar in the max colour
        {50, 0xFF008080u, 0xFF000000u},   // half the bar in the middle colour (127.5 rounds to 128)
        {-5, 0xFF000000u, 0xFF000000u},   // no bar
    };
    for (const Case& c : cases) {
        b.Call("draw_clear", {Num(0)});
        // The white back colour must not show, since the flags at the end are 0; an empty bar
        // therefore leaves the cleared black.
        b.Call("draw_healthbar", {Num(0), Num(0), Num(39), Num(9), Num(c.amount), Num(0xFFFFFF), Num(0x0000FF),
                                  Num(0x00FF00), Num(0), Num(0), Num(0)});
        EXPECT_TRUE(NearColour(Pixel(5, 5), c.atLeft)) << c.amount;
        EXPECT_TRUE(NearColour(Pixel(35, 5), c.atRight)) << c.amount;
    }
}

TEST_F(ShapeBuiltinsTest, PrimitiveSubmitsWholeTrianglesOnly)
{
    b.Call("draw_clear", {Num(0)});
    b.Call("draw_set_colour", {Num(0xFFFFFF)});
    b.Call("draw_primitive_begin", {Num(4)});
    // Five vertices make one triangle from the first three. The last two lie near 42, 41, where a
    // wrongly completed triangle would show.
    for (auto [x, y] : {std::pair{0, 0}, {30, 0}, {0, 30}, {40, 40}, {45, 40}}) b.Call("draw_vertex", {Num(x), Num(y)});
    b.Call("draw_primitive_end", {});
    EXPECT_EQ(Pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(42, 41), 0xFF000000u) << "the two extra vertices make no triangle";

    b.Call("draw_clear", {Num(0)});
    // With only two vertices not even one triangle is complete, so the screen stays black.
    b.Call("draw_primitive_begin", {Num(4)});
    b.Call("draw_vertex", {Num(0), Num(0)});
    b.Call("draw_vertex", {Num(30), Num(0)});
    b.Call("draw_primitive_end", {});
    EXPECT_EQ(Pixel(5, 1), 0xFF000000u);
}

TEST_F(ShapeBuiltinsTest, ClearAlphaAndBadInputs)
{
    // An alpha of 0.5 is 127.5 of 255, so the comparison allows for rounding either way.
    b.Call("draw_clear_alpha", {Num(0x0000FF), Num(0.5)});
    EXPECT_TRUE(NearColour(Pixel(1, 1), 0x7F0000FFu));
    EXPECT_EQ(b.ErrorOf("draw_path", {Num(-1), Num(0), Num(0), Num(1)}), "Trying to drawn non-existing path.");
    EXPECT_EQ(b.ErrorOf("draw_primitive_begin_texture", {Num(4), Num(5000)}), "Illegal texture supplied.");
    // 63 is brought down to 60, neither kept nor raised to 64.
    b.Call("draw_set_circle_precision", {Num(63)});
    EXPECT_EQ(b.Real("draw_get_circle_precision", {}), 60);
    b.Call("draw_set_circle_precision", {Num(24)});
}

} // namespace
