#include "lib/array_builtins.h"

#include "data/ds_common.h"
#include "lib/array_ops.h"
#include "lib/math_builtins.h"
#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"
#include "value/element_ref.h"
#include "value/gc_held_values.h"
#include "value/value_conversions.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ArrayOwnerToken switched for the life of the scope (restored also when an error unwinds).
struct OwnerTokenScope {
    int64_t saved;
    explicit OwnerTokenScope(int64_t token) : saved(ArrayOwnerToken) { ArrayOwnerToken = token; }
    ~OwnerTokenScope() { ArrayOwnerToken = saved; }
};

// The value an accessor argument designates: a ptr argument names the value holding the array,
// an element reference (array_get's by reference) the element that holds it.
RValue* AccessorTarget(RValue* a)
{
    if (IsElementRef(*a)) {
        RValue* element = ElementOfRef(*a);
        return element != nullptr ? element : a;
    }
    if (a->kind == VALUE_PTR && a->ptr != nullptr) return static_cast<RValue*>(a->ptr);
    return a;
}

bool HoldsArray(const RValue* v) { return v->kind == VALUE_ARRAY && v->pRefArray != nullptr; }

// Argument index of a built-in that needs an array it may change: reports a non-array or an
// immutable array; null when the call must end.
RefArray* MutableArrayArg(const char* name, RValue* args, int index, bool* ok)
{
    const RValue& v = args[index];
    if (KindOf(v) != VALUE_ARRAY) {
        RaiseRuntimeError("%s :: argument %d is not an array", name, index);
        *ok = false;
        return nullptr;
    }
    if (v.pRefArray != nullptr && (v.pRefArray->arrayFlags & ARRAY_IMMUTABLE)) {
        RaiseRuntimeError("%s :: argument %d cannot be an immutable array", name, index);
        *ok = false;
        return nullptr;
    }
    return v.pRefArray;
}

// Reads element i of the array held by v into out (out holds nothing counted).
void CopyElement(RValue* out, const RefArray* array, int32_t i) { CopyRValueWhole(out, &array->items[i]); }

// Stores a copy of value at index of the array held by target, growing it; false (with the
// array-access error state set by the writer) for a negative index.
bool WriteElement(RValue* target, RValue* value, CInstance* self, int32_t index)
{
    if (index < 0) {
        ArrayIndexErrorState = {true, index, target->pRefArray ? target->pRefArray->length : 0};
        return false;
    }
    ArrayWriteElement(target, value, self, index);
    return true;
}

void ReportSetIndex(const char* prefix, int32_t index, const RValue* target)
{
    RaiseRuntimeError("%s :: variable Index [%d] out of range [%d]", prefix, index,
                      target->pRefArray ? target->pRefArray->length : 0);
}

} // namespace

// Length queries and accessor forms.

bool ValueArrayLength(const RValue& x, double& r)
{
    if (!HoldsArray(&x)) return false;
    r = x.pRefArray->length;
    return true;
}

ZK_BUILTIN(array_length) { SetValueFormResult(result, ValueArrayLength, args); }

ZK_BUILTIN(array_length_2d)
{
    SetResultReal(result, 0);
    const int32_t i = HVGetInt32(args, 1);
    if (i < 0 || !HoldsArray(&args[0])) return;
    RefArray* a = args[0].pRefArray;
    if (i >= a->length || !HoldsArray(&a->items[i])) return;
    SetResultReal(result, a->items[i].pRefArray->length);
}

ZK_BUILTIN(array_height_2d)
{
    SetResultReal(result, 0);
    if (argc == 1 && HoldsArray(&args[0])) SetResultReal(result, args[0].pRefArray->length);
}

ZK_BUILTIN(array_get)
{
    RValue* target = AccessorTarget(&args[0]);
    if (target->kind != VALUE_ARRAY) {
        RaiseRuntimeError("array_get :: argument 0 is not an array %d(%08x)", target->kind, target->kind);
        return;
    }
    if (target->pRefArray == nullptr) {
        RaiseRuntimeError("array_get :: takes 2 arguments");
        return;
    }
    const bool reference = argc > 2 && HVGetBool(args, 2);
    const int32_t i = HVGetInt32(args, 1);
    const int32_t length = target->pRefArray->length;
    if (i < 0 || i >= length) {
        RaiseRuntimeError("array_get :: Index [%d] out of range [%d]", i, length);
        return;
    }
    FreeRValue(&result);
    InitUndefined(result);
    GetArrayElement(&result, target, self, i, reference, false);
}

namespace {
// array_set and array_set_pre: the shared write with their own message prefix. Which of the
// two argument messages applies is decided by argument 0 itself for array_set and by the
// value a ptr argument points at for array_set_pre.
bool SetElementChecked(const char* name, bool messageFollowsPtr, CInstance* self, int argc, RValue* args)
{
    RValue* target = AccessorTarget(&args[0]);
    if (argc == 3 && HoldsArray(target)) {
        const int32_t i = HVGetInt32(args, 1);
        if (!WriteElement(target, &args[2], self, i)) {
            ReportSetIndex(name, i, target);
            return false;
        }
        return true;
    }
    if ((messageFollowsPtr ? target : &args[0])->kind == VALUE_ARRAY)
        RaiseRuntimeError("%s :: takes 3 arguments", name);
    else
        RaiseRuntimeError("%s :: argument 0 is not an array", name);
    return false;
}
} // namespace

ZK_BUILTIN(array_set) { SetElementChecked("array_set", false, self, argc, args); }

ZK_BUILTIN(array_set_pre)
{
    if (SetElementChecked("array_set_pre", true, self, argc, args)) SetResultCopy(result, args[2]);
}

ZK_BUILTIN(array_set_post)
{
    if (argc < 3) {
        RaiseRuntimeError("array_set_post :: takes 3 arguments");
        return;
    }
    RValue* target = AccessorTarget(&args[0]);
    if (!HoldsArray(target)) {
        RaiseRuntimeError("array_set_post :: argument 0 is not an array");
        return;
    }
    const int32_t i = HVGetInt32(args, 1);
    if (i < 0 || i >= target->pRefArray->length) {
        ReportSetIndex("array_set_post", i, target);
        return;
    }
    FreeRValue(&result);
    CopyElement(&result, target->pRefArray, i);
    WriteElement(target, &args[2], self, i);
}

ZK_BUILTIN(array_get_2D)
{
    RValue* target = AccessorTarget(&args[0]);
    if (argc != 3 || !HoldsArray(target)) {
        if (target->kind == VALUE_ARRAY)
            RaiseRuntimeError("array_get_2D :: takes 3 arguments");
        else
            RaiseRuntimeError("array_get_2D :: argument 0 is not an array");
        return;
    }
    const int32_t i = HVGetInt32(args, 1);
    const int32_t j = HVGetInt32(args, 2);
    OwnerTokenScope token(target->pRefArray->owner);
    RefArray* a = target->pRefArray;
    // A row index outside the array reads as the number 0, which is not a row: both the row
    // message and then the index message are reported, in that order.
    const bool rowInside = i >= 0 && i < a->length;
    const RValue* row = rowInside ? &a->items[i] : nullptr;
    bool columnInside = false;
    if (row == nullptr || !HoldsArray(row)) {
        RaiseRuntimeError("array_get_2D :: first referenced entry is not an array");
    } else {
        columnInside = j >= 0 && j < row->pRefArray->length;
        if (columnInside) {
            FreeRValue(&result);
            CopyElement(&result, row->pRefArray, j);
        }
    }
    if (!rowInside)
        RaiseRuntimeError("array_get_2d :: variable Index [%d] out of range [%d]", i, a->length);
    else if (row != nullptr && HoldsArray(row) && !columnInside)
        RaiseRuntimeError("array_get_2d :: variable Index [%d] out of range [%d]", j, row->pRefArray->length);
}

namespace {
// The row of a two-dimensional write: element i of the array target holds, made an array
// (and the outer array grown) when needed. Null for a negative index.
RValue* RowForWrite(RValue* target, CInstance* self, int32_t i)
{
    if (i < 0) return nullptr;
    RValue ref;
    InitUndefined(ref);
    GetArrayElement(&ref, target, self, i, true, true);
    if (!IsElementRef(ref)) {
        FreeRValue(&ref);
        return nullptr;
    }
    return ElementOfRef(ref);
}

// array_set_2D and array_set_2D_pre.
bool Set2D(const char* lowerName, const char* upperName, CInstance* self, int argc, RValue* args)
{
    if (argc != 4) {
        RaiseRuntimeError("%s :: takes 4 arguments", lowerName);
        return false;
    }
    const int32_t j = HVGetInt32(args, 2);
    const int32_t i = HVGetInt32(args, 1);
    RValue* target = AccessorTarget(&args[0]);
    if (target->kind != VALUE_ARRAY) {
        RaiseRuntimeError("%s :: argument 0 is not an array", lowerName);
        return false;
    }
    if (target->pRefArray == nullptr) return false;
    OwnerTokenScope token(target->pRefArray->owner);
    RValue* row = RowForWrite(target, self, i);
    if (row == nullptr || row->kind != VALUE_ARRAY) {
        RaiseRuntimeError("%s :: first referenced entry is not an array", upperName);
        if (row == nullptr) ReportSetIndex(lowerName, i, target);
        return false;
    }
    if (!WriteElement(row, &args[3], self, j)) {
        ReportSetIndex(lowerName, j, row);
        return false;
    }
    return true;
}
} // namespace

ZK_BUILTIN(array_set_2D) { Set2D("array_set_2d", "array_set_2D", self, argc, args); }

ZK_BUILTIN(array_set_2D_pre)
{
    if (Set2D("array_set_2d_pre", "array_set_2D_pre", self, argc, args)) SetResultCopy(result, args[3]);
}

ZK_BUILTIN(array_set_2D_post)
{
    if (argc != 4 || !HoldsArray(&args[0])) {
        if (AccessorTarget(&args[0])->kind == VALUE_ARRAY)
            RaiseRuntimeError("array_set_2d_post :: takes 4 arguments");
        else
            RaiseRuntimeError("array_set_2d_post :: argument 0 is not an array");
        return;
    }
    const int32_t j = HVGetInt32(args, 2);
    const int32_t i = HVGetInt32(args, 1);
    RValue* target = &args[0];
    OwnerTokenScope token(target->pRefArray->owner);
    RValue* row = RowForWrite(target, self, i);
    if (row == nullptr || row->kind != VALUE_ARRAY) {
        RaiseRuntimeError("array_set_2D_post :: first referenced entry is not an array");
        if (row == nullptr) ReportSetIndex("array_set_2d_post", i, target);
        return;
    }
    // The old element is the result; reading past the row's end is reported after the write.
    const bool readable = row->pRefArray != nullptr && j >= 0 && j < row->pRefArray->length;
    FreeRValue(&result);
    if (readable)
        CopyElement(&result, row->pRefArray, j);
    else
        InitReal(result, 0);
    const int32_t lengthBefore = row->pRefArray ? row->pRefArray->length : 0;
    const bool written = WriteElement(row, &args[3], self, j);
    if (!readable || !written)
        RaiseRuntimeError("array_set_2d_post :: variable Index [%d] out of range [%d]", j, lengthBefore);
}

ZK_BUILTIN(array_set_owner) { ArrayOwnerToken = HVGetInt64(args, 0); }

// Whole-array built-ins.

ZK_BUILTIN(array_equals)
{
    SetResultBool(result, false);
    if (argc != 2) RaiseRuntimeError("array_equals :: takes 2 arguments");
    const bool aOk = argc > 0 && KindOf(args[0]) == VALUE_ARRAY;
    if (!aOk) RaiseRuntimeError("%s :: argument %d is not an array", "array_equals", 0);
    const bool bOk = argc > 1 && KindOf(args[1]) == VALUE_ARRAY;
    if (!bOk) RaiseRuntimeError("%s :: argument %d is not an array", "array_equals", 1);
    if (!aOk || !bOk) return;
    SetResultBool(result, ArrayCompare(args[0].pRefArray, args[1].pRefArray) == 0);
}

ZK_BUILTIN(array_create)
{
    RefArray* array = SetResultNewArray(result);
    if (argc < 1) return;
    const int32_t n = HVGetInt32(args, 0);
    if (n <= 0) return;
    if (!ArrayResize(array, n) || argc == 1) return;
    for (int32_t i = n - 1; i >= 0; --i) AssignRValue(&array->items[i], &args[1]);
}

ZK_BUILTIN(array_create_ext)
{
    RefArray* array = SetResultNewArray(result);
    if (argc < 2 || !IsCallbackValue(args[1])) {
        RaiseRuntimeError("%s :: argument %d is neither a method or a function", "array_create_ext", 1);
        return;
    }
    const int32_t n = HVGetInt32(args, 0);
    if (n <= 0) return;
    if (!ArrayResize(array, n)) return;
    for (int32_t i = n - 1; i >= 0; --i) {
        ScopedValue index, r;
        InitReal(index.v, i);
        RValue argv[1] = {index.v};
        if (!CallCallback(self, other, r.v, args[1], 1, argv)) return;
        // The array is private to this call, so its storage is still n elements long.
        AssignRValue(&array->items[i], &r.v);
    }
}

ZK_BUILTIN(array_copy)
{
    if (argc != 5) RaiseRuntimeError("array_copy :: takes 5 arguments");
    if (argc < 5) return;
    bool ok = true;
    MutableArrayArg("array_copy", args, 0, &ok);
    const bool srcOk = KindOf(args[2]) == VALUE_ARRAY;
    if (!srcOk) RaiseRuntimeError("%s :: argument %d is not an array", "array_copy", 2);
    if (!ok || !srcOk || args[0].pRefArray == nullptr) return;
    const int32_t destIndex = HVGetInt32(args, 1);
    const int32_t srcIndex = HVGetInt32(args, 3);
    const int32_t length = HVGetInt32(args, 4);
    if (length <= 0) return;
    // Positions outside the source are skipped, so only k with srcIndex + k inside it are
    // visited, from the last down (which decides overlapping copies within one array).
    const int64_t srcLength = args[2].pRefArray ? args[2].pRefArray->length : 0;
    const int64_t kHigh = std::min<int64_t>(length - 1, srcLength - 1 - srcIndex);
    const int64_t kLow = std::max<int64_t>(0, -static_cast<int64_t>(srcIndex));
    for (int64_t k = kHigh; k >= kLow; --k) {
        if (args[2].kind == VALUE_UNSET) {
            RaiseRuntimeError("ARRAY argument is unset");
            return;
        }
        RefArray* src = args[2].kind == VALUE_ARRAY ? args[2].pRefArray : nullptr;
        const int64_t i = srcIndex + k;
        if (src == nullptr || i >= src->length) continue;
        const int64_t d = destIndex + k;
        if (d > INT32_MAX) continue;
        ScopedValue element;
        CopyElement(&element.v, src, static_cast<int32_t>(i));
        WriteElement(&args[0], &element.v, self, static_cast<int32_t>(d));
    }
}

ZK_BUILTIN(array_resize)
{
    bool ok = true;
    RefArray* a = MutableArrayArg("array_resize", args, 0, &ok);
    if (!ok || a == nullptr) return;
    ArrayResize(a, HVGetInt32(args, 1));
}

ZK_BUILTIN(array_push)
{
    bool ok = true;
    RefArray* a = MutableArrayArg("array_push", args, 0, &ok);
    if (!ok || a == nullptr || argc < 2) return;
    const int32_t base = a->length;
    OwnerTokenScope token(a->owner);
    for (int k = argc - 2; k >= 0; --k) SetArrayElement(&args[0], &args[k + 1], self, base + k);
}

ZK_BUILTIN(array_pop)
{
    bool ok = true;
    RefArray* a = MutableArrayArg("array_pop", args, 0, &ok);
    if (!ok || a == nullptr) return;
    if (a->length == 0) {
        SetResultUndefined(result);
        return;
    }
    FreeRValue(&result);
    CopyElement(&result, a, a->length - 1);
    ArrayResize(a, a->length - 1);
}

ZK_BUILTIN(array_insert)
{
    bool ok = true;
    RefArray* a = MutableArrayArg("array_insert", args, 0, &ok);
    if (!ok || a == nullptr || argc < 2) return;
    const int32_t i = HVGetInt32(args, 1);
    if (i < 0) {
        RaiseRuntimeError("array_insert :: base index cannot be negative");
        return;
    }
    const int32_t k = argc - 2;
    const int32_t oldLength = a->length;
    const int64_t newLength = static_cast<int64_t>(std::max(i, oldLength)) + k;
    if (k == 0) return;
    OwnerTokenScope token(a->owner);
    if (!a->Resize(newLength)) return;
    if (i < oldLength) {
        // Move the tail up by k slots as raw values (no copy and release), then clear the
        // vacated slots to the number 0.
        std::memmove(&a->items[i + k], &a->items[i], sizeof(RValue) * static_cast<size_t>(oldLength - i));
        for (int32_t s = i; s < i + k; ++s) InitReal(a->items[s], 0);
    }
    for (int32_t s = k - 1; s >= 0; --s) SetArrayElement(&args[0], &args[s + 2], self, i + s);
}

ZK_BUILTIN(array_delete)
{
    bool ok = true;
    RefArray* a = MutableArrayArg("array_delete", args, 0, &ok);
    if (!ok || a == nullptr) return;
    const int32_t i = HVGetInt32(args, 1);
    int32_t n = HVGetInt32(args, 2);
    if (i < 0) {
        RaiseRuntimeError("array_delete :: base index cannot be negative");
        return;
    }
    if (n < 0) {
        RaiseRuntimeError("array_delete :: count delete cannot be negative");
        return;
    }
    if (i > a->length) {
        RaiseRuntimeError("array_delete :: index is not within the array bounds");
        return;
    }
    n = std::min(n, a->length - i);
    if (n == 0) return;
    const int32_t length = a->length;
    for (int32_t s = i; s < i + n; ++s) FreeRValue(&a->items[s]);
    // Move the later elements down as raw values; the tail slots they leave are cleared to
    // plain numbers, which shrinking then drops.
    std::memmove(&a->items[i], &a->items[i + n], sizeof(RValue) * static_cast<size_t>(length - i - n));
    for (int32_t s = length - n; s < length; ++s) InitReal(a->items[s], 0);
    ArrayResize(a, length - n);
}

ZK_BUILTIN(array_sort)
{
    bool ok = true;
    RefArray* a = MutableArrayArg("array_sort", args, 0, &ok);
    if (!ok || a == nullptr || argc < 2) return;
    if (!IsCallbackValue(args[1])) {
        DsSortValues(a->items, a->length, HVGetBool(args, 1), MathEpsilon);
        return;
    }
    // Script comparator: sort counted copies, so the comparator may change the array (or
    // raise an error) without leaving it holding a value twice or a released value.
    GCHeldValues snap;
    snap.values.reserve(static_cast<size_t>(a->length));
    for (int32_t i = 0; i < a->length; ++i) snap.AddCopy(a->items[i]);
    const RValue comparator = args[1];
    // A script exception out of the comparator ends the calls; the array keeps its order.
    bool unwinding = false;
    SortValues(snap.values, [&](const RValue& x, const RValue& y) {
        if (unwinding) return 0;
        ScopedValue r;
        RValue argv[2] = {x, y};
        unwinding = !CallCallback(self, other, r.v, comparator, 2, argv);
        return unwinding ? 0 : RValueToInt32(&r.v);
    });
    if (unwinding) return;
    // Write back into whatever storage the array has now.
    RefArray* now = KindOf(args[0]) == VALUE_ARRAY ? args[0].pRefArray : nullptr;
    if (now == nullptr) return;
    const size_t n = std::min(snap.values.size(), static_cast<size_t>(now->length));
    for (size_t i = 0; i < n; ++i) AssignRValue(&now->items[i], &snap.values[i]);
}

ZK_BUILTIN(array_first)
{
    if (KindOf(args[0]) != VALUE_ARRAY) {
        RaiseRuntimeError("%s :: argument %d is not an array", "array_first", 0);
        return;
    }
    RefArray* a = args[0].pRefArray;
    if (a && a->length > 0) SetResultCopy(result, a->items[0]);
}

ZK_BUILTIN(array_last)
{
    if (KindOf(args[0]) != VALUE_ARRAY) {
        RaiseRuntimeError("%s :: argument %d is not an array", "array_last", 0);
        return;
    }
    RefArray* a = args[0].pRefArray;
    if (a && a->length > 0) SetResultCopy(result, a->items[a->length - 1]);
}

namespace {
// Checks that every argument is an array; false after reporting the first that is not, or
// when one refers to no array (silently).
bool AllArrays(const char* name, int argc, RValue* args)
{
    for (int i = 0; i < argc; ++i) {
        if (KindOf(args[i]) != VALUE_ARRAY) {
            RaiseRuntimeError("%s :: argument %d is not an array", name, i);
            return false;
        }
        if (args[i].pRefArray == nullptr) return false;
    }
    return true;
}

// Fills out with copies of the kept values (sized once).
void StoreKept(RefArray* out, const std::vector<const RValue*>& kept)
{
    if (!ArrayResize(out, static_cast<int32_t>(kept.size()))) return;
    for (size_t i = 0; i < kept.size(); ++i) AssignRValue(&out->items[i], kept[i]);
}
} // namespace

ZK_BUILTIN(array_concat)
{
    if (argc < 2) {
        RaiseRuntimeError("array_concat :: needs at least 2 arguments to operate on");
        return;
    }
    RefArray* out = SetResultNewArray(result);
    if (!AllArrays("array_concat", argc, args)) return;
    int64_t total = 0;
    for (int i = 0; i < argc; ++i) total += args[i].pRefArray->length;
    if (!out->Resize(total)) return;
    int32_t at = 0;
    for (int i = 0; i < argc; ++i) {
        RefArray* a = args[i].pRefArray;
        for (int32_t j = 0; j < a->length; ++j) AssignRValue(&out->items[at++], &a->items[j]);
    }
}

ZK_BUILTIN(array_union)
{
    if (argc < 2) {
        RaiseRuntimeError("array_union :: needs at least 2 arguments to operate on");
        return;
    }
    RefArray* out = SetResultNewArray(result);
    if (!AllArrays("array_union", argc, args)) return;
    DistinctValueSet seen;
    std::vector<const RValue*> kept;
    for (int i = 0; i < argc; ++i) {
        RefArray* a = args[i].pRefArray;
        for (int32_t j = 0; j < a->length; ++j)
            if (seen.Insert(&a->items[j])) kept.push_back(&a->items[j]);
    }
    StoreKept(out, kept);
}

ZK_BUILTIN(array_intersection)
{
    if (argc < 2) {
        RaiseRuntimeError("array_intersection :: needs at least 2 arguments to operate on");
        return;
    }
    RefArray* out = SetResultNewArray(result);
    if (!AllArrays("array_intersection", argc, args)) return;
    const int32_t m = argc;
    DistinctValueSet counters;
    for (int32_t j = 2; j <= m; ++j) {
        RefArray* a = args[j - 1].pRefArray;
        for (int32_t e = 0; e < a->length; ++e) {
            if (j == 2) {
                counters.Counter(&a->items[e]) = 1;
            } else if (int32_t* c = counters.FindCounter(&a->items[e]); c && *c == j - 2) {
                *c = j - 1;
            }
        }
    }
    std::vector<const RValue*> kept;
    RefArray* first = args[0].pRefArray;
    for (int32_t e = 0; e < first->length; ++e) {
        int32_t* c = counters.FindCounter(&first->items[e]);
        if (c && *c == m - 1) {
            kept.push_back(&first->items[e]);
            *c = -1;
        }
    }
    StoreKept(out, kept);
}
