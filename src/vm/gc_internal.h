// State shared by the collector's units (step and driver, worker, dispose
// queue). Not for use outside the collector.
#pragma once

#include <atomic>
#include <cstdint>

#include "value/gc_barrier.h"

class ScriptObject;
class Thread;
struct PlainNodes;

// Objects a sweep has taken out of the slot table while the worker was not
// active, waiting to be finalised on the main thread, each with the number of
// the sweep that took it: a queue read from `head`, emptied once it has been
// read to the end.
struct GCPendingList {
    ScriptObject** items = nullptr;
    uint32_t* sweeps = nullptr;
    // The slot each object was swept from, or -1 when the sweep already
    // cleared its handle field.
    int32_t* handles = nullptr;
    int32_t head = 0;
    int32_t count = 0;
    int32_t capacity = 0;

    GCPendingList() = default;
    ~GCPendingList();
    GCPendingList(const GCPendingList&) = delete;
    GCPendingList& operator=(const GCPendingList&) = delete;

    int32_t Size() const { return count - head; }
    // The sweep of the next item, or UINT32_MAX when the list is empty.
    uint32_t NextSweep() const { return head < count ? sweeps[head] : UINT32_MAX; }
    void Append(ScriptObject* object, uint32_t sweep, int32_t handle = -1);
    ScriptObject* Take(int32_t* handle = nullptr);
};

// Objects for the worker, each with the slot it was swept from, or -1 when
// the sweep already cleared its handle field. Kept in fixed-size chunks, so
// that a list grows without moving (or first touching) what it holds, and
// chunks go back to a spare chain for reuse when the list is emptied.
struct GCWorkerChunk {
    static constexpr int32_t kItems = 2048;
    GCWorkerChunk* next;
    int32_t count;
    // Who finalises the chunk of a handed-over list: kChunkUnclaimed until
    // the worker or the main thread claims it.
    std::atomic<int32_t> claim;
    ScriptObject* objects[kItems];
    int32_t handles[kItems];
};

constexpr int32_t kChunkUnclaimed = 0;
constexpr int32_t kChunkWorker = 1;
constexpr int32_t kChunkMain = 2;

struct GCWorkerList {
    GCWorkerChunk* head = nullptr;
    GCWorkerChunk* tail = nullptr;
    int32_t count = 0;
    // True once an object that is not plain (handle -1) was appended.
    bool holdsOthers = false;

    GCWorkerList() = default;
    ~GCWorkerList();
    GCWorkerList(const GCWorkerList&) = delete;
    GCWorkerList& operator=(const GCWorkerList&) = delete;

    // Takes chunks from the spare chain when it has some, else from the
    // handed-over list once the worker has finished it, else from the
    // memory manager as the list grows: their pages come from the system
    // when the list first writes them.
    void Append(ScriptObject* object, int32_t handle, GCWorkerChunk*& spare)
    {
        if (tail == nullptr || tail->count == GCWorkerChunk::kItems) [[unlikely]] AddChunk(spare);
        tail->objects[tail->count] = object;
        tail->handles[tail->count] = handle;
        ++tail->count;
        ++count;
        if (handle < 0) holdsOthers = true;
    }
    // Links a chunk with room at the tail (Append).
    void AddChunk(GCWorkerChunk*& spare);
    // Unlinks the first chunk (null when the list is empty).
    GCWorkerChunk* TakeHead();
    // Empties the list, putting its chunks on the spare chain.
    void Release(GCWorkerChunk*& spare);
    // Moves the contents of `from` here; this list must be empty.
    void Take(GCWorkerList& from);
};

// Handles, in a list that grows by doubling and is reused once emptied.
struct GCHandleList {
    int32_t* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    GCHandleList() = default;
    ~GCHandleList();
    GCHandleList(const GCHandleList&) = delete;
    GCHandleList& operator=(const GCHandleList&) = delete;

    void Append(int32_t handle);
};

// What a cycle in progress does in its steps: marking; then surveying the
// covered handle range for the unreachable objects (running their dispose
// methods, and noting those that are not plain), while the write barrier
// still records stores and marking takes up what they reach, and marking
// from the objects just disposed, which stay for a later cycle with all they
// reach; then sweeping the range; then, in cycles of generation 2 and up,
// promoting and compacting it.
enum class GCPhase : uint8_t { Mark, Survey, Sweep, Compact };

struct GCControl {
    // Mark bitset over the object slot table.
    uint32_t* bitset = nullptr;
    int32_t bitsetWords = 0;

    int64_t timeBudget = 100;
    float smoothedWork = 0.0f;
    int32_t previousLive = -1;
    int64_t stepStart = 0;
    // The step's budget ends at `deadline`; past it the step stops once it
    // has done its least work. Past `limit` marking stops whatever it owes,
    // a sweep or compaction once it has kept pace with the objects made.
    int64_t deadline = 0;
    int64_t limit = 0;
    // Past `ceiling` a sweep or compaction step stops whatever it owes
    // (cutShort), unless the step before was cut short so.
    int64_t ceiling = 0;
    bool cutShort = false;
    // The objects made by the time the previous step began, and the least
    // number of handles a sweep or compaction visits in this step.
    uint32_t madeBefore = 0;
    int32_t leastHandles = 0;

    int32_t nextGeneration = 0;
    // Objects of generation 0 that the cycle in progress (or the last one)
    // marked and that had lived through kLongLivedAge cycles or more.
    int32_t longLivedMarked = 0;
    // Set once a young cycle has called for a cycle of generation 2 to
    // promote the long-lived objects of generation 0 it marked, until a
    // cycle of generation 3 or more carries them on: while set, no more than
    // kYoungCyclesBetweenOlder cycles in a row leave generation 1 out
    // (`youngCycles` counts the cycles since one covered it).
    bool promotedLongLived = false;
    int32_t youngCycles = 0;
    // The oldest generation holding objects a cycle between frames disposed
    // and kept, -1 when none: the next cycle between frames covers it, so
    // that they go with it unless they are reachable again. While a survey
    // keeps what it disposed, `disposedOldest` gathers their oldest
    // generation.
    int32_t disposedWaiting = -1;
    int32_t disposedOldest = -1;
    int32_t gcFrame = 0;
    int32_t generationCollected = -1;
    bool cycleCompleted = false;
    bool collectRequested = false;

    bool enabled = true;
    bool headless = false;
    // Set while a collection runs inside an event (GCCollectInEvent): it runs
    // no dispose method, and marking takes the interpreter's roots from
    // `scriptRoots`.
    bool inEvent = false;
    void (*scriptRoots)() = nullptr;
    // The oldest generation a collection inside an event that kept
    // unreachable objects for a cycle between frames covered (those with a
    // dispose method, and engine objects), -1 when none waits: they are in
    // it or a younger one (its compaction promotes none past it). The next
    // cycle between frames covers it, and until such a cycle has surveyed
    // them, no collection inside an event starts that cycle over (in a game
    // that collects in every frame's events it would never end).
    int32_t keptForFrames = -1;
    // The memory of large blocks has grown enough to make a collection
    // inside an event due: that collection gives back what it frees before
    // the event goes on.
    bool memoryGrew = false;
    // Collections inside events may run: the game's roots are in place.
    bool eventAllowed = false;
    // The frames in which a collection ran inside an event (counted while
    // the least number of objects made before one rises with them), and
    // whether one ran since the frame began.
    int32_t eventFrames = 0;
    bool eventCollected = false;
    // The objects made by the time the next collection inside an event was
    // last scheduled.
    uint32_t madeAtSchedule = 0;
    // Off while a finished game's objects are freed: its code is gone.
    bool callDispose = true;
    std::atomic<bool> multithreaded{true};
    bool multithreadedActive = true;

    // Hand-over to the worker: the main thread writes the list, then
    // increments framesPosted; the worker increments framesDone after its
    // last write.
    std::atomic<int32_t> framesPosted{0};
    std::atomic<int32_t> framesDone{0};
    // The swept objects gathered for the worker and not handed over yet, and
    // the list the worker finalises: a sweep spread over frames hands over
    // what it has gathered whenever the worker has finished the list before,
    // so that finalised objects return to the pools while the sweep goes on.
    GCWorkerList workerGathered;
    GCWorkerList workerHanded;
    GCWorkerChunk* spareChunks = nullptr;
    // Consecutive frames the gathered list has waited for the worker to
    // finish the list before.
    int32_t framesWaited = 0;
    // What the worker writes while it finalises, on a cache line of its own:
    // beside the sweep's fields, which the main thread reads at every handle,
    // each of the worker's writes took the line away from the main thread.
    alignas(64) std::atomic<int64_t> collectionTime{0};
    GCDecrefList decref;
    alignas(64) Thread* worker = nullptr;

    GCPhase phase = GCPhase::Mark;

    // The survey in progress: the next handle it visits and the end of its
    // range, the member id of "@@Dispose@@" (-1 when no dispose method is
    // looked for), the objects it keeps: those whose dispose method it has
    // run and, inside an event, those it leaves for a cycle between frames
    // (marked from once it is over; those before `disposedKept` are queued
    // already), and
    // the unreachable objects that are not plain it has found so far (the
    // sweep's start takes those still unmarked).
    int32_t surveyCursor = 0;
    int32_t surveyEnd = 0;
    int32_t disposeId = -1;
    GCHandleList disposed;
    int32_t disposedKept = 0;
    GCHandleList notPlain;

    // The sweep in progress: the next handle it visits and the end of its
    // range, whether its objects go to the worker, the handle range of the
    // survivors it has seen per generation, and the unreachable objects it
    // found at its start that are not plain (taken out of reach at once, as
    // engine lists and weak references lead to them, and handed on for
    // finalising after the plain ones, which may count references to them).
    int32_t sweepCursor = 0;
    int32_t sweepEnd = 0;
    bool sweepToWorker = false;
    bool sweepYoungerSets = false;
    int32_t survivorLow[GC_GENERATION_COUNT] = {};
    int32_t survivorHigh[GC_GENERATION_COUNT] = {};
    GCPendingList held;

    // The compaction in progress: where the next object goes and the end of
    // its range. The next handle it visits is GCState.promoteLow.
    int32_t compactNext = 0;
    int32_t compactHigh = -1;

    // Swept objects still to be finalised on the main thread: pooled kinds
    // first, then the other kinds that delete themselves, then arrays, so
    // that a struct's "dispose" member never meets a method or array of its
    // own garbage already deleted. Arrays are emptied first and deleted only
    // once every object of their sweep and the earlier ones has released its
    // values, since those may still count references to them.
    GCPendingList pendingPooled;
    GCPendingList pendingOther;
    GCPendingList pendingArrays;
    GCPendingList emptiedArrays;
    uint32_t sweepNumber = 0;
    // Objects the sweeps have put on those lists per frame, smoothed.
    double sweptAverage = 0.0;

    // The clock the budget is measured with (microseconds).
    int64_t (*clock)() = nullptr;

    ScriptObject** disposeQueue = nullptr;
    int32_t disposeCount = 0;
    int32_t disposeCapacity = 0;
};

static_assert(sizeof(std::atomic<int64_t>) + sizeof(GCDecrefList) <= 64, "the worker's fields share no line with others");

extern GCControl GCCtl;

// The collector's clock reading.
int64_t GCNow();

// True when a worker thread runs and takes finalisation.
bool GCWorkerRunning();
// True while the worker has not finished every list handed to it.
bool GCWorkerBehind();
// Wakes the worker after a hand-over.
void GCWakeWorker();
// Hands the gathered swept objects to the worker once it has finished its
// list (taking its results back first); with `wait`, waits for it to finish.
// Only a waiting hand-over moves the worker's freed objects onto the free
// lists; otherwise allocation takes them when a kind runs out.
void GCHandOver(bool wait);

// Hands what the sweeps gathered to the worker, waits for it to finalise
// everything, and releases on this thread what it left: the decref list's
// values and the arrays it emptied. Their memory is free on return.
void GCDrainWorker();

// GCFlushDecrefList without the free-list splice: releases the decref
// list's values. The worker must not be finalising.
void GCReleaseDecrefValues();

// Called each frame after the hand-over: while the worker has lagged for
// kFramesBehindBeforeSharing frames with a list gathered for it, the main
// thread finalises whole chunks of plain objects from the front of that list
// itself (one chunk, and one more for each further frame the list waits,
// within the step's limit), so garbage cannot pile up while the worker lags
// and no step waits on it.
void GCShareWithWorker();

// Allocation's source of recycled objects while the worker is active (see
// ObjectPool_SetRefill): the main thread finalises one chunk of plain objects
// itself, the last unclaimed one of the list the worker is finalising while
// that list holds nothing else, else the first of the gathered list when it
// is plain; false when there is none.
bool GCRefillFromSwept();

// Finalises a swept object as the worker does (no dispose call): on the
// worker with its decref list, or on the main thread with none, releasing
// array references at once. `plain` holds the nodes
// ScriptObject_GatherPlainNodes gathered from an object swept as plain
// (handle >= 0), else count -1. True when the object is of a pooled kind,
// for the caller to put on its pool (ObjectPool_AddWorkerFreedMany with the
// decref list, else ObjectPool_AddFreedMany).
bool GCFinaliseSwept(ScriptObject* object, int32_t handle, const PlainNodes& plain, GCDecrefList* decref);

// Reports an object the sweep took out of slot `handle` without reading it
// whose handle field names another slot.
void GCCheckSweptHandle(const ScriptObject* object, int32_t handle);
// GCCheckSweptHandle, then clears the handle field.
void GCClearSweptHandle(ScriptObject* object, int32_t handle);
