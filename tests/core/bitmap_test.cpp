/*
 * Exercises bitmap storage, from row sizes and locking to copying and attaching a ready block,
 * then images that hand out frames as bitmaps and the table of built-in images. The pixel block is
 * allocated by Lock from the format, width and height held at that moment, so the tests set those
 * first. Expected offsets and sizes follow from a 52-byte header with rows of Pitch() bytes after
 * it. Created bitmaps, images and frames belong to the caller, hence the unique_ptr around each.
 */
#include "core/bitmap.h"
#include "core/builtin_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

TEST(Bitmap, LockAllocatesTheBlockWithAFullHeader) {
    std::unique_ptr<TBitmap> bmp(TBitmap::Create());
    EXPECT_EQ(bmp->GetPixelFormat(), 7);
    // The counter starts at -1, and the two size changes below bring it to 1.
    EXPECT_EQ(bmp->ChangeCount(), -1);
    bmp->SetWidth(10);
    bmp->SetHeight(4);
    EXPECT_EQ(bmp->ChangeCount(), 1);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = bmp->Lock(3, &row, &pitch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(bmp->BlockSize(), 10 * 4 * 4 + 52);
    EXPECT_EQ(pitch, 40);
    EXPECT_EQ(row, pixels + 120);
    EXPECT_EQ(pixels, bmp->Block() + 52);
    int32_t field;
    std::memcpy(&field, bmp->Block() + 8, 4);
    EXPECT_EQ(field, 52);
    std::memcpy(&field, bmp->Block() + 16, 4);
    EXPECT_EQ(field, 10);
    EXPECT_EQ(bmp->Lock(0, nullptr, nullptr), pixels);  // the block stays
    // Valid rows are 0 to 3. The comma operator reads `row` after the call, so this checks what
    // Lock stored there for a row out of range, not what it returned.
    EXPECT_EQ((bmp->Lock(4, &row, nullptr), row), nullptr);

    // Growing after the block exists does not hand out rows beyond it.
    bmp->SetHeight(8);
    bmp->SetWidth(20);
    // The block still has 160 pixel bytes while the pitch is now 80: row 5 would begin at byte
    // 400, whereas row 1 covers 80 to 159 and just fits.
    EXPECT_EQ((bmp->Lock(5, &row, nullptr), row), nullptr);
    EXPECT_EQ((bmp->Lock(1, &row, nullptr), row), pixels + 80);

    std::unique_ptr<TBitmap> empty(TBitmap::Create());
    EXPECT_EQ(empty->Lock(0, &row, &pitch), nullptr);
}

TEST(Bitmap, PitchHoldsAWholeRowForEveryFormat) {
    // Bits are rounded up to whole bytes with no wider alignment: 5 pixels of 4 bits are 20 bits,
    // so 3 bytes.
    struct Case {
        int32_t format, width, pitch;
    } cases[] = {{1, 12, 2}, {1, 16, 2}, {1, 1, 1}, {2, 5, 3}, {2, 4, 2}, {3, 7, 7},
                 {4, 3, 6},  {5, 3, 6},  {6, 5, 15}, {7, 5, 20}, {9, 5, 20}};
    for (const Case& c : cases) EXPECT_EQ(TBitmap::PitchFor(c.width, c.format), c.pitch) << c.format << "/" << c.width;

    struct Bits {
        int32_t bits, code;
    } bits[] = {{1, 1}, {4, 2}, {8, 3}, {15, 4}, {16, 5}, {24, 6}, {32, 7}, {0, 7}, {12, 7}};
    // Counts without a format of their own, here 0 and 12, give 7, the format a new bitmap starts
    // with.
    for (const Bits& b : bits) EXPECT_EQ(TBitmap::FormatForBitCount(b.bits), b.code);

    // A 1-bit bitmap can write its last pixel of the last row inside the block.
    std::unique_ptr<TBitmap> mono(TBitmap::Create());
    mono->SetPixelFormat(1);
    mono->SetWidth(12);
    mono->SetHeight(3);
    uint8_t* row = nullptr;
    mono->Lock(2, &row, nullptr);
    // Row 2 starts 4 bytes into the pixels and is 2 long, so it ends at 52 + 6 = 58, exactly the
    // block size.
    EXPECT_EQ(row + mono->Pitch(), mono->Block() + mono->BlockSize());
}

TEST(Bitmap, AssignCopiesSizeFormatAndPixels) {
    std::unique_ptr<TBitmap> src(TBitmap::Create());
    src->SetPixelFormat(6);
    src->SetWidth(5);
    src->SetHeight(2);
    uint8_t* pixels = src->Lock(0, nullptr, nullptr);
    for (int i = 0; i < 30; ++i) pixels[i] = static_cast<uint8_t>(i * 7);

    std::unique_ptr<TBitmap> copy(TBitmap::Create());
    copy->Assign(*src);
    EXPECT_EQ(copy->GetWidth(), 5);
    EXPECT_EQ(copy->GetHeight(), 2);
    EXPECT_EQ(copy->GetPixelFormat(), 6);
    EXPECT_EQ(copy->Pitch(), 15);
    ASSERT_NE(copy->Pixels(), nullptr);
    EXPECT_NE(copy->Pixels(), pixels);
    EXPECT_EQ(std::memcmp(copy->Pixels(), pixels, 30), 0);

    // `blank` is never locked, so it has a width but no block. Assigning it must drop the pixels
    // `copy` held rather than keep them under the new size.
    std::unique_ptr<TBitmap> blank(TBitmap::Create());
    blank->SetWidth(3);
    const int32_t before = copy->ChangeCount();
    copy->Assign(*blank);
    EXPECT_EQ(copy->Block(), nullptr);
    EXPECT_EQ(copy->GetWidth(), 3);
    EXPECT_GT(copy->ChangeCount(), before);
}

TEST(Bitmap, ImageFramesAreIndependentCopies) {
    std::vector<uint8_t> rgba(3 * 2 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i + 1);
    std::unique_ptr<TBitmapImage> image(TBitmapImage::CreateFromRGBA(rgba.data(), 3, 2));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FrameCount(), 1);
    EXPECT_EQ(image->GetFrame(1), nullptr);
    EXPECT_EQ(image->GetFrame(-1), nullptr);

    std::unique_ptr<TBitmap> frame(image->GetFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 3);
    EXPECT_EQ(frame->GetHeight(), 2);
    EXPECT_EQ(frame->GetPixelFormat(), 7);
    EXPECT_EQ(frame->Pitch(), 12);
    EXPECT_EQ(frame->BlockSize(), 3 * 2 * 4 + 52);
    EXPECT_EQ(std::memcmp(frame->Pixels(), rgba.data(), rgba.size()), 0);
    // The first source byte is 1, so a frame fetched after this write shows 1 only if the image
    // kept its own pixels.
    frame->Pixels()[0] = 0;
    std::unique_ptr<TBitmap> again(image->GetFrame(0));
    EXPECT_EQ(again->Pixels()[0], 1);

    EXPECT_EQ(TBitmapImage::CreateFromRGBA(rgba.data(), 0, 2), nullptr);
    // 100000 * 100000 * 4 is 40 billion bytes, more than 32 bits can count, and `rgba` holds only
    // 24, so the size has to be refused before pixels are read.
    EXPECT_EQ(TBitmapImage::CreateFromRGBA(rgba.data(), 100000, 100000), nullptr);
}

TEST(Bitmap, AttachRefusesABlockWhosePixelsLieOutside) {
    std::unique_ptr<TBitmap> bmp(TBitmap::Create());
    int32_t size = 0;
    uint8_t* block = Bitmap_AllocBlock(4, 4, 16, 32, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(bmp->Attach(block, size));
    EXPECT_EQ(bmp->GetWidth(), 4);
    block = Bitmap_AllocBlock(4, 4, 16, 32, &size);
    // One byte less than was allocated puts the end of the last row outside. The refusal also
    // leaves the bitmap without pixels, although a block was attached before.
    EXPECT_FALSE(bmp->Attach(block, size - 1));
    EXPECT_EQ(bmp->Pixels(), nullptr);
}

TEST(BuiltinImages, TableLayout) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < kBuiltinImageCount; ++i) {
        const uint8_t* data = BuiltinImages_GetData(i);
        ASSERT_NE(data, nullptr) << i;
        // Added before the PNG entry skips the rest of the loop, so the total includes it.
        sum += BuiltinImages_GetSize(i);
        EXPECT_TRUE(BuiltinImages_Contains(data));
        EXPECT_TRUE(BuiltinImages_Contains(data + BuiltinImages_GetSize(i) - 1)) << i;
        if (i == 16) {
            EXPECT_EQ(std::memcmp(data, "\x89PNG", 4), 0);
            continue;
        }
        ASSERT_EQ(std::memcmp(data, "RAW ", 4), 0) << i;
        uint32_t w, h;
        std::memcpy(&w, data + 4, 4);
        std::memcpy(&h, data + 8, 4);
        EXPECT_EQ(w, i == 15 ? 256u : 64u);
        EXPECT_EQ(h, i == 15 ? 128u : 64u);
        // Raw images have a 16-byte header, then 4 bytes a pixel: 64 by 64 gives 16 + 16384 =
        // 16400.
        EXPECT_EQ(BuiltinImages_GetSize(i), 16 + w * h * 4);
    }
    EXPECT_EQ(BuiltinImages_TotalSize(), sum);
    EXPECT_EQ(BuiltinImages_GetData(17), nullptr);
    EXPECT_EQ(BuiltinImages_GetSize(17), 0u);
    EXPECT_EQ(BuiltinImages_GetData(-1), nullptr);
    int outside = 0;
    EXPECT_FALSE(BuiltinImages_Contains(&outside));
}

TEST(BuiltinImages, ParticleShapesAreWhiteAndCentred) {
    // Shape n is table entry n + 1, and alpha is the fourth byte of a pixel: (32, 32) is read at
    // 16 + 2080 * 4 + 3 = 8339.
    auto alpha = [](int shape, int x, int y) { return BuiltinImages_GetData(1 + shape)[16 + (y * 64 + x) * 4 + 3]; };
    for (int shape = 0; shape < 14; ++shape) {
        const uint8_t* px = BuiltinImages_GetData(1 + shape) + 16;
        int maxAlpha = 0;
        for (int i = 0; i < 64 * 64; ++i) {
            // Colour stays white even where alpha is 0, so alpha alone carries the shape.
            ASSERT_EQ(px[i * 4], 0xFF);
            ASSERT_EQ(px[i * 4 + 1], 0xFF);
            ASSERT_EQ(px[i * 4 + 2], 0xFF);
            maxAlpha = std::max<int>(maxAlpha, px[i * 4 + 3]);
        }
        EXPECT_GT(maxAlpha, 0) << shape;
        EXPECT_EQ(alpha(shape, 0, 0), 0) << "corner of shape " << shape;
        if (shape == 11) {
            EXPECT_LT(maxAlpha, 100);
        }
    }
    EXPECT_EQ(alpha(0, 32, 32), 255);  // pixel: a small dot
    EXPECT_EQ(alpha(0, 36, 32), 0);
    EXPECT_EQ(alpha(3, 5, 32), 255);   // line: long and thin
    EXPECT_EQ(alpha(3, 32, 40), 0);
}
