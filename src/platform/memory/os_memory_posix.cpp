/*
 * Thin wrappers over mmap, mremap, madvise and the C library's heap settings. The madvise calls
 * work on whole pages, and the direction of rounding is what separates them: hints widen the
 * range, while giving memory back narrows it.
 */
#include "platform/memory/os_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void* OsMemory_Map(size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* OsMemory_Resize(void* p, size_t oldSize, size_t newSize)
{
    void* moved = mremap(p, oldSize, newSize, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void OsMemory_Unmap(void* p, size_t size)
{
    munmap(p, size);
}

void OsMemory_Back(void* p, size_t size)
{
    const uintptr_t page = OsMemory_PageSize();
    const uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    // Rounds outward: with 4096-byte pages, 0x1000 bytes at 0x1010 become 0x1000 to 0x3000, both
    // pages touched.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size + page - 1) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

void OsMemory_AllowLargePages(void* p, size_t size)
{
    const uintptr_t page = OsMemory_PageSize();
    const uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size + page - 1) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void OsMemory_Release(void* p, size_t size)
{
    const uintptr_t page = OsMemory_PageSize();
    // Rounds inward, since dropping a page shared with a neighbour would wipe the neighbour's
    // bytes. 0x1000 bytes at 0x1010 hold no whole page: start and end both become 0x2000 and
    // nothing is released.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

size_t OsMemory_PageSize()
{
    // The mask arithmetic above relies on this being a power of two.
    static const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}

void OsMemory_TrimHeap()
{
    malloc_trim(0);
}

void OsMemory_ShareHeap()
{
    mallopt(M_ARENA_MAX, 1);
}
