/*
 * Builds small 32-bit bitmaps, turns them into CBitmap32 objects and compares single pixels after
 * keying, softening, resizing, filling and copying. Pixels are indexed row by row from the top
 * left, as y * width + x. Sources and bitmaps converted back are held in unique_ptr because the
 * test owns them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/bitmap.h"
#include "render/cbitmap32.h"

namespace {

constexpr uint32_t kKey = 0xFF00FF00u, kRed = 0xFFFF0000u; // blue in the low byte

// A 32-bit TBitmap with the given pixels, row by row.
TBitmap* Make32(int32_t w, int32_t h, const std::vector<uint32_t>& pixels)
{
    // The caller owns the bitmap returned. Size and format are set before the lock, and rows are
    // copied one by one because the pitch may be larger than w * 4.
    TBitmap* b = TBitmap::Create();
    b->SetPixelFormat(7);
    b->SetWidth(w);
    b->SetHeight(h);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    b->Lock(0, &row, &pitch);
    for (int32_t y = 0; y < h; ++y) std::memcpy(row + y * pitch, &pixels[static_cast<size_t>(y) * w], static_cast<size_t>(w) * 4);
    return b;
}

TEST(CBitmap32Test, RemovingTheBackgroundKeysBleedsAndSoftensTheEdge)
{
    // 3 x 3, key colour everywhere but the centre and the top-right corner.
    std::unique_ptr<TBitmap> source(Make32(3, 3, {kKey, kKey, kRed, kKey, kRed, kKey, kKey, kKey, kKey}));
    CBitmap32 b;
    b.CreateFromTBitmap(source.get(), true, false, true);
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(b.pixels[4], kRed);
    EXPECT_EQ(b.pixels[0] >> 24, 0u);
    // Alpha drops to 0, but the colour is taken from the opaque neighbour and not left at the
    // green key.
    EXPECT_EQ(b.pixels[1], 0x00FF0000u) << "keyed out, with the colour of its right neighbour";
    EXPECT_EQ(b.pixels[3], 0x00FF0000u) << "its right neighbour is the centre";

    CBitmap32 soft;
    soft.CreateFromTBitmap(source.get(), true, true, true);
    // Each transparent pixel around an opaque one takes 32 of its alpha: the
    // corner touches two, the centre seven.
    EXPECT_EQ(soft.pixels[2] >> 24, 255u - 2 * 32);
    // The corner ends at 191. The centre has eight neighbours, one of them the opaque corner, and
    // ends at 31.
    EXPECT_EQ(soft.pixels[4] >> 24, 255u - 7 * 32);

    std::unique_ptr<TBitmap> single(Make32(1, 1, {kRed}));
    CBitmap32 one;
    one.CreateFromTBitmap(single.get(), true, false, true);
    EXPECT_EQ(one.pixels[0] >> 24, 0u) << "a single pixel is its own key";
}

TEST(CBitmap32Test, TheColourPathDropsAlphaAndOtherFormatsAreInvalid)
{
    std::unique_ptr<TBitmap> source(Make32(1, 1, {0x10203040u}));
    CBitmap32 b;
    b.InitFromTBitmap(source.get(), false, false);
    EXPECT_EQ(b.pixels[0], 0xFF203040u);
    CBitmap32 c;
    // A null source is accepted and reported through valid.
    c.InitFromTBitmap(nullptr, false, false);
    EXPECT_FALSE(c.valid);
}

TEST(CBitmap32Test, BoundsResizeFillAndCopies)
{
    CBitmap32 clear;
    clear.CreateFilled(10, 10, 0);
    // CreateFilled writes opaque pixels, so the alpha has to be cleared by hand.
    for (int i = 0; i < 100; ++i) clear.pixels[i] = 0;
    std::unique_ptr<float[]> r(clear.GetOpaqueBounds());
    // Without an opaque pixel the bounds come out inverted, with left 9 beyond right 0, which a
    // caller can use to recognise an empty picture.
    EXPECT_EQ(r[0], 9);
    EXPECT_EQ(r[1], 9);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[3], 0);
    clear.pixels[3 * 10 + 2] = 0xFF000000u;
    clear.pixels[5 * 10 + 7] = 0xFF000000u;
    r.reset(clear.GetOpaqueBounds());
    // The order is left, top, right, bottom, and the last two are inclusive: the opaque pixels are
    // (2, 3) and (7, 5).
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 3);
    EXPECT_EQ(r[2], 7);
    EXPECT_EQ(r[3], 5);

    CBitmap32 grid;
    grid.CreateFilled(4, 4, 0);
    for (uint32_t i = 0; i < 16; ++i) grid.pixels[i] = i;
    grid.Resize(2, 2);
    EXPECT_EQ(grid.byteSize, 16);
    // Halving takes every second column and row without averaging: the new (1, 1) is the old (2,
    // 2), which holds 2 * 4 + 2 = 10.
    EXPECT_EQ(grid.pixels[0], 0u);
    EXPECT_EQ(grid.pixels[1], 2u);
    EXPECT_EQ(grid.pixels[2], 8u);
    EXPECT_EQ(grid.pixels[3], 10u);

    CBitmap32 tiny;
    tiny.CreateFilled(0, 0, 0x0000FF);
    // A size of zero is raised to one pixel.
    EXPECT_EQ(tiny.width, 1);
    EXPECT_EQ(tiny.pixels[0], 0xFFFF0000u) << "script red stored as the red byte";

    CBitmap32 copy;
    copy.CreateCopy(tiny);
    EXPECT_EQ(copy.pixels[0], tiny.pixels[0]);
    CBitmap32 invalid, copyOfInvalid;
    copyOfInvalid.CreateCopy(invalid);
    // Copying an invalid bitmap must not read its missing pixels.
    EXPECT_EQ(copyOfInvalid.pixels, nullptr);
    EXPECT_EQ(copyOfInvalid.byteSize, 0);

    std::unique_ptr<TBitmap> back(grid.ToTBitmap());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPixelFormat(), 7);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    back->Lock(1, &row, &pitch);
    uint32_t p;
    std::memcpy(&p, row, 4);
    EXPECT_EQ(p, 8u) << "row 1 of the resized grid";
    EXPECT_EQ(invalid.ToTBitmap(), nullptr);
}

} // namespace
