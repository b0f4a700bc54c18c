// Audio effects: script structs (object kind 25) of seven types holding
// their parameters, and the processors that do the sound work, one per bus
// slot holding the effect. A parameter is clamped to its table's bounds
// (integer rows floored), stored, and broadcast to every processor of the
// effect under the audio mixer lock; ramps restart from wherever the mixer
// left them.
//
// Processors run in place on interleaved float blocks on the mixing thread
// under the audio mixer lock. Parameter 0 of every type is "bypass"; a
// bypassed processor keeps its state running (smoothers, ramps, delay
// lines, filter memories, oscillators) and leaves the samples unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_AUDIO_BUS = 24;
constexpr int32_t OBJECT_KIND_AUDIO_EFFECT = 25;

enum AudioEffectType : int32_t {
    AUDIO_EFFECT_BITCRUSHER = 0,
    AUDIO_EFFECT_DELAY = 1,
    AUDIO_EFFECT_GAIN = 2,
    AUDIO_EFFECT_HPF2 = 3,
    AUDIO_EFFECT_LPF2 = 4,
    AUDIO_EFFECT_REVERB1 = 5,
    AUDIO_EFFECT_TREMOLO = 6,
    AUDIO_EFFECT_TYPE_COUNT = 7,
};

struct AudioEffectParamInfo {
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    uint32_t integer;
};

struct AudioEffectTypeInfo {
    const char* className;
    const char* prototypeName;
    const AudioEffectParamInfo* params;
    int32_t paramCount;
};

// The table of a type code, or null outside 0-6.
const AudioEffectTypeInfo* AudioEffect_TypeInfo(int32_t type);
// Clamps to [minimum, maximum] (minimum tested first; NaN passes) and floors integer rows.
float AudioEffect_ClampParam(const AudioEffectParamInfo& info, float value);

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

class AudioEffect : public ScriptObject {
public:
    explicit AudioEffect(int32_t type);
    ~AudioEffect() override;

    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    // Clamps (the filters bound "cutoff" by the device rate), stores and broadcasts.
    void SetParam(int32_t index, float value);
    void BroadcastParam(int32_t index, float value);
    const AudioEffectTypeInfo* GetParamInfo() const { return AudioEffect_TypeInfo(type); }

    int32_t type;
    std::vector<float> params;
    // One per bus slot holding the effect (and those left by collected buses); owned.
    std::vector<AudioEffectProcessor*> processors;
};

// Creates an effect of the type with the parameters read from a script
// struct (null or missing members take the defaults); null for a type
// outside 0-6. A member that does not convert to a number raises the
// conversion's error and the partly built effect is freed.
AudioEffect* CreateAudioEffect(int32_t type, ScriptObject* parameters);
