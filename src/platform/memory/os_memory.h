// Memory straight from the operating system, for blocks kept for the life of
// the process.
#pragma once

#include <cstddef>

// Alignment of the regions OsMemory_MapLarge returns.
constexpr size_t kOsLargePageSize = size_t{2} << 20;

// Maps `size` bytes of zeroed memory at a multiple of kOsLargePageSize and asks
// the system to back it with large pages, so that first touching it costs one
// fault per large page instead of one per 4 KB; a system without them backs
// it with ordinary pages. Null when the system has no memory left. The region
// is never unmapped.
void* OsMemory_MapLarge(size_t size);
