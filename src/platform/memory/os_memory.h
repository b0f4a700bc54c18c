// Memory straight from the operating system: big blocks that grow and shrink
// without copying, and regions kept for the life of the process.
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
// Has a helper thread back a region of OsMemory_MapLarge with memory ahead of
// its use, so that the thread first writing there takes no faults; returns at
// once. Requests are taken oldest first by up to three helpers, one more
// started whenever a request finds none idle; past eight waiting, a request
// replaces the newest. Writers may use the region meanwhile: the backing
// never changes its contents. The backing keeps other threads' mappings and
// resizes waiting for no longer than one page's fault. Best effort: nothing
// happens where no helper thread can be started.
void OsMemory_BackAhead(void* region, size_t size);

// Maps `size` bytes of zeroed memory (page aligned), also asking for large
// pages where whole ones fit; null when the system has no memory left.
void* OsMemory_Map(size_t size);
// Resizes a mapping of OsMemory_Map, moving it when it cannot grow in place
// (its pages move without being copied). Pages added at the end read 0; the
// bytes past oldSize in its last old page keep what they held. Null when the
// system has no memory left, leaving the mapping as it was.
void* OsMemory_Resize(void* p, size_t oldSize, size_t newSize);
void OsMemory_Unmap(void* p, size_t size);
// Size of the system's ordinary pages.
size_t OsMemory_PageSize();

// The C library's heap at start-up. A page's first touch costs a fault, and
// on a virtual machine a fault costs tens of microseconds, while touching
// many pages in one request costs a small part of that per page.
// Blocks below this size come from the heap, not from mappings of their own.
constexpr size_t kOsHeapBlockLimit = size_t{32} << 20;
// Lets every thread allocate from the one heap, serves blocks below
// kOsHeapBlockLimit from it and keeps freed memory there (up to twice that),
// so that memory touched ahead serves whichever thread asks next. Call
// before the process starts threads.
void OsMemory_ShareHeap();
// Touches `size` bytes (below kOsHeapBlockLimit) of the heap, as large pages
// where it can, without holding up other threads' mappings meanwhile, and
// leaves them free for the next blocks; nothing when the system cannot.
void OsMemory_PrefillHeap(size_t size);
