// PNG decoding for textures. LoadPNGImage decodes to RGBA bytes that stay
// owned by the decoder (its current image) until FreePNGImage.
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
