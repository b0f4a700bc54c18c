// State shared by the collector's units (step and driver, worker, dispose
// queue). Not for use outside the collector.
#pragma once

#include <atomic>
#include <cstdint>

#include "value/gc_barrier.h"

class ScriptObject;
class Thread;

struct GCControl {
    // Mark bitset over the object slot table.
    uint32_t* bitset = nullptr;
    int32_t bitsetWords = 0;

    int64_t timeBudget = 100;
    float smoothedWork = 0.0f;
    int32_t previousLive = -1;
    int64_t stepStart = 0;
    int64_t deadline = 0;

    int32_t nextGeneration = 0;
    int32_t gcFrame = 0;
    int32_t generationCollected = -1;
    bool cycleCompleted = false;
    bool collectRequested = false;

    bool enabled = true;
    bool headless = false;
    std::atomic<bool> multithreaded{true};
    bool multithreadedActive = true;

    // Hand-over to the worker: the main thread writes the list, then
    // increments framesPosted; the worker increments framesDone after its
    // last write.
    std::atomic<int32_t> framesPosted{0};
    std::atomic<int32_t> framesDone{0};
    ScriptObject** workerList = nullptr;
    int32_t workerCount = 0;
    int32_t workerCapacity = 0;
    std::atomic<int64_t> collectionTime{0};
    // Frames the current cycle has waited for the worker to catch up.
    int32_t framesWaited = 0;
    GCDecrefList decref;
    Thread* worker = nullptr;

    ScriptObject** disposeQueue = nullptr;
    int32_t disposeCount = 0;
    int32_t disposeCapacity = 0;
};

extern GCControl GCCtl;

// True when a worker thread runs and takes finalisation.
bool GCWorkerRunning();
// Wakes the worker after a hand-over.
void GCWakeWorker();
