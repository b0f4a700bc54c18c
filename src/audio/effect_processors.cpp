/*
 * Builds the effect processors and runs them over interleaved blocks of samples in place. The
 * factory checks the type and the array's length, and each constructor loads its starting values
 * without a glide. Later SetParam calls either set a target that Process approaches frame by
 * frame, or, as with the crusher's factor and the filter's cutoff, take effect at once. Filter
 * memories, delay positions and held samples carry over from one Process call to the next, so
 * blocks must arrive in order.
 */
#include "audio/effect_processors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/audio_state.h"
#include "audio/effect_params.h"

// ---- Shared parts ----

void ParamRamp::SetTarget(float value)
{
    target = value;
    remaining = length;
    // The step starts from the present value, so a new target in mid-glide causes no jump. Going
    // from 0 to 1 over 720 frames adds about 0.00139 a frame.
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
        // The frame after the last step lands exactly on the target, dropping the rounding error
        // that the additions gathered.
        current = target;
        step = 0.0f;
    }
    return current;
}

void GainSmoother::SetCoefficientExponent(float exponent)
{
    coefficient = std::exp(exponent);
    // The two weights add up to 1, so a steady target is reached without a change of level. An
    // exponent of -0.02618 gives about 0.9742 and 0.0258.
    oneMinusCoefficient = 1.0f - coefficient;
}

void AudioEffectProcessor::SetParam(uint64_t index, float value)
{
    if (index == 0) bypass = value != 0.0f;
}

AudioEffectProcessor* CreateAudioEffectProcessor(int32_t type, const std::vector<float>& params)
{
    const AudioEffectTypeInfo* info = AudioEffect_TypeInfo(type);
    // A short array is refused here, so the constructors find each parameter the type's table
    // counts.
    if (info == nullptr || params.size() < static_cast<size_t>(info->paramCount)) return nullptr;
    switch (type) {
    case AUDIO_EFFECT_BITCRUSHER: return new BitcrusherProcessor(params);
    case AUDIO_EFFECT_DELAY: return new DelayProcessor(params);
    case AUDIO_EFFECT_GAIN: return new GainProcessor(params);
    case AUDIO_EFFECT_HPF2: return new BiquadProcessor(params, true);
    case AUDIO_EFFECT_LPF2: return new BiquadProcessor(params, false);
    case AUDIO_EFFECT_REVERB1: return new Reverb1Processor(params);
    // Unknown types have already returned null, which leaves only the tremolo for this case.
    default: return new TremoloProcessor(params);
    }
}

// ---- Gain ----

GainProcessor::GainProcessor()
{
    smoother.SetCoefficientExponent(kSmoothExponent240);
    smoother.target = smoother.current = 1.0f;
}

GainProcessor::GainProcessor(const std::vector<float>& params)
{
    smoother.SetCoefficientExponent(kSmoothExponent240);
    bypass = EffectParam_Get(params, 0) != 0.0f;
    // Target and current start equal, so a new effect does not fade in. The clamp turns negative
    // and NaN gains into 0 and keeps infinity out.
    smoother.target = smoother.current = EffectParam_Clamp(EffectParam_Get(params, 1), 0.0f, FLT_MAX);
}

void GainProcessor::SetParam(uint64_t index, float value)
{
    if (index == 1) smoother.target = EffectParam_Clamp(value, 0.0f, FLT_MAX);
    else AudioEffectProcessor::SetParam(index, value);
}

void GainProcessor::Process(float* samples, uint64_t channels, uint64_t frames)
{
    for (uint64_t f = 0; f < frames; ++f) {
        // Advanced once per frame and not per sample, so the channels of a frame share one gain.
        const float g = smoother.Advance();
        if (bypass) continue;
        float* frame = samples + f * channels;
        for (uint64_t c = 0; c < channels; ++c) frame[c] *= g;
    }
}

// ---- Bitcrusher ----

BitcrusherProcessor::BitcrusherProcessor(const std::vector<float>& params)
{
    gain.SetCoefficientExponent(kSmoothExponent720);
    bypass = EffectParam_Get(params, 0) != 0.0f;
    gain.target = gain.current = EffectParam_Clamp(EffectParam_Get(params, 1), 0.0f, FLT_MAX);
    // Clamped before the cast, which then cuts off the fraction: 7.9 becomes 7. The result is at
    // least 1, as the modulo in Process requires.
    factor = static_cast<int32_t>(EffectParam_Clamp(EffectParam_Get(params, 2), 1.0f, 100.0f));
    resolution = static_cast<int32_t>(EffectParam_Clamp(EffectParam_Get(params, 3), 2.0f, 16.0f));
    mix.Jump(EffectParam_Clamp(EffectParam_Get(params, 4), 0.0f, 1.0f));
}

void BitcrusherProcessor::SetParam(uint64_t index, float value)
{
    switch (index) {
    case 1: gain.target = EffectParam_Clamp(value, 0.0f, FLT_MAX); break;
    case 2: factor = static_cast<int32_t>(EffectParam_Clamp(value, 1.0f, 100.0f)); break;
    case 3: resolution = static_cast<int32_t>(EffectParam_Clamp(value, 2.0f, 16.0f)); break;
    case 4: mix.SetTarget(EffectParam_Clamp(value, 0.0f, 1.0f)); break;
    default: AudioEffectProcessor::SetParam(index, value); break;
    }
}

void BitcrusherProcessor::Process(float* samples, uint64_t channels, uint64_t frames)
{
    // There are eight held samples, so channels past the eighth pass through unchanged.
    const uint64_t used = std::min<uint64_t>(channels, 8);
    for (uint64_t f = 0; f < frames; ++f) {
        const float g = gain.Advance();
        const float m = mix.Advance();
        // At resolution 8 this is 128, giving 128 steps below zero and 127 above. The lowest
        // resolution, 2, still leaves 1 step above, so the division further down is never by zero.
        const auto e = static_cast<int32_t>(std::pow(2.0, resolution - 1));
        const int32_t below = e;
        const int32_t above = e - 1;
        float* frame = samples + f * channels;
        for (uint64_t j = 0; j < used; ++j) {
            const float s = frame[j];
            // A new sample is taken only when the counter is 0, so a factor of 4 repeats one
            // sample over four frames. Gain is applied before the clamp and affects only the
            // crushed part of the mix.
            if (counter == 0) held[j] = EffectParam_Clamp(g * s, -1.0f, 1.0f);
            if (bypass) continue;
            const auto scale = static_cast<float>(held[j] > 0.0f ? above : below);
            // Rounds to the nearest step: 0.3 at resolution 8 becomes 38 / 127, about 0.2992.
            held[j] = std::round(scale * held[j]) / scale;
            frame[j] = m * held[j] + (1.0f - m) * s;
        }
        counter = (counter + 1) % static_cast<uint64_t>(factor);
    }
}

// ---- Delay ----

DelayProcessor::DelayProcessor(const std::vector<float>& params)
{
    bypass = EffectParam_Get(params, 0) != 0.0f;
    time.Jump(EffectParam_Clamp(EffectParam_Get(params, 1), 0.0f, 5.0f));
    feedback.Jump(EffectParam_Clamp(EffectParam_Get(params, 2), 0.0f, 1.0f));
    mix.Jump(EffectParam_Clamp(EffectParam_Get(params, 3), 0.0f, 1.0f));
    sampleRate = static_cast<uint64_t>(Audio_GetOutputSampleRate());
    // Room for the longest delay of 5 seconds plus one frame, which is 240001 frames at 48000 Hz.
    const auto lineFrames = static_cast<uint64_t>(static_cast<float>(sampleRate) * 5.0f + 1.0f);
    const auto lineChannels = static_cast<uint64_t>(Audio_GetOutputChannels());
    line.Resize(lineChannels, lineFrames);
    writePositions.assign(line.channels, 0);
}

void DelayProcessor::SetParam(uint64_t index, float value)
{
    switch (index) {
    case 1: time.SetTarget(EffectParam_Clamp(value, 0.0f, 5.0f)); break;
    case 2: feedback.SetTarget(EffectParam_Clamp(value, 0.0f, 1.0f)); break;
    case 3: mix.SetTarget(EffectParam_Clamp(value, 0.0f, 1.0f)); break;
    default: AudioEffectProcessor::SetParam(index, value); break;
    }
}

void DelayProcessor::Process(float* samples, uint64_t channels, uint64_t frames)
{
    // Channels beyond the line's (a block wider than the device) pass unchanged.
    const uint64_t used = std::min<uint64_t>(channels, line.channels);
    const auto length = static_cast<int64_t>(line.frames);
    for (uint64_t f = 0; f < frames; ++f) {
        const float t = time.Advance();
        const float fb = feedback.Advance();
        float m = mix.Advance();
        // A mix of 0 returns the input as it came, while the line below is still written, so
        // echoes are present when bypass ends.
        if (bypass) m = 0.0f;
        float* frame = samples + f * channels;
        const float d = static_cast<float>(sampleRate) * t;
        const auto whole = static_cast<int64_t>(d);
        // The delay glides and seldom falls on a whole frame, so two neighbours are blended. A
        // delay of 100.25 frames takes three quarters of the one 100 back and a quarter of the one
        // 101 back.
        const float frac = d - static_cast<float>(whole);
        for (uint64_t j = 0; j < used; ++j) {
            const auto w = static_cast<int64_t>(writePositions[j]);
            // The write position names the frame stored last, since the new one goes to the next
            // place only after both reads. Negative places wrap round: 3 - 100 = -97 becomes
            // 239904 in a line of 240001 frames.
            int64_t r0 = w - whole;
            int64_t r1 = w - whole - 1;
            while (r0 < 0) r0 += length;
            while (r1 < 0) r1 += length;
            const float a0 = line.Get(j, static_cast<uint64_t>(r0));
            const float a1 = line.Get(j, static_cast<uint64_t>(r1));
            const float in = frame[j];
            const uint64_t next = (writePositions[j] + 1) % line.frames;
            writePositions[j] = next;
            const float y = (a1 - a0) * frac + a0;
            // The stored value includes the delayed output, so each repeat returns scaled by the
            // feedback.
            line.Set(j, next, fb * y + in);
            frame[j] = (1.0f - m) * in + m * y;
        }
    }
}

// ---- Second-order filters ----

float Biquad_BoundCutoff(float value)
{
    if (value < 10.0f) return 10.0f;
    // Keeps the cutoff at or below half the device rate: 16000 for a device at 32000 Hz, but 20000
    // for one at 44100 Hz.
    const float limit = std::min(20000.0f, static_cast<float>(Audio_GetOutputSampleRate()) * 0.5f);
    return std::min(value, limit);
}

BiquadProcessor::BiquadProcessor(const std::vector<float>& params, bool high) : highPass(high)
{
    bypass = EffectParam_Get(params, 0) != 0.0f;
    cutoff = Biquad_BoundCutoff(EffectParam_Get(params, 1));
    ComputeCoefficients();
    q = EffectParam_Clamp(EffectParam_Get(params, 2), 1.0f, 100.0f);
    // The coefficients depend on q as well, so they must be worked out again once it is set.
    ComputeCoefficients();
}

void BiquadProcessor::SetParam(uint64_t index, float value)
{
    if (index == 1) {
        cutoff = Biquad_BoundCutoff(value);
        ComputeCoefficients();
    } else if (index == 2) {
        q = EffectParam_Clamp(value, 1.0f, 100.0f);
        ComputeCoefficients();
    } else {
        AudioEffectProcessor::SetParam(index, value);
    }
}

// Must run after each change of cutoff or q. Everything is divided by a0, so Process needs no
// division. A low-pass at a quarter of the device rate with q 1 has alpha 0.5 and a0 1.5, giving
// b0 and b2 of about 0.333 and b1 of about 0.667.
void BiquadProcessor::ComputeCoefficients()
{
    const float w0 = cutoff * 6.2831855f / static_cast<float>(Audio_GetOutputSampleRate());
    const auto cs = static_cast<float>(std::cos(static_cast<double>(w0)));
    const auto sn = static_cast<float>(std::sin(static_cast<double>(w0)));
    const float alpha = sn / (q + q);
    const float a0 = 1.0f + alpha;
    if (highPass) {
        b0 = (1.0f + cs) * 0.5f / a0;
        b1 = (-1.0f - cs) / a0;
    } else {
        b0 = (1.0f - cs) * 0.5f / a0;
        b1 = (1.0f - cs) / a0;
    }
    b2 = b0;
    a1 = -2.0f * cs / a0;
    a2 = (1.0f - alpha) / a0;
}

void BiquadProcessor::Process(float* samples, uint64_t channels, uint64_t frames)
{
    const uint64_t used = std::min<uint64_t>(channels, 8);
    for (uint64_t f = 0; f < frames; ++f) {
        float* frame = samples + f * channels;
        for (uint64_t j = 0; j < used; ++j) {
            const float in = frame[j];
            const float y = b1 * x1[j] + b0 * in + b2 * x2[j] - a1 * y1[j] - a2 * y2[j];
            // The older value moves first; swapping these lines would lose it. The output history
            // takes the filtered value even in bypass, so the filter carries on smoothly when
            // bypass ends.
            x2[j] = x1[j];
            x1[j] = in;
            y2[j] = y1[j];
            y1[j] = y;
            if (!bypass) frame[j] = y;
        }
    }
}
