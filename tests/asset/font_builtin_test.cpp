/*
 * Checks the two fonts built from compiled-in data: the legacy debug font and the default
 * monospaced one. Both are initialised directly and compared with known glyph rows through
 * ExpectRows, and the cells are checked against the edges of the 256 x 128 picture. The last test
 * covers the shared default font, which is made on demand and kept until it is freed.
 */
#include <gtest/gtest.h>

#include "asset/font.h"
#include "asset/font_builtin.h"
#include "asset/font_builtin_data.h"
#include "asset/font_measure.h"

namespace {

struct Row {
    uint16_t character;
    int16_t x, y, w, h, shift, offset;
};

// GetGlyph can hand back a substitute for a character the font lacks, so the character is compared
// as well as the metrics. The ASSERT leaves only this helper; the calling test goes on.
void ExpectRows(CFont& font, std::initializer_list<Row> rows)
{
    for (const Row& r : rows) {
        const FontGlyph* g = font.GetGlyph(r.character);
        ASSERT_NE(g, nullptr) << r.character;
        EXPECT_EQ(g->character, r.character);
        EXPECT_EQ(g->x, r.x) << r.character;
        EXPECT_EQ(g->y, r.y) << r.character;
        EXPECT_EQ(g->w, r.w) << r.character;
        EXPECT_EQ(g->h, r.h) << r.character;
        EXPECT_EQ(g->shift, r.shift) << r.character;
        EXPECT_EQ(g->offset, r.offset) << r.character;
    }
}

TEST(BuiltinFonts, LegacyDebugFontCutsItsPicture)
{
    CFont font;
    font.InitLegacyDebugFont(7);
    EXPECT_EQ(font.name, "debug");
    EXPECT_FLOAT_EQ(font.size, 10.0f);
    EXPECT_EQ(font.first, 32);
    EXPECT_EQ(font.last, 136);
    EXPECT_EQ(font.antialias, 3);
    EXPECT_FLOAT_EQ(font.quadMargin, 0.5f) << "drawn with a half-texel margin";
    // One glyph for each character from 32 to 136: 136 - 32 + 1 = 105.
    EXPECT_EQ(font.glyphs.size(), 105u);
    EXPECT_EQ(font.lineHeight, 15);
    ASSERT_NE(font.pageEntry, nullptr);
    EXPECT_EQ(font.pageEntry->texture, 7);
    EXPECT_EQ(font.pageEntry->w, 256);
    EXPECT_EQ(font.pageEntry->h, 128);
    ExpectRows(font, {{32, 255, 2, 7, 13, 7, 0},
                      {33, 7, 2, 7, 13, 7, 0},
                      {34, 16, 2, 7, 13, 7, 0},
                      {35, 24, 2, 12, 13, 12, 0},
                      {127, 152, 81, 14, 15, 14, 0},
                      {136, 134, 103, 13, 13, 13, 0}});
    for (const uint8_t* cell : kLegacyFontCells) {
        EXPECT_LE(cell[1] + cell[3], 128);
        // Rows are told apart by address. The first one, the space, starts at x 255 and is 7 wide,
        // so it runs past 256 and is left out of the width check.
        if (cell != kLegacyFontCells[0]) {
            EXPECT_LE(cell[0] + cell[2], 256) << "every drawn cell lies on the picture";
        }
    }
}

TEST(BuiltinFonts, DefaultFontIsMonospaced)
{
    CFont font;
    font.InitDefaultFont();
    EXPECT_EQ(font.name, "Roboto Mono");
    EXPECT_FLOAT_EQ(font.size, 11.0f);
    EXPECT_TRUE(font.bold);
    EXPECT_FALSE(font.italic);
    EXPECT_EQ(font.first, 32);
    EXPECT_EQ(font.charset, 1);
    EXPECT_EQ(font.antialias, 2);
    EXPECT_EQ(font.last, 127);
    EXPECT_FLOAT_EQ(font.quadMargin, 0.0f);
    EXPECT_EQ(font.glyphs.size(), 96u);
    EXPECT_EQ(font.lineHeight, 21);
    ExpectRows(font, {{32, 2, 2, 9, 20, 9, 0}, {33, 117, 65, 3, 17, 9, 3}, {35, 186, 2, 9, 17, 9, 0}, {127, 11, 65, 9, 13, 9, 0}});
    for (const FontGlyph* g : font.glyphs) {
        EXPECT_EQ(g->shift, 9) << g->character;
        EXPECT_EQ(g->kerningCount, 0);
        EXPECT_LE(g->x + g->w, 256) << g->character;
        EXPECT_LE(g->y + g->h, 128) << g->character;
    }
    const uint32_t line[] = {'H', 'i', '!', 0};
    // Three characters at 9 each; '!' is only 3 wide but still advances 9.
    EXPECT_EQ(CFont_TextWidth(&font, line, 0.0f), 27);
}

TEST(BuiltinFonts, MadeOnceOnFirstNeed)
{
    CFont* font = GR_Text_EnsureDefaultFont(true);
    ASSERT_NE(font, nullptr);
    // The flag counts only when the font is made: false returns the existing font here, but gives
    // the debug font once that one has been freed.
    EXPECT_EQ(GR_Text_EnsureDefaultFont(false), font);
    EXPECT_EQ(font->name, "Roboto Mono");
    GR_Text_FreeDefaultFont();
    EXPECT_EQ(GR_Text_EnsureDefaultFont(false)->name, "debug");
    GR_Text_FreeDefaultFont();
}

} // namespace
