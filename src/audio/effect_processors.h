// The signal processors behind the seven effect types and the bus gain
// stage. Each is built from its effect's parameter array (indices as in the
// type's table) and processes interleaved float frames in place.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_effect.h"
#include "audio/audio_sample_buffer.h"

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
