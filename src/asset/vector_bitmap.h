// Textures of vector sprite fills: bitmaps embedded in older vector data
// (ten pixel formats) and gradient fills rendered once at load into a
// 256 x 1 strip (linear) or a 64 x 64 square (radial). Pixels handed to the
// texture table are RGBA bytes, rows from the top.
//
// Bitmap formats: 0 JPEG without tables (joined after the block's shared
// tables when there are any), 1 JPEG, 2 JPEG with a zlib-packed alpha plane
// in data 2, 3 PNG, 4 GIF, 5 and 8 one index byte per pixel (rows padded to
// 4) into the colour table of data 3, 6, 7 and 9 four bytes per pixel. The
// table entries and pixels of formats 5 to 9 are stored blue, green, red,
// alpha.
#pragma once

#include <cstddef>
#include <cstdint>

struct SWFBitmap;
struct SWFFillStyle;

// One embedded data part: its bytes (null when absent) and length.
struct SWFDataPart {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

// Decodes a bitmap and gives the item its texture, width and height; without
// pixels the item keeps texture id -1. Formats 5 to 9 use the given size;
// their data must cover it (and indices missing from the colour table read
// as transparent black). Formats 0 to 4 take the decoder's size.
void VectorSprite_DecodeBitmap(SWFBitmap* bitmap, int32_t format, int32_t width, int32_t height, SWFDataPart data1,
                               SWFDataPart data2, SWFDataPart data3, SWFDataPart jpegTables);

// The gradient's colour (0xAABBGGRR) at a ratio (clamped to 0..255); 0 for a
// null fill or one without entries.
uint32_t VectorSprite_SampleGradient(const SWFFillStyle* fill, int32_t ratio);

// Renders a linear or radial gradient into a texture kept by the fill; other
// gradient kinds get none.
void VectorSprite_BuildGradientTexture(SWFFillStyle* fill);
