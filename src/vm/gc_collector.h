// The generational, incremental mark-and-sweep collector of script objects.
//
// A cycle covers generations 0..g: it marks from generation g's entry set,
// the engine's root instances and the global roots (the global object and
// the object container, when their generation is covered), spreading the
// marking over frames within the time budget (a large array's elements a
// slice at a time); then it surveys the range over a few steps, running the
// dispose methods of unreachable objects while the write barrier still
// records stores (what they reach is marked and kept), and marks from the
// objects just disposed, which stay, disposed, for a later cycle; then it
// sweeps the unmarked objects of the covered generations inside the handle
// range they occupy, promotes survivors,
// compacts their handles and adapts which generations the next cycle covers.
// Objects made during a cycle survive it: they take handles outside its
// range, or free slots inside it marked as they are taken (never while a
// compaction moves the range).
//
// The sweep takes the unreachable objects out of the slot table (their
// PreFree runs, so weak references to them read nothing from then on) and
// leaves their finalising for later. With the worker thread active, swept
// objects are finalised on the worker one frame behind the main thread: a
// sweep spread over frames hands over what it has swept so far at each step.
// The main thread hands over a new list only after the worker has caught up,
// and then takes back the worker's results (free-list splices and the decref
// list); it never waits for the worker in a frame, and while the worker lags
// it finalises a bounded share of the list gathered for it itself. When
// allocation finds a pooled kind's free list empty and nothing published, the
// main thread finalises a chunk of plain swept objects there and then (the
// worker's list from its end, else the gathered list from its front) rather
// than take fresh memory. Otherwise the main thread finalises them in slices
// over the following frames.
//
// Everything here runs on the main thread except the worker's own loop.
#pragma once

#include <cstdint>

#include "value/gc_barrier.h"

class ScriptObject;

struct GCStats {
    int32_t objectsTouched[5];
    int32_t objectsCollected[5];
    int64_t traversalTime[5];
    int64_t collectionTime;
    int32_t gcFrame;
    int32_t generationCollected;   // -1 when no cycle completed in the last frame
    int32_t objectsInGeneration[5];
};

// Engine-owned roots while a room runs (the layer-script and camera-script
// instances and the nine-slice objects): installed by the room code.
// `roomRunning` tells whether a room runs; `enumerate` calls `add` for each
// root that exists.
struct GCRootSource {
    bool (*roomRunning)() = nullptr;
    void (*enumerate)(void (*add)(ScriptObject* object)) = nullptr;
};
void GC_SetRootSource(const GCRootSource& source);

// The game's speed as the game set it, for the worker's pacing: frames per
// second (0 when unset) or microseconds per frame (0 or less when unset).
struct GCGameSpeed {
    double framesPerSecond = 0.0;
    int64_t microsecondsPerFrame = 0;
};
void GC_SetGameSpeedSource(GCGameSpeed (*source)());

// One step of the cycle covering generations 0..generation; restart runs the
// cycle to its end regardless of the budget and waits for the worker.
void GCStep(int32_t generation, int32_t gcFrame, bool restart);
// The per-frame driver: -1 each frame; a generation number forces a cycle.
void GCCollectFrame(int32_t generation);
// Collection paced by allocation inside a running event: once the objects
// made since the last cycle ended pass a quarter of the live objects (and at least a
// floor, made since the frame began), a collection is due, and the
// interpreter runs GCCollectInEvent at its next safe point, where every
// value it holds is visible. The call runs a whole cycle (starting over one
// in progress that still marks and covers no older generation; completing
// any other first, as that covers none of the objects made since it began);
// its marking takes the interpreter's roots from `queueRoots`. It runs no
// dispose method: an unreachable object that has one is kept, with what it
// reaches, for a cycle between frames, and until such a cycle has surveyed
// it the call waits while the frames' cycle is in progress instead.
inline bool GCEventCollectionDue()
{
    return static_cast<int32_t>(GCState.objectsMade - GCState.collectAt) >= 0;
}
void GCCollectInEvent(void (*queueRoots)());
// Lets collections run inside events once the game's roots are in place;
// none is due before that, nor after GCReset.
void GCAllowEventCollection();
// A complete collection of every generation (nothing in headless mode).
void GCCollectAll();
// Between games, once the global roots are dropped: a complete collection
// that frees everything the finished game made without calling any dispose
// method (the game's code is gone by then).
void GCCollectFinishedGame();

// Runs the queued dispose methods and empties the queue.
void CallDisposeMethods();
void GCQueueDispose(ScriptObject* object);
// Main-thread half of the worker's work (free-list splices, decref values).
void GCFlushDecrefList();

// Worker thread.
void GCStartWorker();
void GCStopWorker();
// Waits until the worker has finished every list handed to it.
void GCWaitForWorker();
bool GCWorkerActive();

// Control (the gc_* built-ins and debug events).
void GCRequestCollect();
void GCSetEnabled(bool enabled);
bool GCIsEnabled();
// Headless mode: the collector starts disabled and GCCollectAll does nothing.
void GCSetHeadless(bool headless);
void GCSetTargetFrameTime(int64_t microseconds);
int64_t GCGetTargetFrameTime();
void GCSetMultithreaded(bool on);
bool GCCycleInProgress();
GCStats GCGetStats();

// Objects swept while the worker was not active and not yet finalised: the
// main thread finalises them after each step, within the step's budget but
// never fewer than twice the (smoothed) number the sweeps take out per frame,
// and all of them in a forced collection.
int32_t GCPendingFinalisations();

// The clock the collector measures its budget with; null restores the
// engine's microsecond clock.
void GC_SetClock(int64_t (*clock)());

// Between games: waits for the worker, then clears every generation record,
// the gc frame counter and the next generation.
void GCReset();
// Drops the global roots: the global object leaves the entry sets and the
// pointers to it, the object container and the method prototype are cleared,
// and the shared prototypes the container kept are forgotten.
void GCReleaseGlobalRoots();
