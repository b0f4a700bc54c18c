/*
 * Builds FONT chunks in memory, loads them into the global font table and checks what comes out.
 * Records are written into the image first, then a chunk listing their offsets, and Load passes
 * both to Font_Load. The tests cover both record layouts, refusal of damaged data, glyph and
 * kerning lookup, and how table indices behave after deletion and appending.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "asset/font.h"
#include "asset/font_table.h"
#include "font_fixture.h"

namespace {

class FontChunkTest : public ::testing::Test {
protected:
    // The font table is global and outlives the fixture, so it is reset after each test, while the
    // image still exists.
    void TearDown() override { Font_Init(); }

    bool Load(int32_t version, std::string* error = nullptr)
    {
        std::string ignored;
        return Font_Load(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.payload, image.length,
                         version, error ? error : &ignored);
    }

    FontImage image;
};

// Glyphs stand in ascending character order, and so do the pairs of 'V' when read as unsigned: 65,
// 0x8001, 0xFFF0. Other tests rely on the positions: 'V' is the third glyph and 0x25AF, the
// fallback box, the last.
TestFont Sample()
{
    TestFont f;
    f.glyphs = {{32, 2, 2, 5, 14, 6, 0, {}},
                {65, 10, 2, 9, 15, 10, 1, {}},
                {86, 22, 2, 9, 17, 10, 0, {{65, -2}, {0x8001, 3}, {0xFFF0, -1}}},
                {0x25AF, 40, 2, 8, 12, 9, 1, {}}};
    return f;
}

TEST_F(FontChunkTest, BothRecordLayoutsLoad)
{
    struct Case {
        int32_t version;
        float storedSize;
        float size;
        int32_t ascenderOffset, ascender;
    };
    // Version 16 stores the size as an integer and has no ascender fields, so the 3 and 11 set
    // below never reach its record and 0 is expected. A negative stored size loads as its absolute
    // value.
    for (const Case& c : {Case{16, 12.0f, 12.0f, 0, 0}, Case{17, 12.5f, 12.5f, 3, 11}, Case{17, -12.0f, 12.0f, 3, 11}}) {
        SCOPED_TRACE(c.version);
        image = FontImage();
        TestFont f = Sample();
        f.size = c.storedSize;
        f.bold = true;
        // The low 16 bits hold the first character, the next byte the charset and the top byte the
        // antialias level plus one, so the 3 here loads as 2.
        f.firstWord = 32 | 1u << 16 | 3u << 24;
        f.last = 300;
        f.scaleX = 2.0f;
        f.scaleY = 0.5f;
        f.ascenderOffset = 3;
        f.ascender = 11;
        const uint32_t record = image.FontRecord(f, c.version);
        // An offset of 0 marks an empty index: it counts towards Font_Count but holds no font.
        image.FontChunk({0, record});
        std::string error;
        ASSERT_TRUE(Load(c.version, &error)) << error;

        EXPECT_EQ(Font_Count(), 2);
        EXPECT_FALSE(Font_Exists(0));
        EXPECT_STREQ(Font_GetName(0), "<undefined>");
        ASSERT_TRUE(Font_Exists(1));
        EXPECT_STREQ(Font_GetName(1), "font_test");
        const CFont* font = Font_Get(1);
        EXPECT_EQ(font->name, "Sans");
        EXPECT_FLOAT_EQ(font->size, c.size);
        EXPECT_EQ(font->ascenderOffset, c.ascenderOffset);
        EXPECT_EQ(font->ascender, c.ascender);
        EXPECT_TRUE(font->bold);
        EXPECT_FALSE(font->italic);
        EXPECT_EQ(font->first, 32);
        EXPECT_EQ(font->charset, 1);
        EXPECT_EQ(font->antialias, 2);
        EXPECT_EQ(font->last, 300);
        // The page size comes from the 128 x 64 entry that FontRecord writes.
        EXPECT_EQ(font->pageWidth, 128);
        EXPECT_EQ(font->pageHeight, 64);
        EXPECT_FLOAT_EQ(font->scaleX, 2.0f);
        EXPECT_FLOAT_EQ(font->scaleY, 0.5f);
        EXPECT_EQ(font->glyphs.size(), 4u);
        // The height of 'V', the tallest glyph in Sample.
        EXPECT_EQ(font->lineHeight, 17);
        EXPECT_EQ(font->spriteIndex, -1);
        EXPECT_EQ(font->texture, -1);
    }
}

TEST_F(FontChunkTest, FirstWordWithoutUpperBitsKeepsCharsetAndAntialias)
{
    TestFont f = Sample();
    f.firstWord = 48;
    // Without an entry the record stores offset 0, which must load as a null pageEntry and a page
    // width of 0, not as a reference to the start of the file.
    f.pageEntry = false;
    image.FontChunk({image.FontRecord(f, 17)});
    ASSERT_TRUE(Load(17));
    const CFont* font = Font_Get(0);
    EXPECT_EQ(font->first, 48);
    EXPECT_EQ(font->charset, 0);
    EXPECT_EQ(font->antialias, 0);
    EXPECT_EQ(font->pageEntry, nullptr);
    EXPECT_EQ(font->pageWidth, 0);
}

TEST_F(FontChunkTest, DamagedChunksAreRefusedAndLeaveTheTableEmpty)
{
    // Offsets are those of the version 17 record: 4 font name, 28 page entry, 48 glyph count, 52
    // the first glyph offset. Version 16 lacks the two ascender words, so its glyph count would be
    // 8 bytes earlier.
    const std::vector<std::pair<const char*, std::function<void(FontImage&, uint32_t record)>>> damages = {
        {"font count past the chunk", [](FontImage& i, uint32_t) { i.Put(i.payload, 1000); }},
        {"record outside the file", [](FontImage& i, uint32_t) { i.Put(i.payload + 4, 0x7FFFFFF0); }},
        {"glyph count past the file", [](FontImage& i, uint32_t r) { i.Put(r + 48, 0x40000000); }},
        {"glyph outside the file", [](FontImage& i, uint32_t r) { i.Put(r + 52, 0xFFFFFFF0); }},
        {"glyph at an odd offset", [](FontImage& i, uint32_t r) { i.Put(r + 52, i.Word(r + 52) + 1); }},
        {"page entry outside the file", [](FontImage& i, uint32_t r) { i.Put(r + 28, 0xFFFFFFF0); }},
        {"font name not a string", [](FontImage& i, uint32_t r) { i.Put(r + 4, 2); }},
        {"kerning pairs past the file",
         [](FontImage& i, uint32_t r) {
             const uint32_t glyph = i.Word(r + 52 + 8);   // 'V', the glyph with pairs
             // The pair count is the signed 16-bit value at byte 14 of a glyph, low byte first: FF
             // 7F is 32767 pairs, and FF FF below is -1.
             i.bytes[glyph + 14] = 0xFF;
             i.bytes[glyph + 15] = 0x7F;
         }},
        {"negative kerning count",
         [](FontImage& i, uint32_t r) {
             const uint32_t glyph = i.Word(r + 52 + 8);
             i.bytes[glyph + 14] = 0xFF;
             i.bytes[glyph + 15] = 0xFF;
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        image = FontImage();
        const uint32_t good = image.FontRecord(Sample(), 17);
        const uint32_t record = image.FontRecord(Sample(), 17);
        // The intact record comes first, so a failure in the second one must also drop the font
        // already read. The damage is done after this call because some cases overwrite words of
        // the chunk itself.
        image.FontChunk({good, record});
        damage(image, record);
        std::string error;
        EXPECT_FALSE(Load(17, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Font_Count(), 0);
    }
    image = FontImage();
    image.FontChunk({image.FontRecord(Sample(), 17)});
    // The bytes are intact, but a length of 2 cannot hold the four-byte font count.
    image.length = 2;
    EXPECT_FALSE(Load(17));
}

TEST_F(FontChunkTest, GlyphLookupFallsBackToTheWhiteRectangle)
{
    TestFont withBox = Sample();
    TestFont withoutBox = Sample();
    // Removes 0x25AF, the last glyph, so this font has nothing to fall back to and a failed lookup
    // gives null.
    withoutBox.glyphs.pop_back();
    image.FontChunk({image.FontRecord(withBox, 17), image.FontRecord(withoutBox, 17)});
    ASSERT_TRUE(Load(17));
    CFont* font = Font_Get(0);
    for (uint16_t c : {32, 65, 86}) EXPECT_EQ(font->GetGlyph(c)->character, c);
    EXPECT_EQ(font->GetGlyph('Z')->character, 0x25AF);
    // The low 16 bits of 0x10041 are 'A', so cutting the character to 16 bits before the lookup
    // would wrongly find that glyph.
    EXPECT_EQ(font->GetGlyph(0x10041)->character, 0x25AF) << "characters above U+FFFF are not in a font";

    CFont* bare = Font_Get(1);
    EXPECT_EQ(bare->GetGlyph('Z'), nullptr);
    EXPECT_EQ(bare->GetGlyph(0x25AF), nullptr);
    EXPECT_EQ(bare->GetGlyph(0), nullptr);
    EXPECT_EQ(bare->GetGlyph(0xFFFF), nullptr);
}

TEST_F(FontChunkTest, KerningPairsAreFoundByUnsignedCharacter)
{
    image.FontChunk({image.FontRecord(Sample(), 17)});
    ASSERT_TRUE(Load(17));
    CFont* font = Font_Get(0);
    const FontGlyph* v = font->GetGlyph('V');
    struct Case {
        uint32_t preceding;
        bool found;
        int16_t amount;
    };
    // 0x8001 and 0xFFF0 are negative as int16_t, and a search comparing them signed would see the
    // pairs out of order. 0x8000 and 0xFFFF are near misses: one just below a stored pair, one
    // past the last.
    for (const Case& c : {Case{'A', true, -2}, Case{0x8001, true, 3}, Case{0xFFF0, true, -1}, Case{'B', false, 0},
                          Case{0x8000, false, 0}, Case{0xFFFF, false, 0}}) {
        const KerningPair* pair = FontGlyph_FindKerning(v, c.preceding);
        EXPECT_EQ(pair != nullptr, c.found) << c.preceding;
        if (pair) {
            EXPECT_EQ(pair->amount, c.amount) << c.preceding;
        }
    }
    EXPECT_EQ(FontGlyph_FindKerning(font->GetGlyph('A'), 'V'), nullptr) << "a pair only applies to its own glyph";
}

TEST_F(FontChunkTest, DeletedIndexStaysEmptyAndIsNotReused)
{
    image.FontChunk({image.FontRecord(Sample(), 17), image.FontRecord(Sample(), 17)});
    ASSERT_TRUE(Load(17));
    EXPECT_TRUE(Font_Delete(0));
    EXPECT_FALSE(Font_Delete(0));
    EXPECT_FALSE(Font_Delete(2));
    EXPECT_FALSE(Font_Delete(-1));
    EXPECT_EQ(Font_Count(), 2);
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_STREQ(Font_GetName(0), "<undefined>");

    auto* invalid = new CFont();
    invalid->valid = false;
    EXPECT_EQ(Font_AppendBuilt(invalid), -1);
    EXPECT_EQ(Font_Count(), 2);
    // The new font goes to the end, index 2, although index 0 is free, so an old index never comes
    // to mean another font. The generated name carries the index.
    EXPECT_EQ(Font_AppendBuilt(new CFont()), 2);
    EXPECT_STREQ(Font_GetName(2), "__newfont2");
}

} // namespace
