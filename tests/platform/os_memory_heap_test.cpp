// The C library's heap as start-up prepares it: memory touched ahead serves
// the next blocks already resident, also blocks that would otherwise be
// mapped on their own. (Which thread asks depends on the threads started
// before, so the test asks on the one that prepared the heap.)
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/memory/os_memory.h"

namespace {

// Pages of [p, p + size) that are resident, counted without touching them.
size_t ResidentPages(void* p, size_t size, size_t* pages)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    *pages = (end - start) / page;
    std::vector<unsigned char> map(*pages);
    if (mincore(reinterpret_cast<void*>(start), end - start, map.data()) != 0) return 0;
    size_t resident = 0;
    for (unsigned char m : map) resident += m & 1;
    return resident;
}

TEST(OsMemoryHeap, MemoryTouchedAheadServesTheNextBlocksResident)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
#endif
    OsMemory_ShareHeap();
    OsMemory_PrefillHeap(size_t{8} << 20);
    // 4 MB: without the shared heap a block this size is a mapping of its
    // own, untouched until written.
    constexpr size_t kBlock = size_t{4} << 20;
    void* block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    size_t pages = 0;
    EXPECT_EQ(ResidentPages(block, kBlock, &pages), pages);
    std::free(block);
}

} // namespace
