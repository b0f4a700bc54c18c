#include "render/png_read.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "core/memory_manager.h"

namespace {

// Images larger than a texture can be on a side are refused before decoding.
constexpr uint32_t kLargestSide = 16384;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint8_t* currentImage = nullptr;

struct MemorySource {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (count > source->size - source->at) png_error(png, "the image ends early");
    std::memcpy(out, source->bytes + source->at, count);
    source->at += count;
}

void StopOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The channels as the file stores them, turned into 8-bit red, green, blue
// and alpha: grey is spread to the three colours, a palette looked up, and
// transparency entries become alpha (an image without alpha and without them
// is opaque). No gamma or colour-space conversion is made.
void RequestRgba(png_structp png, png_infop info)
{
    const int colourType = png_get_color_type(png, info);
    const bool transparencyEntries = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    const bool alphaChannel = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    if (!alphaChannel && transparencyEntries)
        png_set_tRNS_to_alpha(png);
    else if (!alphaChannel)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_scale_16(png);
    png_set_interlace_handling(png);
}

// Decodes the whole image into a new MemoryManager block of width x height
// RGBA pixels; null when the bytes are not a readable PNG.
uint8_t* ReadPNG(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height)
{
    if (!bytes || size < 8 || std::memcmp(bytes, kSignature, 8) != 0) return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, StopOnError, IgnoreWarning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    MemorySource source{bytes, size, 8};
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        MemoryManager::Free(rows);
        MemoryManager::Free(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > kLargestSide || h > kLargestSide) png_error(png, "the image is too large");
    RequestRgba(png, info);
    png_read_update_info(png, info);
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "the rows are not 8-bit RGBA");
    pixels = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * h));
    rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * h));
    for (uint32_t y = 0; y < h; ++y) rows[y] = pixels + rowBytes * y;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    MemoryManager::Free(rows);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return pixels;
}

} // namespace

uint8_t* LoadPNGImage(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height)
{
    FreePNGImage();
    currentImage = DecodePNG(bytes, size, width, height);
    return currentImage;
}

uint8_t* DecodePNG(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height)
{
    *width = -1;
    *height = -1;
    return ReadPNG(bytes, size, width, height);
}

void FreePNGImage()
{
    MemoryManager::Free(currentImage);
    currentImage = nullptr;
}

bool ReadPNGHeader(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height)
{
    // The signature, then the IHDR chunk: length 13, type, width and height
    // as big-endian words.
    if (!bytes || size < 24 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
               static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    const uint32_t w = word(16), h = word(20);
    if (word(8) != 13 || w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}
