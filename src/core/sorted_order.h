// The positions 0 .. n-1 in sorted order, by a three-way comparison of two
// positions (negative: the first goes before the second). A stable
// bottom-up merge sort that only reads the comparison's answers and never
// leaves the range, so a comparison that is not a consistent order (mixed
// kinds of values, a script callback) still gives a permutation, and an
// exception from the comparison leaves the caller's data untouched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

template <typename Compare>
std::vector<size_t> SortedOrder(size_t n, Compare compare)
{
    std::vector<size_t> order(n), scratch(n);
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = compare(order[j], order[i]) < 0 ? order[j++] : order[i++];
            while (i < mid) scratch[k++] = order[i++];
            while (j < hi) scratch[k++] = order[j++];
        }
        order.swap(scratch);
    }
    return order;
}
