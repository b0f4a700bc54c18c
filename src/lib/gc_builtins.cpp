/*
 * Exposes the garbage collector to scripts through small functions that share one built-in
 * signature. RegisterGcFunctions enters them in the function table by name, and a call then
 * forwards to the collector's own interface. The functions keep no state here; gc_get_stats takes
 * the collector's numbers once and builds a new struct from them.
 */
#include "lib/gc_builtins.h"

#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/property_model.h"
#include "value/script_object.h"
#include "vm/gc_collector.h"

namespace {

// Bounds the index into the per-generation arrays of GCStats, so those arrays need at least this
// many elements.
constexpr int32_t kGenerationCount = 5;

void F_GcCollect(RValue&, CInstance*, CInstance*, int, RValue*) { GCRequestCollect(); }

void F_GcEnable(RValue&, CInstance*, CInstance*, int, RValue* args) { GCSetEnabled(HVGetBool(args, 0)); }

void F_GcIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultReal(result, GCIsEnabled() ? 1 : 0);
}

void F_GcTargetFrameTime(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t budget = HVGetInt64(args, 0);
    // A negative budget is stored as 0.
    GCSetTargetFrameTime(budget < 0 ? 0 : budget);
}

void F_GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Releases the old content of `result` before it is overwritten. The budget is stored as a
    // 64-bit integer, the type in which it is kept, not as a real.
    FreeRValue(&result);
    InitInt64(result, GCGetTargetFrameTime());
}

void F_GcGetStats(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const GCStats stats = GCGetStats();
    FreeRValue(&result);
    ScriptObject* out = NewPlainStruct(&result);
    const int32_t g = stats.generationCollected;
    // The generation number can lie outside 0 to 4. It must not be used as an index then, so the
    // three per-generation fields read 0, while generation_collected still shows the raw number.
    const bool collected = g >= 0 && g < kGenerationCount;
    out->AddReal("objects_touched", collected ? stats.objectsTouched[g] : 0);
    out->AddReal("objects_collected", collected ? stats.objectsCollected[g] : 0);
    out->AddReal("traversal_time", collected ? static_cast<double>(stats.traversalTime[g]) : 0);
    out->AddReal("collection_time", static_cast<double>(stats.collectionTime));
    out->AddReal("gc_frame", stats.gcFrame);
    out->AddReal("generation_collected", g);
    out->AddReal("num_generations", kGenerationCount);
    RValue counts;
    InitUndefined(counts);
    RefArray* array = CreateRefArray();
    CreateArrayRValue(&counts, array);
    // Pushing in order makes the array index the generation number.
    for (int32_t k = 0; k < kGenerationCount; ++k) {
        RValue n;
        InitReal(n, stats.objectsInGeneration[k]);
        array->Push(&n);
    }
    out->AddRValue("num_objects_in_generation", &counts, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
    // The local value is freed after the array has been added to the struct, not before.
    FreeRValue(&counts);
}

} // namespace

void RegisterGcFunctions()
{
    AddBuiltinFunction("gc_collect", F_GcCollect, 0);
    AddBuiltinFunction("gc_enable", F_GcEnable, 1);
    AddBuiltinFunction("gc_is_enabled", F_GcIsEnabled, 0);
    AddBuiltinFunction("gc_get_stats", F_GcGetStats, 0);
    AddBuiltinFunction("gc_target_frame_time", F_GcTargetFrameTime, 1);
    AddBuiltinFunction("gc_get_target_frame_time", F_GcGetTargetFrameTime, 1);
}
