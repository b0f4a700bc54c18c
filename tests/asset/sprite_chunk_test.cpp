/*
 * Loads built sprite chunks into the global sprite table and checks the resulting sprites, or the
 * error for damaged ones. Each test describes its sprites to a GameBuilder, Build produces the
 * file image and finds the SPRT chunk, and Load hands both to SPRT_Load. Between the last two
 * steps a test may overwrite single words of the image to reach layouts or faults that the builder
 * does not write. Loaded masks point into the image, so the BuiltSprites must stay alive and
 * unchanged while they are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "asset/sprite_table.h"
#include "gamebuild/game_builder.h"

namespace {

// A built game with its SPRT chunk located.
struct BuiltSprites {
    // The whole file, not just the chunk, because the words in the chunk are offsets from the
    // start of the file.
    std::vector<uint8_t> image;
    uint32_t payload = 0, length = 0;

    // File offset of sprite i's record.
    uint32_t Record(uint32_t i) const { return GameImage_Word(image, payload + 4 + 4 * i); }

    // The source is made from the image at the time of the call, so words patched after Build are
    // what the loader sees. The caller says whether the data counts as second-version; nothing
    // here derives it from the image.
    bool Load(bool version2, std::string* error)
    {
        SpriteDataSource source{image.data(), static_cast<uint32_t>(image.size()), version2};
        return SPRT_Load(source, payload, length, error);
    }
};

// Only offsets are kept from the chunk search, so they remain right when the result is returned
// and its image moves.
BuiltSprites Build(GameBuilder& b)
{
    BuiltSprites out;
    out.image = b.Build();
    const BuiltChunk sprites = GameImage_FindChunk(out.image, "SPRT");
    out.payload = sprites.payload;
    out.length = sprites.length;
    return out;
}

// A sprite whose box covers the full frame, with the last pixel as its right and bottom edge.
// Tests change only the fields they are about.
SpriteDesc Sprite(const std::string& name, int32_t w, int32_t h, int32_t frames)
{
    SpriteDesc s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.frames = frames;
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    return s;
}

class SpriteChunkTest : public ::testing::Test {
protected:
    // The table is global. Resetting it keeps the sprites of one test, and their pointers into an
    // image that is gone by now, from reaching the next.
    void TearDown() override { Sprite_ResetTable(); }
};

TEST_F(SpriteChunkTest, ReadsHeaderBodyMasksAndNames)
{
    GameBuilder b;
    SpriteDesc wall = Sprite("sprite_wall", 10, 6, 4);
    wall.xorigin = 5;
    wall.yorigin = 3;
    wall.bboxLeft = 1;
    wall.bboxTop = 2;
    wall.bboxRight = 8;
    wall.bboxBottom = 5;
    // This kind must give a rotated box and no mask use, as checked below.
    wall.maskKind = 2;
    wall.frameSpeed = 12.5f;
    wall.frameSpeedType = 1;
    SpriteDesc shared = Sprite("sprite_shared", 3, 2, 3);
    // One mask for three frames, so it is shared. The sprite below has as many masks as frames,
    // two, and must be read as having one for each.
    shared.masks = {{"#..", ".#."}};
    SpriteDesc each = Sprite("sprite_each", 10, 1, 2);
    each.masks = {{"#........#"}, {"#........."}};
    b.sprites = {wall, shared, each};
    BuiltSprites built = Build(b);
    std::string error;
    ASSERT_TRUE(built.Load(true, &error)) << error;

    ASSERT_EQ(Sprite_Count(), 3);
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 10);
    EXPECT_EQ(s->height, 6);
    EXPECT_EQ(s->xoffset, 5);
    EXPECT_EQ(s->yoffset, 3);
    EXPECT_EQ(s->bbox_left, 1);
    EXPECT_EQ(s->bbox_top, 2);
    EXPECT_EQ(s->bbox_right, 8);
    EXPECT_EQ(s->bbox_bottom, 5);
    EXPECT_FALSE(s->use_mask);
    EXPECT_TRUE(s->rotated_bbox);
    EXPECT_EQ(s->num_subimages, 4);
    EXPECT_EQ(s->texture_entries.size(), 4u);
    EXPECT_EQ(s->mask_data, nullptr);
    EXPECT_EQ(s->radius, 6);   // ceil(sqrt(25 + 9))
    EXPECT_FLOAT_EQ(s->frame_speed, 12.5f);
    EXPECT_EQ(s->frame_type, 1);
    EXPECT_EQ(s->index, 0);

    const CSprite* one = Sprite_Get(1);
    EXPECT_TRUE(one->use_mask);
    EXPECT_EQ(one->mask_count, 1);
    EXPECT_FALSE(one->masks_per_frame);
    // With a single mask the frame number makes no difference: frame 2 gets the very same bytes as
    // frame 0.
    EXPECT_EQ(one->GetFrameMask(2), one->GetFrameMask(0));

    const CSprite* per = Sprite_Get(2);
    EXPECT_TRUE(per->masks_per_frame);
    EXPECT_EQ(per->MaskRowBytes(), 2);
    // A negative frame wraps from the end, so -1 of two frames is frame 1.
    const uint8_t* second = per->GetFrameMask(1);
    EXPECT_EQ(second, per->GetFrameMask(-1));
    EXPECT_EQ(per->GetFrameMask(0)[1], 0x40);   // pixel 9: bit 6 of the second byte
    EXPECT_TRUE(per->MaskSolid(per->GetFrameMask(0), 9, 0));
    // Pixel 9 is solid in the first mask and clear in the second, which proves that the two frames
    // read different bytes.
    EXPECT_FALSE(per->MaskSolid(second, 9, 0));

    EXPECT_EQ(Sprite_Find("sprite_each"), 2);
    EXPECT_EQ(Sprite_Find("missing"), -1);
    EXPECT_STREQ(Sprite_GetName(1), "sprite_shared");
    // Three sprites have the ids 0 to 2, so 3 is the first id past the table. It gives a
    // placeholder name instead of a null pointer.
    EXPECT_STREQ(Sprite_GetName(3), "<undefined>");
}

// Where the bitmap body lies in each layout: first-version data has no
// frames in the newer layout; the record version decides which offsets
// precede the body; an older-layout count of 0 in second-version data takes
// the count from the body.
TEST_F(SpriteChunkTest, LayoutsPlaceTheBodyByVersion)
{
    struct Case {
        const char* what;
        uint32_t major;
        bool oldLayout;
        int32_t recordVersion;
        uint32_t bodyOffset;   // offset of the first texture-entry word from the record
        int32_t frames;
    };
    const Case cases[] = {
        {"new layout, first version", 1, false, 1, 0, 0},
        {"new layout V1, second version", 2, false, 1, 0x50, 2},
        {"new layout V2, second version", 2, false, 2, 0x54, 2},
        {"new layout V3, second version", 2, false, 3, 0x58, 2},
        {"old layout", 2, true, 1, 0x3C, 2},
    };
    for (const Case& c : cases) {
        GameBuilder b;
        b.header.major = c.major;
        SpriteDesc s = Sprite("s", 8, 1, 2);
        s.oldLayout = c.oldLayout;
        s.recordVersion = c.recordVersion;
        // At 8 x 1 pixels each mask is a single byte, one for each of the two frames.
        s.masks = {{"#......."}, {".#......"}};
        b.sprites = {s};
        BuiltSprites built = Build(b);
        std::string error;
        // The flag follows the major version written into the file, so both describe the same
        // format.
        ASSERT_TRUE(built.Load(c.major >= 2, &error)) << c.what << ": " << error;
        const CSprite* sprite = Sprite_Get(0);
        EXPECT_EQ(sprite->num_subimages, c.frames) << c.what;
        if (c.frames > 0) {
            // Two texture-entry words and the mask count lie between the body offset and the first
            // mask byte. For record version 1 that is 0x50 + 8 + 4 = 0x5C from the record. The
            // address is compared directly, since it shows both the right place and that the mask
            // was not copied.
            EXPECT_EQ(sprite->mask_data, built.image.data() + built.Record(0) + c.bodyOffset + 4 * 2 + 4) << c.what;
        }
    }

    GameBuilder b;
    SpriteDesc s = Sprite("s", 8, 1, 2);
    s.oldLayout = true;
    b.sprites = {s};
    BuiltSprites built = Build(b);
    // Count 0 in the header; the body's first word (1) is the count, one
    // entry and the mask count follow.
    const uint32_t rec = built.Record(0);
    // The builder wrote two entries at 0x3C and 0x40 and a mask count of 0 at 0x44. Once 0x3C is
    // read as the count 1, the old second entry serves as the only one, and the word after it
    // still says that there are no masks.
    GameImage_SetWord(built.image, rec + 0x38, 0);
    GameImage_SetWord(built.image, rec + 0x3C, 1);
    std::string error;
    ASSERT_TRUE(built.Load(true, &error)) << error;
    EXPECT_EQ(Sprite_Get(0)->num_subimages, 1);
    EXPECT_EQ(Sprite_Get(0)->texture_entries.size(), 1u);
    EXPECT_EQ(Sprite_Get(0)->mask_data, nullptr);
}

TEST_F(SpriteChunkTest, AnOriginFarOutsideTheImageGivesTheLargestRadius)
{
    GameBuilder b;
    SpriteDesc far = Sprite("far", 4, 4, 1);
    // Both coordinates fit in 32 bits, but the distance to the farthest corner is about 2.83
    // billion, more than the 2147483647 an int32_t can hold. The radius must stop at that limit
    // instead of overflowing.
    far.xorigin = -2000000000;
    far.yorigin = 2000000000;
    b.sprites = {far};
    BuiltSprites built = Build(b);
    std::string error;
    ASSERT_TRUE(built.Load(true, &error)) << error;
    EXPECT_EQ(Sprite_Get(0)->radius, INT32_MAX);
}

TEST_F(SpriteChunkTest, NineSliceAndEmptySlots)
{
    GameBuilder b;
    SpriteDesc s = Sprite("panel", 32, 32, 1);
    s.hasNineSlice = true;
    s.recordVersion = 3;
    // The four border widths come first, then the enabled flag, then five tile modes. The last
    // word, 4, is therefore tileModes[4].
    const int32_t nine[10] = {4, 5, 6, 7, 1, 0, 1, 2, 3, 4};
    std::copy(std::begin(nine), std::end(nine), s.nineSlice);
    b.sprites = {s, Sprite("second", 2, 2, 1)};
    BuiltSprites built = Build(b);
    // The sprite count sits at the payload and the record offsets follow, so sprite 1's offset is
    // at 4 + 4 * 1 = 8. An offset of 0 still takes up an id, which is why the count below stays 2.
    GameImage_SetWord(built.image, built.payload + 8, 0);   // the second slot is empty
    std::string error;
    ASSERT_TRUE(built.Load(true, &error)) << error;
    const CSprite* panel = Sprite_Get(0);
    EXPECT_TRUE(panel->HasNineSlice());
    EXPECT_EQ(panel->nineslice.left, 4);
    EXPECT_EQ(panel->nineslice.bottom, 7);
    EXPECT_EQ(panel->nineslice.tileModes[4], 4);
    EXPECT_EQ(Sprite_Count(), 2);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_EQ(Sprite_Find("second"), -1);
}

TEST_F(SpriteChunkTest, MalformedChunksAreRefused)
{
    // One kind of damage: the patch breaks a valid image, and the message is a fragment that the
    // error must contain. This makes sure the load fails for the intended reason and not at some
    // other check.
    struct Case {
        const char* what;
        std::function<void(BuiltSprites&)> patch;
        const char* message;
    };
    // In these records the frame count is at 0x4C, the single texture entry at 0x50 and the mask
    // count at 0x54. Negative values are written as unsigned words, 0xFFFFFFF0 being -16 and
    // 0xFFFFFFFE being -2. Two cases point a few bytes before the end of the file, so that the
    // start is inside but the whole structure does not fit.
    const Case cases[] = {
        {"count past the chunk", [](BuiltSprites& s) { GameImage_SetWord(s.image, s.payload, 1000); }, "too short"},
        {"record outside the file",
         [](BuiltSprites& s) { GameImage_SetWord(s.image, s.payload + 4, static_cast<uint32_t>(s.image.size()) - 8); },
         "outside the file"},
        {"name outside the file", [](BuiltSprites& s) { GameImage_SetWord(s.image, s.Record(0), 0xFFFFFF00u); }, "name"},
        {"negative width", [](BuiltSprites& s) { GameImage_SetWord(s.image, s.Record(0) + 4, 0xFFFFFFF0u); }, "negative"},
        {"frame count past the file",
         [](BuiltSprites& s) { GameImage_SetWord(s.image, s.Record(0) + 0x4C, 0x10000000u); }, "texture entry list"},
        {"negative frame count", [](BuiltSprites& s) { GameImage_SetWord(s.image, s.Record(0) + 0x4C, 0xFFFFFFFEu); },
         "negative"},
        {"texture entry outside the file",
         [](BuiltSprites& s) { GameImage_SetWord(s.image, s.Record(0) + 0x50, static_cast<uint32_t>(s.image.size()) - 4); },
         "texture page entry"},
        {"mask count past the file", [](BuiltSprites& s) { GameImage_SetWord(s.image, s.Record(0) + 0x54, 0x7FFFFFFFu); },
         "collision masks"},
        {"skeleton texts past the file",
         [](BuiltSprites& s) {
             // Changing the type changes how the body is read: with no atlas pages, the word at
             // 0x50 is no longer a texture entry but the block version.
             GameImage_SetWord(s.image, s.Record(0) + 0x40, 2);   // a skeleton sprite
             GameImage_SetWord(s.image, s.Record(0) + 0x4C, 0);   // no atlas pages
             GameImage_SetWord(s.image, s.Record(0) + 0x50, 2);   // block version 2
             GameImage_SetWord(s.image, s.Record(0) + 0x58, 0x40000000u);
         },
         "skeleton texts"},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, so one patch cannot hide or cause the failure of another.
        GameBuilder b;
        SpriteDesc s = Sprite("s", 8, 2, 1);
        s.masks = {{"########", "........"}};
        b.sprites = {s};
        BuiltSprites built = Build(b);
        c.patch(built);
        std::string error;
        EXPECT_FALSE(built.Load(true, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // A refused chunk must leave no partly loaded sprites in the table.
        EXPECT_EQ(Sprite_Count(), 0) << c.what;
    }
}

} // namespace
