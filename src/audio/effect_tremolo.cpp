/*
 * Modulates the volume of up to eight interleaved channels, each by its own oscillator reading one
 * of five shared wavetables. Rate and shape apply to all the oscillators, while the offset shifts
 * just the odd-numbered ones, so neighbouring channels can swing out of step. Process weights the
 * oscillator value by an intensity that advances once per frame.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "audio/audio_state.h"
#include "audio/effect_params.h"
#include "audio/effect_processors.h"

namespace {

using Wavetable = std::array<float, 512>;

// t is the position within one cycle, from 0 up to 1, and the results stay within 0-1. The sine
// starts at its low point, and the default triangle gives 0.5 at both t = 0.25 and t = 0.75.
float ShapeValue(int shape, float t)
{
    switch (shape) {
    case 0: return 1.0f - t;
    case 1: return t;
    case 2: return (std::sin(t * 6.2831855f - 1.5707964f) + 1.0f) * 0.5f;
    case 3: return t < 0.5f ? 0.0f : 1.0f;
    default: return t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
    }
}

// The five shared waveforms, built once on first use and read-only afterwards.
const std::array<Wavetable, 5>& Tables()
{
    static const std::array<Wavetable, 5> tables = [] {
        std::array<Wavetable, 5> built{};
        for (int shape = 0; shape < 5; ++shape) {
            for (int i = 0; i < 512; ++i) built[shape][i] = ShapeValue(shape, static_cast<float>(i) * 0.001953125f);
        }
        return built;
    }();
    return tables;
}


}  // namespace

WavetableLFO::WavetableLFO()
{
    Tables();
}

void WavetableLFO::SetSampleRate(uint64_t newRate)
{
    sampleRate = newRate;
    // Cycles per sample, so 5 Hz at 48000 gives about 0.0001; it has to be recomputed whenever
    // rate or sampleRate changes.
    increment = rate / static_cast<float>(sampleRate);
}

void WavetableLFO::SetRate(float hertz)
{
    rate = EffectParam_Clamp(hertz, 0.0f, 20.0f);
    increment = rate / static_cast<float>(sampleRate);
}

void WavetableLFO::SetShape(int32_t newShape)
{
    shape = std::clamp(newShape, 0, 4);
}

float WavetableLFO::Next()
{
    const Wavetable& table = Tables()[static_cast<size_t>(shape)];
    const float p = EffectParam_Clamp(phase, 0.0f, 1.0f);
    const float scaled = p * 512.0f;
    const auto i = static_cast<int32_t>(scaled);
    const float fr = scaled - static_cast<float>(i);
    const float a = table[static_cast<size_t>(i >= 512 ? i - 512 : i)];
    // Entry 511 blends into entry 0, which closes the cycle; a phase of exactly 1 reads entries 0
    // and 1.
    const float b = table[static_cast<size_t>(i + 1 >= 512 ? i - 511 : i + 1)];
    phase += increment;
    while (phase >= 1.0f) phase -= 1.0f;
    return (b - a) * fr + a;
}

TremoloProcessor::TremoloProcessor(const std::vector<float>& params)
{
    intensity.SetCoefficientExponent(kSmoothExponent720);
    bypass = EffectParam_Get(params, 0) != 0.0f;
    SetRate(EffectParam_Get(params, 1));
    SetOffset(EffectParam_Get(params, 3));
    SetShape(EffectParam_Get(params, 4));
    // Setting both values starts at the full intensity with no glide; SetParam later moves just
    // the target.
    intensity.target = intensity.current = EffectParam_Clamp(EffectParam_Get(params, 2), 0.0f, 1.0f);
    const auto deviceRate = static_cast<uint64_t>(Audio_GetOutputSampleRate());
    for (WavetableLFO& lfo : oscillators) lfo.SetSampleRate(deviceRate);
}

void TremoloProcessor::SetRate(float value)
{
    const float r = EffectParam_Clamp(value, 0.0f, 20.0f);
    for (WavetableLFO& lfo : oscillators) lfo.SetRate(r);
}

void TremoloProcessor::SetOffset(float value)
{
    const float o = EffectParam_Clamp(value, 0.0f, 1.0f);
    for (int j = 1; j < 8; j += 2) {
        WavetableLFO& lfo = oscillators[j];
        // Shifts by the change in offset, so the oscillator keeps its place in the cycle: going
        // from 0.25 to 0.5 adds 0.25. The loops below bring phase back into 0-1.
        lfo.phase += o - lfo.offset;
        lfo.offset = o;
        while (lfo.phase >= 1.0f) lfo.phase -= 1.0f;
        while (lfo.phase < 0.0f) lfo.phase += 1.0f;
    }
}

void TremoloProcessor::SetShape(float value)
{
    const auto shape = static_cast<int32_t>(EffectParam_Clamp(value, 0.0f, 4.0f));
    for (WavetableLFO& lfo : oscillators) lfo.SetShape(shape);
}

void TremoloProcessor::SetParam(uint64_t index, float value)
{
    switch (index) {
    case 1: SetRate(value); break;
    case 2: intensity.target = EffectParam_Clamp(value, 0.0f, 1.0f); break;
    case 3: SetOffset(value); break;
    case 4: SetShape(value); break;
    default: AudioEffectProcessor::SetParam(index, value); break;
    }
}

void TremoloProcessor::Process(float* samples, uint64_t channels, uint64_t frames)
{
    const uint64_t used = std::min<uint64_t>(channels, 8);
    for (uint64_t f = 0; f < frames; ++f) {
        const float c = intensity.Advance();
        float* frame = samples + f * channels;
        for (uint64_t j = 0; j < used; ++j) {
            // The oscillators step even when bypassed, so the modulation carries on in time. At c
            // = 0.5 and v = 0 the sample is halved; at c = 1 it is silent.
            const float v = oscillators[j].Next();
            if (!bypass) frame[j] = (1.0f - c) * frame[j] + frame[j] * v * c;
        }
    }
}
