#include "vm/gc_collector.h"
#include "vm/vm_exception.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/prefetch.h"
#include "core/timing.h"
#include "value/method_object.h"
#include "value/object_free.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/gc_internal.h"

GCControl GCCtl;

int64_t GCNow()
{
    return GCCtl.clock != nullptr ? GCCtl.clock() : Timing_Time();
}

GCPendingList::~GCPendingList()
{
    MemoryManager::Free(items);
    MemoryManager::Free(sweeps);
    MemoryManager::Free(handles);
}

void GCPendingList::Append(ScriptObject* object, uint32_t sweep, int32_t handle)
{
    if (count >= capacity) {
        const int32_t next = capacity == 0 ? 256 : capacity * 2;
        items = static_cast<ScriptObject**>(MemoryManager::Realloc(items, sizeof(ScriptObject*) * static_cast<size_t>(next)));
        sweeps = static_cast<uint32_t*>(MemoryManager::Realloc(sweeps, sizeof(uint32_t) * static_cast<size_t>(next)));
        handles = static_cast<int32_t*>(MemoryManager::Realloc(handles, sizeof(int32_t) * static_cast<size_t>(next)));
        capacity = next;
    }
    items[count] = object;
    sweeps[count] = sweep;
    handles[count] = handle;
    ++count;
}

GCHandleList::~GCHandleList()
{
    MemoryManager::Free(items);
}

void GCHandleList::Append(int32_t handle)
{
    if (count >= capacity) {
        capacity = capacity == 0 ? 256 : capacity * 2;
        items = static_cast<int32_t*>(MemoryManager::Realloc(items, sizeof(int32_t) * static_cast<size_t>(capacity)));
    }
    items[count++] = handle;
}

GCWorkerList::~GCWorkerList()
{
    while (head != nullptr) {
        GCWorkerChunk* next = head->next;
        MemoryManager::Free(head);
        head = next;
    }
}

void GCWorkerList::AddChunk(GCWorkerChunk*& spare)
{
    // The list the worker has finished gives its chunks back before a new
    // one is allocated: a sweep that gathers more than the spares hold (the
    // game's last collection sweeps everything) takes new memory only for
    // what goes beyond both.
    if (spare == nullptr && !GCWorkerBehind()) GCCtl.workerHanded.Release(spare);
    GCWorkerChunk* chunk = spare;
    if (chunk != nullptr) spare = chunk->next;
    else chunk = static_cast<GCWorkerChunk*>(MemoryManager::Alloc(sizeof(GCWorkerChunk), false));
    chunk->next = nullptr;
    chunk->count = 0;
    chunk->claim.store(kChunkUnclaimed, std::memory_order_relaxed);
    if (tail != nullptr) tail->next = chunk;
    else head = chunk;
    tail = chunk;
}

GCWorkerChunk* GCWorkerList::TakeHead()
{
    GCWorkerChunk* chunk = head;
    if (chunk == nullptr) return nullptr;
    head = chunk->next;
    if (head == nullptr) tail = nullptr;
    count -= chunk->count;
    chunk->next = nullptr;
    return chunk;
}

void GCWorkerList::Release(GCWorkerChunk*& spare)
{
    if (tail != nullptr) {
        tail->next = spare;
        spare = head;
    }
    head = tail = nullptr;
    count = 0;
    holdsOthers = false;
}

void GCWorkerList::Take(GCWorkerList& from)
{
    head = from.head;
    tail = from.tail;
    count = from.count;
    holdsOthers = from.holdsOthers;
    from.head = from.tail = nullptr;
    from.count = 0;
    from.holdsOthers = false;
}

ScriptObject* GCPendingList::Take(int32_t* handle)
{
    if (head >= count) return nullptr;
    if (handle != nullptr) *handle = handles[head];
    ScriptObject* object = items[head++];
    if (head == count) head = count = 0;
    return object;
}

void GCCheckSweptHandle(const ScriptObject* object, int32_t handle)
{
    if (handle >= 0 && object->handle != handle)
        MainConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->handle, handle);
}

void GCClearSweptHandle(ScriptObject* object, int32_t handle)
{
    if (handle < 0) return;
    GCCheckSweptHandle(object, handle);
    object->handle = -1;
}

namespace {

GCRootSource g_RootSource;

int32_t BitCount()
{
    return GCCtl.bitsetWords * 32;
}

bool IsMarkedBit(int32_t handle)
{
    return handle >= 0 && handle < BitCount() && (GCCtl.bitset[handle >> 5] & (1u << (handle & 31))) != 0;
}

void SizeBitset()
{
    const int32_t words = (ObjectSlotTable_Capacity() + 31) / 32;
    if (words > GCCtl.bitsetWords) {
        GCCtl.bitset = static_cast<uint32_t*>(
            MemoryManager::Realloc(GCCtl.bitset, sizeof(uint32_t) * static_cast<size_t>(words)));
        std::memset(GCCtl.bitset + GCCtl.bitsetWords, 0, sizeof(uint32_t) * static_cast<size_t>(words - GCCtl.bitsetWords));
        GCCtl.bitsetWords = words;
    }
    if (!GCState.marking && GCCtl.bitsetWords > 0)
        std::memset(GCCtl.bitset, 0, sizeof(uint32_t) * static_cast<size_t>(GCCtl.bitsetWords));
    GCState.markBits = GCCtl.bitset;
    GCState.markBitCount = BitCount();
}

void ClearRememberedList()
{
    for (int32_t i = 0; i < GCState.rememberedCount; ++i)
        if (GCState.remembered[i].object != nullptr) GCState.remembered[i].object->flags &= ~OBJ_QUEUED;
    GCState.rememberedCount = 0;
}

void EndCycle()
{
    ClearRememberedList();
    GCFitRememberedList();
    GCState.marking = false;
    GCState.tracing = false;
    GCState.surveying = false;
    GCCtl.disposed.count = 0;
    GCCtl.disposedKept = 0;
    GCCtl.notPlain.count = 0;
    GCState.rangeLow = GCState.rangeHigh = 0;
    GCState.promoteBelow = 0;
    GCState.promoteLow = 0;
    GCState.promoteHigh = -1;
    GCState.compacting = false;
    GCCtl.phase = GCPhase::Mark;
}

// True while the cycle in progress sweeps or compacts: it is past dropping.
bool CycleSweeping()
{
    return GCState.marking && (GCCtl.phase == GCPhase::Sweep || GCCtl.phase == GCPhase::Compact);
}

// Drops a cycle that is still marking or surveying.
void AbandonMarking()
{
    if (!GCState.marking || CycleSweeping()) return;
    GCState.highestGenerationToMark = 5;
    EndCycle();
}

void AddEngineRoot(ScriptObject* object)
{
    if (object == nullptr) return;
    GCGeneration& gen = GCState.generations[GCState.cycleGeneration];
    if (gen.engineRootCount >= gen.engineRootCapacity) {
        const int32_t next = gen.engineRootCapacity == 0 ? 8 : gen.engineRootCapacity * 2;
        gen.engineRoots = static_cast<ScriptObject**>(
            MemoryManager::Realloc(gen.engineRoots, sizeof(ScriptObject*) * static_cast<size_t>(next)));
        gen.engineRootCapacity = next;
    }
    gen.engineRoots[gen.engineRootCount++] = object;
    GCAddToRememberedSet(object, true);
}

// Queues the global object and the object container when the cycle covers
// their generation: they are the roots of everything scripts keep.
void QueueGlobalRoots(int32_t g)
{
    if (GlobalObject != nullptr && GlobalObject->generation <= g) GCAddToRememberedSet(GlobalObject, true);
    if (TheObjectContainer != nullptr && TheObjectContainer->generation <= g)
        GCAddToRememberedSet(TheObjectContainer, true);
}

void StartCycle(int32_t g)
{
    ++GCState.epoch;
    GCState.cycleGeneration = g;
    GCState.generations[g].traversalTime = 0;
    GCCtl.stepStart = GCNow();
    int32_t low = INT32_MAX;
    int32_t high = -1;
    for (int32_t k = 0; k <= g; ++k) {
        low = std::min(low, GCState.generations[k].lowestHandle);
        high = std::max(high, GCState.generations[k].highestHandle);
    }
    if (high < low) low = high = 0;
    else high += 1;
    GCState.rangeLow = low;
    GCState.rangeHigh = high;
    std::fill(GCState.bornLow, GCState.bornLow + GC_GENERATION_COUNT, INT32_MAX);
    std::fill(GCState.bornHigh, GCState.bornHigh + GC_GENERATION_COUNT, -1);
    ClearRememberedList();
    GCState.marking = true;
    GCState.tracing = true;
    GCCtl.phase = GCPhase::Mark;
    GCState.objectsTouched = 0;
    GCCtl.longLivedMarked = 0;
    GCState.highestGenerationToMark = g;

    int32_t oldest = 0;
    int32_t cursor = 0;
    auto& entrySet = GCState.generations[g].entrySet;
    while (auto* slot = entrySet.Next(cursor)) {
        ScriptObject* object = slot->value;
        if (object->generation == g)
            oldest = std::max(oldest, static_cast<int32_t>(GCState.epoch - object->creationEpoch));
        if (object->generation <= g && g < GC_GENERATION_COUNT - 1) {
            // A container that promotion has brought into the covered
            // generations is marked only if it is reachable.
            entrySet.RemoveAt(cursor - 1);
            --cursor;
            continue;
        }
        const bool wasQueued = (object->flags & OBJ_QUEUED) != 0;
        GCAddToRememberedSet(object, true);
        if (!wasQueued && (object->flags & OBJ_QUEUED) != 0)
            GCState.remembered[GCState.rememberedCount - 1].force = GC_ENTRY_ROOT;
    }
    GCState.generations[g].oldestAge = oldest;
    QueueGlobalRoots(g);
}

// Fetches the object marking takes next, unless the one it marks now
// queues children.
void FetchAhead()
{
    const int32_t count = GCState.rememberedCount;
    ScriptObject_FetchAhead(count > 0 ? GCState.remembered[count - 1].object : nullptr, nullptr);
}

// Pacing. A step works until its budget is spent and it has done its least
// work. Marking's least work tracks the growth of live objects, but marking
// stops at kMarkLimit microseconds (or the budget, when the game set a
// longer one) whatever it owes. A sweep or a compaction visits at least
// kHandlesPerObjectMade handles for each object made since the previous
// step, but never has to visit more than 1/kSweepSteps (1/kCompactSteps) of
// its range: its steps take time in proportion to the game's allocation,
// never a whole range at once, and a cycle covers its range sooner than the
// game fills the next one, so the garbage of a game making objects by the
// hundred thousand a frame is reused within a few frames. Past kMarkLimit a
// sweep or compaction step stops too once it has visited one handle per
// object made: it still keeps pace with the game, and only the catching up
// waits for later frames. The step in which marking completes has spent
// part of its time marking: it begins the sweep only before the limit, and
// its sweep stops at the limit whatever it owes (a first sweep of a heap
// that has just grown, on memory new to the processor, reaches its handles
// slowly); the sweep's next steps visit two handles per object made, which
// makes up for it. kCeilingMargin microseconds past the limit a sweep or
// compaction step stops whatever it owes, unless the step before it was cut
// short so: one step reaching its handles slowly does not hold its frame,
// and a game making more than a step can keep pace with still gets it every
// other frame.
constexpr int64_t kMarkLimit = 3000;
constexpr int64_t kCeilingMargin = 500;
constexpr int32_t kHandlesPerObjectMade = 2;
constexpr int32_t kSweepSteps = 2;
constexpr int32_t kCompactSteps = 8;
// How many handles ahead the survey fetches the objects it will read.
constexpr int32_t kSurveyFetchAhead = 32;
// The disposed objects queued for marking at a time, and how many places
// ahead the queuing fetches them.
constexpr int32_t kDisposedSlice = 256;
constexpr int32_t kDisposedFetchAhead = 8;
constexpr int32_t kLeastPerStep = 1024;
// Handles visited between two readings of the clock.
constexpr int32_t kHandlesPerClockRead = 256;
// Objects marked between two readings of the clock. Marking has no least
// work of its own beyond the growth of live objects: marking an object may
// wait on memory the processor has not seen for a while (a large heap is
// mostly such), so a fixed number of them could take milliseconds.
constexpr int32_t kMarksPerClockRead = 32;

// A collection inside an event is due once the objects made since the last
// cycle ended pass a quarter of the live objects, and at least the least number of
// them (and as many since the frame began): the heap stays within about one
// and a quarter times what is live, and a game that makes a few thousand
// objects a frame leaves its collecting to the frames. The least starts at
// kEventFirst and rises by as many after each frame in which a collection
// ran inside an event, up to kEventLeast: the memory the collections reuse
// is new to the process, and each page of it costs a fault when first
// written, so the heap of a game that makes garbage this fast grows to its
// size over a few frames rather than in its first. A collection that frees
// less than half the objects made since the last cycle ended shows a game
// that keeps what it makes: the least is kEventLeast from then on. It is
// due as well once the memory held in large blocks and pool elements (long
// arrays and texts, array storage of up to 16 KB) has grown past twice its
// lowest point since the last cycle ended, and by kEventLeastBytes: a game
// that drops a few large values at a time is collected by their size.
constexpr int32_t kEventFirst = 4096;
constexpr int32_t kEventLeast = 16384;
constexpr int32_t kEventRampFrames = kEventLeast / kEventFirst - 1;
constexpr int32_t kEventLiveShare = 4;
constexpr int64_t kEventLeastBytes = int64_t{32} << 20;

// The least number of objects made before a collection inside an event.
int32_t EventLeast()
{
    return kEventFirst * (GCCtl.eventFrames + 1);
}

// Runs under the memory manager's lock, on the main thread.
void NoteMemoryGrowth()
{
    GCState.collectAt = GCState.objectsMade;
    GCCtl.memoryGrew = true;
}

void ScheduleEventCollection()
{
    const int32_t live = ObjectSlotTable_Used();
    const int32_t after = GCCtl.eventAllowed ? std::max(EventLeast(), live / kEventLiveShare) : INT32_MAX;
    GCState.collectAt = GCState.objectsMade + static_cast<uint32_t>(after);
    GCCtl.madeAtSchedule = GCState.objectsMade;
    GCCtl.memoryGrew = false;
    MemoryManager::WatchGrowth(kEventLeastBytes, GCCtl.eventAllowed ? NoteMemoryGrowth : nullptr);
}

// The least number of handles a sweep or compaction step visits in a range
// of `size` handles covered in at least `steps` steps.
int32_t LeastHandles(int32_t size, int32_t steps)
{
    return std::max(kLeastPerStep, std::min(GCCtl.leastHandles, (size + steps - 1) / steps));
}

// True when the step is over, having done `done` units of work of its least
// `least`, or `paced` of them and past the limit, or any past the ceiling;
// never before `floor` units.
bool StepOver(int32_t done, int32_t least, int32_t paced, int32_t floor = kLeastPerStep)
{
    if (done < floor) return false;
    const int64_t now = GCNow();
    if ((done >= paced && now > GCCtl.limit) || (done >= least && now > GCCtl.deadline)) return true;
    if (now <= GCCtl.ceiling) return false;
    GCCtl.cutShort = true;
    return true;
}

// The handles a sweep or compaction step visits before the limit may end it:
// one per object made since the previous step, within its least work.
int32_t PacedHandles(int32_t least)
{
    return std::min(least, GCCtl.leastHandles / kHandlesPerObjectMade);
}

// A compaction promotes a survivor of generation 0 only once it has lived
// through kPromoteAge cycles: what a script is still building when a cycle
// runs inside its event stays young, and goes with the next young cycle
// once the script lets go of it, rather than waiting for an older one.
constexpr uint32_t kPromoteAge = 3;

bool OldEnoughToPromote(const ScriptObject* object)
{
    return object->generation > 0 || GCState.epoch - object->creationEpoch >= kPromoteAge;
}

// An object of generation 0 that has lived through kLongLivedAge cycles is
// taken to live long: a young cycle that spends most of its marking on such
// objects, and on at least kLongLivedWorthACycle of them, is followed by a
// cycle of generation 2, whose compaction promotes them, rather than have
// every young cycle mark them again until the statistics promote them. From
// then on, until a cycle of generation 3 or more carries them on, at least
// one cycle in kYoungCyclesBetweenOlder covers generation 1: what the game
// lets go of after the promotion waits that many cycles at most.
constexpr uint32_t kLongLivedAge = 8;
constexpr int32_t kLongLivedWorthACycle = 4096;
constexpr int32_t kYoungCyclesBetweenOlder = 16;

// Marks from the remembered list, last entry first; false when the step
// ended first. A large array's slice counts as a clock reading's worth of
// entries: its elements may each wait on memory.
bool ProcessRemembered(int32_t g, int32_t minWork, bool restart)
{
    int32_t done = 0;
    int32_t sinceClock = 0;
    while (GCState.rememberedCount > 0) {
        const GCRememberedEntry entry = GCState.remembered[--GCState.rememberedCount];
        FetchAhead();
        if (entry.object != nullptr) {
            GCState.forceMark = entry.force != 0;
            GCState.youngestReached = INT32_MAX;
            GCState.arrayContinuation = -1;
            bool marked = true;
            if (entry.resume > 0) {
                GCState.youngestReached = entry.youngest;
                GCQueueArrayElements(static_cast<RefArray*>(entry.object), entry.resume);
            } else {
                ScriptObject* object = entry.object;
                marked = object->Mark(GCCtl.bitset, BitCount());
                object->flags &= ~OBJ_QUEUED;
                // What a survey keeps from disposed objects is garbage
                // waiting for a later cycle, however old.
                if (marked && object->generation == 0 && !GCState.surveying &&
                    GCState.epoch - object->creationEpoch >= kLongLivedAge)
                    ++GCCtl.longLivedMarked;
            }
            GCState.forceMark = false;
            if (GCState.arrayContinuation >= 0 || entry.resume > 0) sinceClock = kMarksPerClockRead - 1;
            if (GCState.arrayContinuation >= 0) {
                // Whether the array stays in the entry set waits for its last slice.
                GCState.remembered[GCState.arrayContinuation].force = entry.force;
            } else if (entry.force == GC_ENTRY_ROOT && marked) {
                // An entry-set container that no longer refers to the
                // covered generations leaves the set: the barrier puts it
                // back when a young object is stored into it again.
                const bool storedYoung = (entry.object->flags & OBJ_STORED_YOUNG) != 0;
                entry.object->flags &= ~OBJ_STORED_YOUNG;
                if (GCState.youngestReached > g && !storedYoung) GCState.generations[g].entrySet.Remove(entry.object);
            }
        }
        GCState.rememberedFront = std::max(GCState.rememberedFront, GCState.rememberedCount);
        ++done;
        if (!restart && ++sinceClock >= kMarksPerClockRead) {
            sinceClock = 0;
            if (StepOver(done, minWork, 0, 0)) {
                GCState.generations[g].traversalTime += GCNow() - GCCtl.stepStart;
                return false;
            }
        }
    }
    return true;
}

void CallDisposeValue(ScriptObject* object, const RValue* value)
{
    if (KindOf(*value) != VALUE_OBJECT || value->pObj == nullptr || value->pObj->objectKind != OBJECT_KIND_METHOD)
        return;
    RValue result;
    InitUndefined(result);
    CallMethod(AsInstance(object), AsInstance(object), &result, value->pObj, 0, nullptr);
    FreeRValue(&result);
}

// Narrows the handle ranges of generations 0..g to the survivors the sweep
// saw inside [low, high) (`survivorLow`/`survivorHigh` per generation) and
// the objects born inside it during the cycle, plus whatever part of each
// range lies outside [low, high): objects born during the cycle took handles
// there too.
void NarrowRanges(int32_t g, const int32_t* survivorLow, const int32_t* survivorHigh)
{
    const int32_t low = GCState.rangeLow;
    const int32_t high = GCState.rangeHigh;
    for (int32_t k = 0; k <= g; ++k) {
        GCGeneration& gen = GCState.generations[k];
        int32_t lo = std::min(survivorLow[k], GCState.bornLow[k]);
        int32_t hi = std::max(survivorHigh[k], GCState.bornHigh[k]);
        if (gen.lowestHandle < low) {
            lo = std::min(lo, gen.lowestHandle);
            hi = std::max(hi, std::min(gen.highestHandle, low - 1));
        }
        if (gen.highestHandle >= high) {
            lo = std::min(lo, std::max(gen.lowestHandle, high));
            hi = std::max(hi, gen.highestHandle);
        }
        gen.lowestHandle = hi < 0 ? 0x7FFFFFFF : lo;
        gen.highestHandle = hi;
    }
}

// Eight slot records at once, as one word.
uint64_t MetaWord(const uint8_t* meta, int32_t h)
{
    uint64_t word;
    std::memcpy(&word, meta + h, sizeof word);
    return word;
}

// The bytes of a slot-record word that hold an object the survey visits:
// one that is not plain (occupied bit set, plain bit clear) or, with
// `dispose`, one that may hold a dispose method: zero when there is none.
uint64_t SurveyedBytes(uint64_t word, bool dispose)
{
    constexpr uint64_t kOccupied = 0x8080808080808080ull;
    constexpr uint64_t kPlain = 0x0808080808080808ull;
    constexpr uint64_t kDispose = 0x4040404040404040ull;
    static_assert(SLOT_OCCUPIED == 0x80 && SLOT_PLAIN == 0x08 && SLOT_DISPOSE == 0x40);
    const uint64_t notPlain = (word & kOccupied) & ~((word & kPlain) << 4);
    return dispose ? notPlain | (word & kDispose) : notPlain;
}

void RemoveFromYoungerSets(ScriptObject* object, int32_t g)
{
    // Generation g's own entry set holds only this cycle's roots, all of
    // them marked: an unreachable object can be in the younger sets only.
    for (int32_t younger = 0; younger < g; ++younger) GCState.generations[younger].entrySet.Remove(object);
}

// Hands a swept object on for finalising: to the worker's next list, or to
// the main thread's pending lists by kind. `handle` is the slot it was swept
// from when its handle field is still to be cleared, else -1.
void Dispatch(ScriptObject* object, int32_t handle, bool plain, uint32_t sweep)
{
    if (GCCtl.sweepToWorker) GCCtl.workerGathered.Append(object, handle, GCCtl.spareChunks);
    else if (plain || IsPooledKind(object->objectKind)) GCCtl.pendingPooled.Append(object, sweep, handle);
    else if (object->objectKind == OBJECT_KIND_ARRAY) GCCtl.pendingArrays.Append(object, sweep);
    else GCCtl.pendingOther.Append(object, sweep);
}

// Starts the survey of the covered handle range once marking is complete.
// Dispose methods are looked for when the game has the "@@Dispose@@" name
// (no object can hold such a member without it) and may run.
void BeginSurvey()
{
    GCControl& c = GCCtl;
    c.surveyCursor = GCState.rangeLow;
    c.surveyEnd = std::min(GCState.rangeHigh, ObjectSlotTable_Capacity());
    c.disposeId = c.callDispose ? Variable_DisposeId() : -1;
    c.disposed.count = 0;
    c.disposedKept = 0;
    c.disposedOldest = -1;
    c.notPlain.count = 0;
    GCState.surveying = true;
    c.phase = GCPhase::Survey;
}

// Runs the dispose method of an unreachable object, if it has one and has
// not been disposed; true when it had one. A collection inside an event runs
// none: the object is kept, not disposed, for a cycle between frames.
bool RunDisposeMethod(ScriptObject* object)
{
    if ((object->flags & OBJ_DISPOSED) != 0) return false;
    RValue* dispose = object->GetDisposeMethod(GCCtl.disposeId);
    if (dispose == nullptr || KindOf(*dispose) == VALUE_UNSET) return false;
    if (GCCtl.inEvent) return true;
    object->flags |= OBJ_DISPOSED;
    RValue method = *dispose;
    CallDisposeValue(object, &method);
    return true;
}

// Whether a collection inside an event frees an unreachable object that is
// not plain: only script values do. The engine's objects (instances,
// sequences, effects, ...) leave engine lists when freed, which native code
// below the event may be walking; they are kept, with what they reach, for
// a cycle between frames.
bool FreedInEvent(const ScriptObject* object)
{
    const int32_t kind = object->objectKind;
    return kind != OBJECT_KIND_INSTANCE && kind <= OBJECT_KIND_WEAKREF;
}

// Surveys the covered range from the survey's cursor on: runs the dispose
// methods of the unreachable objects, noting the objects disposed, and notes
// the unreachable objects that are not plain; false when the step ended
// first. It reads the slot records and the mark bits, eight or thirty-two
// handles at a time where it can, and reads only the objects whose record
// says they may hold a dispose method, when it looks for those. A step
// goes on past its budget, as every frame the survey takes is one more the
// cycle's garbage waits for its sweep, but stops at the limit: a survey
// that reads many objects (or runs many dispose methods) is spread over
// frames.
bool SurveySome(int32_t g, bool restart)
{
    GCControl& c = GCCtl;
    const bool dispose = c.disposeId >= 0;
    const int32_t end = c.surveyEnd;
    const uint32_t* bits = c.bitset;
    int32_t h = c.surveyCursor;
    int32_t done = 0;
    int32_t checkAt = 0;
    ObjectSlotView table = ObjectSlotTable_View();
    while (h < end) {
        if ((h & 31) == 0 && h + 32 <= end && bits[h >> 5] == ~0u) {
            h += 32;
            done += 32;
        } else if ((h & 7) == 0 && h + 8 <= end && SurveyedBytes(MetaWord(table.meta, h), dispose) == 0) {
            h += 8;
            done += 8;
        } else {
            if (dispose && h + kSurveyFetchAhead < end) {
                const auto ahead = [&table](int32_t at) {
                    return (table.meta[at] & SLOT_DISPOSE) != 0 ? table.objects[at] : nullptr;
                };
                ScriptObject_FetchAhead(ahead(h + kSurveyFetchAhead), ahead(h + kSurveyFetchAhead / 4));
            }
            const uint8_t meta = table.meta[h];
            if ((meta & SLOT_OCCUPIED) != 0 && (meta & SLOT_GENERATION) <= g && (bits[h >> 5] & (1u << (h & 31))) == 0) {
                bool kept = false;
                if (dispose && (meta & SLOT_DISPOSE) != 0 && RunDisposeMethod(table.objects[h])) {
                    c.disposed.Append(h);
                    kept = true;
                    if (c.inEvent) c.keptForFrames = std::max(c.keptForFrames, g);
                    checkAt = done;
                    // The table moves when a dispose method makes objects.
                    table = ObjectSlotTable_View();
                }
                if ((meta & SLOT_PLAIN) == 0) {
                    if (!c.inEvent || FreedInEvent(table.objects[h])) c.notPlain.Append(h);
                    else if (!kept) {
                        c.disposed.Append(h);
                        c.keptForFrames = std::max(c.keptForFrames, g);
                    }
                }
            }
            ++h;
            ++done;
        }
        if (!restart && done >= checkAt) {
            checkAt = done + kHandlesPerClockRead;
            if (StepOver(done, INT32_MAX, 0)) break;
        }
    }
    c.surveyCursor = h;
    return h >= end;
}

// Queues the next slice of the objects the survey disposed, for marking.
// Marking takes them up a slice at a time: reading each of them may wait on
// memory, and a survey may dispose objects by the hundred thousand.
void KeepDisposed(int32_t g)
{
    GCControl& c = GCCtl;
    const ObjectSlotView table = ObjectSlotTable_View();
    const int32_t end = std::min(c.disposed.count, c.disposedKept + kDisposedSlice);
    for (int32_t i = c.disposedKept; i < end; ++i) {
        if (i + kDisposedFetchAhead < end) {
            const ScriptObject* ahead = table.objects[c.disposed.items[i + kDisposedFetchAhead]];
            if (ahead != nullptr) Prefetch_ForWrite(ahead);
        }
        const int32_t h = c.disposed.items[i];
        if ((table.meta[h] & SLOT_OCCUPIED) != 0 && (table.meta[h] & SLOT_GENERATION) <= g) {
            GCAddToRememberedSet(table.objects[h], false);
            if (!c.inEvent) c.disposedOldest = std::max<int32_t>(c.disposedOldest, table.meta[h] & SLOT_GENERATION);
        }
    }
    c.disposedKept = end;
}

// Starts the sweep of the covered generations once the survey is over. The
// unreachable objects that are not plain leave at once: their PreFree clears
// the weak references to them and takes them off the engine's lists, so
// nothing reaches them when the game runs before the sweep is over. Those
// the survey noted are taken when still unmarked and in their slots (an
// object made in a freed slot of the range since is marked). A plain object
// is reached by nothing but other garbage and is left for the sweep's steps,
// which decide from the slot table's record of each slot and do not read it
// (whoever finalises it clears its handle field).
void BeginSweep(int32_t g)
{
    GCControl& c = GCCtl;
    GCState.generations[g].objectsCollected = 0;
    c.sweepToWorker = GCWorkerActive();
    const uint32_t sweep = ++c.sweepNumber;
    std::fill(c.survivorLow, c.survivorLow + GC_GENERATION_COUNT, INT32_MAX);
    std::fill(c.survivorHigh, c.survivorHigh + GC_GENERATION_COUNT, -1);
    c.sweepYoungerSets = false;
    for (int32_t younger = 0; younger < g; ++younger)
        c.sweepYoungerSets |= GCState.generations[younger].entrySet.Count() > 0;
    const ObjectSlotView table = ObjectSlotTable_View();
    c.sweepCursor = GCState.rangeLow;
    c.sweepEnd = std::min(GCState.rangeHigh, table.capacity);
    for (int32_t i = 0; i < c.notPlain.count; ++i) {
        const int32_t h = c.notPlain.items[i];
        const uint8_t meta = table.meta[h];
        if ((meta & SLOT_OCCUPIED) == 0 || (meta & SLOT_PLAIN) != 0 || (meta & SLOT_GENERATION) > g || IsMarkedBit(h))
            continue;
        ScriptObject* object = table.objects[h];
        if (c.sweepYoungerSets) RemoveFromYoungerSets(object, g);
        object->PreFree();
        GCClearSweptHandle(object, h);
        ObjectSlotTable_EmptyHandle(h);
        c.held.Append(object, sweep);
        ++GCState.generations[g].objectsCollected;
    }
    c.notPlain.count = 0;
    c.phase = GCPhase::Sweep;
}

// Sweeps the plain unreachable objects from the sweep's cursor on, and
// records where the survivors are; false when the step ended first. In the
// step that marked (`marked`), nothing keeps the sweep going past the limit.
bool SweepSome(int32_t g, bool restart, bool marked)
{
    GCControl& c = GCCtl;
    const ObjectSlotView table = ObjectSlotTable_View();
    const uint32_t* bits = GCCtl.bitset;
    const int32_t least = LeastHandles(c.sweepEnd - GCState.rangeLow, kSweepSteps);
    const int32_t paced = marked ? 0 : PacedHandles(least);
    const uint32_t sweep = c.sweepNumber;
    // Read once: nothing the loop calls changes them.
    const int32_t end = c.sweepEnd;
    const bool youngerSets = c.sweepYoungerSets;
    const bool toWorker = c.sweepToWorker;
    int32_t h = c.sweepCursor;
    int32_t done = 0;
    int32_t checkAt = 0;
    // The slots emptied here, each an object collected, are counted out of
    // the table and into the generation at the end.
    int32_t emptied = 0;
    int32_t firstEmptied = h;
    while (h < end) {
        if ((h & 7) == 0 && h + 8 <= end && MetaWord(table.meta, h) == 0) {
            h += 8;
            done += 8;
        } else {
            const uint8_t meta = table.meta[h];
            const int32_t k = meta & SLOT_GENERATION;
            if (meta != 0 && k <= g) {
                if ((bits[h >> 5] & (1u << (h & 31))) != 0) {
                    c.survivorLow[k] = std::min(c.survivorLow[k], h);
                    c.survivorHigh[k] = std::max(c.survivorHigh[k], h);
                } else {
                    ScriptObject* object = table.objects[h];
                    if (youngerSets) RemoveFromYoungerSets(object, g);
                    table.objects[h] = nullptr;
                    table.meta[h] = 0;
                    if (emptied++ == 0) firstEmptied = h;
                    if (toWorker) c.workerGathered.Append(object, h, c.spareChunks);
                    else Dispatch(object, h, true, sweep);
                }
            }
            ++h;
            ++done;
        }
        if (!restart && done >= checkAt) {
            checkAt = done + kHandlesPerClockRead;
            if (StepOver(done, least, paced)) break;
        }
    }
    ObjectSlotTable_NoteEmptied(emptied, firstEmptied);
    GCState.generations[g].objectsCollected += emptied;
    c.sweepCursor = h;
    return h >= end;
}

// Ends the sweep: the objects that are not plain follow the plain ones, the
// generations' ranges shrink to the survivors and the worker gets its list.
void EndSweep(int32_t g)
{
    GCControl& c = GCCtl;
    // A worker stopped since the sweep began leaves the finalising here.
    if (c.sweepToWorker && !GCWorkerRunning()) {
        c.sweepToWorker = false;
        GCWorkerList& gathered = c.workerGathered;
        for (GCWorkerChunk* chunk = gathered.head; chunk != nullptr; chunk = chunk->next)
            for (int32_t i = 0; i < chunk->count; ++i) Dispatch(chunk->objects[i], chunk->handles[i], true, c.sweepNumber);
        gathered.Release(c.spareChunks);
    }
    while (c.held.Size() > 0) {
        const uint32_t sweep = c.held.NextSweep();
        Dispatch(c.held.Take(), -1, false, sweep);
    }
    NarrowRanges(g, c.survivorLow, c.survivorHigh);
    if (c.sweepToWorker && c.workerGathered.count > 0) GCHandOver(false);
    else if (!c.sweepToWorker) c.collectionTime.store(0, std::memory_order_relaxed);
}

// The containers that referred to generation k's objects refer to
// generation k + 1's once the compaction has promoted them. Generation 0
// keeps its set: the objects too young to be promoted stay in it.
void PromoteEntrySets(int32_t g)
{
    for (int32_t k = g - 2; k >= 0; --k) {
        auto& from = GCState.generations[k].entrySet;
        auto& to = GCState.generations[k + 1].entrySet;
        int32_t cursor = 0;
        while (auto* slot = from.Next(cursor)) to.Insert(slot->key, slot->value);
        if (k > 0) from.Init(from.Capacity());
    }
}

void WidenRange(ScriptObject* object)
{
    const int32_t gi = std::clamp<int32_t>(object->generation, 0, GC_GENERATION_COUNT - 1);
    GCGeneration& gen = GCState.generations[gi];
    gen.lowestHandle = std::min(gen.lowestHandle, object->handle);
    gen.highestHandle = std::max(gen.highestHandle, object->handle);
}

// Starts promoting the young survivors by one generation and sliding every
// object of the covered generations' combined handle range down into the
// lowest free slots; false when that range is empty. New objects keep out of
// the range until the compaction is over, and the write barrier counts the
// objects not reached yet in the generation they are about to have.
bool BeginCompaction(int32_t g)
{
    int32_t low = INT32_MAX;
    int32_t high = -1;
    for (int32_t k = 0; k <= g; ++k) {
        GCGeneration& gen = GCState.generations[k];
        low = std::min(low, gen.lowestHandle);
        high = std::max(high, gen.highestHandle);
        gen.lowestHandle = 0x7FFFFFFF;
        gen.highestHandle = -1;
    }
    high = std::min(high, ObjectSlotTable_Capacity() - 1);
    if (high < low) return false;
    GCState.rangeLow = low;
    GCState.rangeHigh = high + 1;
    GCState.promoteLow = low;
    GCState.promoteHigh = high;
    GCState.promoteBelow = g - 1;
    GCCtl.compactNext = low;
    GCCtl.compactHigh = high;
    GCState.compacting = true;
    GCCtl.phase = GCPhase::Compact;
    return true;
}

// True when `object`, an object of generation 0 that the compaction of a
// cycle covering generations 0..g promotes at handle h, may refer to an
// object left in generation 0 once the compaction is over. A plain struct
// refers to others through its prototype and members alone: each of them is
// older, promoted already (at a handle below h) or about to be (above h,
// old enough), or not left young. Other kinds keep references elsewhere and
// are taken to hold young ones.
bool MayReferToYoung(const ScriptObject* object, uint8_t meta, int32_t g, int32_t h)
{
    if ((meta & SLOT_PLAIN) == 0 || object->slots != nullptr || object->weakRefCount != 0) return true;
    const auto staysYoung = [&](const ScriptObject* other) {
        if (other == nullptr || other == object || other->generation > 0) return false;
        return !(other->handle > h && other->handle <= GCCtl.compactHigh && g - 1 > 0 && OldEnoughToPromote(other));
    };
    if (staysYoung(object->prototype)) return true;
    if (object->propertyMap == nullptr) return false;
    int32_t cursor = 0;
    while (const auto* slot = object->propertyMap->Next(cursor)) {
        const RValue* value = slot->value;
        const uint32_t k = KindOf(*value);
        if ((k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR) && staysYoung(value->pObj)) return true;
    }
    return false;
}

// Promotes and moves the objects from the compaction's cursor on; false when
// the step ended first.
bool CompactSome(int32_t g, bool restart)
{
    GCControl& c = GCCtl;
    const ObjectSlotView table = ObjectSlotTable_View();
    const int32_t least = LeastHandles(c.compactHigh + 1 - GCState.rangeLow, kCompactSteps);
    const int32_t paced = PacedHandles(least);
    int32_t done = 0;
    int32_t h = GCState.promoteLow;
    while (h <= c.compactHigh) {
        if (h + 16 <= c.compactHigh && table.objects[h + 16] != nullptr) Prefetch_ForWrite(table.objects[h + 16]);
        ScriptObject* object = table.objects[h];
        if (object != nullptr) {
            // An object kept because it was disposed is garbage waiting for
            // the next cycle between frames, which covers its generation.
            if (object->generation < g - 1 && OldEnoughToPromote(object) && (object->flags & OBJ_DISPOSED) == 0) {
                // When it may refer to objects left in generation 0, the
                // next young cycle marks from it, and drops it from the set
                // once it refers to none.
                if (object->generation == 0 && MayReferToYoung(object, table.meta[h], g, h))
                    GCState.generations[0].entrySet.Insert(object, object);
                ObjectSlotTable_SetGeneration(object, object->generation + 1);
            }
            if (c.compactNext < h) ObjectSlotTable_Move(h, c.compactNext);
            ++c.compactNext;
            WidenRange(object);
        }
        GCState.promoteLow = ++h;
        if (!restart && (++done % kHandlesPerClockRead) == 0 && StepOver(done, least, paced)) return false;
    }
    ObjectSlotTable_ClearFreeStack();
    return true;
}

// One step of finalising on the main thread; false when nothing is left.
bool FinaliseNext()
{
    GCControl& c = GCCtl;
    // An emptied array goes once no object of its sweep or an earlier one is
    // left to release a value that counts a reference to it.
    const uint32_t oldest = std::min({c.pendingPooled.NextSweep(), c.pendingOther.NextSweep(), c.pendingArrays.NextSweep()});
    if (c.emptiedArrays.NextSweep() < oldest) {
        delete static_cast<RefArray*>(c.emptiedArrays.Take());
        return true;
    }
    // The oldest sweep's objects first; within a sweep the pooled kinds, then
    // the other kinds, then the arrays.
    GCPendingList* list = nullptr;
    for (GCPendingList* candidate : {&c.pendingPooled, &c.pendingOther, &c.pendingArrays})
        if (candidate->Size() > 0 && (list == nullptr || candidate->NextSweep() < list->NextSweep())) list = candidate;
    if (list == nullptr) return false;
    if (list != &c.pendingArrays) {
        int32_t handle = -1;
        ScriptObject* object = list->Take(&handle);
        GCClearSweptHandle(object, handle);
        FreeScriptObject(object, IsPooledKind(object->objectKind));
        return true;
    }
    const uint32_t sweep = list->NextSweep();
    auto* array = static_cast<RefArray*>(list->Take());
    array->ReleaseElements();
    array->FreeProperties(false, nullptr);
    c.emptiedArrays.Append(array, sweep);
    return true;
}

// Finalises swept objects on the main thread until the step's deadline, but
// at least twice as many as the sweeps have recently taken out per frame, so
// that finalising keeps up with the garbage the game makes (and does it while
// the objects are still in the cache) and a large sweep is spread over a few
// frames; everything when `all` is set.
void FinalisePending(bool all)
{
    const double least = 2.0 * GCCtl.sweptAverage;
    int32_t done = 0;
    while (FinaliseNext()) {
        ++done;
        if (!all && done >= least && (done % 32) == 0 && GCNow() > GCCtl.deadline) return;
    }
}

void TakeStatistics(int32_t g)
{
    GCGeneration& gen = GCState.generations[g];
    if (gen.gcFrameAtCompletion == -1) {
        gen.touchedSnapshot = GCState.objectsTouched;
        gen.collectedSnapshot = gen.objectsCollected;
        gen.snapshotGeneration = g;
    } else if (GCCtl.gcFrame - gen.gcFrameAtCompletion > 1) {
        for (int32_t j = g + 1; j < GC_GENERATION_COUNT; ++j) {
            if (GCState.generations[j].gcFrameAtCompletion <= gen.gcFrameAtCompletion) continue;
            gen.touchedSnapshot = GCState.objectsTouched;
            gen.collectedSnapshot = gen.objectsCollected;
            gen.collectedRatio = GCState.objectsTouched < 1
                                     ? 4096.0f
                                     : static_cast<float>(gen.objectsCollected) / static_cast<float>(GCState.objectsTouched);
            gen.ageSnapshot = gen.oldestAge;
            gen.snapshotGeneration = j;
        }
    }
    gen.gcFrameAtCompletion = GCCtl.gcFrame;
    gen.objectsTouched = GCState.objectsTouched;
}

void AdaptNextGeneration()
{
    const int32_t n = GCState.cycleGeneration;
    GCGeneration& gen = GCState.generations[n];
    GCCtl.generationCollected = n;
    const double T = gen.objectsTouched;
    const double C = gen.objectsCollected;
    const double T0 = gen.touchedSnapshot;
    const double C0 = gen.collectedSnapshot;
    const double t = static_cast<double>(gen.traversalTime);
    int32_t next = 0;
    if (T0 != 0 && (T > 200 || t > 500)) {
        bool escalate = false;
        if (T0 - C0 > 0 && (T - C) / (T0 - C0) > 2.0) {
            escalate = true;
        } else {
            bool nextRule = true;
            if (n < 3 && T > 0) {
                float& r = gen.collectedRatio;
                nextRule = false;
                if (r == 0.0f) {
                    escalate = true;
                } else if (r > 0.0f && C / T < 4.0 && (C / T) / r < 0.5) {
                    r *= 1.1f;
                    escalate = true;
                } else if (r > 0.0f) {
                    r *= 1.1f;
                    nextRule = true;
                }
            }
            if (nextRule && (n == 1 || n == 2)) {
                const int64_t previous = GCState.generations[n - 1].traversalTime;
                escalate = previous > 0 && t / static_cast<double>(previous) > 2.0;
            }
        }
        if (escalate) next = n + 1;
    }
    if (next >= 4) {
        next = 3;
        GCState.generations[3].touchedSnapshot = GCState.generations[3].objectsTouched;
    }
    if (n >= 3) GCCtl.promotedLongLived = false;
    GCCtl.youngCycles = n >= 1 ? 0 : GCCtl.youngCycles + 1;
    if (n < 2 && next < 2 && GCCtl.longLivedMarked >= kLongLivedWorthACycle && 2.0 * GCCtl.longLivedMarked >= T) {
        next = 2;
        GCCtl.promotedLongLived = true;
    } else if (next == 0 && GCCtl.promotedLongLived && GCCtl.youngCycles >= kYoungCyclesBetweenOlder) {
        next = 1;
    }
    GCCtl.nextGeneration = next;
    ++GCCtl.gcFrame;
}

} // namespace

void GC_SetRootSource(const GCRootSource& source)
{
    g_RootSource = source;
}

void GCStep(int32_t g, int32_t gcFrame, bool restart)
{
    (void)gcFrame;
    SizeBitset();
    if (!GCState.marking) {
        if (g < 0 || g > 4) return;
        StartCycle(g);
    } else {
        g = GCState.cycleGeneration;
        GCCtl.stepStart = GCNow();
    }
    GCCtl.deadline = GCCtl.stepStart + GCCtl.timeBudget;
    GCCtl.limit = GCCtl.stepStart + std::max(GCCtl.timeBudget, kMarkLimit);
    GCCtl.ceiling = GCCtl.cutShort ? INT64_MAX : GCCtl.limit + kCeilingMargin;
    GCCtl.cutShort = false;
    const uint32_t made = GCState.objectsMade - GCCtl.madeBefore;
    GCCtl.madeBefore = GCState.objectsMade;
    GCCtl.leastHandles = static_cast<int32_t>(
        std::min<int64_t>(INT32_MAX, std::max<int64_t>(kLeastPerStep, int64_t{kHandlesPerObjectMade} * made)));

    GCGeneration& gen = GCState.generations[g];
    const int32_t live = ObjectSlotTable_Used();
    int32_t minWork = 0;
    if (GCCtl.previousLive >= 0) {
        GCCtl.smoothedWork = static_cast<float>(std::max(live - GCCtl.previousLive, 0)) * 3.0f * 0.02f +
                             GCCtl.smoothedWork * 0.98f;
        minWork = static_cast<int32_t>(GCCtl.smoothedWork);
    }
    GCCtl.previousLive = live;

    bool marked = false;
    if (GCCtl.phase == GCPhase::Mark || GCCtl.phase == GCPhase::Survey) {
        if (g_RootSource.roomRunning != nullptr && g_RootSource.roomRunning()) {
            gen.engineRootCount = 0;
            if (g_RootSource.enumerate != nullptr) g_RootSource.enumerate(AddEngineRoot);
        }
        if (GCCtl.scriptRoots != nullptr) GCCtl.scriptRoots();
        if (!ProcessRemembered(g, minWork, restart)) return;
    }
    if (GCCtl.phase == GCPhase::Mark) {
        if (!restart && GCNow() > GCCtl.limit) {
            gen.traversalTime += GCNow() - GCCtl.stepStart;
            return;
        }

        // The worker may still be finalising an earlier list: the sweep goes
        // on without it, gathering for the next hand-over (its results are
        // taken back at that hand-over), so no frame waits on the worker. A
        // sweep put off for it would leave the game's allocation to take
        // fresh memory for as long, a frame's worth of structs in a game that
        // makes them by the hundred thousand.
        if (GCWorkerActive() && !GCWorkerBehind()) {
            if (!GCCtl.inEvent) CallDisposeMethods();
            GCReleaseDecrefValues();
        }
        const bool multithreaded = GCCtl.multithreaded.load(std::memory_order_relaxed);
        // Finalising moves back to the main thread only once the worker holds
        // nothing: the main thread deletes the arrays its own sweeps take,
        // and the worker's objects may still count references to them.
        if (!multithreaded && GCCtl.multithreadedActive && GCWorkerRunning()) {
            GCHandOver(true);
            GCWaitForWorker();
            GCFlushDecrefList();
        }
        GCCtl.multithreadedActive = multithreaded;
        BeginSurvey();
    }
    if (GCCtl.phase == GCPhase::Survey) {
        // Whatever a store reached since the survey's last step has just
        // been marked: what is still unmarked is unreachable.
        if (!SurveySome(g, restart)) {
            gen.traversalTime += GCNow() - GCCtl.stepStart;
            return;
        }
        // The objects just disposed, what they reach and what their dispose
        // methods stored are kept for a later cycle, which sweeps them if
        // they are still unreachable then (they keep their disposed flag).
        // Like the survey, this marking goes on past the budget up to the
        // limit.
        while (GCCtl.disposedKept < GCCtl.disposed.count) {
            KeepDisposed(g);
            if (!ProcessRemembered(g, INT32_MAX, restart)) return;
        }
        GCState.surveying = false;
        if (!GCCtl.inEvent && g >= GCCtl.keptForFrames) GCCtl.keptForFrames = -1;
        if (g >= GCCtl.disposedWaiting) GCCtl.disposedWaiting = -1;
        GCCtl.disposedWaiting = std::max(GCCtl.disposedWaiting, GCCtl.disposedOldest);
        GCState.highestGenerationToMark = 5;
        GCState.tracing = false;
        BeginSweep(g);
        marked = true;
    }
    if (GCCtl.phase == GCPhase::Sweep) {
        if (!SweepSome(g, restart, marked)) {
            gen.traversalTime += GCNow() - GCCtl.stepStart;
            return;
        }
        EndSweep(g);
        PromoteEntrySets(g);
        if (g > 1) BeginCompaction(g);
    }
    if (GCCtl.phase == GCPhase::Compact && !CompactSome(g, restart)) {
        gen.traversalTime += GCNow() - GCCtl.stepStart;
        return;
    }
    TakeStatistics(g);
    EndCycle();
    GCCtl.cycleCompleted = true;
    ScheduleEventCollection();
    gen.traversalTime += GCNow() - GCCtl.stepStart;
}

namespace {

// Runs a cycle whose sweep has begun to its end at once (a forced collection
// or a reset cannot drop it); false when there was none.
bool CompleteSweep()
{
    if (!CycleSweeping()) return false;
    GCStep(GCState.cycleGeneration, GCCtl.gcFrame, true);
    return true;
}

} // namespace

void GCCollectFrame(int32_t a)
{
    GCCtl.cycleCompleted = false;
    GCCtl.generationCollected = -1;
    if (!GCCtl.enabled && !GCCtl.collectRequested) return;
    bool restart = false;
    if (GCCtl.collectRequested || a >= 0) {
        if (CompleteSweep()) {
            AdaptNextGeneration();
            // gc_collect's cycle still covers generations 0 to 3.
            if (GCCtl.collectRequested) GCCtl.nextGeneration = 3;
        }
        GCCtl.cycleCompleted = false;
        AbandonMarking();
        restart = true;
        GCCtl.collectRequested = false;
    }
    int32_t g = GCState.cycleGeneration;
    if (!GCState.marking) {
        g = std::max({a >= 0 ? std::min(a, 4) : GCCtl.nextGeneration, GCCtl.keptForFrames, GCCtl.disposedWaiting});
        for (int32_t k = 0; k <= g; ++k) GCState.generations[k].entrySet.Shrink(16, 16);
    }
    const int32_t pendingBefore = GCPendingFinalisations();
    GCStep(g, GCCtl.gcFrame, restart);
    if (GCCtl.cycleCompleted) AdaptNextGeneration();
    if (GCWorkerRunning()) {
        GCHandOver(false);
        GCShareWithWorker();
    }
    const int32_t swept = GCPendingFinalisations() - pendingBefore;
    GCCtl.sweptAverage = GCCtl.sweptAverage * 0.8 + swept * 0.2;
    FinalisePending(restart);
    // A collection inside an event waits for the least objects made in
    // this frame's events: a game that makes fewer a frame is collected by
    // the frames alone, whose surveys an event collection would start over.
    if (GCCtl.eventCollected && GCCtl.eventFrames < kEventRampFrames) ++GCCtl.eventFrames;
    GCCtl.eventCollected = false;
    const uint32_t least = GCState.objectsMade + static_cast<uint32_t>(EventLeast());
    if (GCCtl.eventAllowed && static_cast<int32_t>(GCState.collectAt - least) < 0) GCState.collectAt = least;
}

void GCCollectInEvent(void (*queueRoots)())
{
    // A survey begun between frames has noted engine objects to free and
    // runs dispose methods, which no collection inside an event does: the
    // frames finish it, and the collection waits for them (starting the
    // cycle over would leave the dispose methods waiting as long as the
    // game makes objects this fast). So it does for a cycle still marking
    // while objects an earlier collection inside an event kept wait for the
    // frames to dispose or free them.
    const bool framesOwe = GCCtl.phase == GCPhase::Survey || GCCtl.keptForFrames >= 0;
    if (!GCCtl.enabled || GCCtl.headless || !GCCtl.eventAllowed || (GCState.marking && framesOwe && !CycleSweeping())) {
        ScheduleEventCollection();
        return;
    }
    const bool memoryGrew = GCCtl.memoryGrew;
    // A cycle the frames began covers only the objects made before it began,
    // and the collection is to take the garbage the event has made since
    // (all of a frame's first objects, in a game that makes them this fast):
    // a cycle still marking is started over when the collection's own cycle
    // covers its generations; one already sweeping, or covering older
    // generations, is completed and followed by a cycle of the collection's
    // own.
    if (GCState.marking && GCCtl.phase == GCPhase::Mark && GCState.cycleGeneration <= GCCtl.nextGeneration)
        AbandonMarking();
    const int32_t cycles = GCState.marking ? 2 : 1;
    const uint32_t made = GCState.objectsMade - GCCtl.madeAtSchedule;
    int64_t collected = 0;
    GCCtl.eventCollected = true;
    GCCtl.inEvent = true;
    GCState.keepDisposed = true;
    GCCtl.scriptRoots = queueRoots;
    for (int32_t cycle = 0; cycle < cycles; ++cycle) {
        GCCtl.cycleCompleted = false;
        int32_t g = GCState.cycleGeneration;
        if (!GCState.marking) {
            g = GCCtl.nextGeneration;
            for (int32_t k = 0; k <= g; ++k) GCState.generations[k].entrySet.Shrink(16, 16);
        }
        GCStep(g, GCCtl.gcFrame, true);
        if (!GCCtl.cycleCompleted) continue;
        AdaptNextGeneration();
        collected += GCState.generations[GCCtl.generationCollected].objectsCollected;
    }
    if (collected * 2 < made) GCCtl.eventFrames = kEventRampFrames;
    GCCtl.inEvent = false;
    GCState.keepDisposed = false;
    GCCtl.scriptRoots = nullptr;
    GCCtl.cycleCompleted = false;
    if (memoryGrew) GCDrainWorker();
    else if (GCWorkerRunning()) GCHandOver(false);
    FinalisePending(true);
    ScheduleEventCollection();
}

void GCAllowEventCollection()
{
    GCCtl.eventAllowed = true;
    ScheduleEventCollection();
}

void GCCollectAll()
{
    if (GCCtl.headless) return;
    const bool wasEnabled = GCCtl.enabled;
    GCCtl.enabled = true;
    GCCollectFrame(4);
    if (GCWorkerRunning()) {
        GCHandOver(true);
        GCWaitForWorker();
        CallDisposeMethods();
        GCFlushDecrefList();
    }
    FinalisePending(true);
    GCCtl.enabled = wasEnabled;
}

void GCCollectFinishedGame()
{
    GCCtl.callDispose = false;
    GCCollectAll();
    GCCtl.callDispose = true;
}

void GCRequestCollect()
{
    GCCtl.collectRequested = true;
    GCCtl.nextGeneration = 3;
}

void GCSetEnabled(bool enabled)
{
    GCCtl.enabled = enabled;
}

bool GCIsEnabled()
{
    return GCCtl.enabled;
}

void GCSetHeadless(bool headless)
{
    GCCtl.headless = headless;
    if (headless) GCCtl.enabled = false;
}

void GCSetTargetFrameTime(int64_t microseconds)
{
    GCCtl.timeBudget = std::max<int64_t>(microseconds, 0);
}

int64_t GCGetTargetFrameTime()
{
    return GCCtl.timeBudget;
}

void GCSetMultithreaded(bool on)
{
    GCCtl.multithreaded.store(on, std::memory_order_relaxed);
}

int32_t GCPendingFinalisations()
{
    return GCCtl.pendingPooled.Size() + GCCtl.pendingOther.Size() + GCCtl.pendingArrays.Size() +
           GCCtl.emptiedArrays.Size();
}

void GC_SetClock(int64_t (*clock)())
{
    GCCtl.clock = clock;
}

bool GCCycleInProgress()
{
    return GCState.marking;
}

GCStats GCGetStats()
{
    GCStats stats{};
    for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) {
        const GCGeneration& gen = GCState.generations[k];
        stats.objectsTouched[k] = gen.objectsTouched;
        stats.objectsCollected[k] = gen.objectsCollected;
        stats.traversalTime[k] = gen.traversalTime;
        stats.objectsInGeneration[k] = 0;
    }
    const int32_t capacity = ObjectSlotTable_Capacity();
    for (int32_t h = 0; h < capacity; ++h) {
        const ScriptObject* object = ObjectSlotTable_Get(h);
        if (object != nullptr && object->generation >= 0 && object->generation < GC_GENERATION_COUNT)
            ++stats.objectsInGeneration[object->generation];
    }
    stats.collectionTime = GCCtl.collectionTime.load(std::memory_order_relaxed);
    stats.gcFrame = GCCtl.gcFrame;
    stats.generationCollected = GCCtl.generationCollected;
    return stats;
}

void GCReset()
{
    GCWaitForWorker();
    CallDisposeMethods();
    GCFlushDecrefList();
    CompleteSweep();
    AbandonMarking();
    GCHandOver(true);
    GCWaitForWorker();
    GCFlushDecrefList();
    FinalisePending(true);
    for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) {
        GCGeneration& gen = GCState.generations[k];
        gen.entrySet.Init(16);
        gen.engineRootCount = 0;
        gen.index = k;
        gen.lowestHandle = 0x7FFFFFFF;
        gen.highestHandle = -1;
        gen.gcFrameAtCompletion = -1;
        gen.touchedSnapshot = gen.collectedSnapshot = 0;
        gen.objectsTouched = gen.objectsCollected = 0;
        gen.collectedRatio = 4096.0f;
        gen.ageSnapshot = gen.oldestAge = 0;
        gen.snapshotGeneration = 0;
        gen.traversalTime = 0;
    }
    GCCtl.gcFrame = 0;
    GCCtl.nextGeneration = 0;
    GCCtl.generationCollected = -1;
    GCCtl.previousLive = -1;
    GCCtl.smoothedWork = 0.0f;
    GCCtl.sweptAverage = 0.0;
    GCCtl.eventAllowed = false;
    GCCtl.eventFrames = 0;
    GCCtl.eventCollected = false;
    GCCtl.keptForFrames = -1;
    GCCtl.disposedWaiting = -1;
    GCCtl.promotedLongLived = false;
    GCCtl.youngCycles = 0;
    ScheduleEventCollection();
}

void GCReleaseGlobalRoots()
{
    if (GlobalObject != nullptr) GCRemoveFromEntrySets(GlobalObject);
    GlobalObject = nullptr;
    TheObjectContainer = nullptr;
    FunctionPrototype = nullptr;
    StructTypes_ForgetPrototypes();
    Exception_ForgetPrototype();
}
