#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset/font.h"
#include "asset/font_table.h"
#include "asset/sprite_table.h"
#include "font_fixture.h"

namespace {

// Sprite 0 "sprite_letters", 12 x 16, has five frames whose drawn parts are
// trimmed differently; "sprite_bare" of the second table has frames without
// page entries.
class SpriteFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.SpriteChunk({{"sprite_letters", {{0, 12}, {3, 5}, {1, 10}, {2, 8}, {0, 6}}}}, 12, 16);
        bareImage.SpriteChunk({{"sprite_bare", {{0, 12}, {0, 12}}}}, 12, 16, true);
        LoadSprites(image);
    }
    void TearDown() override
    {
        Font_Init();
        Sprite_ResetTable();
    }

    void LoadSprites(FontImage& from)
    {
        std::string error;
        const SpriteDataSource source{from.bytes.data(), static_cast<uint32_t>(from.bytes.size()), false};
        ASSERT_TRUE(SPRT_Load(source, from.spritePayload, from.spriteLength, &error)) << error;
    }

    static std::string Characters(const CFont* font)
    {
        std::string out;
        for (const FontGlyph* g : font->glyphs) out += static_cast<char>(g->character);
        return out;
    }

    FontImage image, bareImage;
};

TEST_F(SpriteFontTest, ProportionalFontFromAFirstCharacter)
{
    const int32_t index = Font_AddSprite(0, 'A', true, 2);
    ASSERT_EQ(index, 0);
    EXPECT_STREQ(Font_GetName(0), "__newfont0");
    CFont* font = Font_Get(0);
    EXPECT_EQ(Characters(font), " ABCDE");
    EXPECT_EQ(font->first, 32);
    EXPECT_EQ(font->last, 38);
    EXPECT_EQ(font->spriteIndex, 0);
    EXPECT_EQ(font->name, "sprite_letters");
    EXPECT_EQ(font->lineHeight, 16);

    struct Expect {
        char c;
        int16_t frame, shift, offset;
    };
    // shift = drawn width + separation; offset = minus the left trim.
    for (const Expect& e : {Expect{'A', 0, 14, 0}, Expect{'B', 1, 7, -3}, Expect{'C', 2, 12, -1},
                            Expect{'D', 3, 10, -2}, Expect{'E', 4, 8, 0}}) {
        const FontGlyph* g = font->GetGlyph(static_cast<uint32_t>(e.c));
        ASSERT_NE(g, nullptr) << e.c;
        EXPECT_EQ(g->w, e.frame) << e.c;
        EXPECT_EQ(g->h, 16) << e.c;
        EXPECT_EQ(g->shift, e.shift) << e.c;
        EXPECT_EQ(g->offset, e.offset) << e.c;
    }
    EXPECT_EQ(font->GetGlyph(' ')->shift, 14) << "the added space advances like the widest glyph";
}

TEST_F(SpriteFontTest, CharacterStringsMapToFramesInOrder)
{
    struct Case {
        const char* characters;
        const char* glyphs;          // sorted characters of the font
        const char* frameOf;         // for each sorted glyph, its frame as a digit ('-' for the added space)
    };
    const Case cases[] = {
        {"zyxwvutsrq", " vwxyz", "-43210"},   // only as many characters as frames
        {"A B", " AB", "102"},                 // a space of the string is a glyph like the others, none added
        {"\xC3\xA9" "a", " a\xE9", "-10"},     // UTF-8: e-acute is one character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        const int32_t index = Font_AddSpriteExt(0, c.characters, false, 0);
        ASSERT_GE(index, 0);
        CFont* font = Font_Get(index);
        ASSERT_EQ(font->glyphs.size(), std::strlen(c.glyphs));
        for (size_t i = 0; i < font->glyphs.size(); ++i) {
            const FontGlyph* g = font->glyphs[i];
            EXPECT_EQ(g->character, static_cast<unsigned char>(c.glyphs[i]));
            if (c.frameOf[i] != '-') {
                EXPECT_EQ(g->w, c.frameOf[i] - '0');
            }
            EXPECT_EQ(g->shift, 12) << "monospaced: the sprite width";
            EXPECT_EQ(g->offset, 0);
        }
    }
}

TEST_F(SpriteFontTest, UnusableSpritesLeaveTheTableAlone)
{
    ASSERT_EQ(Font_AddSprite(0, 'A', false, 0), 0);
    EXPECT_EQ(Font_AddSprite(7, 'A', false, 0), -1);
    EXPECT_EQ(Font_AddSprite(-1, 'A', false, 0), -1);
    EXPECT_EQ(Font_Count(), 1);

    // The sprite table is replaced by one whose sprite has no page entries.
    LoadSprites(bareImage);
    EXPECT_EQ(Font_AddSpriteExt(0, "ab", false, 0), -1);
    EXPECT_EQ(Font_Count(), 1);
    EXPECT_FALSE(Font_ReplaceSprite(0, 0, 'a', false, 0));
    EXPECT_EQ(Characters(Font_Get(0)), " ABCDE") << "a failed replacement keeps the old font";
}

TEST_F(SpriteFontTest, ReplacingKeepsTheNameAndIndex)
{
    ASSERT_EQ(Font_AddSprite(0, 'A', false, 0), 0);
    EXPECT_TRUE(Font_ReplaceSpriteExt(0, 0, "xy", true, 1));
    EXPECT_STREQ(Font_GetName(0), "__newfont0");
    EXPECT_EQ(Characters(Font_Get(0)), " xy");
    EXPECT_EQ(Font_Get(0)->GetGlyph('y')->shift, 6);
    EXPECT_FALSE(Font_ReplaceSprite(1, 0, 'a', false, 0)) << "index outside the table";
    EXPECT_FALSE(Font_ReplaceSprite(-1, 0, 'a', false, 0));
}

} // namespace
