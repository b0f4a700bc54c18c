// The table of images built into the runner: a signed 32-bit count (17)
// followed by {size, offset from the table start} per entry, then the
// images. Entries 0 to 14 are "RAW " images of 64 x 64 pixels (1 to 14 the
// particle shapes in shape order: pixel, disk, square, line, star, circle,
// ring, sphere, flare, spark, explosion, cloud, smoke, snow), entry 15 a
// "RAW " image of 256 x 128 pixels (the debug overlay), entry 16 a PNG of
// 64 x 64 pixels. A "RAW " image is {"RAW ", u32 width, u32 height, u32 0}
// followed by width x height RGBA pixels. The table is built on first use
// and lives for the whole run; texture code must never release its bytes.
#pragma once

#include <cstdint>

inline constexpr int32_t kBuiltinImageCount = 17;

// Data of entry i, or null when there is no such entry.
const uint8_t* BuiltinImages_GetData(int32_t index);
// Size of entry i in bytes, 0 when there is no such entry.
uint32_t BuiltinImages_GetSize(int32_t index);
// Sum of the entry sizes.
uint32_t BuiltinImages_TotalSize();
// True when p lies anywhere within the table (directory and images).
bool BuiltinImages_Contains(const void* p);
