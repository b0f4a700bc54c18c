#include "png_image.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

uint32_t RgbaImage::At(int32_t x, int32_t y) const
{
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[2];
}

bool DecodePng(const std::vector<uint8_t>& bytes, RgbaImage* image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return false;
    png.format = PNG_FORMAT_RGBA;
    image->width = static_cast<int32_t>(png.width);
    image->height = static_cast<int32_t>(png.height);
    image->pixels.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

bool ReadPngFile(const std::string& path, RgbaImage* image)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return DecodePng(bytes, image);
}

namespace {

png_image Header(const RgbaImage& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    return png;
}

} // namespace

bool WritePngFile(const std::string& path, const RgbaImage& image)
{
    png_image png = Header(image);
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

std::vector<uint8_t> EncodePng(const RgbaImage& image)
{
    png_image png = Header(image);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

namespace {

void PutWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const PngChunk& chunk)
{
    PutWord(out, static_cast<uint32_t>(chunk.data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    PutWord(out, static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
}

} // namespace

std::vector<uint8_t> PngFromChunks(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType,
                                   uint8_t interlace, const std::vector<PngChunk>& extra,
                                   const std::vector<uint8_t>& scanlines)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngChunk header{"IHDR", {}};
    PutWord(header.data, width);
    PutWord(header.data, height);
    header.data.insert(header.data.end(), {bitDepth, colourType, 0, 0, interlace});
    PutChunk(out, header);
    for (const PngChunk& chunk : extra) PutChunk(out, chunk);
    uLongf packedSize = compressBound(static_cast<uLong>(scanlines.size()));
    PngChunk data{"IDAT", std::vector<uint8_t>(packedSize)};
    if (compress(data.data.data(), &packedSize, scanlines.data(), static_cast<uLong>(scanlines.size())) != Z_OK)
        return {};
    data.data.resize(packedSize);
    PutChunk(out, data);
    PutChunk(out, {"IEND", {}});
    return out;
}

PixelBox BoundsOfPixelsUnlike(const RgbaImage& image, uint32_t background, int32_t left, int32_t top, int32_t right,
                              int32_t bottom)
{
    PixelBox box;
    for (int32_t y = std::max(top, 0); y < std::min(bottom, image.height); ++y) {
        for (int32_t x = std::max(left, 0); x < std::min(right, image.width); ++x) {
            if (image.At(x, y) == background) continue;
            if (box.empty) {
                box = {false, x, y, x, y};
                continue;
            }
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

int64_t CountDifferingPixels(const RgbaImage& a, const RgbaImage& b, int32_t tolerance)
{
    if (a.width != b.width || a.height != b.height)
        return static_cast<int64_t>(std::max(a.width, b.width)) * std::max(a.height, b.height);
    int64_t differing = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
        for (size_t c = 0; c < 4; ++c) {
            if (std::abs(static_cast<int32_t>(a.pixels[i + c]) - static_cast<int32_t>(b.pixels[i + c])) > tolerance) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}
