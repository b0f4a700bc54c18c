// Allocation-heavy frames: each frame makes 100,000 (or 2,000) short-lived structs (a
// number member, a text member and a link to the previous struct, as a
// script building temporary records does) and keeps one in fifty reachable
// from the global object until the next frame; the collector's per-frame
// driver runs after each frame. Reports the time each frame spends making
// the structs and in the collector, and the memory held, over 100 frames,
// with and without the worker thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/memory_manager.h"
#include "core/timing.h"
#include "gc_test_heap.h"
#include "value/variable_names.h"

namespace {

constexpr int kFrames = 100;

void SetUpHeap()
{
    Timing_Init();
    MemoryManager::EnablePools();  // as the runner does at start-up
    Variable_InitNameTables(0, 64);
    GCReset();
    GCTestHeap_MakeRoots();
}

// Drops the roots and frees everything the benchmark made.
void TearDownHeap()
{
    GCStopWorker();
    GCTestHeap_FreeRoots();
}

void BM_AllocationHeavyFrames(benchmark::State& state)
{
    const bool worker = state.range(0) != 0;
    const int structsPerFrame = static_cast<int>(state.range(1));
    SetUpHeap();
    if (worker) GCStartWorker();
    GCSetMultithreaded(worker);
    std::vector<int64_t> gcTimes;
    int64_t allocTotal = 0;
    int32_t peakLive = 0;
    int64_t peakBytes = 0;
    for (auto _ : state) {
        gcTimes.clear();
        allocTotal = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            const int64_t allocStart = Timing_Time();
            ScriptObject* previous = nullptr;
            for (int i = 0; i < structsPerFrame; ++i) {
                ScriptObject* s = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
                RValue* n = s->GetOrCreateProperty(100000);
                InitReal(*n, i);
                if ((i & 7) == 0) SetStringRValue(s->GetOrCreateProperty(100001), "temporary text");
                if (previous != nullptr && (i % 10) != 0) GCTestHeap_Link(s, 100002, previous);
                previous = s;
                if (i % 50 == 0) GCTestHeap_Link(GlobalObject, 100010 + (i / 50), s);
            }
            allocTotal += Timing_Time() - allocStart;
            peakLive = std::max(peakLive, ObjectSlotTable_Used());
            peakBytes = std::max(peakBytes, MemoryManager::LargeBytesInUse());
            const int64_t start = Timing_Time();
            GCCollectFrame(-1);
            gcTimes.push_back(Timing_Time() - start);
        }
    }
    const int32_t liveAtEnd = ObjectSlotTable_Used();
    TearDownHeap();
    std::vector<int64_t> sorted = gcTimes;
    std::sort(sorted.begin(), sorted.end());
    int64_t total = 0;
    for (int64_t t : gcTimes) total += t;
    state.counters["gc_us_mean"] = static_cast<double>(total) / static_cast<double>(gcTimes.size());
    state.counters["gc_us_median"] = static_cast<double>(sorted[sorted.size() / 2]);
    state.counters["gc_us_max"] = static_cast<double>(sorted.back());
    state.counters["alloc_us_mean"] = static_cast<double>(allocTotal) / kFrames;
    state.counters["peak_live_objects"] = peakLive;
    state.counters["live_objects_end"] = liveAtEnd;
    state.counters["peak_large_MB"] = static_cast<double>(peakBytes) / (1024.0 * 1024.0);
    state.counters["kept_per_frame"] = structsPerFrame / 50;
}

// A large reachable young heap (500,000 structs in chains hanging off the
// global object) marked incrementally: the time of each step while marking
// is in progress, against the 100-microsecond budget.
void BM_IncrementalMarkingSteps(benchmark::State& state)
{
    SetUpHeap();
    GCSetMultithreaded(false);
    constexpr int kChains = 500;
    constexpr int kChainLength = 1000;
    for (int c = 0; c < kChains; ++c) {
        ScriptObject* previous = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        GCTestHeap_Link(GlobalObject, 100010 + c, previous);
        for (int i = 1; i < kChainLength; ++i) {
            ScriptObject* next = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
            GCTestHeap_Link(previous, 100002, next);
            previous = next;
        }
    }
    std::vector<int64_t> steps;
    int frames = 0;
    for (auto _ : state) {
        steps.clear();
        frames = 0;
        do {
            const int64_t start = Timing_Time();
            GCCollectFrame(-1);
            const int64_t took = Timing_Time() - start;
            if (GCCycleInProgress()) steps.push_back(took);
            ++frames;
        } while (GCCycleInProgress() && frames < 100000);
    }
    std::sort(steps.begin(), steps.end());
    state.counters["budget_us"] = static_cast<double>(GCGetTargetFrameTime());
    state.counters["marking_frames"] = static_cast<double>(steps.size());
    state.counters["step_us_median"] = steps.empty() ? 0.0 : static_cast<double>(steps[steps.size() / 2]);
    state.counters["step_us_p99"] = steps.empty() ? 0.0 : static_cast<double>(steps[steps.size() * 99 / 100]);
    state.counters["step_us_max"] = steps.empty() ? 0.0 : static_cast<double>(steps.back());
    state.counters["objects_marked"] = GCGetStats().objectsTouched[0];
    TearDownHeap();
}

BENCHMARK(BM_IncrementalMarkingSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

// {worker, structs per frame}: the heavy load, and a light one whose garbage
// the budget can take.
BENCHMARK(BM_AllocationHeavyFrames)
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
