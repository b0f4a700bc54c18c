// PNG decoding for textures. Images decode to 8-bit RGBA bytes with the
// values the file holds: no gamma or colour-space conversion, 16-bit
// channels scaled to 8 bits, transparency entries made alpha. LoadPNGImage's
// pixels stay owned by the decoder (its current image) until FreePNGImage.
#pragma once

#include <cstddef>
#include <cstdint>

// Null with width and height -1 when the bytes are not a readable PNG.
uint8_t* LoadPNGImage(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height);
void FreePNGImage();
// A decode of its own (safe on worker threads): a new MemoryManager block the
// caller frees, or null with width and height -1.
uint8_t* DecodePNG(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height);
bool ReadPNGHeader(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height);
