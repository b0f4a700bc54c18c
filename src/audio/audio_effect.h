// Audio effects: script structs (object kind 25) of the seven types holding
// their parameters, and the processors that do the sound work, one per bus
// slot holding the effect. A parameter is clamped to its table's bounds
// (integer rows floored), stored, and broadcast to every processor of the
// effect under the audio mixer lock; ramps restart from wherever the mixer
// left them.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/effect_processors.h"
#include "audio/effect_types.h"
#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_AUDIO_EFFECT = 25;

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

// Installs what is called, under the mixer lock, as an effect that still
// has processors is destroyed and before they are deleted, so that whatever
// holds them lets them go (the bus registry empties its slots).
void AudioEffect_SetReleaseHook(void (*hook)(AudioEffect* effect));

// Creates an effect of the type with the parameters read from a script
// struct (null or missing members take the defaults); null for a type
// outside 0-6. A member that does not convert to a number raises the
// conversion's error and the partly built effect is freed.
AudioEffect* CreateAudioEffect(int32_t type, ScriptObject* parameters);
