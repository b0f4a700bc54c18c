// PNG images the runner wrote, decoded for pixel checks, and the reference
// images kept beside the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbaImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;   // red, green, blue, alpha per pixel, rows top to bottom

    // 0xAARRGGBB of a pixel.
    uint32_t At(int32_t x, int32_t y) const;
};

// False when the bytes are not a PNG image.
bool DecodePng(const std::vector<uint8_t>& bytes, RgbaImage* image);
bool ReadPngFile(const std::string& path, RgbaImage* image);
bool WritePngFile(const std::string& path, const RgbaImage& image);
// The PNG file of an image; empty when it cannot be encoded.
std::vector<uint8_t> EncodePng(const RgbaImage& image);

// A PNG file put together chunk by chunk, for images the encoder above does
// not write: the header (size, bit depth, colour type, interlace method),
// the `extra` chunks ("gAMA", "tRNS", "PLTE"...) and one image data chunk
// holding `scanlines` compressed (each row with its filter byte; the passes
// of an interlaced image one after another).
struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> PngFromChunks(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType,
                                   uint8_t interlace, const std::vector<PngChunk>& extra,
                                   const std::vector<uint8_t>& scanlines);

// The smallest box holding every pixel of a rectangle (right and bottom
// excluded) whose 0xAARRGGBB value differs from `background`.
struct PixelBox {
    bool empty = true;
    int32_t left = 0, top = 0, right = 0, bottom = 0;   // right and bottom inclusive
};
PixelBox BoundsOfPixelsUnlike(const RgbaImage& image, uint32_t background, int32_t left, int32_t top, int32_t right,
                              int32_t bottom);

// The number of pixels of which some channel differs by more than
// `tolerance`; every pixel differs when the sizes differ.
int64_t CountDifferingPixels(const RgbaImage& a, const RgbaImage& b, int32_t tolerance);
