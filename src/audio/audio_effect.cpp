#include "audio/audio_effect.h"

#include <cfloat>
#include <cmath>

#include "audio/audio_bus.h"
#include "audio/effect_processors.h"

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

constexpr AudioEffectTypeInfo kTypes[AUDIO_EFFECT_TYPE_COUNT] = {
    {"BitcrusherEffect", "BitcrusherEffectPrototype", kBitcrusher, 5},
    {"DelayEffect", "DelayEffectPrototype", kDelay, 4},
    {"GainEffect", "GainEffectPrototype", kGain, 2},
    {"HPF2Effect", "HPF2EffectPrototype", kHpf2, 3},
    {"LPF2Effect", "LPF2EffectPrototype", kLpf2, 3},
    {"Reverb1Effect", "Reverb1EffectPrototype", kReverb1, 4},
    {"TremoloEffect", "TremoloEffectPrototype", kTremolo, 5},
};

bool IsFilter(int32_t type)
{
    return type == AUDIO_EFFECT_HPF2 || type == AUDIO_EFFECT_LPF2;
}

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
    return info.integer != 0 ? std::floor(value) : value;
}

void ParamRamp::SetTarget(float value)
{
    target = value;
    remaining = length;
    step = (target - current) / static_cast<float>(length);
}

void ParamRamp::Jump(float value)
{
    target = value;
    current = value;
    step = 0.0f;
    remaining = 0;
}

float ParamRamp::Advance()
{
    if (remaining > 0) {
        --remaining;
        current += step;
    } else {
        current = target;
        step = 0.0f;
    }
    return current;
}

void GainSmoother::SetCoefficientExponent(float exponent)
{
    coefficient = std::exp(exponent);
    oneMinusCoefficient = 1.0f - coefficient;
}

void AudioEffectProcessor::SetParam(uint64_t index, float value)
{
    if (index == 0) bypass = value != 0.0f;
}

AudioEffectProcessor* CreateAudioEffectProcessor(int32_t type, const std::vector<float>& params)
{
    const AudioEffectTypeInfo* info = AudioEffect_TypeInfo(type);
    if (info == nullptr || params.size() < static_cast<size_t>(info->paramCount)) return nullptr;
    switch (type) {
    case AUDIO_EFFECT_BITCRUSHER: return new BitcrusherProcessor(params);
    case AUDIO_EFFECT_DELAY: return new DelayProcessor(params);
    case AUDIO_EFFECT_GAIN: return new GainProcessor(params);
    case AUDIO_EFFECT_HPF2: return new BiquadProcessor(params, true);
    case AUDIO_EFFECT_LPF2: return new BiquadProcessor(params, false);
    case AUDIO_EFFECT_REVERB1: return new Reverb1Processor(params);
    default: return new TremoloProcessor(params);
    }
}

AudioEffect::AudioEffect(int32_t typeCode) : type(typeCode)
{
    objectKind = OBJECT_KIND_AUDIO_EFFECT;
    const AudioEffectTypeInfo* info = AudioEffect_TypeInfo(type);
    params.assign(info != nullptr ? static_cast<size_t>(info->paramCount) : 0, 0.0f);
}

AudioEffect::~AudioEffect()
{
    if (!processors.empty()) AudioBusRegistry_ClearEffectEverywhere(this);
    for (AudioEffectProcessor*& processor : processors) {
        delete processor;
        processor = nullptr;
    }
    processors.clear();
}

void AudioEffect::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

void AudioEffect::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

void AudioEffect::SetParam(int32_t index, float value)
{
    const AudioEffectTypeInfo* info = GetParamInfo();
    if (info == nullptr || index < 0 || index >= info->paramCount) return;
    const float stored = IsFilter(type) && index == 1 ? Biquad_BoundCutoff(value)
                                                      : AudioEffect_ClampParam(info->params[index], value);
    params[static_cast<size_t>(index)] = stored;
    BroadcastParam(index, stored);
}

void AudioEffect::BroadcastParam(int32_t index, float value)
{
    // Under the mixer lock, so a block never sees a parameter half-changed
    // (a size change rewrites sixteen comb filters, for one).
    MutexScope<LazyMutex> hold(AudioMixerLock);
    for (AudioEffectProcessor* processor : processors) {
        if (processor != nullptr) processor->SetParam(static_cast<uint64_t>(index), value);
    }
}
