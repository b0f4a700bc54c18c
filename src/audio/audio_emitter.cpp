/*
 * Keeps a table of emitter records addressed by index, one listener record and the chosen falloff
 * model, and copies their values to the mixer's sources and listener. Emitter setters store the
 * value first; those for falloff, gain, pitch, mask and bus then update the sources of the voices
 * on the emitter. Listener vectors are only stored until Audio_ApplyListener sends them, while the
 * master gain goes out at once. Bus links run both ways, from emitter to bus and back through the
 * bus's emitter list, and both sides change together under the mixer lock.
 */
#include "audio/audio_emitter.h"

#include <cmath>

#include "audio/al_api.h"
#include "audio/al_objects.h"
#include "audio/audio_bus.h"
#include "audio/audio_state.h"
#include "audio/audio_voice.h"
#include "core/debug_console.h"
#include "data/ds_async_maps.h"

std::vector<AudioEmitter*> g_Emitters;
AudioListener* g_Listener = nullptr;

namespace {

constexpr size_t kEmitterGrowth = 8;
int32_t g_FalloffModel = 0;

AudioBus* MainBus()
{
    // One lock covers both the existence test and the fetch, so they see the same registry.
    // Without a registry the emitter simply has no bus.
    MutexScope<LazyMutex> scope(AudioMixerLock);
    return AudioBusRegistry_Exists() ? AudioBusRegistry_GetMainBus() : nullptr;
}

// The record of a slot while audio runs; null outside the table or for a
// slot that never held one.
AudioEmitter* Emitter(int32_t index)
{
    if (!Audio_Running()) return nullptr;
    return Audio_GetEmitter(index);
}

bool VoiceIsLive(const AudioVoice* v)
{
    // A voice already marked to stop, or one without a source, gets no further updates.
    return v != nullptr && v->active && v->pendingStop == 0 && v->Source() != 0;
}

// The caller holds the mixer lock. SetBus removes the old entry before adding a new one, so an
// emitter is listed at most once and the search can end at the first match.
void RemoveFromBusList(AudioEmitter* e)
{
    if (e->bus == nullptr) return;
    auto& list = e->bus->emitters;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == e) {
            list.erase(it);
            return;
        }
}

}  // namespace

void AudioEmitter::Reset()
{
    for (float& v : position) v = 0.0f;
    for (float& v : velocity) v = 0.0f;
    falloffReference = 100.0f;
    falloffMaximum = 100000.0f;
    falloffFactor = 1.0f;
    gain = 1.0f;
    pitch = 1.0f;
    listenerMask = Audio_GetListenerMask();
    // The voices are dropped before SetBus runs, so sources left from the slot's earlier use are
    // not rerouted. The active flag is untouched here; Audio_CreateEmitter sets it afterwards.
    voices.clear();
    SetBus(MainBus());
}

// Fills the first null or inactive entry before growing the list, so it stays about as long as the
// most voices held at once. With an active voice, a null and another active voice, the new one
// lands at index 1.
void AudioEmitter::AddVoice(AudioVoice* voice)
{
    for (AudioVoice*& slot : voices)
        if (slot == nullptr || !slot->active) {
            slot = voice;
            return;
        }
    voices.push_back(voice);
}

// Entries are nulled, not erased, so the other voices keep their positions; loops over the list
// must therefore test for null. The voice's back pointer is cleared only if it still names this
// emitter, since it may have moved to another.
void AudioEmitter::RemoveVoice(AudioVoice* voice)
{
    for (AudioVoice*& slot : voices)
        if (slot == voice) slot = nullptr;
    if (voice != nullptr && voice->emitter == this) voice->emitter = nullptr;
}

void AudioEmitter::SetBus(AudioBus* newBus)
{
    MutexScope<LazyMutex> scope(AudioMixerLock);
    // Must come before the assignment: the removal finds the list through the old bus.
    RemoveFromBusList(this);
    bus = newBus;
    if (bus != nullptr) bus->emitters.push_back(this);
    for (AudioVoice* v : voices)
        if (v != nullptr) alSourceSetBus(v->Source(), bus);
}

AudioEmitter* Audio_GetEmitter(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_Emitters.size()) return nullptr;
    return g_Emitters[static_cast<size_t>(index)];
}

int32_t Audio_CreateEmitter()
{
    if (!Audio_Running()) return -1;
    size_t chosen = g_Emitters.size();
    for (size_t i = 0; i < g_Emitters.size(); ++i) {
        // A slot not yet used gets its record here. A new record is inactive, so the next test
        // picks it at once.
        if (g_Emitters[i] == nullptr) g_Emitters[i] = new AudioEmitter();
        if (!g_Emitters[i]->active) {
            chosen = i;
            break;
        }
    }
    if (chosen == g_Emitters.size()) {
        // The old size is the first new index. With 8 emitters all active, chosen is 8, the table
        // grows to 16 and 8 is returned; slots 9 to 15 stay null until needed.
        g_Emitters.resize(g_Emitters.size() + kEmitterGrowth, nullptr);
        g_Emitters[chosen] = new AudioEmitter();
    }
    AudioEmitter* e = g_Emitters[chosen];
    e->Reset();
    e->active = true;
    return static_cast<int32_t>(chosen);
}

void Audio_FreeEmitter(int32_t index)
{
    AudioEmitter* e = Emitter(index);
    if (e == nullptr) return;
    // Walks a copy of the list, so that changes to it while a sound is being stopped cannot upset
    // the loop.
    for (AudioVoice* v : std::vector<AudioVoice*>(e->voices))
        if (VoiceIsLive(v)) Audio_StopSound(v->voiceId);
    // The record stays in the table for Audio_CreateEmitter to reuse, and goes back to the main
    // bus so that it no longer counts towards another one.
    e->active = false;
    e->SetBus(MainBus());
}

bool Audio_EmitterExists(int32_t index)
{
    const AudioEmitter* e = Emitter(index);
    return e != nullptr && e->active;
}

int32_t Audio_CountEmitters(int32_t* highest, int32_t* slots)
{
    int32_t count = 0;
    *highest = -1;
    *slots = static_cast<int32_t>(g_Emitters.size());
    // Reads the table directly, so it also answers while audio is off. Indices rise, so the last
    // active one found is the highest.
    for (size_t i = 0; i < g_Emitters.size(); ++i) {
        if (g_Emitters[i] == nullptr || !g_Emitters[i]->active) continue;
        ++count;
        *highest = static_cast<int32_t>(i);
    }
    return count;
}

void Audio_EmitterPosition(int32_t index, float x, float y, float z)
{
    if (AudioEmitter* e = Emitter(index)) {
        // Only the record changes here; no source is touched.
        e->position[0] = x;
        e->position[1] = y;
        e->position[2] = z;
    }
}

void Audio_EmitterVelocity(int32_t index, float x, float y, float z)
{
    if (AudioEmitter* e = Emitter(index)) {
        e->velocity[0] = x;
        e->velocity[1] = y;
        e->velocity[2] = z;
    }
}

void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor)
{
    AudioEmitter* e = Emitter(index);
    if (e == nullptr) return;
    e->falloffReference = reference;
    e->falloffMaximum = maximum;
    e->falloffFactor = factor;
    for (AudioVoice* v : e->voices) {
        if (v == nullptr || !Audio_VoiceIsPlaying(v)) continue;
        const uint32_t source = v->Source();
        alSourcef(source, AL_MAX_DISTANCE, maximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
        // Read once after the three calls, so the message does not tell which of them failed.
        if (const uint32_t code = alGetError()) OutputConsole->Output("Error updating audio emitter %d\n", static_cast<int>(code));
    }
}

void Audio_EmitterGain(int32_t index, float gain)
{
    AudioEmitter* e = Emitter(index);
    if (e == nullptr) return;
    // Negative gains become 0, and so does NaN, because the comparison is false for it.
    e->gain = gain > 0.0f ? gain : 0.0f;
    // Each source gets the voice's newly computed gain, not the bare emitter value.
    for (AudioVoice* v : e->voices)
        if (VoiceIsLive(v)) alSourcef(v->Source(), AL_GAIN, v->ComputeGain());
}

float Audio_GetEmitterGain(int32_t index)
{
    const AudioEmitter* e = Emitter(index);
    return e != nullptr ? e->gain : 0.0f;
}

void Audio_EmitterPitch(int32_t index, float pitch)
{
    AudioEmitter* e = Emitter(index);
    // A negative or NaN pitch is ignored and the old one stays; 0 is accepted.
    if (e == nullptr || pitch < 0.0f || std::isnan(pitch)) return;
    e->pitch = pitch;
    for (AudioVoice* v : e->voices)
        if (VoiceIsLive(v)) alSourcef(v->Source(), AL_PITCH, v->ComputePitch());
}

float Audio_GetEmitterPitch(int32_t index)
{
    const AudioEmitter* e = Emitter(index);
    return e != nullptr ? e->pitch : 1.0f;
}

void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask)
{
    AudioEmitter* e = Emitter(index);
    if (e == nullptr) return;
    e->listenerMask = mask;
    for (AudioVoice* v : e->voices) {
        if (!VoiceIsLive(v)) continue;
        // The mask is kept in the voice as well as in its source, so the two agree.
        v->listenerMask = mask;
        alSourceSetListenerMask(v->Source(), mask);
    }
}

uint32_t Audio_GetEmitterListenerMask(int32_t index)
{
    const AudioEmitter* e = Emitter(index);
    return e != nullptr ? e->listenerMask : 1;
}

void Audio_EmitterSetBus(int32_t index, AudioBus* bus)
{
    AudioEmitter* e = Emitter(index);
    // A null bus is refused, so scripts cannot unroute an emitter this way.
    if (e == nullptr || bus == nullptr) return;
    e->SetBus(bus);
}

// The collector may move an emitter off a freed bus on its own thread, under
// the audio mixer lock: the bus fields are read under it too.
AudioBus* Audio_EmitterGetBus(int32_t index)
{
    const AudioEmitter* e = Emitter(index);
    MutexScope<LazyMutex> scope(AudioMixerLock);
    return e != nullptr ? e->bus : nullptr;
}

std::vector<int32_t> Audio_BusGetEmitters(const AudioBus* bus)
{
    std::vector<int32_t> indices;
    if (bus == nullptr) return indices;
    MutexScope<LazyMutex> scope(AudioMixerLock);
    // Scans the table and not the bus's own list, which also holds the records of freed emitters
    // on the main bus. The scan yields indices in order, too.
    for (size_t i = 0; i < g_Emitters.size(); ++i)
        if (g_Emitters[i] != nullptr && g_Emitters[i]->active && g_Emitters[i]->bus == bus)
            indices.push_back(static_cast<int32_t>(i));
    return indices;
}

void Audio_FreeEmitters()
{
    MutexScope<LazyMutex> scope(AudioMixerLock);
    for (AudioEmitter* e : g_Emitters) {
        if (e == nullptr) continue;
        // Unlinked before deletion, or the bus would keep a dangling pointer. The lock is held
        // throughout, so users of the lists see none of the steps between.
        RemoveFromBusList(e);
        delete e;
    }
    g_Emitters.clear();
}

void Audio_CreateListener()
{
    if (g_Listener == nullptr) g_Listener = new AudioListener();
}

void Audio_FreeListener()
{
    delete g_Listener;
    g_Listener = nullptr;
}

namespace {

AudioListener* Listener(int32_t index)
{
    // Index 0 is the only listener; others are treated as absent.
    if (!Audio_Running() || index != 0) return nullptr;
    return g_Listener;
}

}  // namespace

void Audio_ListenerSetPosition(int32_t index, float x, float y, float z)
{
    if (AudioListener* l = Listener(index)) {
        l->position[0] = x;
        l->position[1] = y;
        l->position[2] = z;
        // Marks the stored values as not yet sent; Audio_ApplyListener clears the mark.
        l->dirty = true;
    }
}

void Audio_ListenerSetVelocity(int32_t index, float x, float y, float z)
{
    if (AudioListener* l = Listener(index)) {
        l->velocity[0] = x;
        l->velocity[1] = y;
        l->velocity[2] = z;
        l->dirty = true;
    }
}

void Audio_ListenerSetOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    if (AudioListener* l = Listener(index)) {
        l->lookAt[0] = atX;
        l->lookAt[1] = atY;
        l->lookAt[2] = atZ;
        l->up[0] = upX;
        l->up[1] = upY;
        l->up[2] = upZ;
        l->dirty = true;
    }
}

int32_t Audio_ListenerGetData(int32_t index)
{
    const AudioListener* l = Listener(index);
    if (l == nullptr) return -1;
    // Each entry is a name, a number and a string, the string being null for numeric values. The
    // leading count must match the number of entries, here 12.
    return DsMap_CreateFromTriples(12, "x", double(l->position[0]), nullptr, "y", double(l->position[1]), nullptr,
                                   "z", double(l->position[2]), nullptr, "vx", double(l->velocity[0]), nullptr,
                                   "vy", double(l->velocity[1]), nullptr, "vz", double(l->velocity[2]), nullptr,
                                   "lookat_x", double(l->lookAt[0]), nullptr, "lookat_y", double(l->lookAt[1]),
                                   nullptr, "lookat_z", double(l->lookAt[2]), nullptr, "up_x", double(l->up[0]),
                                   nullptr, "up_y", double(l->up[1]), nullptr, "up_z", double(l->up[2]), nullptr);
}

void Audio_SetMasterGain(int32_t index, float gain)
{
    AudioListener* l = Listener(index);
    if (l == nullptr) return;
    // Written as a negated test so that NaN becomes 0 along with negative values.
    if (!(gain >= 0.0f)) gain = 0.0f;
    l->gain = gain;
    alListenerf(AL_GAIN, gain);
}

float Audio_GetMasterGain(int32_t index)
{
    const AudioListener* l = Listener(index);
    return l != nullptr ? l->gain : 0.0f;
}

int32_t Audio_GetListenerInfo(int32_t index)
{
    // The answer is fixed and does not depend on a listener record existing.
    if (!Audio_Running() || index != 0) return -1;
    return DsMap_CreateFromTriples(3, "name", 0.0, "default", "mask", 1.0, nullptr, "index", 0.0, nullptr);
}

void Audio_ApplyListener()
{
    AudioListener* l = g_Listener;
    if (l == nullptr || alcGetCurrentContext() == nullptr) return;
    // All three vectors are sent whether or not the dirty flag is set. The error is read after
    // each call, so each message names the value that failed.
    alListener3f(AL_POSITION, l->position[0], l->position[1], l->position[2]);
    if (const uint32_t e = alGetError()) OutputConsole->Output("Error setting listener position %d\n", static_cast<int>(e));
    alListener3f(AL_VELOCITY, l->velocity[0], l->velocity[1], l->velocity[2]);
    if (const uint32_t e = alGetError()) OutputConsole->Output("Error setting listener velocity %d\n", static_cast<int>(e));
    const float orientation[6] = {l->lookAt[0], l->lookAt[1], l->lookAt[2], l->up[0], l->up[1], l->up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    if (const uint32_t e = alGetError()) OutputConsole->Output("Error setting listener orientation %d\n", static_cast<int>(e));
    l->dirty = false;
}

void Audio_FalloffSetModel(int32_t model)
{
    if (g_AudioSwitches.noAudio) return;
    // Stored before the range check, so after an unknown model the mixer keeps its previous one
    // while Audio_GetFalloffDistanceModel answers -1.
    g_FalloffModel = model;
    if (model < 0 || model > 8) {
        OutputConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    // Models 1 to 8 map to consecutive mixer constants from AL_INVERSE_DISTANCE: model 1 gives
    // that constant itself, model 3 the one two above it.
    alDistanceModel(model == 0 ? AL_NONE : AL_INVERSE_DISTANCE + model - 1);
}

int32_t Audio_GetFalloffDistanceModel()
{
    if (g_FalloffModel < 0 || g_FalloffModel > 8) {
        OutputConsole->Output("Audio falloff is an unknown model\n");
        return -1;
    }
    return g_FalloffModel == 0 ? AL_NONE : AL_INVERSE_DISTANCE + g_FalloffModel - 1;
}

void Audio_ResetFalloffModel()
{
    // Resets the stored number only; the mixer's distance model is not changed here.
    g_FalloffModel = 0;
}
