// PNG files of 32-bit RGBA pixels (rows top to bottom, width x 4 bytes each)
// written into the save area, the one image writer behind the screen,
// surface and sprite saving built-ins. A libpng failure is logged with the
// stage it happened in and gives false.
#pragma once

#include <cstdint>

bool write_png_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height);
