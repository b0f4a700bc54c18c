/*
 * Turns play requests into playback on mixer sources, and stops, pauses, resumes and queries what
 * plays. A play request picks a voice record, copies the request into it, sets up its source,
 * binds the sound's data and only then marks the voice active. Records stay in g_VoicePool at the
 * index of their source, so they are reused in place until Audio_FreeVoices empties the pool.
 * Sounds that use the streaming player are handed to g_OggAudio by slot, while the others drive
 * their source directly. The calls taking an int32_t id accept a voice id or a sound id, split at
 * VOICE_ID_BASE.
 */
#include "audio/audio_voice.h"

#include "audio/al_api.h"
#include "audio/audio_bus.h"
#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_runtime_sounds.h"
#include "audio/audio_state.h"
#include "audio/ogg_stream.h"
#include "core/debug_console.h"
#include "core/timing.h"

VoicePool g_VoicePool;

namespace {

bool IsStreaming(const CSound* sound)
{
    return sound != nullptr && sound->UsesStreamingPlayer();
}

// A paused source counts as playing here, so a queue's paused voice is not handed out for a
// restart and a paused sound still reports as playing.
bool StatePlays(int32_t state)
{
    return state == AL_PLAYING || state == AL_PAUSED;
}

AudioBus* MainBus()
{
    // The existence check and the lookup happen under one hold of the mixer lock, so they see the
    // same registry state.
    MutexScope<LazyMutex> scope(AudioMixerLock);
    return AudioBusRegistry_Exists() ? AudioBusRegistry_GetMainBus() : nullptr;
}

}  // namespace

uint32_t AudioVoice::Source() const
{
    // The default slot of -1 and a slot past the source table both give 0, so callers can ask
    // without checking the pool first.
    if (slot < 0 || static_cast<size_t>(slot) >= g_VoicePool.sources.size()) return 0;
    return g_VoicePool.sources[static_cast<size_t>(slot)];
}

float AudioVoice::ComputeGain() const
{
    const CSound* sound = Audio_GetSound(soundId);
    // A missing sound counts as 1, leaving the other factors in force. For example, sound 0.5,
    // voice 0.8, emitter 0.5 and group 1 give 0.2, and a single 0 silences the voice.
    float g = sound != nullptr ? sound->gain.Get() : 1.0f;
    g *= gain.Get();
    if (emitter != nullptr) g *= emitter->gain;
    // A group number may be negative, past the table or name an empty entry; in those cases the
    // group factor is left out.
    if (sound != nullptr && sound->group >= 0 && static_cast<size_t>(sound->group) < g_AudioGroups.size() &&
        g_AudioGroups[static_cast<size_t>(sound->group)] != nullptr)
        g *= g_AudioGroups[static_cast<size_t>(sound->group)]->gain.Get();
    return g;
}

float AudioVoice::ComputePitch() const
{
    const CSound* sound = Audio_GetSound(soundId);
    float p = sound != nullptr ? sound->pitch : 1.0f;
    p *= pitch;
    if (emitter != nullptr) p *= emitter->pitch;
    return p;
}

int32_t Audio_VoiceSourceState(const AudioVoice* voice)
{
    int32_t state = 0;
    alGetSourcei(voice->Source(), AL_SOURCE_STATE, &state);
    return state;
}

bool Audio_VoiceUsesStreamingPlayer(const AudioVoice* voice)
{
    return IsStreaming(Audio_GetSound(voice->soundId));
}

// Returns the new voice id, or -1 when the request is refused or no voice can be had.
// Audio_StartVoice must run before CSound_Play, which reads the voice's loop flag, start offset
// and listener mask.
int32_t Audio_PlaySound(const SoundPlayParams& params)
{
    if (SoundPlayParams_Refuse(params)) return -1;
    AudioVoice* voice = Audio_AllocVoice(params.soundId, params.priority);
    if (voice == nullptr) return -1;
    Audio_CheckALError("Before playing sound");
    Audio_StartVoice(voice, params);
    CSound_Play(params.sound, voice);
    Audio_CheckALError("After playing sound");
    return voice->voiceId;
}

// Tries the cheapest choice first: the queue's own voice, then an idle or finished one, then a new
// record, and last a voice of lower priority. Null means that nothing may be displaced. The caller
// gets a voice that still carries old settings, which Audio_StartVoice overwrites.
AudioVoice* Audio_AllocVoice(int32_t soundId, float priority)
{
    if (g_AudioSwitches.noAudio) return nullptr;
    auto& voices = g_VoicePool.voices;
    if (Audio_IsQueueId(soundId)) {
        // A queue plays on the voice that holds its buffers.
        const CSound* queue = Audio_GetSound(soundId);
        AudioVoice* held = queue != nullptr ? queue->queueVoice : nullptr;
        if (AudioVoice* v = held != nullptr ? held : Audio_FindVoiceOfSound(soundId)) {
            const CSound* sound = Audio_GetSound(v->soundId);
            // The queue's voice is handed back only when it is inactive, its sound is gone, or it
            // is neither streaming nor playing nor paused. Otherwise the search goes on below.
            if (!v->active || sound == nullptr || (!IsStreaming(sound) && !StatePlays(Audio_VoiceSourceState(v))))
                return v;
        }
    }
    for (AudioVoice* v : voices) {
        if (Audio_IsQueueId(v->soundId)) {
            // A queue's voice with buffers still on its source is passed over even while inactive,
            // since another sound starting there would disturb the queued data.
            int32_t queued = 0;
            alGetSourcei(v->Source(), AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        // The source state is not used to judge a voice fed by the streaming player, so such a
        // voice is not reclaimed here while it is active.
        if (v->streamingFed) continue;
        const int32_t state = Audio_VoiceSourceState(v);
        if (state == AL_STOPPED || state == AL_INITIAL) {
            // The voice finished by itself and nobody cleaned up yet, so its emitter link and
            // buffer are dropped before it is reused.
            Audio_ReleaseVoice(v);
            return v;
        }
    }
    // Both bounds matter: limit caps the records, and the source count makes sure that the new
    // slot has a source behind it.
    if (static_cast<int32_t>(voices.size()) < g_VoicePool.limit &&
        voices.size() < g_VoicePool.sources.size()) {
        auto* v = new AudioVoice();
        v->listenerMask = Audio_GetListenerMask();
        v->startOffset = 0.0f;
        // The slot is the index the record is about to get, which keeps voice i on source i.
        // Inserting or erasing records elsewhere in the vector would break that pairing.
        v->slot = static_cast<int32_t>(voices.size());
        voices.push_back(v);
        return v;
    }
    const bool newIsStreaming = IsStreaming(Audio_GetSound(soundId));
    float threshold = priority;
    AudioVoice* candidate = nullptr;
    for (AudioVoice* v : voices) {
        // The comparison is strict and the threshold drops with each match, so the lowest priority
        // wins and the first one wins a tie. A new sound of priority 5 against voices of 3, 1, 1
        // and 7 takes the first 1, and against voices of 5 it takes none. A stream-fed voice gives
        // way only to another streaming sound.
        if (v->priority < threshold && (!v->streamingFed || newIsStreaming)) {
            candidate = v;
            threshold = v->priority;
        }
    }
    if (candidate == nullptr) return nullptr;
    Audio_StopVoice(candidate, true);
    return candidate;
}

// Fills the whole record before the source is set up, because the gain and pitch sent to the mixer
// are computed from these fields. The active flag is left alone; CSound_Play sets it once playback
// has begun.
void Audio_StartVoice(AudioVoice* voice, const SoundPlayParams& params)
{
    voice->voiceId = g_VoicePool.nextVoiceId++;
    voice->pendingStop = 0;
    voice->soundId = params.soundId;
    voice->priority = params.priority;
    voice->loop = params.loop;
    voice->startOffset = params.offset;
    voice->pitch = params.pitch;
    voice->listenerMask = params.listenerMask;
    // A stolen streaming voice may still sit on its old emitter.
    if (voice->emitter != nullptr) voice->emitter->RemoveVoice(voice);
    voice->emitter = params.emitter;
    // Current and target are set together, so the voice starts at its gain with no fade left over
    // from its last use.
    voice->gain.current = voice->gain.target = params.gain;
    voice->gain.endTime = Timing_Time();
    // The emitter is told of the voice only for emitter plays, so that it can find its voices
    // later.
    if (params.kind == SOUND_PLAY_ON_EMITTER && params.emitter != nullptr) params.emitter->AddVoice(voice);
    Audio_SetupVoiceSource(voice, params);
}

void Audio_SetupVoiceSource(AudioVoice* voice, const SoundPlayParams& params)
{
    const uint32_t source = voice->Source();
    alSourcef(source, AL_GAIN, voice->ComputeGain());
    alSourcef(source, AL_PITCH, voice->ComputePitch());
    AudioBus* bus = nullptr;
    if (voice->emitter != nullptr) {
        // The emitter's bus pointer is read under the mixer lock. A voice without an emitter goes
        // to the main bus, which may be null.
        MutexScope<LazyMutex> scope(AudioMixerLock);
        bus = voice->emitter->bus;
    } else {
        bus = MainBus();
    }
    alSourceSetBus(source, bus);
    switch (params.kind) {
    case SOUND_PLAY_AT_POSITION:
        alSourcef(source, AL_MAX_DISTANCE, params.falloffMaximum);
        alSourcei(source, AL_SOURCE_RELATIVE, 0);
        alSource3f(source, AL_POSITION, params.x, params.y, params.z);
        // Sources are reused, so a velocity left by an emitter's voice has to be cleared for a
        // fixed position.
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcef(source, AL_REFERENCE_DISTANCE, params.falloffReference);
        alSourcef(source, AL_ROLLOFF_FACTOR, params.falloffFactor);
        alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffDistanceModel());
        break;
    case SOUND_PLAY_ON_EMITTER:
        if (const AudioEmitter* e = params.emitter) {
            alSourcef(source, AL_MAX_DISTANCE, e->falloffMaximum);
            alSourcei(source, AL_SOURCE_RELATIVE, 0);
            alSource3f(source, AL_POSITION, e->position[0], e->position[1], e->position[2]);
            alSource3f(source, AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
            alSourcef(source, AL_REFERENCE_DISTANCE, e->falloffReference);
            alSourcef(source, AL_ROLLOFF_FACTOR, e->falloffFactor);
            alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffDistanceModel());
        }
        break;
    default:
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        // A position of zero relative to the listener puts the source at the listener itself, so
        // the sound has no direction and moves with the listener. Both values must be set, as the
        // source may last have played at a place in the room.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        break;
    }
}

// Takes one of three routes: a queue plays the buffers already on its source, a streaming sound
// goes to the player, and a loaded sound has its mixer buffer attached. A sound fitting none of
// them returns false.
bool CSound_Play(CSound* sound, AudioVoice* voice)
{
    if (g_AudioSwitches.noAudio || sound == nullptr) return false;
    const uint32_t source = voice->Source();
    bool played = false;
    if (sound->playQueue) {
        alSetDefaultListenerMask(voice->listenerMask);
        alSourcePlay(source);
        played = true;
    } else if (sound->UsesStreamingPlayer()) {
        if (sound->streamed) CSound_ResolveStreamFile(sound);
        // The player answers -1 when it did not start the sound, and the voice is then not marked
        // active.
        played = g_OggAudio.PlaySound(sound, voice) != -1;
    } else if (sound->mixerBuffer > 0) {
        const auto buffer = static_cast<uint32_t>(sound->mixerBuffer);
        alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
        alBufferSetLabel(buffer, sound->fileName ? sound->fileName->c_str() : "");
        if (const uint32_t e = alGetError()) OutputConsole->Output("Error setting audio sample buffer %d\n", static_cast<int>(e));
        alSourcei(source, AL_LOOPING, voice->loop ? 1 : 0);
        // An offset of exactly -1 selects the sound's own start position; other offsets, 0
        // included, are used as given.
        alSourcef(source, AL_SEC_OFFSET, voice->startOffset == -1.0f ? sound->startPosition : voice->startOffset);
        Audio_CheckALError("Failed to set track position");
        alSetDefaultListenerMask(voice->listenerMask);
        alSourcePlay(source);
        played = true;
    }
    if (played) {
        voice->stopped = false;
        voice->streamingFed = sound->UsesStreamingPlayer();
        voice->active = true;
    } else if (voice->emitter != nullptr) {
        // Nothing plays, so the voice is taken off the list Audio_StartVoice may have put it on.
        voice->emitter->RemoveVoice(voice);
    }
    return played;
}

void Audio_StopVoice(AudioVoice* voice, bool immediate)
{
    if (g_AudioSwitches.noAudio || voice == nullptr) return;
    // An inactive queue voice is still let through, because its source may hold queued buffers
    // that a stop has to deal with.
    if (!voice->active && !Audio_IsQueueId(voice->soundId)) return;
    if (immediate) {
        voice->stopped = true;
        // When the player has a channel for the slot, the stop is left to it and the voice is not
        // released here. The stopped flag set above makes Audio_StopSound skip the voice
        // meanwhile.
        if (IsStreaming(Audio_GetSound(voice->soundId)) && g_OggAudio.FindChannel(voice->slot) != nullptr) {
            g_OggAudio.StopSound(voice->slot);
            return;
        }
        alSourceStop(voice->Source());
        if (const uint32_t e = alGetError())
            OutputConsole->Output("Error stopping sound %d error code %d\n", voice->soundId, static_cast<int>(e));
        Audio_ReleaseVoice(voice);
        return;
    }
    if (voice->pendingStop != 0) return;
    // From here on both find functions ignore the voice, so its id stops answering although the
    // record is still active.
    voice->pendingStop = 1;
    voice->gain.SetTarget(0.0f, 0);
    // Puts the voice first in line for stealing: even a new sound of priority 0 beats it.
    voice->priority = -1000000000.0f;
    alSourcef(voice->Source(), AL_GAIN, voice->ComputeGain());
}

// Detaches a voice from its emitter and its buffers so that the slot can be used again. The
// soundId stays, which lets Audio_FindVoiceOfSound still find a queue's last voice.
void Audio_ReleaseVoice(AudioVoice* voice)
{
    voice->active = false;
    voice->pendingStop = 0;
    voice->stopped = false;
    if (voice->emitter != nullptr) voice->emitter->RemoveVoice(voice);
    voice->emitter = nullptr;
    Audio_ProcessQueueBuffers(voice, voice->soundId, true);
    const int32_t state = Audio_VoiceSourceState(voice);
    // OpenAL accepts a buffer change only on a stopped or initial source. In other states the
    // buffer stays attached and an error is recorded instead.
    if (state == AL_STOPPED || state == AL_INITIAL) alSourcei(voice->Source(), AL_BUFFER, 0);
    else Al_SetError(AL_INVALID_VALUE);
}

AudioVoice* Audio_FindVoice(int32_t voiceId)
{
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->active && v->voiceId == voiceId && v->pendingStop == 0) return v;
    return nullptr;
}

AudioVoice* Audio_FindVoiceOfSound(int32_t soundId)
{
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == soundId && v->pendingStop == 0) return v;
    return nullptr;
}

void Audio_StopSound(int32_t id)
{
    if (!Audio_Running()) return;
    // Voice id 400001 stops that one voice, while sound id 12 stops each voice playing sound 12.
    // These are soft stops, and an unknown voice id gives null, which Audio_StopVoice ignores.
    if (id >= VOICE_ID_BASE) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == id && !v->stopped) Audio_StopVoice(v, false);
}

void Audio_StopAll(bool immediate)
{
    for (AudioVoice* v : g_VoicePool.voices) Audio_StopVoice(v, immediate);
}

void Audio_PauseVoice(AudioVoice* voice)
{
    if (voice == nullptr || !voice->active) return;
    const CSound* sound = Audio_GetSound(voice->soundId);
    if (sound == nullptr) return;
    // The streaming player does its own pausing, so the source state is checked only for sounds it
    // does not feed.
    if (sound->UsesStreamingPlayer()) {
        g_OggAudio.PauseSound(voice->slot);
        return;
    }
    if (Audio_VoiceSourceState(voice) != AL_PLAYING) return;
    alSourcePause(voice->Source());
    if (const uint32_t e = alGetError())
        OutputConsole->Output("Error pausing sound %d error code %d\n", voice->soundId, static_cast<int>(e));
}

void Audio_ResumeVoice(AudioVoice* voice)
{
    if (voice == nullptr || !voice->active) return;
    const CSound* sound = Audio_GetSound(voice->soundId);
    if (sound == nullptr) return;
    if (sound->UsesStreamingPlayer()) {
        g_OggAudio.ResumeSound(voice->slot, voice);
        return;
    }
    // alSourcePlay on a source that is already playing restarts it from the beginning, so only a
    // paused one is resumed.
    if (Audio_VoiceSourceState(voice) != AL_PAUSED) return;
    alSetDefaultListenerMask(voice->listenerMask);
    alSourcePlay(voice->Source());
    if (const uint32_t e = alGetError())
        OutputConsole->Output("Error resuming sound %d error code %d\n", voice->soundId, static_cast<int>(e));
}

void Audio_PauseSound(int32_t id)
{
    if (!Audio_Running()) return;
    if (id >= VOICE_ID_BASE) {
        Audio_PauseVoice(Audio_FindVoice(id));
        return;
    }
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == id) Audio_PauseVoice(v);
}

void Audio_ResumeSound(int32_t id)
{
    if (!Audio_Running()) return;
    if (id >= VOICE_ID_BASE) {
        Audio_ResumeVoice(Audio_FindVoice(id));
        return;
    }
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == id) Audio_ResumeVoice(v);
}

void Audio_PauseAll()
{
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->active) Audio_PauseVoice(v);
}

void Audio_ResumeAll()
{
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->active) Audio_ResumeVoice(v);
}

bool Audio_VoiceIsPlaying(const AudioVoice* voice)
{
    if (!Audio_Running() || voice == nullptr || !voice->active) return false;
    const CSound* sound = Audio_GetSound(voice->soundId);
    if (sound == nullptr) return false;
    // A streaming voice counts as playing for as long as it is active, whatever its source
    // reports. A paused voice is both playing and paused to these queries.
    return sound->UsesStreamingPlayer() || StatePlays(Audio_VoiceSourceState(voice));
}

bool Audio_VoiceIsPaused(const AudioVoice* voice)
{
    if (!Audio_Running() || voice == nullptr || !voice->active) return false;
    return Audio_VoiceSourceState(voice) == AL_PAUSED;
}

bool Audio_IsPlaying(int32_t id)
{
    if (!Audio_Running()) return false;
    if (id >= VOICE_ID_BASE) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    // One playing voice of the sound is enough; voices in a soft stop are left out, as they are
    // for a voice id.
    for (const AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == id && v->pendingStop == 0 && Audio_VoiceIsPlaying(v)) return true;
    return false;
}

bool Audio_IsPaused(int32_t id)
{
    if (!Audio_Running()) return false;
    if (id >= VOICE_ID_BASE) return Audio_VoiceIsPaused(Audio_FindVoice(id));
    for (const AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == id && Audio_VoiceIsPaused(v)) return true;
    return false;
}

bool Audio_Exists(int32_t id)
{
    if (!Audio_Running()) return false;
    // A voice exists only while it plays, whereas a sound id exists while its table entry is
    // filled, played or not.
    if (id >= VOICE_ID_BASE) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    if (Audio_IsQueueId(id)) {
        // The ids of a table follow on from its base, so the base plus 2 is entry 2.
        const size_t slot = static_cast<size_t>(id - SOUND_ID_QUEUE_BASE);
        return slot < g_SoundTables.queues.size() && g_SoundTables.queues[slot] != nullptr;
    }
    if (Audio_IsStreamId(id)) {
        const size_t slot = static_cast<size_t>(id - SOUND_ID_STREAM_BASE);
        return slot < g_SoundTables.streams.size() && g_SoundTables.streams[slot] != nullptr;
    }
    return id >= 0 && static_cast<size_t>(id) < g_SoundTables.assets.size() &&
           g_SoundTables.assets[static_cast<size_t>(id)] != nullptr;
}

void Audio_FreeVoices()
{
    // Nothing may keep a pointer to a freed voice.
    for (CSound* queue : g_SoundTables.queues)
        if (queue != nullptr) queue->queueVoice = nullptr;
    for (AudioEmitter* e : g_Emitters)
        if (e != nullptr) e->voices.clear();
    for (AudioVoice* v : g_VoicePool.voices) delete v;
    // Emptying the vector restarts slots at 0, in step with the sources. The next voice id is not
    // reset, so old ids stay dead.
    g_VoicePool.voices.clear();
}

std::string Audio_GetName(int32_t id)
{
    if (!Audio_Running()) return "<undefined>";
    if (id >= VOICE_ID_BASE) {
        const AudioVoice* voice = Audio_FindVoice(id);
        id = voice != nullptr ? voice->soundId : -1;
    }
    return Audio_GetSoundName(id);
}
