/*
 * Collects, for each listed event, the indices of the objects that hold it, and the object pairs
 * joined by collision events. BuildEventObjectLists resets the counts, appends objects in
 * ascending order and ends with CreateColPairs, which scans the event maps directly. Arrays and
 * counts are kept apart, so a rebuild reuses the memory of the last one. FreeEventObjectLists
 * releases the arrays and is the one place that empties the pair set.
 */
#include "object/event_lists.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "object/object.h"
#include "object/object_table.h"

bool g_CollisionPairsForced = false;

namespace {

struct IndexList {
    int32_t capacity = 0;
    int32_t* items = nullptr;
};

IndexList g_Lists[EVENT_LIST_TYPES][EVENT_LIST_SUBTYPES];
int32_t g_Counts[EVENT_LIST_TYPES][EVENT_LIST_SUBTYPES];
std::unordered_set<uint64_t> g_CollisionPairs;

// Does no range check: type must be below EVENT_LIST_TYPES and subtype below EVENT_LIST_SUBTYPES.
// An array grows five places at a time, so the sixth object takes its capacity from 5 to 10.
void Append(int32_t type, int32_t subtype, int32_t value)
{
    IndexList& list = g_Lists[type][subtype];
    int32_t& count = g_Counts[type][subtype];
    if (count >= list.capacity) {
        list.capacity += 5;
        list.items = static_cast<int32_t*>(
            MemoryManager::Realloc(list.items, sizeof(int32_t) * static_cast<size_t>(list.capacity)));
    }
    list.items[count++] = value;
}

// Old indices stay in the arrays; with a count of 0 they are no longer reachable and get
// overwritten.
void ResetType(int32_t type)
{
    std::fill(std::begin(g_Counts[type]), std::end(g_Counts[type]), 0);
}

bool HoldsEvent(int32_t objectIndex, int32_t type, int32_t subtype)
{
    const CObject* o = ObjectTable_Find(objectIndex);
    return o && o->FindEvent(type, subtype) != nullptr;
}

// Independent of argument order: (3, 7) and (7, 3) both give 0x0000000700000003. Going through
// uint32_t keeps a negative index from spreading its sign into the other half.
uint64_t PairKey(int32_t a, int32_t b)
{
    const uint32_t hi = static_cast<uint32_t>(std::max(a, b));
    const uint32_t lo = static_cast<uint32_t>(std::min(a, b));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

bool AnyPhysicsObject()
{
    for (uint32_t i = 0; i < g_ObjectCount; ++i) {
        const CObject* o = ObjectTable_Find(static_cast<int32_t>(i));
        if (o && o->m_physicsEnabled)
            return true;
    }
    return false;
}

} // namespace

void BuildEventObjectLists()
{
    const int32_t objects = static_cast<int32_t>(g_ObjectCount);
    for (const int32_t type : {0, 1, 14}) {
        ResetType(type);
        for (int32_t j = 0; j < objects; ++j)
            if (HoldsEvent(j, type, 0))
                Append(type, 0, j);
    }
    // Each pair is a type and its highest subtype, inclusive: {2, 12} covers alarms 0 to 12. Every
    // bound must stay below EVENT_LIST_SUBTYPES, as Append indexes with it.
    constexpr int32_t kHighest[][2] = {{2, 12}, {3, 16}, {5, 128}, {6, 128}, {7, 128},
                                       {8, 77}, {9, 128}, {10, 128}, {13, 128}};
    for (const auto& [type, highest] : kHighest) {
        ResetType(type);
        for (int32_t s = 0; s <= highest; ++s)
            for (int32_t j = 0; j < objects; ++j)
                if (HoldsEvent(j, type, s))
                    Append(type, s, j);
    }
    ResetType(4);
    CreateColPairs();
}

void CreateColPairs()
{
    const int64_t start = Timing_Time();
    const bool full = g_ManagedObjectsPresent || AnyPhysicsObject() || g_CollisionPairsForced;
    int32_t withCollisions = 0;
    for (uint32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* o = ObjectTable_Find(static_cast<int32_t>(i));
        if (!o)
            continue;
        bool counted = false;
        const EventMap& map = *o->m_eventsMap;
        // A cleared map has null slots but keeps its capacity, hence the test of both.
        for (int32_t s = 0; map.slots && s < map.capacity; ++s) {
            if (map.slots[s].hash == 0 || EventKeyType(map.slots[s].key) != 4)
                continue;
            const int32_t otherIndex = EventKeySubtype(map.slots[s].key);
            // Both sides are marked, even if only one defines the event, and before the test of
            // full, so the marks do not depend on the full pass.
            o->SetHasCollisionEvents();
            CObject* other = ObjectTable_Find(otherIndex);
            if (other)
                other->SetHasCollisionEvents();
            if (!full)
                continue;
            if (!counted) {
                ++withCollisions;
                counted = true;
            }
            // The set keeps one key when both objects define the collision with each other; an
            // index without an object adds no pair.
            if (other)
                g_CollisionPairs.insert(PairKey(static_cast<int32_t>(i), otherIndex));
        }
    }
    // The division by 1000 drops the remainder: 1234567 is printed as 1.234 seconds, next to the
    // exact figure.
    const int64_t elapsed = Timing_Time() - start;
    NullConsole->Output("CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d "
                        "resizes %d final size %d\n",
                        static_cast<double>(elapsed / 1000) / 1000.0, static_cast<long long>(elapsed),
                        static_cast<int32_t>(g_ObjectCount), 0, withCollisions, 0,
                        static_cast<int32_t>(g_CollisionPairs.size()));
}

void FreeEventObjectLists()
{
    for (auto& row : g_Lists)
        for (IndexList& list : row) {
            if (list.capacity > 0)
                MemoryManager::Free(list.items);
            // Back to capacity 0, so a second call frees nothing and a later Append allocates
            // afresh.
            list = IndexList{};
        }
    for (auto& row : g_Counts)
        std::fill(std::begin(row), std::end(row), 0);
    g_CollisionPairs.clear();
}

int32_t EventObjectList_Count(int32_t type, int32_t subtype)
{
    if (type < 0 || type >= EVENT_LIST_TYPES || subtype < 0 || subtype >= EVENT_LIST_SUBTYPES)
        return 0;
    return g_Counts[type][subtype];
}

const int32_t* EventObjectList_Items(int32_t type, int32_t subtype)
{
    // The count also serves as the range check. The returned pointer holds until an Append moves
    // the array or the lists are freed.
    if (EventObjectList_Count(type, subtype) == 0)
        return nullptr;
    return g_Lists[type][subtype].items;
}

// False for every pair when no full pass has run, so it does not prove that neither object has a
// collision event.
bool CollisionPair_Contains(int32_t a, int32_t b)
{
    return g_CollisionPairs.count(PairKey(a, b)) != 0;
}

int32_t CollisionPair_Count()
{
    return static_cast<int32_t>(g_CollisionPairs.size());
}

const std::unordered_set<uint64_t>& CollisionPair_Keys()
{
    return g_CollisionPairs;
}
