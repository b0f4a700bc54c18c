// The offset-and-length rule shared by the array range built-ins and the string joins:
// a negative offset counts from the end, a negative length walks backwards, and both
// are clamped into the array so a range never names an element outside it.
#pragma once
#include <cstdint>

struct ArrayRange {
    int32_t start = 0;     // first visited index
    int32_t count = 0;     // number of visited elements (0 for an empty array)
    int32_t direction = 1; // +1 forwards, -1 backwards

    // Index of the k-th visited element (0 <= k < count).
    int32_t At(int32_t k) const { return start + k * direction; }
    // Lowest index the range covers.
    int32_t First() const { return direction > 0 ? start : start - count + 1; }
};

ArrayRange NormaliseArrayRange(int32_t length, double offset, double len);
