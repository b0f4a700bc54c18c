// Sprites made at run time from image files: a strip cut into frames with
// its origin and fitted box, drawn and read back from the screen; replaced;
// missing and damaged files refused with the table unchanged.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/load_save.h"
#include "core/load_save_file.h"
#include "render/d3d_functions.h"
#include "render/png_write.h"
#include "render/view_state.h"
#include "sprite_draw_fixture.h"
#include "vector_fixture.h"

namespace fs = std::filesystem;

namespace {

// The load/save layer is pointed at a scratch directory named after the process id, so a bare name
// such as "strip.png" means the same file to the writer and to Sprite_Add. The tests use the index
// Sprite_Add returns and assume no fixed slot.
class SpriteRuntimeTest : public SpriteDrawDevice {
protected:
    void SetUp() override
    {
        SpriteDrawDevice::SetUp();
        root = fs::temp_directory_path() / ("zk_sprite_rt_" + std::to_string(getpid()));
        // Process ids come round again, so a directory left by an aborted run is cleared first.
        fs::remove_all(root);
        fs::create_directories(root / "game");
        // The save area lies under root too, so files written by the tests stay out of the user's
        // data directory and go in TearDown.
        setenv("XDG_DATA_HOME", (root / "save").c_str(), 1);
        LoadSave_SetGameFile((root / "game" / "data.win").c_str());
        LoadSave_SetGameName("zkgame", false);
    }
    void TearDown() override
    {
        SpriteDrawDevice::TearDown();
        fs::remove_all(root);
    }
    // A strip of two 4 x 4 frames: red with a transparent left column, then green.
    void WriteStrip(const char* name)
    {
        // The buffer starts as zeros, so the loop sets only red or green and the alpha. Column 0
        // is therefore red with alpha 0, not black.
        std::vector<uint8_t> rgba(8 * 4 * 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* p = &rgba[(y * 8 + x) * 4];
                if (x < 4) p[0] = 255; else p[1] = 255;
                p[3] = x == 0 ? 0 : 255;
            }
        // An ASSERT in a helper leaves only the helper; after a failed write the caller goes on
        // and stops at its own check of the index.
        ASSERT_TRUE(write_png_file(name, rgba.data(), 8, 4));
    }
    fs::path root;
};

TEST_F(SpriteRuntimeTest, AddCutsStripSetsOriginAndBoxAndDraws)
{
    WriteStrip("strip.png");
    const int32_t index = Sprite_Add("strip.png", 2, false, false, 1, 2);
    ASSERT_GE(index, 0);
    const CSprite* s = Sprite_Get(index);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(Sprite_GetName(index), ("__newsprite" + std::to_string(index)).c_str());
    EXPECT_EQ(Sprite_Find(Sprite_GetName(index)), index);
    EXPECT_EQ(s->num_subimages, 2);
    EXPECT_EQ(s->width, 4);
    EXPECT_EQ(s->height, 4);
    EXPECT_EQ(s->xoffset, 1);
    EXPECT_EQ(s->yoffset, 2);
    // The box covers both frames: red alone would start at column 1. Its right edge is the last
    // opaque column, 3, not the width 4.
    EXPECT_EQ(s->bbox_left, 0) << "the second frame is opaque in column 0";
    EXPECT_EQ(s->bbox_right, 3);

    // The origin (1, 2) is taken off the position: frame 1 at (11, 12) covers x 10 to 13, and
    // frame 0 at (21, 12) covers x 20 to 23, both from y 10. So x 15 lies between them and must
    // stay background.
    Sprite_Get(index)->Draw(1, 11, 12, 1, 1, 0, 0xFFFFFF, 1);
    Sprite_Get(index)->Draw(0, 21, 12, 1, 1, 0, 0xFFFFFF, 1);
    BatchFlush();
    EXPECT_TRUE(NearColour(PixelAt(11, 11), kGreen));
    EXPECT_TRUE(NearColour(PixelAt(22, 11), kRed));
    EXPECT_EQ(PixelAt(20, 11) >> 24, 0u) << "the first column of the red frame keeps alpha 0";
    EXPECT_EQ(PixelAt(15, 11), kBlack);
}

TEST_F(SpriteRuntimeTest, MissingOrDamagedFilesAreRefused)
{
    WriteStrip("strip.png");
    const int32_t index = Sprite_Add("strip.png", 1, false, false, 0, 0);
    ASSERT_GE(index, 0);
    // The file opens with the real PNG signature, so a look at the first bytes accepts it and the
    // refusal has to come from decoding the rest.
    std::ofstream(root / "game" / "bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\n-not-a-png";
    const int32_t count = Sprite_Count();
    EXPECT_EQ(Sprite_Add("nothing.png", 1, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add("bad.png", 1, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), count);
    EXPECT_FALSE(Sprite_Replace(index, "bad.png", 1, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->width, 8) << "a failed replace keeps the sprite";
    // The file is good here; it is the index that is refused, being one past the last sprite.
    EXPECT_FALSE(Sprite_Replace(count, "strip.png", 1, false, false, 0, 0));
}

TEST_F(SpriteRuntimeTest, ReplaceReloadsTheSlotKeepingItsName)
{
    WriteStrip("strip.png");
    const int32_t index = Sprite_Add("strip.png", 1, false, false, 0, 0);
    ASSERT_GE(index, 0);
    const std::string name = Sprite_GetName(index);
    ASSERT_TRUE(Sprite_Replace(index, "strip.png", 2, false, false, 3, 0));
    EXPECT_EQ(Sprite_Get(index)->num_subimages, 2);
    EXPECT_EQ(Sprite_Get(index)->xoffset, 3);
    EXPECT_EQ(Sprite_GetName(index), name);
    EXPECT_TRUE(Sprite_Delete(index));
    EXPECT_EQ(Sprite_Find(name.c_str()), -1);
}

TEST_F(SpriteRuntimeTest, ReplacedSpritesAreMaskedByTheirAlpha)
{
    WriteStrip("strip.png");
    const int32_t index = Sprite_Add("strip.png", 1, false, false, 0, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Sprite_Get(index)->mask_data, nullptr) << "added sprites are not precise";
    // The flags are the same as in the add, so the mask comes from replacing and not from an
    // argument. Pixel (0, 2) is then clear in red and solid in green, which shows one mask per
    // frame.
    ASSERT_TRUE(Sprite_Replace(index, "strip.png", 2, false, false, 0, 0));
    const CSprite* s = Sprite_Get(index);
    const uint8_t* red = s->GetFrameMask(0);
    const uint8_t* green = s->GetFrameMask(1);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(green, nullptr);
    EXPECT_FALSE(s->MaskSolid(red, 0, 2)) << "transparent column";
    EXPECT_TRUE(s->MaskSolid(red, 1, 2));
    EXPECT_TRUE(s->MaskSolid(green, 0, 2));
}

TEST_F(SpriteRuntimeTest, DuplicateOwnsItsFramesAfterTheSourceIsDeleted)
{
    WriteStrip("strip.png");
    const int32_t index = Sprite_Add("strip.png", 2, false, false, 0, 0);
    ASSERT_GE(index, 0);
    const int32_t copy = Sprite_Duplicate(index);
    ASSERT_GE(copy, 0);
    // Deleting the source before drawing makes the copy rely on its own frames; shared ones would
    // go with the source here.
    EXPECT_TRUE(Sprite_Delete(index));
    const CSprite* s = Sprite_Get(copy);
    ASSERT_EQ(s->bitmaps.size(), 2u);
    Sprite_Get(copy)->Draw(1, 11, 12, 1, 1, 0, 0xFFFFFF, 1);
    BatchFlush();
    EXPECT_TRUE(NearColour(PixelAt(12, 13), kGreen));
}

} // namespace

namespace {

TEST_F(SpriteRuntimeTest, VectorFilesBecomeVectorSprites)
{
    VectorBlock b;
    b.Header(4).U(1);
    b.Words({1, 10, 11, 12, 13, 14}).U(1); // one shape, one group
    b.Words({1, 1, 1});                    // fills, lines, sub-shapes
    b.Words({1, 0xFF0000FFu});
    b.U(0x80FF00FFu);
    b.Words({7, 0, 0, 3, 1, 1, 3, 1});
    b.Floats({0, 0, 200, 0, 0, 200});
    b.Words({0, 1});
    b.Words({0, 1, 2});
    b.Floats({1, 1, 2, 2, 3, 3});
    b.Words({2, 1, 0});
    b.Timeline(1, 0, 200, 0, 200).Frame(0);
    // The upper-case extension must be recognised like the lower-case one. The cut file below
    // holds 12 bytes, which end inside the first item.
    ASSERT_TRUE(LoadSave_WriteFile("shape.HVS", b.bytes.data(), static_cast<int32_t>(b.bytes.size())));
    ASSERT_TRUE(LoadSave_WriteFile("cut.hvs", b.bytes.data(), 12));

    const int32_t index = Sprite_Add("shape.HVS", 1, false, false, 5, 6);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Sprite_Get(index)->type, SPRITE_VECTOR);
    EXPECT_NE(Sprite_Get(index)->vector_data, nullptr);
    const int32_t count = Sprite_Count();
    EXPECT_EQ(Sprite_Add("cut.hvs", 1, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), count);
}

} // namespace
