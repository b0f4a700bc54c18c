// The engine's Robin Hood maps against std::unordered_map, side by side:
// insert into an empty map, find present keys, find absent keys, and delete
// every key, for integer keys and for name keys.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/hash_map.h"

namespace {

// Times hash map operations on key sets that repeat from run to run, because each comes from a
// Mersenne Twister with a fixed seed: 1 for the stored keys, 2 for the absent ones. Each operation
// has two functions with matching loops, one for each kind of map. Insert builds a new map in
// every iteration, find builds one map before timing starts, and delete refills a map with the
// clock stopped, since removal uses it up. The name maps point into a cache of strings that lives
// until the program ends.
std::vector<uint32_t> IntKeys(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> keys(n);
    for (auto& k : keys) k = rng();
    return keys;
}

// Names shaped like variable and resource names.
const std::vector<std::string>& Names(size_t n, uint32_t seed) {
    // References returned from here stay valid when a later call adds another set, because an
    // unordered_map does not move its elements when it rehashes.
    static std::unordered_map<uint64_t, std::vector<std::string>> cache;
    // The seed takes the upper 32 bits and the count the lower ones, so seed 2 with 1000 names has
    // the key 0x2000003E8 and cannot meet a set of seed 1. This relies on the count staying below
    // 2^32.
    auto& names = cache[(static_cast<uint64_t>(seed) << 32) | n];
    // A new key has just been given an empty vector by operator[], so the names are generated on
    // the first request and reused by later benchmarks.
    if (names.empty()) {
        std::mt19937 rng(seed);
        static const char* prefixes[] = {"object_", "sprite_", "global.", "script_", "sound_", "room_"};
        // The index that ends each name keeps the names of one set distinct even when two random
        // draws agree.
        for (size_t i = 0; i < n; ++i)
            names.push_back(std::string(prefixes[rng() % 6]) + "name_" + std::to_string(rng() % 100000000) + "_" +
                            std::to_string(i));
    }
    return names;
}

template <typename Map>
void InsertInts(Map& map, const std::vector<uint32_t>& keys) {
    for (uint32_t k : keys) {
        // The branch is picked at compile time, so each instantiation compiles just the call its
        // own map offers. With a plain if, both calls would have to compile for both map types.
        if constexpr (std::is_same_v<Map, IntHashMap<uint64_t>>) map.Insert(k, k);
        else map[k] = k;
    }
}

void BM_IntInsert_Robin(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0), 1);
    for (auto _ : state) {
        // The map starts empty and is destroyed at the end of the body, so its growth and its
        // release are part of the measured time.
        IntHashMap<uint64_t> map;
        InsertInts(map, keys);
        benchmark::DoNotOptimize(map.Count());
    }
    // An item is one key, so the reported rate can be compared across sizes: 10 iterations at 1000
    // keys count as 10000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IntInsert_Std(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0), 1);
    for (auto _ : state) {
        std::unordered_map<uint32_t, uint64_t> map;
        InsertInts(map, keys);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IntFindHit_Robin(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0), 1);
    // Filled once outside the loop, as lookups leave the contents as they are and every iteration
    // can search the same map.
    IntHashMap<uint64_t> map;
    InsertInts(map, keys);
    for (auto _ : state)
        for (uint32_t k : keys) benchmark::DoNotOptimize(map.Find(k));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IntFindHit_Std(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0), 1);
    std::unordered_map<uint32_t, uint64_t> map;
    InsertInts(map, keys);
    for (auto _ : state)
        for (uint32_t k : keys) benchmark::DoNotOptimize(map.find(k));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IntFindMiss_Robin(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0), 1);
    // The other seed gives another sequence of 32-bit numbers, so nearly every lookup runs the
    // path of a key that is not there.
    const auto absent = IntKeys(state.range(0), 2);
    IntHashMap<uint64_t> map;
    InsertInts(map, keys);
    for (auto _ : state)
        for (uint32_t k : absent) benchmark::DoNotOptimize(map.Find(k));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IntFindMiss_Std(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0), 1);
    const auto absent = IntKeys(state.range(0), 2);
    std::unordered_map<uint32_t, uint64_t> map;
    InsertInts(map, keys);
    for (auto _ : state)
        for (uint32_t k : absent) benchmark::DoNotOptimize(map.find(k));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IntDelete_Robin(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0), 1);
    for (auto _ : state) {
        // Each iteration empties the map, so it has to be filled again. The clock is stopped
        // meanwhile, or the inserts would be counted as deletes.
        state.PauseTiming();
        IntHashMap<uint64_t> map;
        InsertInts(map, keys);
        // The map is declared while the clock is stopped but destroyed after it resumes, so
        // releasing the emptied map is timed on both sides.
        state.ResumeTiming();
        for (uint32_t k : keys) map.Remove(k);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IntDelete_Std(benchmark::State& state) {
    const auto keys = IntKeys(state.range(0), 1);
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<uint32_t, uint64_t> map;
        InsertInts(map, keys);
        state.ResumeTiming();
        for (uint32_t k : keys) map.erase(k);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Name maps: neither side copies the text (StringHashMap keeps the caller's
// pointer; the standard map gets a string_view). Lookups use other copies of
// the names, so both sides compare the text.
using StdNameMap = std::unordered_map<std::string_view, int32_t>;

void BM_NameInsert_Robin(benchmark::State& state) {
    // Fetched before the loop, so making the strings is not timed, and bound by reference, so the
    // pointers given to the map lead into the cache.
    const auto& names = Names(state.range(0), 1);
    for (auto _ : state) {
        StringHashMap map;
        for (size_t i = 0; i < names.size(); ++i) map.Insert(names[i].c_str(), static_cast<int32_t>(i));
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NameInsert_Std(benchmark::State& state) {
    const auto& names = Names(state.range(0), 1);
    for (auto _ : state) {
        StdNameMap map;
        // The string converts to a string_view of its own text, so the map stays usable just as
        // long as the cached strings are neither changed nor destroyed.
        for (size_t i = 0; i < names.size(); ++i) map[names[i]] = static_cast<int32_t>(i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NameFindHit_Robin(benchmark::State& state) {
    const auto& names = Names(state.range(0), 1);
    // Copied before timing starts. The copies have text buffers of their own, so equal names are
    // found at different addresses.
    const std::vector<std::string> lookups = names;
    StringHashMap map;
    for (size_t i = 0; i < names.size(); ++i) map.Insert(names[i].c_str(), static_cast<int32_t>(i));
    for (auto _ : state)
        for (const auto& n : lookups) benchmark::DoNotOptimize(map.Find(n.c_str()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NameFindHit_Std(benchmark::State& state) {
    const auto& names = Names(state.range(0), 1);
    const std::vector<std::string> lookups = names;
    StdNameMap map;
    for (size_t i = 0; i < names.size(); ++i) map[names[i]] = static_cast<int32_t>(i);
    // Building the view from c_str() makes this side measure the length of the text on each
    // lookup, starting from a bare character pointer as the other map does.
    for (auto _ : state)
        for (const auto& n : lookups) benchmark::DoNotOptimize(map.find(std::string_view(n.c_str())));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NameFindMiss_Robin(benchmark::State& state) {
    const auto& names = Names(state.range(0), 1);
    // Both references are in use together, although this call may add a set to the cache after the
    // first one was returned.
    const auto& absent = Names(state.range(0), 2);
    StringHashMap map;
    for (size_t i = 0; i < names.size(); ++i) map.Insert(names[i].c_str(), static_cast<int32_t>(i));
    for (auto _ : state)
        for (const auto& n : absent) benchmark::DoNotOptimize(map.Find(n.c_str()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NameFindMiss_Std(benchmark::State& state) {
    const auto& names = Names(state.range(0), 1);
    const auto& absent = Names(state.range(0), 2);
    StdNameMap map;
    for (size_t i = 0; i < names.size(); ++i) map[names[i]] = static_cast<int32_t>(i);
    for (auto _ : state)
        for (const auto& n : absent) benchmark::DoNotOptimize(map.find(std::string_view(n.c_str())));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NameDelete_Robin(benchmark::State& state) {
    const auto& names = Names(state.range(0), 1);
    for (auto _ : state) {
        state.PauseTiming();
        StringHashMap map;
        for (size_t i = 0; i < names.size(); ++i) map.Insert(names[i].c_str(), static_cast<int32_t>(i));
        state.ResumeTiming();
        for (const auto& n : names) map.Remove(n.c_str());
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NameDelete_Std(benchmark::State& state) {
    const auto& names = Names(state.range(0), 1);
    for (auto _ : state) {
        state.PauseTiming();
        StdNameMap map;
        for (size_t i = 0; i < names.size(); ++i) map[names[i]] = static_cast<int32_t>(i);
        state.ResumeTiming();
        for (const auto& n : names) map.erase(std::string_view(n.c_str()));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Expands to a chain of calls after the arrow, which runs each benchmark with 64, 1000 and 100000
// keys. One definition keeps both sides of a pair on the same sizes.
#define SIZES Arg(64)->Arg(1000)->Arg(100000)
BENCHMARK(BM_IntInsert_Robin)->SIZES;
BENCHMARK(BM_IntInsert_Std)->SIZES;
BENCHMARK(BM_IntFindHit_Robin)->SIZES;
BENCHMARK(BM_IntFindHit_Std)->SIZES;
BENCHMARK(BM_IntFindMiss_Robin)->SIZES;
BENCHMARK(BM_IntFindMiss_Std)->SIZES;
BENCHMARK(BM_IntDelete_Robin)->SIZES;
BENCHMARK(BM_IntDelete_Std)->SIZES;
BENCHMARK(BM_NameInsert_Robin)->SIZES;
BENCHMARK(BM_NameInsert_Std)->SIZES;
BENCHMARK(BM_NameFindHit_Robin)->SIZES;
BENCHMARK(BM_NameFindHit_Std)->SIZES;
BENCHMARK(BM_NameFindMiss_Robin)->SIZES;
BENCHMARK(BM_NameFindMiss_Std)->SIZES;
BENCHMARK(BM_NameDelete_Robin)->SIZES;
BENCHMARK(BM_NameDelete_Std)->SIZES;

BENCHMARK_MAIN();
