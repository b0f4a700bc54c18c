#include <gtest/gtest.h>

#include "asset/font.h"
#include "asset/font_builtin.h"
#include "asset/font_draw.h"
#include "asset/font_table.h"
#include "core/load_save_file.h"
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
        int32_t lit = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) lit += (PixelAt(x, y) & 0xFFFFFF) > 0x404040 ? 1 : 0;
        return lit;
    }
};

TEST_F(FontDrawDevice, FreeTypeGlyphsReachTheScreen)
{
    if (!LoadSave_Exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no TrueType font";
    const int32_t index = Font_Add("truetype/dejavu/DejaVuSans.ttf", 16, false, false, 32, 127);
    ASSERT_GE(index, 0);
    const uint32_t text[] = {'H', 'H', 0};
    Font_DrawLine(Font_Get(index), FontDrawState{}, 4, 4, text, 0xFFFFFF, 1.0f);
    BatchFlush();
    EXPECT_GT(Lit(4, 4, 40, 30), 20) << "the glyphs are drawn";
    EXPECT_EQ(Lit(44, 0, kScreenWidth, kScreenHeight), 0) << "nothing past the line";
}

TEST_F(FontDrawDevice, DefaultFontDrawsFromItsPicture)
{
    const uint32_t text[] = {'#', '#', 0};
    Font_DrawLine(GR_Text_EnsureDefaultFont(true), FontDrawState{}, 2, 2, text, 0xFFFFFF, 1.0f);
    BatchFlush();
    EXPECT_GT(Lit(2, 2, 22, 24), 10);
    EXPECT_EQ(Lit(24, 0, kScreenWidth, kScreenHeight), 0);
}

} // namespace
