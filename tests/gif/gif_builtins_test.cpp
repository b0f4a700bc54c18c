/*
 * Checks the gif_* built-ins and the encoder behind them by decoding their output with giflib, so
 * the expectations rest on a separate reader of the format. A fixture installs one synthetic
 * surface whose pixels depend purely on x and y, which lets a test recompute the colour belonging
 * at a raster position. Built-ins are looked up by name in the function table and called with
 * packed arguments: a writer is opened, given surfaces, then saved to a buffer or a file, and
 * saving frees its handle. The writer table and the surface services are global, so the fixture
 * resets them around a test.
 */
#include <gtest/gtest.h>
#include <gif_lib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "../core/files_test_env.h"
#include "../value/error_capture.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "lib/gif_builtins.h"
#include "lib/gif_quantiser.h"
#include "lib/gif_writer.h"
#include "value/builtin_function_table.h"
#include "value/rvalue.h"
#include "value/variable_names.h"

namespace {

// One test surface (id 1) of 40 x 30 pixels: red grows to the right, green
// downwards, blue in blocks; alpha is always 0x80 and must be ignored.
constexpr int kSurfaceWidth = 40;
constexpr int kSurfaceHeight = 30;

// Red sits in the lowest byte. Pixel (39, 29) gives r = 234, g = 232 and b = (3 + 2) % 2 * 200 =
// 200; these are the largest values, so no channel spills into the next. A bigger surface would
// need smaller factors.
uint32_t SurfacePixel(int x, int y)
{
    const uint32_t r = static_cast<uint32_t>(x * 6), g = static_cast<uint32_t>(y * 8), b = ((x / 10 + y / 10) % 2) * 200;
    return r | (g << 8) | (b << 16) | (0x80u << 24);
}

void InstallSurface()
{
    BufferSurfaceServices s;
    // With id 1 as the sole surface, adding surface 2 is a ready-made failure case for the handle
    // test.
    s.exists = [](int32_t id) { return id == 1; };
    s.getSize = [](int32_t, int32_t* w, int32_t* h) {
        *w = kSurfaceWidth;
        *h = kSurfaceHeight;
        return true;
    };
    s.readPixels = [](int32_t, uint8_t* out) {
        for (int y = 0; y < kSurfaceHeight; ++y)
            for (int x = 0; x < kSurfaceWidth; ++x) {
                const uint32_t p = SurfacePixel(x, y);
                // Shifting the bytes out keeps the order red, green, blue, alpha on any host. Rows
                // follow each other without padding, so the caller's buffer must hold 40 * 30 * 4
                // = 4800 bytes.
                for (int c = 0; c < 4; ++c) *out++ = static_cast<uint8_t>(p >> (8 * c));
            }
        return true;
    };
    Buffer_SetSurfaceServices(s);
}

class GifTest : public FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        // Registration outlasts a single test, so it runs again only when the table is empty or
        // has no gif_open entry.
        if (BuiltinFunctionCount == 0 || !Fn("gif_open")) RegisterGifFunctions();
        InstallSurface();
        GifTable_Clear();
    }
    void TearDown() override
    {
        GifTable_Clear();
        // A default-constructed service set takes the test surface away, so tests outside this
        // fixture do not read from it.
        Buffer_SetSurfaceServices(BufferSurfaceServices{});
        FileAreaTest::TearDown();
    }

    // Gives nullptr for an unknown name. Run calls the result unchecked, so the names used in
    // these tests must be registered ones.
    static TRoutine Fn(const char* name)
    {
        for (int32_t i = 0; i < BuiltinFunctionCount; ++i)
            if (std::strcmp(BuiltinFunctions[i].name, name) == 0) return BuiltinFunctions[i].function;
        return nullptr;
    }

    // The argument count comes from the list, which lets a test pass too few numbers on purpose,
    // as with gif_open and a single dimension. The return value is meaningful for built-ins that
    // answer with a number.
    static double Run(const char* name, std::initializer_list<double> numbers)
    {
        std::vector<RValue> args;
        for (double d : numbers) {
            RValue v;
            InitReal(v, d);
            args.push_back(v);
        }
        RValue result;
        InitUndefined(result);
        Fn(name)(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result.val;
    }

    // The GIF of a writer, taken from the buffer gif_save_buffer returns (then deleted).
    static std::vector<uint8_t> SaveToBytes(int gif)
    {
        const int index = static_cast<int>(Run("gif_save_buffer", {double(gif)}));
        IBuffer* buffer = GetBuffer(index);
        // A save that yields no buffer becomes an empty vector, which the callers then catch with
        // their size checks.
        if (!buffer) return {};
        std::vector<uint8_t> bytes(buffer->data, buffer->data + buffer->usedSize);
        // The buffer's position must stand at the end of the written bytes, not be rewound to the
        // start.
        EXPECT_EQ(buffer->position, buffer->usedSize);
        DeleteBuffer(index);
        return bytes;
    }
};

// giflib's decoder over a byte vector.
struct Decoded {
    // Stays null when opening or decoding fails, so tests assert on it before touching the images.
    // giflib keeps the address of this object as its user data, so the object has to stay where it
    // was built while the file is open.
    GifFileType* gif = nullptr;
    std::vector<uint8_t> bytes;
    size_t offset = 0;
    explicit Decoded(std::vector<uint8_t> data) : bytes(std::move(data))
    {
        int error = 0;
        // Opening already reads the header through Read, so bytes and offset must be set up before
        // this call; as members initialised ahead of the constructor body, they are.
        gif = DGifOpen(this, Read, &error);
        if (gif && DGifSlurp(gif) != GIF_OK) {
            // Closing and nulling here keeps the destructor from closing the same file a second
            // time.
            DGifCloseFile(gif, &error);
            gif = nullptr;
        }
    }
    ~Decoded()
    {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
    static int Read(GifFileType* file, GifByteType* out, int count)
    {
        auto* self = static_cast<Decoded*>(file->UserData);
        // Clamps to what is left. A short count, down to 0 at the end, is how giflib learns that
        // the data ran out, so a truncated GIF fails to decode instead of reading past the vector.
        const size_t n = std::min(static_cast<size_t>(count), self->bytes.size() - self->offset);
        std::memcpy(out, self->bytes.data() + self->offset, n);
        self->offset += n;
        return static_cast<int>(n);
    }
};

TEST_F(GifTest, HandlesAreReusedAndDimensionsRequired)
{
    EXPECT_EQ(Run("gif_open", {320, 240}), 0);
    EXPECT_EQ(Run("gif_open", {320, 240}), 1);
    // Saving frees slot 0 while writer 1 stays open, so the next open must return 0 and not 2.
    EXPECT_FALSE(SaveToBytes(0).empty());
    EXPECT_EQ(Run("gif_open", {10, 10}), 0);
    EXPECT_EQ(ErrorOf([] { Run("gif_open", {10}); }), "gif_open: must specify dimensions for gif");
    // Sizes the file cannot hold, or no surface could fill, are refused.
    for (auto size : {std::pair{0, 10}, {10, -1}, {70000, 1}, {60000, 60000}})
        EXPECT_EQ(Run("gif_open", {double(size.first), double(size.second)}), -1);
    // Saving an unknown or already saved writer does nothing.
    EXPECT_EQ(Run("gif_save_buffer", {7}), -1);
    // Writer 7 was never opened. In the next call writer 1 is still open, and it is the missing
    // surface 2 that makes it fail.
    EXPECT_EQ(Run("gif_add_surface", {7, 1, 0}), -1);
    EXPECT_EQ(Run("gif_add_surface", {1, 2, 0}), -1);
}

TEST_F(GifTest, BackgroundIsTheCubeIndexOfTheColour)
{
    // The index is (r * 8 + g) * 4 + b with three bits of red and green and two of blue. Red is
    // the low byte of the colour, so 0x0000FF gives 7 * 8 * 4 = 224, blue gives 3 and green 7 * 4
    // = 28.
    struct { double colour; uint8_t index; } rows[] = {{0x0000FF, 224}, {0xFF0000, 3}, {0x00FF00, 28}, {0, 0}};
    for (auto& r : rows) {
        const int gif = static_cast<int>(Run("gif_open", {16, 16, r.colour}));
        const std::vector<uint8_t> bytes = SaveToBytes(gif);
        ASSERT_GT(bytes.size(), 13u);
        // The background index follows the 6 signature bytes, 4 bytes of width and height and 1
        // flag byte, which puts it at offset 11 of the 13-byte header.
        EXPECT_EQ(bytes[11], r.index) << r.colour;
    }
}

TEST_F(GifTest, CubeFramesDecodeWithBackgroundOutsideTheSurface)
{
    const int gif = static_cast<int>(Run("gif_open", {30, 20, 0x0000FF}));
    // The region starts 20 pixels in, so its right third hangs over the surface's edge.
    EXPECT_EQ(Run("gif_add_surface", {double(gif), 1, 100, 20, 5, 0}), 0);
    EXPECT_EQ(Run("gif_add_surface", {double(gif), 1, 0x12345, 0, 0, 0}), 0);
    const std::vector<uint8_t> bytes = SaveToBytes(gif);
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    // 0x3B is the trailer byte that ends a GIF stream.
    EXPECT_EQ(bytes.back(), 0x3B);

    Decoded d(bytes);
    ASSERT_NE(d.gif, nullptr);
    ASSERT_EQ(d.gif->ImageCount, 2);
    EXPECT_EQ(d.gif->SWidth, 30);
    EXPECT_EQ(d.gif->SBackGroundColor, 224);
    const SavedImage& first = d.gif->SavedImages[0];
    for (int j = 0; j < 20; ++j)
        for (int k = 0; k < 30; ++k) {
            const int sx = 20 + k, sy = 5 + j;
            // Column k = 19 reads surface column 39, the last one; from k = 20 on, sx is 40 or
            // more and the background index 224 must appear.
            const uint8_t expected = sx < kSurfaceWidth ? Gif_CubeIndex(SurfacePixel(sx, sy)) : 224;
            ASSERT_EQ(first.RasterBits[j * 30 + k], expected) << k << "," << j;
        }
    // The control block carries the delay's low 16 bits; the loop block loops forever.
    bool sawDelay = false, sawLoop = false;
    for (int i = 0; i < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& e = first.ExtensionBlocks[i];
        if (e.Function == GRAPHICS_EXT_FUNC_CODE) {
            ASSERT_EQ(e.ByteCount, 4);
            // The delay is stored low byte first after the flag byte, so 100 becomes 100, 0.
            EXPECT_EQ(e.Bytes[1], 100);
            EXPECT_EQ(e.Bytes[2], 0);
            sawDelay = true;
        }
        // giflib attaches extension blocks to the image that follows them, which is why the loop
        // block, written ahead of the frames, turns up with the first image.
        if (e.Function == APPLICATION_EXT_FUNC_CODE) sawLoop = std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0;
    }
    EXPECT_TRUE(sawDelay);
    EXPECT_TRUE(sawLoop);
    const SavedImage& second = d.gif->SavedImages[1];
    for (int i = 0; i < second.ExtensionBlockCount; ++i)
        if (second.ExtensionBlocks[i].Function == GRAPHICS_EXT_FUNC_CODE) {
            // 0x12345 keeps its low 16 bits, 0x2345, stored as 0x45 then 0x23.
            EXPECT_EQ(second.ExtensionBlocks[i].Bytes[1], 0x45);
            EXPECT_EQ(second.ExtensionBlocks[i].Bytes[2], 0x23);
        }
    // The cube palette: entry (r * 8 + g) * 4 + b.
    const GifColorType c = second.ImageDesc.ColorMap->Colors[(7 * 8 + 0) * 4 + 3];
    // Entries lie in the middle of their cube cell: red 7 * 32 + 15 = 239, green 0 * 32 + 15 = 15,
    // blue 3 * 64 + 31 = 223.
    EXPECT_EQ(c.Red, 239);
    EXPECT_EQ(c.Green, 15);
    EXPECT_EQ(c.Blue, 223);
}

TEST_F(GifTest, LargeRastersSurviveTheTableRestarts)
{
    // Many distinct runs fill the code table several times over.
    GifWriter writer;
    writer.width = 300;
    writer.height = 200;
    GifFrame frame;
    std::copy_n(Gif_CubePalette(), 256, frame.palette);
    uint32_t seed = 12345;
    for (int i = 0; i < 300 * 200; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Stretches of 7000 pixels alternate between three values, which compress into long runs,
        // and 256 values, which hardly repeat. The code width must therefore grow and restart
        // under both kinds of data. The constant seed makes the raster the same on each run.
        frame.raster.push_back(static_cast<uint8_t>((seed >> 16) % ((i / 7000) % 2 ? 256 : 3)));
    }
    writer.frames.push_back(frame);
    Decoded d(Gif_Encode(writer));
    ASSERT_NE(d.gif, nullptr);
    ASSERT_EQ(d.gif->ImageCount, 1);
    EXPECT_EQ(std::vector<uint8_t>(d.gif->SavedImages[0].RasterBits, d.gif->SavedImages[0].RasterBits + 60000),
              frame.raster);
}

TEST_F(GifTest, QuantisedFramesUseTheirOwnPalette)
{
    int gif = static_cast<int>(Run("gif_open", {20, 20}));
    // 20 x 20 is too small for the quantiser, which a last argument above 0 selects; the 40 x 30
    // frames below pass at the same quality.
    EXPECT_EQ(ErrorOf([&] { Run("gif_add_surface", {double(gif), 1, 0, 0, 0, 2}); }), "Gif too small");

    gif = static_cast<int>(Run("gif_open", {40, 30}));
    for (double quality : {1, 2, 3}) EXPECT_EQ(Run("gif_add_surface", {double(gif), 1, 0, 0, 0, quality}), 0);
    Decoded d(SaveToBytes(gif));
    ASSERT_NE(d.gif, nullptr);
    ASSERT_EQ(d.gif->ImageCount, 3);
    for (int f = 0; f < 3; ++f) {
        const SavedImage& image = d.gif->SavedImages[f];
        const GifColorType* palette = image.ImageDesc.ColorMap->Colors;
        // Every pixel maps to a palette colour close to its own; more samples
        // (higher quality) learn a closer palette.
        int worst = 0;
        long total = 0;
        for (int y = 0; y < kSurfaceHeight; ++y)
            for (int x = 0; x < kSurfaceWidth; ++x) {
                const uint32_t p = SurfacePixel(x, y);
                const GifColorType c = palette[image.RasterBits[y * kSurfaceWidth + x]];
                const int distance = std::abs(c.Red - int(p & 0xFF)) + std::abs(c.Green - int((p >> 8) & 0xFF)) +
                                     std::abs(c.Blue - int((p >> 16) & 0xFF));
                worst = std::max(worst, distance);
                total += distance;
            }
        const double mean = double(total) / (kSurfaceWidth * kSurfaceHeight);
        // Indexed by frame, where frame f was made with quality f + 1. The distance sums three
        // channel differences, so its upper bound is 765.
        const int worstLimit[] = {200, 130, 60};
        const double meanLimit[] = {70, 35, 20};
        EXPECT_LT(worst, worstLimit[f]) << "frame " << f;
        EXPECT_LT(mean, meanLimit[f]) << "frame " << f;
        // The palette is in green order.
        for (int i = 1; i < 256; ++i) ASSERT_LE(palette[i - 1].Green, palette[i].Green) << f << ":" << i;
    }
}

TEST_F(GifTest, SaveWritesTheFileAndFreesTheHandle)
{
    const int gif = static_cast<int>(Run("gif_open", {8, 8}));
    Run("gif_add_surface", {double(gif), 1, 5, 0, 0, 0});
    // Taken after the frame is added, so the writer's own buffer is in the count; one fewer
    // afterwards shows that the save released it.
    const int32_t buffersBefore = CountBuffers(nullptr);
    std::vector<RValue> args(2);
    InitReal(args[0], gif);
    CreateStringRValue(&args[1], "clips/anim.gif");
    RValue result;
    InitUndefined(result);
    Fn("gif_save")(result, nullptr, nullptr, 2, args.data());
    EXPECT_EQ(result.val, 0);
    EXPECT_EQ(CountBuffers(nullptr), buffersBefore - 1);
    std::ifstream in(save + "clips/anim.gif", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    Decoded d(bytes);
    ASSERT_NE(d.gif, nullptr);
    EXPECT_EQ(d.gif->ImageCount, 1);

    // The same arguments again: the handle is gone, so the answer is -1. The path string has to
    // live until this call is done, hence the late FreeRValue.
    Fn("gif_save")(result, nullptr, nullptr, 2, args.data());
    EXPECT_EQ(result.val, -1);
    FreeRValue(&args[1]);
}

} // namespace
