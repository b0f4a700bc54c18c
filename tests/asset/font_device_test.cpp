/*
 * Draws text from the three kinds of font, a TrueType file, the built-in picture and sprite
 * frames, and reads the screen back. Each test gets a font, calls Font_DrawLine and then
 * BatchFlush, since the quads wait in the vertex batch and the pixels are not there before it. The
 * font, texture and sprite tables are global and are emptied after use.
 */
#include <gtest/gtest.h>

#include "asset/font.h"
#include "asset/font_builtin.h"
#include "asset/font_draw.h"
#include "asset/font_table.h"
#include "core/load_save_file.h"
#include "asset/sprite_table.h"
#include "font_fixture.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"

namespace {

class FontDrawDevice : public DeviceTest {
protected:
    void TearDown() override
    {
        DeviceTest::TearDown();
        Font_Init();
        GR_Text_FreeDefaultFont();
        // The texture table keeps its slots for the run; give them back so
        // the leak check sees none.
        GR_Texture_FreeAll();
    }

    // Lit pixels (any channel above 64) of the screen inside a rectangle.
    static int32_t Lit(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        // The rectangle is half open: column x1 and row y1 are not counted, so the screen size can
        // serve as the far corner.
        int32_t lit = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) lit += (PixelAt(x, y) & 0xFFFFFF) > 0x404040 ? 1 : 0;
        return lit;
    }
};

TEST_F(FontDrawDevice, FreeTypeGlyphsReachTheScreen)
{
    // A machine without this font skips the test instead of failing it. Font_Add below takes the
    // name without the leading /usr/share/fonts/.
    if (!LoadSave_Exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no TrueType font";
    const int32_t index = Font_Add("truetype/dejavu/DejaVuSans.ttf", 16, false, false, 32, 127);
    ASSERT_GE(index, 0);
    const uint32_t text[] = {'H', 'H', 0};
    Font_DrawLine(Font_Get(index), 4, 4, text, 0xFFFFFF, 1.0f);
    BatchFlush();
    EXPECT_GT(Lit(4, 4, 40, 30), 20) << "the glyphs are drawn";
    EXPECT_EQ(Lit(44, 0, kScreenWidth, kScreenHeight), 0) << "nothing past the line";
}

TEST_F(FontDrawDevice, DefaultFontDrawsFromItsPicture)
{
    const uint32_t text[] = {'#', '#', 0};
    Font_DrawLine(GR_Text_EnsureDefaultFont(true), 2, 2, text, 0xFFFFFF, 1.0f);
    BatchFlush();
    EXPECT_GT(Lit(2, 2, 22, 24), 10);
    // Two glyphs advancing 9 each from x 2 end at 20, well short of 24.
    EXPECT_EQ(Lit(24, 0, kScreenWidth, kScreenHeight), 0);
}

TEST_F(FontDrawDevice, SpriteFontsDrawTheirFrames)
{
    // Opaque white texels leave the text colour as it is, so the frames appear in plain 0x0000FF.
    const std::vector<uint8_t> white(16 * 16 * 4, 0xFF);
    const int32_t page = GR_Texture_Create(16, 16, white.data(), white.size());
    ASSERT_GE(page, 0);
    FontImage image;
    image.SpriteChunk({{"sprite_blocks", {{0, 8}, {0, 8}}}}, 8, 8, false, static_cast<int16_t>(page));
    std::string error;
    const SpriteDataSource source{image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), false};
    ASSERT_TRUE(SPRT_Load(source, image.spritePayload, image.spriteLength, &error)) << error;
    const int32_t font = Font_AddSprite(0, 'A', false, 0);
    ASSERT_GE(font, 0);

    // Every character advances 8: A covers x 10 to 17, the space 18 to 25, and B starts at 26.
    const uint32_t text[] = {'A', ' ', 'B', 0};
    Font_DrawLine(Font_Get(font), 10, 10, text, 0x0000FF, 1.0f);
    BatchFlush();
    EXPECT_TRUE(NearColour(PixelAt(11, 11), 0xFF0000FF)) << "A's frame in the colour";
    EXPECT_TRUE(NearColour(PixelAt(17, 17), 0xFF0000FF));
    EXPECT_TRUE(NearColour(PixelAt(20, 12), 0xFF000000)) << "the space only advances";
    EXPECT_TRUE(NearColour(PixelAt(27, 12), 0xFF0000FF)) << "B after the space's advance";
    EXPECT_EQ(Lit(0, 20, kScreenWidth, kScreenHeight), 0);
    // TearDown resets fonts and textures but not the sprite table, so it is emptied here.
    Sprite_ResetTable();
}

} // namespace
