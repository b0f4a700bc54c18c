// Encoded images in memory to 32-bit RGBA pixels (bytes R, G, B, A; rows top
// to bottom, width x 4 bytes each): the engine's own page format "fioq" and
// its bzip2-packed form "2zoq", JPEG and GIF. Every decoder stays inside its
// input and output and returns null (sizes -1 where it reports sizes) for
// data it cannot read. Images over 16384 pixels on a side are refused (a
// page or a JPEG before room is made for its pixels), and so is a page whose
// stream is too short for the pixels it states; a packed page's stated
// unpacked size is a limit, not a size allocated up front. The pixels are
// MemoryManager blocks the caller frees.
#pragma once

#include <cstddef>
#include <cstdint>

// Texture pages decoded with scaling allowed are halved once per factor of
// two of this (1 at start).
extern int32_t g_TextureScale;

uint8_t* DecodeQOI(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// A library error is raised as a runtime error of the calling script after
// the decoder has been cleaned up.
uint8_t* ReadJPEG(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// The first image over the logical screen; the transparent index (from the
// graphics-control block) gets alpha 0.
uint8_t* ReadGIF(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// Halves the image in place once per factor of two of the texture scale,
// stopping when a side reaches 1.
void HalveByTextureScale(uint8_t* pixels, int32_t* width, int32_t* height);
