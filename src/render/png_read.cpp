#include "render/png_read.h"

#include <png.h>

#include <cstring>

#include "core/memory_manager.h"

namespace {

// Images larger than a texture can be on a side are refused before decoding.
constexpr uint32_t kLargestSide = 16384;

uint8_t* currentImage = nullptr;

bool BeginRead(png_image* image, const uint8_t* bytes, size_t size)
{
    std::memset(image, 0, sizeof *image);
    image->version = PNG_IMAGE_VERSION;
    if (!bytes || size < 8) return false;
    return png_image_begin_read_from_memory(image, bytes, size) != 0;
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
    png_image image;
    if (!BeginRead(&image, bytes, size)) return nullptr;
    if (image.width > kLargestSide || image.height > kLargestSide) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    const uint64_t byteCount = static_cast<uint64_t>(image.width) * image.height * 4;
    uint8_t* pixels = static_cast<uint8_t*>(MemoryManager::Alloc(byteCount));
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        MemoryManager::Free(pixels);
        png_image_free(&image);
        return nullptr;
    }
    *width = static_cast<int32_t>(image.width);
    *height = static_cast<int32_t>(image.height);
    return pixels;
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
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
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
