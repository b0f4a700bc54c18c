// Whole-pixel coordinates for the precise collision tests: truncation toward
// zero and the floor, both kept inside the int32 range (NaN gives 0).
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t TruncToInt32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

inline int32_t FloorToInt32(double v)
{
    return TruncToInt32(std::floor(v));
}
