// Voices: the playing instances of sounds. Voice i of the pool always plays
// on mixer source i. A new sound takes the first free voice, a new record
// while the pool is below its limit, or steals the voice of lowest priority
// below its own. Voice ids start at 400001 and are never reused. A soft stop
// silences the voice at once and stops it for good two ticks later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_sound.h"
#include "audio/sound_play_params.h"

struct AudioEmitter;

struct AudioVoice {
    bool active = false;
    int32_t pendingStop = 0;
    bool streamingFed = false;
    bool stopped = false;
    int32_t slot = -1;
    int32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    bool loop = false;
    GainRamp gain;
    float startOffset = 0.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    AudioEmitter* emitter = nullptr;

    // The voice's mixer source (0 when the pool has none for its slot).
    uint32_t Source() const;
    // Sound gain x voice gain x emitter gain x group gain.
    float ComputeGain() const;
    // Sound pitch x voice pitch x emitter pitch.
    float ComputePitch() const;
};

// The pool and the mixer sources of its slots.
struct VoicePool {
    std::vector<AudioVoice*> voices;
    std::vector<uint32_t> sources;
    int32_t limit = 127;
    int32_t nextVoiceId = VOICE_ID_BASE + 1;
};
extern VoicePool g_VoicePool;

int32_t Audio_PlaySound(const SoundPlayParams& params);
AudioVoice* Audio_AllocVoice(int32_t soundId, float priority);
void Audio_StartVoice(AudioVoice* voice, const SoundPlayParams& params);
void Audio_SetupVoiceSource(AudioVoice* voice, const SoundPlayParams& params);
// Binds the sound's data to the voice's source and plays it.
bool CSound_Play(CSound* sound, AudioVoice* voice);
void Audio_StopVoice(AudioVoice* voice, bool immediate);
void Audio_ReleaseVoice(AudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediate);
void Audio_PauseVoice(AudioVoice* voice);
void Audio_ResumeVoice(AudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
// The active voice with this id and no pending stop.
AudioVoice* Audio_FindVoice(int32_t voiceId);
// The first voice of the sound with no pending stop, active or not.
AudioVoice* Audio_FindVoiceOfSound(int32_t soundId);
bool Audio_VoiceIsPlaying(const AudioVoice* voice);
bool Audio_VoiceIsPaused(const AudioVoice* voice);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_Exists(int32_t id);
bool Audio_VoiceUsesStreamingPlayer(const AudioVoice* voice);
// The asset name of a sound id or of a voice's sound; "<undefined>" otherwise.
std::string Audio_GetName(int32_t id);
// AL_SOURCE_STATE of the voice's source.
int32_t Audio_VoiceSourceState(const AudioVoice* voice);
// Deletes every voice record and empties the pool (its sources stay).
void Audio_FreeVoices();
