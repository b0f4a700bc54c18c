/*
 * Makes textures from stored bitmaps and from gradient fills. VectorSprite_DecodeBitmap picks a
 * decoder by format, passes the resulting RGBA pixels to MakeTexture and then releases them in the
 * way their source requires; the bitmap is written after decoding has succeeded, so a failed
 * decode leaves it as it was. VectorSprite_BuildGradientTexture fills a small texture by calling
 * VectorSprite_SampleGradient for each texel. Both leave the texture id and the GPU texture in the
 * caller's structure.
 */
#include "asset/vector_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "asset/vector_data.h"
#include "core/byte_stream.h"
#include "core/memory_manager.h"
#include "render/image_decode.h"
#include "render/png_read.h"
#include "render/texture_table.h"
#include "value/runtime_error.h"

namespace {

// Largest side accepted for the raw formats, whose size the block states.
constexpr int32_t kMaxSide = 16384;

// A texture from RGBA pixels, with the GPU texture the caller keeps.
int32_t MakeTexture(int32_t width, int32_t height, const uint8_t* pixels, D3DTexture** gpu)
{
    const int32_t id =
        GR_Texture_Create(width, height, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // A negative id means there is no texture; the caller then gets a null GPU texture along with
    // that id.
    const CTexture* entry = id >= 0 ? GR_Texture_Get(id, false, false, true, false) : nullptr;
    *gpu = entry ? entry->texture : nullptr;
    return id;
}

// A JPEG decoded while loading: a library error leaves the bitmap without
// pixels instead of raising a script error out of the game data load.
uint8_t* DecodeJpeg(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    // Both flags are saved and put back, so an error raised earlier survives. Clearing
    // RuntimeErrorRaised makes the test after the decode speak for this picture alone.
    const bool suppressed = RuntimeErrorsSuppressed, raised = RuntimeErrorRaised;
    RuntimeErrorsSuppressed = true;
    RuntimeErrorRaised = false;
    uint8_t* pixels = ReadJPEG(data, size, width, height);
    // A buffer can come back even though an error was raised; it is freed here because the caller
    // sees just null.
    if (RuntimeErrorRaised && pixels) {
        MemoryManager::Free(pixels);
        pixels = nullptr;
    }
    RuntimeErrorsSuppressed = suppressed;
    RuntimeErrorRaised = raised;
    return pixels;
}

// A stored blue, green, red, alpha quadruple as red, green, blue, alpha.
void SwapToRgba(const uint8_t* in, uint8_t* out)
{
    // The two buffers must not be the same: out[0] would overwrite the blue byte before it is
    // read.
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
}

// Replaces the alpha bytes with the inflated plane of data 2; pixels the
// plane does not reach (or all of them, when it cannot be inflated) keep the
// JPEG's alpha.
void ApplyAlphaPlane(uint8_t* pixels, int32_t width, int32_t height, SWFDataPart plane)
{
    if (!plane.bytes || plane.length > 0x7FFFFFFFu)
        return;
    ByteStream packed(static_cast<int32_t>(plane.length) + 4);
    // A 32-bit length goes ahead of the packed bytes, which is what the 4 extra bytes of the
    // stream are for; the position then returns to the start for the inflater.
    packed.WriteInt32(static_cast<uint32_t>(plane.length));
    packed.Write(plane.bytes, static_cast<int32_t>(plane.length));
    packed.position = 0;
    ByteStream* alpha = ZDecompressStream(&packed);
    if (!alpha)
        return;
    // One plane byte per pixel, limited to the shorter of the two; the product is taken in 64 bits
    // so that it cannot overflow.
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(width) * height, alpha->capacity);
    for (int64_t i = 0; i < count; ++i)
        pixels[i * 4 + 3] = alpha->data[i];
    delete alpha;
}

} // namespace

// data1 holds the picture, data2 the alpha plane of format 2, and data3 the colour table of
// formats 5 and 8. The width and height passed in matter for formats 5 to 9; the other decoders
// replace them with the picture's own size.
void VectorSprite_DecodeBitmap(SWFBitmap* bitmap, int32_t format, int32_t width, int32_t height, SWFDataPart data1,
                               SWFDataPart data2, SWFDataPart data3, SWFDataPart jpegTables)
{
    if (!bitmap || format < 0 || format > 9)
        return;
    uint8_t* pixels = nullptr;
    // Set for PNG, whose pixels are released through FreePNGImage; the other buffers go back to
    // MemoryManager.
    bool decoderOwned = false;
    switch (format) {
    case 0:
    case 1:
    case 2:
        if (!data1.bytes)
            break;
        // Tables stored apart go in front of the picture data, since a JPEG decoder must have read
        // them before the scan that uses them.
        if (format == 0 && jpegTables.bytes && jpegTables.length > 0) {
            std::vector<uint8_t> joined(jpegTables.length + data1.length);
            std::memcpy(joined.data(), jpegTables.bytes, jpegTables.length);
            std::memcpy(joined.data() + jpegTables.length, data1.bytes, data1.length);
            pixels = DecodeJpeg(joined.data(), joined.size(), &width, &height);
        } else {
            pixels = DecodeJpeg(data1.bytes, data1.length, &width, &height);
        }
        if (pixels && format == 2)
            ApplyAlphaPlane(pixels, width, height, data2);
        break;
    case 3:
        if (data1.bytes) {
            pixels = LoadPNGImage(data1.bytes, data1.length, &width, &height);
            decoderOwned = true;
        }
        break;
    case 4:
        if (data1.bytes)
            pixels = ReadGIF(data1.bytes, data1.length, &width, &height);
        break;
    case 5:
    case 8: {
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !data1.bytes)
            break;
        // Rows are padded to a multiple of 4 bytes: a width of 5 has a stride of 8, so 3 rows need
        // 24 bytes.
        const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
        if (data1.length < stride * static_cast<size_t>(height))
            break;
        const size_t tableEntries = data3.bytes ? data3.length / 4 : 0;
        // Zeroed because pixels whose index lies beyond the colour table are skipped below and so
        // stay transparent black.
        pixels = static_cast<uint8_t*>(
            MemoryManager::AllocZeroed(static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4));
        for (int32_t row = 0; row < height; ++row) {
            for (int32_t column = 0; column < width; ++column) {
                const uint8_t index = data1.bytes[static_cast<size_t>(row) * stride + static_cast<size_t>(column)];
                if (index < tableEntries)
                    SwapToRgba(data3.bytes + index * 4u,
                               pixels + (static_cast<size_t>(row) * static_cast<size_t>(width) + column) * 4);
            }
        }
        break;
    }
    default: { // 6, 7, 9
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !data1.bytes)
            break;
        // With both sides at most 16384, count * 4 is at most 2^30 and fits even a 32-bit size_t.
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (data1.length < count * 4)
            break;
        pixels = static_cast<uint8_t*>(MemoryManager::Alloc(count * 4));
        for (size_t i = 0; i < count; ++i)
            SwapToRgba(data1.bytes + i * 4, pixels + i * 4);
        break;
    }
    }
    if (!pixels)
        return;
    // The size is recorded even if no texture could be made.
    bitmap->texture_id = MakeTexture(width, height, pixels, &bitmap->texture);
    bitmap->width = width;
    bitmap->height = height;
    if (decoderOwned)
        FreePNGImage();
    else
        MemoryManager::Free(pixels);
}

// Expects the entries in ascending order of ratio. Ratios before the first entry or after the last
// take that entry's colour; without entries the result is 0.
uint32_t VectorSprite_SampleGradient(const SWFFillStyle* fill, int32_t ratio)
{
    if (!fill || fill->entries.empty())
        return 0;
    const auto& entries = fill->entries;
    const int32_t t = std::clamp(ratio, 0, 255);
    if (t < entries[0].ratio)
        return entries[0].colour;
    // Finds the first entry after entry 0 whose ratio is not below t, so t lies between entries i
    // - 1 and i.
    size_t i = 1;
    while (i < entries.size() && entries[i].ratio < t)
        ++i;
    if (i >= entries.size())
        return entries.back().colour;
    const int32_t r0 = entries[i - 1].ratio, r1 = entries[i].ratio;
    const uint32_t c0 = entries[i - 1].colour, c1 = entries[i].colour;
    // The weight runs from 0 to 256, and 256 gives c1 exactly. Between ratios 0 and 200, t = 50
    // gives 64, and a channel going from 0 to 255 becomes 63. Equal ratios would divide by zero,
    // so they take the earlier colour.
    const int32_t w = r1 == r0 ? 0 : ((t - r0) * 256) / (r1 - r0);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>((c0 >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((c1 >> shift) & 0xFF);
        // Each half is cut down separately, so a blend can come out one too low: 255 with 255 at
        // weight 64 gives 191 + 63 = 254.
        const int32_t channel = ((a * (256 - w)) >> 8) + ((b * w) >> 8);
        result |= static_cast<uint32_t>(channel & 0xFF) << shift;
    }
    return result;
}

// Other gradient kinds leave the fill untouched.
void VectorSprite_BuildGradientTexture(SWFFillStyle* fill)
{
    if (!fill)
        return;
    int32_t width, height;
    std::vector<uint32_t> texels;
    if (fill->gradient_kind == SWF_GRADIENT_LINEAR) {
        width = 256;
        height = 1;
        texels.resize(256);
        // One texel per ratio, so the column is the ratio.
        for (int32_t j = 0; j < 256; ++j)
            texels[static_cast<size_t>(j)] = VectorSprite_SampleGradient(fill, j);
    } else if (fill->gradient_kind == SWF_GRADIENT_RADIAL) {
        width = 64;
        height = 64;
        texels.resize(64 * 64);
        // The centre is texel (31, 31). A distance of 31 gives ratio 255; anything further out,
        // such as 263 at distance 32, is clamped by the sampler and takes the outermost colour.
        for (int32_t y = -31; y <= 32; ++y) {
            for (int32_t x = -31; x <= 32; ++x) {
                const auto ratio = static_cast<int32_t>(std::sqrt(static_cast<float>(x * x + y * y)) / 31.0f * 255.0f);
                texels[static_cast<size_t>((y + 31) * 64 + (x + 31))] = VectorSprite_SampleGradient(fill, ratio);
            }
        }
    } else {
        return;
    }
    // 0xAABBGGRR words laid out little-endian are the RGBA bytes the
    // texture table takes.
    std::vector<uint8_t> rgba(texels.size() * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        rgba[i * 4 + 0] = static_cast<uint8_t>(texels[i]);
        rgba[i * 4 + 1] = static_cast<uint8_t>(texels[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(texels[i] >> 16);
        rgba[i * 4 + 3] = static_cast<uint8_t>(texels[i] >> 24);
    }
    fill->texture_id = MakeTexture(width, height, rgba.data(), &fill->texture);
}
