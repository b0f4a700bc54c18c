/*
 * Tests the text built-ins with the built-in font: how alignment values are stored, how strings
 * are measured, and where aligned text lands on the screen. Font metrics are not written down as
 * numbers; heights are given as multiples of one measured line, and positions are checked by
 * whether areas hold lit pixels. Font, alignment and colour are lasting draw state, so each test
 * sets what it relies on.
 */
#include <gtest/gtest.h>

#include "asset/font_builtin.h"
#include "builtin_calls.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"

namespace {

class TextBuiltinsTest : public DeviceTest {
protected:
    // Alignment and colour would otherwise carry over into the next test.
    void TearDown() override
    {
        b.Call("draw_set_halign", {Num(0)});
        b.Call("draw_set_valign", {Num(0)});
        b.Call("draw_set_colour", {Num(0)});
        DeviceTest::TearDown();
        GR_Text_FreeDefaultFont();
    }
    // Whether any pixel of the columns [x1, x2) and rows [y1, y2) is lit.
    bool AnyLit(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        // Text is batched, so without a flush the pixels would not show it yet.
        BatchFlush();
        // Alpha is masked off, because the black background is opaque and would count as lit.
        for (int32_t y = y1; y < y2; ++y)
            for (int32_t x = x1; x < x2; ++x)
                if ((PixelAt(x, y) & 0xFFFFFFu) != 0) return true;
        return false;
    }
    BuiltinCalls b;
};

TEST_F(TextBuiltinsTest, AlignmentKeepsOnlyItsThreeValues)
{
    // Values are cut to whole numbers first, so 0.5 gives 0 and 1.9 gives 1; results outside 0 to
    // 2 become 0.
    const std::pair<double, double> cases[] = {{1, 1}, {2, 2}, {3, 0}, {-1, 0}, {0.5, 0}, {1.9, 1}};
    for (auto [set, got] : cases) {
        b.Call("draw_set_halign", {Num(set)});
        EXPECT_EQ(b.Real("draw_get_halign", {}), got) << set;
        b.Call("draw_set_valign", {Num(set)});
        EXPECT_EQ(b.Real("draw_get_valign", {}), got) << set;
    }
}

TEST_F(TextBuiltinsTest, MeasuresLinesInTheDefaultFont)
{
    b.Call("draw_set_font", {Num(-1)});
    EXPECT_EQ(b.Real("draw_get_font", {}), -1);
    const double h = b.Real("string_height", {Str("a")});
    // A height of 0 would make all the comparisons with multiples of h pass without meaning.
    ASSERT_GT(h, 0);
    EXPECT_EQ(b.Real("string_height", {Str("")}), 0);
    // A break at the very end adds no line, so "a\n" is one line high and "a\n\n" two; "\r\n"
    // below counts as a single break.
    EXPECT_EQ(b.Real("string_height", {Str("a\n")}), h);
    EXPECT_EQ(b.Real("string_height", {Str("a\n\n")}), 2 * h);
    EXPECT_EQ(b.Real("string_height", {Str("ab\ncd\r\nlonger")}), 3 * h);
    // The width of several lines is that of the widest one.
    EXPECT_EQ(b.Real("string_width", {Str("ab\ncd\r\nlonger")}), b.Real("string_width", {Str("longer")}));
    // The second argument is the line separation, which must not affect the width.
    EXPECT_EQ(b.Real("string_width_ext", {Str("ab cd"), Num(5), Num(-1)}),
              b.Real("string_width_ext", {Str("ab cd"), Num(99), Num(-1)}));
    // Three lines have two separations of 20 between them, plus the height of one line: h + 40.
    EXPECT_EQ(b.Real("string_height_ext", {Str("a\nb\nc"), Num(20), Num(-1)}), h + 40);
    EXPECT_EQ(b.Real("string_height", {Str("#")}), h) << "a number sign is no line break";
}

TEST_F(TextBuiltinsTest, AlignmentPlacesTheTextAroundThePoint)
{
    b.Call("draw_set_font", {Num(-1)});
    b.Call("draw_set_colour", {Num(0xFFFFFF)});
    // The value 2 means right for the horizontal and bottom for the vertical alignment, so the
    // text must lie left of and above 40, 30.
    b.Call("draw_set_halign", {Num(2)});
    b.Call("draw_set_valign", {Num(2)});
    b.Call("draw_text", {Num(40), Num(30), Str("WW")});
    EXPECT_TRUE(AnyLit(0, 0, 40, 30));
    // The area starts two pixels past the point, which leaves room for glyph edges that reach
    // slightly over it.
    EXPECT_FALSE(AnyLit(42, 0, kScreenWidth, kScreenHeight)) << "right-aligned text ends at x";
    EXPECT_FALSE(AnyLit(0, 32, kScreenWidth, kScreenHeight)) << "bottom-aligned text ends at y";
}

} // namespace
