#include "vm/gc_collector.h"
#include "vm/vm_exception.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "value/method_object.h"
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

ScriptObject* GCPendingList::Take(int32_t* handle)
{
    if (head >= count) return nullptr;
    if (handle != nullptr) *handle = handles[head];
    ScriptObject* object = items[head++];
    if (head == count) head = count = 0;
    return object;
}

void GCClearSweptHandle(ScriptObject* object, int32_t handle)
{
    if (handle < 0) return;
    if (object->handle != handle)
        MainConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->handle, handle);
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
}

void ClearRememberedList()
{
    for (int32_t i = GCState.rememberedProcessed; i < GCState.rememberedCount; ++i)
        if (GCState.remembered[i].object != nullptr) GCState.remembered[i].object->flags &= ~OBJ_QUEUED;
    GCState.rememberedCount = 0;
    GCState.rememberedProcessed = 0;
}

void EndCycle()
{
    GCState.marking = false;
    GCState.rangeLow = GCState.rangeHigh = 0;
}

void AbandonCycle()
{
    if (!GCState.marking) return;
    ClearRememberedList();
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
    ClearRememberedList();
    GCState.marking = true;
    GCState.objectsTouched = 0;
    GCState.highestGenerationToMark = g;

    int32_t oldest = 0;
    int32_t cursor = 0;
    const auto& entrySet = GCState.generations[g].entrySet;
    while (auto* slot = entrySet.Next(cursor)) {
        // The objects a few slots ahead are fetched while this one is queued.
        const int32_t ahead = cursor + 16;
        if (ahead < entrySet.Capacity() && entrySet.Slots()[ahead].hash != 0)
            __builtin_prefetch(entrySet.Slots()[ahead].value, 1);
        ScriptObject* object = slot->value;
        if (object->generation == g)
            oldest = std::max(oldest, static_cast<int32_t>(GCState.epoch - object->creationEpoch));
        GCAddToRememberedSet(object, true);
    }
    GCState.generations[g].oldestAge = oldest;
    QueueGlobalRoots(g);
}

// Fetches what marking the entries ahead will read.
void FetchAhead(int32_t next)
{
    const GCRememberedEntry* entries = GCState.remembered;
    const int32_t count = GCState.rememberedCount;
    ScriptObject_FetchAhead(next + 8 < count ? entries[next + 8].object : nullptr,
                            next + 4 < count ? entries[next + 4].object : nullptr,
                            next + 2 < count ? entries[next + 2].object : nullptr);
}

// Marks from the remembered list; false when the deadline ended the step.
bool ProcessRemembered(int32_t g, int32_t minWork, bool restart)
{
    int32_t done = 0;
    while (GCState.rememberedProcessed < GCState.rememberedCount) {
        FetchAhead(GCState.rememberedProcessed);
        const GCRememberedEntry entry = GCState.remembered[GCState.rememberedProcessed++];
        if (entry.object != nullptr) {
            GCState.forceMark = entry.force != 0;
            entry.object->Mark(GCCtl.bitset, BitCount());
            GCState.forceMark = false;
            entry.object->flags &= ~OBJ_QUEUED;
        }
        ++done;
        if (!restart && done >= minWork && (done % 32) == 0) {
            const int64_t now = GCNow();
            if (now > GCCtl.deadline) {
                GCState.generations[g].traversalTime += now - GCCtl.stepStart;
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

// Runs the dispose methods of unreachable objects; true when any was found.
// Without the "@@Dispose@@" name no object can hold such a member.
bool DisposePass(int32_t g)
{
    VariableNameEntry disposeName;
    if (!Variable_FindName("@@Dispose@@", &disposeName)) return false;
    bool found = false;
    for (int32_t h = GCState.rangeLow; h < GCState.rangeHigh; ++h) {
        if (IsMarkedBit(h)) continue;
        ScriptObject* object = ObjectSlotTable_Get(h);
        if (object == nullptr || object->generation > g || (object->flags & OBJ_DISPOSED) != 0) continue;
        RValue* dispose = object->GetDisposeMethod();
        if (dispose == nullptr || KindOf(*dispose) == VALUE_UNSET) continue;
        found = true;
        object->flags |= OBJ_DISPOSED;
        RValue method = *dispose;
        CallDisposeValue(object, &method);
    }
    return found;
}

bool IsPooledKind(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

void AppendToWorkerList(ScriptObject* object, int32_t handle)
{
    if (GCCtl.workerCount >= GCCtl.workerCapacity) {
        const int32_t next = GCCtl.workerCapacity == 0 ? 256 : GCCtl.workerCapacity * 2;
        GCCtl.workerList = static_cast<ScriptObject**>(
            MemoryManager::Realloc(GCCtl.workerList, sizeof(ScriptObject*) * static_cast<size_t>(next)));
        GCCtl.workerHandles = static_cast<int32_t*>(
            MemoryManager::Realloc(GCCtl.workerHandles, sizeof(int32_t) * static_cast<size_t>(next)));
        GCCtl.workerCapacity = next;
    }
    GCCtl.workerHandles[GCCtl.workerCount] = handle;
    GCCtl.workerList[GCCtl.workerCount++] = object;
}

void AppendSwept(int32_t handle)
{
    if (GCCtl.sweptCount >= GCCtl.sweptCapacity) {
        const int32_t next = GCCtl.sweptCapacity == 0 ? 1024 : GCCtl.sweptCapacity * 2;
        GCCtl.swept = static_cast<int32_t*>(MemoryManager::Realloc(GCCtl.swept, sizeof(int32_t) * static_cast<size_t>(next)));
        GCCtl.sweptCapacity = next;
    }
    GCCtl.swept[GCCtl.sweptCount++] = handle;
}

// Narrows the handle ranges of generations 0..g to the survivors the sweep
// saw inside [low, high) (`survivorLow`/`survivorHigh` per generation), plus
// whatever part of each range lies outside [low, high): objects born during
// the cycle took handles there.
void NarrowRanges(int32_t g, const int32_t* survivorLow, const int32_t* survivorHigh)
{
    const int32_t low = GCState.rangeLow;
    const int32_t high = GCState.rangeHigh;
    for (int32_t k = 0; k <= g; ++k) {
        GCGeneration& gen = GCState.generations[k];
        int32_t lo = survivorLow[k];
        int32_t hi = survivorHigh[k];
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

// Takes every unreachable object of the covered generations out of the slot
// table at once, so that nothing reaches it any more (its PreFree clears the
// weak references to it and leaves the engine's lists), and leaves the
// finalising to the worker or to the main thread's later slices. The slot
// table's record of each slot tells the garbage apart; a plain object is not
// read at all here (it has no weak references and is on no engine list), and
// whoever finalises it clears its handle field.
void Sweep(int32_t g)
{
    GCGeneration& gen = GCState.generations[g];
    gen.objectsCollected = 0;
    const bool worker = GCWorkerActive();
    if (worker) GCCtl.workerCount = 0;
    const uint32_t sweep = ++GCCtl.sweepNumber;
    int32_t survivorLow[GC_GENERATION_COUNT];
    int32_t survivorHigh[GC_GENERATION_COUNT];
    std::fill(survivorLow, survivorLow + GC_GENERATION_COUNT, INT32_MAX);
    std::fill(survivorHigh, survivorHigh + GC_GENERATION_COUNT, -1);
    bool youngerSets = false;
    for (int32_t younger = 0; younger < g; ++younger) youngerSets |= GCState.generations[younger].entrySet.Count() > 0;
    const ObjectSlotView table = ObjectSlotTable_View();
    const uint32_t* bits = GCCtl.bitset;
    const int32_t bitCount = BitCount();
    const int32_t live = ObjectSlotTable_Used();
    const int32_t high = std::min(GCState.rangeHigh, table.capacity);
    int32_t visited = 0;
    for (int32_t h = GCState.rangeLow; h < high && visited < live; ++h) {
        const uint8_t meta = table.meta[h];
        if (meta == 0) continue;
        ++visited;
        const int32_t k = meta & SLOT_GENERATION;
        if (k > g) continue;
        if (h < bitCount && (bits[h >> 5] & (1u << (h & 31))) != 0) {
            survivorLow[k] = std::min(survivorLow[k], h);
            survivorHigh[k] = std::max(survivorHigh[k], h);
            continue;
        }
        ScriptObject* object = table.objects[h];
        // Generation g's own entry set holds only this cycle's roots, all of
        // them marked: the unreachable object can be in the younger sets only.
        if (youngerSets)
            for (int32_t younger = 0; younger < g; ++younger) GCState.generations[younger].entrySet.Remove(object);
        int32_t sweptHandle = h;
        if ((meta & SLOT_PLAIN) == 0) {
            object->PreFree();
            GCClearSweptHandle(object, h);
            sweptHandle = -1;
        }
        AppendSwept(h);
        if (worker) AppendToWorkerList(object, sweptHandle);
        else if ((meta & SLOT_PLAIN) != 0 || IsPooledKind(object->objectKind)) GCCtl.pendingPooled.Append(object, sweep, sweptHandle);
        else if (object->objectKind == OBJECT_KIND_ARRAY) GCCtl.pendingArrays.Append(object, sweep);
        else GCCtl.pendingOther.Append(object, sweep);
        ++gen.objectsCollected;
    }
    // Released from the highest down, so that the lowest free handles are
    // handed out first and the young generations' ranges stay narrow.
    for (int32_t i = GCCtl.sweptCount - 1; i >= 0; --i) ObjectSlotTable_ReleaseHandle(GCCtl.swept[i]);
    GCCtl.sweptCount = 0;
    NarrowRanges(g, survivorLow, survivorHigh);
    if (worker && GCCtl.workerCount > 0) {
        GCCtl.framesPosted.fetch_add(1, std::memory_order_release);
        GCWakeWorker();
    } else {
        GCCtl.collectionTime.store(0, std::memory_order_relaxed);
    }
}

void PromoteEntrySets(int32_t g)
{
    for (int32_t k = g - 2; k >= 0; --k) {
        auto& from = GCState.generations[k].entrySet;
        auto& to = GCState.generations[k + 1].entrySet;
        int32_t cursor = 0;
        while (auto* slot = from.Next(cursor)) to.Insert(slot->key, slot->value);
        from.Init(from.Capacity());
    }
}

void WidenRange(ScriptObject* object)
{
    const int32_t gi = std::clamp(object->generation, 0, GC_GENERATION_COUNT - 1);
    GCGeneration& gen = GCState.generations[gi];
    gen.lowestHandle = std::min(gen.lowestHandle, object->handle);
    gen.highestHandle = std::max(gen.highestHandle, object->handle);
}

// Promotes the young survivors by one generation and slides every object of
// the covered handle range down into the lowest free slots.
void PromoteAndCompact(int32_t g)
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
    if (high < low) return;
    high = std::min(high, ObjectSlotTable_Capacity() - 1);
    int32_t next = low;
    for (int32_t h = low; h <= high; ++h) {
        ScriptObject* object = ObjectSlotTable_Get(h);
        if (object == nullptr) continue;
        if (object->generation < g - 1) ObjectSlotTable_SetGeneration(object, object->generation + 1);
        if (next < h) ObjectSlotTable_Move(h, next);
        ++next;
        WidenRange(object);
    }
    ObjectSlotTable_ClearFreeStack();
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

    GCGeneration& gen = GCState.generations[g];
    if (g_RootSource.roomRunning != nullptr && g_RootSource.roomRunning()) {
        gen.engineRootCount = 0;
        if (g_RootSource.enumerate != nullptr) g_RootSource.enumerate(AddEngineRoot);
    }

    const int32_t live = ObjectSlotTable_Used();
    int32_t minWork = 0;
    if (GCCtl.previousLive >= 0) {
        GCCtl.smoothedWork = static_cast<float>(std::max(live - GCCtl.previousLive, 0)) * 3.0f * 0.02f +
                             GCCtl.smoothedWork * 0.98f;
        minWork = static_cast<int32_t>(GCCtl.smoothedWork);
    }
    GCCtl.previousLive = live;

    if (!ProcessRemembered(g, minWork, restart)) return;

    if (GCWorkerActive()) {
        if (GCCtl.framesDone.load(std::memory_order_acquire) < GCCtl.framesPosted.load(std::memory_order_acquire)) {
            // The worker runs one frame behind; a cycle that has already
            // waited a frame waits for it now, so that garbage made while the
            // worker lags cannot pile up frame after frame.
            if (!restart && GCCtl.framesWaited < 1) {
                ++GCCtl.framesWaited;
                return;
            }
            GCWaitForWorker();
        }
        GCCtl.framesWaited = 0;
        CallDisposeMethods();
        GCFlushDecrefList();
    }
    GCCtl.multithreadedActive = GCCtl.multithreaded.load(std::memory_order_relaxed);
    GCState.highestGenerationToMark = 5;

    if (DisposePass(g)) {
        EndCycle();
        return;
    }
    Sweep(g);
    PromoteEntrySets(g);
    if (g > 1) PromoteAndCompact(g);
    TakeStatistics(g);
    EndCycle();
    GCCtl.cycleCompleted = true;
    gen.traversalTime += GCNow() - GCCtl.stepStart;
}

void GCCollectFrame(int32_t a)
{
    GCCtl.cycleCompleted = false;
    GCCtl.generationCollected = -1;
    if (!GCCtl.enabled && !GCCtl.collectRequested) return;
    bool restart = false;
    if (GCCtl.collectRequested || a >= 0) {
        AbandonCycle();
        restart = true;
        GCCtl.collectRequested = false;
    }
    int32_t g = GCState.cycleGeneration;
    if (!GCState.marking) {
        g = a >= 0 ? std::min(a, 4) : GCCtl.nextGeneration;
        for (int32_t k = 0; k <= g; ++k) GCState.generations[k].entrySet.Shrink(16, 16);
    }
    const int32_t pendingBefore = GCPendingFinalisations();
    GCStep(g, GCCtl.gcFrame, restart);
    if (GCCtl.cycleCompleted) AdaptNextGeneration();
    const int32_t swept = GCPendingFinalisations() - pendingBefore;
    GCCtl.sweptAverage = GCCtl.sweptAverage * 0.8 + swept * 0.2;
    FinalisePending(restart);
}

void GCCollectAll()
{
    if (GCCtl.headless) return;
    const bool wasEnabled = GCCtl.enabled;
    GCCtl.enabled = true;
    GCCollectFrame(4);
    if (GCWorkerRunning()) {
        GCWaitForWorker();
        CallDisposeMethods();
        GCFlushDecrefList();
    }
    FinalisePending(true);
    GCCtl.enabled = wasEnabled;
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
    FinalisePending(true);
    AbandonCycle();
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
}

void GCReleaseGlobalRoots()
{
    if (GlobalObject != nullptr) GCRemoveFromEntrySets(GlobalObject);
    GlobalObject = nullptr;
    TheObjectContainer = nullptr;
    FunctionPrototype = nullptr;
    Exception_ForgetPrototype();
}
