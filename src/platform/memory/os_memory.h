// Memory straight from the operating system: big blocks that grow and shrink
// without copying, and pages given back while their range stays mapped.
// Nothing is backed before it is first written or asked to be.
#pragma once

#include <cstddef>

// Maps `size` bytes of zeroed memory (page aligned); null when the system has
// no memory left. Each page is backed when first touched.
void* OsMemory_Map(size_t size);
// Resizes a mapping of OsMemory_Map, moving it when it cannot grow in place
// (its pages move without being copied). Pages added at the end read 0; the
// bytes past oldSize in its last old page keep what they held. Null when the
// system has no memory left, leaving the mapping as it was.
void* OsMemory_Resize(void* p, size_t oldSize, size_t newSize);
void OsMemory_Unmap(void* p, size_t size);
// Has the system back the pages that [p, p + size) of a mapping touches in
// one request, as writing to each would (their bytes stay as they are);
// nothing where the system cannot.
void OsMemory_Back(void* p, size_t size);
// Lets the system back each whole large page inside [p, p + size) of a
// mapping at once when it is first touched, instead of a fault per ordinary
// page (a fault costs tens of microseconds on a virtual machine): for
// memory that is written through from start to end.
void OsMemory_AllowLargePages(void* p, size_t size);
// Gives the whole pages inside [p, p + size) of a mapping back to the system:
// they stay mapped, read 0 and are backed again when next written.
void OsMemory_Release(void* p, size_t size);
// Size of the system's ordinary pages.
size_t OsMemory_PageSize();

// Gives the free memory of the C library's heaps back to the system, its
// free whole pages included; the heaps stay as they are otherwise.
void OsMemory_TrimHeap();

// Lets every thread allocate from the one heap of the C library instead of
// heaps of their own, each of which would keep its own freed memory. Call
// before the process starts threads.
void OsMemory_ShareHeap();
