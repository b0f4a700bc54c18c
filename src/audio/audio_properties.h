// Gain, pitch, playing position, length, type and listener mask of a sound
// (all its voices follow) or of one voice. Ids below 400000 name sounds,
// ids from 400000 voices. Gains below 0 (and NaN) become 0; pitches are kept
// within 0.0039 .. 256. Getters answer their defaults for ids that name nothing.
#pragma once

#include <cstdint>

struct AudioVoice;

void Audio_SoundGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SetSoundGainNow(int32_t soundId, float gain);
void Audio_VoiceGain(AudioVoice* voice, float gain, int32_t milliseconds);
void Audio_SetVoiceGainNow(AudioVoice* voice, float gain);
float Audio_GetSoundGain(int32_t id);
float Audio_GetSoundGainOrOne(int32_t soundId);
void Audio_SoundPitch(int32_t id, float pitch);
float Audio_GetSoundPitch(int32_t id);
float Audio_SoundLength(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
float Audio_GetTrackPos(int32_t id);
uint32_t Audio_GetVoiceListenerMask(int32_t id);
void Audio_SetVoiceListenerMask(int32_t id, uint32_t mask);
int32_t Audio_GetType(int32_t id);
