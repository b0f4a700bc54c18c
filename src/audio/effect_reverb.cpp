/*
 * Adds a reverb to the first two channels of interleaved float samples, feeding each through eight
 * parallel combs and then four allpasses in series. The constructor must size the delay lines
 * before any sample is processed, since both filters wrap their index by the buffer size. Size and
 * damp act on the combs at once, while mix moves to its target one step per frame.
 */
#include <algorithm>

#include "audio/effect_params.h"
#include "audio/effect_processors.h"

namespace {

// Entries 0-7 serve the first channel and 8-15 the second, each 23 samples longer than its partner
// (1116 and 1139), so the two channels echo at different times.
constexpr uint64_t kCombLengths[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                       1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
constexpr uint64_t kAllpassLengths[8] = {556, 441, 341, 225, 579, 464, 364, 248};

float Clamp01(float value)
{
    return EffectParam_Clamp(value, 0.0f, 1.0f);
}


}  // namespace

float CombFilter::Process(float in)
{
    const float out = buffer[index];
    store = out * oneMinusDamp + store * damp;
    buffer[index] = store * feedback + in;
    index = (index + 1) % buffer.size();
    return out;
}

float AllpassFilter::Process(float in)
{
    const float b = buffer[index];
    buffer[index] = b * feedback + in;
    index = (index + 1) % buffer.size();
    return b - in;
}

Reverb1Processor::Reverb1Processor(const std::vector<float>& params)
{
    for (int i = 0; i < 16; ++i) combs[i].buffer.assign(kCombLengths[i], 0.0f);
    for (int i = 0; i < 8; ++i) allpasses[i].buffer.assign(kAllpassLengths[i], 0.0f);
    bypass = EffectParam_Get(params, 0) != 0.0f;
    SetSize(EffectParam_Get(params, 1));
    SetDamp(EffectParam_Get(params, 2));
    mix.Jump(Clamp01(EffectParam_Get(params, 3)));
    for (AllpassFilter& allpass : allpasses) allpass.feedback = 0.5f;
}

void Reverb1Processor::SetSize(float value)
{
    // Maps 0-1 to 0.7-0.98, so a size of 0.5 gives 0.84; feedback stays below 1 and the echoes die
    // away.
    roomSize = Clamp01(value) * 0.28f + 0.7f;
    for (CombFilter& comb : combs) comb.feedback = Clamp01(roomSize);
}

void Reverb1Processor::SetDamp(float value)
{
    damping = Clamp01(value) * 0.4f;
    for (CombFilter& comb : combs) {
        comb.damp = Clamp01(damping);
        comb.oneMinusDamp = 1.0f - comb.damp;
    }
}

void Reverb1Processor::SetParam(uint64_t index, float value)
{
    switch (index) {
    case 1: SetSize(value); break;
    case 2: SetDamp(value); break;
    case 3: mix.SetTarget(Clamp01(value)); break;
    default: AudioEffectProcessor::SetParam(index, value); break;
    }
}

void Reverb1Processor::Process(float* samples, uint64_t channels, uint64_t frames)
{
    const uint64_t used = std::min<uint64_t>(channels, 2);
    for (uint64_t f = 0; f < frames; ++f) {
        float m = mix.Advance();
        // Only the output is affected: the filters still run on the input, so their tails are
        // current when bypass ends.
        if (bypass) m = 0.0f;
        float* frame = samples + f * channels;
        for (uint64_t j = 0; j < used; ++j) {
            const float s = frame[j];
            const float input = s * 0.015f;
            float sum = 0.0f;
            for (uint64_t k = 0; k < 8; ++k) sum += combs[j * 8 + k].Process(input);
            float v = sum;
            for (uint64_t k = 0; k < 4; ++k) v = allpasses[j * 4 + k].Process(v);
            frame[j] = (1.0f - m) * s + m * v;
        }
    }
}
