// The collector's state that the object model reads and writes, and the
// operations every store of an object reference goes through: the GC owner
// stack (the container CopyRValue records references against), the write
// barrier that keeps the generations' entry sets honest, and the remembered
// list that marking works from. The cycle itself (steps, sweep, worker) is
// the collector's; it drives this state.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/hash_map.h"
#include "value/script_object.h"

struct RefArray;

constexpr int GC_GENERATION_COUNT = 5;

struct GCGeneration {
    // Objects of older generations that refer to objects of this
    // generation or a younger one (the write barrier records them), and the
    // loader's permanent roots: the roots of a cycle covering exactly this
    // generation.
    PtrHashMap<ScriptObject*> entrySet{16};
    ScriptObject** engineRoots = nullptr;
    int32_t engineRootCount = 0;
    int32_t engineRootCapacity = 0;
    int32_t index = 0;
    int32_t lowestHandle = 0x7FFFFFFF;
    int32_t highestHandle = -1;
    int32_t gcFrameAtCompletion = -1;
    int32_t touchedSnapshot = 0;
    int32_t collectedSnapshot = 0;
    int32_t objectsTouched = 0;
    int32_t objectsCollected = 0;
    float collectedRatio = 4096.0f;
    int32_t ageSnapshot = 0;
    int32_t oldestAge = 0;
    int32_t snapshotGeneration = 0;
    int64_t traversalTime = 0;
};

// `force`: 0 for an object reached by marking, 1 for a root, GC_ENTRY_ROOT for
// a container from the cycle's entry set (a root that leaves the set once it
// no longer refers to an object of the covered generations).
//
// An entry with `resume` above 0 continues a large array already marked: its
// elements from index `resume` on are still to be queued, a slice at a time
// (GCQueueArrayElements), `force` is the array's own entry's and `youngest`
// the lowest generation its elements queued so far reached (capped at 255).
struct GCRememberedEntry {
    ScriptObject* object;
    uint8_t valueFlag;
    uint8_t force;
    uint8_t youngest;
    int32_t resume;
};
constexpr uint8_t GC_ENTRY_ROOT = 2;
// The elements marking queues from an array at a time.
constexpr int32_t GC_ARRAY_SLICE = 256;

// Values and arrays that the worker thread hands back to the main thread,
// and the property nodes a finalising pass emptied, to be returned to the
// node pool in one go at the end of the pass.
struct GCDecrefList {
    RValue** values = nullptr;
    uint8_t* nodeFlags = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    RefArray** arrays = nullptr;
    int32_t arrayCount = 0;
    int32_t arrayCapacity = 0;
    RValue** freedNodes = nullptr;
    int32_t freedNodeCount = 0;
    int32_t freedNodeCapacity = 0;

    GCDecrefList() = default;
    ~GCDecrefList();
    GCDecrefList(const GCDecrefList&) = delete;
    GCDecrefList& operator=(const GCDecrefList&) = delete;

    void AddValue(RValue* value, uint8_t nodeFlag);
    void AddArray(RefArray* array);
    void AddFreedNode(RValue* node);
    // Room for `count` more freed nodes: where they go, written there by the
    // caller, who then adds the number written to freedNodeCount.
    RValue** FreedNodeRoom(int32_t count)
    {
        if (freedNodeCount + count > freedNodeCapacity) [[unlikely]] GrowFreedNodes(count);
        return freedNodes + freedNodeCount;
    }

private:
    void GrowFreedNodes(int32_t count);
};

struct GCCollectorState {
    uint32_t epoch = 0;
    int32_t allocationGeneration = 0;
    bool marking = false;     // a cycle is in progress
    bool tracing = false;     // and its marking is not complete yet
    // Marking is complete but the barrier still records stores, while the
    // cycle surveys its unreachable objects over a few steps: a store that
    // reaches one of them is marked and keeps it. What is marked then keeps
    // its disposed flag.
    bool surveying = false;
    // Set while a collection inside an event runs: its roots include every
    // word of the stacks that may be an object's address, stale ones too,
    // so what it marks keeps its disposed flag (an object let go of and
    // disposed is not disposed again because an old copy of its address was
    // left on a stack).
    bool keepDisposed = false;
    int32_t cycleGeneration = 0;
    int32_t rangeLow = 0;   // handles [rangeLow, rangeHigh) are being collected
    int32_t rangeHigh = 0;
    int32_t objectsTouched = 0;
    int32_t highestGenerationToMark = 5;
    bool forceMark = false;
    // The lowest generation among the objects marking has queued or marked
    // since it was last reset: the collector reads it around the marking of
    // an entry-set container to learn whether the container still refers
    // to the generations the cycle covers.
    int32_t youngestReached = INT32_MAX;
    // While a cycle's compaction runs: the objects at handles
    // [promoteLow, promoteHigh] have not been reached yet, and those among
    // them of a generation below promoteBelow are about to move up one
    // generation (promoteBelow is 0 otherwise).
    int32_t promoteLow = 0;
    int32_t promoteHigh = -1;
    int32_t promoteBelow = 0;
    // A compaction is moving the objects of [rangeLow, rangeHigh): new
    // objects keep out of that range until it is over. Outside compactions
    // a new object may take a free slot inside the range: it counts as
    // marked (`GCAdmitNewObject`), and bornLow/bornHigh hold the handle
    // range of such objects per generation for the sweep's narrowing.
    bool compacting = false;
    // Objects given handles so far (the collector paces its steps by it).
    uint32_t objectsMade = 0;
    // The count of objects made at which a collection is due inside a
    // running event (the interpreter runs it at its next safe point).
    uint32_t collectAt = INT32_MAX;
    int32_t bornLow[GC_GENERATION_COUNT] = {};
    int32_t bornHigh[GC_GENERATION_COUNT] = {};
    // The cycle's mark bitset (one bit per handle), owned by the collector.
    uint32_t* markBits = nullptr;
    int32_t markBitCount = 0;

    // Marking takes the list's last entry first: it goes depth-first, and
    // the list holds the roots not marked yet and the children still to be
    // marked of the objects on the path from one of them, as long as the
    // depth of what it marks rather than its width.
    GCRememberedEntry* remembered = nullptr;
    int32_t rememberedCount = 0;
    int32_t rememberedCapacity = 0;
    // The most entries the list has held at once in the cycle (marking notes
    // it), and the most the cycles since the list last left half of its room
    // unused held (GCFitRememberedList), and their number.
    int32_t rememberedFront = 0;
    int32_t rememberedRecentNeed = 0;
    int32_t rememberedSpareCycles = 0;
    // The index of the continuation entry queuing an array's elements left
    // for the rest of them, beneath the elements it queued; -1 when it left
    // none.
    int32_t arrayContinuation = -1;

    GCGeneration generations[GC_GENERATION_COUNT];
};

extern GCCollectorState GCState;

// GC owner stack: the top entry is the container against which CopyRValue
// records array and object references.
extern ScriptObject** GCOwnerItems;
extern int32_t GCOwnerCount;
extern int32_t GCOwnerCapacity;
// Doubles the owner stack's room (PushGCOwner, when full).
void GrowGCOwners();
inline void PushGCOwner(ScriptObject* owner)
{
    if (GCOwnerCount >= GCOwnerCapacity) [[unlikely]] GrowGCOwners();
    GCOwnerItems[GCOwnerCount++] = owner;
}
inline void PopGCOwner()
{
    if (GCOwnerCount > 0) --GCOwnerCount;
}
inline ScriptObject* GCOwnerTop() { return GCOwnerCount > 0 ? GCOwnerItems[GCOwnerCount - 1] : nullptr; }

// Keeps a container on the GC owner stack for the scope's lifetime (also
// when a runtime error unwinds through it).
struct GCOwnerScope {
    explicit GCOwnerScope(ScriptObject* owner) { PushGCOwner(owner); }
    ~GCOwnerScope() { PopGCOwner(); }
    GCOwnerScope(const GCOwnerScope&) = delete;
    GCOwnerScope& operator=(const GCOwnerScope&) = delete;
};

// The barrier's work once it is known that a store may matter: a cycle is
// tracing, or the value is younger than the container may count.
[[gnu::noinline]] void GCRecordStore(ScriptObject* container, ScriptObject* value);
// Records that `container` now references `value`. The usual store, outside
// a tracing cycle, of a value no younger than the container (counted one
// generation up while a compaction may be about to promote it) records
// nothing, and is decided here.
inline void GCWriteBarrier(ScriptObject* container, ScriptObject* value)
{
    if (container == nullptr || value == nullptr) return;
    if (!GCState.tracing && value->generation >= container->generation + (GCState.promoteBelow > 0 ? 1 : 0)) return;
    GCRecordStore(container, value);
}
void GCAddToRememberedSet(ScriptObject* object, bool forced);
// Called as a cycle ends, with the remembered list empty. A cycle needs
// room for the most entries it held at once, whatever the number of objects
// it marked. Once a few cycles in a row have needed half of the list's room
// or less, the list shrinks to the most they needed (a power of two): a
// cycle marking a large structure leaves no room behind that the next ones
// do not use, while a game that needs the same room every cycle keeps it.
void GCFitRememberedList();
// Queues a continuation entry for the elements of a marked array past
// GC_ARRAY_SLICE of them from index `from`, if any, then those elements
// from `from` on above it: marking takes them, and what they reach, before
// the rest.
void GCQueueArrayElements(RefArray* array, int32_t from);
// Called for each object given a handle: one in a free slot of the range a
// cycle collects is marked in that cycle, so the sweep keeps it and stores
// into it are recorded as stores into a marked object.
void GCAdmitNewObjectMarking(ScriptObject* object);
inline void GCAdmitNewObject(ScriptObject* object)
{
    ++GCState.objectsMade;
    if (GCState.marking) GCAdmitNewObjectMarking(object);
}
// An object is given its first weak reference: during a survey it was
// reached by the game, and is kept by the cycle.
inline void GCNoteWeakTarget(ScriptObject* object)
{
    if (GCState.surveying) GCAddToRememberedSet(object, false);
}
// Removes an object from the entry sets of generations 0 up to its own.
void GCRemoveFromEntrySets(ScriptObject* object);
