// Emitters (script-addressed points that voices play on, each feeding an
// audio bus), the single listener (index 0) and the falloff model that
// chooses the distance attenuation of positioned voices. The mixer does the
// attenuation; these records hand their values to its sources and listener.
// Operations on an index outside the table, with audio off, do nothing and
// getters answer their defaults.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_bus.h"

struct AudioVoice;

struct AudioEmitter : AudioBusRoute {
    AudioEmitter() { Reset(); }

    float position[3] = {};
    float velocity[3] = {};
    bool active = false;
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<AudioVoice*> voices;

    // Defaults, empty voice list, routed to the main bus.
    void Reset();
    void AddVoice(AudioVoice* voice);
    void RemoveVoice(AudioVoice* voice);
    // Records the bus and routes the sources of every voice on it there.
    void SetBus(AudioBus* bus);
};

struct AudioListener {
    float position[3] = {};
    float velocity[3] = {};
    float lookAt[3] = {0.0f, 0.0f, -1.0f};
    float up[3] = {0.0f, 0.0f, 1.0f};
    float gain = 1.0f;
    bool dirty = true;
};

// Slots of the emitter table: null until a slot is first used; grows by 8.
extern std::vector<AudioEmitter*> g_Emitters;
extern AudioListener* g_Listener;

int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
// The record of a slot (active or not), null outside the table.
AudioEmitter* Audio_GetEmitter(int32_t index);
bool Audio_EmitterExists(int32_t index);
// The number of emitters in use; `highest` gets the highest index in use
// (-1 when none) and `slots` the table's slot count.
int32_t Audio_CountEmitters(int32_t* highest, int32_t* slots);
void Audio_EmitterPosition(int32_t index, float x, float y, float z);
void Audio_EmitterVelocity(int32_t index, float x, float y, float z);
void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor);
void Audio_EmitterGain(int32_t index, float gain);
float Audio_GetEmitterGain(int32_t index);
void Audio_EmitterPitch(int32_t index, float pitch);
float Audio_GetEmitterPitch(int32_t index);
void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask);
uint32_t Audio_GetEmitterListenerMask(int32_t index);
// Moves the emitter (and its voices' sources) to the bus under the audio mixer lock.
void Audio_EmitterSetBus(int32_t index, AudioBus* bus);
AudioBus* Audio_EmitterGetBus(int32_t index);
// Indices of the active emitters on the bus, ascending.
std::vector<int32_t> Audio_BusGetEmitters(const AudioBus* bus);
// Deletes every emitter record.
void Audio_FreeEmitters();

void Audio_CreateListener();
void Audio_FreeListener();
void Audio_ListenerSetPosition(int32_t index, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t index, float x, float y, float z);
void Audio_ListenerSetOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ);
// A new ds_map of the listener's vectors; -1 for another index or without a listener.
int32_t Audio_ListenerGetData(int32_t index);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_GetListenerInfo(int32_t index);
// Hands position, velocity and orientation to the mixer and clears the dirty flag.
void Audio_ApplyListener();

void Audio_FalloffSetModel(int32_t model);
// The mixer distance model of the stored falloff model; -1 (logged) when unknown.
int32_t Audio_GetFalloffDistanceModel();
void Audio_ResetFalloffModel();
