/*
 * Checks fonts built from a TrueType file: how they are added, how glyphs reach the cache texture,
 * how that texture is sized and refilled, and which kerning pairs are kept. A test adds a font
 * with Font_Add, fetches it by index with Font_Get and asks it for characters with GetGlyph, which
 * renders on first use and may push an older glyph out. Page size and antialiasing are global
 * settings that take effect when a font is added, so tests change them before Font_Add and
 * TearDown puts them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "asset/font.h"
#include "asset/font_table.h"
#include "core/debug_console.h"
#include "core/load_save_file.h"
#include "render/d3d_texture.h"

namespace {

// A TrueType font of the machine, named relative to the system font folder.
constexpr const char* kFontName = "truetype/dejavu/DejaVuSans.ttf";
// Must name the same file as kFontName: SetUp looks for this path, and the kerning test opens it
// directly through FreeType.
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FreeTypeFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp and the test body does not run, but gtest still calls
        // TearDown, which therefore has to work without the Font_Init below.
        if (!LoadSave_Exists(kFontPath)) GTEST_SKIP() << "no TrueType font at " << kFontPath;
        Font_Init();
    }
    void TearDown() override
    {
        // Reset here rather than at the end of each test, because a failed ASSERT leaves the test
        // body early and changed globals would leak into the next test.
        Font_Init();
        Font_SetAddAntialias(true);
        g_FontTexturePageSize = 1024;
        DebugConsole_SetMemoryLog(false);
    }

    // Alpha of texel (x, y) of a font's cache texture.
    static uint8_t Alpha(const CFont* font, int32_t x, int32_t y)
    {
        const D3DTexture* t = font->cache.texture;
        // Texels are four bytes with alpha last, stored row by row: in a texture 64 wide, (2, 1)
        // is byte (64 + 2) * 4 + 3 = 267. A negative coordinate would turn into a huge index in
        // the cast.
        return t->pixels[(static_cast<size_t>(y) * static_cast<size_t>(t->width) + static_cast<size_t>(x)) * 4 + 3];
    }
};

TEST_F(FreeTypeFontTest, MissingFileIsReportedAndNothingIsAdded)
{
    DebugConsole_SetMemoryLog(true);
    // Discards what was logged earlier, so the search below sees messages of this test.
    DebugConsole_TakeMemoryLog();
    EXPECT_EQ(Font_Add("no_such_font.ttf", 12, false, false, 32, 127), -1);
    EXPECT_EQ(Font_Add("../../etc/passwd", 12, false, false, 32, 127), -1) << "system names stay in the font folder";
    EXPECT_EQ(Font_Count(), 0);
    const std::string log = DebugConsole_TakeMemoryLog();
    EXPECT_NE(log.find("FreeType :: unable to find font file no_such_font.ttf\n"), std::string::npos);
}

TEST_F(FreeTypeFontTest, FontIsBuiltFromTheFaceAndRangesAreClamped)
{
    const int32_t a = Font_Add(kFontName, 12, true, false, -5, 300);
    const int32_t b = Font_Add("truetype/dejavu/DejaVuSans", 12, false, true, 32, 127);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1) << "the name is also tried with .ttf added";
    EXPECT_STREQ(Font_GetName(0), "__newfont0");
    EXPECT_STREQ(Font_GetName(1), "__newfont1");
    CFont* font = Font_Get(0);
    EXPECT_TRUE(font->IsFreeType());
    EXPECT_EQ(font->name, kFontName);
    EXPECT_EQ(font->first, 0);
    EXPECT_EQ(font->last, 255);
    EXPECT_EQ(font->antialias, 3);
    EXPECT_TRUE(font->bold);
    EXPECT_GT(font->lineHeight, 12);
    EXPECT_GT(font->glyphs.size(), 1000u) << "glyphs exist for every character of the map below U+10000";
    for (size_t i = 1; i < font->glyphs.size(); ++i)
        ASSERT_LE(font->glyphs[i - 1]->character, font->glyphs[i]->character);

    // Taken straight from the glyph list, because GetGlyph would render it and give it a place.
    const FontGlyph* glyph = font->glyphs[200];
    EXPECT_EQ(glyph->x, -1) << "not rendered before first use";
    EXPECT_EQ(glyph->y, -1);

    Font_SetAddAntialias(false);
    const int32_t mono = Font_Add(kFontName, 12, false, false, 32, 127);
    ASSERT_GE(mono, 0);
    EXPECT_EQ(Font_Get(mono)->antialias, 0);
}

TEST_F(FreeTypeFontTest, GlyphsAreRenderedIntoTheCacheOnFirstUse)
{
    ASSERT_EQ(Font_Add(kFontName, 16, false, false, 32, 127), 0);
    CFont* font = Font_Get(0);
    const FontGlyph* a = font->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->character, 'A');
    // A place of -1 means not cached. These asserts must stop the test before the loops below use
    // x and y as texel indices.
    ASSERT_GE(a->x, 0);
    ASSERT_GE(a->y, 0);
    EXPECT_GT(a->w, 5);
    EXPECT_GT(a->h, 10);
    EXPECT_GT(a->shift, 5);
    int32_t covered = 0;
    for (int32_t y = a->y; y < a->y + a->h; ++y)
        for (int32_t x = a->x; x < a->x + a->w; ++x) covered += Alpha(font, x, y) > 0;
    EXPECT_GT(covered, 10) << "the glyph's coverage is in the cache texels";
    // Copies are needed because a points at the live glyph; comparing its fields with themselves
    // would prove nothing.
    const int16_t x = a->x, y = a->y;
    EXPECT_EQ(font->GetGlyph('A'), a);
    EXPECT_EQ(a->x, x) << "a cached glyph stays where it is";
    EXPECT_EQ(a->y, y);
    EXPECT_EQ(font->GetGlyph(0x10000)->character, 0x25AF) << "missing characters show the white rectangle";
}

TEST_F(FreeTypeFontTest, SmallCachePageEvictsFirstInFirstOut)
{
    // Has to be set before Font_Add, which sizes the cache page from it.
    g_FontTexturePageSize = 64;
    ASSERT_EQ(Font_Add(kFontName, 10, false, false, 32, 127), 0);
    CFont* font = Font_Get(0);
    EXPECT_EQ(font->cache.textureWidth, 64);
    const int32_t slots = font->cache.slotCount;
    ASSERT_GE(slots, 1);
    // Keeps 'a' + slots within the lower-case letters: with 25 slots the evicting character is
    // 'z'.
    ASSERT_LT(slots, 26);
    const FontGlyph* firstGlyph = font->GetGlyph('a');
    // Starts at 1 because 'a' already holds a slot. With 4 slots this loads b, c and d, and e then
    // displaces a.
    for (int32_t i = 1; i < slots; ++i) font->GetGlyph(static_cast<uint32_t>('a' + i));
    EXPECT_GE(firstGlyph->x, 0) << "every slot is used once before any is refilled";
    font->GetGlyph(static_cast<uint32_t>('a' + slots));
    EXPECT_EQ(firstGlyph->x, -1) << "the oldest glyph leaves the cache first";
    EXPECT_EQ(firstGlyph->y, -1);
    EXPECT_GE(font->GetGlyph('a')->x, 0) << "and is rendered again on its next use";
}

TEST_F(FreeTypeFontTest, CachePageHalvesToAboutFourCellsPerCharacter)
{
    g_FontTexturePageSize = 2048;
    ASSERT_EQ(Font_Add(kFontName, 3, false, false, 32, 127), 0);
    const CFont* font = Font_Get(0);
    FT_Face face = font->cache.face;
    int64_t codes = 0;
    FT_UInt index = 0;
    // Counts the characters the face maps; FreeType sets index to 0 at the end of the map.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) ++codes;
    const FT_Size_Metrics& m = face->size->metrics;
    // Face metrics are in 1/64 pixel, so adding 63 before the shift rounds up: 544 (8.5 pixels)
    // becomes 9, and with the extra 4 the cell is 13 wide.
    const int64_t cell = (((m.max_advance + 63) >> 6) + 4) * (((m.height + 63) >> 6) + 4);
    int64_t side = 2048;
    while (side * side / cell > 4 * codes) side /= 2;
    EXPECT_LT(side, 2048) << "a small font needs a smaller page";
    EXPECT_LE(side * side / cell, 4 * codes);
    // Doubling the side quadruples the area, so this is the cell count one halving earlier. It
    // fails if the page was halved once too often.
    EXPECT_GT(4 * side * side / cell, 4 * codes) << "the largest such side";
    EXPECT_EQ(font->cache.textureWidth, side);
    EXPECT_EQ(font->cache.textureHeight, side);
}

TEST_F(FreeTypeFontTest, DistanceFieldsGrowTheCells)
{
    ASSERT_EQ(Font_Add(kFontName, 16, false, false, 32, 127), 0);
    CFont* font = Font_Get(0);
    const FontGlyph* a = font->GetGlyph('A');
    // Copied before SetSDF, which recomputes the cell size; the spread is then added on both sides
    // of each dimension.
    const int32_t cellWidth = font->cache.cellWidth, cellHeight = font->cache.cellHeight;
    font->SetSDF(true);
    EXPECT_EQ(a->x, -1) << "switching the mode empties the cache";
    const int32_t spread = font->cache.Spread();
    EXPECT_GT(spread, 0);
    EXPECT_EQ(font->cache.cellWidth, cellWidth + 2 * spread);
    EXPECT_EQ(font->cache.cellHeight, cellHeight + 2 * spread);
    EXPECT_GE(font->GetGlyph('A')->x, 0);
}

TEST_F(FreeTypeFontTest, KerningPairsHoldTheFaceKerningOfTheLeftCharacter)
{
    ASSERT_EQ(Font_Add(kFontName, 24, false, false, 32, 127), 0);
    CFont* font = Font_Get(0);
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kFontPath, 0, &face), 0);
    // The reference face needs the same size as the font under test: 24 points at 96 dpi are 32
    // pixels, and FreeType takes points in 1/64 units.
    FT_Set_Char_Size(face, 24 * 64, 24 * 64, 96, 96);
    if (!FT_HAS_KERNING(face)) {
        // Released by hand before the skip, because GTEST_SKIP returns from the test.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        GTEST_SKIP() << "the font has no kerning table";
    }
    int32_t checked = 0;
    for (const auto& [left, right] : {std::pair{'A', 'V'}, std::pair{'T', 'o'}, std::pair{'V', 'A'}, std::pair{'L', 'T'}}) {
        FT_Vector kern{};
        FT_Get_Kerning(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(left)),
                       FT_Get_Char_Index(face, static_cast<FT_ULong>(right)), FT_KERNING_DEFAULT, &kern);
        // A pair is stored with the right character's glyph and found by its left character, so
        // the arguments are swapped against FT_Get_Kerning.
        const KerningPair* pair = FontGlyph_FindKerning(font->GetGlyph(static_cast<uint32_t>(right)),
                                                        static_cast<uint32_t>(left));
        if (kern.x == 0) {
            EXPECT_EQ(pair, nullptr) << left << right;
            continue;
        }
        ASSERT_NE(pair, nullptr) << left << right;
        // Rounds towards positive infinity: -100/64 gives (-100 + 63) >> 6 = -1, while an exact
        // -128/64 stays -2.
        EXPECT_EQ(pair->amount, (kern.x + 63) >> 6) << left << right;
        ++checked;
    }
    // Without this the test would pass on a face that kerns none of the four pairs.
    EXPECT_GT(checked, 0);
    const FontGlyph* outside = font->GetGlyph(0x100);
    EXPECT_EQ(outside->kerningCount, 0) << "pairs only for characters in first..last";
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace
