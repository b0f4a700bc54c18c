// Size-class pools, large blocks with guard words, aligned blocks and the
// global operator new/delete. See memory_manager.h for the block layouts.
#include "core/memory_manager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/debug_console.h"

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

class LockScope {
public:
    LockScope() { MemoryManagerLock.Lock(); }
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
    uint8_t unused[12];
};
static_assert(sizeof(LargeHeader) == MemoryManager::kLargeHeaderSize);

// Reads a 32-bit word in front of a pointer that may belong to anyone (game
// data text, a plain heap block); the sanitizer must not treat the probe of a
// neighbouring redzone as a fault.
__attribute__((no_sanitize("address"))) uint32_t PeekWord(const void* p, ptrdiff_t offset) {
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

template <uint32_t ElemSize, uint32_t PageSize, int Kind>
class CBucket final : public CBucketBase {
public:
    static constexpr uint32_t kElementSize = ElemSize;
    static constexpr uint32_t kPageSize = PageSize;
    static constexpr uint32_t kElementsPerPage = PageSize / ElemSize - 1;
    static constexpr uint64_t kPageBlockSize = sizeof(PageHeader) + uint64_t{PageSize} + ElemSize;

    constexpr CBucket() = default;

    void Reset() override {
        pageHead = nullptr;
        freeHead = nullptr;
        inUse = 0;
    }

    // Every free element must lie in the data area of one of this bucket's
    // pages; anything else means the heap is corrupt and the process stops.
    int32_t CheckFreeList() override {
        int32_t walked = 0;
        for (void* e = freeHead; e != nullptr; e = *static_cast<void**>(e)) {
            bool inside = false;
            for (auto* page = static_cast<PageHeader*>(pageHead); page != nullptr; page = page->next) {
                const auto* data = reinterpret_cast<const unsigned char*>(page) + sizeof(PageHeader);
                if (e >= data && e < data + PageSize) {
                    inside = true;
                    break;
                }
            }
            if (!inside) {
                std::fprintf(stderr, "Memory pool corrupted: free element %p of the %u-byte pool lies outside its pages\n",
                             e, ElemSize);
                std::abort();
            }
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
        return true;
    }

    // Pushes the elements of a fresh page on the free list, lowest address
    // first, so the highest address is handed out first.
    void AddElements(unsigned char* page) {
        const uintptr_t afterHeader = reinterpret_cast<uintptr_t>(page) + sizeof(PageHeader);
        const uintptr_t first = (afterHeader / ElemSize + 1) * ElemSize;
        for (uint32_t i = 0; i < kElementsPerPage; ++i) {
            void* e = reinterpret_cast<void*>(first + uintptr_t{i} * ElemSize);
            *static_cast<void**>(e) = freeHead;
            freeHead = e;
            ++freeCount;
        }
    }
};

constinit CBucket<8, 131072, 1> Bucket8;
constinit CBucket<16, 262144, 1> Bucket16;
constinit CBucket<32, 262144, 1> Bucket32;
constinit CBucket<64, 524288, 1> Bucket64;
constinit CBucket<128, 524288, 1> Bucket128;
constinit CBucket<256, 1048576, 1> Bucket256;
constinit CBucket<512, 2097152, 1> Bucket512;
constinit CBucket<16384, 262144, 1> Bucket16384;

CBucketBase* const AllBuckets[] = {&Bucket8, &Bucket16, &Bucket32, &Bucket64,
                                   &Bucket128, &Bucket256, &Bucket512, &Bucket16384};

// Sorted (first byte, last byte) pairs of every pool page; kept in the
// standard heap so the bookkeeping never recurses into the manager.
struct PagePair {
    uintptr_t first;
    uintptr_t last;
};
PagePair* PageTable = nullptr;
int32_t PageTableCount = 0;
int32_t PageTableCapacity = 0;

bool PoolsEnabled = false;
bool PoolsInitialised = false;

// Bytes of large blocks in use and the highest value it reached.
int64_t LargeBytes = 0;
int64_t PeakLargeBytes = 0;

constexpr int kMaxFreeBytesSources = 4;
MemoryFreeBytesFn FreeBytesSources[kMaxFreeBytesSources] = {};

// Large blocks record their size in 32 signed bits.
constexpr uint64_t kMaxLargeSize = 0x7FFFFFFFu - MemoryManager::kLargeHeaderSize;

void* AllocLarge(uint64_t size, bool clear) {
    if (size > kMaxLargeSize) {
        return nullptr;
    }
    const size_t total = static_cast<size_t>(size) + MemoryManager::kLargeHeaderSize;
    void* raw = clear ? std::calloc(1, total) : std::malloc(total);
    if (raw == nullptr) {
        return nullptr;
    }
    auto* header = static_cast<LargeHeader*>(raw);
    header->link = 0;
    header->size = static_cast<int32_t>(size);
    header->guard0 = MemoryManager::kGuardWord0;
    header->guard1 = MemoryManager::kGuardWord1;
    LargeBytes += static_cast<int64_t>(size);
    if (LargeBytes > PeakLargeBytes) {
        PeakLargeBytes = LargeBytes;
    }
    return static_cast<unsigned char*>(raw) + MemoryManager::kLargeHeaderSize;
}

int32_t RecordedSize(const void* p) {
    return static_cast<int32_t>(PeekWord(p, -24));
}

void FreeLarge(void* p) {
    LargeBytes -= RecordedSize(p);
    std::free(static_cast<unsigned char*>(p) - MemoryManager::kLargeHeaderSize);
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

bool AddPage(uintptr_t first, uintptr_t last) {
    if (PageTableCount + 1 >= PageTableCapacity) {
        const int32_t capacity = PageTableCapacity * 3 / 2;
        auto* grown = static_cast<PagePair*>(std::realloc(PageTable, sizeof(PagePair) * static_cast<size_t>(capacity)));
        if (grown == nullptr) {
            return false;
        }
        PageTable = grown;
        PageTableCapacity = capacity;
    }
    int32_t at = 0;
    while (at < PageTableCount && PageTable[at].first <= first) {
        ++at;
    }
    std::memmove(&PageTable[at + 1], &PageTable[at], sizeof(PagePair) * static_cast<size_t>(PageTableCount - at));
    PageTable[at] = {first, last};
    ++PageTableCount;
    return true;
}

template <uint32_t E, uint32_t P, int K>
bool AddBucketPage(CBucket<E, P, K>& bucket) {
    using Bucket = CBucket<E, P, K>;
    auto* page = static_cast<unsigned char*>(MemoryManager::Alloc(Bucket::kPageBlockSize, true));
    if (page == nullptr) {
        return false;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(page);
    if (!AddPage(first, first + Bucket::kPageBlockSize - 1)) {
        MemoryManager::Free(page);
        return false;
    }
    std::memset(page + sizeof(PageHeader), 0x78, Bucket::kPageBlockSize - sizeof(PageHeader));
    auto* header = reinterpret_cast<PageHeader*>(page);
    header->next = static_cast<PageHeader*>(bucket.pageHead);
    header->bucket = &bucket;
    bucket.pageHead = page;
    bucket.AddElements(page);
    return true;
}

template <uint32_t E, uint32_t P, int K>
void* TakeElement(CBucket<E, P, K>& bucket, bool clear) {
    if (bucket.freeHead == nullptr && !AddBucketPage(bucket)) {
        return nullptr;
    }
    void* e = bucket.freeHead;
    bucket.freeHead = *static_cast<void**>(e);
    ++bucket.inUse;
    --bucket.freeCount;
    if (clear) {
        std::memset(e, 0, E);
    }
    return e;
}

void* AllocFromBucket(uint64_t size, bool clear) {
    if (!PoolsEnabled) {
        return nullptr;
    }
    if (!PoolsInitialised) {
        PageTableCapacity = 16;
        PageTable = static_cast<PagePair*>(std::malloc(sizeof(PagePair) * 16));
        if (PageTable == nullptr) {
            PageTableCapacity = 0;
            return nullptr;
        }
        for (CBucketBase* bucket : AllBuckets) {
            bucket->Reset();
        }
        PoolsInitialised = true;
    }
    if (size <= 8) return TakeElement(Bucket8, clear);
    if (size <= 16) return TakeElement(Bucket16, clear);
    if (size <= 32) return TakeElement(Bucket32, clear);
    if (size <= 64) return TakeElement(Bucket64, clear);
    if (size <= 128) return TakeElement(Bucket128, clear);
    if (size <= 256) return TakeElement(Bucket256, clear);
    if (size <= 512) return TakeElement(Bucket512, clear);
    if (size == 16384) return TakeElement(Bucket16384, clear);
    return nullptr;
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
    if (FatalErrorCallback == nullptr) {
        return;
    }
    MemoryManager::DumpUsage(nullptr, nullptr, false);
    char message[1024];
    std::snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    FatalErrorCallback(message, 1);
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

void* MemoryManager::Alloc(uint64_t size, bool clear) {
    if (size == 0) {
        return nullptr;
    }
    LockScope lock;
    void* p = AllocRaw(size, clear);
    if (p == nullptr) {
        ReportFailure(size);
    }
    return p;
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

void MemoryManager::Free(void* p) {
    if (p == nullptr) {
        return;
    }
    LockScope lock;
    if (CBucketBase* bucket = FindBucket(p)) {
        bucket->Release(p);
    } else if (IsLargeBlock(p)) {
        FreeLarge(p);
    } else if (void* base = AlignedBase(p)) {
        FreeLarge(base);
    } else {
        std::free(p);
    }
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
    LockScope lock;
    return FindBucket(p) != nullptr || IsLargeBlock(p) || AlignedBase(p) != nullptr;
}

CBucketBase* MemoryManager::FindBucket(const void* p) {
    if (PageTable == nullptr) {
        return nullptr;
    }
    // Lower bound of p over the boundaries first0, last0, first1, last1, ...
    const uintptr_t target = reinterpret_cast<uintptr_t>(p);
    int32_t low = 0;
    int32_t high = PageTableCount * 2;
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        const PagePair& pair = PageTable[mid / 2];
        const uintptr_t boundary = (mid & 1) ? pair.last : pair.first;
        if (boundary < target) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if ((low & 1) == 0) {
        return nullptr;
    }
    return reinterpret_cast<const PageHeader*>(PageTable[low / 2].first)->bucket;
}

void MemoryManager::EnablePools() {
#if !defined(ZK_SYSTEM_ALLOCATOR)
    LockScope lock;
    PoolsEnabled = true;
#endif
}

int64_t MemoryManager::LargeBytesInUse() {
    LockScope lock;
    return LargeBytes;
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
// failure report (the nothrow forms return null): a throwing operator new
// must never hand back null.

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

void* Checked(void* p) {
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return Checked(NewBlock(size)); }
void* operator new[](std::size_t size) { return Checked(NewBlock(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new(std::size_t size, std::align_val_t a) { return Checked(NewAlignedBlock(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Checked(NewAlignedBlock(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NewAlignedBlock(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NewAlignedBlock(size, a);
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
