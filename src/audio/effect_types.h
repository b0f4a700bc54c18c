// The seven audio effect types: their codes and, for each, the script class
// and prototype names and the table of parameters (name, bounds, default and
// whether it is a whole number). Parameter 0 of every type is "bypass".
#pragma once

#include <cstdint>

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
