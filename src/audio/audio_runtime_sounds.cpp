/*
 * Makes sounds while the program runs: from script buffers, as play queues and from files to
 * stream. Each kind has its own table, and a sound's id is the base of its kind plus its slot.
 * Queueing turns a script buffer into a buffer sound and hands its mixer buffer to the queue's
 * voice. Once that has played, it is unqueued, the buffer sound is freed and an event names the
 * script buffer. Freeing a queue reports the buffers still in it the same way, marked as a
 * shutdown.
 */
#include "audio/audio_runtime_sounds.h"

#include <algorithm>
#include <cstring>

#include "audio/al_api.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "audio/audio_voice.h"
#include "core/debug_console.h"
#include "core/directories.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "data/async_request.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_async_maps.h"
#include "value/runtime_error.h"

namespace {

constexpr int32_t kFormatU8 = 1;
constexpr int32_t kFormatS16 = 4;

// Kind 1 is stereo and the others, 3D included, are mono. Any format but kFormatU8 is taken as
// 16-bit, so callers check the format first.
int32_t MixerFormat(int32_t format, int32_t channelKind)
{
    const bool stereo = channelKind == 1;
    if (format == kFormatU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// The first empty slot of the table, or a new one.
size_t TakeSlot(std::vector<CSound*>& table, size_t growth)
{
    // The slot is handed back still null, and the caller must fill it before asking again or it
    // gets the same one.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) return i;
    const size_t first = table.size();
    // Growing by more than one leaves spare slots: a full table of 32 grown by 16 gives slot 32
    // and keeps 15 for later calls.
    table.resize(table.size() + growth, nullptr);
    return first;
}

// Callers subtract the id base without checking the id, so an id below the base arrives here
// negative and gives null.
CSound* Slot(const std::vector<CSound*>& table, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
    return table[static_cast<size_t>(index)];
}

void PostQueueEvent(int32_t queueId, int32_t bufferId, bool shutdown)
{
    const int32_t map = DsMap_CreateFromTriples(3, "queue_id", static_cast<double>(queueId), nullptr, "buffer_id",
                                                static_cast<double>(bufferId), nullptr, "queue_shutdown",
                                                shutdown ? 1.0 : 0.0, nullptr);
    PostAsyncMapEvent(map, ASYNC_EVENT_AUDIO_PLAYBACK);
}

// Frees the buffer sound playing the mixer buffer; the script buffer it came
// from, or -1 when none matches.
int32_t FreeBufferSoundOf(uint32_t mixerBuffer)
{
    auto& table = g_SoundTables.bufferSounds;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == nullptr || table[i]->mixerBuffer != static_cast<int32_t>(mixerBuffer)) continue;
        // Read before the call below, which deletes the sound.
        const int32_t bufferIndex = table[i]->sourceBuffer;
        Audio_FreeBufferSound(SOUND_ID_BUFFER_BASE + static_cast<int32_t>(i));
        return bufferIndex;
    }
    return -1;
}

void UnqueueAndReport(AudioVoice* voice, int32_t queueId, bool shutdown, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        uint32_t id = 0;
        // The buffer leaves the source before its sound is freed, since OpenAL does not delete a
        // buffer that is still queued.
        alSourceUnqueueBuffers(voice->Source(), 1, &id);
        const int32_t bufferId = FreeBufferSoundOf(id);
        // The buffer sound is freed in any case, but the event is posted just while the voice
        // still plays under a queue id.
        if (Audio_IsQueueId(voice->soundId)) PostQueueEvent(queueId, bufferId, shutdown);
    }
}

}  // namespace

int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channelKind)
{
    // The arguments are checked before anything is allocated, so these early returns have nothing
    // to undo.
    if (format != kFormatU8 && format != kFormatS16) {
        RaiseRuntimeError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* buffer = GetBuffer(bufferIndex);
    if (buffer == nullptr) {
        OutputConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferIndex);
        return -1;
    }
    if (buffer->kind == buffer_grow) {
        OutputConsole->Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (buffer->usedSize == 0) {
        OutputConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferIndex);
        return -1;
    }
    // The rate is brought into range and not refused: 96000 plays as 48000, and the length below
    // is worked out from the changed rate.
    rate = std::clamp(rate, 8000, 48000);
    if (channelKind < 0 || channelKind > 2) {
        RaiseRuntimeError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    offset = std::max(offset, 0);
    // A negative length, or one that does not fit, is refused like data beyond the end.
    if (length < 0 || static_cast<int64_t>(buffer->usedSize) < static_cast<int64_t>(offset) + length) {
        OutputConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                              offset, length);
        return -1;
    }
    // Zero asks for everything from the offset on: with 1000 bytes used and an offset of 200 that
    // is 800. An offset right at the end leaves 0, which is why the copy below takes at least one
    // byte.
    if (length == 0) length = buffer->usedSize - offset;
    const size_t slot = TakeSlot(g_SoundTables.bufferSounds, 16);
    auto* sound = new CSound();
    // The slot is filled at once, so each failure from here on has to delete the sound and set the
    // slot back to null.
    g_SoundTables.bufferSounds[slot] = sound;
    uint32_t id = 0;
    alGenBuffers(1, &id);
    if (Audio_CheckALError("Audio_CreateBufferSound(1)") != 0) {
        delete sound;
        g_SoundTables.bufferSounds[slot] = nullptr;
        return -1;
    }
    // The sound keeps its own copy, so the script buffer may change or go.
    void* copy = MemoryManager::Alloc(static_cast<uint64_t>(length > 0 ? length : 1));
    if (length > 0) std::memcpy(copy, buffer->data + offset, static_cast<size_t>(length));
    alBufferData(id, MixerFormat(format, channelKind), copy, length, rate);
    const uint32_t code = Audio_CheckALError("Audio_CreateBufferSound(2)");
    // On success the copy is not freed here and the buffer is marked as owned; on failure the copy
    // is freed below.
    if (code == 0) alBufferSetOwned(id);
    sound->mixerBuffer = static_cast<int32_t>(id);
    if (code != 0) {
        MemoryManager::Free(copy);
        delete sound;
        g_SoundTables.bufferSounds[slot] = nullptr;
        OutputConsole->Output("audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    const int32_t bytesPerSample = format == kFormatU8 ? 1 : 2;
    sound->channels = channelKind == 1 ? 2 : 1;
    // Bytes over bytes per second: 32000 bytes of 16-bit mono at 16000 Hz is 32000 / (2 * 1 *
    // 16000) = 1 second.
    sound->length = static_cast<float>(length) / static_cast<float>(bytesPerSample * sound->channels * rate);
    sound->sourceBuffer = bufferIndex;
    // Counts the sounds made from this script buffer; Audio_FreeBufferSound takes the count down
    // again, so each sound must be freed through it.
    ++buffer->asyncUseCount;
    return SOUND_ID_BUFFER_BASE + static_cast<int32_t>(slot);
}

// Returns 1 when a sound was freed and 0 when the id names none. Voices are stopped before the
// sound they play is deleted.
int32_t Audio_FreeBufferSound(int32_t id)
{
    const int32_t slot = id - SOUND_ID_BUFFER_BASE;
    CSound* sound = Slot(g_SoundTables.bufferSounds, slot);
    if (sound == nullptr) return 0;
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == id) Audio_StopVoice(v, true);
    // The script buffer is looked up again by index because it may have been deleted since the
    // sound was made.
    if (IBuffer* buffer = GetBuffer(sound->sourceBuffer))
        if (--buffer->asyncUseCount < 0) OutputConsole->Output("Decrementing buffer ref count to less than zero\n");
    g_SoundTables.bufferSounds[static_cast<size_t>(slot)] = nullptr;
    delete sound;
    return 1;
}

// A queue holds no audio itself. It keeps the format, rate and channel kind that each buffer
// queued later is read with, and gets its voice when the first one arrives.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channelKind)
{
    if (channelKind < 0 || channelKind > 2) {
        RaiseRuntimeError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    if (format != kFormatU8 && format != kFormatS16) {
        RaiseRuntimeError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    const size_t slot = TakeSlot(g_SoundTables.queues, 1);
    auto* queue = new CSound();
    queue->playQueue = true;
    queue->mixerBuffer = -1;
    queue->sampleRate = rate;
    queue->queueFormat = format;
    queue->queueChannelKind = channelKind;
    g_SoundTables.queues[slot] = queue;
    const int32_t id = SOUND_ID_QUEUE_BASE + static_cast<int32_t>(slot);
    MainConsole->Output("create queue %d\n", id);
    return id;
}

// Returns the id of the queue's voice, or -1. The buffer becomes a sound of its own first, so the
// limits on offset and length are those of Audio_CreateBufferSound.
int32_t Audio_QueueBufferSound(int32_t queueId, int32_t bufferIndex, int32_t offset, int32_t length)
{
    if (!Audio_Running()) return -1;
    CSound* queue = Slot(g_SoundTables.queues, queueId - SOUND_ID_QUEUE_BASE);
    if (queue == nullptr || !Audio_IsQueueId(queueId)) {
        OutputConsole->Output("audio_queue_buffer_sound: Invalid queue id: %d\n", queueId);
        return -1;
    }
    const int32_t soundId = Audio_CreateBufferSound(bufferIndex, queue->queueFormat, queue->sampleRate, offset, length,
                                                    queue->queueChannelKind);
    CSound* sound = Audio_GetSound(soundId);
    // A refused buffer shows up here: the creation gave -1, which names no sound.
    if (sound == nullptr) {
        OutputConsole->Output("audio_queue_buffer_sound: Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    // The first buffer allocates and starts the voice, and later ones join the same voice. The
    // voice is allocated under the queue's id, while the parameters name the buffer sound.
    if (queue->queueVoice == nullptr) {
        const SoundPlayParams params = SoundPlayParams_Plain(soundId, 10.0, false);
        AudioVoice* voice = Audio_AllocVoice(queueId, 10.0f);
        if (voice == nullptr) {
            OutputConsole->Output("audio_queue_buffer_sound: Failed to find free voice\n");
            // Without this the sound would stay in its table and the script buffer's use count
            // would stay raised.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        Audio_StartVoice(voice, params);
        queue->queueVoice = voice;
    }
    AudioVoice* voice = queue->queueVoice;
    const auto buffer = static_cast<uint32_t>(sound->mixerBuffer);
    alSourceQueueBuffers(voice->Source(), 1, &buffer);
    Audio_CheckALError("audio_queue_buffer_sound (queueing buffer)");
    // A looping source does not count its buffers as processed, so they would never be unqueued
    // and reported.
    alSourcei(voice->Source(), AL_LOOPING, 0);
    return voice->voiceId;
}

// Takes back what the source has finished so far; buffers still waiting or playing stay queued.
void Audio_ProcessQueueBuffers(AudioVoice* voice, int32_t queueId, bool shutdown)
{
    if (voice == nullptr) return;
    int32_t processed = 0;
    alGetSourcei(voice->Source(), AL_BUFFERS_PROCESSED, &processed);
    UnqueueAndReport(voice, queueId, shutdown, processed);
}

// Ends a queue in a fixed order: mark its buffers as processed, unqueue and report them, stop the
// voice, then delete the queue. Returns 1, or 0 when the id names no queue.
int32_t Audio_FreePlayQueue(int32_t queueId)
{
    const int32_t slot = queueId - SOUND_ID_QUEUE_BASE;
    CSound* queue = Slot(g_SoundTables.queues, slot);
    if (queue == nullptr || !Audio_IsQueueId(queueId)) return 0;
    AudioVoice* voice = queue->queueVoice;
    // The voice still belongs to the queue unless it was taken for another sound.
    if (voice != nullptr && voice->active && voice->soundId != queueId) voice = nullptr;
    if (voice != nullptr) {
        const uint32_t source = voice->Source();
        // Stopping marks the queued buffers as processed, but has no effect on a source that never
        // played, so it is played first.
        alSourcePlay(source);
        alSourceStop(source);
        int32_t processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        // Report the rest under the queue's id whatever the voice plays as.
        for (int32_t k = 0; k < processed; ++k) {
            uint32_t id = 0;
            alSourceUnqueueBuffers(source, 1, &id);
            PostQueueEvent(queueId, FreeBufferSoundOf(id), true);
        }
        // This comes after the unqueueing, which still needs the voice's source.
        Audio_StopVoice(voice, true);
        // The slot, and with it the id, can go to a new queue, so the voice must not keep the old
        // id.
        if (voice->soundId == queueId) voice->soundId = 0;
    }
    g_SoundTables.queues[static_cast<size_t>(slot)] = nullptr;
    delete queue;
    return 1;
}

// A file in the save location wins over one of the same name in the read location. Just its
// existence is checked here; the paths are stored and no data is read.
int32_t Audio_CreateStream(const char* fileName)
{
    std::string path = LoadSave_SavePath(fileName);
    if (path.empty() || !FileExists(path.c_str())) path = LoadSave_ReadPath(fileName);
    if (path.empty() || !FileExists(path.c_str())) {
        OutputConsole->Output("audio_create_stream : could not file file '%s'\n", fileName);
        return -1;
    }
    const size_t slot = TakeSlot(g_SoundTables.streams, 1);
    auto* stream = new CSound();
    stream->streamed = true;
    stream->compressed = true;
    stream->fileName = path;
    stream->resolvedPath = path;
    stream->mixerBuffer = 0;
    g_SoundTables.streams[slot] = stream;
    return SOUND_ID_STREAM_BASE + static_cast<int32_t>(slot);
}

// Stops the stream's voices at once but leaves the entry in its table, marked as destroyed. As the
// slot is not null, TakeSlot does not give the id to a new stream meanwhile.
int32_t Audio_DestroyStream(int32_t id)
{
    if (!Audio_IsStreamId(id)) {
        OutputConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    CSound* stream = Slot(g_SoundTables.streams, id - SOUND_ID_STREAM_BASE);
    if (stream == nullptr) return -1;
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == id) Audio_StopVoice(v, true);
    stream->destroyed = true;
    return 1;
}
