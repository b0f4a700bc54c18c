/*
 * Runs searches, tests, copies and in-place changes over a chosen range of an array. A call first
 * goes through BeginRange, which checks the arguments and fixes the range, and then walks
 * positions 0 to count - 1, mapped to array indices by At. A script callback may resize the array
 * during the walk, so loops that make calls re-read each element through ReadCurrent and recheck
 * the bounds before writing back. Most functions set a default result before the checks, and that
 * default stands when the call ends early.
 */
#include "lib/array_builtins.h"

#include "core/random_well512.h"
#include "data/ds_common.h"
#include "lib/array_ops.h"
#include "lib/array_range.h"
#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"
#include "value/gc_held_values.h"
#include "value/value_conversions.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Mutable is asked for by the built-ins that write into their argument; Any also accepts immutable
// arrays.
enum class ArrayNeed { Any, Mutable };

// The checked array argument and normalised range of one range built-in call.
struct RangeCall {
    RefArray* array = nullptr;
    ArrayRange range;
};

// Tests argument 0 (an array, mutable when asked) and, when callbackIndex is not negative,
// the callback argument; both are tested before a failure ends the call. Then reads the
// offset and length from offsetIndex and offsetIndex + 1 when given.
bool BeginRange(const char* name, int argc, RValue* args, ArrayNeed need, int callbackIndex, int offsetIndex,
                RangeCall* call)
{
    bool ok = true;
    if (argc < 1 || KindOf(args[0]) != VALUE_ARRAY) {
        RaiseRuntimeError("%s :: argument %d is not an array", name, 0);
        ok = false;
    } else if (need == ArrayNeed::Mutable && args[0].pRefArray != nullptr &&
               (args[0].pRefArray->arrayFlags & ARRAY_IMMUTABLE)) {
        RaiseRuntimeError("%s :: argument %d cannot be an immutable array", name, 0);
        ok = false;
    }
    if (callbackIndex >= 0 && (argc <= callbackIndex || !IsCallbackValue(args[callbackIndex]))) {
        RaiseRuntimeError("%s :: argument %d is neither a method or a function", name, callbackIndex);
        ok = false;
    }
    // A null array reference ends the call without an error message, and the caller's default
    // result stands.
    if (!ok || args[0].pRefArray == nullptr) return false;
    call->array = args[0].pRefArray;
    const int32_t length = call->array->length;
    // Without these arguments the range is the whole array: offset 0 and the full length. The
    // range is computed once here, so elements a callback appends later are not visited.
    const double offset = argc > offsetIndex ? HVGetReal(args, offsetIndex) : 0.0;
    const double len = argc > offsetIndex + 1 ? HVGetReal(args, offsetIndex + 1) : static_cast<double>(length);
    call->range = NormaliseArrayRange(length, offset, len);
    return true;
}

// Copy of element index of the array as it is now; false when a callback has shrunk the
// array below index (the walk then stops).
bool ReadCurrent(const RefArray* array, int32_t index, RValue* out)
{
    // The range was fixed before the first callback, so the index has to be tested against the
    // present length on each read.
    if (index < 0 || index >= array->length) return false;
    CopyRValueWhole(out, &array->items[index]);
    return true;
}

// f(element, index) with the result in r; false when a script exception unwinds out of it.
bool CallElement(CInstance* self, CInstance* other, const RValue& f, RValue& element, int32_t index, RValue& r)
{
    ScopedValue indexValue;
    InitReal(indexValue.v, index);
    RValue argv[2] = {element, indexValue.v};
    return CallCallback(self, other, r, f, 2, argv);
}

// Whether f(element, index) returns a true value; false when the walk must stop (the
// array has shrunk below index, or a script exception unwinds out of the call).
bool TestElement(CInstance* self, CInstance* other, const RValue& f, const RefArray* array, int32_t index,
                 bool* truth)
{
    // The element is copied out before the call, so the callback may overwrite or drop the array
    // slot without affecting the value being tested.
    ScopedValue element, r;
    if (!ReadCurrent(array, index, &element.v)) return false;
    if (!CallElement(self, other, f, element.v, index, r.v)) return false;
    *truth = RValueToBool(&r.v);
    return true;
}

// Performs the shuffle's swaps over positions [0, count) of items (8 × count pairs).
void ShuffleSlots(RValue* items, int32_t count)
{
    // Also keeps the modulo below from dividing by zero.
    if (count <= 0) return;
    const uint32_t n = static_cast<uint32_t>(count);
    // The counter is 64-bit because 8 × count passes the int32 range for large arrays: 300,000,000
    // slots need 2,400,000,000 swaps.
    for (int64_t s = 0; s < 8 * static_cast<int64_t>(count); ++s) {
        // Two separate statements fix the order of the draws, so a given generator state gives the
        // same shuffle. Five slots use 40 swaps and 80 draws.
        const uint32_t u1 = RandomWell512::Next();
        const uint32_t u2 = RandomWell512::Next();
        std::swap(items[u1 % n], items[u2 % n]);
    }
}

// Fills array (which must be new and private) with copies of values.
void StoreAll(RefArray* array, const std::vector<RValue>& values)
{
    // When the storage cannot be grown the array keeps its old length, so nothing may be stored.
    if (!ArrayResize(array, static_cast<int32_t>(values.size()))) return;
    for (size_t i = 0; i < values.size(); ++i) AssignRValue(&array->items[i], &values[i]);
}

} // namespace

ZK_BUILTIN(array_shuffle)
{
    RangeCall c;
    if (!BeginRange("array_shuffle", argc, args, ArrayNeed::Any, -1, 1, &c)) return;
    RefArray* out = SetResultNewArray(result);
    // The direction has no meaning for a shuffle, so the range is taken from its lowest index:
    // start 4 with count 3 backwards copies indices 2, 3 and 4.
    const int32_t first = c.range.First();
    if (!ArrayResize(out, c.range.count)) return;
    for (int32_t k = 0; k < c.range.count; ++k) AssignRValue(&out->items[k], &c.array->items[first + k]);
    ShuffleSlots(out->items, c.range.count);
}

ZK_BUILTIN(array_shuffle_ext)
{
    RangeCall c;
    if (!BeginRange("array_shuffle_ext", argc, args, ArrayNeed::Mutable, -1, 1, &c)) return;
    // Shuffles the slots of the argument itself; elements outside the range keep their places.
    ShuffleSlots(c.array->items + c.range.First(), c.range.count);
}

ZK_BUILTIN(array_find_index)
{
    // Set first, so a failed check, an exception, a shrunk array and a search without a match all
    // give -1.
    SetResultReal(result, -1);
    RangeCall c;
    if (!BeginRange("array_find_index", argc, args, ArrayNeed::Any, 1, 2, &c)) return;
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        bool truth;
        if (!TestElement(self, other, args[1], c.array, index, &truth)) return;
        if (truth) {
            // The result is the index in the array, not the step of the walk. A backward range
            // finds the last match first: testing 7, 8, 7 for 7 from offset -1 with length -3
            // gives 2.
            SetResultReal(result, index);
            return;
        }
    }
}

ZK_BUILTIN(array_get_index)
{
    SetResultReal(result, -1);
    RangeCall c;
    // BeginRange runs before the argc test, so a bad array still raises its error; a missing
    // search value just gives -1.
    if (!BeginRange("array_get_index", argc, args, ArrayNeed::Any, -1, 2, &c) || argc < 2) return;
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        // No callback runs in this loop, so the range stays valid and the elements are read
        // directly.
        if (CompareRValues(&c.array->items[index], &args[1], MathEpsilon) == 0) {
            SetResultReal(result, index);
            return;
        }
    }
}

ZK_BUILTIN(array_contains)
{
    SetResultBool(result, false);
    RangeCall c;
    // The search value is argument 1, so the offset and length start at argument 2.
    if (!BeginRange("array_contains", argc, args, ArrayNeed::Any, -1, 2, &c) || argc < 2) return;
    for (int32_t k = 0; k < c.range.count; ++k) {
        if (CompareRValues(&c.array->items[c.range.At(k)], &args[1], MathEpsilon) == 0) {
            SetResultBool(result, true);
            return;
        }
    }
}

ZK_BUILTIN(array_contains_ext)
{
    SetResultBool(result, false);
    const bool valuesOk = argc > 1 && KindOf(args[1]) == VALUE_ARRAY;
    RangeCall c;
    // Both array arguments are checked before returning, so one call can report both errors,
    // argument 0 first.
    const bool aOk = BeginRange("array_contains_ext", argc, args, ArrayNeed::Any, -1, 3, &c);
    if (!valuesOk) RaiseRuntimeError("%s :: argument %d is not an array", "array_contains_ext", 1);
    if (!aOk || !valuesOk) return;
    const bool all = argc >= 3 && HVGetBool(args, 2);
    RefArray* values = args[1].pRefArray;
    const int32_t V = values ? values->length : 0;
    // An empty or null list of values gives true in both modes, even when the range itself is
    // empty.
    if (V == 0) {
        SetResultBool(result, true);
        return;
    }
    // Any: some value is in the range. All: every value is in the range,
    // however often each one occurs there.
    for (int32_t v = 0; v < V; ++v) {
        // For the range 1, 2, 2 and the values 2, 9, the any mode returns true at 2, while the all
        // mode passes 2 and returns false at 9.
        bool found = false;
        for (int32_t k = 0; k < c.range.count && !found; ++k)
            found = CompareRValues(&c.array->items[c.range.At(k)], &values->items[v], MathEpsilon) == 0;
        if (found && !all) {
            SetResultBool(result, true);
            return;
        }
        if (!found && all) return;
    }
    // Reaching this point in all mode means no value was missing; in any mode it means none was
    // found, and the default false stands.
    if (all) SetResultBool(result, true);
}

ZK_BUILTIN(array_any)
{
    // An empty range gives false, and the walk ends at the first true answer, so later elements
    // get no call.
    SetResultBool(result, false);
    RangeCall c;
    if (!BeginRange("array_any", argc, args, ArrayNeed::Any, 1, 2, &c)) return;
    for (int32_t k = 0; k < c.range.count; ++k) {
        bool truth;
        if (!TestElement(self, other, args[1], c.array, c.range.At(k), &truth)) return;
        if (truth) {
            SetResultBool(result, true);
            return;
        }
    }
}

ZK_BUILTIN(array_all)
{
    // An empty range gives true; only a false answer from the callback changes the result.
    SetResultBool(result, true);
    RangeCall c;
    if (!BeginRange("array_all", argc, args, ArrayNeed::Any, 1, 2, &c)) return;
    for (int32_t k = 0; k < c.range.count; ++k) {
        bool truth;
        if (!TestElement(self, other, args[1], c.array, c.range.At(k), &truth)) return;
        if (!truth) {
            SetResultBool(result, false);
            return;
        }
    }
}

ZK_BUILTIN(array_foreach)
{
    SetResultUndefined(result);
    RangeCall c;
    if (!BeginRange("array_foreach", argc, args, ArrayNeed::Any, 1, 2, &c)) return;
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        // Declared inside the loop so that the element and the callback's return value are
        // released after each step.
        ScopedValue element, r;
        if (!ReadCurrent(c.array, index, &element.v)) return;
        if (!CallElement(self, other, args[1], element.v, index, r.v)) return;
    }
}

ZK_BUILTIN(array_reduce)
{
    RangeCall c;
    // Argument 2 is the initial value, so the offset and length move to arguments 3 and 4.
    if (!BeginRange("array_reduce", argc, args, ArrayNeed::Any, 1, 3, &c) || c.range.count == 0) return;
    ScopedValue accumulator;
    int32_t k = 0;
    // Summing 1, 2, 3 without an initial value starts at 1 and makes two calls, giving 6; with the
    // initial value 10 it makes three calls and gives 16.
    if (argc >= 3) {
        CopyRValueWhole(&accumulator.v, &args[2]);
    } else {
        if (!ReadCurrent(c.array, c.range.At(0), &accumulator.v)) return;
        k = 1;
    }
    for (; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        ScopedValue element, indexValue, r;
        // A shrunk array ends the walk but keeps the accumulator built so far, whereas an
        // exception returns without setting a result.
        if (!ReadCurrent(c.array, index, &element.v)) break;
        InitReal(indexValue.v, index);
        RValue argv[3] = {accumulator.v, element.v, indexValue.v};
        if (!CallCallback(self, other, r.v, args[1], 3, argv)) return;
        // The return value must be taken over here, because r is released at the end of this step.
        AssignRValue(&accumulator.v, &r.v);
    }
    // With one element and no initial value no call is made: the result is that element.
    SetResultCopy(result, accumulator.v);
}

ZK_BUILTIN(array_filter)
{
    // Created before the checks, so a failed call returns an empty array.
    RefArray* out = SetResultNewArray(result);
    RangeCall c;
    if (!BeginRange("array_filter", argc, args, ArrayNeed::Any, 1, 2, &c)) return;
    // Kept elements are gathered apart from out and stored after the last call, so an exception
    // leaves out empty. A shrunk array instead stores what was kept up to then.
    GCHeldValues kept;
    kept.values.reserve(static_cast<size_t>(c.range.count));
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        ScopedValue element, r;
        if (!ReadCurrent(c.array, index, &element.v)) break;
        if (!CallElement(self, other, args[1], element.v, index, r.v)) return;
        if (RValueToBool(&r.v)) kept.AddCopy(element.v);
    }
    StoreAll(out, kept.values);
}

ZK_BUILTIN(array_filter_ext)
{
    SetResultReal(result, 0);
    RangeCall c;
    if (!BeginRange("array_filter_ext", argc, args, ArrayNeed::Mutable, 1, 2, &c)) return;
    // Number of elements kept, and also the walk position of the next write. It never passes k, so
    // a write cannot overwrite an element that is still to be read.
    int32_t kept = 0;
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        ScopedValue element, r;
        if (!ReadCurrent(c.array, index, &element.v)) break;
        if (!CallElement(self, other, args[1], element.v, index, r.v)) return;
        if (!RValueToBool(&r.v)) continue;
        // Kept elements are packed from the start of the range in walk order, and the array is not
        // shortened. Keeping values above 4 in 5, 1, 6, 2 leaves 5, 6, 6, 2 and returns 2.
        const int32_t at = c.range.At(kept);
        // The callback may have shrunk the array since the element was read, so the target slot is
        // tested again.
        if (at >= 0 && at < c.array->length) AssignRValue(&c.array->items[at], &element.v);
        ++kept;
    }
    SetResultReal(result, kept);
}

ZK_BUILTIN(array_map)
{
    RefArray* out = SetResultNewArray(result);
    RangeCall c;
    if (!BeginRange("array_map", argc, args, ArrayNeed::Any, 1, 2, &c)) return;
    // Holds the callback's return values until the walk ends; out is filled only then, so an
    // exception leaves it empty.
    GCHeldValues mapped;
    mapped.values.reserve(static_cast<size_t>(c.range.count));
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        ScopedValue element, r;
        if (!ReadCurrent(c.array, index, &element.v)) break;
        if (!CallElement(self, other, args[1], element.v, index, r.v)) return;
        mapped.AddCopy(r.v);
    }
    StoreAll(out, mapped.values);
}

ZK_BUILTIN(array_map_ext)
{
    SetResultReal(result, 0);
    RangeCall c;
    if (!BeginRange("array_map_ext", argc, args, ArrayNeed::Mutable, 1, 2, &c)) return;
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        ScopedValue element, r;
        if (!ReadCurrent(c.array, index, &element.v)) break;
        if (!CallElement(self, other, args[1], element.v, index, r.v)) return;
        // Each result is written at once, so later callbacks see the earlier results in the array,
        // and those writes remain if an exception ends the call. ReadCurrent has already ruled out
        // a negative index; only the length can have changed.
        if (index < c.array->length) AssignRValue(&c.array->items[index], &r.v);
    }
    SetResultReal(result, c.range.count);
}

ZK_BUILTIN(array_copy_while)
{
    RefArray* out = SetResultNewArray(result);
    RangeCall c;
    if (!BeginRange("array_copy_while", argc, args, ArrayNeed::Any, 1, 2, &c)) return;
    GCHeldValues kept;
    for (int32_t k = 0; k < c.range.count; ++k) {
        const int32_t index = c.range.At(k);
        ScopedValue element, r;
        if (!ReadCurrent(c.array, index, &element.v)) break;
        if (!CallElement(self, other, args[1], element.v, index, r.v)) return;
        // The first false answer ends the copy but still stores what came before it: copying 2, 4,
        // 5, 6 while even gives 2, 4.
        if (!RValueToBool(&r.v)) break;
        kept.AddCopy(element.v);
    }
    StoreAll(out, kept.values);
}

namespace {
// Copies of the walked elements that do not equal an earlier kept one, in walk order.
void CollectUnique(const RangeCall& c, GCHeldValues* kept)
{
    // The set below keeps pointers to the values, so the copies are completed before the first
    // insertion; growing the vector later would move them. Being declared first, walked also
    // outlives the set.
    GCHeldValues walked;
    walked.values.reserve(static_cast<size_t>(c.range.count));
    for (int32_t k = 0; k < c.range.count; ++k) walked.AddCopy(c.array->items[c.range.At(k)]);
    DistinctValueSet seen;
    for (const RValue& v : walked.values)
        if (seen.Insert(&v)) kept->AddCopy(v);
}
} // namespace

ZK_BUILTIN(array_unique)
{
    RefArray* out = SetResultNewArray(result);
    RangeCall c;
    // No callback is taken, so the offset and length are arguments 1 and 2.
    if (!BeginRange("array_unique", argc, args, ArrayNeed::Any, -1, 1, &c)) return;
    GCHeldValues kept;
    CollectUnique(c, &kept);
    StoreAll(out, kept.values);
}

ZK_BUILTIN(array_unique_ext)
{
    SetResultReal(result, 0);
    RangeCall c;
    if (!BeginRange("array_unique_ext", argc, args, ArrayNeed::Mutable, -1, 1, &c)) return;
    GCHeldValues kept;
    CollectUnique(c, &kept);
    // There are at most count distinct values and no callback runs, so these writes stay inside
    // the range. For 3, 1, 3, 2, 1 the array becomes 3, 1, 2, 2, 1 and the result is 3; the slots
    // after the distinct values keep their old contents.
    for (size_t k = 0; k < kept.values.size(); ++k)
        AssignRValue(&c.array->items[c.range.At(static_cast<int32_t>(k))], &kept.values[k]);
    SetResultReal(result, static_cast<double>(kept.values.size()));
}

ZK_BUILTIN(array_reverse)
{
    RefArray* out = SetResultNewArray(result);
    RangeCall c;
    if (!BeginRange("array_reverse", argc, args, ArrayNeed::Any, -1, 1, &c)) return;
    if (!ArrayResize(out, c.range.count)) return;
    // The walk is written from the back, so a backward range comes out in ascending index order:
    // 1, 2, 3, 4 from offset 3 with length -3 visits 4, 3, 2 and gives 2, 3, 4.
    for (int32_t k = 0; k < c.range.count; ++k)
        AssignRValue(&out->items[c.range.count - 1 - k], &c.array->items[c.range.At(k)]);
}

ZK_BUILTIN(array_reverse_ext)
{
    SetResultReal(result, 0);
    RangeCall c;
    if (!BeginRange("array_reverse_ext", argc, args, ArrayNeed::Mutable, -1, 1, &c)) return;
    // Half the count is enough, since each swap places two elements; going further would undo the
    // reversal. With 5 elements, positions 0 and 4 and then 1 and 3 are swapped, and the middle
    // one stays.
    for (int32_t k = 0; k < c.range.count / 2; ++k)
        std::swap(c.array->items[c.range.At(k)], c.array->items[c.range.At(c.range.count - 1 - k)]);
    SetResultReal(result, c.range.count);
}
