#include "value/gc_barrier.h"

#include <algorithm>
#include <cstdlib>

#include "core/memory_manager.h"
#include "value/ref_array.h"
#include "value/script_object.h"

GCCollectorState GCState;
ScriptObject** GCOwnerItems = nullptr;
int32_t GCOwnerCount = 0;
int32_t GCOwnerCapacity = 0;

namespace {

template <typename T>
void GrowDoubling(T*& items, int32_t& capacity)
{
    const int32_t next = capacity == 0 ? 1 : capacity * 2;
    items = static_cast<T*>(MemoryManager::Realloc(items, sizeof(T) * static_cast<size_t>(next)));
    capacity = next;
}

bool InCollectedRange(int32_t handle)
{
    return handle >= GCState.rangeLow && handle < GCState.rangeHigh;
}

bool MarkedThisCycle(const ScriptObject* object)
{
    return object->markEpoch == GCState.epoch;
}

// The generation the barrier counts a container in: one up when a
// compaction in progress is about to promote it, so that what is stored into
// it meanwhile is recorded as the promoted container needs.
int32_t ContainerGeneration(const ScriptObject* container)
{
    const int32_t g = container->generation;
    if (g < GCState.promoteBelow && container->handle >= GCState.promoteLow && container->handle <= GCState.promoteHigh)
        return g + 1;
    return g;
}

void GrowRemembered()
{
    GrowDoubling(GCState.remembered, GCState.rememberedCapacity);
}
} // namespace

// The cycles in a row that must need half of the list's room or less before
// it shrinks (GCFitRememberedList), and the room it keeps at least.
constexpr int32_t kSpareCyclesBeforeShrink = 4;
constexpr int32_t kLeastRememberedRoom = 1024;

void GrowGCOwners()
{
    GrowDoubling(GCOwnerItems, GCOwnerCapacity);
}

void GCAddToRememberedSet(ScriptObject* object, bool forced)
{
    GCState.youngestReached = std::min<int32_t>(GCState.youngestReached, object->generation);
    if ((object->flags & OBJ_QUEUED) != 0) return;
    if (MarkedThisCycle(object)) return;
    if (!forced && object->generation > GCState.highestGenerationToMark) return;
    object->flags |= OBJ_QUEUED;
    if (GCState.rememberedCount >= GCState.rememberedCapacity) GrowRemembered();
    GCState.remembered[GCState.rememberedCount++] = GCRememberedEntry{object, 0, static_cast<uint8_t>(forced ? 1 : 0), 0, 0};
}

void GCFitRememberedList()
{
    const int64_t need = GCState.rememberedFront;
    GCState.rememberedFront = 0;
    if (GCState.rememberedCapacity <= kLeastRememberedRoom) return;
    if (need * 2 > GCState.rememberedCapacity) {
        GCState.rememberedSpareCycles = 0;
        GCState.rememberedRecentNeed = 0;
        return;
    }
    GCState.rememberedRecentNeed = std::max(GCState.rememberedRecentNeed, static_cast<int32_t>(need));
    if (++GCState.rememberedSpareCycles < kSpareCyclesBeforeShrink) return;
    int32_t room = kLeastRememberedRoom;
    while (room < GCState.rememberedRecentNeed) room *= 2;
    GCState.remembered = static_cast<GCRememberedEntry*>(
        MemoryManager::Realloc(GCState.remembered, sizeof(GCRememberedEntry) * static_cast<size_t>(room)));
    GCState.rememberedCapacity = room;
    GCState.rememberedSpareCycles = 0;
    GCState.rememberedRecentNeed = 0;
}

// A large array's elements are queued a slice per entry, so that marking one
// stays within a step's budget. The array is marked: what is stored into it
// meanwhile passes the write barrier, and what it lets go of before its slice
// is reached was reachable through it alone or was stored elsewhere.
void GCQueueArrayElements(RefArray* array, int32_t from)
{
    const int32_t end = std::min(array->length, from + GC_ARRAY_SLICE);
    int32_t continuation = -1;
    if (end < array->length) {
        if (GCState.rememberedCount >= GCState.rememberedCapacity) GrowRemembered();
        continuation = GCState.rememberedCount++;
        GCState.remembered[continuation] = GCRememberedEntry{array, 0, 0, 0, end};
    }
    for (int32_t i = from; i < end; ++i) ScriptObject::QueueValue(&array->items[i]);
    if (continuation < 0) return;
    GCState.remembered[continuation].youngest = static_cast<uint8_t>(std::clamp(GCState.youngestReached, 0, 255));
    GCState.arrayContinuation = continuation;
}

void GCRecordStore(ScriptObject* container, ScriptObject* value)
{
    // Once marking is complete the cycle frees nothing that a store can
    // reach (the store's value is marked, born during the cycle or of a
    // generation the cycle does not cover): nothing more is queued.
    const bool cycle = GCState.marking && GCState.tracing;
    bool queued = false;
    auto shouldQueue = [&]() {
        return InCollectedRange(value->handle) && !MarkedThisCycle(value) &&
               value->generation <= GCState.cycleGeneration;
    };
    if (cycle && shouldQueue() && (MarkedThisCycle(container) || !InCollectedRange(container->handle))) {
        GCAddToRememberedSet(value, false);
        queued = true;
    }
    const int32_t containerGeneration = ContainerGeneration(container);
    if (value->generation >= containerGeneration) return;
    // The container, not the value, enters the entry sets: a cycle marks
    // from what the container holds when it starts, so a young object the
    // container no longer refers to is not kept as a root.
    for (int32_t g = std::max<int32_t>(value->generation, 0); g < containerGeneration && g < GC_GENERATION_COUNT; ++g)
        GCState.generations[g].entrySet.Insert(container, container);
    // An array's slices are marked over several steps, and whether it stays
    // in the entry set is decided by what its slices held when marked: a
    // slice marked before this store would not show the value.
    if (cycle && container->objectKind == OBJECT_KIND_ARRAY && MarkedThisCycle(container) &&
        value->generation <= GCState.cycleGeneration && GCState.cycleGeneration < containerGeneration)
        container->flags |= OBJ_STORED_YOUNG;
    if (cycle && !queued && shouldQueue()) GCAddToRememberedSet(value, false);
}

void GCAdmitNewObjectMarking(ScriptObject* object)
{
    const int32_t h = object->handle;
    if (!InCollectedRange(h) || h >= GCState.markBitCount) return;
    object->markEpoch = GCState.epoch;
    GCState.markBits[h >> 5] |= 1u << (h & 31);
    const int32_t g = std::clamp<int32_t>(object->generation, 0, GC_GENERATION_COUNT - 1);
    GCState.bornLow[g] = std::min(GCState.bornLow[g], h);
    GCState.bornHigh[g] = std::max(GCState.bornHigh[g], h);
}

void GCRemoveFromEntrySets(ScriptObject* object)
{
    for (int32_t g = 0; g <= object->generation && g < GC_GENERATION_COUNT; ++g)
        GCState.generations[g].entrySet.Remove(object);
}

GCDecrefList::~GCDecrefList()
{
    MemoryManager::Free(values);
    MemoryManager::Free(nodeFlags);
    MemoryManager::Free(arrays);
    MemoryManager::Free(freedNodes);
}

void GCDecrefList::AddValue(RValue* value, uint8_t nodeFlag)
{
    if (count >= capacity) {
        const int32_t next = capacity == 0 ? 16 : capacity * 2;
        values = static_cast<RValue**>(MemoryManager::Realloc(values, sizeof(RValue*) * static_cast<size_t>(next)));
        nodeFlags = static_cast<uint8_t*>(MemoryManager::Realloc(nodeFlags, static_cast<size_t>(next)));
        capacity = next;
    }
    values[count] = value;
    nodeFlags[count] = nodeFlag;
    ++count;
}

void GCDecrefList::AddArray(RefArray* array)
{
    if (arrayCount >= arrayCapacity) GrowDoubling(arrays, arrayCapacity);
    arrays[arrayCount++] = array;
}

void GCDecrefList::GrowFreedNodes(int32_t count)
{
    int32_t next = freedNodeCapacity == 0 ? 256 : freedNodeCapacity * 2;
    while (next < freedNodeCount + count) next *= 2;
    freedNodes = static_cast<RValue**>(MemoryManager::Realloc(freedNodes, sizeof(RValue*) * static_cast<size_t>(next)));
    freedNodeCapacity = next;
}

void GCDecrefList::AddFreedNode(RValue* node)
{
    FreedNodeRoom(1)[0] = node;
    ++freedNodeCount;
}
