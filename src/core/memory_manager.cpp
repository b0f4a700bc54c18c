// Size-class pools, large blocks with guard words, aligned blocks and the
// global operator new/delete. See memory_manager.h for the block layouts.
#include "core/memory_manager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/debug_console.h"
#include "platform/memory/os_memory.h"

FatalErrorFn FatalErrorCallback = nullptr;

namespace {

// Recursive lock that needs no construction, so it works from the first
// allocation of the process (static initialisers allocate) and never
// allocates itself. The page growth and Realloc re-enter it.
class ManagerLock {
public:
    void Lock() {
        const uintptr_t me = ThreadTag();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        uintptr_t expected = 0;
        unsigned spins = 0;
        while (!owner_.compare_exchange_weak(expected, me, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
            expected = 0;
            if (++spins > 64) {
                std::this_thread::yield();
            }
        }
        depth_ = 1;
    }
    void Unlock() {
        if (--depth_ == 0) {
            owner_.store(0, std::memory_order_release);
        }
    }

private:
    static uintptr_t ThreadTag() {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }
    std::atomic<uintptr_t> owner_{0};
    uint32_t depth_ = 0;
};

constinit ManagerLock MemoryManagerLock;

void ArmThreadCache();

// Arms the thread's cache before it takes the lock: arming registers the
// cache's exit hook, which takes the dynamic loader's lock, and a library
// being loaded on another thread may allocate (under the loader's lock)
// from its constructors.
class LockScope {
public:
    LockScope() {
        ArmThreadCache();
        MemoryManagerLock.Lock();
    }
    ~LockScope() { MemoryManagerLock.Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
};

struct PageHeader {
    PageHeader* next;
    CBucketBase* bucket;
};
static_assert(sizeof(PageHeader) == 16);

struct LargeHeader {
    uint64_t link;
    int32_t size;
    uint32_t guard0;
    uint32_t guard1;
    uint32_t origin;  // kMappedBlock for a block mapped from the system
    uint8_t unused[8];
};
static_assert(sizeof(LargeHeader) == MemoryManager::kLargeHeaderSize);

// Reads a 32-bit word in front of a pointer that may belong to anyone (game
// data text, a plain heap block); the sanitizer must not treat the probe of a
// neighbouring redzone as a fault.
__attribute__((no_sanitize("address", "thread"))) uint32_t PeekWord(const void* p, ptrdiff_t offset) {
    const volatile unsigned char* bytes =
        static_cast<const volatile unsigned char*>(p) + offset;
    unsigned char copy[4];
    for (int i = 0; i < 4; ++i) {
        copy[i] = bytes[i];
    }
    uint32_t word;
    std::memcpy(&word, copy, sizeof word);
    return word;
}

void PokeWord(void* p, ptrdiff_t offset, uint32_t word) {
    std::memcpy(static_cast<unsigned char*>(p) + offset, &word, sizeof word);
}

void CountHeldBytes(int64_t bytes);

// Free elements that threads gave back, kept as a plain array per pool (in
// memory mapped from the system, all of whose pages go back after a pass
// over the pool, which moves what it keeps to the pool's free list) so that
// batches move without walking a linked list.
// They count among the pool's free elements; touched only under the lock.
struct Depot {
    void** items;
    int32_t count;
    int32_t capacity;
    int32_t backed;  // items [0, backed) lie in pages the system backs
};
constexpr int kPoolCount = 8;
Depot Depots[kPoolCount] = {};

// Stops the process when a free element lies outside every page of its pool.
void CheckInsidePages(const CBucketBase& bucket, const void* e) {
    for (auto* page = static_cast<const PageHeader*>(bucket.pageHead); page != nullptr; page = page->next) {
        const auto* data = reinterpret_cast<const unsigned char*>(page) + sizeof(PageHeader);
        if (e >= data && e < data + bucket.pageSize) {
            return;
        }
    }
    std::fprintf(stderr, "Memory pool corrupted: free element %p of the %u-byte pool lies outside its pages\n", e,
                 bucket.elementSize);
    std::abort();
}

template <uint32_t ElemSize, uint32_t PageSize, int Kind>
class CBucket final : public CBucketBase {
public:
    constexpr explicit CBucket(int32_t index) : CBucketBase(ElemSize, PageSize, index) {}

    void Reset() override {
        pageHead = nullptr;
        freeHead = nullptr;
        carveBase = nullptr;
        uncarved = 0;
        inUse = 0;
    }

    // Every free element must lie in the data area of one of this bucket's
    // pages; anything else means the heap is corrupt and the process stops.
    // Returns the number of free elements walked.
    int32_t CheckFreeList() override {
        int32_t walked = uncarved;
        for (void* e = freeHead; e != nullptr; e = *static_cast<void**>(e)) {
            CheckInsidePages(*this, e);
            ++walked;
        }
        const Depot& depot = Depots[poolIndex];
        for (int32_t i = 0; i < depot.count; ++i) {
            CheckInsidePages(*this, depot.items[i]);
            ++walked;
        }
        return walked;
    }

    uint32_t ElementSize() const override { return ElemSize; }

    bool Release(void* element) override {
        *static_cast<void**>(element) = freeHead;
        freeHead = element;
        ++freeCount;
        --inUse;
        CountHeldBytes(-int64_t{ElemSize});
        return true;
    }
};

constinit CBucket<8, 131072, 1> Bucket8(0);
constinit CBucket<16, 262144, 1> Bucket16(1);
constinit CBucket<32, 262144, 1> Bucket32(2);
constinit CBucket<64, 524288, 1> Bucket64(3);
constinit CBucket<128, 524288, 1> Bucket128(4);
constinit CBucket<256, 1048576, 1> Bucket256(5);
constinit CBucket<512, 2097152, 1> Bucket512(6);
constinit CBucket<16384, 262144, 1> Bucket16384(7);

CBucketBase* const AllBuckets[kPoolCount] = {&Bucket8, &Bucket16, &Bucket32, &Bucket64,
                                             &Bucket128, &Bucket256, &Bucket512, &Bucket16384};

constexpr uint32_t kElementSize[kPoolCount] = {8, 16, 32, 64, 128, 256, 512, 16384};

// Pool of each request size from 1 to 512 bytes, by (size + 7) / 8.
constexpr auto kPoolOfEighths = [] {
    std::array<uint8_t, 65> pools{};
    for (uint64_t eighths = 2; eighths <= 64; ++eighths) {
        pools[eighths] = static_cast<uint8_t>(std::bit_width(eighths * 8 - 1) - 3);
    }
    return pools;
}();

// Pool of a request size, or -1 when the size is not pooled.
inline int PoolIndex(uint64_t size) {
    if (size <= 512) return kPoolOfEighths[(size + 7) >> 3];
    return size == 16384 ? 7 : -1;
}

uint64_t PageBlockSize(const CBucketBase& bucket) {
    return sizeof(PageHeader) + uint64_t{bucket.pageSize} + bucket.elementSize;
}

// Sorted (first byte, last byte) pairs of every pool page; kept in the
// standard heap so the bookkeeping never recurses into the manager.
// Releases find their pool without the lock: the table is changed only under
// the lock, inside an odd sequence number, and a reader that saw the number
// change searches again. Replaced arrays are kept, since a reader may still
// be looking at one; the table only grows, by half each time.
uintptr_t* PageTable = nullptr;  // first0, last0, first1, last1, ...
uintptr_t* ReplacedPageTables[64] = {};  // growth by half from 16 never needs more
int32_t ReplacedPageTableCount = 0;
std::atomic<uintptr_t*> PageTableView{nullptr};
std::atomic<int32_t> PageTableCount{0};
std::atomic<uint32_t> PageTableSequence{0};
int32_t PageTableCapacity = 0;

std::atomic<bool> PoolsEnabled{false};
bool PoolsInitialised = false;

// Bytes of large blocks in use and the highest value it reached.
int64_t LargeBytes = 0;
int64_t PeakLargeBytes = 0;

// Bytes held by the engine's blocks: large blocks other than pool pages,
// and pool elements handed out to threads (counted as they move between a
// pool and a thread's stack, in batches). Free elements inside pool pages
// are not held, so a pool grown by garbage once does not raise the growth
// watch's floor.
int64_t HeldBytes = 0;

// The growth watch (WatchGrowth): the lowest held total since it was set,
// the least growth it waits for, the thread that set it and the call it
// makes.
int64_t GrowthBase = 0;
int64_t GrowthLeast = 0;
std::thread::id GrowthThread;
void (*GrowthNotice)() = nullptr;

// Counts bytes of large blocks and pool pages taken (or, negative, given
// back). Under the lock.
void CountLargeBytes(int64_t bytes) {
    LargeBytes += bytes;
    if (LargeBytes > PeakLargeBytes) {
        PeakLargeBytes = LargeBytes;
    }
}

// Counts held bytes taken (or, negative, given back) and runs the growth
// watch. Under the lock.
void CountHeldBytes(int64_t bytes) {
    HeldBytes += bytes;
    if (HeldBytes < GrowthBase) {
        GrowthBase = HeldBytes;
    } else if (bytes > 0 && GrowthNotice != nullptr && HeldBytes - GrowthBase > std::max(GrowthLeast, GrowthBase) &&
               std::this_thread::get_id() == GrowthThread) {
        GrowthNotice();
    }
}

constexpr int kMaxFreeBytesSources = 4;
MemoryFreeBytesFn FreeBytesSources[kMaxFreeBytesSources] = {};

// Per-thread stacks of free pool elements. Sized so that a thread holds at
// most 32 KB per pool (64 KB of 16384-byte blocks). A stack that
// overflows gives its older half back to the pool; an empty one takes half
// a stack from it.
constexpr int32_t kCacheSlots = 256;
constexpr int32_t kCacheLimit[kPoolCount] = {256, 256, 256, 256, 128, 64, 64, 4};
constexpr int kRecentPages = 4;

struct ThreadCache {
    void* slots[kPoolCount][kCacheSlots];  // the top is the next to hand out
    int32_t count[kPoolCount];
    // A run of never-used elements of one page, [freshLow, freshTop), handed
    // out from the top down once the stack is empty. They still read 0, as
    // pages come zeroed.
    unsigned char* freshLow[kPoolCount];
    unsigned char* freshTop[kPoolCount];
    // The pages of this thread's last pooled releases: releases tend to come
    // from a few pages at a time (a text and its record, say), and pages
    // never go away, so they stay valid. The oldest is replaced first. A
    // page holds the addresses from `low` up, `span` of them (none in an
    // entry not used yet or after the thread retired).
    struct RecentPage {
        uintptr_t low;
        uintptr_t span;
        int32_t pool;
    };
    RecentPage recent[kRecentPages];
    uint8_t recentNext;
    uint8_t state;
};
// Cache states: the exit hook is not registered yet; in use; the thread is
// ending and everything goes straight through the pools.
constexpr uint8_t kCacheUnarmed = 0;
constexpr uint8_t kCacheActive = 1;
constexpr uint8_t kCacheRetired = 2;
constinit thread_local ThreadCache Cache{};

void ReturnCache(ThreadCache& cache, int pool, int32_t keep);
void ReportFailure(uint64_t size);

// Fill of a pool element that was never used, when it is handed out without
// clearing.
constexpr unsigned char kFreshFill = 0x78;

// The thread's next pooled element of a class: the most recently released
// one (still warm in the cache), else the next never-used one; null when the
// thread holds none. Zeroed when clear is set.
inline void* TakeCached(ThreadCache& cache, int pool, bool clear) {
    const uint32_t size = kElementSize[pool];
    if (cache.count[pool] > 0) {
        void* e = cache.slots[pool][--cache.count[pool]];
        return clear ? std::memset(e, 0, size) : e;
    }
    if (cache.freshTop[pool] != cache.freshLow[pool]) {
        cache.freshTop[pool] -= size;
        void* e = cache.freshTop[pool];
        return clear ? e : std::memset(e, kFreshFill, size);
    }
    return nullptr;
}

// Gives a thread's lists back to the pools when the thread ends.
struct CacheRetirer {
    ~CacheRetirer();
    void Arm() { Cache.state = kCacheActive; }
};
thread_local CacheRetirer Retirer;

void ArmThreadCache() {
    if (Cache.state == kCacheUnarmed) {
        Retirer.Arm();
    }
}

// Large blocks record their size in 32 signed bits.
constexpr uint64_t kMaxLargeSize = 0x7FFFFFFFu - MemoryManager::kLargeHeaderSize;

// Large blocks from this size on are mapped from the system on their own
// (when the system has no room for a mapping they come from the heap): they
// come zeroed without being written, and grow and shrink by moving their
// pages instead of copying and clearing them. Off with the system allocator,
// so that a sanitizer watches every block.
#if defined(ZK_SYSTEM_ALLOCATOR)
constexpr uint64_t kMappedMinSize = UINT64_MAX;
#else
constexpr uint64_t kMappedMinSize = 256 * 1024;
#endif
constexpr uint32_t kMappedBlock = 0x4D415050u;

// Bytes of large blocks given back to the standard heap since its free
// memory last went back to the system, and the passes asking for it since
// (ReleaseEmptyPages). It goes back at most once in kPassesBetweenHeapTrims,
// so that a game freeing and taking back heap blocks every frame has their
// pages backed again no more often than that.
int64_t HeapFreedSinceTrim = 0;
int32_t PassesSinceHeapTrim = 0;
constexpr int32_t kPassesBetweenHeapTrims = 64;

// Writes a large block's header at raw and counts the block; returns the
// caller's pointer.
void* StampLarge(void* raw, uint64_t size, uint32_t origin) {
    auto* header = static_cast<LargeHeader*>(raw);
    header->link = 0;
    header->size = static_cast<int32_t>(size);
    header->guard0 = MemoryManager::kGuardWord0;
    header->guard1 = MemoryManager::kGuardWord1;
    header->origin = origin;
    CountLargeBytes(static_cast<int64_t>(size));
    return static_cast<unsigned char*>(raw) + MemoryManager::kLargeHeaderSize;
}

void* AllocLarge(uint64_t size, bool clear) {
    if (size > kMaxLargeSize) {
        return nullptr;
    }
    const size_t total = static_cast<size_t>(size) + MemoryManager::kLargeHeaderSize;
    if (size >= kMappedMinSize) {
        if (void* raw = OsMemory_Map(total)) {
            CountHeldBytes(static_cast<int64_t>(size));
            return StampLarge(raw, size, kMappedBlock);
        }
    }
    void* raw = clear ? std::calloc(1, total) : std::malloc(total);
    if (raw == nullptr) {
        return nullptr;
    }
    CountHeldBytes(static_cast<int64_t>(size));
    return StampLarge(raw, size, 0);
}

// Pool pages are laid out one after another in regions of their own, mapped
// from the system as the pools grow; a region's pages are backed by the
// system only as their elements are first handed out. Each page is still a
// large block (header and counters) and reads zero until used. When the
// system has no room for a region, the page comes from the heap: the memory
// the failure report frees must still be able to serve a page.
constexpr size_t kPageRegionSize = size_t{8} << 20;  // more than the biggest page block
unsigned char* PageRegionNext = nullptr;
unsigned char* PageRegionEnd = nullptr;

void* AllocPageBlock(uint64_t blockSize) {
    const size_t need = (MemoryManager::kLargeHeaderSize + static_cast<size_t>(blockSize) + 63) & ~size_t{63};
    if (static_cast<size_t>(PageRegionEnd - PageRegionNext) < need) {
        auto* region = static_cast<unsigned char*>(OsMemory_Map(kPageRegionSize));
        if (region == nullptr) {
            void* raw = std::calloc(1, MemoryManager::kLargeHeaderSize + static_cast<size_t>(blockSize));
            return raw != nullptr ? StampLarge(raw, blockSize, 0) : nullptr;
        }
        PageRegionNext = region;
        PageRegionEnd = region + kPageRegionSize;
    }
    void* raw = PageRegionNext;
    PageRegionNext += need;
    return StampLarge(raw, blockSize, 0);
}

int32_t RecordedSize(const void* p) {
    return static_cast<int32_t>(PeekWord(p, -24));
}

bool IsMapped(const void* p) {
    return PeekWord(p, -12) == kMappedBlock;
}

void FreeLarge(void* p);

// A block that grows is being filled from start to end (an array or a
// buffer appending): a mapped one it grows into is backed a large page at a
// time. Pool regions, whose pages go back to the system one by one, are not.
void AllowLargePagesForGrowth(unsigned char* raw, size_t total) {
    if (IsMapped(raw + MemoryManager::kLargeHeaderSize)) {
        OsMemory_AllowLargePages(raw, total);
    }
}

// A large block resized as one: the C library may grow it in place or move
// its pages without copying them, and a mapped block moves its pages. A
// block that changes between mapped and heap sizes is copied once. The bytes
// past the old size read 0.
void* ReallocLarge(void* p, int64_t oldSize, uint64_t size) {
    const bool mapped = IsMapped(p);
    auto* raw = static_cast<unsigned char*>(p) - MemoryManager::kLargeHeaderSize;
    const size_t oldTotal = static_cast<size_t>(oldSize) + MemoryManager::kLargeHeaderSize;
    const size_t total = static_cast<size_t>(size) + MemoryManager::kLargeHeaderSize;
    unsigned char* moved = nullptr;
    if (mapped == (size >= kMappedMinSize)) {
        moved = static_cast<unsigned char*>(mapped ? OsMemory_Resize(raw, oldTotal, total) : std::realloc(raw, total));
    }
    if (moved == nullptr) {
        auto* block = static_cast<unsigned char*>(AllocLarge(size, true));
        if (block != nullptr) {
            if (size > static_cast<uint64_t>(oldSize)) {
                AllowLargePagesForGrowth(block - MemoryManager::kLargeHeaderSize, total);
            }
            std::memcpy(block, p, static_cast<size_t>(size < static_cast<uint64_t>(oldSize) ? size : oldSize));
            FreeLarge(p);
        }
        return block;
    }
    if (!mapped && moved != raw) {
        HeapFreedSinceTrim += oldSize;
    }
    reinterpret_cast<LargeHeader*>(moved)->size = static_cast<int32_t>(size);
    CountLargeBytes(static_cast<int64_t>(size) - oldSize);
    CountHeldBytes(static_cast<int64_t>(size) - oldSize);
    unsigned char* block = moved + MemoryManager::kLargeHeaderSize;
    if (size > static_cast<uint64_t>(oldSize)) {
        AllowLargePagesForGrowth(moved, total);
        // Pages a mapping gains read 0: only the rest of its old last page
        // may still hold bytes from before a shrink.
        size_t end = total;
        if (mapped) {
            const size_t page = OsMemory_PageSize();
            const size_t oldEnd = (oldTotal + page - 1) / page * page;
            end = oldEnd < total ? oldEnd : total;
        }
        std::memset(moved + oldTotal, 0, end - oldTotal);
    }
    return block;
}

// Memory held back for the failure report: it is given up just before the
// report runs, so the report and the error it raises (which formats texts
// and builds the exception the game receives) have room even when the heap
// is exhausted. It is taken when the pools are enabled and again when a
// large block is freed after a report. It is larger than a pool page, so a
// pool that must grow while the report runs finds its page there.
constexpr size_t kReportReserve = size_t{4} << 20;
void* ReportReserve = nullptr;
// Set while this thread reports: a failure inside the report is not
// reported again (that would recurse until the stack overflows).
thread_local bool Reporting = false;

void FreeLarge(void* p) {
    const int32_t size = RecordedSize(p);
    CountLargeBytes(-int64_t{size});
    CountHeldBytes(-int64_t{size});
    auto* raw = static_cast<unsigned char*>(p) - MemoryManager::kLargeHeaderSize;
    if (IsMapped(p)) {
        OsMemory_Unmap(raw, static_cast<size_t>(size) + MemoryManager::kLargeHeaderSize);
    } else {
        std::free(raw);
        HeapFreedSinceTrim += size;
    }
    if (ReportReserve == nullptr && !Reporting) {
        ReportReserve = std::malloc(kReportReserve);
    }
}

// Base block of an aligned block, or null when p is not one.
void* AlignedBase(const void* p) {
    const uint32_t offsetWord = PeekWord(p, -4);
    if ((offsetWord & 0x80000000u) == 0 || PeekWord(p, -8) != MemoryManager::kAlignedMarker) {
        return nullptr;
    }
    void* base = const_cast<unsigned char*>(static_cast<const unsigned char*>(p)) - (offsetWord & 0x7FFFFFFFu);
    return MemoryManager::IsLargeBlock(base) ? base : nullptr;
}

uintptr_t TableLoad(const uintptr_t* table, int32_t i) {
    return std::atomic_ref<const uintptr_t>(table[i]).load(std::memory_order_relaxed);
}

void TableStore(uintptr_t* table, int32_t i, uintptr_t value) {
    std::atomic_ref<uintptr_t>(table[i]).store(value, std::memory_order_relaxed);
}

// Registers a page; runs under the lock.
bool AddPage(uintptr_t first, uintptr_t last) {
    const int32_t count = PageTableCount.load(std::memory_order_relaxed);
    uintptr_t* table = PageTable;
    if (count + 1 >= PageTableCapacity) {
        const int32_t capacity = PageTableCapacity * 3 / 2;
        if (ReplacedPageTableCount == 64) {
            return false;
        }
        auto* grown = static_cast<uintptr_t*>(std::malloc(sizeof(uintptr_t) * 2 * static_cast<size_t>(capacity)));
        if (grown == nullptr) {
            return false;
        }
        std::memcpy(grown, table, sizeof(uintptr_t) * 2 * static_cast<size_t>(count));
        ReplacedPageTables[ReplacedPageTableCount++] = table;
        table = grown;
        PageTableCapacity = capacity;
    }
    int32_t at = 0;
    while (at < count && table[2 * at] <= first) {
        ++at;
    }
    const uint32_t sequence = PageTableSequence.load(std::memory_order_relaxed);
    PageTableSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int32_t i = 2 * count - 1; i >= 2 * at; --i) {
        TableStore(table, i + 2, table[i]);
    }
    TableStore(table, 2 * at, first);
    TableStore(table, 2 * at + 1, last);
    PageTable = table;
    PageTableView.store(table, std::memory_order_relaxed);
    PageTableCount.store(count + 1, std::memory_order_relaxed);
    PageTableSequence.store(sequence + 2, std::memory_order_release);
    return true;
}

// Free memory goes back to the system when asked (ReleaseEmptyPages). A
// pool whose lists (the elements threads gave back; not the never-used ones
// it carves) hold as many bytes as it has handed out, and at least
// kReclaimLeast, counts its listed elements piece by piece (a piece is a
// system page, or one element where elements are larger). Every page all of
// whose elements are listed, but the page it hands out never-used elements
// from, leaves the lists and gives its memory back: it stays the pool's,
// reads zero, and is the next page the pool adds. In the other pages, each
// stretch of pieces whose elements are all listed does the same, so that a
// few live elements do not keep a whole page in memory: the stretch reads
// zero and is carved again as never-used elements, before any page. Either
// is backed again as its elements are handed out. A pass costs a lookup per
// listed element, and the next one waits until the lists have grown by as
// many bytes again (from their lowest since).
constexpr int64_t kReclaimLeast = int64_t{1} << 20;

struct EmptyPages {
    PageHeader** items;
    int32_t count;
    int32_t capacity;
};
EmptyPages Empty[kPoolCount] = {};

// Stretches of never-used elements whose memory went back to the system.
struct FreeStretch {
    uintptr_t low;
    int32_t count;
};
struct FreeStretches {
    FreeStretch* items;
    int32_t count;
    int32_t capacity;
};
FreeStretches Stretches[kPoolCount] = {};
// Bytes on a pool's lists at which its next pass runs.
int64_t ReclaimAt[kPoolCount] = {kReclaimLeast, kReclaimLeast, kReclaimLeast, kReclaimLeast,
                                 kReclaimLeast, kReclaimLeast, kReclaimLeast, kReclaimLeast};
// Bytes on a pool's lists after its last pass, and bytes it handed out since
// (and by the previous ReleaseEmptyPages call).
int64_t ListedAtPass[kPoolCount] = {};
int64_t HandedSincePass[kPoolCount] = {};
int64_t HandedAtLastAsk[kPoolCount] = {};
// Growth of an idle pool's lists since its last pass that makes a pass due.
constexpr int64_t kIdleReclaimLeast = int64_t{64} << 10;

int64_t ListedBytes(const CBucketBase& bucket) {
    return (int64_t{bucket.freeCount} - bucket.uncarved) * bucket.elementSize;
}

int64_t NextReclaim(const CBucketBase& bucket) {
    const int64_t handedOut = int64_t{bucket.inUse} * bucket.elementSize;
    return ListedBytes(bucket) + (handedOut > kReclaimLeast ? handedOut : kReclaimLeast);
}

// The pass waits for the lists to grow again from where they are now, after
// the pool handed out `taken` elements.
void LowerReclaim(int pool, int32_t taken) {
    HandedSincePass[pool] += int64_t{taken} * kElementSize[pool];
    const int64_t next = NextReclaim(*AllBuckets[pool]);
    if (next < ReclaimAt[pool]) {
        ReclaimAt[pool] = next;
    }
}

uintptr_t FirstElement(const CBucketBase& bucket, uintptr_t page) {
    const uintptr_t element = bucket.elementSize;
    return (page + sizeof(PageHeader)) / element * element + element;
}

int32_t ElementsPerPage(const CBucketBase& bucket) {
    return static_cast<int32_t>(bucket.pageSize / bucket.elementSize) - 1;
}

// The never-used elements of a pool's newest page are backed by the system
// as they are handed out, in one request for a run and the elements below
// it (a first touch of each system page would cost a fault apiece, tens of
// microseconds on a virtual machine), a Memory_BackStep of up to kBackStep
// at a time. BackedLow is the
// lowest address of the newest page backed so far, runs being handed out
// from the top down from CarveTop.
constexpr uintptr_t kBackStep = uintptr_t{64} << 10;
uintptr_t BackedLow[kPoolCount] = {};
uintptr_t CarveTop[kPoolCount] = {};

// Makes the `count` never-used elements from `low` up the ones the pool
// hands out next. Under the lock.
void CarveFrom(CBucketBase& bucket, uintptr_t low, int32_t count) {
    bucket.carveBase = reinterpret_cast<unsigned char*>(low);
    bucket.uncarved = count;
    bucket.freeCount += count;
    BackedLow[bucket.poolIndex] = low + static_cast<uintptr_t>(count) * bucket.elementSize;
    CarveTop[bucket.poolIndex] = BackedLow[bucket.poolIndex];
}

// Makes `page` the pool's newest page, whose never-used elements it hands
// out next. Under the lock.
void StartCarving(CBucketBase& bucket, PageHeader* page) {
    bucket.pageHead = page;
    CarveFrom(bucket, FirstElement(bucket, reinterpret_cast<uintptr_t>(page)), ElementsPerPage(bucket));
}

// Carves next a stretch the pool gave back to the system; false when it has
// none. Under the lock.
bool ReuseStretch(CBucketBase& bucket) {
    FreeStretches& stretches = Stretches[bucket.poolIndex];
    if (stretches.count == 0) {
        return false;
    }
    const FreeStretch stretch = stretches.items[--stretches.count];
    CountLargeBytes(int64_t{stretch.count} * bucket.elementSize);
    CarveFrom(bucket, stretch.low, stretch.count);
    return true;
}

// Backs the run of never-used elements from `low` up, with the rest of its
// step, unless backed already. Under the lock.
void BackRun(const CBucketBase& bucket, uintptr_t low) {
    uintptr_t& backed = BackedLow[bucket.poolIndex];
    if (low >= backed) {
        return;
    }
    const uintptr_t step = Memory_BackStep(CarveTop[bucket.poolIndex] - backed, kBackStep);
    const uintptr_t floor = reinterpret_cast<uintptr_t>(bucket.carveBase);
    uintptr_t from = (low & ~(step - 1)) < floor ? floor : (low & ~(step - 1));
    OsMemory_Back(reinterpret_cast<void*>(from), backed - from);
    backed = from;
}

// Takes back a page the pool gave back to the system, moving it to the head
// of the pool's pages; false when it has none. Under the lock.
bool ReuseEmptyPage(CBucketBase& bucket) {
    EmptyPages& empty = Empty[bucket.poolIndex];
    if (empty.count == 0) {
        return false;
    }
    PageHeader* page = empty.items[--empty.count];
    if (bucket.pageHead == page) {
        bucket.pageHead = page->next;
    }
    for (auto* at = static_cast<PageHeader*>(bucket.pageHead); at != nullptr; at = at->next) {
        if (at->next == page) {
            at->next = page->next;
            break;
        }
    }
    page->next = static_cast<PageHeader*>(bucket.pageHead);
    CountLargeBytes(static_cast<int64_t>(PageBlockSize(bucket)));
    StartCarving(bucket, page);
    return true;
}

// Adds a page to the bucket; its elements are handed out on demand, highest
// address first, and are not written before. Under the lock.
bool AddBucketPage(CBucketBase& bucket) {
    if (ReuseEmptyPage(bucket)) {
        return true;
    }
    const uint64_t blockSize = PageBlockSize(bucket);
    auto* page = static_cast<unsigned char*>(AllocPageBlock(blockSize));
    if (page == nullptr) {
        ReportFailure(blockSize);
        return false;
    }
    auto* header = reinterpret_cast<PageHeader*>(page);
    header->next = static_cast<PageHeader*>(bucket.pageHead);
    header->bucket = &bucket;
    const uintptr_t firstByte = reinterpret_cast<uintptr_t>(page);
    if (!AddPage(firstByte, firstByte + blockSize - 1)) {
        CountLargeBytes(-static_cast<int64_t>(blockSize));
        return false;
    }
    StartCarving(bucket, header);
    return true;
}

// Position in the page table of the page holding p, an element of a pool;
// under the lock.
int32_t PagePosition(const void* p) {
    const auto target = reinterpret_cast<uintptr_t>(p);
    int32_t low = 0;
    int32_t high = PageTableCount.load(std::memory_order_relaxed);
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        if (PageTable[2 * mid + 1] < target) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Gives the memory of the elements in [first, end) back to the system; the
// bytes of the system pages they share with others are cleared instead.
// Under the lock.
void ReleaseElements(uintptr_t first, uintptr_t end) {
    const uintptr_t size = OsMemory_PageSize();
    const uintptr_t low = (first + size - 1) & ~(size - 1);
    const uintptr_t high = end & ~(size - 1);
    if (high <= low) {
        std::memset(reinterpret_cast<void*>(first), 0, end - first);
        return;
    }
    std::memset(reinterpret_cast<void*>(first), 0, low - first);
    std::memset(reinterpret_cast<void*>(high), 0, end - high);
    OsMemory_Release(reinterpret_cast<void*>(low), high - low);
}

void EndPass(int pool) {
    ReclaimAt[pool] = NextReclaim(*AllBuckets[pool]);
    ListedAtPass[pool] = ListedBytes(*AllBuckets[pool]);
    HandedSincePass[pool] = 0;
}

// True when a pool's next pass is due: its lists have grown by as many bytes
// as it has handed out, or, while it takes back more than it hands out (a
// quiet game letting go of what a burst made), by half what they held after
// the last pass, or by kReclaimLeast while it hands out less than an eighth
// of what it takes back (the burst's garbage still coming back a few frames
// after the pass that followed it), or by kIdleReclaimLeast when it has
// handed out nothing since the previous call (`idle`: a pool the game no
// longer uses, whose lists never reach the other marks, still gives back
// the pages its freed elements left empty, and the memory of its lists).
bool ReclaimDue(int pool, bool idle) {
    const int64_t listed = ListedBytes(*AllBuckets[pool]);
    if (listed >= ReclaimAt[pool]) {
        return true;
    }
    const int64_t grown = listed - ListedAtPass[pool];
    if (idle && grown >= kIdleReclaimLeast) {
        return true;
    }
    if (HandedSincePass[pool] >= grown) {
        return false;
    }
    const bool quiet = HandedSincePass[pool] * 8 < grown;
    return grown >= (quiet ? kReclaimLeast : std::max(kReclaimLeast, ListedAtPass[pool] / 2));
}

// Where a pass counts an element: its page's position in the page table
// times the pieces a page spans, plus its piece in the page. The page of the
// last lookup is tried first, as lists hold runs from one page.
struct PieceLookup {
    uintptr_t piece;
    int32_t piecesPerPage;
    int32_t page = -1;
    uintptr_t first = 1;
    uintptr_t last = 0;

    size_t Index(const void* e) {
        const auto address = reinterpret_cast<uintptr_t>(e);
        if (address < first || address > last) {
            page = PagePosition(e);
            first = PageTable[2 * page];
            last = PageTable[2 * page + 1];
        }
        return static_cast<size_t>(page) * static_cast<size_t>(piecesPerPage) +
               (address - (first & ~(piece - 1))) / piece;
    }
};

// A piece of a pass whose elements leave the lists.
constexpr uint16_t kPieceTaken = UINT16_MAX;

// Keeps room for one more stretch; false when there is none.
bool RoomForStretch(FreeStretches& stretches) {
    if (stretches.count < stretches.capacity) {
        return true;
    }
    const int32_t capacity = stretches.capacity < 64 ? 64 : stretches.capacity * 2;
    auto* grown = static_cast<FreeStretch*>(std::realloc(stretches.items, sizeof(FreeStretch) * static_cast<size_t>(capacity)));
    if (grown == nullptr) {
        return false;
    }
    stretches.items = grown;
    stretches.capacity = capacity;
    return true;
}

// Marks the pieces of page `i` whose elements are all listed as taken, and
// records each run of them as a stretch; returns the elements taken.
int64_t TakeFullStretches(const CBucketBase& bucket, FreeStretches& stretches, uint16_t* counts, int32_t i,
                          int32_t piecesPerPage, uintptr_t piece) {
    const uintptr_t size = bucket.elementSize;
    const uintptr_t page = PageTable[2 * i];
    const uintptr_t first = FirstElement(bucket, page);
    const uintptr_t end = first + static_cast<uintptr_t>(ElementsPerPage(bucket)) * size;
    const uintptr_t base = page & ~(piece - 1);
    int64_t taken = 0;
    uintptr_t runLow = 0;
    uintptr_t runHigh = 0;
    for (int32_t k = 0; k <= piecesPerPage; ++k) {
        const uintptr_t low = k < piecesPerPage ? std::max(base + static_cast<uintptr_t>(k) * piece, first) : end;
        const uintptr_t high = k < piecesPerPage ? std::min(base + static_cast<uintptr_t>(k + 1) * piece, end) : end;
        const bool full = high > low && counts[k] == (high - low) / size;
        if (full && runHigh == low && runHigh != 0) {
            runHigh = high;
            counts[k] = kPieceTaken;
            continue;
        }
        if (runHigh != 0 && RoomForStretch(stretches)) {
            const auto count = static_cast<int32_t>((runHigh - runLow) / size);
            stretches.items[stretches.count++] = FreeStretch{runLow, count};
            taken += count;
        } else if (runHigh != 0) {
            // No room to remember the run: its elements stay listed.
            for (uintptr_t at = runLow; at < runHigh; at += piece) {
                counts[(at - base) / piece] = static_cast<uint16_t>(piece / size);
            }
        }
        runLow = runHigh = 0;
        if (full) {
            runLow = low;
            runHigh = high;
            counts[k] = kPieceTaken;
        }
    }
    return taken;
}

// The pass over one pool; under the lock.
void ReclaimPages(int pool) {
    CBucketBase& bucket = *AllBuckets[pool];
    ReclaimAt[pool] = INT64_MAX;
    Depot& depot = Depots[pool];
    EmptyPages& empty = Empty[pool];
    FreeStretches& stretches = Stretches[pool];
    const int32_t pages = PageTableCount.load(std::memory_order_relaxed);
    const uintptr_t piece = std::max<uintptr_t>(OsMemory_PageSize(), bucket.elementSize);
    const auto piecesPerPage = static_cast<int32_t>(PageBlockSize(bucket) / piece + 2);
    auto* counts = static_cast<uint16_t*>(
        std::calloc(static_cast<size_t>(pages) * static_cast<size_t>(piecesPerPage), sizeof(uint16_t)));
    if (counts != nullptr && empty.capacity < pages) {
        auto* grown = static_cast<PageHeader**>(std::realloc(empty.items, sizeof(PageHeader*) * static_cast<size_t>(pages)));
        if (grown != nullptr) {
            empty.items = grown;
            empty.capacity = pages;
        }
    }
    if (counts == nullptr || empty.capacity < pages) {
        std::free(counts);
        EndPass(pool);
        return;
    }
    PieceLookup lookup{piece, piecesPerPage};
    for (int32_t i = 0; i < depot.count; ++i) {
        ++counts[lookup.Index(depot.items[i])];
    }
    for (void* e = bucket.freeHead; e != nullptr; e = *static_cast<void**>(e)) {
        ++counts[lookup.Index(e)];
    }
    const int32_t per = ElementsPerPage(bucket);
    const auto carving = reinterpret_cast<uintptr_t>(bucket.pageHead);
    const int32_t emptyBefore = empty.count;
    const int32_t stretchesBefore = stretches.count;
    int64_t stretched = 0;
    for (int32_t i = 0; i < pages; ++i) {
        uint16_t* pageCounts = counts + static_cast<size_t>(i) * static_cast<size_t>(piecesPerPage);
        int32_t listed = 0;
        for (int32_t k = 0; k < piecesPerPage; ++k) {
            listed += pageCounts[k];
        }
        if (listed == 0) {
            continue;
        }
        if (listed == per && PageTable[2 * i] != carving) {
            std::fill(pageCounts, pageCounts + piecesPerPage, kPieceTaken);
            empty.items[empty.count++] = reinterpret_cast<PageHeader*>(PageTable[2 * i]);
        } else {
            stretched += TakeFullStretches(bucket, stretches, pageCounts, i, piecesPerPage, piece);
        }
    }
    // The lists are linked through the elements: they leave the lists
    // before their memory goes.
    if (empty.count > emptyBefore || stretches.count > stretchesBefore) {
        int32_t kept = 0;
        for (int32_t i = 0; i < depot.count; ++i) {
            if (counts[lookup.Index(depot.items[i])] != kPieceTaken) {
                depot.items[kept++] = depot.items[i];
            }
        }
        depot.count = kept;
        void** link = &bucket.freeHead;
        while (*link != nullptr) {
            void* e = *link;
            if (counts[lookup.Index(e)] == kPieceTaken) {
                *link = *static_cast<void**>(e);
            } else {
                link = static_cast<void**>(e);
            }
        }
    }
    for (int32_t i = emptyBefore; i < empty.count; ++i) {
        const uintptr_t first = FirstElement(bucket, reinterpret_cast<uintptr_t>(empty.items[i]));
        ReleaseElements(first, first + static_cast<uintptr_t>(per) * bucket.elementSize);
    }
    for (int32_t i = stretchesBefore; i < stretches.count; ++i) {
        const FreeStretch& stretch = stretches.items[i];
        ReleaseElements(stretch.low, stretch.low + static_cast<uintptr_t>(stretch.count) * bucket.elementSize);
    }
    // The elements still listed share their pieces with live ones, so their
    // memory stays in use anyway: they are chained through themselves, in
    // the order the array would have handed them out, and the array's
    // memory goes.
    for (int32_t i = 0; i < depot.count; ++i) {
        *static_cast<void**>(depot.items[i]) = bucket.freeHead;
        bucket.freeHead = depot.items[i];
    }
    depot.count = 0;
    OsMemory_Release(depot.items, sizeof(void*) * static_cast<size_t>(depot.capacity));
    depot.backed = 0;
    const int32_t emptied = empty.count - emptyBefore;
    bucket.freeCount -= static_cast<int32_t>(emptied * int64_t{per} + stretched);
    CountLargeBytes(-(emptied * static_cast<int64_t>(PageBlockSize(bucket)) + stretched * bucket.elementSize));
    std::free(counts);
    EndPass(pool);
}

// Takes up to n never-used elements from the newest page, adding a page
// when it has none left; returns the lowest and sets *count. Under the lock.
unsigned char* CarveRun(CBucketBase& bucket, int32_t n, int32_t* count) {
    if (bucket.uncarved == 0 && !ReuseStretch(bucket) && !AddBucketPage(bucket)) {
        return nullptr;
    }
    *count = bucket.uncarved < n ? bucket.uncarved : n;
    bucket.uncarved -= *count;
    unsigned char* low = bucket.carveBase + static_cast<uint64_t>(bucket.uncarved) * bucket.elementSize;
    BackRun(bucket, reinterpret_cast<uintptr_t>(low));
    return low;
}

bool InitialisePools() {
    if (PoolsInitialised) {
        return true;
    }
    PageTableCapacity = 16;
    PageTable = static_cast<uintptr_t*>(std::malloc(sizeof(uintptr_t) * 2 * 16));
    if (PageTable == nullptr) {
        PageTableCapacity = 0;
        return false;
    }
    PageTableView.store(PageTable, std::memory_order_release);
    for (CBucketBase* bucket : AllBuckets) {
        bucket->Reset();
    }
    PoolsInitialised = true;
    return true;
}

// Takes one element straight from a pool, zeroed when clear is set; under
// the lock.
void* TakeElement(CBucketBase& bucket, bool clear) {
    Depot& depot = Depots[bucket.poolIndex];
    void* e;
    bool fresh = false;
    if (depot.count > 0) {
        e = depot.items[--depot.count];
    } else if (bucket.freeHead != nullptr) {
        e = bucket.freeHead;
        bucket.freeHead = *static_cast<void**>(e);
    } else {
        int32_t n = 0;
        e = CarveRun(bucket, 1, &n);
        if (e == nullptr) {
            return nullptr;
        }
        fresh = true;
    }
    if (fresh != clear) {
        std::memset(e, fresh ? kFreshFill : 0, bucket.elementSize);
    }
    ++bucket.inUse;
    --bucket.freeCount;
    CountHeldBytes(bucket.elementSize);
    LowerReclaim(bucket.poolIndex, 1);
    return e;
}

// Gives this thread up to half a stack of elements of an empty class:
// given-back elements first, then the pool's free list in its order (both
// onto the stack), else a run of never-used elements; under the lock.
bool RefillCache(ThreadCache& cache, int pool) {
    CBucketBase& bucket = *AllBuckets[pool];
    const int32_t wanted = kCacheLimit[pool] / 2 > 0 ? kCacheLimit[pool] / 2 : 1;
    Depot& depot = Depots[pool];
    if (depot.count > 0) {
        const int32_t n = depot.count < wanted ? depot.count : wanted;
        depot.count -= n;
        std::memcpy(cache.slots[pool] + cache.count[pool], depot.items + depot.count, sizeof(void*) * static_cast<size_t>(n));
        cache.count[pool] += n;
        bucket.inUse += n;
        bucket.freeCount -= n;
        CountHeldBytes(int64_t{n} * bucket.elementSize);
        LowerReclaim(pool, n);
        return true;
    }
    int32_t n = 0;
    if (bucket.freeHead != nullptr) {
        void* taken[kCacheSlots];
        while (n < wanted && bucket.freeHead != nullptr) {
            taken[n++] = bucket.freeHead;
            bucket.freeHead = *static_cast<void**>(bucket.freeHead);
        }
        void** stack = cache.slots[pool];
        int32_t& count = cache.count[pool];
        for (int32_t i = n - 1; i >= 0; --i) {
            stack[count++] = taken[i];
        }
    } else {
        unsigned char* low = CarveRun(bucket, wanted, &n);
        if (low == nullptr) {
            return false;
        }
        cache.freshLow[pool] = low;
        cache.freshTop[pool] = low + static_cast<uint64_t>(n) * bucket.elementSize;
    }
    bucket.inUse += n;
    bucket.freeCount -= n;
    CountHeldBytes(int64_t{n} * bucket.elementSize);
    LowerReclaim(pool, n);
    return true;
}

void* AllocFromBucket(uint64_t size, bool clear) {
    if (!PoolsEnabled.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    const int pool = PoolIndex(size);
    if (pool < 0 || !InitialisePools()) {
        return nullptr;
    }
    ThreadCache& cache = Cache;
    if (cache.state == kCacheRetired) {
        return TakeElement(*AllBuckets[pool], clear);
    }
    if (void* e = TakeCached(cache, pool, clear)) {
        return e;
    }
    return RefillCache(cache, pool) ? TakeCached(cache, pool, clear) : nullptr;
}

// Pool page that holds p, found without the lock; null when p is in none.
const PageHeader* FindPage(const void* p) {
    const uintptr_t target = reinterpret_cast<uintptr_t>(p);
    for (;;) {
        const uint32_t before = PageTableSequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            std::this_thread::yield();
            continue;
        }
        const uintptr_t* table = PageTableView.load(std::memory_order_relaxed);
        const int32_t count = PageTableCount.load(std::memory_order_relaxed);
        uintptr_t first = 0;
        if (table != nullptr) {
            // Lower bound of p over the boundaries first0, last0, first1, ...
            int32_t low = 0;
            int32_t high = count * 2;
            while (low < high) {
                const int32_t mid = (low + high) / 2;
                if (TableLoad(table, mid) < target) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            if ((low & 1) != 0) {
                first = TableLoad(table, low - 1);
            }
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (PageTableSequence.load(std::memory_order_relaxed) == before) {
            return reinterpret_cast<const PageHeader*>(first);
        }
    }
}

// Gives back all but the `keep` most recently released elements of a
// thread's stack; under the lock.
void ReturnCache(ThreadCache& cache, int pool, int32_t keep) {
    const int32_t excess = cache.count[pool] - keep;
    if (excess <= 0) {
        return;
    }
    void** stack = cache.slots[pool];
    CBucketBase& bucket = *AllBuckets[pool];
    Depot& depot = Depots[pool];
    if (depot.count + excess > depot.capacity) {
        const int64_t wanted = int64_t{depot.count} + excess;
        int64_t capacity = depot.capacity < 512 ? 512 : depot.capacity;
        while (capacity < wanted) {
            capacity *= 2;
        }
        const size_t oldBytes = sizeof(void*) * static_cast<size_t>(depot.capacity);
        const size_t bytes = sizeof(void*) * static_cast<size_t>(capacity);
        void* grown = nullptr;
        if (capacity <= INT32_MAX) {
            grown = depot.items != nullptr ? OsMemory_Resize(depot.items, oldBytes, bytes) : OsMemory_Map(bytes);
        }
        if (grown != nullptr) {
            depot.items = static_cast<void**>(grown);
            depot.capacity = static_cast<int32_t>(capacity);
        }
    }
    if (depot.count + excess <= depot.capacity) {
        if (depot.count + excess > depot.backed) {
            // The pages the batch goes to are backed in one request, not
            // a fault each; none past them.
            const int32_t from = std::max(depot.count, depot.backed);
            OsMemory_Back(depot.items + from, sizeof(void*) * static_cast<size_t>(depot.count + excess - from));
            const auto pageItems = static_cast<int32_t>(OsMemory_PageSize() / sizeof(void*));
            depot.backed = std::min((depot.count + excess + pageItems - 1) / pageItems * pageItems, depot.capacity);
        }
        std::memcpy(depot.items + depot.count, stack, sizeof(void*) * static_cast<size_t>(excess));
        depot.count += excess;
    } else {
        for (int32_t i = 0; i < excess; ++i) {
            *static_cast<void**>(stack[i]) = bucket.freeHead;
            bucket.freeHead = stack[i];
        }
    }
    std::memmove(stack, stack + excess, sizeof(void*) * static_cast<size_t>(keep));
    bucket.freeCount += excess;
    bucket.inUse -= excess;
    CountHeldBytes(-int64_t{excess} * bucket.elementSize);
    cache.count[pool] = keep;
}

// Gives a thread's never-used elements back to the pool's free list, filled
// as never-used elements are when handed out uncleared; under the lock.
void ReturnFresh(ThreadCache& cache, int pool) {
    CBucketBase& bucket = *AllBuckets[pool];
    for (unsigned char* e = cache.freshLow[pool]; e != cache.freshTop[pool]; e += bucket.elementSize) {
        std::memset(e, kFreshFill, bucket.elementSize);
        bucket.Release(e);
    }
    cache.freshTop[pool] = cache.freshLow[pool];
}

// Puts a released element on this thread's stack, giving the older half of
// a full stack back to the pool first.
void PushReleased(ThreadCache& cache, int pool, void* p) {
    if (cache.count[pool] == kCacheLimit[pool]) {
        LockScope lock;
        ReturnCache(cache, pool, kCacheLimit[pool] / 2);
    }
    cache.slots[pool][cache.count[pool]++] = p;
}

CacheRetirer::~CacheRetirer() {
    LockScope lock;
    for (int pool = 0; pool < kPoolCount; ++pool) {
        ReturnCache(Cache, pool, 0);
        ReturnFresh(Cache, pool);
    }
    for (ThreadCache::RecentPage& recent : Cache.recent) {
        recent = {};
    }
    Cache.state = kCacheRetired;
}

// Old size of any block of the manager, or -1 when p is none of them.
int64_t BlockSize(const void* p) {
    if (CBucketBase* bucket = MemoryManager::FindBucket(p)) {
        return bucket->ElementSize();
    }
    if (MemoryManager::IsLargeBlock(p)) {
        return RecordedSize(p);
    }
    if (void* base = AlignedBase(p)) {
        return RecordedSize(base) - static_cast<int64_t>(PeekWord(p, -4) & 0x7FFFFFFFu);
    }
    return -1;
}

void ReportFailure(uint64_t size) {
    if (FatalErrorCallback == nullptr || Reporting) {
        return;
    }
    // Ends the report however the callback leaves (it throws the error).
    struct ReportScope {
        ReportScope() {
            Reporting = true;
            std::free(ReportReserve);
            ReportReserve = nullptr;
        }
        ~ReportScope() { Reporting = false; }
    } scope;
    char message[1024];
    std::snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    try {
        MemoryManager::DumpUsage(nullptr, nullptr, false);
        FatalErrorCallback(message, 1);
    } catch (const std::bad_alloc&) {
        // Not even the report found memory: the game cannot go on, so it
        // ends here with the message, written without allocating.
        std::fflush(stdout);
        std::fputs(message, stderr);
        std::_Exit(1);
    }
}

void PrintUsageLine(const char* format, uint64_t value) {
    const float megabytes = static_cast<float>(value) * 0.0009765625f * 0.0009765625f;
    OutputConsole->Output(format, static_cast<long long>(value), static_cast<unsigned long long>(value),
                          static_cast<double>(megabytes));
}

}  // namespace

void* MemoryManager::AllocRaw(uint64_t size, bool clear) {
    LockScope lock;
    if (void* element = AllocFromBucket(size, clear)) {
        return element;
    }
    return AllocLarge(size, clear);
}

namespace {

// Alloc when this thread's stack holds no element of the size: a run of
// never-used elements, or the pools and large blocks under the lock.
[[gnu::noinline]] void* AllocUncached(uint64_t size, bool clear) {
    if (size == 0) {
        return nullptr;
    }
    if (PoolsEnabled.load(std::memory_order_relaxed)) {
        const int pool = PoolIndex(size);
        if (pool >= 0) {
            if (void* e = TakeCached(Cache, pool, clear)) {
                return e;
            }
        }
    }
    LockScope lock;
    void* p = MemoryManager::AllocRaw(size, clear);
    if (p == nullptr) {
        ReportFailure(size);
    }
    return p;
}

}  // namespace

void* MemoryManager::Alloc(uint64_t size, bool clear) {
    // A size of 1..512 bytes with an element on this thread's stack or run
    // needs no lock and no lookup. Both stay empty until the pools are
    // enabled.
    if (size - 1 < 512) {
        const int pool = kPoolOfEighths[(size + 7) >> 3];
        ThreadCache& cache = Cache;
        if (cache.count[pool] > 0 || cache.freshTop[pool] != cache.freshLow[pool]) {
            return TakeCached(cache, pool, clear);
        }
    }
    return AllocUncached(size, clear);
}

void* MemoryManager::AllocAligned(uint64_t size) {
    if (size == 0) {
        return nullptr;
    }
    LockScope lock;
    if (size > kMaxLargeSize - (kAlignment - 1)) {
        ReportFailure(size);
        return nullptr;
    }
    // The whole base block is zeroed: a later Realloc copies everything up to
    // the base block's end, so the slack after the requested size must read 0.
    auto* base = static_cast<unsigned char*>(AllocRaw(size + kAlignment - 1, true));
    if (base == nullptr) {
        ReportFailure(size);
        return nullptr;
    }
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    const uintptr_t a = (b + kAlignment - 1) & ~uintptr_t{kAlignment - 1};
    auto* aligned = reinterpret_cast<unsigned char*>(a);
    if (a != b) {
        PokeWord(aligned, -8, kAlignedMarker);
        PokeWord(aligned, -4, static_cast<uint32_t>(a - b) | 0x80000000u);
    }
    return aligned;
}

namespace {

// Free of a block in none of this thread's recent pages, or into a full
// stack (`pool` is then the stack's class, else -1).
[[gnu::noinline]] void FreeUncached(void* p, int pool) {
    ThreadCache& cache = Cache;
    if (pool >= 0) {
        PushReleased(cache, pool, p);
        return;
    }
    if (p == nullptr) {
        return;
    }
    if (const PageHeader* page = FindPage(p)) {
        if (cache.state == kCacheRetired) {
            LockScope lock;
            page->bucket->Release(p);
            return;
        }
        ArmThreadCache();
        const int32_t pool = page->bucket->poolIndex;
        ThreadCache::RecentPage& recent = cache.recent[cache.recentNext];
        cache.recentNext = static_cast<uint8_t>((cache.recentNext + 1) % kRecentPages);
        // The page header's first byte is no element.
        recent.low = reinterpret_cast<uintptr_t>(page) + 1;
        recent.span = PageBlockSize(*page->bucket) - 1;
        recent.pool = pool;
        PushReleased(cache, pool, p);
        return;
    }
    LockScope lock;
    if (MemoryManager::IsLargeBlock(p)) {
        FreeLarge(p);
    } else if (void* base = AlignedBase(p)) {
        FreeLarge(base);
    } else {
        std::free(p);
    }
}

}  // namespace

void MemoryManager::Free(void* p) {
    // A release into a page of this thread's last pooled releases, with
    // room on its stack, needs no lookup, no lock and no call.
    ThreadCache& cache = Cache;
    const auto address = reinterpret_cast<uintptr_t>(p);
#pragma GCC unroll 4
    for (const ThreadCache::RecentPage& recent : cache.recent) {
        if (address - recent.low < recent.span) {
            const int pool = recent.pool;
            const int32_t count = cache.count[pool];
            if (count == kCacheLimit[pool]) {
                FreeUncached(p, pool);
                return;
            }
            cache.slots[pool][count] = p;
            cache.count[pool] = count + 1;
            return;
        }
    }
    FreeUncached(p, -1);
}

void* MemoryManager::Realloc(void* p, uint64_t size) {
    if (p == nullptr) {
        return Alloc(size, true);
    }
    LockScope lock;
    const int64_t oldSize = BlockSize(p);
    if (oldSize < 0) {
        MainConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
        return nullptr;
    }
    if (size == static_cast<uint64_t>(oldSize)) {
        return p;
    }
    if (size == 0) {
        Free(p);
        return nullptr;
    }
    // A large block that stays large is resized by the C library.
    if (IsLargeBlock(p) && size <= kMaxLargeSize &&
        (!PoolsEnabled.load(std::memory_order_relaxed) || PoolIndex(size) < 0)) {
        void* resized = ReallocLarge(p, oldSize, size);
        if (resized == nullptr) {
            ReportFailure(size);
        }
        return resized;
    }
    void* moved = Alloc(size, true);
    if (moved == nullptr) {
        return nullptr;
    }
    std::memcpy(moved, p, static_cast<size_t>(size < static_cast<uint64_t>(oldSize) ? size : oldSize));
    Free(p);
    return moved;
}

uint32_t MemoryManager::GetSize(const void* p) {
    if (p == nullptr) {
        return 0;
    }
    return PeekWord(p, -24) & 0x7FFFFFFFu;
}

bool MemoryManager::IsLargeBlock(const void* p) {
    return p != nullptr && PeekWord(p, -20) == kGuardWord0 && PeekWord(p, -16) == kGuardWord1;
}

bool MemoryManager::IsAllocated(const void* p) {
    if (p == nullptr) {
        return false;
    }
    return FindBucket(p) != nullptr || IsLargeBlock(p) || AlignedBase(p) != nullptr;
}

CBucketBase* MemoryManager::FindBucket(const void* p) {
    const PageHeader* page = FindPage(p);
    return page != nullptr ? page->bucket : nullptr;
}

void MemoryManager::ReleaseEmptyPages() {
    LockScope lock;
    for (int pool = 0; pool < kPoolCount; ++pool) {
        if (ReclaimDue(pool, HandedSincePass[pool] == HandedAtLastAsk[pool])) {
            ReclaimPages(pool);
        }
        HandedAtLastAsk[pool] = HandedSincePass[pool];
    }
    if (PassesSinceHeapTrim < kPassesBetweenHeapTrims) {
        ++PassesSinceHeapTrim;
    }
    if (PassesSinceHeapTrim == kPassesBetweenHeapTrims && HeapFreedSinceTrim >= kReclaimLeast) {
        OsMemory_TrimHeap();
        HeapFreedSinceTrim = 0;
        PassesSinceHeapTrim = 0;
    }
}

namespace {

// The moves of a session (MemoryManager::BeginMoves): per pool, its listed
// free elements, taken off its lists when the session first moves one of
// its elements, in a heap that gives the lowest first, and the elements
// moved out, free from the session's end. Kept in the standard heap, so the
// session never recurses into the pools it works on.
struct MoveSession {
    void** free = nullptr;
    int32_t freeCount = 0;
    void** left = nullptr;
    int32_t leftCount = 0;
    int32_t leftCapacity = 0;
    bool gathered = false;
};
MoveSession Moves[kPoolCount] = {};

bool LowerFirst(const void* a, const void* b) {
    return a > b;
}

// Takes a pool's listed free elements into its session's heap, the moving
// thread's own stack of them first given back, so that they too take moved
// elements and leave no page held; under the lock. A pool with none, or no
// memory for them, stays out of the session.
void GatherListed(int pool) {
    MoveSession& moves = Moves[pool];
    moves.gathered = true;
    if (Cache.state == kCacheActive) {
        ReturnCache(Cache, pool, 0);
    }
    CBucketBase& bucket = *AllBuckets[pool];
    Depot& depot = Depots[pool];
    int64_t listed = depot.count;
    for (void* e = bucket.freeHead; e != nullptr; e = *static_cast<void**>(e)) {
        ++listed;
    }
    if (listed == 0) {
        return;
    }
    moves.free = static_cast<void**>(std::malloc(sizeof(void*) * static_cast<size_t>(listed)));
    if (moves.free == nullptr) {
        return;
    }
    std::memcpy(moves.free, depot.items, sizeof(void*) * static_cast<size_t>(depot.count));
    int32_t n = depot.count;
    for (void* e = bucket.freeHead; e != nullptr; e = *static_cast<void**>(e)) {
        moves.free[n++] = e;
    }
    depot.count = 0;
    bucket.freeHead = nullptr;
    moves.freeCount = n;
    std::make_heap(moves.free, moves.free + n, LowerFirst);
}

// Keeps room for one more element moved out; false when there is none.
bool RoomForLeft(MoveSession& moves) {
    if (moves.leftCount < moves.leftCapacity) {
        return true;
    }
    const int32_t capacity = moves.leftCapacity < 256 ? 256 : moves.leftCapacity * 2;
    auto* grown = static_cast<void**>(std::realloc(moves.left, sizeof(void*) * static_cast<size_t>(capacity)));
    if (grown == nullptr) {
        return false;
    }
    moves.left = grown;
    moves.leftCapacity = capacity;
    return true;
}

}  // namespace

void MemoryManager::BeginMoves() {
    ArmThreadCache();
    MemoryManagerLock.Lock();
}

void* MemoryManager::MoveLower(void* p) {
    const PageHeader* page = FindPage(p);
    if (page == nullptr) {
        return nullptr;
    }
    const int pool = page->bucket->poolIndex;
    MoveSession& moves = Moves[pool];
    if (!moves.gathered) {
        GatherListed(pool);
    }
    if (moves.freeCount == 0 || moves.free[0] > p || !RoomForLeft(moves)) {
        return nullptr;
    }
    std::pop_heap(moves.free, moves.free + moves.freeCount, LowerFirst);
    void* lower = moves.free[--moves.freeCount];
    moves.left[moves.leftCount++] = p;
    return lower;
}

void MemoryManager::EndMoves() {
    for (int pool = 0; pool < kPoolCount; ++pool) {
        MoveSession& moves = Moves[pool];
        if (!moves.gathered) {
            continue;
        }
        // Back on the pool's list, the lowest free element at its head and
        // those the moves left behind the others.
        CBucketBase& bucket = *AllBuckets[pool];
        for (int32_t i = 0; i < moves.leftCount; ++i) {
            *static_cast<void**>(moves.left[i]) = bucket.freeHead;
            bucket.freeHead = moves.left[i];
        }
        for (int32_t i = moves.freeCount; i-- > 0;) {
            *static_cast<void**>(moves.free[i]) = bucket.freeHead;
            bucket.freeHead = moves.free[i];
        }
        // The pieces the moved elements left go back now.
        if (moves.leftCount > 0) {
            ReclaimPages(pool);
        }
        std::free(moves.free);
        std::free(moves.left);
        moves = MoveSession{};
    }
    MemoryManagerLock.Unlock();
}

void MemoryManager::GiveBackThreadCache() {
    if (Cache.state != kCacheActive) {
        return;
    }
    LockScope lock;
    for (int pool = 0; pool < kPoolCount; ++pool) {
        ReturnCache(Cache, pool, 0);
    }
}

void MemoryManager::EnablePools() {
    {
        LockScope lock;
        if (ReportReserve == nullptr) {
            ReportReserve = std::malloc(kReportReserve);
        }
    }
#if !defined(ZK_SYSTEM_ALLOCATOR)
    PoolsEnabled.store(true, std::memory_order_relaxed);
#endif
}

void MemoryManager::WatchGrowth(int64_t least, void (*notice)()) {
    LockScope lock;
    GrowthBase = HeldBytes;
    GrowthLeast = least;
    GrowthThread = std::this_thread::get_id();
    GrowthNotice = notice;
}

int64_t MemoryManager::LargeBytesInUse() {
    LockScope lock;
    return LargeBytes;
}

int64_t MemoryManager::HeldBytesNow() {
    LockScope lock;
    return HeldBytes;
}

void MemoryManager::AddFreeBytesSource(MemoryFreeBytesFn source) {
    LockScope lock;
    for (MemoryFreeBytesFn& slot : FreeBytesSources) {
        if (slot == nullptr || slot == source) {
            slot = source;
            return;
        }
    }
}

void MemoryManager::GetUsage(uint64_t* used, uint64_t* freeBytes, uint64_t* peak) {
    LockScope lock;
    // Pool pages are large blocks, so the large-block total is every byte
    // the manager holds from the standard heap.
    const uint64_t total = static_cast<uint64_t>(LargeBytes);
    uint64_t spare = 0;
    for (const CBucketBase* bucket : AllBuckets) {
        spare += static_cast<uint64_t>(bucket->freeCount) * bucket->ElementSize();
    }
    for (MemoryFreeBytesFn source : FreeBytesSources) {
        if (source != nullptr) {
            spare += source();
        }
    }
    *peak = static_cast<uint64_t>(PeakLargeBytes);
    *freeBytes = spare;
    *used = total > spare ? total - spare : 0;
}

void MemoryManager::DumpUsage(MemoryUsageFn callback, void* user, bool quiet) {
    LockScope lock;
    uint64_t used = 0;
    uint64_t spare = 0;
    uint64_t peak = 0;
    GetUsage(&used, &spare, &peak);
    if (callback != nullptr) {
        if (used != 0) callback(user, "totalUsed", used);
        if (spare != 0) callback(user, "free", spare);
        if (peak != 0) callback(user, "peakUsage", peak);
    }
    if (!quiet) {
        if (used != 0) PrintUsageLine("Total memory used = %lld (0x%08llx) bytes %.2fMB\n", used);
        if (spare != 0) PrintUsageLine("Free memory = %lld (0x%08llx) bytes %.2fMB\n", spare);
        if (peak != 0) PrintUsageLine("Peak memory used = %lld (0x%08llx) bytes %.2fMB\n", peak);
    }
}

// The global operator new and delete in all their forms. They live in this
// unit so that every program that uses the manager links them, ahead of any
// other definition (a sanitizer runtime brings its own).
//
// new returns zeroed memory. A request of 0 bytes still gets a distinct
// block, and a failed request throws std::bad_alloc after the manager's
// failure report: a throwing operator new must never hand back null. The
// nothrow forms return null, and nothing the report throws leaves them.

namespace {

void* NewBlock(std::size_t size) {
    return MemoryManager::Alloc(size == 0 ? 1 : size, true);
}

void* NewAlignedBlock(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    if (align > MemoryManager::kAlignment) {
        return nullptr;
    }
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        return NewBlock(size);
    }
    return MemoryManager::AllocAligned(size == 0 ? 1 : size);
}

template <typename Allocate>
void* WithoutThrowing(Allocate allocate) noexcept {
    try {
        return allocate();
    } catch (...) {
        return nullptr;
    }
}

void* Checked(void* p) {
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return Checked(NewBlock(size)); }
void* operator new[](std::size_t size) { return Checked(NewBlock(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return WithoutThrowing([&] { return NewBlock(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return WithoutThrowing([&] { return NewBlock(size); });
}
void* operator new(std::size_t size, std::align_val_t a) { return Checked(NewAlignedBlock(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Checked(NewAlignedBlock(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return WithoutThrowing([&] { return NewAlignedBlock(size, a); });
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return WithoutThrowing([&] { return NewAlignedBlock(size, a); });
}

void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }

char* StrDup(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(n, false));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

uintptr_t Memory_BackStep(uintptr_t backedBefore, uintptr_t most)
{
    uintptr_t step = OsMemory_PageSize();
    while (step < most && step * 2 <= backedBefore) {
        step *= 2;
    }
    return step;
}
