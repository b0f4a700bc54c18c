#include "value/script_object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "core/address_set.h"
#include "core/memory_manager.h"
#include "core/prefetch.h"
#include "core/timing.h"
#include "platform/memory/os_memory.h"
#include "value/gc_barrier.h"
#include "value/member_shapes.h"
#include "value/ref_array.h"
#include "value/scratch_string.h"
#include "value/variable_names.h"

// A plain object, its property map's header with it, fills one element of
// the 128-byte pool.
static_assert(sizeof(ScriptObject) <= 128);

int32_t VariSlotCount = 2;
ScriptObject* GlobalObject = nullptr;

namespace {

// Gives back the whole system pages of [first, end); returns their bytes.
size_t ReleaseWholePages(uintptr_t first, uintptr_t end)
{
    const uintptr_t size = OsMemory_PageSize();
    const uintptr_t low = (first + size - 1) & ~(size - 1);
    const uintptr_t high = end & ~(size - 1);
    if (high <= low) return 0;
    OsMemory_Release(reinterpret_cast<void*>(low), high - low);
    return high - low;
}

// Gives back the whole system pages of [first, end) for which
// `free(page, pageSize)` holds, a run of them at a time; returns their bytes.
template <typename PageFree>
size_t ReleaseFreePages(uintptr_t first, uintptr_t end, PageFree free)
{
    const uintptr_t size = OsMemory_PageSize();
    size_t released = 0;
    uintptr_t runLow = 0;
    uintptr_t runHigh = 0;
    for (uintptr_t low = (first + size - 1) & ~(size - 1); low <= end; low += size) {
        const bool freePage = low + size <= end && free(low, size);
        if (freePage && runHigh == low) {
            runHigh = low + size;
            continue;
        }
        released += ReleaseWholePages(runLow, runHigh);
        runLow = low;
        runHigh = freePage ? low + size : low;
    }
    return released;
}

// Doubles the room of a stack of `count` pointers at `items`, whose room is
// the fixed array `first` until it first grows; false, with nothing changed,
// at `most` or short of memory.
template <typename T>
bool DoubleStack(T**& items, T** first, int32_t& capacity, int32_t count, int32_t most)
{
    if (capacity >= most) return false;
    auto* grown = static_cast<T**>(MemoryManager::AllocRaw(sizeof(T*) * static_cast<size_t>(capacity) * 2, false));
    if (grown == nullptr) return false;
    std::memcpy(grown, items, sizeof(T*) * static_cast<size_t>(count));
    if (items != first) MemoryManager::Free(items);
    items = grown;
    capacity *= 2;
    return true;
}

// Records in the order they came, the last taken first, kept in 8 KB
// segments chained newest first. A segment goes back as soon as it is
// emptied, so a list holds about a word per record waiting and never a
// doubled copy of a list that grew; the segments are large blocks (not of a
// pool size), so the room of a burst's segments serves any large request
// afterwards instead of waiting in a pool for the next trim.
struct PointerSegment {
    PointerSegment* next = nullptr;   // the older records
    int64_t count = 0;
    static constexpr int32_t kItems = (8192 - 16) / static_cast<int32_t>(sizeof(void*));
    void* items[kItems];
};
static_assert(sizeof(PointerSegment) == 8192);

struct PointerList {
    PointerSegment* top = nullptr;   // the newest segment
    int64_t count = 0;               // records in all the segments
};

// Adds records[0..count) after the list's; returns how many were added
// before there was no memory for a segment.
int32_t PointerList_Append(PointerList* list, void* const* items, int32_t count)
{
    int32_t added = 0;
    while (added < count) {
        PointerSegment* top = list->top;
        if (top == nullptr || top->count == PointerSegment::kItems) {
            auto* fresh = static_cast<PointerSegment*>(MemoryManager::AllocRaw(sizeof(PointerSegment), false));
            if (fresh == nullptr) break;
            fresh->next = top;
            fresh->count = 0;
            list->top = fresh;
            top = fresh;
        }
        const int32_t n = std::min(count - added, PointerSegment::kItems - static_cast<int32_t>(top->count));
        std::memcpy(top->items + top->count, items + added, sizeof(void*) * static_cast<size_t>(n));
        top->count += n;
        added += n;
    }
    list->count += added;
    return added;
}

// Adds one record; false when there is no memory for it.
inline bool PointerList_Push(PointerList* list, void* item)
{
    PointerSegment* top = list->top;
    if (top == nullptr || top->count == PointerSegment::kItems) [[unlikely]]
        return PointerList_Append(list, &item, 1) == 1;
    top->items[top->count++] = item;
    ++list->count;
    return true;
}

// Takes up to `most` records, the latest, into out[0..n), the latest last;
// returns n. Emptied segments go back.
int32_t PointerList_TakeLatest(PointerList* list, void** out, int32_t most)
{
    const auto n = static_cast<int32_t>(std::min<int64_t>(most, list->count));
    int32_t left = n;
    while (left > 0) {
        PointerSegment* top = list->top;
        const auto k = static_cast<int32_t>(std::min<int64_t>(left, top->count));
        top->count -= k;
        left -= k;
        std::memcpy(out + left, top->items + top->count, sizeof(void*) * static_cast<size_t>(k));
        if (top->count == 0) {
            list->top = top->next;
            MemoryManager::Free(top);
        }
    }
    list->count -= n;
    return n;
}

// Puts `later`'s records after `list`'s, leaving `later` empty.
void PointerList_Join(PointerList* list, PointerList* later)
{
    if (later->top == nullptr) return;
    PointerSegment* oldest = later->top;
    while (oldest->next != nullptr) oldest = oldest->next;
    oldest->next = list->top;
    list->top = later->top;
    list->count += later->count;
    *later = PointerList{};
}

// Calls visit(items, count) on each segment's records, the oldest segment
// first, and empties the list, its segments going back.
template <typename Visit>
void PointerList_Drain(PointerList* list, Visit visit)
{
    PointerSegment* reversed = nullptr;
    while (PointerSegment* segment = list->top) {
        list->top = segment->next;
        segment->next = reversed;
        reversed = segment;
    }
    while (PointerSegment* segment = reversed) {
        reversed = segment->next;
        visit(segment->items, segment->count);
        MemoryManager::Free(segment);
    }
    list->count = 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Property value nodes: carved from 1 MB blocks, recycled through a set of
// returned nodes that hands out the lowest address first, so that a game's
// nodes stay side by side in memory whatever order they were freed in. A
// block all of whose nodes have come back is given back whole when idle
// frame time trims the pools, and so is the memory of each system page of
// the other blocks whose nodes have all come back. The
// collector's worker returns nodes too, so the pool is locked; each thread
// keeps a stack of free nodes of its own, taken from the pool in batches,
// so that most allocations and releases take no lock and the addresses of
// the next nodes are known in advance (a free list chained through the
// nodes would wait for each node's memory before it could hand out the
// next). The nodes a thread frees stay on its stack, the latest handed out
// first, until a trim gives all but a batch of them to the pool (or the
// stack grows past its most), so that freeing and taking back a node costs
// a push and a pop; the worker's nodes likewise wait in the order they came,
// up to a bound beyond which they join the set at once (a bit each instead
// of a word), and the rest join it when a trim looks for empty blocks. The
// set's order by address is for what waits in the pool while the game is
// idle.

namespace {

constexpr int32_t kNodesPerBlock = 65535;
constexpr size_t kNodeBlockBytes = 1024 * 1024 + 32;
constexpr int32_t kNodeCacheSize = 256;
constexpr int32_t kNodeBatch = kNodeCacheSize / 2;
// A thread's stack grows by doubling up to this many nodes before the older
// half of it goes back to the pool; a trim takes it back to kNodeCacheSize.
constexpr int32_t kNodeCacheMost = 1 << 16;
// The worker's returned nodes wait in its list up to this many; the set
// takes the rest, at a bit per node instead of a word.
constexpr int64_t kWorkerNodesMost = 1 << 14;
// Threads that may keep nodes of their own; any further thread goes to the
// pool each time.
constexpr int32_t kNodeCacheThreads = 64;

struct NodePool {
    std::mutex lock;
    AddressSet returned;             // free nodes, the lowest handed out first
    PointerList loose;               // free nodes from the worker, handed out before the set's
    std::atomic<int64_t> returnedCount{0};   // of both, read without the lock by the usage report
    RValue* carve = nullptr;
    std::atomic<int32_t> uncarved{0};
    uintptr_t backedEnd = 0;         // the newest block is backed up to here
    void* blocks = nullptr;          // chained through each block's first word
    int64_t returnedAtRelease = 0;   // nodes in the set after the last release of pages, or fewer since
    int64_t gained = 0;              // nodes the set has taken in all
    int64_t gainedAtWalk = 0;        // of those, by the start of the last compaction
    int64_t gainedAtCheck = 0;       // of those, by the last look for a compaction between frames
    // Nodes each thread holds, written by that thread only; free memory for
    // the usage report.
    struct alignas(64) CachedCount {
        std::atomic<int32_t> value{0};
    };
    CachedCount cached[kNodeCacheThreads];
    bool cacheTaken[kNodeCacheThreads] = {};
    // Nodes the collector's worker returned, guarded by workerLock: a list
    // of their own, up to kWorkerNodesMost, which the pool takes whole once
    // its loose nodes are spent, so that returning them never holds up
    // allocation (the main thread never waits for workerLock). They join the
    // set when a trim looks for empty blocks.
    std::mutex workerLock;
    PointerList workerReturned;
    std::atomic<int64_t> workerReturnedCount{0};
};
NodePool nodePool;

// The nodes of the newest block are backed by the system as they are
// carved, a step at a time in one request each, instead of a fault per
// system page (a fault costs tens of microseconds on a virtual machine): a
// Memory_BackStep of up to kNodeBackStep at a time.
constexpr uintptr_t kNodeBackStep = uintptr_t{64} << 10;

// Under the pool lock: the next node that was never handed out.
RValue* CarveNode()
{
    if (nodePool.uncarved.load(std::memory_order_relaxed) == 0) {
        if (nodePool.blocks == nullptr) MemoryManager::AddFreeBytesSource(PropertyNode_FreeBytes);
        auto* block = static_cast<unsigned char*>(MemoryManager::Alloc(kNodeBlockBytes, true));
        if (block == nullptr) return nullptr;
        *reinterpret_cast<void**>(block) = nodePool.blocks;
        nodePool.blocks = block;
        nodePool.carve = reinterpret_cast<RValue*>(block + 32);
        nodePool.uncarved.store(kNodesPerBlock, std::memory_order_relaxed);
        nodePool.backedEnd = 0;
    }
    const auto node = reinterpret_cast<uintptr_t>(nodePool.carve);
    if (node >= nodePool.backedEnd) {
        const uintptr_t blockEnd = node + sizeof(RValue) * static_cast<uintptr_t>(nodePool.uncarved.load(std::memory_order_relaxed));
        const auto blockStart = reinterpret_cast<uintptr_t>(static_cast<unsigned char*>(nodePool.blocks) + 32);
        const uintptr_t step = Memory_BackStep(node - blockStart, kNodeBackStep);
        nodePool.backedEnd = std::min((node & ~(step - 1)) + step, blockEnd);
        OsMemory_Back(nodePool.carve, nodePool.backedEnd - node);
    }
    nodePool.uncarved.fetch_sub(1, std::memory_order_relaxed);
    // A node reads 0x78 throughout when first handed out; filled as it is
    // carved, so a block's pages are touched only as far as nodes are used.
    std::memset(static_cast<void*>(nodePool.carve), 0x78, sizeof(RValue));
    return nodePool.carve++;
}

// Under the pool lock. A node the set has no memory for is left out of the
// pool: lost to it, never handed out twice.
void ReturnNodes(RValue* const* nodes, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        i += AddressSet_AddMany(&nodePool.returned, reinterpret_cast<void* const*>(nodes + i), count - i);
    nodePool.gained += count;
    nodePool.returnedCount.store(nodePool.returned.count + nodePool.loose.count, std::memory_order_relaxed);
}

// Under the pool lock, with no loose nodes: the worker's returned nodes
// become the loose ones, its list taking the pool's empty one (nothing while
// the worker holds them).
void TakeWorkerReturned()
{
    if (nodePool.workerReturnedCount.load(std::memory_order_relaxed) == 0) return;
    std::unique_lock<std::mutex> lock(nodePool.workerLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    std::swap(nodePool.loose, nodePool.workerReturned);
    nodePool.workerReturnedCount.store(0, std::memory_order_relaxed);
}

// Under the pool lock: up to `most` free nodes into `out`, the one to hand
// out first last: the loose nodes' latest, or else the set's lowest.
int32_t TakeReturned(RValue** out, int32_t most)
{
    if (nodePool.loose.count == 0) TakeWorkerReturned();
    most = std::min(most, kNodeBatch);
    int32_t n = 0;
    if (nodePool.loose.count > 0) {
        n = PointerList_TakeLatest(&nodePool.loose, reinterpret_cast<void**>(out), most);
    } else {
        void* taken[kNodeBatch];
        n = AddressSet_TakeLowest(&nodePool.returned, taken, most);
        for (int32_t i = 0; i < n; ++i) out[i] = static_cast<RValue*>(taken[n - 1 - i]);
        nodePool.returnedAtRelease = std::min(nodePool.returnedAtRelease, nodePool.returned.count);
    }
    nodePool.returnedCount.store(nodePool.returned.count + nodePool.loose.count, std::memory_order_relaxed);
    return n;
}

// Under the pool lock: gives the memory of each system page of a block all
// of whose nodes are in the pool's set back to the system. The nodes stay in
// the set and read 0 when next handed out.
void ReleaseFreeNodePages(unsigned char* block)
{
    const auto first = reinterpret_cast<uintptr_t>(block + 32);
    const auto nodesPerPage = static_cast<int64_t>(OsMemory_PageSize() / sizeof(RValue));
    ReleaseFreePages(first, first + sizeof(RValue) * kNodesPerBlock, [nodesPerPage](uintptr_t page, uintptr_t size) {
        return AddressSet_CountRange(&nodePool.returned, page, page + size) == nodesPerPage;
    });
}

// Under the pool lock: a segment of a node list joins the set.
void ReturnNodeSegment(void* const* nodes, int64_t count)
{
    ReturnNodes(reinterpret_cast<RValue* const*>(nodes), static_cast<int32_t>(count));
}

// Under the pool lock: the loose nodes and the worker's returned ones
// (unless the worker holds them) join the set, and their lists give back
// their room; then each block, but the one nodes are carved from, all of
// whose nodes are in the set goes back. Once the set has grown by a
// block's worth of nodes since the last time, the free pages of the blocks
// kept go back to the system too, so that a few live nodes do not keep a
// whole block in memory.
void ReleaseEmptyNodeBlocks()
{
    {
        std::unique_lock<std::mutex> lock(nodePool.workerLock, std::try_to_lock);
        if (lock.owns_lock()) {
            PointerList_Drain(&nodePool.workerReturned, ReturnNodeSegment);
            nodePool.workerReturnedCount.store(0, std::memory_order_relaxed);
        }
    }
    PointerList_Drain(&nodePool.loose, ReturnNodeSegment);
    nodePool.returnedCount.store(nodePool.returned.count, std::memory_order_relaxed);
    if (nodePool.returned.count < kNodesPerBlock) return;
    void** link = &nodePool.blocks;
    while (*link != nullptr) {
        auto* block = static_cast<unsigned char*>(*link);
        const auto first = reinterpret_cast<uintptr_t>(block + 32);
        const uintptr_t end = first + sizeof(RValue) * kNodesPerBlock;
        const auto carve = reinterpret_cast<uintptr_t>(nodePool.carve);
        if ((carve < first || carve > end) && AddressSet_CountRange(&nodePool.returned, first, end) == kNodesPerBlock) {
            AddressSet_RemoveRange(&nodePool.returned, first, end);
            *link = *reinterpret_cast<void**>(block);
            MemoryManager::Free(block);
            continue;
        }
        link = reinterpret_cast<void**>(block);
    }
    nodePool.returnedAtRelease = std::min(nodePool.returnedAtRelease, nodePool.returned.count);
    if (nodePool.returned.count >= nodePool.returnedAtRelease + kNodesPerBlock) {
        for (void* block = nodePool.blocks; block != nullptr; block = *static_cast<void**>(block))
            ReleaseFreeNodePages(static_cast<unsigned char*>(block));
        nodePool.returnedAtRelease = nodePool.returned.count;
    }
    nodePool.returnedCount.store(nodePool.returned.count + nodePool.loose.count, std::memory_order_relaxed);
}

// Nodes handed out between fetching a node and handing it out: those the
// collector's worker released were last written on another processor.
constexpr int32_t kNodesAhead = 8;

// A thread's stack of free nodes: the nodes it frees go on top and are the
// next it hands out, however many it frees in a row (up to kNodeCacheMost,
// on the thread that trims the pools and so gives the excess back), at the
// cost of a pointer each. Its room is `first` until it grows; the capacity
// is 0 until the thread has an entry of the pool's counts.
struct NodeCache {
    RValue** nodes = first;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t index = -1;   // this thread's entry of the pool's counts; -1 none yet, -2 none to be had
    bool trims = false;   // this thread trims the pools
    RValue* first[kNodeCacheSize];

    ~NodeCache()
    {
        if (index < 0) return;
        std::lock_guard<std::mutex> guard(nodePool.lock);
        ReturnNodes(nodes, count);
        count = 0;
        nodePool.cached[index].value.store(0, std::memory_order_relaxed);
        nodePool.cacheTaken[index] = false;
        if (nodes != first) MemoryManager::Free(nodes);
    }

    bool Ready()
    {
        if (index >= 0) return true;
        if (index == -2) return false;
        std::lock_guard<std::mutex> guard(nodePool.lock);
        for (int32_t i = 0; i < kNodeCacheThreads; ++i) {
            if (nodePool.cacheTaken[i]) continue;
            nodePool.cacheTaken[i] = true;
            index = i;
            capacity = kNodeCacheSize;
            return true;
        }
        index = -2;
        return false;
    }

    // A full stack doubles its room; false at the most or short of memory.
    bool Grow() { return trims && DoubleStack(nodes, first, capacity, count, kNodeCacheMost); }

    // Under the pool lock, as this thread trims the pools: all but the top
    // kNodeBatch nodes go back to the pool, and the stack's room is `first`
    // again.
    void Shrink()
    {
        trims = true;
        if (nodes == first) return;
        const int32_t kept = std::min(count, kNodeBatch);
        ReturnNodes(nodes, count - kept);
        std::memcpy(first, nodes + count - kept, sizeof(RValue*) * static_cast<size_t>(kept));
        MemoryManager::Free(nodes);
        nodes = first;
        capacity = kNodeCacheSize;
        count = kept;
        Publish();
    }

    void Publish() { nodePool.cached[index].value.store(count, std::memory_order_relaxed); }
};
thread_local NodeCache nodeCache;

// Hands out the top of this thread's stack of free nodes (not empty),
// fetching the node a few pops ahead.
[[gnu::always_inline]] inline RValue* PopNode(NodeCache& cache)
{
    RValue* node = cache.nodes[--cache.count];
    if (cache.count >= kNodesAhead) Prefetch_ForWrite(cache.nodes[cache.count - kNodesAhead]);
    cache.Publish();
    return node;
}

// This thread's stack of free nodes is empty: refilled from the pool (or
// fresh blocks) and one node handed out, or, on a thread that keeps no
// stack, a node from the pool directly. Kept out of PropertyNode_Alloc so
// that its usual way, a pop, does without this one's frame.
[[gnu::noinline]] RValue* RefillAndAllocNode(NodeCache& cache)
{
    const bool own = cache.Ready();
    std::lock_guard<std::mutex> guard(nodePool.lock);
    if (!own) {
        RValue* node = nullptr;
        return TakeReturned(&node, 1) == 1 ? node : CarveNode();
    }
    const int32_t taken = TakeReturned(cache.nodes, kNodeBatch);
    if (taken > 0) {
        cache.count = taken;
        for (int32_t i = std::max(taken - kNodesAhead, 0); i < taken - 1; ++i) Prefetch_ForWrite(cache.nodes[i]);
    } else {
        // Fresh nodes are handed out in address order.
        RValue* carved[kNodeBatch];
        int32_t n = 0;
        while (n < kNodeBatch) {
            RValue* node = CarveNode();
            if (node == nullptr) break;
            carved[n++] = node;
        }
        for (int32_t i = 0; i < n; ++i) cache.nodes[i] = carved[n - 1 - i];
        cache.count = n;
        if (n == 0) return nullptr;
    }
    return PopNode(cache);
}

// PropertyNode_Alloc, inlined where this file makes members.
[[gnu::always_inline]] inline RValue* TakeNode()
{
    NodeCache& cache = nodeCache;
    if (cache.count == 0) [[unlikely]] return RefillAndAllocNode(cache);
    return PopNode(cache);
}

} // namespace

RValue* PropertyNode_Alloc()
{
    return TakeNode();
}

namespace {

// PropertyNode_AllocMany when this thread's stack runs short: one at a
// time, refilling it.
[[gnu::noinline]] bool AllocNodesOneByOne(RValue** out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        out[i] = PropertyNode_Alloc();
        if (out[i] != nullptr) continue;
        while (i-- > 0) PropertyNode_Free(out[i]);
        return false;
    }
    return true;
}

} // namespace

bool PropertyNode_AllocMany(RValue** out, int32_t count)
{
    NodeCache& cache = nodeCache;
    if (cache.count < count) [[unlikely]] return AllocNodesOneByOne(out, count);
    const int32_t left = cache.count - count;
    RValue* const* top = cache.nodes + cache.count;
    for (RValue** end = out + count; out != end; ++out) *out = *--top;
    cache.count = left;
    if (left >= kNodesAhead) Prefetch_ForWrite(cache.nodes[left - kNodesAhead]);
    cache.Publish();
    return true;
}

uint64_t PropertyNode_FreeBytes()
{
    // Called by the memory manager under its own lock: the pool lock is not taken here.
    int64_t free = nodePool.returnedCount.load(std::memory_order_relaxed) + nodePool.uncarved.load(std::memory_order_relaxed) +
                   nodePool.workerReturnedCount.load(std::memory_order_relaxed);
    for (const NodePool::CachedCount& cached : nodePool.cached) free += cached.value.load(std::memory_order_relaxed);
    return static_cast<uint64_t>(free) * sizeof(RValue);
}

namespace {

// PropertyNode_Free when this thread's stack is full or not had yet: the
// stack grows, or its older half goes back to the pool; on a thread that
// keeps no stack the node itself does.
[[gnu::noinline]] void FreeNodeMakingRoom(NodeCache& cache, RValue* node)
{
    if (!cache.Ready()) {
        std::lock_guard<std::mutex> guard(nodePool.lock);
        ReturnNodes(&node, 1);
        return;
    }
    if (cache.count == cache.capacity && !cache.Grow()) {
        const int32_t half = cache.count / 2;
        {
            std::lock_guard<std::mutex> guard(nodePool.lock);
            ReturnNodes(cache.nodes, half);
        }
        std::memmove(cache.nodes, cache.nodes + half, sizeof(RValue*) * static_cast<size_t>(cache.count - half));
        cache.count -= half;
    }
    cache.nodes[cache.count++] = node;
    cache.Publish();
}

} // namespace

void PropertyNode_Free(RValue* node)
{
    NodeCache& cache = nodeCache;
    if (cache.count == cache.capacity) [[unlikely]] {
        FreeNodeMakingRoom(cache, node);
        return;
    }
    cache.nodes[cache.count++] = node;
    cache.Publish();
}

namespace {

// PropertyNode_Free for `count` nodes: on top of this thread's stack at
// once when it has room for them all.
void FreeNodes(RValue* const* nodes, int32_t count)
{
    NodeCache& cache = nodeCache;
    if (cache.count + count > cache.capacity) [[unlikely]] {
        for (int32_t i = 0; i < count; ++i) PropertyNode_Free(nodes[i]);
        return;
    }
    for (int32_t i = 0; i < count; ++i) cache.nodes[cache.count + i] = nodes[i];
    cache.count += count;
    cache.Publish();
}

} // namespace

void PropertyNode_SetTrimmingThread()
{
    nodeCache.trims = true;
}

void PropertyNode_FreeMany(RValue* const* nodes, int32_t count)
{
    if (count <= 0) return;
    std::lock_guard<std::mutex> guard(nodePool.workerLock);
    const int32_t room = static_cast<int32_t>(std::max<int64_t>(kWorkerNodesMost - nodePool.workerReturned.count, 0));
    const int32_t listed =
        PointerList_Append(&nodePool.workerReturned, reinterpret_cast<void* const*>(nodes), std::min(count, room));
    if (listed < count) {
        // Beyond the list's most, or short of memory, the rest go to the
        // pool's own set.
        std::lock_guard<std::mutex> poolGuard(nodePool.lock);
        ReturnNodes(nodes + listed, count - listed);
    }
    nodePool.workerReturnedCount.store(nodePool.workerReturned.count, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Object slot table: handle -> object.

namespace {

struct SlotTable {
    ScriptObject** objects = nullptr;
    uint8_t* meta = nullptr;   // SLOT_* bits per handle, 0 for an empty slot
    int32_t capacity = 0;
    int32_t used = 0;
    int32_t lowestFree = 0;
    int32_t* freeStack = nullptr;
    int32_t freeTop = 0;
    int32_t freeCapacity = 0;
    int32_t fresh = 0;   // the slots the last growth added from here up are still to be handed out
    // The next handle of the walk over structs' storage under way (see
    // CompactPlainStructs), or -1. An object moved from at or past it to
    // below it takes it back there, so that the walk still reaches it.
    int32_t storageWalk = -1;

    void PushFree(int32_t index)
    {
        if (freeTop >= freeCapacity) {
            const int32_t next = std::max(freeCapacity * 2, 128);
            freeStack = static_cast<int32_t*>(MemoryManager::Realloc(freeStack, sizeof(int32_t) * static_cast<size_t>(next)));
            freeCapacity = next;
        }
        freeStack[freeTop++] = index;
    }

    // The grown parts read 0: empty slots, without writing them here. The
    // table grows when full (outside a compacted range), when no handle on
    // the free-index stack can be taken: the stack is emptied, and the new
    // slots are handed out in order from `fresh` once released handles are
    // spent, instead of going on the stack (a word of fresh memory each).
    void Grow(int32_t newCapacity)
    {
        objects = static_cast<ScriptObject**>(
            MemoryManager::Realloc(objects, sizeof(ScriptObject*) * static_cast<size_t>(newCapacity)));
        meta = static_cast<uint8_t*>(MemoryManager::Realloc(meta, static_cast<size_t>(newCapacity)));
        freeTop = 0;
        fresh = capacity;
        capacity = newCapacity;
    }
};
SlotTable slotTable;

bool InRange(int32_t i, int32_t low, int32_t high)
{
    return i >= low && i < high;
}

// The next of the slots the last growth added that is still empty and
// outside [low, high), or -1.
int32_t TakeFresh(SlotTable& t, int32_t low, int32_t high)
{
    while (t.fresh < t.capacity && (t.objects[t.fresh] != nullptr || InRange(t.fresh, low, high))) ++t.fresh;
    return t.fresh < t.capacity ? t.fresh++ : -1;
}

// The first empty slot in [from, to), or -1.
int32_t FirstEmpty(ScriptObject* const* objects, int32_t from, int32_t to)
{
    for (int32_t i = std::max(from, 0); i < to; ++i)
        if (objects[i] == nullptr) return i;
    return -1;
}

} // namespace

int32_t ObjectSlotTable_Add(ScriptObject* object)
{
    SlotTable& t = slotTable;
    if (t.capacity == 0) t.Grow(128);
    int32_t low = 0;
    int32_t high = 0;
    if (GCState.compacting && GCState.rangeHigh > GCState.rangeLow) {
        low = GCState.rangeLow;
        high = GCState.rangeHigh;
    }
    const int32_t d = high - low;
    if (t.used >= t.capacity) t.Grow(t.capacity * 3 / 2);

    // The slots of the handles a few additions ahead are fetched now: the
    // free handles lie scattered over the table.
    if (t.freeTop > 8) {
        const int32_t ahead = t.freeStack[t.freeTop - 8];
        if (ahead >= 0 && ahead < t.capacity) {
            Prefetch_ForWrite(&t.objects[ahead]);
            Prefetch_ForWrite(&t.meta[ahead]);
        }
    }
    int32_t found = -1;
    while (t.freeTop > 0) {
        const int32_t candidate = t.freeStack[--t.freeTop];
        if (!InRange(candidate, low, high) && candidate < t.capacity && t.objects[candidate] == nullptr) {
            found = candidate;
            break;
        }
    }
    if (found < 0) found = TakeFresh(t, low, high);
    // The scan: below the range from the hint; then from the hint (or the
    // range's end) upwards, wrapping to 0, over capacity - d candidates in
    // all, the range's slots among them but never taken; then from the
    // range's end up to the hint.
    if (found < 0) found = FirstEmpty(t.objects, t.lowestFree, std::min(t.capacity, low));
    if (found < 0) {
        const int32_t start = std::max(high, t.lowestFree);
        const int32_t above = std::max(t.capacity - start, 0);
        const int32_t wrapped = std::max(t.capacity - d - above, 0);
        found = FirstEmpty(t.objects, start, t.capacity);
        if (found < 0) found = FirstEmpty(t.objects, 0, std::min(wrapped, low));
        if (found < 0) found = FirstEmpty(t.objects, high, wrapped);
    }
    if (found < 0) found = FirstEmpty(t.objects, high, std::min(t.capacity, t.lowestFree));
    if (found < 0) {
        // The table is full outside the collected range: grow by half (the
        // new slots all lie above the range) and take the first new slot.
        t.Grow(t.capacity * 3 / 2 + 1);
        found = TakeFresh(t, low, high);
    }
    t.objects[found] = object;
    t.meta[found] = SLOT_OCCUPIED;
    ++t.used;
    t.lowestFree = found;
    return found;
}

void ObjectSlotTable_Release(ScriptObject* object)
{
    const int32_t h = object->handle;
    if (h < 0 || h >= slotTable.capacity || slotTable.objects[h] != object) return;
    ObjectSlotTable_EmptyHandle(h);
    slotTable.PushFree(h);
}

void ObjectSlotTable_EmptyHandle(int32_t h)
{
    SlotTable& t = slotTable;
    if (h < 0 || h >= t.capacity || t.objects[h] == nullptr) return;
    t.objects[h] = nullptr;
    t.meta[h] = 0;
    --t.used;
    if (h < t.lowestFree) t.lowestFree = h;
}

void ObjectSlotTable_NoteEmptied(int32_t count, int32_t lowest)
{
    SlotTable& t = slotTable;
    t.used -= count;
    if (count > 0 && lowest < t.lowestFree) t.lowestFree = lowest;
}

namespace {

bool PageIsZero(uintptr_t page, uintptr_t size)
{
    const auto* words = reinterpret_cast<const uint64_t*>(page);
    for (uintptr_t i = 0; i < size / sizeof(uint64_t); ++i)
        if (words[i] != 0) return false;
    return true;
}

// Gives back the whole system pages of [p, p + bytes) that read all 0;
// returns their bytes. Such a page reads the same once given back, so only a
// write into it while this runs could be lost: every write of the slot
// table is the main thread's, as this is.
size_t ReleaseZeroPages(void* p, size_t bytes)
{
    const auto first = reinterpret_cast<uintptr_t>(p);
    return ReleaseFreePages(first, first + bytes, PageIsZero);
}

} // namespace

size_t ObjectSlotTable_ReleaseEmptyPages()
{
    SlotTable& t = slotTable;
    if (t.capacity == 0) return 0;
    size_t released = ReleaseZeroPages(t.objects, sizeof(ScriptObject*) * static_cast<size_t>(t.capacity));
    released += ReleaseZeroPages(t.meta, static_cast<size_t>(t.capacity));
    const auto stack = reinterpret_cast<uintptr_t>(t.freeStack);
    released += ReleaseWholePages(stack + sizeof(int32_t) * static_cast<size_t>(t.freeTop),
                                  stack + sizeof(int32_t) * static_cast<size_t>(t.freeCapacity));
    return released;
}

ScriptObject* ObjectSlotTable_Get(int32_t handle)
{
    if (handle < 0 || handle >= slotTable.capacity) return nullptr;
    return slotTable.objects[handle];
}

void ObjectSlotTable_Move(int32_t from, int32_t to)
{
    SlotTable& t = slotTable;
    if (from < 0 || from >= t.capacity || to < 0 || to >= t.capacity || from == to) return;
    if (t.objects[from] == nullptr || t.objects[to] != nullptr) return;
    t.objects[to] = t.objects[from];
    t.objects[from] = nullptr;
    t.meta[to] = t.meta[from];
    t.meta[from] = 0;
    t.objects[to]->handle = to;
    if (from < t.lowestFree) t.lowestFree = from;
    if (to < t.storageWalk && from >= t.storageWalk) t.storageWalk = to;
}

void ObjectSlotTable_ClearFreeStack()
{
    // The slots the last growth added go with the released handles: the
    // search finds every free slot from here on.
    slotTable.freeTop = 0;
    slotTable.fresh = slotTable.capacity;
}

int32_t ObjectSlotTable_Capacity()
{
    return slotTable.capacity;
}

int32_t ObjectSlotTable_Used()
{
    return slotTable.used;
}

ObjectSlotView ObjectSlotTable_View()
{
    return ObjectSlotView{slotTable.objects, slotTable.meta, slotTable.capacity};
}

void ObjectSlotTable_SetGeneration(ScriptObject* object, int32_t generation)
{
    object->generation = generation;
    const int32_t h = object->handle;
    if (h < 0 || h >= slotTable.capacity || slotTable.objects[h] != object) return;
    uint8_t& m = slotTable.meta[h];
    m = static_cast<uint8_t>((m & ~SLOT_GENERATION) | (std::clamp(generation, 0, 7) & SLOT_GENERATION));
}

void ObjectSlotTable_SetPlain(ScriptObject* object, bool plain)
{
    const int32_t h = object->handle;
    if (h < 0 || h >= slotTable.capacity || slotTable.objects[h] != object) return;
    uint8_t& m = slotTable.meta[h];
    m = static_cast<uint8_t>(plain ? (m | SLOT_PLAIN) : (m & ~SLOT_PLAIN));
}

void ObjectSlotTable_NoteDisposeMember(const ScriptObject* object)
{
    const int32_t h = object->handle;
    if (h < 0 || h >= slotTable.capacity || slotTable.objects[h] != object) return;
    slotTable.meta[h] |= SLOT_DISPOSE;
}

namespace {

// The last member stamp drawn.
uint64_t lastMemberStamp = 0;

// Slots ObjectSlotTable_Add's search looks at on its usual way, before the
// search proper.
constexpr int32_t kQuickScanSlots = 64;

// RegisterNewObject, with further SLOT_* bits for the object's slot.
// The usual ways to a handle, outside compactions and with room in the
// table: the free handle on top of the stack (when its slot is still
// empty), or with no freed handle offered the first empty slot from the
// lowest-free hint when it lies near; -1 when the search of
// ObjectSlotTable_Add is needed.
[[gnu::always_inline]] inline int32_t TakeFreeHandle(ScriptObject* object)
{
    SlotTable& t = slotTable;
    if (GCState.compacting || t.used >= t.capacity) return -1;
    if (t.freeTop == 0) {
        const int32_t h = TakeFresh(t, 0, 0);
        if (h >= 0) {
            t.objects[h] = object;
            ++t.used;
            t.lowestFree = h;
            return h;
        }
        const int32_t from = std::max(t.lowestFree, 0);
        const int32_t to = std::min(t.capacity, from + kQuickScanSlots);
        for (int32_t h = from; h < to; ++h) {
            if (t.objects[h] != nullptr) continue;
            t.objects[h] = object;
            ++t.used;
            // The slots from the hint up to this one are all taken now.
            t.lowestFree = h + 1;
            return h;
        }
        return -1;
    }
    if (t.freeTop <= 8) return -1;
    const int32_t h = t.freeStack[t.freeTop - 1];
    if (h >= t.capacity || t.objects[h] != nullptr) return -1;
    --t.freeTop;
    const int32_t ahead = t.freeStack[t.freeTop - 8];
    if (ahead >= 0 && ahead < t.capacity) {
        Prefetch_ForWrite(&t.objects[ahead]);
        Prefetch_ForWrite(&t.meta[ahead]);
    }
    t.objects[h] = object;
    ++t.used;
    t.lowestFree = h;
    return h;
}

// Read once into locals: the stores into the object and the table would
// otherwise make the compiler read the collector's fields again.
[[gnu::always_inline]] inline void RegisterObject(ScriptObject* object, uint8_t slotBits)
{
    int32_t h = TakeFreeHandle(object);
    if (h < 0) [[unlikely]] h = ObjectSlotTable_Add(object);
    const int32_t g = std::clamp(GCState.allocationGeneration, 0, GC_GENERATION_COUNT - 1);
    const uint32_t epoch = GCState.epoch;
    GCGeneration& gen = GCState.generations[g];
    const int32_t low = gen.lowestHandle;
    const int32_t high = gen.highestHandle;
    slotTable.meta[h] = static_cast<uint8_t>(SLOT_OCCUPIED | (g & SLOT_GENERATION) | slotBits);
    object->handle = h;
    object->generation = g;
    object->creationEpoch = epoch;
    ScriptObject_Restamp(object);
    if (h < low) gen.lowestHandle = h;
    if (h > high) gen.highestHandle = h;
    GCAdmitNewObject(object);
}

} // namespace

void ScriptObject_Restamp(ScriptObject* object)
{
    object->memberStamp = ++lastMemberStamp;
}

void RegisterNewObject(ScriptObject* object)
{
    // Members given before the object had its slot were not noted.
    const bool members = object->slots != nullptr || (object->propertyMap != nullptr && object->propertyMap->Count() > 0);
    RegisterObject(object, members ? SLOT_DISPOSE : 0);
}

// ---------------------------------------------------------------------------
// Per-kind free lists (kinds 0, 2 and 4 are recycled) and the lists the
// collector's worker fills. A kind's free objects wait on a stack, whose top
// is handed out first: the objects the main thread frees go there one at a
// time, so that such an object is the next handed out while it is still in
// the cache, and those the worker published a list at a time, so that
// freeing and taking back an object costs a copy of its address each way.
// The stack grows for them up to its most; beyond it they wait in a set
// that hands out the lowest address first. A trim destroys every free
// object, so their order does not decide what memory goes back. The stack
// lets the next objects be known without reading the one handed out now
// (and be fetched ahead).

namespace {

struct KindList {
    static constexpr int32_t kStack = 64;
    // The stack grows by doubling up to this many before its older half
    // goes to the set; a trim that empties the list takes it back to kStack.
    static constexpr int32_t kStackMost = 1 << 14;
    // The stack is topped up from the set once it holds this few.
    static constexpr int32_t kLow = 16;

    AddressSet set;
    ScriptObject** stack = first;
    int32_t capacity = kStack;
    int32_t top = 0;
    ScriptObject* first[kStack];

    int64_t Count() const { return set.count + top; }

    // False when the object could be kept neither on the stack nor in the set.
    bool Push(ScriptObject* object)
    {
        if (top == capacity) [[unlikely]] MakeRoom();
        if (top == capacity) return false;
        stack[top++] = object;
        return true;
    }

    // A full stack doubles, or its older half goes to the set, all at once;
    // what the set has no memory for stays.
    [[gnu::noinline]] void MakeRoom()
    {
        if (Grow()) return;
        const int32_t n = AddressSet_AddMany(&set, reinterpret_cast<void* const*>(stack), top / 2);
        std::memmove(stack, stack + n, sizeof(ScriptObject*) * static_cast<size_t>(top - n));
        top -= n;
    }

    // Doubles the stack's room; false at the most or short of memory.
    bool Grow() { return DoubleStack(stack, first, capacity, top, kStackMost); }

    // The objects go on top of the stack, the last of them handed out first,
    // as far as it grows; the rest go to the set, and one it has no memory
    // for is destroyed.
    void PushMany(ScriptObject* const* objects, int64_t count)
    {
        int64_t i = 0;
        while (i < count && (top < capacity || Grow())) {
            const int64_t n = std::min<int64_t>(count - i, capacity - top);
            std::memcpy(stack + top, objects + i, sizeof(ScriptObject*) * static_cast<size_t>(n));
            top += static_cast<int32_t>(n);
            i += n;
        }
        for (; i < count; ++i) {
            const int32_t most = static_cast<int32_t>(std::min<int64_t>(count - i, INT32_MAX));
            i += AddressSet_AddMany(&set, reinterpret_cast<void* const*>(objects + i), most);
            if (i < count) delete objects[i];
        }
    }

    // An empty list's stack has its first room again.
    void Shrink()
    {
        if (stack == first || top > 0) return;
        MemoryManager::Free(stack);
        stack = first;
        capacity = kStack;
    }

    // The set's lowest objects go below the stack's, the lowest nearest the top.
    void TopUp()
    {
        void* taken[kStack];
        const int32_t n = AddressSet_TakeLowest(&set, taken, kStack - top);
        if (n == 0) return;
        std::memmove(stack + n, stack, sizeof(ScriptObject*) * static_cast<size_t>(top));
        for (int32_t i = 0; i < n; ++i) stack[i] = static_cast<ScriptObject*>(taken[n - 1 - i]);
        top += n;
    }

    // The objects a few allocations ahead are fetched while this one is set
    // up. The stages lie far enough apart for memory that another processor
    // wrote last: the collector's worker finalised many of these objects.
    ScriptObject* Pop()
    {
        if (top <= kLow && set.count > 0) TopUp();
        if (top == 0) return nullptr;
        ScriptObject* object = stack[--top];
        ScriptObject_FetchAhead(top >= 16 ? stack[top - 16] : nullptr, top >= 4 ? stack[top - 4] : nullptr);
        return object;
    }
};
KindList freeLists[OBJECT_KIND_COUNT];
// The worker's own lists, and the objects it has published (guarded by
// publishedLock; publishedCount says without the lock whether there are any).
PointerList workerFreed[OBJECT_KIND_COUNT];
PointerList published[OBJECT_KIND_COUNT];
std::mutex publishedLock;
std::atomic<int64_t> publishedCount{0};

bool IsListedKind(int32_t kind)
{
    return kind >= 0 && kind < OBJECT_KIND_COUNT;
}

} // namespace

void ObjectPool_AddFreed(ScriptObject* object)
{
    const int32_t kind = object->objectKind;
    if (!IsListedKind(kind)) return;
    if (!freeLists[kind].Push(object)) delete object;
}

void ObjectPool_AddFreedMany(ScriptObject* const* objects, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) ObjectPool_AddFreed(objects[i]);
}

void ObjectPool_AddWorkerFreedMany(ScriptObject* const* objects, int32_t count)
{
    // A run of one kind goes to its list at once.
    int32_t i = 0;
    while (i < count) {
        const int32_t kind = objects[i]->objectKind;
        int32_t end = i + 1;
        while (end < count && objects[end]->objectKind == kind) ++end;
        if (IsListedKind(kind)) {
            auto* const* run = reinterpret_cast<void* const*>(objects + i);
            const int32_t added = PointerList_Append(&workerFreed[kind], run, end - i);
            for (int32_t k = i + added; k < end; ++k) delete objects[k];
        }
        i = end;
    }
}

void ObjectPool_PublishWorkerFreed()
{
    std::lock_guard<std::mutex> guard(publishedLock);
    int64_t count = 0;
    for (int32_t k = 0; k < OBJECT_KIND_COUNT; ++k) {
        PointerList_Join(&published[k], &workerFreed[k]);
        count += published[k].count;
    }
    publishedCount.store(count, std::memory_order_relaxed);
}

void ObjectPool_SpliceWorkerFreed()
{
    if (publishedCount.load(std::memory_order_relaxed) == 0) return;
    // While the worker publishes, its objects wait for a later splice: the
    // main thread never waits on the worker. The published objects go on top
    // of their kind's stack without being read.
    std::unique_lock<std::mutex> lock(publishedLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (int32_t k = 0; k < OBJECT_KIND_COUNT; ++k) {
        KindList& list = freeLists[k];
        PointerList_Drain(&published[k], [&list](void* const* objects, int64_t count) {
            list.PushMany(reinterpret_cast<ScriptObject* const*>(objects), count);
        });
    }
    publishedCount.store(0, std::memory_order_relaxed);
}

namespace {

// The slot table's empty pages go back once 1 MB more of its slots lie empty
// than the fewest a trim has seen since its last pass, at most once in
// kTrimsBetweenSlotPasses trims: a game that fills and empties the table
// every frame has its pages backed again no more often than that.
constexpr int64_t kSlotReleaseLeast = int64_t{1} << 20;
constexpr int32_t kTrimsBetweenSlotPasses = 64;
int32_t fewestEmptySlots = 0;
int32_t trimsSinceSlotPass = kTrimsBetweenSlotPasses;

void ReleaseSlotPagesWhenDue()
{
    const int32_t empty = ObjectSlotTable_Capacity() - ObjectSlotTable_Used();
    fewestEmptySlots = std::min(fewestEmptySlots, empty);
    if (trimsSinceSlotPass < kTrimsBetweenSlotPasses) ++trimsSinceSlotPass;
    const int64_t grown = static_cast<int64_t>(empty - fewestEmptySlots) * static_cast<int64_t>(sizeof(ScriptObject*) + 1);
    if (trimsSinceSlotPass < kTrimsBetweenSlotPasses || grown < kSlotReleaseLeast) return;
    ObjectSlotTable_ReleaseEmptyPages();
    fewestEmptySlots = empty;
    trimsSinceSlotPass = 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Compaction of plain structs' own storage while the game is idle. Objects
// cannot move (raw pointers to them are everywhere), but the nodes of a
// plain struct's members and its map's slot array are reached through its
// map alone, and so is the text of a member that alone holds it. Once the
// node pool has taken back 256 KB of nodes since the last compaction began,
// or the bytes the allocator has handed out have fallen 64 KB below what
// they were then (the collector's worker went on finalising garbage after
// it began), and a trim finds that almost nothing came back since the one
// before, the trims of idle frames walk the slot table, a budget at a time,
// and move each such node, text and slot array to the lowest
// free address of its pool below it, so that what the survivors of a burst
// hold is packed together and the pages the burst's garbage left go back.
// A struct whose storage moved gets a new member stamp: a reader that kept
// one of its members' slots looks the member up again. Only the main
// thread touches a live object (the collector's worker finalises objects
// the sweep has taken out of the slot table), and trims run between frames,
// when no script holds a member's slot.

namespace {

constexpr int32_t kCompactHandlesBetweenClockReads = 256;
// Free nodes the set must have gained since the last compaction began for
// the next: a quarter of a block, 256 KB. What comes back while a walk is
// under way counts towards the next, which then finds those nodes free.
constexpr int64_t kCompactLeast = kNodesPerBlock / 4;
// Nodes the set may have gained since the last look for a walk to begin.
constexpr int64_t kCompactQuiet = kCompactLeast / 16;
// The same for the bytes the allocator holds: how far they must have fallen
// below their level at the start of the last compaction for the next, and
// how far they may have fallen since the last look.
constexpr int64_t kCompactLeastBytes = int64_t{64} << 10;
constexpr int64_t kCompactQuietBytes = kCompactLeastBytes / 4;

// The allocator's held bytes when the last compaction began (none before
// the first) and at the last look for a walk to begin.
struct HeldWatch {
    int64_t atWalk = 0;
    int64_t atCheck = 0;
};
HeldWatch heldWatch;

// The lowest free nodes, taken from the pool's set for a run of moves.
struct LowNodes {
    void* items[kNodeBatch];
    int32_t count = 0;
    int32_t next = 0;
};

// Nodes moved out, returned to the pool a batch at a time.
struct LeftNodes {
    RValue* items[kNodeBatch];
    int32_t count = 0;
};

// Under the pool lock: a free node below `node`, or null.
RValue* LowerNode(LowNodes& low, const RValue* node)
{
    if (low.next == low.count) {
        low.count = AddressSet_TakeLowest(&nodePool.returned, low.items, kNodeBatch);
        low.next = 0;
    }
    if (low.next == low.count || low.items[low.next] > node) return nullptr;
    return static_cast<RValue*>(low.items[low.next++]);
}

// Under the allocator's moves: a text member's holder goes lower where its
// pool has room below it, when the member holds it alone. Nothing else
// holds a holder's address without a count between frames, so the member's
// value is its only user; the node stays, and with it the struct's stamp.
void CompactText(RValue* node)
{
    if (KindOf(*node) != VALUE_STRING || node->pRefString == nullptr) return;
    if (RefString* lower = RefString::MoveLower(node->pRefString)) node->pRefString = lower;
}

// Under the pool lock and the allocator's moves: the struct's nodes, their
// texts and its map slot array go lower where their pools have room below
// them.
void CompactStruct(ScriptObject* object, LowNodes& low, LeftNodes& left)
{
    PropertyMap* map = object->propertyMap;
    PropertyMap::Slot* entries = map->Slots();
    bool moved = false;
    for (int32_t i = 0, seen = 0; i < map->Capacity() && seen < map->Count(); ++i) {
        if (entries[i].hash == 0) continue;
        ++seen;
        RValue* node = entries[i].value;
        CompactText(node);
        RValue* lower = LowerNode(low, node);
        if (lower == nullptr) continue;
        std::memcpy(static_cast<void*>(lower), node, sizeof(RValue));
        entries[i].value = lower;
        left.items[left.count++] = node;
        if (left.count == kNodeBatch) {
            ReturnNodes(left.items, left.count);
            left.count = 0;
        }
        moved = true;
    }
    if (void* lower = MemoryManager::MoveLower(entries)) {
        map->MoveSlots(static_cast<PropertyMap::Slot*>(lower));
        moved = true;
    }
    if (moved) ScriptObject_Restamp(object);
}

bool movesAllowed = false;

// A walk begins once the set has gained enough since the last, or the
// allocator's held bytes have fallen enough, and only when neither has
// moved much since the last look: while the collector is still giving back
// a burst's garbage, the free nodes and slot arrays the survivors would go
// to are not all known yet.
bool CompactionDue()
{
    if (!movesAllowed) return false;
    if (slotTable.storageWalk >= 0) return true;
    const int64_t held = MemoryManager::HeldBytesNow();
    const int64_t fallen = heldWatch.atCheck - held;
    heldWatch.atCheck = held;
    std::lock_guard<std::mutex> guard(nodePool.lock);
    const int64_t gained = nodePool.gained - nodePool.gainedAtCheck;
    nodePool.gainedAtCheck = nodePool.gained;
    if (gained >= kCompactQuiet || fallen >= kCompactQuietBytes) return false;
    const bool nodesGained = nodePool.gained >= nodePool.gainedAtWalk + kCompactLeast;
    const bool heldFell = heldWatch.atWalk - held >= kCompactLeastBytes;
    if (!nodesGained && !heldFell) return false;
    nodePool.gainedAtWalk = nodePool.gained;
    heldWatch.atWalk = held;
    slotTable.storageWalk = 0;
    return true;
}

// Goes on with the compaction under way, if any, until `end` (a time);
// once it has walked the whole table the pages it emptied go back.
void CompactPlainStructs(int64_t end)
{
    if (!CompactionDue()) return;
    // What the walk gives back is its own doing, not garbage that would
    // make another walk due.
    const int64_t heldBefore = MemoryManager::HeldBytesNow();
    LowNodes low;
    LeftNodes left;
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(nodePool.lock);
        MemoryManager::BeginMoves();
        const ObjectSlotView view = ObjectSlotTable_View();
        int32_t h = slotTable.storageWalk;
        while (h < view.capacity) {
            const int32_t stop = std::min(view.capacity, h + kCompactHandlesBetweenClockReads);
            for (; h < stop; ++h) {
                ScriptObject* object = view.objects[h];
                if (object == nullptr || (view.meta[h] & SLOT_PLAIN) == 0 || object->objectKind != OBJECT_KIND_STRUCT ||
                    object->slots != nullptr || object->propertyMap == nullptr)
                    continue;
                CompactStruct(object, low, left);
            }
            if (Timing_Time() >= end) break;
        }
        ReturnNodes(reinterpret_cast<RValue* const*>(low.items + low.next), low.count - low.next);
        ReturnNodes(left.items, left.count);
        MemoryManager::EndMoves();
        done = h >= view.capacity;
        slotTable.storageWalk = done ? -1 : h;
        if (done) {
            // The pages the moves emptied go back with the next release.
            nodePool.returnedAtRelease = 0;
            ReleaseEmptyNodeBlocks();
            nodePool.gainedAtCheck = nodePool.gained;
        }
    }
    const int64_t released = heldBefore - MemoryManager::HeldBytesNow();
    heldWatch.atWalk -= released;
    heldWatch.atCheck -= released;
}

} // namespace

void ObjectPool_AllowMoves(bool allowed)
{
    movesAllowed = allowed;
}

int64_t TrimFreeObjectPools(int64_t budget)
{
    constexpr int32_t kObjectsBetweenClockReads = 8;
    const int64_t start = Timing_Time();
    ObjectPool_SpliceWorkerFreed();
    for (KindList& list : freeLists) {
        int32_t destroyed = 0;
        while (ScriptObject* object = list.Pop()) {
            delete object;
            if (++destroyed % kObjectsBetweenClockReads == 0 && Timing_Time() - start > budget)
                return std::max<int64_t>(0, start + budget - Timing_Time());
        }
        list.Shrink();
    }
    {
        std::lock_guard<std::mutex> guard(nodePool.lock);
        nodeCache.Shrink();
        ReleaseEmptyNodeBlocks();
    }
    MemoryManager::ReleaseEmptyPages();
    ReleaseSlotPagesWhenDue();
    CompactPlainStructs(start + budget);
    return std::max<int64_t>(0, start + budget - Timing_Time());
}

namespace {

ObjectPoolRefill poolRefill = nullptr;

} // namespace

void ObjectPool_SetRefill(ObjectPoolRefill refill)
{
    poolRefill = refill;
}

namespace {

// AllocScriptObject when the kind's free list is empty: what the worker has
// published is taken as soon as this kind runs out, without waiting for the
// collector's next synchronisation; then what the refill source finalises,
// before any fresh memory. Null when neither gave an object.
[[gnu::noinline]] ScriptObject* PopRefilled(KindList* list, int32_t objectKind)
{
    ObjectPool_SpliceWorkerFreed();
    if (IsPooledKind(objectKind) && poolRefill != nullptr)
        while (list->Count() == 0 && poolRefill()) {}
    return list->Pop();
}

// A recycled object with direct slots: they grow to `slotCount` when fewer
// and are emptied to `newSlotKind`.
[[gnu::noinline]] void ResetReusedSlots(ScriptObject* object, int32_t slotCount, int32_t newSlotKind)
{
    if (static_cast<uint32_t>(slotCount) > object->slotCapacity) {
        object->slots = static_cast<RValue*>(
            MemoryManager::Realloc(object->slots, sizeof(RValue) * static_cast<size_t>(slotCount)));
    }
    object->slotCapacity = std::max(object->slotCapacity, static_cast<uint32_t>(slotCount));
    object->slotCount = static_cast<uint32_t>(slotCount);
    if (newSlotKind == VALUE_UNDEFINED) return;
    for (uint32_t i = 0; i < object->slotCount; ++i) {
        object->slots[i].v64 = 0;
        object->slots[i].flags = 0;
        object->slots[i].kind = static_cast<uint32_t>(newSlotKind);
    }
}

// A pooled object that kept its member nodes, taken for other members: the
// nodes go back to the pool (their values were released) and its map empties.
[[gnu::noinline]] void DropKeptNodes(ScriptObject* object)
{
    PlainNodes plain;
    ScriptObject_GatherPlainNodes(object, &plain);
    FreeNodes(plain.nodes, plain.count);
    object->propertyMap->Forget();
}

[[gnu::noinline]] ScriptObject* NewObjectOfKind(int32_t slotCount, int32_t newSlotKind, int32_t objectKind)
{
    auto* object = new ScriptObject(slotCount, newSlotKind);
    object->objectKind = static_cast<int8_t>(objectKind);
    return object;
}

} // namespace

namespace {

// AllocScriptObject's body, inlined where the kind and slots are known.
[[gnu::always_inline]] inline ScriptObject* AllocObject(int32_t slotCount, int32_t newSlotKind, int32_t objectKind,
                                                       uint32_t keptShape = 0)
{
    KindList* list = IsListedKind(objectKind) ? &freeLists[objectKind] : nullptr;
    ScriptObject* object = list != nullptr ? list->Pop() : nullptr;
    if (object == nullptr && list != nullptr) [[unlikely]] object = PopRefilled(list, objectKind);
    if (object != nullptr) [[likely]] {
        PropertyMap* map = object->propertyMap;
        if (map != nullptr && map->Count() != 0 && map->Shape() != keptShape) [[unlikely]] DropKeptNodes(object);
        // The worker leaves the class name and hooks of the objects it released.
        object->className = nullptr;
        object->propertyHooks = HOOKS_NONE;
        const int32_t count = std::max(slotCount, 0);
        if (object->slots != nullptr) [[unlikely]] {
            ResetReusedSlots(object, count, newSlotKind);
        } else {
            object->slotCapacity = std::max(object->slotCapacity, static_cast<uint32_t>(count));
            object->slotCount = static_cast<uint32_t>(count);
        }
        object->newSlotKind = newSlotKind;
        object->objectKind = static_cast<int8_t>(objectKind);
        object->linkB = nullptr;
        object->prototype = nullptr;
    } else {
        object = NewObjectOfKind(slotCount, newSlotKind, objectKind);
    }
    // The pooled kinds made here are of the base class: finalising them
    // concerns nothing but their own properties.
    RegisterObject(object, static_cast<uint8_t>((IsPooledKind(objectKind) ? SLOT_PLAIN : 0) |
                                                (object->slots != nullptr ? SLOT_DISPOSE : 0)));
    object->flags = OBJ_EXTENSIBLE;
    return object;
}

} // namespace

ScriptObject* AllocScriptObject(int32_t slotCount, int32_t newSlotKind, int32_t objectKind)
{
    return AllocObject(slotCount, newSlotKind, objectKind);
}

ScriptObject* AllocPlainObjectOfShape(uint32_t shape)
{
    ScriptObject* object = AllocObject(VariSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT, shape);
    object->className = "Object";
    object->propertyHooks = HOOKS_DEFAULT;
    return object;
}

ScriptObject* AllocPlainObject() { return AllocPlainObjectOfShape(0); }

// ---------------------------------------------------------------------------
// ScriptObject

ScriptObject::ScriptObject(int32_t slotCountIn, int32_t newSlotKindIn)
    : creationEpoch(GCState.epoch),
      slotCount(static_cast<uint32_t>(std::max(slotCountIn, 0))),
      slotCapacity(static_cast<uint32_t>(std::max(slotCountIn, 0))),
      newSlotKind(newSlotKindIn)
{
}

ScriptObject::~ScriptObject()
{
    DestroyBase();
}

void ScriptObject::DestroyBase()
{
    if (propertyMap != nullptr) {
        int32_t cursor = 0;
        while (auto* slot = propertyMap->Next(cursor)) {
            FreeRValue(slot->value);
            InitUndefined(*slot->value);
            PropertyNode_Free(slot->value);
        }
        DropPropertyMap();
    }
    FreeSlots();
    MemoryManager::Free(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
    prototype = nullptr;
}

void ScriptObject::FreeSlots()
{
    if (slots != nullptr) {
        for (uint32_t i = 0; i < slotCount; ++i) {
            FreeRValue(&slots[i]);
            InitUndefined(slots[i]);
        }
        MemoryManager::Free(slots);
        slots = nullptr;
    }
    slotCount = slotCapacity = 0;
}

void ScriptObject::AllocSlots(int32_t count, int32_t kind)
{
    ScriptObject_Restamp(this);
    // The slots now come before the map: its shape no longer tells where members are.
    if (propertyMap != nullptr) propertyMap->SetShape(0);
    MemoryManager::Free(slots);
    slots = nullptr;
    slotCount = slotCapacity = 0;
    if (count <= 0) return;
    slots = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<size_t>(count), true));
    if (slots == nullptr) return;
    for (int32_t i = 0; i < count; ++i) slots[i].kind = static_cast<uint32_t>(kind);
    slotCount = slotCapacity = static_cast<uint32_t>(count);
    ObjectSlotTable_NoteDisposeMember(this);
}

RValue* ScriptObject::FindOwnProperty(int32_t slotId) const
{
    if (slots != nullptr && slotId >= 0 && static_cast<uint32_t>(slotId) < slotCount) return &slots[slotId];
    if (propertyMap == nullptr) return nullptr;
    auto* slot = propertyMap->Find(static_cast<uint32_t>(slotId));
    return slot != nullptr ? slot->value : nullptr;
}

RValue* ScriptObject::GetOrCreatePropertySlot(int32_t slotId)
{
    // A pooled struct keeps its emptied map: nothing to look up in it.
    if (propertyMap != nullptr && propertyMap->Count() > 0) {
        auto* slot = propertyMap->Find(static_cast<uint32_t>(slotId));
        if (slot != nullptr) return slot->value;
    }
    return AddNewProperty(slotId);
}

void ScriptObject::MakePropertyMap(int32_t entries)
{
    // An instance's map takes its variables; other objects mostly hold a
    // few members, which a compact map keeps in less memory.
    propertyMap = objectKind == OBJECT_KIND_INSTANCE ? new (mapStore) PropertyMap()
                                                     : new (mapStore) PropertyMap(PropertyMap::Compact{entries});
    // Readers may keep that the object had no map.
    ScriptObject_Restamp(this);
    // An instance's variables live in its map alone: the map's shape may
    // stand for where they are.
    if (objectKind == OBJECT_KIND_INSTANCE && slots == nullptr) propertyMap->SetShape(MemberShape_Empty());
}

void ScriptObject::DropPropertyMap()
{
    propertyMap->~PropertyMap();
    propertyMap = nullptr;
}

void ScriptObject::InsertNewProperty(int32_t slotId, RValue* node)
{
    const uint32_t shape = propertyMap->Shape();
    propertyMap->InsertNew(static_cast<uint32_t>(slotId), node);
    if (slotId == Variable_DisposeId()) [[unlikely]] ObjectSlotTable_NoteDisposeMember(this);
    if (shape != 0) propertyMap->SetShape(MemberShape_AfterInsert(shape, static_cast<uint32_t>(slotId), *propertyMap));
}

RValue* ScriptObject::AddNewProperty(int32_t slotId)
{
    if (propertyMap == nullptr) MakePropertyMap();
    RValue* node = TakeNode();
    node->v64 = 0;
    node->flags = 0;
    node->kind = static_cast<uint32_t>(newSlotKind);
    InsertNewProperty(slotId, node);
    return node;
}

void ScriptObject::AddNewProperties(const int32_t* ids, int32_t count, RValue** out)
{
    if (count <= 0) return;
    // The map starts at its usual size and grows as the members go in, one
    // by one in the order given: the members' slot order is the one their
    // stores one at a time would give.
    if (propertyMap == nullptr) MakePropertyMap();
    if (!PropertyNode_AllocMany(out, count)) {
        for (int32_t i = 0; i < count; ++i) out[i] = nullptr;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        RValue* node = out[i];
        node->v64 = 0;
        node->flags = 0;
        node->kind = static_cast<uint32_t>(newSlotKind);
        InsertNewProperty(ids[i], node);
    }
}

RValue* ScriptObject::FindPropertyInChain(int32_t slotId)
{
    RValue* found = nullptr;
    for (ScriptObject* o = this; o != nullptr && found == nullptr; o = o->prototype) {
        if (o->propertyMap == nullptr) continue;
        auto* slot = o->propertyMap->Find(static_cast<uint32_t>(slotId));
        if (slot != nullptr) found = slot->value;
    }
    if (found == nullptr) return GetOrCreatePropertySlot(slotId);
    if (IsPropertyObjectValue(found)) {
        auto* scratch = static_cast<RValue*>(ScratchString_Alloc(sizeof(RValue)));
        InitUndefined(*scratch);
        PropertyAwareRead(scratch, found, AsInstance(this), ARRAY_INDEX_WHOLE);
        return scratch;
    }
    return found;
}

void ScriptObject::QueueValue(const RValue* value)
{
    const uint32_t k = KindOf(*value);
    if ((k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR) && value->pObj != nullptr)
        GCAddToRememberedSet(value->pObj, false);
}

bool ScriptObject::Mark(uint32_t* bitset, int32_t bitCount)
{
    GCState.youngestReached = std::min<int32_t>(GCState.youngestReached, generation);
    const bool older = generation > GCState.highestGenerationToMark;
    if (!GCState.forceMark && older) return false;
    GCState.forceMark = false;
    if (markEpoch >= GCState.epoch) return false;
    ++GCState.objectsTouched;
    // Reached from the roots, the object may be disposed again once it is
    // let go of. What a survey marks keeps its flag: objects kept because
    // disposed objects reach them are disposed at most once; so does what a
    // collection inside an event marks, and an object older than the cycle
    // covers, which it marks as a root without knowing whether it is reached.
    if (!older && !GCState.surveying && !GCState.keepDisposed) flags &= ~OBJ_DISPOSED;
    markEpoch = GCState.epoch;
    if (handle >= 0 && handle < bitCount) bitset[handle >> 5] |= 1u << (handle & 31);
    if (prototype != nullptr) GCAddToRememberedSet(prototype, false);
    if (propertyMap != nullptr) {
        int32_t cursor = 0;
        while (auto* slot = propertyMap->Next(cursor)) QueueValue(slot->value);
    }
    if (slots != nullptr)
        for (uint32_t i = 0; i < slotCount; ++i) QueueValue(&slots[i]);
    for (uint32_t i = 0; i < weakRefCount; ++i) GCAddToRememberedSet(weakRefs[i].weakRef, false);
    return true;
}

void ScriptObject::MarkInBitset(uint32_t* bitset, int32_t bitCount)
{
    if (handle < 0 || handle >= bitCount) return;
    bitset[handle >> 5] |= 1u << (handle & 31);
}

void ScriptObject::MarkReferencesInBitset(uint32_t* bitset, int32_t bitCount)
{
    auto markValue = [&](const RValue* v) {
        const uint32_t k = KindOf(*v);
        if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v->pObj != nullptr) v->pObj->MarkInBitset(bitset, bitCount);
    };
    if (prototype != nullptr) prototype->MarkInBitset(bitset, bitCount);
    if (propertyMap != nullptr) {
        int32_t cursor = 0;
        while (auto* slot = propertyMap->Next(cursor)) markValue(slot->value);
    }
    if (slots != nullptr)
        for (uint32_t i = 0; i < slotCount; ++i) markValue(&slots[i]);
}

void ScriptObject::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
}

void ScriptObject::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
}

void ScriptObject::PreFree()
{
    ClearWeakRefs();
}

RValue* ScriptObject::GetDisposeMethod(int32_t disposeId)
{
    RValue* v = FindOwnProperty(disposeId);
    if (v != nullptr && KindOf(*v) == VALUE_OBJECT) return v;
    return nullptr;
}

void ScriptObject::FreeProperties(bool deferred, GCDecrefList* decrefList)
{
    if (slots != nullptr) FreeSlots();
    else slotCount = slotCapacity = 0;
    if (propertyMap != nullptr) {
        // Emptied nodes go to this thread's stack, or to the pass's list
        // when a decref list is given (returned under one lock). Strings are
        // released here on either thread (their counts are atomic); arrays
        // are counted down on the main thread.
        // The entries are emptied all at once after the walk, which ends at
        // the last of them.
        const PropertyMap::Slot* entries = propertyMap->Slots();
        const int32_t capacity = propertyMap->Capacity();
        for (int32_t i = 0, left = propertyMap->Count(); i < capacity && left > 0; ++i) {
            if (entries[i].hash == 0) continue;
            --left;
            RValue* node = entries[i].value;
            if (decrefList != nullptr && KindOf(*node) == VALUE_ARRAY) {
                decrefList->AddValue(node, 1);
                continue;
            }
            FreeRValue(node);
            InitUnset(*node);
            if (decrefList != nullptr) decrefList->AddFreedNode(node);
            else PropertyNode_Free(node);
        }
        if (!deferred || capacity > kPooledMapCapacity) {
            DropPropertyMap();
        } else {
            propertyMap->Forget();
        }
    }
    prototype = nullptr;
}

void ScriptObject_GatherPlainNodes(const ScriptObject* object, PlainNodes* out)
{
    const PropertyMap* map = object->propertyMap;
    out->count = 0;
    out->kinds = 0;
    if (object->slots != nullptr || (map != nullptr && map->Capacity() > kPooledMapCapacity)) {
        out->count = -1;
        return;
    }
    if (map == nullptr) return;
    const PropertyMap::Slot* slots = map->Slots();
    const int32_t entries = map->Count();
    // A compact map's entries fill its first slots; a walk of the others
    // ends at the last entry.
    if (map->IsCompact()) {
        for (int32_t i = 0; i < entries; ++i) out->nodes[i] = slots[i].value;
        out->count = entries;
        return;
    }
    int32_t count = 0;
    for (int32_t i = 0; count < entries && i < map->Capacity(); ++i)
        if (slots[i].hash != 0) out->nodes[count++] = slots[i].value;
    out->count = count;
}

namespace {

// The kinds of value a finalised member leaves something to release for.
constexpr uint32_t kReleasedKinds = (1u << VALUE_STRING) | (1u << VALUE_ARRAY) | (1u << VALUE_PTR);

// Releases the values of nodes the object keeps, leaving each unset.
[[gnu::noinline]] void EmptyKeptNodes(RValue* const* nodes, int32_t count, const GCDecrefList* decref)
{
    for (int32_t i = 0; i < count; ++i) {
        RValue* node = nodes[i];
        if (decref == nullptr) {
            FreeRValue(node);
        } else if (KindOf(*node) == VALUE_STRING) {
            if (node->pRefString != nullptr) RefString::Release(node->pRefString);
        } else if (KindOf(*node) == VALUE_PTR && (node->flags & RVF_OWNED_PTR) != 0) {
            delete node->pOwned;
        }
        node->kind = VALUE_UNSET;
    }
}

// Releases the values of nodes the object does not keep and gives the nodes
// back (see ScriptObject_ReleaseForReuse).
[[gnu::noinline]] void ReleaseNodes(const PlainNodes& plain, GCDecrefList* decref)
{
    const int32_t count = plain.count;
    if (decref == nullptr) {
        for (int32_t i = 0; i < count; ++i) FreeRValue(plain.nodes[i]);
        FreeNodes(plain.nodes, count);
        return;
    }
    // The nodes go to the pass's list, room for all of them made once.
    RValue** freed = decref->FreedNodeRoom(count);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        RValue* node = plain.nodes[i];
        switch (KindOf(*node)) {
        case VALUE_ARRAY:
            // Counted down, and the node freed, on the main thread.
            decref->AddValue(node, 1);
            continue;
        case VALUE_STRING:
            if (node->pRefString != nullptr) RefString::Release(node->pRefString);
            break;
        case VALUE_PTR:
            if ((node->flags & RVF_OWNED_PTR) != 0) delete node->pOwned;
            break;
        default:
            break;
        }
        freed[n++] = node;
    }
    decref->freedNodeCount += n;
}

} // namespace

void ScriptObject_ReleaseForReuse(ScriptObject* object, const PlainNodes& plain, GCDecrefList* decref)
{
    const int32_t count = plain.count;
    PropertyMap* map = object->propertyMap;
    // A map with a struct literal's shape (nothing else gives a struct map
    // one) keeps its member nodes, unless, on the worker, a member holds an
    // array, whose node the main thread frees. Members that hold nothing to
    // release need no more than unsetting.
    if (map != nullptr && map->Shape() != 0 && count > 0) {
        const uint32_t kinds = plain.kinds != 0 ? plain.kinds : PlainNodes_Kinds(plain);
        if ((kinds & kReleasedKinds) == 0) {
            for (int32_t i = 0; i < count; ++i) plain.nodes[i]->kind = VALUE_UNSET;
            return;
        }
        if (decref == nullptr || (kinds & (1u << VALUE_ARRAY)) == 0) {
            EmptyKeptNodes(plain.nodes, count, decref);
            return;
        }
    }
    ReleaseNodes(plain, decref);
    if (map != nullptr) map->Forget();
}

RValue* ScriptObject::GetPropertyByName(const char* name)
{
    VariableNameEntry entry;
    int32_t id = -1;
    if (Variable_FindName(name, &entry)) id = entry.id;
    else id = Variable_FindId(name, 0);
    if (id < 0) return nullptr;
    if (slots != nullptr && static_cast<uint32_t>(id) < slotCount) return &slots[id];
    return GetOrCreatePropertySlot(id);
}

RValue* ScriptObject::GetPropertyByNameAdd(const char* name)
{
    const int32_t id = Variable_GetSlotId(name);
    if (id < 0) return nullptr;
    if (slots != nullptr && static_cast<uint32_t>(id) < slotCount) return &slots[id];
    return GetOrCreatePropertySlot(id);
}

bool ScriptObject::HasOwnPropertyByName(const char* name) const
{
    const int32_t id = Variable_FindId(name, 0);
    if (id < 0 || propertyMap == nullptr) return false;
    auto* slot = propertyMap->Find(static_cast<uint32_t>(id));
    return slot != nullptr && KindOf(*slot->value) != VALUE_UNSET;
}

void ScriptObject::CopyPropertiesFrom(const ScriptObject* source)
{
    if (source->propertyMap == nullptr) return;
    if (propertyMap != nullptr) {
        int32_t cursor = 0;
        while (auto* slot = propertyMap->Next(cursor)) {
            FreeRValue(slot->value);
            PropertyNode_Free(slot->value);
        }
        DropPropertyMap();
    }
    const PropertyMap& from = *source->propertyMap;
    propertyMap = from.IsCompact() ? new (mapStore) PropertyMap(PropertyMap::Compact{from.Count()})
                                   : new (mapStore) PropertyMap(from.Capacity());
    ScriptObject_Restamp(this);
    PushGCOwner(this);
    int32_t cursor = 0;
    while (auto* slot = source->propertyMap->Next(cursor)) {
        RValue* node = PropertyNode_Alloc();
        CopyRValueWhole(node, slot->value);
        propertyMap->Insert(slot->key, node);
        if (static_cast<int32_t>(slot->key) == Variable_DisposeId()) ObjectSlotTable_NoteDisposeMember(this);
    }
    PopGCOwner();
}

RValue* ScriptObject::SlotForAdd(const char* name)
{
    if (!IsExtensible()) return nullptr;
    return GetPropertyByNameAdd(name);
}

void ScriptObject::AddObject(const char* name, ScriptObject* object, uint32_t valueFlags)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    FreeRValue(slot);
    slot->pObj = object;
    slot->flags = valueFlags;
    slot->kind = VALUE_OBJECT;
    GCWriteBarrier(this, object);
}

void ScriptObject::AddBool(const char* name, bool value)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    FreeRValue(slot);
    InitBool(*slot, value);
}

void ScriptObject::AddInt(const char* name, int64_t value, uint32_t valueFlags)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    FreeRValue(slot);
    InitReal(*slot, static_cast<double>(value));
    slot->flags = valueFlags;
}

void ScriptObject::AddReal(const char* name, double value)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    FreeRValue(slot);
    InitReal(*slot, value);
}

void ScriptObject::AddInt64(const char* name, int64_t value)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    FreeRValue(slot);
    InitInt64(*slot, value);
}

void ScriptObject::AddString(const char* name, const char* text)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    SetStringRValue(slot, text);
}

void ScriptObject::AddPtr(const char* name, void* ptr)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    FreeRValue(slot);
    InitPtr(*slot, ptr);
}

void ScriptObject::AddRValue(const char* name, const RValue* value, uint32_t valueFlags)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    PushGCOwner(this);
    AssignRValue(slot, value);
    slot->flags = valueFlags;
    PopGCOwner();
}

void ScriptObject::AddNull(const char* name, uint32_t valueFlags)
{
    RValue* slot = SlotForAdd(name);
    if (slot == nullptr) return;
    FreeRValue(slot);
    InitNull(*slot);
    slot->flags = valueFlags;
}

void ScriptObject::AddWeakRef(ScriptObject* weakRef, ScriptObject** target)
{
    weakRefs = static_cast<WeakLink*>(
        MemoryManager::Realloc(weakRefs, sizeof(WeakLink) * (static_cast<size_t>(weakRefCount) + 1)));
    weakRefs[weakRefCount++] = {weakRef, target};
    // The weak references must be cleared by the sweep itself.
    ObjectSlotTable_SetPlain(this, false);
    GCNoteWeakTarget(this);
    GCWriteBarrier(this, weakRef);
}

void ScriptObject::RemoveWeakRef(ScriptObject* weakRef)
{
    for (uint32_t i = 0; i < weakRefCount; ++i) {
        if (weakRefs[i].weakRef == weakRef) {
            weakRefs[i] = weakRefs[--weakRefCount];
            return;
        }
    }
}

void ScriptObject::ClearWeakRefs()
{
    for (uint32_t i = 0; i < weakRefCount; ++i) *weakRefs[i].target = nullptr;
    MemoryManager::Free(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}
