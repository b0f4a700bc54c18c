// The engine's single allocator.
//
// Requests of 0..512 bytes and of exactly 16384 bytes are served from
// size-class pools (8, 16, 32, 64, 128, 256, 512, 16384) once EnablePools has
// run; everything else is a "large block": a standard-heap allocation with a
// 32-byte header in front of the caller's pointer:
//   -32 link (8 bytes, 0), -24 size (int32), -20 0xDEADC0DE, -16 0xBAADB00B.
// AllocAligned returns 128-byte aligned blocks; when it had to move the
// pointer it writes 0x1234ABCD at -8 and (offset | 0x80000000) at -4.
// Free and Realloc recognise all three kinds of block. Any thread may
// allocate and free.
//
// Each thread keeps a short stack of free pool elements per size class, so
// the common pooled allocation and release take no lock: a release goes to
// the releasing thread's stack and that thread's next request of the class
// gets the same address back. The stacks are refilled from and returned to
// their pools in batches under one recursive lock, which also serialises
// everything else; a thread's stacks go back to the pools when it ends.
// Once a thread's stack of a class is empty it takes a run of never-used
// elements from the newest page and hands them out highest address first,
// so a fresh page costs no memory until it is used, and ReleaseEmptyPages
// gives back the memory of pages left empty. Such an element is
// filled with 0x78 when handed out uncleared; handed out cleared it is not
// written at all, since pages come zeroed from the system (or, when it has
// no room for a mapping, cleared from the standard heap).
// A pool's inUse counts the elements handed out to threads (their stacks and
// runs included); freeCount the elements on the pool's own free list and
// those of its newest page never handed out to a thread.
// The global operator new/delete route through this allocator: new returns
// zeroed memory, a distinct block even for 0 bytes, and throws
// std::bad_alloc (after the failure report) instead of returning null; the
// nothrow forms return null and never throw.
// The failure report runs on memory held back for it, and a failure inside
// the report is not reported again.
//
// Built with ZK_SYSTEM_ALLOCATOR=1 the pools are never enabled, so every
// request becomes its own standard-heap block that a sanitizer can watch.
#pragma once

#include <cstddef>
#include <cstdint>

// Receives the allocation-failure text and the flag 1. Installed by the
// runner's early start-up; null until then.
using FatalErrorFn = void (*)(const char* message, int flag);
extern FatalErrorFn FatalErrorCallback;

// Receives one (key, value) pair of the usage report.
using MemoryUsageFn = void (*)(void* user, const char* key, uint64_t value);

// Reports bytes that other subsystems keep free inside blocks they hold
// (free value-stack chunks, free property nodes); counted as free memory.
using MemoryFreeBytesFn = uint64_t (*)();

// One size-class pool. Free elements are chained through their first 8 bytes.
class CBucketBase {
public:
    virtual void Reset() = 0;
    virtual int32_t CheckFreeList() = 0;
    virtual uint32_t ElementSize() const = 0;
    virtual bool Release(void* element) = 0;

    void* pageHead = nullptr;   // most recently added page
    void* freeHead = nullptr;   // next element to hand out
    unsigned char* carveBase = nullptr;  // lowest element of the newest page
    int32_t uncarved = 0;       // elements below carveBase + uncarved * size never handed out
    int32_t inUse = 0;
    int32_t freeCount = 0;
    const uint32_t elementSize;
    const uint32_t pageSize;
    const int32_t poolIndex;    // 0 for the 8-byte pool .. 7 for 16384

protected:
    constexpr CBucketBase(uint32_t element, uint32_t page, int32_t index)
        : elementSize(element), pageSize(page), poolIndex(index) {}
    ~CBucketBase() = default;
};

class MemoryManager {
public:
    static constexpr uint32_t kLargeHeaderSize = 32;
    static constexpr uint32_t kGuardWord0 = 0xDEADC0DEu;
    static constexpr uint32_t kGuardWord1 = 0xBAADB00Bu;
    static constexpr uint32_t kAlignedMarker = 0x1234ABCDu;
    static constexpr uint32_t kAlignment = 128;

    // Null for size 0. On failure: usage report, "Memory allocation failed:
    // Attempting to allocate %llu bytes\n" to FatalErrorCallback, then null.
    static void* Alloc(uint64_t size, bool clear = false);
    static void* AllocZeroed(uint64_t size) { return Alloc(size, true); }
    // The allocation without failure handling.
    static void* AllocRaw(uint64_t size, bool clear);
    // A zeroed block whose address is a multiple of 128; null for size 0.
    static void* AllocAligned(uint64_t size);
    static void Free(void* p);
    // Null p allocates zeroed; same size returns p; size 0 frees and returns
    // null; otherwise moves to a new block whose bytes past the old size are 0.
    static void* Realloc(void* p, uint64_t size);

    // Recorded size of a large block (no guard check); 0 for null.
    static uint32_t GetSize(const void* p);
    // True for any live block of the manager: large, aligned or pool element.
    static bool IsAllocated(const void* p);
    // True when the guard words of a large block stand in front of p.
    static bool IsLargeBlock(const void* p);
    static CBucketBase* FindBucket(const void* p);

    // Turns the pools on (never with ZK_SYSTEM_ALLOCATOR) and holds back the
    // memory the failure report runs on.
    static void EnablePools();

    // Gives the memory of pool pages whose elements are all free, and of the
    // system pages of other pool pages whose elements are all free, back to
    // the system, in each pool whose free elements have grown to as many
    // bytes as it has handed out (and to 1 MB) since its last such pass, or,
    // while it takes back more than it hands out, by half what they were
    // after that pass, or by 64 KB when it has handed out nothing since the
    // previous call; the memory stays the pools' and is used again before
    // any new page. Once large blocks of 1 MB in all have gone back to the
    // standard heap since it was last trimmed, its free pages go back too,
    // at most once in 64 calls.
    static void ReleaseEmptyPages();

    // Moves of pool elements to lower addresses while the game is idle, so
    // that the pages they leave can go back: between BeginMoves and EndMoves
    // (one thread, within one call; other threads wait for the manager
    // meanwhile) MoveLower returns a free element of p's pool at a lower
    // address than p, taking p back in its place; null when p is no pool
    // element or its pool has none free below it. The caller copies p's
    // bytes and repoints p's owner. EndMoves gives back the memory of the
    // pieces of pages the moved elements left empty.
    static void BeginMoves();
    static void* MoveLower(void* p);
    static void EndMoves();

    // Gives every free element the calling thread keeps of its own back to
    // its pool, for a thread that has ended a run of releases and may not
    // release again for long: kept, they would hold their pages.
    static void GiveBackThreadCache();

    static void GetUsage(uint64_t* used, uint64_t* freeBytes, uint64_t* peak);
    static void DumpUsage(MemoryUsageFn callback, void* user, bool quiet);
    // Bytes of large blocks in use now (pool pages included).
    static int64_t LargeBytesInUse();
    // Bytes held now in large blocks (pool pages aside) and in pool elements
    // handed out to threads.
    static int64_t HeldBytesNow();
    // Watches the bytes held in large blocks (pool pages aside) and in pool
    // elements handed out to threads, from their total now: each time a
    // block or a batch of elements taken on this thread leaves the total
    // above its lowest point since this call by more than that point and by
    // more than `least`, `notice` runs (under the manager's lock: it must not
    // allocate). A null `notice` ends the watch.
    static void WatchGrowth(int64_t least, void (*notice)());
    static void AddFreeBytesSource(MemoryFreeBytesFn source);
};

// A copy of text in a block of this allocator (freed with MemoryManager::Free);
// null for null.
char* StrDup(const char* text);

// How many bytes to have the system back next where memory is handed out
// from one end of a block and `backedBefore` bytes of it were backed
// already: about as many, in powers of two from a system page up to `most`,
// so that a block that hands out a few elements has no more than them backed.
uintptr_t Memory_BackStep(uintptr_t backedBefore, uintptr_t most);

// Allocation trace hook; no trace recorder exists in this runner.
struct AllocationRecorder {
    static void Event(const char*, ...) {}
};
