/*
 * Checks how the fills of vector sprites become textures: gradients are sampled into a strip or a
 * square, and bitmap data in its stored formats is decoded to RGBA. The helpers build the input in
 * memory, the code under test enters the result in the texture table, and Texel reads it back
 * through the texture id. Refused input leaves id -1 and no texture. The last test also goes
 * through VectorSprite_Load, to show that textures made while loading belong to the sprite's
 * vector data. The texture table outlives a single test, so the fixture empties it.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "asset/sprite.h"
#include "asset/vector_bitmap.h"
#include "asset/vector_data.h"
#include "core/memory_manager.h"
#include "gamebuild/game_builder.h"
#include "render/d3d_functions.h"
#include "render/texture_table.h"
#include "render_fixture.h"
#include "vector_fixture.h"

namespace {

// Colours are 0xAABBGGRR: red is the low byte, so 0xFF0000FF is opaque red.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

// Makes a fill without a sprite block. Entries are given in rising ratio order; two with the same
// ratio make a hard step.
std::unique_ptr<SWFFillStyle> Gradient(int32_t kind, std::initializer_list<SWFGradientEntry> entries)
{
    auto fill = std::make_unique<SWFFillStyle>();
    fill->kind = SWF_FILL_GRADIENT;
    fill->gradient_kind = kind;
    fill->entries = entries;
    return fill;
}

TEST(VectorGradientTest, SamplesBlendNeighbouringEntriesPerChannel)
{
    const auto redBlue = Gradient(0, {{0, kRed}, {255, kBlue}});
    const auto steps = Gradient(0, {{50, kRed}, {100, kGreen}, {100, kBlue}, {255, kWhite}});
    const auto flat = Gradient(0, {{128, 0x80112233u}});
    const auto empty = Gradient(0, {});
    struct Case {
        const char* what;
        const SWFFillStyle* fill;
        int32_t ratio;
        uint32_t expected;
    };
    // At ratio 128 red and blue each contribute 255 x 128 / 256, cut to 127, so alpha is 127 + 127
    // = 0xFE and not 0xFF. One step past the pair at 100, white's share is cut to 0 and blue's
    // falls to 254, giving 0xFEFE0000.
    const Case cases[] = {
        {"each product shifted on its own", redBlue.get(), 128, 0xFE7F007Fu},
        {"ratio 0", redBlue.get(), 0, kRed},
        {"ratios clamp below", redBlue.get(), -40, kRed},
        {"ratios clamp above", redBlue.get(), 300, kBlue},
        {"before the first entry", steps.get(), 10, kRed},
        {"an equal pair: the earlier colour up to its ratio", steps.get(), 100, kGreen},
        {"and the later one beyond it", steps.get(), 101, 0xFEFE0000u},
        {"one entry is flat", flat.get(), 0, 0x80112233u},
        {"one entry is flat above it too", flat.get(), 255, 0x80112233u},
        {"no entries", empty.get(), 10, 0u},
        {"no fill", nullptr, 10, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VectorSprite_SampleGradient(c.fill, c.ratio), c.expected) << c.what << std::hex;
}

// A grey JPEG of the given size (every channel near `value`).
std::vector<uint8_t> GreyJpeg(int width, int height, uint8_t value)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // libjpeg needs its error handler set before the compressor is created, and the colour space
    // before jpeg_set_defaults, which picks its settings from it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width), value);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest provides a malloc buffer whose pointer and size are final only after
    // jpeg_finish_compress; the bytes are copied out before it is freed.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain)
{
    // compress takes the room available in size and writes back the length used, hence the resize.
    uLongf size = compressBound(plain.size());
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, plain.data(), plain.size());
    out.resize(size);
    return out;
}

class VectorTextureTest : public DeviceTest {
protected:
    void TearDown() override
    {
        DeviceTest::TearDown();
        GR_Texture_FreeAll();
    }

    // The texel of a texture id as 0xAABBGGRR.
    static uint32_t Texel(int32_t id, int32_t x, int32_t y)
    {
        const CTexture* t = GR_Texture_Entry(id);
        // An id without a texture gives a value that no test expects, so the check fails instead
        // of following a null pointer.
        if (!t || !t->texture)
            return 0xDEADBEEFu;
        return PixelAt(x, y, t->texture);
    }
};

TEST_F(VectorTextureTest, GradientTexturesAreStripsAndSquares)
{
    const auto linearFill = Gradient(SWF_GRADIENT_LINEAR, {{0, kRed}, {255, kBlue}});
    SWFFillStyle& linear = *linearFill;
    // The strip has one texel for each ratio, so texel x is the sample at ratio x.
    VectorSprite_BuildGradientTexture(&linear);
    ASSERT_GE(linear.texture_id, 0);
    ASSERT_NE(linear.texture, nullptr);
    EXPECT_EQ(linear.texture->width, 256);
    EXPECT_EQ(linear.texture->height, 1);
    EXPECT_EQ(Texel(linear.texture_id, 0, 0), kRed);
    EXPECT_EQ(Texel(linear.texture_id, 128, 0), 0xFE7F007Fu);
    EXPECT_EQ(Texel(linear.texture_id, 255, 0), kBlue);

    const auto radialFill = Gradient(SWF_GRADIENT_RADIAL, {{0, kRed}, {255, kBlue}});
    SWFFillStyle& radial = *radialFill;
    VectorSprite_BuildGradientTexture(&radial);
    ASSERT_NE(radial.texture, nullptr);
    EXPECT_EQ(radial.texture->width, 64);
    // Distances run from texel (31, 31), and 31 texels make the full ratio 255. The corner (63,
    // 63) is about 45 away and is held at 255.
    EXPECT_EQ(Texel(radial.texture_id, 31, 31), kRed) << "the centre";
    EXPECT_EQ(Texel(radial.texture_id, 63, 63), kBlue) << "corners take the last colour";
    EXPECT_EQ(Texel(radial.texture_id, 62, 31), kBlue) << "distance 31";
    // Distance 15 on the axis: ratio (int)(15 / 31 x 255) = 123.
    EXPECT_EQ(Texel(radial.texture_id, 46, 31), VectorSprite_SampleGradient(&radial, 123));

    const auto otherFill = Gradient(2, {{0, kRed}});
    SWFFillStyle& other = *otherFill;
    VectorSprite_BuildGradientTexture(&other);
    EXPECT_EQ(other.texture_id, -1);
    EXPECT_EQ(other.texture, nullptr);
}

TEST_F(VectorTextureTest, RawBitmapFormatsSwapToRgbaAndCheckTheirData)
{
    // Format 5: 3 x 2 index bytes with rows 4 bytes apart; the table holds
    // two entries stored blue, green, red, alpha; index 7 lies past it.
    const uint8_t indices[] = {0, 1, 0, 0xEE, 1, 7, 1, 0xEE};
    // Texel (0, 1) reads byte 4, index 1: blue 0, green 0, red 0xFF, alpha 0x80, so 0x800000FF.
    // With rows 3 bytes apart it would read the padding 0xEE, which lies past the table and would
    // come out as 0.
    const uint8_t table[] = {0x10, 0x20, 0x30, 0xFF, 0x00, 0x00, 0xFF, 0x80};
    SWFBitmap indexed;
    VectorSprite_DecodeBitmap(&indexed, 5, 3, 2, {indices, sizeof indices}, {}, {table, sizeof table}, {});
    ASSERT_GE(indexed.texture_id, 0);
    EXPECT_EQ(indexed.width, 3);
    EXPECT_EQ(indexed.height, 2);
    EXPECT_EQ(Texel(indexed.texture_id, 0, 0), 0xFF102030u);
    EXPECT_EQ(Texel(indexed.texture_id, 1, 0), 0x800000FFu);
    EXPECT_EQ(Texel(indexed.texture_id, 0, 1), 0x800000FFu) << "the second row starts 4 bytes in";
    EXPECT_EQ(Texel(indexed.texture_id, 1, 1), 0u) << "an index past the table is transparent";

    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
    SWFBitmap direct;
    VectorSprite_DecodeBitmap(&direct, 9, 2, 1, {pixels, sizeof pixels}, {}, {}, {});
    ASSERT_GE(direct.texture_id, 0);
    EXPECT_EQ(Texel(direct.texture_id, 1, 0), 0x08050607u);

    struct Refused {
        const char* what;
        int32_t format, width, height;
        SWFDataPart data1;
    };
    // Direct pixels take 4 bytes, so 2 x 2 needs 16 and has 8; three index rows 4 bytes apart need
    // 12 and have 8. Format 10 gets data that would fit, so only the format can refuse it. For -2
    // x -1 the product is 2 pixels, exactly the 8 bytes given, so checking the product alone would
    // let it through.
    const Refused refused[] = {
        {"direct pixels short of the size", 6, 2, 2, {pixels, sizeof pixels}},
        {"index rows short of the size", 8, 3, 3, {indices, sizeof indices}},
        {"format above 9", 10, 2, 1, {pixels, sizeof pixels}},
        {"no data", 7, 2, 1, {}},
        {"negative size", 6, -2, -1, {pixels, sizeof pixels}},
    };
    for (const Refused& r : refused) {
        SWFBitmap b;
        VectorSprite_DecodeBitmap(&b, r.format, r.width, r.height, r.data1, {}, {table, sizeof table}, {});
        EXPECT_EQ(b.texture_id, -1) << r.what;
        EXPECT_EQ(b.texture, nullptr) << r.what;
    }
    VectorSprite_DecodeBitmap(nullptr, 6, 2, 1, {pixels, sizeof pixels}, {}, {}, {});
}

TEST_F(VectorTextureTest, JpegBitmapsJoinTheSharedTablesAndTakeAnAlphaPlane)
{
    const std::vector<uint8_t> jpeg = GreyJpeg(4, 2, 200);
    const SWFDataPart whole{jpeg.data(), jpeg.size()};
    // The block's shared tables are the stream's head; data 1 its rest.
    const size_t split = jpeg.size() / 2;
    // Neither half is a whole JPEG, so this case decodes only if the tables and the data are
    // joined in that order.
    const SWFDataPart head{jpeg.data(), split}, rest{jpeg.data() + split, jpeg.size() - split};
    // Eight alpha bytes cover the 4 x 2 image; three reach pixels 0 to 2, which is why alpha is
    // read at pixels 0 and 3.
    const std::vector<uint8_t> alpha(8, 0x80), shortAlpha(3, 0x40);
    const std::vector<uint8_t> plane = Deflate(alpha), shortPlane = Deflate(shortAlpha);
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        int32_t format;
        SWFDataPart data1, data2, tables;
        uint32_t alphaOf0, alphaOf3;
    };
    const Case cases[] = {
        {"format 1", 1, whole, {}, {}, 0xFF, 0xFF},
        {"format 0 without tables reads like format 1", 0, whole, {}, {}, 0xFF, 0xFF},
        {"format 0 after the shared tables", 0, rest, {}, head, 0xFF, 0xFF},
        {"format 2: the plane replaces the alpha", 2, whole, {plane.data(), plane.size()}, {}, 0x80, 0x80},
        {"a short plane: the rest keeps the JPEG's alpha", 2, whole, {shortPlane.data(), shortPlane.size()}, {},
         0x40, 0xFF},
        {"a plane that does not inflate changes nothing", 2, whole, {junk, sizeof junk}, {}, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SWFBitmap b;
        // The size passed in does not match the 4 x 2 image: for JPEG data the decoder's size
        // wins.
        VectorSprite_DecodeBitmap(&b, c.format, 99, 99, c.data1, c.data2, {}, c.tables);
        ASSERT_GE(b.texture_id, 0) << c.what;
        EXPECT_EQ(b.width, 4) << c.what;
        EXPECT_EQ(b.height, 2) << c.what;
        const uint32_t p0 = Texel(b.texture_id, 0, 0), p3 = Texel(b.texture_id, 3, 0);
        EXPECT_TRUE(NearColour(p0 & 0xFFFFFF, 0xC8C8C8, 3)) << c.what;
        EXPECT_EQ(p0 >> 24, c.alphaOf0) << c.what;
        EXPECT_EQ(p3 >> 24, c.alphaOf3) << c.what;
    }
    // A damaged stream leaves the bitmap without texture, and the load goes on.
    SWFBitmap broken;
    // libjpeg's standard error handler ends the process, so coming back from this call at all is
    // part of the check.
    VectorSprite_DecodeBitmap(&broken, 1, 4, 2, {junk, sizeof junk}, {}, {}, {});
    EXPECT_EQ(broken.texture_id, -1);
}

TEST_F(VectorTextureTest, PngBitmapsTakeTheDecodersSizeAndBlocksOwnTheirTextures)
{
    const std::vector<uint8_t> png = BuildSolidPng(3, 2, 0xFF336699u);
    SWFBitmap bitmap;
    VectorSprite_DecodeBitmap(&bitmap, 3, 100, 100, {png.data(), png.size()}, {}, {}, {});
    ASSERT_GE(bitmap.texture_id, 0);
    EXPECT_EQ(bitmap.width, 3);
    EXPECT_EQ(bitmap.height, 2);
    EXPECT_EQ(Texel(bitmap.texture_id, 2, 1) & 0xFFFFFF, 0x336699u);

    // An embedded bitmap and a gradient made while loading are released
    // with the sprite's vector data.
    VectorBlock b;
    // Item 0 is a 1 x 1 bitmap with id 4, format 9 and data lengths 4, 0 and 0; item 1 is a shape
    // whose one fill is a linear gradient with a single entry. Loading makes one texture for each.
    b.Header(4).U(2);
    b.Words({2, 4, 9, 1, 1}).Words({4, 0, 0}).Raw({1, 2, 3, 4});
    b.Words({1, 5, 0, 0, 0, 0}).U(1).Words({1, 0, 0});
    b.Words({2, 0}).Matrix(1, 0, 0, 0, 1, 0).Words({1, 0, kRed});
    b.Timeline(0, 0, 0, 0, 0);
    const int32_t before = GR_Texture_Count();
    int32_t ids[2];
    {
        CSprite sprite;
        ASSERT_TRUE(VectorSprite_Load(sprite, b.bytes.data(), b.bytes.size(), 0, 0));
        const auto& items = sprite.vector_data->vector_items;
        // The ids are copied out because Clear releases the vector data they are read from.
        ids[0] = static_cast<const SWFBitmap&>(*items[0]).texture_id;
        ids[1] = static_cast<const SWFShape&>(*items[1]).groups[0].fill_styles[0]->texture_id;
        ASSERT_GE(ids[0], 0);
        ASSERT_GE(ids[1], 0);
        EXPECT_EQ(Texel(ids[0], 0, 0), 0x04010203u);
        sprite.Clear();
    }
    EXPECT_EQ(GR_Texture_Entry(ids[0]), nullptr);
    EXPECT_EQ(GR_Texture_Entry(ids[1]), nullptr);
    // Freed slots may stay in the table, so the count is only held to two more, and the entries
    // themselves are checked for null.
    EXPECT_LE(GR_Texture_Count(), before + 2);
}

} // namespace
