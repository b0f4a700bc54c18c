// Hot paths of the interpreter on script values: string copies, array
// element access, struct properties by slot and by name, number texts.
#include <benchmark/benchmark.h>

#include "value/js_conversions.h"
#include "value/number_format.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"

namespace {

// Creates the variable name tables only when none exist yet. Benchmarks can be filtered or run in
// any order, and each function is entered several times while the library picks an iteration
// count, so the first caller builds the tables and later ones reuse them.
void EnsureTables()
{
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 256);
}

void BM_StringCopyFree(benchmark::State& state)
{
    RValue s;
    s.flags = 0;
    CreateStringRValue(&s, "a script string");
    for (auto _ : state) {
        RValue copy;
        CopyRValueWhole(&copy, &s);
        benchmark::DoNotOptimize(copy);
        // Freed inside the loop, so the time covers a copy together with its release and no
        // iteration leaves its copy behind.
        FreeRValue(&copy);
    }
    FreeRValue(&s);
}
BENCHMARK(BM_StringCopyFree);

void BM_NumberAssign(benchmark::State& state)
{
    RValue a;
    InitReal(a, 1.5);
    RValue b;
    InitReal(b, 0);
    for (auto _ : state) {
        AssignRValue(&b, &a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_NumberAssign);

// Stores one zero at the last index, n - 1, so a single write takes the array to its full extent
// before any timing: for 1024 the index is 1023. n must be at least 1, or the index would be
// negative.
RValue MakeArray(int n)
{
    RValue a;
    CreateArrayRValue(&a, CreateRefArray());
    RValue zero;
    InitReal(zero, 0);
    SetArrayElement(&a, &zero, nullptr, n - 1);
    return a;
}

void BM_ArrayGet(benchmark::State& state)
{
    RValue a = MakeArray(1024);
    RValue out;
    InitReal(out, 0);
    int32_t i = 0;
    for (auto _ : state) {
        GetArrayElement(&out, &a, nullptr, i, false, false);
        benchmark::DoNotOptimize(out);
        // The mask wraps the index: 1023 + 1 = 1024, and 1024 & 1023 = 0. This needs a power of
        // two and must change together with the size given to MakeArray.
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_ArrayGet);

void BM_ArraySet(benchmark::State& state)
{
    RValue a = MakeArray(1024);
    RValue v;
    InitReal(v, 2.0);
    int32_t i = 0;
    for (auto _ : state) {
        // The index stays within 0 to 1023, which MakeArray already covered, so this times
        // overwriting and not growth.
        SetArrayElement(&a, &v, nullptr, i);
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_ArraySet);

// Builds a struct with six real properties, so that lookups have neighbours to tell apart. The
// local RValue only wraps the object for InitPlainObject; callers get the bare pointer.
ScriptObject* MakeStruct()
{
    EnsureTables();
    RValue v;
    v.pObj = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    InitPlainObject(&v);
    for (const char* name : {"x_b", "y_b", "speed_b", "hp_b", "name_b", "tag_b"}) v.pObj->AddReal(name, 1);
    return v.pObj;
}

void BM_StructGetBySlot(benchmark::State& state)
{
    ScriptObject* o = MakeStruct();
    // Resolved once before the loop, which keeps the name lookup out of the timing. It has to
    // follow MakeStruct, which makes sure the name tables exist.
    const int32_t id = Variable_GetSlotId("speed_b");
    for (auto _ : state) benchmark::DoNotOptimize(o->FindPropertyInChain(id)->val);
}
BENCHMARK(BM_StructGetBySlot);

void BM_StructSetBySlot(benchmark::State& state)
{
    ScriptObject* o = MakeStruct();
    const int32_t id = Variable_GetSlotId("speed_b");
    RValue v;
    InitReal(v, 3.0);
    // MakeStruct already added speed_b, so this takes the "get" path and the struct keeps its
    // size.
    for (auto _ : state) AssignRValue(o->GetOrCreateProperty(id), &v);
}
BENCHMARK(BM_StructSetBySlot);

void BM_StructGetByName(benchmark::State& state)
{
    ScriptObject* o = MakeStruct();
    // Passes the name as text every time; set against BM_StructGetBySlot, the difference is the
    // price of starting from a name.
    for (auto _ : state) benchmark::DoNotOptimize(o->GetPropertyByName("speed_b")->val);
}
BENCHMARK(BM_StructGetByName);

void BM_StructSetByName(benchmark::State& state)
{
    ScriptObject* o = MakeStruct();
    for (auto _ : state) o->AddReal("speed_b", 4.0);
}
BENCHMARK(BM_StructSetByName);

void BM_ShortestNumberText(benchmark::State& state)
{
    char buf[NUMBER_TEXT_SIZE];
    double d = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NumberToShortestText(d, buf));
        // Changes the number each time (0.1, 1.35, 2.6, ...), so the figure averages over many
        // texts instead of resting on one value.
        d += 1.25;
    }
}
BENCHMARK(BM_ShortestNumberText);

void BM_ValueTextOfNumber(benchmark::State& state)
{
    EnsureTables();
    RValue n;
    InitReal(n, 2.5);
    RValue out;
    // Gives out a valid kind before the first conversion receives it as its destination.
    InitUndefined(out);
    for (auto _ : state) {
        ValueToStringRValue(&out, &n);
        benchmark::DoNotOptimize(out);
    }
    FreeRValue(&out);
}
BENCHMARK(BM_ValueTextOfNumber);

void BM_JsToStringOfNumber(benchmark::State& state)
{
    RValue n;
    InitReal(n, 1234.5678);
    RValue out;
    InitUndefined(out);
    for (auto _ : state) {
        JS_ToString(&out, &n);
        benchmark::DoNotOptimize(out);
    }
    FreeRValue(&out);
}
BENCHMARK(BM_JsToStringOfNumber);

} // namespace

BENCHMARK_MAIN();
