// Animated GIF writers addressed by handle: a writer has a screen size, a
// background colour index and a list of full-screen frames (a 256-colour
// palette, one palette index per pixel and a delay in hundredths of a
// second). Encoding writes a looping GIF89a file: the colour cube as global
// table, then per frame a NETSCAPE2.0 loop block, a graphic control block with
// the delay, the image with its own table and its LZW-compressed raster.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/gif_quantiser.h"

struct GifFrame {
    GifColour palette[256];
    std::vector<uint8_t> raster;
    uint16_t delay = 0;
};

struct GifWriter {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t background = 0;
    int32_t bufferIndex = -1;   // the buffer the file is written into
    std::vector<GifFrame> frames;
};

// Takes the lowest empty handle for a new writer; returns the handle.
int32_t GifTable_Add(GifWriter* writer);
// The writer of a handle, or null.
GifWriter* GifTable_Get(int32_t handle);
// Takes the writer out of its slot (the caller owns it); null when none.
GifWriter* GifTable_Take(int32_t handle);
// Deletes every writer (between games and in tests).
void GifTable_Clear();

// The whole GIF file of a writer.
std::vector<uint8_t> Gif_Encode(const GifWriter& writer);
