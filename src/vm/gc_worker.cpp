// The collector's worker thread: finalises the objects a sweep handed over,
// one list at a time, and the main-thread half that takes its results back.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/prefetch.h"
#include "core/thread.h"
#include "core/timing.h"
#include "platform/thread/os_thread.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "vm/gc_collector.h"
#include "vm/gc_internal.h"

namespace {

std::mutex g_WakeLock;
std::condition_variable g_Wake;
GCGameSpeed (*g_GameSpeed)() = nullptr;

bool WorkPending()
{
    return GCCtl.framesDone.load(std::memory_order_acquire) < GCCtl.framesPosted.load(std::memory_order_acquire);
}

void FreeChunks(GCWorkerChunk* chunk)
{
    while (chunk != nullptr) {
        GCWorkerChunk* next = chunk->next;
        MemoryManager::Free(chunk);
        chunk = next;
    }
}

// Frees the spare chunks beyond the first `keep`.
void TrimSpareChunks(int32_t keep)
{
    GCWorkerChunk** link = &GCCtl.spareChunks;
    for (int32_t kept = 0; *link != nullptr && kept < keep; ++kept) link = &(*link)->next;
    FreeChunks(*link);
    *link = nullptr;
}

int64_t FrameRate()
{
    const GCGameSpeed speed = g_GameSpeed != nullptr ? g_GameSpeed() : GCGameSpeed{};
    if (speed.framesPerSecond > 0.0) return speed.framesPerSecond > 1.0 ? static_cast<int64_t>(speed.framesPerSecond) : 1;
    if (speed.microsecondsPerFrame > 0) {
        const int64_t rate = 1000000 / speed.microsecondsPerFrame;
        return rate > 1 ? rate : 1;
    }
    return 30;
}

// Frames a list may wait for the worker before the main thread takes a share.
constexpr int32_t kFramesBehindBeforeSharing = 2;

// Fetching ahead for finalising a list of swept objects, in stages: each
// stage reads what the stage before fetched for the same object two or more
// objects earlier, so finalising one object rarely waits on memory.
// A plain object and its nodes the worker only reads (GCFinaliseSwept).
void FetchObject(const ScriptObject* object)
{
    Prefetch_ForRead(object);
    Prefetch_ForRead(reinterpret_cast<const char*>(object) + 64);
}

void FetchMapSlots(const ScriptObject* object)
{
    if (object->propertyMap == nullptr) return;
    const char* slots = reinterpret_cast<const char*>(object->propertyMap->Slots());
    Prefetch_ForWrite(slots);
    Prefetch_ForWrite(slots + 64);
}

// The nodes of a plain object, gathered from its map slots (read once, here)
// for the stages after: their texts are fetched, then they are released.
void FetchNodes(const ScriptObject* object, int32_t handle, PlainNodes& plain)
{
    plain.count = -1;
    if (handle < 0) return;
    ScriptObject_GatherPlainNodes(object, &plain);
    RValue* const* nodes = plain.nodes;
    for (int32_t i = 0, n = plain.count; i < n; ++i) Prefetch_ForRead(nodes[i]);
}

// Reads the kinds the nodes hold, fetching their texts.
void FetchTexts(PlainNodes& plain)
{
    plain.kinds = PlainNodes_Kinds(plain);
    if ((plain.kinds & (1u << VALUE_STRING)) == 0) return;
    for (int32_t i = 0, n = plain.count; i < n; ++i) {
        const RValue* node = plain.nodes[i];
        if (KindOf(*node) == VALUE_STRING && node->pRefString != nullptr) Prefetch_ForWrite(node->pRefString);
    }
}

// Finalised objects of pooled kinds on their way to the pools, a batch at a
// time: on the worker (`decref` given) to its freed lists, else to the free
// lists.
struct FreedBatch {
    static constexpr int32_t kItems = 256;
    ScriptObject* items[kItems];
    int32_t count = 0;

    void Flush(const GCDecrefList* decref)
    {
        if (decref != nullptr) ObjectPool_AddWorkerFreedMany(items, count);
        else ObjectPool_AddFreedMany(items, count);
        count = 0;
    }
};

// Finalises the objects of one list chunk. The nodes of the objects from
// the node stage on wait in a ring, each in the entry of its index.
void FinaliseChunk(const GCWorkerChunk* chunk, GCDecrefList* decref)
{
    constexpr int32_t kNodeStage = 3;
    static_assert((kNodeStage & (kNodeStage + 1)) == 0, "the ring's index is masked with kNodeStage");
    PlainNodes gathered[kNodeStage + 1];
    FreedBatch freed;
    const int32_t count = chunk->count;
    ScriptObject* const* list = chunk->objects;
    const int32_t* handles = chunk->handles;
    for (int32_t i = 0; i < kNodeStage && i < count; ++i) FetchNodes(list[i], handles[i], gathered[i]);
    if (count > 0) FetchTexts(gathered[0]);
    for (int32_t i = 0; i < count; ++i) {
        if (i + 10 < count) FetchObject(list[i + 10]);
        if (i + 5 < count) FetchMapSlots(list[i + 5]);
        if (i + kNodeStage < count)
            FetchNodes(list[i + kNodeStage], handles[i + kNodeStage], gathered[(i + kNodeStage) & kNodeStage]);
        if (i + 1 < count) FetchTexts(gathered[(i + 1) & kNodeStage]);
        if (!GCFinaliseSwept(list[i], handles[i], gathered[i & kNodeStage], decref)) continue;
        freed.items[freed.count++] = list[i];
        if (freed.count == FreedBatch::kItems) freed.Flush(decref);
    }
    freed.Flush(decref);
}

bool HoldsOnlyPlain(const GCWorkerChunk* chunk)
{
    for (int32_t i = 0; i < chunk->count; ++i)
        if (chunk->handles[i] < 0) return false;
    return true;
}

// Finalises the handed-over list (worker thread).
void FinaliseHandedOver()
{
    GCDecrefList& decref = GCCtl.decref;
    for (int32_t i = decref.arrayCount - 1; i >= 0; --i) {
        if (decref.arrays[i] == nullptr) {
            MainConsole->Output("NULL array found in free list\n");
            continue;
        }
        delete decref.arrays[i];
    }
    decref.arrayCount = 0;
    for (GCWorkerChunk* chunk = GCCtl.workerHanded.head; chunk != nullptr; chunk = chunk->next) {
        // A chunk the main thread has taken is finalised there.
        int32_t unclaimed = kChunkUnclaimed;
        if (!chunk->claim.compare_exchange_strong(unclaimed, kChunkWorker, std::memory_order_acq_rel)) continue;
        FinaliseChunk(chunk, &decref);
        // Each chunk's objects and emptied property nodes go back at once,
        // so the game reuses them while the pass goes on instead of taking
        // fresh memory.
        PropertyNode_FreeMany(decref.freedNodes, decref.freedNodeCount);
        decref.freedNodeCount = 0;
        ObjectPool_PublishWorkerFreed();
    }
    // What the pass freed and this thread still keeps goes back too: the
    // next pass may be far off, and the game reuses it meanwhile.
    MemoryManager::GiveBackThreadCache();
}

uint32_t GCWorkerThread(Thread* thread)
{
    // The main thread wakes the worker in the middle of its frame (each
    // hand-over): woken as a background thread, the worker waits for a free
    // processor instead of taking the main thread's, which on a busy machine
    // left the main thread waiting milliseconds for its next turn.
    OsThread_MakeBackground();
    bool firstPass = true;
    bool firstTimedPass = true;
    int64_t passStart = 0;
    double sleepEstimate = 0.0;
    while (!thread->StopRequested()) {
        const int64_t now = Timing_Time();
        int64_t deadline = 0;
        bool hasDeadline = false;
        if (!firstPass) {
            const int64_t frame = 1000000 / FrameRate();
            const int64_t w = WorkPending() ? std::min<int64_t>(now - passStart, 40000) : frame;
            deadline = now + std::min(w, frame);
            hasDeadline = true;
        }
        if (WorkPending()) {
            FinaliseHandedOver();
            GCCtl.collectionTime.store(Timing_Time() - now, std::memory_order_relaxed);
            GCCtl.framesDone.fetch_add(1, std::memory_order_release);
            g_Wake.notify_all();
        }
        if (hasDeadline) {
            const double left = static_cast<double>(deadline - now);
            if (firstTimedPass) {
                sleepEstimate = 0.0;
                firstTimedPass = false;
            } else {
                const double shorter = 0.7 * left;
                sleepEstimate = shorter < sleepEstimate ? shorter : sleepEstimate + 0.02 * (left - sleepEstimate);
                sleepEstimate = std::max(sleepEstimate, 0.0);
            }
            if (sleepEstimate > 0.0) {
                const auto wait = std::chrono::microseconds(static_cast<int64_t>(std::min(sleepEstimate, 3000000.0)));
                std::unique_lock<std::mutex> lock(g_WakeLock);
                g_Wake.wait_for(lock, wait,
                                [thread] { return thread->StopRequested() || WorkPending(); });
            }
        }
        passStart = now;
        firstPass = false;
    }
    return 0;
}

// Arrays emptied by the worker's last pass are deleted here, once their
// elements have been released on this thread. The worker must not be
// finalising.
void ReleaseWorkerLeftovers()
{
    GCFlushDecrefList();
    GCDecrefList& decref = GCCtl.decref;
    for (int32_t i = decref.arrayCount - 1; i >= 0; --i) delete decref.arrays[i];
    decref.arrayCount = 0;
}

} // namespace

void GC_SetGameSpeedSource(GCGameSpeed (*source)())
{
    g_GameSpeed = source;
}

bool GCWorkerRunning()
{
    return GCCtl.worker != nullptr && GCCtl.worker->IsRunning();
}

bool GCWorkerActive()
{
    return GCCtl.multithreadedActive && GCWorkerRunning();
}

void GCWakeWorker()
{
    // Taking the lock orders the wake-up after a worker's look at its work;
    // when the worker holds it, it is awake and looks again before it sleeps
    // (at worst one pacing interval later), and the main thread does not wait
    // on a worker the system has paused.
    if (g_WakeLock.try_lock()) g_WakeLock.unlock();
    g_Wake.notify_all();
}

bool GCWorkerBehind()
{
    return WorkPending();
}

bool GCFinaliseSwept(ScriptObject* object, int32_t handle, const PlainNodes& plain, GCDecrefList* decref)
{
    // A plain object the worker releases without writing it: the main
    // thread writes its fields when it reuses it, its handle among them.
    if (plain.count >= 0) {
        ScriptObject_ReleaseForReuse(object, plain, decref);
        if (decref != nullptr) GCCheckSweptHandle(object, handle);
        else GCClearSweptHandle(object, handle);
        return true;
    }
    GCClearSweptHandle(object, handle);
    const bool pooled = IsPooledKind(object->objectKind);
    object->ThreadFree(pooled, decref);
    if (!pooled) return false;
    object->className = nullptr;
    object->prototype = nullptr;
    object->generation = 0;
    object->flags = OBJ_EXTENSIBLE;
    return true;
}

void GCShareWithWorker()
{
    GCControl& c = GCCtl;
    GCWorkerList& gathered = c.workerGathered;
    if (gathered.count == 0 || !WorkPending()) {
        c.framesWaited = 0;
        return;
    }
    if (++c.framesWaited < kFramesBehindBeforeSharing) return;
    // One chunk the first frame, one more for each further frame of waiting,
    // within the step's limit. Objects swept as plain come first; the chunks
    // holding the others (and any after them) are left for the worker.
    const int32_t share = c.framesWaited - kFramesBehindBeforeSharing + 1;
    for (int32_t taken = 0; taken < share && gathered.head != nullptr && HoldsOnlyPlain(gathered.head); ++taken) {
        if (taken > 0 && GCNow() >= c.limit) break;
        GCWorkerChunk* chunk = gathered.TakeHead();
        FinaliseChunk(chunk, nullptr);
        chunk->next = c.spareChunks;
        c.spareChunks = chunk;
    }
}

bool GCRefillFromSwept()
{
    GCControl& c = GCCtl;
    if (!GCWorkerActive()) return false;
    // The list the worker is finalising first, from its end: the sooner the
    // worker is done, the sooner it takes the next list.
    if (WorkPending() && !c.workerHanded.holdsOthers) {
        GCWorkerChunk* last = nullptr;
        for (GCWorkerChunk* chunk = c.workerHanded.head; chunk != nullptr; chunk = chunk->next)
            if (chunk->claim.load(std::memory_order_relaxed) == kChunkUnclaimed) last = chunk;
        int32_t unclaimed = kChunkUnclaimed;
        if (last != nullptr && last->claim.compare_exchange_strong(unclaimed, kChunkMain, std::memory_order_acq_rel)) {
            FinaliseChunk(last, nullptr);
            return true;
        }
    }
    GCWorkerList& gathered = c.workerGathered;
    if (gathered.head == nullptr || !HoldsOnlyPlain(gathered.head)) return false;
    GCWorkerChunk* chunk = gathered.TakeHead();
    FinaliseChunk(chunk, nullptr);
    chunk->next = c.spareChunks;
    c.spareChunks = chunk;
    return true;
}

void GCStartWorker()
{
    // The thread that starts the worker is the one that allocates most and
    // trims the pools.
    PropertyNode_SetTrimmingThread();
    ObjectPool_SetRefill(GCRefillFromSwept);
    if (GCCtl.worker != nullptr) return;
    auto* thread = new Thread();
    if (!thread->Start(GCWorkerThread, nullptr, 1)) {
        MainConsole->Output("Unable to start the collector thread (error %u)\n", thread->LastError());
        Thread::Delete(thread);
        return;
    }
    GCCtl.worker = thread;
}

void GCHandOver(bool wait)
{
    GCControl& c = GCCtl;
    if (c.workerGathered.count == 0) return;
    if (WorkPending() && !wait) return;
    GCWaitForWorker();
    if (wait) GCFlushDecrefList();
    else GCReleaseDecrefValues();
    c.workerHanded.Release(c.spareChunks);
    c.workerHanded.Take(c.workerGathered);
    // Spares enough for another list as long as this one stay; the rest
    // held a burst's garbage and go back.
    int32_t handedChunks = 0;
    for (GCWorkerChunk* chunk = c.workerHanded.head; chunk != nullptr; chunk = chunk->next) ++handedChunks;
    TrimSpareChunks(handedChunks);
    c.framesPosted.fetch_add(1, std::memory_order_release);
    GCWakeWorker();
}

void GCDrainWorker()
{
    GCHandOver(true);
    GCWaitForWorker();
    ReleaseWorkerLeftovers();
}

void GCWaitForWorker()
{
    while (WorkPending()) {
        if (!GCWorkerRunning()) {
            // The thread has gone: finish its list here.
            FinaliseHandedOver();
            GCCtl.framesDone.store(GCCtl.framesPosted.load(std::memory_order_acquire), std::memory_order_release);
            break;
        }
        GCWakeWorker();
        std::unique_lock<std::mutex> lock(g_WakeLock);
        g_Wake.wait_for(lock, std::chrono::microseconds(200), [] {
            return GCCtl.framesDone.load(std::memory_order_acquire) >= GCCtl.framesPosted.load(std::memory_order_acquire);
        });
    }
}

void GCStopWorker()
{
    if (GCCtl.worker == nullptr) return;
    GCHandOver(true);
    GCWaitForWorker();
    GCCtl.worker->RequestStop();
    GCWakeWorker();
    GCCtl.worker->Wait();
    Thread::Delete(GCCtl.worker);
    GCCtl.worker = nullptr;
    ReleaseWorkerLeftovers();
    GCCtl.workerHanded.Release(GCCtl.spareChunks);
    FreeChunks(GCCtl.spareChunks);
    GCCtl.spareChunks = nullptr;
}

void GCFlushDecrefList()
{
    ObjectPool_SpliceWorkerFreed();
    GCReleaseDecrefValues();
}

void GCReleaseDecrefValues()
{
    GCDecrefList& decref = GCCtl.decref;
    for (int32_t i = decref.count - 1; i >= 0; --i) {
        RValue* value = decref.values[i];
        const uint32_t kind = KindOf(*value);
        if (kind == VALUE_ARRAY) {
            if (value->pRefArray != nullptr) value->pRefArray->refCount.fetch_sub(1, std::memory_order_acq_rel);
        } else if (kind == VALUE_STRING) {
            FreeRValue(value);
        } else {
            MainConsole->Output("Invalid rval found in decref list\n");
        }
        value->v64 = 0;
        value->flags = 0;
        value->kind = VALUE_UNSET;
        if (decref.nodeFlags[i] == 1) PropertyNode_Free(value);
    }
    decref.count = 0;
}
