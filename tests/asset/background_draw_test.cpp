/*
 * Checks how an alpha value is packed into a colour and how backgrounds reach the screen. The
 * fixture makes one texture page and a page entry for it, then the tests draw parts and tiles
 * through CBackground and read single pixels back. Clear comes before each drawing that is read,
 * so nothing left by the one before can satisfy a check.
 */
#include <gtest/gtest.h>

#include "asset/background.h"
#include "sprite_draw_fixture.h"

namespace {

TEST(MakeColourAlpha, AlphaBecomesTheTopByte)
{
    // Alpha is held to 0..1, scaled by 255 and cut down: 0.5 gives 127.5, so 0x7F. The old top
    // byte 0xAB is dropped.
    const struct {
        float alpha;
        uint32_t expected;
    } cases[] = {{0.5f, 0x7F123456u}, {1.0f, 0xFF123456u}, {1.2f, 0xFF123456u}, {-1.0f, 0x00123456u}, {0.0f, 0x00123456u}};
    for (const auto& c : cases) EXPECT_EQ(MakeColourAlpha(0xAB123456u, c.alpha), c.expected) << c.alpha;
}

// A 16 x 8 background whose left half is red and right half green, drawn
// from its page entry; a second one has neither entry nor texture.
class BackgroundDrawTest : public SpriteDrawDevice {
protected:
    void SetUp() override
    {
        SpriteDrawDevice::SetUp();
        // A skip in the base SetUp returns only from that function, so the rest of this one has to
        // be stopped here.
        if (IsSkipped()) return;
        MakePage(16, 8, [](int32_t x, int32_t) { return x < 8 ? kRed : kGreen; });
        entry = image.Entry(0, 0, 16, 8, 0, 16, static_cast<int16_t>(page));
        paged.entryData = image.bytes.data() + entry;
        paged.width = 16;
        paged.height = 8;
    }

    uint32_t entry = 0;
    CBackground paged, bare;
};

TEST_F(BackgroundDrawTest, PartsAndTilesComeFromThePageEntry)
{
    Clear();
    EXPECT_TRUE(paged.DrawGeneral(8, 0, 8, 8, 10, 10, 2, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1));
    EXPECT_TRUE(NearColour(Pixel(11, 12), kGreen)) << "the right half, doubled in width";
    EXPECT_TRUE(NearColour(Pixel(25, 12), kGreen));
    EXPECT_EQ(Pixel(27, 12), kBlack);

    Clear();
    // Unturned, the part would cover y 20 to 27; turned about (20, 20) it covers y 12 to 19.
    EXPECT_TRUE(paged.DrawGeneral(0, 0, 8, 8, 20, 20, 1, 1, 90, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1));
    EXPECT_TRUE(NearColour(Pixel(23, 16), kRed)) << "turned a quarter anticlockwise: drawn above the point";
    EXPECT_EQ(Pixel(23, 23), kBlack);

    Clear();
    // Tiles start at 4 and repeat every 16 pixels; the one starting at -12 puts its green half
    // over x -4 to 3.
    EXPECT_TRUE(paged.DrawTiled(4, 0, 1, 1, true, false, 0, 0, 64, 48, 0xFFFFFFFFu, 1));
    for (int32_t x : {4, 20, 36, 52}) EXPECT_TRUE(NearColour(Pixel(x + 1, 3), kRed)) << x;
    for (int32_t x : {12, 28, 44}) EXPECT_TRUE(NearColour(Pixel(x + 1, 3), kGreen)) << x;
    EXPECT_TRUE(NearColour(Pixel(1, 3), kGreen)) << "tiles reach back to the left edge";
    EXPECT_EQ(Pixel(20, 10), kBlack) << "not tiled down";
}

TEST_F(BackgroundDrawTest, WithoutEntryOrTextureNothingIsDrawn)
{
    const int32_t before = Batch_VertexCount();
    EXPECT_FALSE(bare.DrawGeneral(0, 0, 8, 8, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1));
    EXPECT_FALSE(bare.DrawTiled(0, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFFFFu, 1));
    EXPECT_EQ(Batch_VertexCount(), before);
}

} // namespace
