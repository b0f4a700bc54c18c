/*
 * Checks the colour built-ins in three steps: pure colour arithmetic from a table of cases, the
 * global draw colour and alpha, and pixels read back from a render target. Colours hold red in the
 * low byte, then green, then blue, with alpha on top where it is present. The draw state is shared
 * between tests, so those that change it set it back.
 */
#include <gtest/gtest.h>

#include "builtin_calls.h"
#include "render/draw_state.h"
#include "render_fixture.h"

namespace {

struct ColourCase {
    const char* name;
    std::vector<double> args;
    double expected;
};

TEST(ColourBuiltins, MakeSplitAndBlendColours)
{
    BuiltinCalls b;
    // Hue, saturation and value run from 0 to 255, so a third of the circle, green, is 85.
    // Channels given to make_colour_rgb are not cut to a byte: a red of 256 spills over into
    // green. A half blend of 0 and 255 gives 128.
    const ColourCase cases[] = {
        {"make_colour_rgb", {255, 0, 0}, 255},
        {"make_colour_rgb", {0, 0, 255}, 0xFF0000},
        {"make_color_rgb", {256, 0, 0}, 256},
        {"colour_get_green", {0x123456}, 0x34},
        {"colour_get_blue", {-1}, 255},
        {"make_colour_hsv", {0, 0, 255}, 0xFFFFFF},
        {"make_colour_hsv", {255, 255, 255}, 0x0000FF},
        {"make_colour_hsv", {-10, 300, 128}, 128},
        {"make_colour_hsv", {85, 255, 255}, 0x00FF00},
        {"colour_get_hue", {0x00FF00}, 85},
        {"colour_get_hue", {0xFF0000}, 170},
        {"colour_get_hue", {0xFFFFFF}, 0},
        {"colour_get_saturation", {0xFFFFFF}, 0},
        {"colour_get_saturation", {0}, 0},
        {"colour_get_value", {0x000080}, 128},
        {"merge_colour", {0x123456, 0xABCDEF, 0}, 0x123456},
        {"merge_colour", {0x123456, 0xABCDEF, 1}, 0xABCDEF},
        {"merge_colour", {0, 0xFFFFFF, 0.5}, 0x808080},
        // Amounts outside 0..1 wrap in each channel: 100 x 3 = 300 -> 44.
        {"merge_color", {0, 100, 3}, 44},
    };
    for (const ColourCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Num(a));
        EXPECT_NEAR(b.Real(c.name, args), c.expected, 1e-4) << c.name << " " << c.args[0];
    }
}

TEST(ColourBuiltins, DrawColourAndAlphaKeepEachOther)
{
    BuiltinCalls b;
    b.Call("draw_set_alpha", {Num(0.5)});
    // 0.5 x 255 is 127.5, stored as 127, so reading the alpha back gives 127/255 and not 0.5.
    EXPECT_EQ(g_DrawAlpha, 127);
    EXPECT_DOUBLE_EQ(b.Real("draw_get_alpha", {}), static_cast<double>(127.0f / 255.0f));
    b.Call("draw_set_colour", {Num(0x7123456)});
    EXPECT_EQ(g_DrawColour, 0x7F123456u) << "the colour keeps only its low 24 bits under the alpha";
    EXPECT_EQ(b.Real("draw_get_color", {}), 0x123456);
    // Alpha is limited to 0..1 before scaling: 2 acts as 1, and -1 as 0.
    b.Call("draw_set_alpha", {Num(2)});
    EXPECT_EQ(g_DrawColour, 0xFF123456u);
    b.Call("draw_set_alpha", {Num(-1)});
    EXPECT_EQ(g_DrawAlpha, 0);
    EXPECT_EQ(g_DrawColour, 0x00123456u);
    // Puts back opaque black for the tests that follow.
    b.Call("draw_set_alpha", {Num(1)});
    b.Call("draw_set_colour", {Num(0)});
}

class GetPixelTest : public DeviceTest {};

TEST_F(GetPixelTest, ReadsTheTargetAfterEarlierDrawing)
{
    BuiltinCalls b;
    b.Call("draw_clear", {Num(0xFF0000)});
    b.Call("draw_set_colour", {Num(0x0000FF)});
    b.Call("draw_rectangle", {Num(4), Num(4), Num(12), Num(12), Num(0)});
    // The ext form includes alpha in the top byte, while the plain form returns just the 24-bit
    // colour.
    EXPECT_EQ(b.Real("draw_getpixel_ext", {Num(8), Num(8)}), 0xFF0000FFu) << "the pending rectangle is flushed first";
    EXPECT_EQ(b.Real("draw_getpixel", {Num(20), Num(20)}), 0xFF0000);
    EXPECT_EQ(b.Real("draw_getpixel_ext", {Num(-5), Num(500)}), 0) << "a point off the target";
    b.Call("draw_set_colour", {Num(0)});
}

} // namespace
