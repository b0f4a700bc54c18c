// Whole-array operations behind the array built-ins: structural comparison, resizing,
// sorting that survives any comparator, and the distinct-value set.
#pragma once
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "value/ref_array.h"

// 0 when the arrays hold equal elements (nested arrays compared the same way, a pair of
// arrays already being compared further up counting as equal); otherwise the length
// difference (b minus a) or the first non-zero element comparison.
int32_t ArrayCompare(RefArray* a, RefArray* b);

// Sets the length to max(n, 0): dropped elements are released, new ones read as 0. False
// when the storage could not be grown (the array is then unchanged).
bool ArrayResize(RefArray* array, int32_t n);

// Sorts values in place by a comparator returning negative, zero or positive. The merge
// sort only ever compares and moves elements inside the range, so a comparator that is
// not a consistent order (or a script callback) cannot make it read or write outside it;
// an exception from the comparator leaves every value in the vector exactly once.
void SortValues(std::vector<RValue>& values, const std::function<int(const RValue&, const RValue&)>& compare);

// Set of distinct values: hashed by RValueToHash, equal when CompareRValues with the
// math epsilon gives 0, so numbers within the epsilon whose hashes differ stay distinct.
// Holds pointers to values the caller keeps alive; each value carries a counter.
class DistinctValueSet {
public:
    // True when v was not yet in the set (it is added with counter 0).
    bool Insert(const RValue* v) { return map_.try_emplace(v, 0).second; }
    // Counter of v, created at 0 when v is new.
    int32_t& Counter(const RValue* v) { return map_.try_emplace(v, 0).first->second; }
    // Counter of v, or null when v is not in the set.
    int32_t* FindCounter(const RValue* v);

private:
    struct Hash {
        size_t operator()(const RValue* v) const;
    };
    struct Equal {
        bool operator()(const RValue* a, const RValue* b) const;
    };
    std::unordered_map<const RValue*, int32_t, Hash, Equal> map_;
};
