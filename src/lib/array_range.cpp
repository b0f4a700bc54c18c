/*
 * Turns a real offset and length into the start, count and direction of a walk.
 */
#include "lib/array_range.h"

#include <cmath>

ArrayRange NormaliseArrayRange(int32_t length, double offset, double len)
{
    ArrayRange r;
    if (length <= 0) return r;
    const double L = length;
    double o = offset;
    if (std::isnan(o) || o < -L) o = -L;
    // An offset past the end starts at the last element.
    if (o > L - 1) o = L - 1;
    int32_t start = static_cast<int32_t>(std::trunc(o));
    if (start < 0) start += length;
    r.start = start;
    if (len < 0) {
        r.direction = -1;
        // Length 5, offset -2 and len -10 give start 3 and count 4, visiting 3, 2, 1, 0.
        double c = std::fmin(-len, static_cast<double>(start) + 1);
        r.count = static_cast<int32_t>(std::trunc(c));
    } else {
        r.direction = 1;
        double end = std::isnan(len) ? L : std::fmin(static_cast<double>(start) + len, L);
        r.count = static_cast<int32_t>(std::trunc(end)) - start;
    }
    return r;
}
