// A texture-page entry: the 22-byte record that places one image on a
// texture page, used in place in the game data or owned by a resource. All
// eleven fields are 16-bit, in this order.
#pragma once

#include <cstdint>

struct TexturePageEntry {
    int16_t x, y, w, h;                          // source rectangle on the page
    int16_t x_offset, y_offset;                  // where it lies inside the frame
    int16_t crop_width, crop_height;             // its size inside the frame
    int16_t original_width, original_height;     // the frame size
    int16_t texture;                             // the page's texture id
};
static_assert(sizeof(TexturePageEntry) == 22);
