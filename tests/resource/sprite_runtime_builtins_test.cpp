// The built-ins that make sprites from PNG files, merge them, take alpha from
// another sprite and write frames back out as PNG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "../room/builtin_call.h"
#include "asset/sprite_table.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "render/png_read.h"
#include "render/png_write.h"
#include "render/texture_table.h"
#include "resource/resource_registrar.h"
#include "sprite_instance_fixture.h"

namespace fs = std::filesystem;

namespace {

RValue Text(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

// Fixture that gives each test a file tree of its own and a game with one sprite, index 0, whose
// frames have no pixels. Sprites made at run time therefore start at index 1.
class SpriteRuntimeBuiltins : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        // The process id keeps test programs running at the same time apart; a tree left behind
        // under the same id is removed first.
        root = fs::temp_directory_path() / ("zk_sprite_rtb_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "game");
        // Points the user data directory into the test's tree, so written files stay out of the
        // real one; the last argument replaces a value that is already set.
        setenv("XDG_DATA_HOME", (root / "save").c_str(), 1);
        LoadSave_SetGameFile((root / "game" / "data.win").c_str());
        LoadSave_SetGameName("zkgame", false);
        GameBuilder b;
        b.header.major = 2;
        b.sprites.push_back(MakeSprite("sprite_data", 4, 4, 0, 0));
        b.objects.push_back(Obj("object_any"));
        LoadWithSprites(b);
        ClearBuiltinFunctions();
        RegisterResourceFunctions();
    }
    void TearDown() override
    {
        // Runtime sprites and their textures are dropped before the base fixture shuts down, and
        // the directory goes last.
        Sprite_ResetTable();
        GR_Texture_FreeAll();
        SpriteInstanceTest::TearDown();
        fs::remove_all(root);
    }
    // A w x h image whose pixel (x, y) is {r, g, b, a} from `at`.
    template <typename F>
    void WritePng(const char* name, int32_t w, int32_t h, F at)
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const std::array<uint8_t, 4> p = at(x, y);
                // Rows are packed without padding, four bytes per pixel: in a 6-wide image, pixel
                // (2, 1) starts at (1 * 6 + 2) * 4 = 32.
                std::copy(p.begin(), p.end(), &rgba[(static_cast<size_t>(y) * w + x) * 4]);
            }
        // A failed assertion leaves only this helper, not the calling test, which then goes on
        // without the file.
        ASSERT_TRUE(write_png_file(name, rgba.data(), w, h));
    }
    // The pixels of a PNG in the save area; empty when it cannot be read.
    std::vector<uint8_t> ReadPng(const char* name, int32_t* w, int32_t* h)
    {
        int32_t size = 0;
        // The file bytes and the decoded pixels are two separate buffers that this function must
        // free. The bytes are freed even when decoding fails, and the pixels once they are copied
        // into the vector.
        uint8_t* bytes = LoadSave_ReadFile(LoadSave_SavePath(name).c_str(), &size);
        if (!bytes) return {};
        uint8_t* pixels = DecodePNG(bytes, static_cast<size_t>(size), w, h);
        MemoryManager::Free(bytes);
        if (!pixels) return {};
        std::vector<uint8_t> out(pixels, pixels + static_cast<size_t>(*w) * *h * 4);
        MemoryManager::Free(pixels);
        return out;
    }
    double Add(const char* file, int frames)
    {
        return Call("sprite_add", {Text(file), Num(frames), Num(0), Num(0), Num(0), Num(0)}).Real();
    }
    fs::path root;
};

TEST_F(SpriteRuntimeBuiltins, AddAndSaveStripRoundTripThePixels)
{
    // Three 2 x 2 frames: red, green, blue.
    WritePng("strip.png", 6, 2, [](int32_t x, int32_t) {
        // x / 2 gives the frame a column belongs to: columns 0-1 are red, 2-3 green and 4-5 blue.
        return std::array<uint8_t, 4>{uint8_t(x / 2 == 0 ? 255 : 0), uint8_t(x / 2 == 1 ? 255 : 0),
                                      uint8_t(x / 2 == 2 ? 255 : 0), 255};
    });
    const double index = Add("strip.png", 3);
    ASSERT_GE(index, 1);
    EXPECT_EQ(Call("sprite_get_number", {Num(index)}).Real(), 3);
    EXPECT_EQ(Call("sprite_get_width", {Num(index)}).Real(), 2);
    EXPECT_EQ(Add("missing.png", 1), -1);

    Call("sprite_save_strip", {Num(index), Text("out.png")});
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> strip = ReadPng("out.png", &w, &h);
    ASSERT_EQ(w, 6);
    ASSERT_EQ(h, 2);
    // Decoded pixels are compared, not file bytes, so a different compression of the same image
    // would still pass. The call overwrites w and h, which were already checked.
    EXPECT_EQ(strip, std::vector<uint8_t>(ReadPng("strip.png", &w, &h)));

    Call("sprite_save", {Num(index), Num(1), Text("one.png")});
    const std::vector<uint8_t> one = ReadPng("one.png", &w, &h);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(one.size(), 16u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], 255) << "frame 1 is green";

    // Frames count from 0, so 3 is the first index past the three frames.
    Call("sprite_save", {Num(index), Num(3), Text("none.png")});
    EXPECT_FALSE(LoadSave_ExistsInSaveArea("none.png")) << "a frame out of range writes nothing";
    Call("sprite_save", {Num(0), Num(0), Text("data.png")});
    EXPECT_FALSE(LoadSave_ExistsInSaveArea("data.png")) << "frames of the game data have no pixels here";
}

TEST_F(SpriteRuntimeBuiltins, ReplaceChecksItsIndex)
{
    WritePng("a.png", 4, 2, [](int32_t, int32_t) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
    const double index = Add("a.png", 1);
    auto replace = [](double i, const char* f) {
        return Call("sprite_replace", {Num(i), Text(f), Num(2), Num(0), Num(0), Num(0), Num(0)}).Real();
    };
    // Three outcomes: -1 when the sprite does not exist, 0 when the file cannot be loaded, 1 on
    // success. The sprite was added with one frame, so the count of 2 at the end can only come
    // from the replacement.
    EXPECT_EQ(replace(99, "a.png"), -1);
    EXPECT_EQ(replace(index, "missing.png"), 0);
    EXPECT_EQ(replace(index, "a.png"), 1);
    EXPECT_EQ(Call("sprite_get_number", {Num(index)}).Real(), 2);
}

TEST_F(SpriteRuntimeBuiltins, MergeAndAlphaFromSprite)
{
    WritePng("white.png", 2, 2, [](int32_t, int32_t) { return std::array<uint8_t, 4>{255, 255, 255, 255}; });
    // Brightness 30 in the left column, 200 in the right.
    WritePng("mask.png", 4, 4, [](int32_t x, int32_t) {
        const uint8_t v = x < 2 ? 30 : 200;
        return std::array<uint8_t, 4>{v, v, v, 255};
    });
    const double white = Add("white.png", 1), mask = Add("mask.png", 1);

    // Sprite 0 comes from the game data, which is refused as a merge source here and as the alpha
    // destination further down.
    EXPECT_EQ(Call("sprite_merge", {Num(white), Num(0)}).error,
              "sprite_merge() requires the source sprite to have been duplicated");
    EXPECT_EQ(Call("sprite_merge", {Num(white), Num(42)}).error, "Cannot merge to or from non-existing sprite");
    Call("sprite_merge", {Num(white), Num(mask)});
    EXPECT_EQ(Call("sprite_get_number", {Num(white)}).Real(), 2);
    EXPECT_EQ(Call("sprite_get_width", {Num(white)}).Real(), 2) << "merged frames take the destination's size";

    EXPECT_EQ(Call("sprite_set_alpha_from_sprite", {Num(0), Num(mask)}).error,
              "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    Call("sprite_set_alpha_from_sprite", {Num(white), Num(mask)});
    const CSprite* s = Sprite_Get(static_cast<int32_t>(white));
    ASSERT_EQ(s->bitmaps.size(), 2u);
    EXPECT_EQ(s->bitmaps[0][3], 30) << "alpha from the left column's brightness";
    EXPECT_EQ(s->bitmaps[0][0], 255) << "colour kept";
    // This is the alpha of pixel (1, 0). The 4-wide source is read at the same coordinates without
    // scaling, so x = 1 still falls in its dark half and gives 30; shrinking it to the sprite's 2
    // columns would have given 200. The source has a single frame, which serves both destination
    // frames.
    EXPECT_EQ(s->bitmaps[1][4 + 3], 30) << "frame 1 read against the same source frame";
}

} // namespace
