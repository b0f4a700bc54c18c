/*
 * Feeds the image decoders with small files built in memory and compares the decoded pixels, sizes
 * and refusals. The QOI files are written byte by byte, while bzip2, libjpeg and giflib produce
 * the packed, JPEG and GIF input. A decoder returns a four-byte-per-pixel buffer that the caller
 * releases with MemoryManager::Free, or null when it refuses the data. Damaged input is mostly
 * made by cutting or altering a file that is otherwise well formed, so that a single defect causes
 * the refusal.
 */
#include <gtest/gtest.h>

#include <bzlib.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>

#include "core/memory_manager.h"
#include "render/image_decode.h"
#include "value/runtime_error.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a 12-byte header and then the chunks. Width and height are 16-bit with the low byte
// first, so a width of 300 is stored as 0x2C, 0x01.
Bytes QoiFile(uint16_t width, uint16_t height, const Bytes& chunks)
{
    Bytes b = {'f', 'i', 'o', 'q', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
               static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, 0, 0, 0};
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// The decoded pixels as 0xAABBGGRR words; empty when decoding failed.
std::vector<uint32_t> Qoi(const Bytes& file, int32_t* w = nullptr, int32_t* h = nullptr)
{
    // Copies the pixels into a vector and frees the decoder's buffer at once, so tests own no raw
    // memory. The word values seen by the tests assume a little-endian machine.
    int32_t width = 0, height = 0;
    uint8_t* p = DecodeQOI(file.data(), file.size(), &width, &height);
    if (w) *w = width;
    if (h) *h = height;
    if (!p) return {};
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    std::memcpy(out.data(), p, out.size() * 4);
    MemoryManager::Free(p);
    return out;
}

TEST(QoiDecodeTest, EachChunkKindChangesThePixelAsDocumented)
{
    // Decoding starts from opaque black, and difference chunks add signed fields to it. 0xAA is
    // the tag bits 10 followed by three fields of 10, each -2, so every colour channel becomes
    // 0xFE. In 0xBF the fields are 11, which is -1, and 0 wraps to 0xFF. An index slot not yet
    // written reads as all zero, alpha included.
    struct Case {
        const char* name;
        Bytes chunks;
        uint32_t pixel;
    } cases[] = {
        {"literal red", {0xF8, 0x7B}, 0xFF00007Bu},
        {"short run first", {0x40}, 0xFF000000u},
        {"index first", {0x05}, 0x00000000u},
        {"small difference -2", {0xAA}, 0xFFFEFEFEu},
        {"small difference +1", {0x95}, 0xFF010101u},
        {"small difference wraps", {0xBF}, 0xFFFFFFFFu},
        {"medium difference", {0xC1, 0xF2}, 0xFF02FF01u},        // r +1, g -1, b +2
        {"large difference", {0xE0, 0x7C, 0x1F}, 0xFE00FF00u},   // r 0, g -1, b 0, a -1
        {"literal alpha only", {0xF1, 0x10}, 0x10000000u},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> p = Qoi(QoiFile(1, 1, c.chunks));
        ASSERT_EQ(p.size(), 1u) << c.name;
        EXPECT_EQ(p[0], c.pixel) << c.name;
    }
}

TEST(QoiDecodeTest, RunsIndexAndRowsFillTheImage)
{
    // Literal blue (stored in the index), a long run of 33 + 2, then an index
    // chunk back to blue after a change.
    const Bytes chunks = {0xF2, 0xFF, 0x60, 0x02, 0xF8, 0x11, 0x00 | ((0 ^ 0 ^ 0xFF ^ 0xFF) & 63)};
    // The literal is pixel 0, the run covers 1 to 35, the changed red is 36 and the index chunk is
    // 37, which makes 38 in all. Blue lands in slot 0 because 0xFF ^ 0xFF cancels out; the changed
    // pixel goes to slot 0x11 and leaves it intact.
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> p = Qoi(QoiFile(38, 1, chunks), &w, &h);
    ASSERT_EQ(p.size(), 38u);
    EXPECT_EQ(w, 38);
    EXPECT_EQ(p[0], 0xFFFF0000u);
    EXPECT_EQ(p[35], 0xFFFF0000u);
    EXPECT_EQ(p[36], 0xFFFF0011u);
    EXPECT_EQ(p[37], 0xFFFF0000u);
}

TEST(QoiDecodeTest, DamagedFilesAreRefusedWithoutReadingOrWritingPastTheBuffers)
{
    EXPECT_TRUE(Qoi(QoiFile(4, 4, {0x40})).empty()) << "stream ends before 16 pixels";
    EXPECT_TRUE(Qoi(QoiFile(0, 4, {0x40})).empty()) << "zero width";
    EXPECT_TRUE(Qoi(QoiFile(2, 1, {0xE0, 0x00})).empty()) << "chunk cut short";
    EXPECT_TRUE(Qoi({'f', 'i', 'o', 'q', 1, 0, 1, 0}).empty()) << "shorter than the header";
    Bytes wrong = QoiFile(1, 1, {0x40});
    wrong[0] = 'x';
    EXPECT_TRUE(Qoi(wrong).empty());
    // The run length has 13 bits here: 0x1FFF + 33 = 8224 pixels, of which only two fit.
    EXPECT_EQ(Qoi(QoiFile(2, 1, {0x7F, 0xFF})).size(), 2u) << "a run longer than the image stops at its end";
}

// Wraps a complete inner file in an outer header that holds the unpacked size, low byte first, at
// offset 8, followed by the bzip2 stream at offset 12. The size is a parameter so that a test can
// state a wrong one.
Bytes Packed(const Bytes& inner, uint32_t statedSize)
{
    std::vector<char> packed(inner.size() * 2 + 600);
    // Holds the capacity going in and the compressed length coming out; only that many bytes are
    // appended below.
    unsigned int length = static_cast<unsigned int>(packed.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(reinterpret_cast<const char*>(inner.data())),
                                       static_cast<unsigned int>(inner.size()), 9, 0, 0),
              BZ_OK);
    Bytes b = {'2', 'z', 'o', 'q', 1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(statedSize >> (8 * i)));
    b.insert(b.end(), packed.begin(), packed.begin() + length);
    return b;
}

TEST(QoiDecodeTest, PackedPagesUnpackTheirInnerFileAndRefuseADamagedBody)
{
    const Bytes inner = QoiFile(2, 1, {0xF8, 0x40, 0x41});
    int32_t w = 0, h = 0;
    // The outer header says 1 x 1 and the inner one 2 x 1. Two pixels coming back show that the
    // inner header decides the size.
    const std::vector<uint32_t> p = Qoi(Packed(inner, static_cast<uint32_t>(inner.size())), &w, &h);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1], 0xFF000040u);

    Bytes damaged = Packed(inner, static_cast<uint32_t>(inner.size()));
    // Offset 20 is the ninth byte of the bzip2 stream, inside the signature that opens its first
    // block.
    damaged[20] ^= 0xFF;
    EXPECT_TRUE(Qoi(damaged).empty());
    EXPECT_TRUE(Qoi(Packed(inner, 4)).empty()) << "a stated size too small for the body";
    Bytes cut = Packed(inner, static_cast<uint32_t>(inner.size()));
    cut.resize(cut.size() - 8);
    EXPECT_TRUE(Qoi(cut).empty()) << "a body whose stream ends early";
    // The stated size 13 matches the inner length exactly, which leaves the inner file's first
    // four bytes as the reason for refusal.
    EXPECT_TRUE(Qoi(Packed({'n', 'o', 'p', 'e', 1, 0, 1, 0, 0, 0, 0, 0, 0x40}, 13)).empty())
        << "the inner file is not a plain page";
}

TEST(TextureScaleTest, HalvingStopsAtOnePixelAndAveragesBlocks)
{
    std::vector<uint8_t> tall(2 * 512 * 4, 200);
    int32_t w = 2, h = 512;
    // A scale of 4 would allow two halvings, but after the first the width is 1, so the height
    // stays at 256 as well.
    g_TextureScale = 4;
    HalveByTextureScale(tall.data(), &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 256);

    std::vector<uint8_t> square(4 * 4 * 4);
    for (size_t i = 0; i < square.size(); ++i) square[i] = static_cast<uint8_t>(i);
    w = h = 4;
    // A scale of 3 gives one halving, not two: 4 x 4 becomes 2 x 2.
    g_TextureScale = 3;
    HalveByTextureScale(square.data(), &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // Pixel (0, 0) averages source pixels (0,0), (1,0), (0,1), (1,1): bytes 0, 4, 16, 20 -> 10.
    EXPECT_EQ(square[0], 10);
    // Scale 1 leaves the size alone. It is also the value the global keeps for tests that run
    // later.
    g_TextureScale = 1;
    HalveByTextureScale(square.data(), &w, &h);
    EXPECT_EQ(w, 2);
}

Bytes EncodeJpeg(int width, int height, int components, uint8_t value)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the memory itself. The pointer and size are final
    // only after jpeg_finish_compress, and the caller must free the buffer.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * components);
    // In an RGB row only the red byte gets the value; green and blue are 0, so swapped channels
    // would show up after decoding.
    for (size_t i = 0; i < row.size(); ++i) row[i] = components == 3 && i % 3 != 0 ? 0 : value;
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(JpegDecodeTest, GreyAndColourImagesBecomeOpaqueRgba)
{
    for (int components : {1, 3}) {
        const Bytes jpeg = EncodeJpeg(8, 4, components, 200);
        int32_t w = 0, h = 0;
        uint8_t* p = ReadJPEG(jpeg.data(), jpeg.size(), &w, &h);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 4);
        // JPEG is lossy even at quality 100, hence the tolerance of 3. Alpha is compared exactly
        // because it does not come from the file.
        EXPECT_NEAR(p[0], 200, 3);
        EXPECT_NEAR(p[1], components == 1 ? 200 : 0, 3);
        EXPECT_EQ(p[3], 255);
        MemoryManager::Free(p);
    }
}

TEST(JpegDecodeTest, ALibraryErrorBecomesARuntimeErrorAndNothingLeaks)
{
    Bytes jpeg = EncodeJpeg(8, 8, 3, 100);
    // Twenty bytes cover only the start marker and the JFIF segment, so no image header remains to
    // decode.
    jpeg.resize(20);
    // With suppression on, the error is observed through RuntimeErrorRaised and a null result. The
    // flag is cleared first so that an earlier error cannot satisfy the check, and suppression is
    // global, so it must be turned off again at the end.
    RuntimeErrorsSuppressed = true;
    RuntimeErrorRaised = false;
    int32_t w = 0, h = 0;
    EXPECT_EQ(ReadJPEG(jpeg.data(), jpeg.size(), &w, &h), nullptr);
    EXPECT_TRUE(RuntimeErrorRaised);
    RuntimeErrorsSuppressed = false;
}

struct GifSink {
    Bytes bytes;
};

// giflib calls this for each piece of output. Returning the full length reports success; a smaller
// number would count as a write error.
int GifWrite(GifFileType* file, const GifByteType* data, int length)
{
    auto* sink = static_cast<GifSink*>(file->UserData);
    sink->bytes.insert(sink->bytes.end(), data, data + length);
    return length;
}

// A 2 x 2 screen whose first image is 1 x 2 at column 1: indices 1 and 2.
Bytes EncodeGif(bool transparencyBit)
{
    GifSink sink;
    int error = 0;
    GifFileType* file = EGifOpen(&sink, GifWrite, &error);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(file, 2, 2, 2, 0, map);
    // The bytes are the flags, a two-byte delay and the transparent index. Index 2 is written
    // either way and only bit 0 of the flags makes it count, so the decoder has to test that bit.
    // The extension applies to the image that follows it.
    const GifByteType control[4] = {static_cast<GifByteType>(transparencyBit ? 1 : 0), 0, 0, 2};
    EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
    EGifPutImageDesc(file, 1, 0, 1, 2, false, nullptr);
    GifPixelType column[2] = {1, 2};
    EGifPutLine(file, column, 2);
    EGifCloseFile(file, &error);
    // The screen descriptor took its own copy of the colour map, so this one is released
    // separately.
    GifFreeMapObject(map);
    return sink.bytes;
}

TEST(GifDecodeTest, TheFirstImageIsPlacedOnTheScreenWithItsTransparentIndex)
{
    for (bool transparent : {true, false}) {
        const Bytes gif = EncodeGif(transparent);
        int32_t w = 0, h = 0;
        uint8_t* p = ReadGIF(gif.data(), gif.size(), &w, &h);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
        // Rows follow each other, so px[1] and px[3] are the right-hand column that the image
        // covers. The transparent pixel keeps its green and loses only its alpha.
        uint32_t px[4];
        std::memcpy(px, p, 16);
        EXPECT_EQ(px[0], 0u) << "outside the image: left clear";
        EXPECT_EQ(px[1], 0xFF0000FFu);
        EXPECT_EQ(px[3], transparent ? 0x0000FF00u : 0xFF00FF00u);
        MemoryManager::Free(p);
    }
    Bytes damaged = EncodeGif(false);
    damaged.resize(damaged.size() - 8);
    int32_t w = 0, h = 0;
    EXPECT_EQ(ReadGIF(damaged.data(), damaged.size(), &w, &h), nullptr);
    const uint8_t notGif[] = {'P', 'N', 'G', 0, 0, 0};
    EXPECT_EQ(ReadGIF(notGif, sizeof notGif, &w, &h), nullptr);
}

} // namespace
