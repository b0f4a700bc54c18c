// The signal processors behind the seven effect types and the bus gain
// stage. Each is built from its effect's parameter array (indices as in the
// type's table) and processes interleaved float frames in place.
//
// Processors run on the mixing thread under the audio mixer lock. A
// bypassed processor keeps its state running (smoothers, ramps, delay lines,
// filter memories, oscillators) and leaves the samples unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_sample_buffer.h"
#include "audio/effect_types.h"

// A value that glides linearly to its target over 720 frames.
struct ParamRamp {
    float target = 0.0f;
    float current = 0.0f;
    float step = 0.0f;
    uint64_t remaining = 0;
    uint64_t length = 720;

    void SetTarget(float value);
    void Jump(float value);
    // Once per frame, before the frame is processed; returns the new current.
    float Advance();
};

// One-pole smoothing toward a target: current = current * c + target * (1 - c).
struct GainSmoother {
    float target = 0.0f;
    float oneMinusCoefficient = 0.0f;
    float coefficient = 0.0f;
    float current = 0.0f;

    // Coefficient expf(exponent) with the exponent held as an f32.
    void SetCoefficientExponent(float exponent);
    float Advance()
    {
        current = current * coefficient + target * oneMinusCoefficient;
        return current;
    }
};

// expf exponents of the 5 ms and 15 ms smoothers (240 and 720 samples at 48 kHz).
constexpr float kSmoothExponent240 = -0.0261799376f;
constexpr float kSmoothExponent720 = -0.0087266462f;

class AudioEffectProcessor {
public:
    virtual ~AudioEffectProcessor() = default;
    virtual void Process(float* samples, uint64_t channels, uint64_t frames) = 0;
    // Index 0 sets bypass (a NaN counts as on); the others are the type's.
    virtual void SetParam(uint64_t index, float value);

    bool bypass = false;
};

// A processor built from the effect's parameters, or null for a type outside 0-6.
AudioEffectProcessor* CreateAudioEffectProcessor(int32_t type, const std::vector<float>& params);

class GainProcessor final : public AudioEffectProcessor {
public:
    // The bus gain stage: unity, never bypassed.
    GainProcessor();
    explicit GainProcessor(const std::vector<float>& params);
    void Process(float* samples, uint64_t channels, uint64_t frames) override;
    void SetParam(uint64_t index, float value) override;

    GainSmoother smoother;
};

class BitcrusherProcessor final : public AudioEffectProcessor {
public:
    explicit BitcrusherProcessor(const std::vector<float>& params);
    void Process(float* samples, uint64_t channels, uint64_t frames) override;
    void SetParam(uint64_t index, float value) override;

    GainSmoother gain;
    int32_t factor = 1;
    int32_t resolution = 16;
    ParamRamp mix;
    float held[8] = {};
    uint64_t counter = 0;
};

class DelayProcessor final : public AudioEffectProcessor {
public:
    explicit DelayProcessor(const std::vector<float>& params);
    void Process(float* samples, uint64_t channels, uint64_t frames) override;
    void SetParam(uint64_t index, float value) override;

    ParamRamp time;
    ParamRamp feedback;
    ParamRamp mix;
    AudioSampleBuffer line;
    std::vector<uint64_t> writePositions;
    uint64_t sampleRate = 48000;
};

// The second-order high-pass and low-pass filters (direct form I).
class BiquadProcessor final : public AudioEffectProcessor {
public:
    BiquadProcessor(const std::vector<float>& params, bool highPass);
    void Process(float* samples, uint64_t channels, uint64_t frames) override;
    void SetParam(uint64_t index, float value) override;

    bool highPass;
    float cutoff = 0.0f;
    float q = 1.0f;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1[8] = {}, x2[8] = {}, y1[8] = {}, y2[8] = {};

private:
    void ComputeCoefficients();
};

// The "cutoff" bound of both filters: 10 .. min(20000, device rate / 2).
float Biquad_BoundCutoff(float value);

struct CombFilter {
    float damp = 0.0f;
    float oneMinusDamp = 1.0f;
    float feedback = 0.0f;
    float store = 0.0f;
    std::vector<float> buffer;
    uint64_t index = 0;

    float Process(float in);
};

struct AllpassFilter {
    float feedback = 0.5f;
    std::vector<float> buffer;
    uint64_t index = 0;

    float Process(float in);
};

class Reverb1Processor final : public AudioEffectProcessor {
public:
    explicit Reverb1Processor(const std::vector<float>& params);
    void Process(float* samples, uint64_t channels, uint64_t frames) override;
    void SetParam(uint64_t index, float value) override;

    float roomSize = 0.0f;
    float damping = 0.0f;
    ParamRamp mix;
    CombFilter combs[16];
    AllpassFilter allpasses[8];

private:
    void SetSize(float value);
    void SetDamp(float value);
};

// A low-frequency oscillator reading one of five shared 512-entry waveforms.
struct WavetableLFO {
    WavetableLFO();
    void SetSampleRate(uint64_t rate);
    void SetRate(float hertz);
    void SetShape(int32_t shape);
    float Next();

    uint64_t sampleRate = 48000;
    int32_t shape = 0;
    float rate = 1.0f;
    float phase = 0.0f;
    float increment = 0.0f;
    float offset = 0.0f;
};

class TremoloProcessor final : public AudioEffectProcessor {
public:
    explicit TremoloProcessor(const std::vector<float>& params);
    void Process(float* samples, uint64_t channels, uint64_t frames) override;
    void SetParam(uint64_t index, float value) override;

    GainSmoother intensity;
    WavetableLFO oscillators[8];

private:
    void SetRate(float value);
    void SetOffset(float value);
    void SetShape(float value);
};
