#include "platform/memory/os_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Backs [at, at + size) by writing to each of its pages from this thread. A
// fault taken from the thread's own write holds only the lock of the one
// mapping it falls in, and for one page at a time, so that other threads
// mapping, resizing and releasing memory never wait behind the backing; a
// request to the system to back the range would hold the lock of the whole
// address space while it clears each large page (milliseconds on a virtual
// machine whose host backs the memory only then). Each write exchanges 0 for
// 0, and leaves a byte that is not 0 as it was, so a writer using the page
// meanwhile loses nothing; as an exchange it is a write even where the byte
// is not 0, so the fault backs the page with memory of its own.
void TouchPages(unsigned char* at, size_t size)
{
    const size_t page = OsMemory_PageSize();
    for (size_t done = 0; done < size; done += page) {
        unsigned char expected = 0;
        __atomic_compare_exchange_n(at + done, &expected, static_cast<unsigned char>(0), false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED);
    }
}

// The helpers that back regions ahead, each taking the oldest request
// waiting: up to kThreads of them, started as requests find none idle, so
// that regions are backed side by side where the system backs memory slowly.
// Made of static state and raw threads, since the engine's allocator calls
// this while holding its own lock: nothing here may allocate through the
// allocator.
struct BackAheadQueue {
    static constexpr int kMost = 8;
    static constexpr int kThreads = 3;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    // The requests waiting, oldest first; a request past the last entry
    // replaces the newest.
    void* regions[kMost] = {};
    size_t sizes[kMost] = {};
    int count = 0;
    int threads = 0;
    int idle = 0;
};
BackAheadQueue backAhead;

void* BackAheadThread(void*)
{
    for (;;) {
        pthread_mutex_lock(&backAhead.lock);
        ++backAhead.idle;
        while (backAhead.count == 0) pthread_cond_wait(&backAhead.wake, &backAhead.lock);
        --backAhead.idle;
        void* region = backAhead.regions[0];
        const size_t size = backAhead.sizes[0];
        --backAhead.count;
        for (int i = 0; i < backAhead.count; ++i) {
            backAhead.regions[i] = backAhead.regions[i + 1];
            backAhead.sizes[i] = backAhead.sizes[i + 1];
        }
        pthread_mutex_unlock(&backAhead.lock);
        TouchPages(static_cast<unsigned char*>(region), size);
    }
    return nullptr;
}

// Under the queue's lock.
bool StartBackAheadThread()
{
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    const bool started = pthread_create(&thread, &attr, BackAheadThread, nullptr) == 0;
    pthread_attr_destroy(&attr);
    if (started) ++backAhead.threads;
    return started;
}

} // namespace

void OsMemory_BackAhead(void* region, size_t size)
{
    pthread_mutex_lock(&backAhead.lock);
    if (backAhead.idle <= backAhead.count && backAhead.threads < BackAheadQueue::kThreads) StartBackAheadThread();
    if (backAhead.threads > 0) {
        const int at = backAhead.count < BackAheadQueue::kMost ? backAhead.count++ : BackAheadQueue::kMost - 1;
        backAhead.regions[at] = region;
        backAhead.sizes[at] = size;
        pthread_cond_signal(&backAhead.wake);
    }
    pthread_mutex_unlock(&backAhead.lock);
}

void* OsMemory_MapLarge(size_t size)
{
    // Over-map by one large page and one ordinary page, and trim both ends
    // to the alignment.
    const size_t page = OsMemory_PageSize();
    const size_t mapped = size + kOsLargePageSize + page;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kOsLargePageSize - 1) & ~uintptr_t{kOsLargePageSize - 1};
    const uintptr_t end = start + mapped;
    // The first fault in a mapping sets up the mapping's record of the
    // memory behind it while holding the address-space lock; every later
    // fault holds only the mapping's own lock. Writing one page of an end
    // about to be trimmed sets it up at the cost of an ordinary page (that
    // page lies in no whole large page), and the region keeps it after the
    // trim, so that backing it ahead never holds that lock.
    TouchPages(reinterpret_cast<unsigned char*>(aligned > start ? start : end - page), 1);
    if (aligned > start) munmap(raw, aligned - start);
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

void OsMemory_ShareHeap()
{
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOsHeapBlockLimit));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kOsHeapBlockLimit));
}

void OsMemory_PrefillHeap(size_t size)
{
    if (size >= kOsHeapBlockLimit) return;
    void* block = malloc(size);
    if (block == nullptr) return;
    const uintptr_t page = OsMemory_PageSize();
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    // The whole large pages inside are backed as large pages where the
    // system allows: one fault backs each, and the exit frees each at once.
    const uintptr_t largeStart = (start + kOsLargePageSize - 1) & ~uintptr_t{kOsLargePageSize - 1};
    const uintptr_t largeEnd = end & ~uintptr_t{kOsLargePageSize - 1};
    if (largeEnd > largeStart) madvise(reinterpret_cast<void*>(largeStart), largeEnd - largeStart, MADV_HUGEPAGE);
    // Written from this thread, not requested from the system: the driver's
    // load on another thread maps its libraries meanwhile, and a request
    // would keep those mappings waiting while it clears each large page.
    if (end > start) TouchPages(reinterpret_cast<unsigned char*>(start), end - start);
    free(block);
}
