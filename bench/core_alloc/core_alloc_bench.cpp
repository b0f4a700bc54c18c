// Pool allocation against the C library's malloc/free, side by side, for the
// pooled sizes 8..512: one block at a time, and batches of 1024 blocks
// allocated and then released (the pattern of building and dropping tables).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/memory_manager.h"

namespace {

// Times either one allocation and release or a whole batch of them, each pool function mirrored by
// a malloc function with the same loop. The pool side switches the pools on before its timed loop
// starts. Every block is freed in the iteration that made it, so no iteration begins with blocks
// left over from the one before.
constexpr int kBatch = 1024;

void PoolSingle(benchmark::State& state) {
    MemoryManager::EnablePools();
    const auto size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void* p = MemoryManager::Alloc(size, false);
        benchmark::DoNotOptimize(p);
        MemoryManager::Free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void MallocSingle(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        // Handing the pointer to DoNotOptimize keeps the compiler from removing the malloc and
        // free pair, whose result nothing else uses.
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void PoolBatch(benchmark::State& state) {
    MemoryManager::EnablePools();
    const auto size = static_cast<uint64_t>(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (void*& p : blocks) p = MemoryManager::Alloc(size, false);
        benchmark::DoNotOptimize(blocks.data());
        // Blocks go back oldest first, in the order they were handed out.
        for (void* p : blocks) MemoryManager::Free(p);
    }
    // One item is one allocation with its release, so 10 iterations count as 10240 items and the
    // rate compares with the single-block rows.
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void MallocBatch(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (void*& p : blocks) p = std::malloc(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t size : {8, 16, 32, 64, 128, 256, 512}) b->Arg(size);
}

}  // namespace

BENCHMARK(PoolSingle)->Apply(Sizes);
BENCHMARK(MallocSingle)->Apply(Sizes);
BENCHMARK(PoolBatch)->Apply(Sizes);
BENCHMARK(MallocBatch)->Apply(Sizes);

BENCHMARK_MAIN();
