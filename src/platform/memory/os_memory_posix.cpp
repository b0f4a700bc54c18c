#include "platform/memory/os_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void* OsMemory_MapLarge(size_t size)
{
    // Over-map by one large page and trim both ends to the alignment.
    const size_t mapped = size + kOsLargePageSize;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kOsLargePageSize - 1) & ~uintptr_t{kOsLargePageSize - 1};
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + mapped;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void* OsMemory_Map(size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, size, MADV_HUGEPAGE);
    return p;
}

void* OsMemory_Resize(void* p, size_t oldSize, size_t newSize)
{
    void* moved = mremap(p, oldSize, newSize, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
    if (newSize > oldSize) madvise(moved, newSize, MADV_HUGEPAGE);
    return moved;
}

void OsMemory_Unmap(void* p, size_t size)
{
    munmap(p, size);
}

size_t OsMemory_PageSize()
{
    static const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}
