/*
 * Checks the collision geometry of sprites in three stages: the bounding box after scaling, one
 * sprite against another, and rectangles, ellipses and lines against a mask. TestSprite turns rows
 * of text into a packed bit mask and sets up a CSprite that points to it, so expected hits can be
 * read off the drawn pattern. The collision calls get their boxes as separate arguments, which
 * lets a test widen a box until only the mask decides. The global UseIntegerBBox changes how boxes
 * are measured and is put back after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/collision_options.h"
#include "asset/sprite.h"

namespace {

// A one-frame sprite with its origin at (0, 0), a full box and, when rows are
// given, one mask ('#' solid) held by the test.
struct TestSprite {
    CSprite sprite;
    // Owns the mask bytes that the sprite refers to by raw pointer. It must keep its size after
    // construction, and a copied TestSprite would still point into the original's bytes.
    std::vector<uint8_t> bits;

    // The size comes from the rows when there are some, and w and h count only without rows. All
    // rows are expected to be as long as the first.
    explicit TestSprite(std::vector<std::string> rows, int32_t w = 0, int32_t h = 0)
    {
        sprite.width = rows.empty() ? w : static_cast<int32_t>(rows[0].size());
        sprite.height = rows.empty() ? h : static_cast<int32_t>(rows.size());
        sprite.num_subimages = 1;
        // The box edges name the last pixel, not the one after it: a width of 32 gives 31.
        sprite.bbox_right = static_cast<float>(sprite.width - 1);
        sprite.bbox_bottom = static_cast<float>(sprite.height - 1);
        // Without rows the sprite keeps no mask, which the collision code treats as a solid frame.
        if (rows.empty())
            return;
        const int32_t rowBytes = sprite.MaskRowBytes();
        bits.assign(static_cast<size_t>(rowBytes * sprite.height), 0);
        // The leftmost pixel is the highest bit and each row starts on a new byte. Pixel 9 would
        // land in byte 1 of its row as 0x80 >> 1 = 0x40.
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                if (rows[y][x] == '#')
                    bits[y * static_cast<size_t>(rowBytes) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        // Taken only after the assign above, which allocates the bytes.
        sprite.mask_data = bits.data();
        sprite.mask_count = 1;
    }
};

class PreciseCollisionTest : public ::testing::Test {
protected:
    void TearDown() override { UseIntegerBBox = false; }
};

TEST_F(PreciseCollisionTest, ScaledBoxFollowsScaleSignOriginAndNineSlice)
{
    TestSprite s({}, 32, 32);
    s.sprite.xoffset = 16;
    s.sprite.yoffset = 16;
    float box[4];
    // Relative to the origin the frame spans -16 to 16. A scale of -2 turns that into 32 to -32,
    // and the ends are swapped so that left stays below right. The integer form below ends one
    // lower on the right and bottom, at 31 and 15.
    s.sprite.GetScaledBBox(box, -2.0f, 1.0f);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{-32, -16, 32, 16}));
    UseIntegerBBox = true;
    s.sprite.GetScaledBBox(box, -2.0f, 1.0f);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{-32, -16, 31, 15}));
    UseIntegerBBox = false;

    // Borders of 8 keep their size at scale 2: an edge inside the left
    // border stays where it is, one in the centre stretches.
    TestSprite panel({}, 32, 32);
    panel.sprite.has_nineslice = true;
    panel.sprite.nineslice = NineSliceBlock{8, 8, 8, 8, true, {}};
    panel.sprite.bbox_left = 4;
    panel.sprite.bbox_top = 16;
    // The top edge at 16 lies in the centre part, which grows from 16 to 64 - 8 - 8 = 48 pixels, a
    // factor of 3: 8 + (16 - 8) * 3 = 32. Plain scaling gives 32 too, so the left edge, 4 against
    // 8, is what tells the two apart.
    panel.sprite.GetScaledBBox(box, 2.0f, 2.0f);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{4, 32, 64, 64}));
    panel.sprite.nineslice.enabled = false;
    panel.sprite.GetScaledBBox(box, 2.0f, 2.0f);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{8, 32, 64, 64}));
}

TEST_F(PreciseCollisionTest, SpriteAgainstSpriteIntegerAndCentred)
{
    TestSprite bar({"##"});
    TestSprite dot({"#"});
    // Larger than either sprite, so the masks and not the boxes decide the hit.
    const float wide[4] = {0, 0, 20, 20};
    struct Case {
        float xA, xB;
        bool hit;
    };
    // Positions round half to even: 10.5 -> 10, 11.5 -> 12, 12.5 -> 12.
    const Case cases[] = {{10, 11.4f, true}, {10, 11.5f, false}, {10.5f, 11.5f, false}, {11.5f, 12.5f, true},
                          {10, 9, false}};
    // The bar at 10 covers columns 10 and 11: a dot at 11.4 rounds to 11 and hits, one at 11.5
    // rounds to 12 and misses. At 11.5 the bar itself starts at 12, where a dot at 12.5 also
    // lands.
    for (const Case& c : cases)
        EXPECT_EQ(PreciseCollision(&bar.sprite, 0, wide, c.xA, 0, 1, 1, 0, &dot.sprite, 0, wide, c.xB, 0, 1, 1, 0),
                  c.hit)
            << c.xA << " " << c.xB;

    // A 4-pixel bar turned by 90 degrees covers column 10, rows 7 to 10.
    TestSprite stick({"####"});
    EXPECT_TRUE(PreciseCollision(&stick.sprite, 0, wide, 10, 10, 1, 1, 90, &dot.sprite, 0, wide, 10, 8, 1, 1, 0));
    EXPECT_FALSE(PreciseCollision(&stick.sprite, 0, wide, 10, 10, 1, 1, 90, &dot.sprite, 0, wide, 11, 8, 1, 1, 0));
    // A horizontal scale of 0 leaves the stick without area, so even a dot at its own position
    // misses.
    EXPECT_FALSE(PreciseCollision(&stick.sprite, 0, wide, 10, 10, 0, 1, 0, &dot.sprite, 0, wide, 10, 10, 1, 1, 0));

    // Pixel centres: boxes that only touch share no sample.
    const float a[4] = {0, 0, 1, 1}, touching[4] = {1, 0, 2, 1}, half[4] = {0.5f, 0, 1.5f, 1};
    EXPECT_FALSE(PreciseCollisionCentred(&dot.sprite, 0, a, 0, 0, 1, 1, 0, &dot.sprite, 0, touching, 1, 0, 1, 1, 0));
    EXPECT_TRUE(PreciseCollisionCentred(&dot.sprite, 0, a, 0, 0, 1, 1, 0, &dot.sprite, 0, half, 0.5f, 0, 1, 1, 0));
    // The boxes are those of the hit above. Only the missing second sprite turns the result to
    // false.
    EXPECT_FALSE(PreciseCollisionCentred(&dot.sprite, 0, a, 0, 0, 1, 1, 0, nullptr, 0, half, 0.5f, 0, 1, 1, 0));
}

TEST_F(PreciseCollisionTest, ShapesAgainstAMask)
{
    TestSprite ring({"#####", "#...#", "#...#", "#...#", "#####"});
    TestSprite corners({"#...#", ".....", ".....", ".....", "#...#"});
    TestSprite open({}, 5, 5);   // no mask: the whole frame counts
    TestSprite empty({}, 5, 5);
    // Having no frames differs from having no mask: this sprite can never be hit, while the one
    // above is solid throughout.
    empty.sprite.num_subimages = 0;
    const float box[4] = {0, 0, 4, 4};
    // Right and bottom are inclusive. The edge rectangle covers columns 3 and 4, and only column 4
    // is solid in those rows.
    const float centre[4] = {1, 1, 3, 3}, edge[4] = {3, 1, 4, 3}, all[4] = {0, 0, 4, 4};
    struct Case {
        const char* what;
        const CSprite* sprite;
        char shape;   // r rectangle, e ellipse, l line
        float rect[4];
        bool hit;
    };
    const Case cases[] = {
        {"rectangle inside the hole", &ring.sprite, 'r', {centre[0], centre[1], centre[2], centre[3]}, false},
        {"rectangle over the right edge", &ring.sprite, 'r', {edge[0], edge[1], edge[2], edge[3]}, true},
        {"no mask counts as solid", &open.sprite, 'r', {centre[0], centre[1], centre[2], centre[3]}, true},
        {"no frames never hit", &empty.sprite, 'r', {all[0], all[1], all[2], all[3]}, false},
        {"ellipse misses the corners", &corners.sprite, 'e', {all[0], all[1], all[2], all[3]}, false},
        {"ellipse over the ring", &ring.sprite, 'e', {all[0], all[1], all[2], all[3]}, true},
        {"diagonal through the hole", &ring.sprite, 'l', {1, 1, 3, 3}, false},
        {"diagonal from a corner", &ring.sprite, 'l', {0, 0, 4, 4}, true},
        {"steep line through the hole", &ring.sprite, 'l', {2, 1, 3, 3}, false},
        {"vertical line on the edge", &ring.sprite, 'l', {4, 1, 4, 3}, true},
    };
    for (const Case& c : cases) {
        bool hit = false;
        // For a line the four numbers are its two end points, passed as whole pixels, rather than
        // the sides of a rectangle.
        if (c.shape == 'r')
            hit = c.sprite->RectangleCollision(0, box, 0, 0, 1, 1, 0, c.rect);
        else if (c.shape == 'e')
            hit = c.sprite->EllipseCollision(0, box, 0, 0, 1, 1, 0, c.rect);
        else
            hit = c.sprite->LineCollision(0, box, 0, 0, 1, 1, 0, static_cast<int32_t>(c.rect[0]),
                                          static_cast<int32_t>(c.rect[1]), static_cast<int32_t>(c.rect[2]),
                                          static_cast<int32_t>(c.rect[3]));
        EXPECT_EQ(hit, c.hit) << c.what;
    }
    // Scaled by 2 the ring's hole covers room pixels 2 to 7.
    const float big[4] = {0, 0, 9, 9}, hole[4] = {3, 3, 6, 6};
    // Each mask pixel becomes two room pixels, so columns 1 to 3 of the hole become 2 to 7, and 3
    // to 6 fits inside.
    EXPECT_FALSE(ring.sprite.RectangleCollision(0, big, 0, 0, 2, 2, 0, hole));
    EXPECT_TRUE(ring.sprite.RectangleCollision(0, big, 0, 0, 2, 2, 0, big));
}

} // namespace
