/*
 * Holds the constant tables that describe the effect types and their parameters, and looks them up
 * by type code. AudioEffect_TypeInfo gives the row for a code, and a parameter from that row tells
 * AudioEffect_ClampParam how to limit a value. The tables are static, so the returned pointers
 * stay valid for the whole run.
 */
#include "audio/effect_types.h"

#include <cfloat>
#include <cmath>
#include <iterator>

namespace {

constexpr uint32_t kInt = 1;

constexpr AudioEffectParamInfo kBitcrusher[] = {
    {"bypass", 0.0f, 1.0f, 0.0f, kInt},    {"gain", 0.0f, FLT_MAX, 1.0f, 0},
    {"factor", 1.0f, 100.0f, 20.0f, kInt}, {"resolution", 2.0f, 16.0f, 8.0f, kInt},
    {"mix", 0.0f, 1.0f, 0.8f, 0},
};
constexpr AudioEffectParamInfo kDelay[] = {
    {"bypass", 0.0f, 1.0f, 0.0f, kInt},
    {"time", 0.0f, 5.0f, 0.2f, 0},
    {"feedback", 0.0f, 1.0f, 0.5f, 0},
    {"mix", 0.0f, 1.0f, 0.35f, 0},
};
constexpr AudioEffectParamInfo kGain[] = {
    {"bypass", 0.0f, 1.0f, 0.0f, kInt},
    {"gain", 0.0f, FLT_MAX, 0.5f, 0},
};
constexpr AudioEffectParamInfo kHpf2[] = {
    {"bypass", 0.0f, 1.0f, 0.0f, kInt},
    {"cutoff", 10.0f, 20000.0f, 1500.0f, 0},
    {"q", 1.0f, 100.0f, 1.5f, 0},
};
constexpr AudioEffectParamInfo kLpf2[] = {
    {"bypass", 0.0f, 1.0f, 0.0f, kInt},
    {"cutoff", 10.0f, 20000.0f, 500.0f, 0},
    {"q", 1.0f, 100.0f, 1.5f, 0},
};
// Row order is the parameter index that Reverb1Processor uses: size 1, damp 2, mix 3. Moving a row
// would send values to the wrong setter.
constexpr AudioEffectParamInfo kReverb1[] = {
    {"bypass", 0.0f, 1.0f, 0.0f, kInt},
    {"size", 0.0f, 1.0f, 0.7f, 0},
    {"damp", 0.0f, 1.0f, 0.1f, 0},
    {"mix", 0.0f, 1.0f, 0.35f, 0},
};
constexpr AudioEffectParamInfo kTremolo[] = {
    {"bypass", 0.0f, 1.0f, 0.0f, kInt},  {"rate", 0.0f, 20.0f, 5.0f, 0},
    {"intensity", 0.0f, 1.0f, 1.0f, 0},  {"offset", 0.0f, 1.0f, 0.0f, 0},
    {"shape", 0.0f, 4.0f, 0.0f, kInt},
};

// Indexed directly by AudioEffectType, so the rows must keep the order of that enum.
constexpr AudioEffectTypeInfo kTypes[AUDIO_EFFECT_TYPE_COUNT] = {
    {"BitcrusherEffect", "BitcrusherEffectPrototype", kBitcrusher, int32_t(std::size(kBitcrusher))},
    {"DelayEffect", "DelayEffectPrototype", kDelay, int32_t(std::size(kDelay))},
    {"GainEffect", "GainEffectPrototype", kGain, int32_t(std::size(kGain))},
    {"HPF2Effect", "HPF2EffectPrototype", kHpf2, int32_t(std::size(kHpf2))},
    {"LPF2Effect", "LPF2EffectPrototype", kLpf2, int32_t(std::size(kLpf2))},
    {"Reverb1Effect", "Reverb1EffectPrototype", kReverb1, int32_t(std::size(kReverb1))},
    {"TremoloEffect", "TremoloEffectPrototype", kTremolo, int32_t(std::size(kTremolo))},
};

}  // namespace

const AudioEffectTypeInfo* AudioEffect_TypeInfo(int32_t type)
{
    if (type < 0 || type >= AUDIO_EFFECT_TYPE_COUNT) return nullptr;
    return &kTypes[type];
}

float AudioEffect_ClampParam(const AudioEffectParamInfo& info, float value)
{
    if (value < info.minimum) value = info.minimum;
    else if (value > info.maximum) value = info.maximum;
    // Flooring comes after clamping and stays in range, since the integer rows have whole-number
    // bounds: a factor of 19.7 becomes 19, and 0.4 is first raised to 1.
    return info.integer != 0 ? std::floor(value) : value;
}
