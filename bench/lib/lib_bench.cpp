// Hot paths of the script library: building strings piece by piece, replacing in a large
// text, sorting a large array and appending to an array one element at a time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lib/array_builtins.h"
#include "lib/math_registrar.h"
#include "lib/string_builtins.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/variable_names.h"

namespace {

// Each benchmark calls this first, and the library may enter a benchmark function several times,
// so both steps are guarded and a repeat call does nothing.
void Setup()
{
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    if (BuiltinFunctionCount == 0) RegisterMathFunctions();
}

// The text passes through c_str(), so it ends at the first NUL byte. The caller releases the
// result with FreeRValue.
RValue MakeString(const std::string& text)
{
    RValue v;
    InitUndefined(v);
    CreateStringRValue(&v, text.c_str());
    return v;
}

// s = string_concat(s, string(i)) for i in 0 .. n - 1.
void BM_StringConcatLoop(benchmark::State& state)
{
    Setup();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RValue s = MakeString("");
        for (int i = 0; i < n; ++i) {
            RValue number;
            InitReal(number, i);
            RValue piece;
            InitUndefined(piece);
            F_string(piece, nullptr, nullptr, 1, &number);
            RValue args[2] = {s, piece};
            RValue joined;
            InitUndefined(joined);
            F_string_concat(joined, nullptr, nullptr, 2, args);
            // The old s and piece are released only now, because the concat reads them through
            // args. args itself is not freed, and joined passes to s, which is freed in the next
            // round or after the loop.
            FreeRValue(&s);
            FreeRValue(&piece);
            s = joined;
        }
        benchmark::DoNotOptimize(s.pRefString);
        FreeRValue(&s);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// Comparing items per second at the two lengths shows whether one append gets dearer as s grows.
BENCHMARK(BM_StringConcatLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// string_replace_all on a 1 MB text with a match every 16 bytes.
void BM_StringReplaceAll1MB(benchmark::State& state)
{
    Setup();
    // Each 17-byte piece holds one match and ends in a two-byte UTF-8 character. The loop stops
    // after 61681 pieces, at 1048577 bytes; each replacement adds one byte, so the result has
    // 1110258.
    std::string text;
    while (text.size() < (1 << 20)) text += "lorem ipsum dol\xC3\xA9";
    RValue args[3] = {MakeString(text), MakeString("ipsum"), MakeString("IPSUM!")};
    for (auto _ : state) {
        RValue result;
        InitUndefined(result);
        F_string_replace_all(result, nullptr, nullptr, 3, args);
        benchmark::DoNotOptimize(result.pRefString);
        FreeRValue(&result);
    }
    for (RValue& a : args) FreeRValue(&a);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StringReplaceAll1MB)->Unit(benchmark::kMillisecond);

// array_sort ascending of 1M pseudo-random numbers.
void BM_ArraySort1M(benchmark::State& state)
{
    Setup();
    const int n = 1000000;
    std::vector<double> numbers(n);
    // The fixed seed gives the same numbers on each run. x wraps modulo 2^32, so d lies from 0 to
    // just below 65536.
    uint32_t x = 12345;
    for (double& d : numbers) {
        x = x * 1664525u + 1013904223u;
        d = x / 65536.0;
    }
    for (auto _ : state) {
        // The array is refilled from numbers outside the timed part, so each iteration sorts the
        // same unordered data.
        state.PauseTiming();
        RValue array;
        CreateArrayRValue(&array, CreateRefArray());
        array.pRefArray->Resize(n);
        for (int i = 0; i < n; ++i) InitReal(array.pRefArray->items[i], numbers[static_cast<size_t>(i)]);
        RValue args[2];
        args[0] = array;
        InitBool(args[1], true);
        RValue result;
        InitUndefined(result);
        state.ResumeTiming();
        F_array_sort(result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(array.pRefArray->items);
        state.PauseTiming();
        array.pRefArray->Resize(0);
        // The timer has to run again before the next PauseTiming or the end of the loop.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ArraySort1M)->Unit(benchmark::kMillisecond);

// array_push(a, i) n times into one array.
void BM_ArrayPush(benchmark::State& state)
{
    Setup();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RValue array;
        CreateArrayRValue(&array, CreateRefArray());
        for (int i = 0; i < n; ++i) {
            RValue args[2];
            args[0] = array;
            InitReal(args[1], i);
            RValue result;
            InitUndefined(result);
            F_array_push(result, nullptr, nullptr, 2, args);
        }
        benchmark::DoNotOptimize(array.pRefArray->items);
        // Unlike in the sort benchmark, creating and emptying the array are timed here.
        array.pRefArray->Resize(0);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
// Sizes double from 16384 to 131072, and Complexity() fits a growth curve to the times using the n
// given to SetComplexityN.
BENCHMARK(BM_ArrayPush)->RangeMultiplier(2)->Range(1 << 14, 1 << 17)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
