/*
 * Compares, resizes and sorts arrays and looks up counters in the distinct-value set. Comparison
 * walks nested arrays recursively and stops at the first difference. Sorting works on indices
 * first and moves the values afterwards.
 */
#include "lib/array_ops.h"

#include "core/sorted_order.h"
#include "data/ds_common.h"
#include "lib/math_builtins.h"
#include "value/value_conversions.h"
#include "value/value_nesting.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {
// One level of a comparison in progress. The links live in the stack frames of the recursion, so
// up stays valid while a deeper call runs.
struct ComparePath {
    RefArray* a;
    RefArray* b;
    const ComparePath* up;
    int32_t depth;
};

int32_t CompareArrays(RefArray* a, RefArray* b, const ComparePath* up)
{
    // An array that contains itself would otherwise recurse until the depth limit: meeting the
    // same pair again adds no new difference, so it counts as equal.
    for (const ComparePath* p = up; p; p = p->up)
        if (p->a == a && p->b == b) return 0;
    const int32_t la = a ? a->length : 0, lb = b ? b->length : 0;
    // With lengths 3 and 5 the result is 2. Null arrays count as empty, so neither pointer is
    // dereferenced when both lengths are 0.
    if (la != lb) return lb - la;
    const int32_t depth = up ? up->depth + 1 : 0;
    // Arrays nested too deep compare unequal after the script error.
    if (!ValueNesting_Allows(depth, "array_equals")) return 1;
    const ComparePath here{a, b, up, depth};
    for (int32_t i = 0; i < la; ++i) {
        // Elements are re-read each step: nothing here can change the arrays.
        const RValue& ea = a->items[i];
        const RValue& eb = b->items[i];
        int32_t r;
        // Only two arrays recurse. Other pairs are compared with b first, which matches the
        // b-minus-a sign of the length difference.
        if (ea.kind == VALUE_ARRAY && eb.kind == VALUE_ARRAY)
            r = CompareArrays(ea.pRefArray, eb.pRefArray, &here);
        else
            r = CompareRValues(&eb, &ea, MathEpsilon);
        if (r != 0) return r;
    }
    return 0;
}
} // namespace

int32_t ArrayCompare(RefArray* a, RefArray* b) { return CompareArrays(a, b, nullptr); }

bool ArrayResize(RefArray* array, int32_t n)
{
    return array->Resize(std::max(n, 0));
}

void SortValues(std::vector<RValue>& values, const std::function<int(const RValue&, const RValue&)>& compare)
{
    const size_t n = values.size();
    if (n < 2) return;
    // The values move once at the end, so an exception from the comparator leaves them untouched.
    const std::vector<size_t> order =
        SortedOrder(n, [&](size_t x, size_t y) { return compare(values[x], values[y]); });
    // order[i] is the old index of the value that belongs at i: sorting 30, 10, 20 upwards gives
    // order 1, 2, 0.
    std::vector<RValue> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = values[order[i]];
    values.swap(sorted);
}

size_t DistinctValueSet::Hash::operator()(const RValue* v) const { return RValueToHash(v); }

bool DistinctValueSet::Equal::operator()(const RValue* a, const RValue* b) const
{
    return CompareRValues(a, b, MathEpsilon) == 0;
}

// The returned pointer survives later insertions, because unordered_map does not move its elements
// when it rehashes.
int32_t* DistinctValueSet::FindCounter(const RValue* v)
{
    auto it = map_.find(v);
    return it == map_.end() ? nullptr : &it->second;
}
