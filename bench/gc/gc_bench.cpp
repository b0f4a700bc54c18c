// Allocation-heavy frames: each frame makes 100,000 (or 20,000 or 2,000) short-lived structs (a
// number member, a text member and a link to the previous struct, as a
// script building temporary records does) and keeps one in fifty reachable
// from the global object until the next frame; the collector's per-frame
// driver runs after each frame. Reports the time each frame spends making
// the structs and in the collector (wall time, and the main thread's own
// processor time, which a loaded machine does not inflate), the longest time
// a frame's main thread slept (waiting on a lock, such as the system's lock of
// the address space), the main thread's page faults while making them (fresh
// memory), and the memory held, over 100 frames, with and without the worker thread; the same in a game
// that has the dispose member name. Also the collector's steps while it
// marks a large heap of chains or one large array, and every step of a cycle
// over a large heap half of which is garbage. And what the machine charges
// one thread for memory another thread wrote last. And the heavy load
// against Lua 5.4 making and dropping as many small tables a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <ctime>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "child_measure.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "gc_test_heap.h"
#include "platform/memory/os_memory.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

constexpr int kFrames = 100;
constexpr int kIdleFrames = 120;
constexpr int64_t kIdleFrameMicroseconds = 1000000 / 60;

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

// Per-frame times of one run of kFrames allocation-heavy frames.
struct FrameTimes {
    std::vector<int64_t> alloc;    // making the frame's structs (wall, microseconds)
    std::vector<int64_t> allocCpu; // the same in the main thread's own processor time
    std::vector<int64_t> gc;       // the collector's step (wall)
    std::vector<int64_t> gcCpu;    // the collector's step (the main thread's own processor time)
    std::vector<int64_t> allocFaults; // the main thread's page faults while making the structs
    std::vector<int64_t> asleep;   // the main thread's time asleep over the frame (waiting on locks)
    int32_t peakLive = 0;
    int64_t peakBytes = 0;
    int32_t liveAtEnd = 0;
    int disposeCalls = 0;  // dispose methods called during the frames
    long anonBeforeKb = 0; // this process's anonymous memory before the frames
    long peakAnonKb = 0;   // and the most of it after any frame
    long anonIdleKb = 0;   // and after the idle frames that follow them
    uint64_t liveBytes = 0; // bytes the allocator has handed out after the idle frames
};

// This process's anonymous memory now (RssAnon), in kilobytes.
long AnonKb()
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::sscanf(line, "RssAnon: %ld", &kb) == 1) break;
    std::fclose(file);
    return kb;
}

int64_t ThreadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

int64_t ThreadCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The time the calling thread has waited for a processor while ready to run
// (0 where the system does not tell): wall time less the thread's own
// processor time less this is the time it slept, waiting on a lock.
int64_t ThreadRunDelayMicroseconds()
{
    FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr) return 0;
    long long running = 0;
    long long waiting = 0;
    if (std::fscanf(file, "%lld %lld", &running, &waiting) != 2) waiting = 0;
    std::fclose(file);
    return waiting / 1000;
}

// The member id the benchmarks give "@@Dispose@@".
constexpr int32_t kDisposeId = 100005;

int g_DisposeCalls = 0;
void CountDispose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_DisposeCalls;
    InitUndefined(result);
}

// What a run of frames makes besides its plain structs: with `disposeNamed`
// the game has the "@@Dispose@@" member name (as any game that gives a
// struct a dispose method has), so the collector looks for that member among
// the unreachable objects; `disposing` of each frame's structs hold a
// dispose method. With `safePoints` the loop making the structs passes a
// safe point after each one, as the interpreter's loops do: a collection due
// inside the event runs there, with the struct the loop holds as its root.
struct FrameLoad {
    bool disposeNamed = false;
    int disposing = 0;
    bool safePoints = false;
    // The idle frames after the frames last a 60 fps frame each, as in the
    // runner, rather than only as long as their work (for the memory figures
    // after them).
    bool idleInRealTime = false;
};

// The struct the loop holds while a collection runs at its safe point.
ScriptObject* g_Held = nullptr;
void QueueHeld()
{
    if (g_Held != nullptr) GCAddToRememberedSet(g_Held, false);
}

void PassSafePoint(ScriptObject* held)
{
    if (!GCEventCollectionDue()) return;
    g_Held = held;
    GCCollectInEvent(QueueHeld);
    g_Held = nullptr;
}

FrameTimes RunFrames(bool worker, int structsPerFrame, FrameLoad load = {})
{
    const long anonBefore = AnonKb();
    SetUpHeap();
    MethodObject* dispose = nullptr;
    if (load.disposeNamed) {
        Variable_InsertUserName("@@Dispose@@", kDisposeId);
        dispose = CreateFunctionObject(CountDispose, 0);
        GCTestHeap_Link(GlobalObject, 100009, dispose);
    }
    if (worker) GCStartWorker();
    GCSetMultithreaded(worker);
    if (load.safePoints) GCAllowEventCollection();
    FrameTimes times;
    times.anonBeforeKb = anonBefore;
    for (int frame = 0; frame < kFrames; ++frame) {
        const int64_t runDelayStart = ThreadRunDelayMicroseconds();
        const int64_t allocFaultsStart = ThreadPageFaults();
        const int64_t allocCpuStart = ThreadCpuMicroseconds();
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
            if (i < load.disposing) GCTestHeap_Link(s, kDisposeId, dispose);
            if (load.safePoints) PassSafePoint(previous);
        }
        times.alloc.push_back(Timing_Time() - allocStart);
        times.allocCpu.push_back(ThreadCpuMicroseconds() - allocCpuStart);
        times.allocFaults.push_back(ThreadPageFaults() - allocFaultsStart);
        times.peakLive = std::max(times.peakLive, ObjectSlotTable_Used());
        times.peakBytes = std::max(times.peakBytes, MemoryManager::LargeBytesInUse());
        const int64_t cpuStart = ThreadCpuMicroseconds();
        const int64_t start = Timing_Time();
        GCCollectFrame(-1);
        times.gc.push_back(Timing_Time() - start);
        times.gcCpu.push_back(ThreadCpuMicroseconds() - cpuStart);
        const int64_t runDelay = ThreadRunDelayMicroseconds() - runDelayStart;
        const int64_t asleep = times.alloc.back() + times.gc.back() - times.allocCpu.back() - times.gcCpu.back() - runDelay;
        times.asleep.push_back(std::max<int64_t>(asleep, 0));
        times.peakAnonKb = std::max(times.peakAnonKb, AnonKb());
    }
    times.liveAtEnd = ObjectSlotTable_Used();
    // Idle frames: the collector's driver and, in the time left of a 60 fps
    // frame, the trim the runner's main loop does when a frame ends early
    // (between frames, so it may move structs' storage);
    // with `idleInRealTime`, then the wait for the frame's end, in which the
    // collector's worker finalises what the frames handed it, as it does in
    // the runner.
    for (int frame = 0; frame < kIdleFrames; ++frame) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kIdleFrameMicroseconds);
        GCCollectFrame(-1);
        ObjectPool_AllowMoves(true);
        TrimFreeObjectPools(16000);
        ObjectPool_AllowMoves(false);
        if (load.idleInRealTime) std::this_thread::sleep_until(end);
    }
    times.anonIdleKb = AnonKb();
    uint64_t freeBytes = 0;
    uint64_t peak = 0;
    MemoryManager::GetUsage(&times.liveBytes, &freeBytes, &peak);
    times.disposeCalls = g_DisposeCalls;
    g_DisposeCalls = 0;
    TearDownHeap();
    g_DisposeCalls = 0;
    return times;
}

double Median(std::vector<int64_t> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : static_cast<double>(values[values.size() / 2]);
}

double Mean(const std::vector<int64_t>& values)
{
    int64_t total = 0;
    for (int64_t v : values) total += v;
    return values.empty() ? 0.0 : static_cast<double>(total) / static_cast<double>(values.size());
}

double Max(const std::vector<int64_t>& values)
{
    return values.empty() ? 0.0 : static_cast<double>(*std::max_element(values.begin(), values.end()));
}

// The collector's per-frame times of a run: wall clock and processor time,
// median and longest frame.
void ReportCollectorSteps(benchmark::State& state, const FrameTimes& times)
{
    state.counters["gc_us_median"] = Median(times.gc);
    state.counters["gc_us_max"] = Max(times.gc);
    state.counters["gc_cpu_us_median"] = Median(times.gcCpu);
    state.counters["gc_cpu_us_max"] = Max(times.gcCpu);
    state.counters["asleep_us_max"] = Max(times.asleep);
}

void BM_AllocationHeavyFrames(benchmark::State& state)
{
    const bool worker = state.range(0) != 0;
    const int structsPerFrame = static_cast<int>(state.range(1));
    FrameTimes times;
    for (auto _ : state) times = RunFrames(worker, structsPerFrame);
    state.counters["gc_us_mean"] = Mean(times.gc);
    ReportCollectorSteps(state, times);
    state.counters["alloc_us_mean"] = Mean(times.alloc);
    state.counters["alloc_us_median"] = Median(times.alloc);
    state.counters["alloc_us_max"] = Max(times.alloc);
    state.counters["alloc_cpu_us_median"] = Median(times.allocCpu);
    state.counters["alloc_cpu_us_max"] = Max(times.allocCpu);
    state.counters["alloc_faults_mean"] = Mean(times.allocFaults);
    state.counters["peak_live_objects"] = times.peakLive;
    state.counters["live_objects_end"] = times.liveAtEnd;
    state.counters["peak_large_MB"] = static_cast<double>(times.peakBytes) / (1024.0 * 1024.0);
    state.counters["kept_per_frame"] = structsPerFrame / 50;
}

// The heavy load with the worker off, then on, kRounds times over in one
// run, each run starting on the heap the one before left: the time the
// frames spend making their structs with the worker against without it
// (alloc_ratio: the median over the rounds of each round's ratio of median
// frames, at most 1 when the worker costs allocation nothing;
// alloc_cpu_ratio the same in the main thread's processor time;
// alloc_ratio_first the first round's, whose run without the worker starts
// on fresh memory), and the collector's median and longest step with the
// worker in the last round. One round alone varies with the machine's load
// by tens of percent.
constexpr int kRounds = 3;

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_WorkerOnAgainstOff(benchmark::State& state)
{
    FrameTimes off;
    FrameTimes on;
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> offMedians;
    std::vector<double> onMedians;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            off = RunFrames(false, 100000);
            on = RunFrames(true, 100000);
            offMedians.push_back(Median(off.alloc));
            onMedians.push_back(Median(on.alloc));
            ratios.push_back(Median(on.alloc) / std::max(Median(off.alloc), 1.0));
            cpuRatios.push_back(Median(on.allocCpu) / std::max(Median(off.allocCpu), 1.0));
        }
    }
    state.counters["alloc_off_us_median"] = MedianOf(offMedians);
    state.counters["alloc_on_us_median"] = MedianOf(onMedians);
    state.counters["alloc_ratio"] = MedianOf(ratios);
    state.counters["alloc_ratio_first"] = ratios.empty() ? 0.0 : ratios.front();
    state.counters["alloc_cpu_ratio"] = MedianOf(cpuRatios);
    state.counters["alloc_off_faults_mean"] = Mean(off.allocFaults);
    state.counters["alloc_on_faults_mean"] = Mean(on.allocFaults);
    state.counters["gc_on_cpu_us_max"] = Max(on.gcCpu);
    state.counters["gc_on_us_median"] = Median(on.gc);
    state.counters["gc_on_us_max"] = Max(on.gc);
    state.counters["gc_on_cpu_us_median"] = Median(on.gcCpu);
    state.counters["gc_off_us_median"] = Median(off.gc);
}

// Builds kChains chains of kChainLength structs hanging off the global
// object's members 100010 onwards.
constexpr int kChains = 500;
constexpr int kChainLength = 1000;
void MakeChains()
{
    for (int c = 0; c < kChains; ++c) {
        ScriptObject* previous = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        GCTestHeap_Link(GlobalObject, 100010 + c, previous);
        for (int i = 1; i < kChainLength; ++i) {
            ScriptObject* next = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
            GCTestHeap_Link(previous, 100002, next);
            previous = next;
        }
    }
}

// The collector's steps over the frames of one cycle: wall and the main
// thread's processor time of each.
struct CycleSteps {
    std::vector<int64_t> wall;
    std::vector<int64_t> cpu;
};

// Runs frames until the cycle the first one starts is over; with
// `markingOnly`, records the steps after which the cycle is still in
// progress (the step that completes marking begins the sweep and may end
// the cycle), else every step of it.
CycleSteps RunCycle(bool markingOnly)
{
    CycleSteps steps;
    int frames = 0;
    bool inProgress = false;
    do {
        const int64_t cpuStart = ThreadCpuMicroseconds();
        const int64_t start = Timing_Time();
        GCCollectFrame(-1);
        const int64_t took = Timing_Time() - start;
        const int64_t tookCpu = ThreadCpuMicroseconds() - cpuStart;
        inProgress = GCCycleInProgress();
        if (inProgress || !markingOnly) {
            steps.wall.push_back(took);
            steps.cpu.push_back(tookCpu);
        }
        ++frames;
    } while (inProgress && frames < 100000);
    return steps;
}

void ReportSteps(benchmark::State& state, const CycleSteps& steps)
{
    std::vector<int64_t> wall = steps.wall;
    std::sort(wall.begin(), wall.end());
    state.counters["step_cpu_us_median"] = Median(steps.cpu);
    state.counters["step_cpu_us_max"] = Max(steps.cpu);
    state.counters["budget_us"] = static_cast<double>(GCGetTargetFrameTime());
    state.counters["steps"] = static_cast<double>(wall.size());
    state.counters["step_us_median"] = wall.empty() ? 0.0 : static_cast<double>(wall[wall.size() / 2]);
    state.counters["step_us_p99"] = wall.empty() ? 0.0 : static_cast<double>(wall[wall.size() * 99 / 100]);
    state.counters["step_us_max"] = wall.empty() ? 0.0 : static_cast<double>(wall.back());
}

// A large reachable young heap (500,000 structs in chains hanging off the
// global object) marked incrementally: the time of each step while marking
// is in progress, against the 100-microsecond budget (wall time, and the
// main thread's own processor time, which a loaded machine does not inflate).
void BM_IncrementalMarkingSteps(benchmark::State& state)
{
    SetUpHeap();
    GCSetMultithreaded(false);
    MakeChains();
    CycleSteps steps;
    for (auto _ : state) steps = RunCycle(true);
    ReportSteps(state, steps);
    state.counters["marking_frames"] = static_cast<double>(steps.wall.size());
    state.counters["objects_marked"] = GCGetStats().objectsTouched[0];
    TearDownHeap();
}

// One array reachable from the global object holding {elements}, one in
// every {n} a struct of its own and the others numbers, marked
// incrementally: the time of each step while marking is in progress.
void BM_LargeArrayMarking(benchmark::State& state)
{
    SetUpHeap();
    GCSetMultithreaded(false);
    const auto length = static_cast<int32_t>(state.range(0));
    const auto every = static_cast<int32_t>(state.range(1));
    RefArray* array = CreateRefArray();
    array->Resize(length);
    for (int32_t i = 0; i < length; ++i) {
        RValue& item = array->items[i];
        if (i % every != 0) {
            InitReal(item, i);
            continue;
        }
        ScriptObject* s = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        item.pObj = s;
        item.flags = 0;
        item.kind = VALUE_OBJECT;
        GCWriteBarrier(array, s);
    }
    CreateArrayRValue(GlobalObject->GetOrCreateProperty(100010), array);
    GCWriteBarrier(GlobalObject, array);
    CycleSteps steps;
    for (auto _ : state) steps = RunCycle(true);
    ReportSteps(state, steps);
    state.counters["objects_marked"] = GCGetStats().objectsTouched[0];
    TearDownHeap();
}

// The 500,000 structs of BM_IncrementalMarkingSteps with {percent} of the
// chains let go just before a cycle, {worker} off or on: every step of that
// cycle, the one that ends marking and starts the sweep included.
void BM_CycleStepsLargeHeap(benchmark::State& state)
{
    const auto dropped = static_cast<int>(state.range(0));
    const bool worker = state.range(1) != 0;
    SetUpHeap();
    if (worker) GCStartWorker();
    GCSetMultithreaded(worker);
    MakeChains();
    for (int c = 0; c < kChains * dropped / 100; ++c) GCTestHeap_Link(GlobalObject, 100010 + c * 100 / dropped, nullptr);
    CycleSteps steps;
    for (auto _ : state) steps = RunCycle(false);
    ReportSteps(state, steps);
    state.counters["objects_collected"] = GCGetStats().objectsCollected[0];
    TearDownHeap();
}

BENCHMARK(BM_IncrementalMarkingSteps)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeArrayMarking)->Args({1000000, 1})->Args({5000000, 50})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CycleStepsLargeHeap)->Args({50, 0})->Args({50, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// {worker, structs per frame}: the heavy load, and a light one whose garbage
// the budget can take.
BENCHMARK(BM_AllocationHeavyFrames)
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WorkerOnAgainstOff)->Iterations(1)->Unit(benchmark::kMillisecond);

// The machine's charge for handing memory from one thread to another: the
// time the benchmark's thread takes to rewrite 100,000 records of five
// cache lines each (about what a frame of the heavy load reuses), fetching
// 16 records ahead, when another thread wrote them last against when it
// wrote them itself (remote_ratio, the median of kRewriteRounds rounds).
// The worker's objects reach the allocating thread this way: where the two
// threads' processors share a cache the ratio is near 1, and allocation with
// the worker on can match allocation with it off; where they do not, each
// reused object costs that much more.
constexpr int kRewriteRecords = 100000;
constexpr int kRewriteRounds = 7;
struct alignas(64) RewriteRecord {
    int64_t words[5 * 8];
};

void WriteRecords(RewriteRecord* records)
{
    for (int i = 0; i < kRewriteRecords; ++i)
        for (int line = 0; line < 5; ++line) records[i].words[8 * line] += 1;
}

// Microseconds the calling thread takes to rewrite the records.
int64_t RewriteRecords(RewriteRecord* records)
{
    const int64_t start = Timing_Time();
    for (int i = 0; i < kRewriteRecords; ++i) {
        if (i + 16 < kRewriteRecords)
            for (int line = 0; line < 5; ++line) __builtin_prefetch(&records[i + 16].words[8 * line], 1);
        for (int line = 0; line < 5; ++line) records[i].words[8 * line + 1] = i;
    }
    return Timing_Time() - start;
}

void BM_HandOverBetweenThreads(benchmark::State& state)
{
    Timing_Init();
    std::vector<RewriteRecord> records(kRewriteRecords);
    std::vector<int64_t> local;
    std::vector<int64_t> remote;
    for (auto _ : state) {
        for (int round = 0; round < kRewriteRounds; ++round) {
            WriteRecords(records.data());
            local.push_back(RewriteRecords(records.data()));
            std::thread writer([&records] { WriteRecords(records.data()); });
            writer.join();
            remote.push_back(RewriteRecords(records.data()));
        }
    }
    state.counters["local_us_median"] = Median(local);
    state.counters["remote_us_median"] = Median(remote);
    state.counters["remote_ratio"] = Median(remote) / std::max(Median(local), 1.0);
}

BENCHMARK(BM_HandOverBetweenThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

// The heavy load in a game that has the "@@Dispose@@" member name, {worker}
// off or on, {structs} of each frame's holding a dispose method: the
// collector's steps, and the dispose methods called over the run.
void BM_FramesWithDisposeName(benchmark::State& state)
{
    FrameLoad load;
    load.disposeNamed = true;
    load.disposing = static_cast<int>(state.range(1));
    FrameTimes times;
    for (auto _ : state) times = RunFrames(state.range(0) != 0, 100000, load);
    ReportCollectorSteps(state, times);
    state.counters["dispose_calls"] = times.disposeCalls;
    state.counters["peak_live_objects"] = times.peakLive;
}

BENCHMARK(BM_FramesWithDisposeName)->Args({0, 0})->Args({1, 0})->Args({1, 10000})->Iterations(1)->Unit(benchmark::kMillisecond);

// The heavy load with the worker on against Lua 5.4 making and dropping
// 100,000 small tables a frame of the same shape (a number member, a text
// member in one of eight, a link to the table before but in one of ten, one
// in fifty kept until the next frame) over as many frames, in the same run:
// the main thread's processor time of a frame allocating plus collecting
// against Lua's processor time of a frame (its collector runs inside its
// allocation). Each round compares the two sides' median frames; `ratio` is
// the median of the rounds' ratios (at most 1 is the goal, 0.5 the aim),
// `ratio_least` and `ratio_most` their spread. Also each side's longest
// frame over its median (`frame_over_median_most` the row's worst round),
// which of the row's frames was longest and its page faults, the row's
// longest frame once the heap has grown to its size over its median
// (`settled_over_median`, `_most` the worst round),
// the most and median page faults of a frame's main thread, and each side's
// peak anonymous memory (the row's process's during the frames less what it
// held before them; lua5.4's whole). Each row runs in a fresh process of
// this program. With {safe points} on, the loop making the structs passes a
// safe point after each, as a script's loop in the interpreter does, so
// that collections run inside the frames as Lua's do; off, nothing but the
// frames' ends collects (as when native code makes the structs). After the
// frames, two seconds of idle 60 fps frames that make nothing, each lasting
// its 1/60 s (time enough for the worker to finalise what the frames handed
// it and the trim to delete every pooled object): the anonymous memory
// then, less what the process held before the frames, over the bytes still
// handed out (`idle_over_live`: at most 2 is the goal).
const char* const kLuaFrames = R"(
local frames = 100
local keep = {}
local times = {}
for f = 1, frames do
  local t0 = os.clock()
  local kept = {}
  local previous = nil
  for i = 0, 99999 do
    local s = { n = i }
    if i % 8 == 0 then s.text = "temporary text" end
    if previous ~= nil and i % 10 ~= 0 then s.link = previous end
    previous = s
    if i % 50 == 0 then kept[i // 50] = s end
  end
  keep = kept
  times[f] = os.clock() - t0
end
table.sort(times)
print(string.format("%.1f %.1f", times[frames // 2 + 1] * 1e6, times[frames] * 1e6))
)";

// The flag that makes this program run one row of the heavy load against
// Lua's frames and print its figures (FramesRow_Main), so that the row runs
// in a fresh process: in the process of the rows before it, its memory
// figures would start from the pool pages and tables they left.
constexpr const char* kFramesRowFlag = "--frames-row";

// Runs the heavy load with the worker on, with safe points when
// `safePoints` is "1", and prints each frame's main-thread processor time
// (making the structs plus the collector's step) and page faults, then the
// memory figures.
int FramesRow_Main(const char* safePoints)
{
    FrameLoad load;
    load.safePoints = std::strcmp(safePoints, "1") == 0;
    load.idleInRealTime = true;
    const FrameTimes times = RunFrames(true, 100000, load);
    for (size_t i = 0; i < times.allocCpu.size(); ++i)
        std::printf("frame %lld %lld\n", static_cast<long long>(times.allocCpu[i] + times.gcCpu[i]),
                    static_cast<long long>(times.allocFaults[i]));
    std::printf("memory %ld %ld %ld %llu\n", times.anonBeforeKb, times.peakAnonKb, times.anonIdleKb,
                static_cast<unsigned long long>(times.liveBytes));
    return 0;
}

// The figures FramesRow_Main printed; false when the output is not whole.
bool ReadFramesRow(const std::string& output, FrameTimes& times, std::vector<int64_t>& frames)
{
    std::istringstream lines(output);
    std::string word;
    bool memory = false;
    while (lines >> word) {
        if (word == "frame") {
            int64_t cpu = 0;
            int64_t faults = 0;
            if (!(lines >> cpu >> faults)) return false;
            frames.push_back(cpu);
            times.allocFaults.push_back(faults);
        } else if (word == "memory") {
            unsigned long long live = 0;
            if (!(lines >> times.anonBeforeKb >> times.peakAnonKb >> times.anonIdleKb >> live)) return false;
            times.liveBytes = live;
            memory = true;
        }
    }
    return memory && frames.size() == static_cast<size_t>(kFrames);
}

// One round of the heavy load against Lua: the row's figures and Lua's.
struct LuaRound {
    double median = 0;     // the row's median frame (main thread's processor time)
    double max = 0;        // and its longest
    int longest = 0;       // which frame that was
    double settledMax = 0; // the longest from frame kSettleFrames on
    double luaMedian = 0;  // Lua's median frame (its processor time)
    double luaMax = 0;
    FrameTimes times;      // the row's page faults and memory figures
    long luaPeakAnonKb = 0;
};

// The first frames grow the heap to its size: each takes fresh memory,
// whose first touch costs the main thread tens of microseconds a system page
// on a virtual machine (hundreds of pages a frame with safe points, thousands
// without). The settled figures leave them out, so that the collector's own
// longest frame shows apart from the heap's growth.
constexpr int kSettleFrames = 10;

// Runs the row's process and lua5.4 once each, the row first in even rounds
// and Lua first in odd ones, so that a change in the machine's load over a
// round weighs on both sides alike; false when either did not run.
bool RunLuaRound(int round, bool safePoints, LuaRound& result)
{
    ChildMeasure row;
    ChildMeasure lua;
    const std::vector<std::string> rowArgs{"/proc/self/exe", kFramesRowFlag, safePoints ? "1" : "0"};
    if (round % 2 == 0) {
        row = Child_Run(rowArgs);
        lua = Child_RunLua(kLuaFrames);
    } else {
        lua = Child_RunLua(kLuaFrames);
        row = Child_Run(rowArgs);
    }
    std::vector<int64_t> frames;
    if (!row.exited || row.exitCode != 0 || !ReadFramesRow(row.output, result.times, frames)) return false;
    if (!lua.exited || lua.exitCode != 0 ||
        std::sscanf(lua.output.c_str(), "%lf %lf", &result.luaMedian, &result.luaMax) != 2)
        return false;
    result.median = Median(frames);
    result.max = Max(frames);
    result.longest = static_cast<int>(std::max_element(frames.begin(), frames.end()) - frames.begin());
    result.settledMax = Max(std::vector<int64_t>(frames.begin() + kSettleFrames, frames.end()));
    result.luaPeakAnonKb = lua.peakAnonKb;
    return true;
}

// The median over the rounds of one figure of each, and its least and most.
struct Spread {
    double median = 0;
    double least = 0;
    double most = 0;
};

template <typename Figure>
Spread SpreadOf(const std::vector<LuaRound>& rounds, Figure figure)
{
    std::vector<double> values;
    for (const LuaRound& round : rounds) values.push_back(figure(round));
    std::sort(values.begin(), values.end());
    if (values.empty()) return {};
    return {values[values.size() / 2], values.front(), values.back()};
}

// kLuaRounds rounds of the row against Lua, interleaved: a round alone
// swings by a factor of two or more with the machine's load, the median of
// the rounds' ratios far less; the least and most ratio show how far.
constexpr int kLuaRounds = 5;

void BM_AgainstLua(benchmark::State& state)
{
    const bool safePoints = state.range(0) != 0;
    std::vector<LuaRound> rounds;
    for (auto _ : state) {
        for (int round = 0; round < kLuaRounds; ++round) {
            LuaRound result;
            if (!RunLuaRound(round, safePoints, result)) {
                state.SkipWithError("the row's process or lua5.4 did not run");
                return;
            }
            rounds.push_back(result);
        }
    }
    const Spread ratio = SpreadOf(rounds, [](const LuaRound& r) { return r.median / std::max(r.luaMedian, 1.0); });
    const Spread over = SpreadOf(rounds, [](const LuaRound& r) { return r.max / std::max(r.median, 1.0); });
    const Spread luaOver = SpreadOf(rounds, [](const LuaRound& r) { return r.luaMax / std::max(r.luaMedian, 1.0); });
    state.counters["ratio"] = ratio.median;
    state.counters["ratio_least"] = ratio.least;
    state.counters["ratio_most"] = ratio.most;
    state.counters["frame_cpu_us_median"] = SpreadOf(rounds, [](const LuaRound& r) { return r.median; }).median;
    state.counters["frame_cpu_us_max"] = SpreadOf(rounds, [](const LuaRound& r) { return r.max; }).median;
    state.counters["frame_over_median"] = over.median;
    state.counters["frame_over_median_most"] = over.most;
    state.counters["longest_frame_index"] = SpreadOf(rounds, [](const LuaRound& r) { return r.longest; }).median;
    state.counters["longest_frame_faults"] = SpreadOf(rounds, [](const LuaRound& r) {
        return static_cast<double>(r.times.allocFaults[static_cast<size_t>(r.longest)]);
    }).median;
    const Spread settled =
        SpreadOf(rounds, [](const LuaRound& r) { return r.settledMax / std::max(r.median, 1.0); });
    state.counters["settled_over_median"] = settled.median;
    state.counters["settled_over_median_most"] = settled.most;
    state.counters["lua_frame_cpu_us_median"] = SpreadOf(rounds, [](const LuaRound& r) { return r.luaMedian; }).median;
    state.counters["lua_frame_cpu_us_max"] = SpreadOf(rounds, [](const LuaRound& r) { return r.luaMax; }).median;
    state.counters["lua_frame_over_median"] = luaOver.median;
    state.counters["frame_faults_median"] =
        SpreadOf(rounds, [](const LuaRound& r) { return Median(r.times.allocFaults); }).median;
    state.counters["frame_faults_max"] = SpreadOf(rounds, [](const LuaRound& r) { return Max(r.times.allocFaults); }).most;
    state.counters["peak_anon_MB"] = SpreadOf(rounds, [](const LuaRound& r) {
        return Child_Megabytes(r.times.peakAnonKb - r.times.anonBeforeKb);
    }).median;
    state.counters["lua_peak_anon_MB"] =
        SpreadOf(rounds, [](const LuaRound& r) { return Child_Megabytes(r.luaPeakAnonKb); }).median;
    state.counters["idle_anon_MB"] = SpreadOf(rounds, [](const LuaRound& r) {
        return Child_Megabytes(r.times.anonIdleKb - r.times.anonBeforeKb);
    }).median;
    state.counters["live_MB"] =
        SpreadOf(rounds, [](const LuaRound& r) { return static_cast<double>(r.times.liveBytes) / (1024.0 * 1024.0); })
            .median;
    state.counters["idle_over_live"] = SpreadOf(rounds, [](const LuaRound& r) {
        const double idleKb = static_cast<double>(r.times.anonIdleKb - r.times.anonBeforeKb);
        return idleKb / std::max(static_cast<double>(r.times.liveBytes) / 1024.0, 1.0);
    }).median;
}

BENCHMARK(BM_AgainstLua)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The heap as the runner sets it up at start-up, before any thread starts.
    OsMemory_ShareHeap();
    if (argc == 3 && std::strcmp(argv[1], kFramesRowFlag) == 0) return FramesRow_Main(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
