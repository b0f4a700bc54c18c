/*
 * Brings the audio system up, advances it tick by tick and takes it down. Audio_Init opens the
 * mixer, then creates the main bus, the listener and the sources; Audio_Prepare readies the asset
 * sounds. Audio_Tick fixes one time for the whole tick, moves gain ramps, passes voice and emitter
 * state to the sources and lastly handles the buffers of the play queues. The source list, the
 * voice limit and the streaming player are sized from one count, so changing the channel count
 * tears down and rebuilds them together.
 */
#include "audio/audio_system.h"

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "audio/audio_bus.h"
#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_group_load.h"
#include "audio/audio_recording.h"
#include "audio/audio_runtime_sounds.h"
#include "audio/audio_script_members.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "audio/audio_voice.h"
#include "audio/ogg_stream.h"
#include "audio/ogg_sync_group.h"
#include "audio/sound_load.h"
#include "core/debug_console.h"
#include "core/timing.h"
#include "lib/debug_output.h"

namespace {

// 0 means that no tick has run yet; the first working Audio_Tick fills it and Audio_Shutdown sets
// it back.
int64_t g_AudioStartTime = 0;

// If the query fails, state stays 0, which matches neither constant, so the source counts as busy.
bool SourceIsStoppedOrInitial(uint32_t source)
{
    int32_t state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_STOPPED || state == AL_INITIAL;
}

void DeleteSources(bool clearQueues)
{
    auto& sources = g_VoicePool.sources;
    if (sources.empty()) return;
    if (clearQueues)
        for (uint32_t source : sources) {
            // Setting buffer 0 detaches everything queued on the source, which OpenAL allows only
            // when it is not playing or paused. A busy source keeps its buffers and an error is
            // set instead.
            if (SourceIsStoppedOrInitial(source)) alSourcei(source, AL_BUFFER, 0);
            else Al_SetError(AL_INVALID_VALUE);
        }
    alDeleteSources(static_cast<int32_t>(sources.size()), sources.data());
    Audio_CheckALError("Deleting AL sources");
    sources.clear();
}

void UpdateVoices()
{
    for (AudioVoice* v : g_VoicePool.voices) {
        if (!v->active) continue;
        // Counts ticks towards a delayed stop: 1 becomes 2 on one tick and 3 on the next, when the
        // voice is stopped; a value past 3 returns to 0. The gain is not updated on these ticks.
        if (v->pendingStop != 0) {
            ++v->pendingStop;
            if (v->pendingStop > 3) v->pendingStop = 0;
            else if (v->pendingStop == 3) Audio_StopVoice(v, true);
            continue;
        }
        v->gain.Update();
        if (v->active && v->Source() != 0) alSourcef(v->Source(), AL_GAIN, v->ComputeGain());
    }
}

void UpdateEmitters()
{
    for (AudioEmitter* e : g_Emitters) {
        if (e == nullptr || !e->active) continue;
        for (AudioVoice*& v : e->voices) {
            if (v == nullptr) continue;
            const CSound* sound = Audio_GetSound(v->soundId);
            bool plays = v->active && sound != nullptr;
            // Only a sound played from a mixer buffer is judged by its source state; a streamed or
            // compressed one keeps its place as long as its voice is active.
            if (plays && !sound->UsesStreamingPlayer()) {
                const int32_t state = Audio_VoiceSourceState(v);
                plays = state == AL_PLAYING || state == AL_PAUSED;
            }
            if (plays) {
                alSource3f(v->Source(), AL_POSITION, e->position[0], e->position[1], e->position[2]);
                alSource3f(v->Source(), AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
                // Reading the error also clears it, so it is not reported again for the next
                // voice.
                if (const uint32_t code = alGetError())
                    OutputConsole->Output("Error updating audio emitter %d\n", static_cast<int>(code));
                continue;
            }
            v->active = false;
            v->pendingStop = 0;
            v->stopped = false;
            // Both links are cut: the voice forgets the emitter, and v, a reference into the
            // emitter's list, empties the slot without changing the list's size.
            v->emitter = nullptr;
            v = nullptr;
        }
    }
}

}  // namespace

void Audio_Init()
{
    if (g_AudioSwitches.noAudio) {
        // Audio_Tick, Audio_SetChannelCount and Audio_Shutdown test only active, so noAudio has to
        // be carried over into it.
        g_AudioSwitches.active = false;
        return;
    }
    if (!g_AudioSwitches.active) return;
    alutInit(nullptr, nullptr);
    Audio_CheckALError("Initialising AL");
    {
        MutexScope<LazyMutex> scope(AudioMixerLock);
        if (!AudioBusRegistry_Exists()) {
            AudioBusRegistry_Create();
            AudioBus_BindStructType(AudioBusRegistry_GetMainBus());
        }
    }
    // Must come before the listener's fields are set below, where g_Listener is used without a
    // null test.
    Audio_CreateListener();
    Audio_AllocSources(g_VoicePool.limit + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    AudioListener* l = g_Listener;
    l->position[0] = l->position[1] = l->position[2] = 0.0f;
    l->lookAt[0] = 0.0f;
    l->lookAt[1] = 0.0f;
    l->lookAt[2] = 1.0f;
    l->up[0] = 0.0f;
    l->up[1] = 1.0f;
    l->up[2] = 0.0f;
    l->dirty = true;
    Audio_CheckALError("Audio_Init");
}

int32_t Audio_Prepare()
{
    if (!Audio_Running()) return 0;
    AudioGroup_FillSoundLists();
    for (CSound* sound : g_SoundTables.assets) Audio_PrepareSound(sound, 0);
    // Counts table slots, so empty ones are included.
    return static_cast<int32_t>(g_SoundTables.assets.size());
}

void Audio_AllocSources(int32_t count)
{
    auto& sources = g_VoicePool.sources;
    // Zeroed first, so that source names which could not be generated read as 0 and not as
    // leftovers of an earlier list.
    sources.assign(static_cast<size_t>(count), 0);
    alGenSources(count, sources.data());
    Audio_CheckALError("Generating AL sources");
    g_OggAudio.Build(count);
    g_VoicePool.limit = count;
}

void Audio_FreeSources()
{
    DeleteSources(false);
}

void Audio_SetChannelCount(int32_t n)
{
    if (!g_AudioSwitches.active) return;
    if (n < 2) n = 2;
    n += n % 4;
    // An unchanged count returns before anything is stopped, so playing sounds are not cut off
    // needlessly.
    if (n == static_cast<int32_t>(g_VoicePool.sources.size())) return;
    OutputConsole->Output("Audio setting channel count to %d\n", n);
    // Voices and the streaming player are stopped before the sources they play on are deleted; new
    // sources are made only after the old voices are gone.
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    DeleteSources(true);
    Audio_FreeVoices();
    Audio_AllocSources(n);
}

void Audio_Tick()
{
    if (!g_AudioSwitches.active || g_AudioSwitches.suspended) return;
    const int64_t now = Timing_Time();
    if (g_AudioStartTime == 0) g_AudioStartTime = now;
    // Stored before the rest of the tick runs, so a voice started during it takes this tick's time
    // and not the previous one.
    Audio_SetTickTime(now);
    AudioGroup_Tick();
    Audio_ApplyListener();
    Audio_CheckALError("Audio_Tick Start");
    g_OggAudio.Update();
    for (CSound* s : g_SoundTables.assets)
        if (s != nullptr) s->gain.Update();
    for (CSound* s : g_SoundTables.bufferSounds)
        if (s != nullptr) s->gain.Update();
    for (CSound* s : g_SoundTables.queues)
        if (s != nullptr) s->gain.Update();
    UpdateVoices();
    UpdateEmitters();
    Audio_DeliverRecordings();
    for (size_t i = 0; i < g_SoundTables.queues.size(); ++i) {
        if (g_SoundTables.queues[i] == nullptr) continue;
        // The id is rebuilt from the slot position: queue slot 2 is sound 200002.
        const int32_t queueId = SOUND_ID_QUEUE_BASE + static_cast<int32_t>(i);
        Audio_ProcessQueueBuffers(Audio_FindVoiceOfSound(queueId), queueId, false);
    }
    Audio_CheckALError("Audio_Tick End");
}

void Audio_StopAllVoices()
{
    if (!Audio_Running()) return;
    Audio_StopAll(true);
}

void Audio_Shutdown()
{
    if (!g_AudioSwitches.active) return;
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    if (ALCcontext* context = alcGetCurrentContext()) {
        if (ALCdevice* device = alcGetContextsDevice(context)) alcCloseDevice(device);
    }
    Audio_StopAllRecorders();
    Audio_FreeSources();
    Audio_FreeListener();
    AudioGroup_FreeTable();
    Audio_FreeEmitters();
    // Has to precede Al_DestroyContext, because deleting a sound can ask the mixer about its
    // buffer and delete it.
    Audio_FreeSoundTables();
    Audio_FreeVoices();
    Al_DestroyContext();
    AudioBusRegistry_Destroy();
    Audio_ResetFalloffModel();
    g_AudioStartTime = 0;
    Audio_SetTickTime(0);
}

void Audio_Suspend()
{
    OutputConsole->Output("Suspending Audio...\n");
    // Set before the player is suspended; from here on Audio_Tick returns at once, until
    // Audio_Resume clears the flag.
    g_AudioSwitches.suspended = true;
    g_OggAudio.Suspend();
    OutputConsole->Output("Audio Suspended\n");
}

bool Audio_Resume()
{
    if (!g_AudioSwitches.suspended) return false;
    g_AudioSwitches.suspended = false;
    g_OggAudio.Resume();
    return true;
}

bool Audio_SystemIsAvailable()
{
    return true;
}

std::string Audio_GetOutputDeviceName()
{
    const char* name = alcGetString(alcGetContextsDevice(alcGetCurrentContext()), ALC_DEVICE_SPECIFIER);
    // A std::string must not be built from a null pointer, so a missing name becomes an empty
    // string.
    return name != nullptr ? name : "";
}

// Assigns all the overlay flags at once, so this call and Audio_SetSyncGroupDebugMode each replace
// what the other has set.
void Audio_SetDebug(bool on)
{
    OverlayFlags = on ? kOverlayAudio : 0;
}

void Audio_SetSyncGroupDebugMode(int32_t group)
{
    // Only -1 turns the overlay off; group 0 is an ordinary group and turns it on.
    OverlayFlags = group == -1 ? 0 : kOverlaySyncGroups;
    Audio_SetSyncGroupDebug(group);
}
