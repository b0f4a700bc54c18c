/*
 * Checks the geometry and colours of text without a device: Font_LayoutLine turns a FontLine into
 * quads, and the tests compare their corners, texture edges and colours with values worked out by
 * hand. SetUp loads two fonts that differ only in which glyph holds the kerning pair. Corners run
 * clockwise from the top left, so x[0] and y[0] are the top-left corner and x[2] and y[2] the
 * bottom-right one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/font.h"
#include "asset/font_draw.h"
#include "asset/font_table.h"
#include "font_fixture.h"
#include "render/draw_state.h"

namespace {

// Font 0: 'A' and 'V' (V kerned -2 after A), ' ', page entry at (100, 50),
// ascender offset 2. Font 1: the same with the pair on 'A' under 'V' instead.
class FontLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestFont kerned;
        kerned.entryX = 100;
        kerned.entryY = 50;
        kerned.ascenderOffset = 2;
        kerned.ascender = 12;
        kerned.glyphs = {{32, 0, 0, 2, 16, 4, 0, {}}, {'A', 10, 20, 8, 14, 10, 1, {}}, {'V', 30, 20, 8, 14, 10, 0, {{'A', -2}}}};
        TestFont other = kerned;
        // The pair now sits on the earlier glyph. Kerning is looked up in the later one, so this
        // font must lay out "AV" as if it had no pairs.
        other.glyphs[1].pairs = {{'V', -2}};
        other.glyphs[2].pairs.clear();
        image.FontChunk({image.FontRecord(kerned, 17), image.FontRecord(other, 17)});
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use fonts 0
        // and 1 without checking them.
        ASSERT_TRUE(Font_Load(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.payload,
                              image.length, 17, &error))
            << error;
    }
    void TearDown() override { Font_Init(); }

    static std::vector<FontQuad> Layout(CFont* font, FontLine line)
    {
        std::vector<FontQuad> quads;
        Font_LayoutLine(font, line, &quads);
        return quads;
    }
    static FontLine Line(const uint32_t* text, FontLineStyle style = FontLineStyle::Plain)
    {
        FontLine line;
        line.style = style;
        line.text = text;
        // Only the first colour is set, which is enough for a line in one colour; the Colour style
        // needs all four.
        line.colours[0] = 0xFFFFFF;
        return line;
    }

    FontImage image;
};

TEST_F(FontLayoutTest, QuadsCarryTheBorderTheAscenderAndThePageOffset)
{
    const uint32_t text[] = {'A', 0};
    FontLine line = Line(text);
    line.x = 40;
    line.y = 60;
    const std::vector<FontQuad> quads = Layout(Font_Get(0), line);
    ASSERT_EQ(quads.size(), 1u);
    const FontQuad& q = quads[0];
    // left = offset + X - 1, top = Y - ascender offset - 1; the cell is w + 2 by h + 2.
    EXPECT_FLOAT_EQ(q.x[0], 40);
    EXPECT_FLOAT_EQ(q.y[0], 57);
    EXPECT_FLOAT_EQ(q.x[2], 50);
    EXPECT_FLOAT_EQ(q.y[2], 73);
    // Page offset plus glyph position less the one-texel border: 100 + 10 - 1 = 109 and 50 + 20 -
    // 1 = 69. The far edges add the 10 x 16 cell, giving 119 and 85.
    EXPECT_FLOAT_EQ(q.texLeft, 109);
    EXPECT_FLOAT_EQ(q.texTop, 69);
    EXPECT_FLOAT_EQ(q.texRight, 119);
    EXPECT_FLOAT_EQ(q.texBottom, 85);
}

TEST_F(FontLayoutTest, KerningPairsApplyOnlyToTheFollowingGlyph)
{
    const uint32_t av[] = {'A', 'V', 0};
    for (float scale : {1.0f, 2.0f}) {
        Font_Get(0)->scaleX = Font_Get(1)->scaleX = scale;
        const std::vector<FontQuad> kerned = Layout(Font_Get(0), Line(av));
        const std::vector<FontQuad> plain = Layout(Font_Get(1), Line(av));
        ASSERT_EQ(kerned.size(), 2u);
        ASSERT_EQ(plain.size(), 2u);
        EXPECT_FLOAT_EQ(plain[1].x[0] - kerned[1].x[0], 2 * scale) << "V moves two pixels times the scale closer";
        // The advance of 10 is scaled but the border is not: V starts at 9 for scale 1 and at 19
        // for scale 2. With kerning it starts at 7 and 15.
        EXPECT_FLOAT_EQ(plain[1].x[0], 10 * scale - 1) << "a pair held by A for V does not touch A V";
    }
    // A character without a glyph between them forgets the previous glyph.
    Font_Get(0)->scaleX = 1.0f;
    // This font has neither 'q' nor the fallback box, so 'q' yields no quad and no advance, and V
    // is quad 1. It lies at 10 - 1 = 9; had A still counted as the previous glyph, it would be at
    // 7.
    const uint32_t gap[] = {'A', 'q', 'V', 0};
    EXPECT_FLOAT_EQ(Layout(Font_Get(0), Line(gap))[1].x[0], 9);
}

TEST_F(FontLayoutTest, CornerIdsAndAlphaBytes)
{
    const uint32_t text[] = {'A', 0};
    // The mode is global, so it is switched off again right after the layout, before any check.
    g_CornerIdMode = true;
    const FontQuad q = Layout(Font_Get(0), Line(text))[0];
    g_CornerIdMode = false;
    // The corner number is written into the colour: its low bit goes to bit 0 and its high bit to
    // bit 16. Corner 2 thus has bit 0 clear and bit 16 set, 0xFFFFFFFE.
    EXPECT_EQ(q.colour[0], 0xFFFEFFFEu);
    EXPECT_EQ(q.colour[1], 0xFFFEFFFFu);
    EXPECT_EQ(q.colour[2], 0xFFFFFFFEu);
    EXPECT_EQ(q.colour[3], 0xFFFFFFFFu);
    EXPECT_EQ(Layout(Font_Get(0), Line(text))[0].colour[2], 0xFFFFFFFFu) << "without the mode all corners alike";

    struct Case {
        float alpha;
        uint32_t byte;
    };
    // The alpha is limited to 0..1 and cut down, not rounded: 0.5 x 255 = 127.5 gives 0x7F.
    for (const Case& c : {Case{1.5f, 0xFF000000u}, Case{1.0f, 0xFF000000u}, Case{0.5f, 0x7F000000u},
                          Case{-0.2f, 0u}, Case{0.0f, 0u}})
        EXPECT_EQ(Font_AlphaByte(c.alpha), c.byte) << c.alpha;
}

TEST_F(FontLayoutTest, TinyAnglesStayUnrotated)
{
    const uint32_t text[] = {'A', 'V', 0};
    auto at = [&](float angle) {
        FontLine line = Line(text, FontLineStyle::Transformed);
        line.x = 10;
        line.y = 10;
        line.xscale = 2;
        line.yscale = 3;
        line.angle = angle;
        return Layout(Font_Get(0), line);
    };
    // An angle of 0.0005 must give exactly the unrotated corners, while 0.01 already takes the
    // rotated path, which places the base corner differently.
    const std::vector<FontQuad> zero = at(0.0f), tiny = at(0.0005f), small = at(0.01f);
    ASSERT_EQ(zero.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(zero[i].x[c], tiny[i].x[c]);
            EXPECT_FLOAT_EQ(zero[i].y[c], tiny[i].y[c]);
        }
    // Unrotated: left = (offset - 1) x xs + X, top = Y - ascender offset x ys - ys.
    EXPECT_FLOAT_EQ(zero[0].x[0], 10);
    // 10 - 2 x 3 - 3 = 1; the border is scaled here, unlike in the rotated form, where the same
    // corner lies near 3.
    EXPECT_FLOAT_EQ(zero[0].y[0], 1);
    EXPECT_FLOAT_EQ(zero[0].x[1], 30);
    EXPECT_FLOAT_EQ(zero[1].x[0], 10 + (10 - 2) * 2 - 2) << "kerning and advance times xs";
    // Rotated: the base corner is one texel up and left of the pen, not ys.
    EXPECT_NEAR(small[0].y[0], 10 - 6 - 1, 0.01);
    // The top edge now slants, which shows that the small angle was really applied.
    EXPECT_NE(small[0].y[1], small[0].y[0]);
}

TEST_F(FontLayoutTest, SpacingAndColourBlends)
{
    const uint32_t text[] = {'A', ' ', 'V', 0};
    FontLine spaced = Line(text, FontLineStyle::Spaced);
    spaced.characterSpacing = 1;
    spaced.wordSpacing = 4;
    const std::vector<FontQuad> quads = Layout(Font_Get(0), spaced);
    const std::vector<FontQuad> plain = Layout(Font_Get(0), Line(text));
    // The space has a cell of its own and yields a quad, so V is quad 2.
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_FLOAT_EQ(quads[1].x[0] - plain[1].x[0], 1);
    // V gets the character spacing of both A and the space, plus the word spacing: 1 + 1 + 4 = 6.
    // The space parts A from V in both layouts, so kerning plays no part.
    EXPECT_FLOAT_EQ(quads[2].x[0] - plain[2].x[0], 1 + 1 + 4) << "word spacing after the space";
    // The spaced form starts the line height minus ascender and ascender offset lower.
    EXPECT_FLOAT_EQ(quads[0].y[0], -1 + (16 - 12 - 2));

    const uint32_t two[] = {'A', 'A', 0};
    FontLine colour = Line(two, FontLineStyle::Colour);
    colour.colours[0] = 0x000000;   // top-left
    colour.colours[1] = 0x0000FF;   // top-right
    colour.colours[2] = 0x00FF00;   // bottom-right
    colour.colours[3] = 0xFF0000;   // bottom-left
    const std::vector<FontQuad> blend = Layout(Font_Get(0), colour);
    // Colours blend by the distance along the line. Each A advances 10 of 20, so the edge between
    // the quads lies at one half, where 0xFF becomes 0x80, rounded up unlike the alpha byte above.
    ASSERT_EQ(blend.size(), 2u);
    EXPECT_EQ(blend[0].colour[0], 0xFF000000u);
    EXPECT_EQ(blend[0].colour[1], 0xFF000080u) << "half way along the line";
    EXPECT_EQ(blend[1].colour[1], 0xFF0000FFu);
    EXPECT_EQ(blend[1].colour[3], 0xFF808000u) << "bottom-left blends colour 4 into colour 3";
}

} // namespace
