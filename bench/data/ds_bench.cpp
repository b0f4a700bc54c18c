// Data structures against the obvious standard-library equivalent, side by side.
#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"

namespace {

// Runs the same work through an engine container and its standard counterpart, on numbers that are
// generated with fixed seeds or simply counted up. The map benchmarks share one shuffled key list,
// in which each key is also its own value. Insert and append benchmarks build a container in every
// iteration, while find and walk benchmarks fill theirs once before timing. Sums and counts are
// handed to DoNotOptimize so that the work behind them is not removed.
constexpr int kCount = 100000;

// Gives whole numbers from 0 to 9999999. Values may repeat, and the same seed gives both queue
// benchmarks the same priorities.
std::vector<double> RandomNumbers(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& d : v) d = static_cast<double>(rng() % 10000000);
    return v;
}

const std::vector<double>& Keys()
{
    // Built by the first call and shared by all later ones.
    static const std::vector<double> keys = [] {
        std::vector<double> k(kCount);
        // The keys run 0.5, 7.5, 14.5 up to 699993.5. All are distinct and exact as doubles, so
        // each one adds an entry and a lookup by equality finds it.
        for (int i = 0; i < kCount; ++i) k[static_cast<size_t>(i)] = i * 7.0 + 0.5;
        std::shuffle(k.begin(), k.end(), std::mt19937(5));
        return k;
    }();
    return keys;
}

// Wraps InitReal, which fills a variable, so that a number can be used directly inside an
// expression such as emplace(k, Num(k)).
RValue Num(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

// Adds every key, each with itself as the value.
void AddKeys(DsMap& map)
{
    for (double k : Keys()) {
        // Add takes addresses, so the key and the value need to be named variables here.
        RValue key = Num(k), value = Num(k);
        map.Add(&key, &value);
    }
}

void BM_MapInsert_Ds(benchmark::State& state)
{
    for (auto _ : state) {
        DsMap map;
        AddKeys(map);
        benchmark::DoNotOptimize(map.Count());
    }
}
BENCHMARK(BM_MapInsert_Ds)->Unit(benchmark::kMillisecond);

void BM_MapInsert_Std(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_map<double, RValue> map;
        for (double k : Keys()) map.emplace(k, Num(k));
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_MapInsert_Std)->Unit(benchmark::kMillisecond);

void BM_MapFind_Ds(benchmark::State& state)
{
    DsMap map;
    AddKeys(map);
    for (auto _ : state) {
        double sum = 0;
        for (double k : Keys()) {
            RValue key = Num(k);
            // The result is used without a null check, which holds because AddKeys has stored
            // every key asked for. The sum comes to 34999700000 in each iteration.
            sum += map.Find(&key)->value.val;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MapFind_Ds)->Unit(benchmark::kMillisecond);

void BM_MapFind_Std(benchmark::State& state)
{
    std::unordered_map<double, RValue> map;
    for (double k : Keys()) map.emplace(k, Num(k));
    for (auto _ : state) {
        double sum = 0;
        for (double k : Keys()) sum += map.find(k)->second.val;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MapFind_Std)->Unit(benchmark::kMillisecond);

// A script's walk: find_first, then find_next of each key returned.
void BM_MapIterate_Ds(benchmark::State& state)
{
    DsMap map;
    AddKeys(map);
    for (auto _ : state) {
        double sum = 0;
        // The loop header has no step, since the body sets the next node itself; a null from
        // FindNextKey ends the walk.
        for (DsMapNode* node = map.First(); node != nullptr;) {
            sum += node->value.val;
            // The search for the next node starts from this copy of the key and not from the node.
            RValue key = node->key;
            node = map.FindNextKey(&key);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MapIterate_Ds)->Unit(benchmark::kMillisecond);

// The standard equivalent of a walk by key: find the key, step to the next.
void BM_MapIterate_Std(benchmark::State& state)
{
    std::unordered_map<double, RValue> map;
    for (double k : Keys()) map.emplace(k, Num(k));
    for (auto _ : state) {
        double sum = 0;
        for (auto it = map.begin(); it != map.end();) {
            sum += it->second.val;
            // The key was just read from the map, so find cannot return end() and stepping on is
            // valid. From the last element the step gives end() and the loop stops.
            it = std::next(map.find(it->first));
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MapIterate_Std)->Unit(benchmark::kMillisecond);

void BM_ListAppend_Ds(benchmark::State& state)
{
    for (auto _ : state) {
        DsList list;
        for (int i = 0; i < kCount; ++i) {
            RValue v = Num(i);
            list.Add(&v);
        }
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_ListAppend_Ds)->Unit(benchmark::kMillisecond);

void BM_ListAppend_Std(benchmark::State& state)
{
    for (auto _ : state) {
        // No capacity is reserved, so the vector's reallocations while it grows are part of the
        // time.
        std::vector<RValue> list;
        for (int i = 0; i < kCount; ++i) list.push_back(Num(i));
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_ListAppend_Std)->Unit(benchmark::kMillisecond);

// Smaller than kCount because inserting at the front of a vector shifts all elements present:
// 20000 inserts make 199990000 shifts, while 100000 would make about 25 times as many.
constexpr int kInsertCount = 20000;

void BM_ListInsertFront_Ds(benchmark::State& state)
{
    for (auto _ : state) {
        DsList list;
        for (int i = 0; i < kInsertCount; ++i) {
            RValue v = Num(i);
            list.Insert(0, &v);
        }
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_ListInsertFront_Ds)->Unit(benchmark::kMillisecond);

void BM_ListInsertFront_Std(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<RValue> list;
        for (int i = 0; i < kInsertCount; ++i) list.insert(list.begin(), Num(i));
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_ListInsertFront_Std)->Unit(benchmark::kMillisecond);

void BM_PriorityAddDeleteMin_Ds(benchmark::State& state)
{
    // Drawn before the timed loop, so the cost of the random numbers is left out.
    const std::vector<double> priorities = RandomNumbers(kCount, 17);
    for (auto _ : state) {
        DsPriority queue;
        for (int i = 0; i < kCount; ++i) {
            RValue value = Num(i), priority = Num(priorities[static_cast<size_t>(i)]);
            queue.Add(&value, &priority);
        }
        // One variable receives every removed value. If each comes out once, they add up to
        // 4999950000 whatever the order, so equal priorities do not affect the sum.
        RValue out = Num(0);
        double sum = 0;
        for (int i = 0; i < kCount; ++i) {
            queue.DeleteMin(&out);
            sum += out.val;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PriorityAddDeleteMin_Ds)->Unit(benchmark::kMillisecond);

void BM_PriorityAddDeleteMin_Std(benchmark::State& state)
{
    const std::vector<double> priorities = RandomNumbers(kCount, 17);
    using Pair = std::pair<double, RValue>;
    // A priority_queue keeps its largest element on top, so the reversed comparison makes it yield
    // the smallest priority first: of 3 and 8 it gives 3. The RValue takes no part in the
    // ordering.
    auto greater = [](const Pair& a, const Pair& b) { return a.first > b.first; };
    for (auto _ : state) {
        std::priority_queue<Pair, std::vector<Pair>, decltype(greater)> queue(greater);
        for (int i = 0; i < kCount; ++i) queue.emplace(priorities[static_cast<size_t>(i)], Num(i));
        double sum = 0;
        for (int i = 0; i < kCount; ++i) {
            // The value is read before pop, which removes the top element and returns nothing.
            sum += queue.top().second.val;
            queue.pop();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PriorityAddDeleteMin_Std)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
