// A request to play a sound: plain, at a position or on an emitter, with its
// priority, loop flag, gain, start offset, pitch and listener mask. The
// built-ins build it from their arguments or from a play-properties struct;
// Audio_PlaySound validates and plays it.
#pragma once

#include <cstdint>

class ScriptObject;
struct AudioEmitter;
struct CSound;

enum SoundPlayKind : int32_t {
    SOUND_PLAY_PLAIN = 0,
    SOUND_PLAY_AT_POSITION = 1,
    SOUND_PLAY_ON_EMITTER = 2,
};

struct SoundPlayParams {
    int32_t kind = SOUND_PLAY_PLAIN;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float falloffReference = 0.0f;
    float falloffMaximum = 1.0f;
    float falloffFactor = 1.0f;
    CSound* sound = nullptr;
    int32_t soundId = -1;
    AudioEmitter* emitter = nullptr;
    int32_t emitterIndex = -1;
    float priority = 0.0f;
    bool loop = false;
    float gain = 1.0f;
    float offset = -1.0f;  // seconds; -1: the sound's own start position
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
};

// The common tail of the request forms built in code: sound and its record,
// emitter index and record (when inside the table), loop, priority, gain 1,
// offset -1, pitch 1 and the emitter's listener mask (1 without one).
void SoundPlayParams_Init(SoundPlayParams* params, int32_t soundId, int32_t emitterIndex, double priority, bool loop);
SoundPlayParams SoundPlayParams_Plain(int32_t soundId, double priority, bool loop);
SoundPlayParams SoundPlayParams_OnEmitter(int32_t soundId, int32_t emitterIndex, double priority, bool loop);
SoundPlayParams SoundPlayParams_AtPosition(int32_t soundId, double priority, bool loop, const float position[6]);
// Fills the request from a play-properties struct (null: the defaults).
void SoundPlayParams_FromStruct(SoundPlayParams* params, ScriptObject* properties);
// True when the request must be refused (logged, except when audio is off).
bool SoundPlayParams_Refuse(const SoundPlayParams& params);
