// The builder writes the sprite chunk the runner reads: a record per sprite
// with its header words, the layout words of its record version, a texture
// entry word per frame and its masks packed eight pixels a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

namespace {

const char* kSprites = R"(sprite sprite_ring size 10 2 origin 5 1 bbox 0 0 9 1 frames 2
    mask "#........#" "##########"
end
sprite sprite_panel size 4 4 kind rotated bboxmode 2 nineslice 1 2 3 4 1
end
sprite sprite_old size 8 1 layout old frames 3 kind rectangle
end
)";

TEST(SpriteDescription, WritesHeaderLayoutEntriesAndMasks)
{
    GameBuilder b;
    GameDescription_Parse(kSprites, b);
    ASSERT_EQ(b.sprites.size(), 3u);
    const std::vector<uint8_t> f = b.Build();
    const uint32_t sprt = GameImage_FindChunk(f, "SPRT").payload;
    ASSERT_NE(sprt, 0u);
    ASSERT_EQ(GameImage_Word(f, sprt), 3u);

    const uint32_t ring = GameImage_Word(f, sprt + 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + GameImage_Word(f, ring)), "sprite_ring");
    const uint32_t header[] = {10, 2, 0, 9, 1, 0, 1, 0, 1, 0, 1, 5, 1, 0xFFFFFFFFu, 1, 0};
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(GameImage_Word(f, ring + 4 + 4 * k), header[k]) << "word " << k + 1;
    EXPECT_EQ(GameImage_Word(f, ring + 0x4C), 2u);        // frames
    EXPECT_EQ(GameImage_Word(f, ring + 0x50), 0u);        // no texture entries
    EXPECT_EQ(GameImage_Word(f, ring + 0x58), 1u);        // one mask
    const uint8_t rows[] = {0x80, 0x40, 0xFF, 0xC0};
    EXPECT_EQ(std::memcmp(f.data() + ring + 0x5C, rows, 4), 0);

    const uint32_t panel = GameImage_Word(f, sprt + 8);
    EXPECT_EQ(GameImage_Word(f, panel + 0x28), 2u);       // bbox mode
    EXPECT_EQ(GameImage_Word(f, panel + 0x2C), 2u);       // rotated rectangle
    EXPECT_EQ(GameImage_Word(f, panel + 0x3C), 3u);       // record version
    const uint32_t nine = GameImage_Word(f, panel + 0x50);
    ASSERT_NE(nine, 0u);
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(GameImage_Word(f, nine + 4 * k), k < 4 ? k + 1 : 1u) << k;

    const uint32_t old = GameImage_Word(f, sprt + 12);
    EXPECT_EQ(GameImage_Word(f, old + 0x2C), 0u);         // rectangle
    EXPECT_EQ(GameImage_Word(f, old + 0x38), 3u);         // the frame count in the header
    EXPECT_EQ(GameImage_Word(f, old + 0x48), 0u);         // no masks after three entries
}

TEST(SpriteDescription, ErrorsNameTheLine)
{
    const struct { const char* text; const char* message; } cases[] = {
        {"sprite s size 2\nend\n", "line 1: more expected"},
        {"sprite s colour 2\nend\n", "line 1: unknown sprite attribute 'colour'"},
        {"sprite s kind round\nend\n", "line 1: sprite kind is rectangle, precise or rotated"},
        {"sprite s\n    pixels \"#\"\nend\n", "line 2: mask \"<row>\"... or frame expected"},
        {"sprite s size 2 1\n    mask \"#\"\nend\n", "a mask row needs 2 pixels"},
        {"sprite s size 1 2\n    mask \"#\"\nend\n", "a mask needs 2 rows"},
        {"sprite s\n    mask \"#\"\n", "line 1: sprite 's' has no end"},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        try {
            GameDescription_Parse(c.text, b);
            b.Build();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
