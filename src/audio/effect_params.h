// Reading an effect's parameter array: an index past its end reads as zero,
// and a value held to a range takes the lower bound when it is NaN, so a bad
// parameter reaches neither a sample nor an integer conversion.
#pragma once

#include <cstddef>
#include <vector>

inline float EffectParam_Get(const std::vector<float>& params, size_t index)
{
    return index < params.size() ? params[index] : 0.0f;
}

inline float EffectParam_Clamp(float value, float low, float high)
{
    if (!(value >= low)) return low;
    if (value > high) return high;
    return value;
}
