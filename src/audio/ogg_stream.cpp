/*
 * Streams Ogg sounds to the mixer on four worker threads, each serving every fourth voice. Play,
 * stop and seek calls only leave a command on a channel under its thread's lock; the next Pass
 * takes it, then opens, seeks or stops the decoder and keeps a queue of two buffers filled. When a
 * sound ends, the pass clears inUse, and Update on the main loop sees that and releases the voice.
 * Build must come first; a thread starts when one of its voices is first used. Without an OS
 * thread, Update runs the passes itself.
 */
#include "audio/ogg_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "audio/al_api.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "audio/audio_voice.h"
#include "audio/ogg_sync_group.h"
#include "core/debug_console.h"
#include "core/thread.h"
#include "core/timing.h"

COggAudio g_OggAudio;
// Read at the start of each Pass; while it is set, passes touch no channel.
std::atomic<bool> g_OggSuspended{false};

namespace {

constexpr int32_t kThreadCount = 4;
constexpr int64_t kPassMicroseconds = 16000;

// Unqueuing works on processed buffers, so the callers stop the source first, which marks its
// whole queue as processed.
void Unqueue(uint32_t source, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
    }
}

int32_t SourceInt(uint32_t source, int32_t param)
{
    int32_t value = 0;
    alGetSourcei(source, param, &value);
    return value;
}

// Keeps passes about 16 ms apart by sleeping for what the pass left over: one of 5000 microseconds
// sleeps 11 ms, and one of 20000 does not sleep at all. The loop ends when Pass reports that it
// has quit.
uint32_t OggThreadMain(Thread* thread)
{
    auto* self = static_cast<OggThread*>(thread->Argument());
    for (;;) {
        const int64_t t0 = Timing_Time();
        if (self->Pass()) return 0;
        const int64_t elapsed = Timing_Time() - t0;
        const int64_t sleepMs = 16 - static_cast<int64_t>(static_cast<double>(elapsed) * 0.001);
        if (sleepMs > 0) Timing_Sleep(sleepMs * 1000, false);
    }
}

}  // namespace

// The text is formatted before the lock is taken, to hold it briefly. A message is cut at 255
// characters and the pending text at 2047; what does not fit is dropped until Update prints and
// clears the log.
void OggMessageLog::Add(Mutex& lock, const char* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    MutexScope<Mutex> scope(lock);
    pending = true;
    const size_t room = 2047 - std::min<size_t>(2047, text.size());
    text.append(line, std::min(room, std::char_traits<char>::length(line)));
}

SOggChannel::~SOggChannel()
{
    if (buffersMade) alDeleteBuffers(2, buffers);
    CloseDecoder();
}

void SOggChannel::Init(int32_t mixerSource)
{
    source = mixerSource;
    Audio_CheckALError("SOggChannel before alGenBuffers");
    alGenBuffers(2, buffers);
    Audio_CheckALError("SOggChannel alGenBuffers");
    buffersMade = true;
    // Room for two halves, one per mixer buffer, which FillBuffer writes in turn.
    pcmArea.assign(2 * static_cast<size_t>(OGG_HALF_BYTES), 0);
}

void SOggChannel::CloseDecoder()
{
    if (decoderOpen) ov_clear(&vf);
    decoderOpen = false;
}

// On success the decoder owns the FILE and CloseDecoder closes it; when ov_open fails it still
// belongs here and is closed by hand. Success leaves the state at OGG_OPENED, which StartChannel
// expects.
bool SOggChannel::OpenFile(const char* path, OggMessageLog* log, Mutex* lock)
{
    CloseDecoder();
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        if (log) log->Add(*lock, "Could not open Ogg file %s\n", path != nullptr ? path : "");
        return false;
    }
    const int result = ov_open(file, &vf, nullptr, 0);
    if (result != 0) {
        std::fclose(file);
        if (log) log->Add(*lock, "ov_open returned %d -> %s\n", result, OggErrorName(result));
        return false;
    }
    decoderOpen = true;
    state = OGG_OPENED;
    return true;
}

bool SOggChannel::OpenMemory(const uint8_t* data, uint64_t size, OggMessageLog* log, Mutex* lock)
{
    CloseDecoder();
    // The decoder keeps the address of this member, so the channel must not move while it is open,
    // and the data itself must stay alive until CloseDecoder.
    memory = OggMemSource{data, size, 0};
    int result = ov_test_callbacks(&memory, &vf, nullptr, 0, OggMemCallbacks());
    if (result == 0) {
        result = ov_test_open(&vf);
        if (result != 0) ov_clear(&vf);
    }
    if (result != 0) {
        if (log) log->Add(*lock, "ov_open_callbacks returned %d -> %s\n", result, OggErrorName(result));
        return false;
    }
    decoderOpen = true;
    state = OGG_OPENED;
    return true;
}

// Decodes up to one half of pcmArea and hands it to the mixer buffer, returning the bytes given,
// or 0 when there is nothing to play. Every exit flips pcmIndex, so the half just filled is not
// the next one written. A decode error drops what this call had read.
int32_t SOggChannel::FillBuffer(uint32_t buffer, bool looping, OggMessageLog* log, Mutex* lock)
{
    uint8_t* half = Half(pcmIndex);
    int32_t filled = 0;
    // A looped stream goes back to its start at its end; a stream that gives
    // nothing from its start has no samples to loop, and ends instead.
    bool rewound = false;
    while (filled < OGG_HALF_BYTES) {
        int section = 0;
        const long got = ov_read(&vf, reinterpret_cast<char*>(half + filled), OGG_HALF_BYTES - filled, &section);
        if (got < 0) {
            if (log) log->Add(*lock, "ov_read returned %d -> %s\n", static_cast<int>(got), OggErrorName(static_cast<int>(got)));
            pcmIndex ^= 1;
            return 0;
        }
        if (got == 0) {
            // One call may rewind several times, so a loop shorter than a half fills it by
            // repeating. The flag is cleared only after data arrives, which keeps an empty stream
            // from spinning here.
            if (looping && !rewound) {
                const int seek = ov_raw_seek(&vf, 0);
                rewound = seek == 0;
                if (rewound) continue;
                if (log) log->Add(*lock, "ov_raw_seek returned %d -> %s\n", seek, OggErrorName(seek));
            }
            break;
        }
        rewound = false;
        filled += static_cast<int32_t>(got);
    }
    // Whole frames only, so a half never splits a sample.
    const int32_t frameBytes = 2 * streamChannels;
    // A stereo frame is 4 bytes, so 4098 bytes become 4096.
    filled -= filled % frameBytes;
    if (filled == 0) {
        pcmIndex ^= 1;
        return 0;
    }
    alBufferData(buffer, streamChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, half, filled, streamRate);
    pcmIndex ^= 1;
    return filled;
}

// Leaves inUse to the caller, because a stop may be followed at once by a new play. The source is
// stopped before unqueuing, as buffers still waiting to play cannot be removed.
void SOggChannel::Stop()
{
    if (state == OGG_IDLE) return;
    if (source >= 0) {
        const auto s = static_cast<uint32_t>(source);
        alSourceStop(s);
        Unqueue(s, SourceInt(s, AL_BUFFERS_QUEUED));
    }
    CloseDecoder();
    state = OGG_IDLE;
    buffersDone = 0;
}

namespace {

// Opens the stream's info and starts the play (state OGG_OPENED).
void StartChannel(SOggChannel* c, OggThread* t, uint32_t mask)
{
    c->state = c->loop ? OGG_PLAYING_LOOPED : OGG_PLAYING;
    const vorbis_info* vi = ov_info(&c->vf, -1);
    // Counts above two also give 2 here and are refused below.
    c->streamChannels = vi != nullptr && vi->channels == 1 ? 1 : 2;
    c->streamRate = vi != nullptr ? static_cast<int32_t>(vi->rate) : 0;
    c->buffersDone = 0;
    const auto source = static_cast<uint32_t>(c->source);
    // A buffer attached directly must go before others can be queued. Source looping must be off
    // too, because a looping source does not give up its buffers as processed and Refill would get
    // none back; FillBuffer loops by rewinding the decoder instead.
    alSourcei(source, AL_BUFFER, 0);
    if (const uint32_t e = alGetError()) t->log.Add(t->lock, "AL Error %x detaching buffer", e);
    alSourcei(source, AL_LOOPING, 0);
    if (const uint32_t e = alGetError()) t->log.Add(t->lock, "AL Error %x set looping to false", e);
    // Streams of more than two channels, or without a rate, are not played.
    if (vi == nullptr || vi->channels > 2 || c->streamRate <= 0) {
        t->log.Add(t->lock, "ov_info gave an unplayable stream\n");
        c->Stop();
        c->inUse = false;
        return;
    }
    if (c->startMs > 0) {
        // Tremor counts time in milliseconds. A start at or past the end moves to the end of the
        // data, from where a looped stream wraps to its beginning and an unlooped one finishes at
        // once.
        const int64_t total = ov_time_total(&c->vf, -1);
        c->startMs = static_cast<int32_t>(std::min<int64_t>(c->startMs, total));
        if (c->startMs < total) ov_time_seek(&c->vf, c->startMs);
        else ov_raw_seek(&c->vf, ov_raw_total(&c->vf, -1));
    }
    c->pcmIndex = 0;
    const bool looping = c->state == OGG_PLAYING_LOOPED;
    if (c->FillBuffer(c->buffers[0], looping, &t->log, &t->lock) == 0) {
        c->Stop();
        MutexScope<Mutex> scope(t->lock);
        c->inUse = false;
        return;
    }
    // When the second fill gives nothing, the sound fits in one buffer and just that one is
    // queued.
    const int32_t queued = c->FillBuffer(c->buffers[1], looping, &t->log, &t->lock) > 0 ? 2 : 1;
    alSourceQueueBuffers(source, queued, c->buffers);
    alSetDefaultListenerMask(mask);
    alSourcePlay(source);
}

void SeekChannel(SOggChannel* c, OggThread* t, uint32_t mask)
{
    const auto source = static_cast<uint32_t>(c->source);
    // Read before the stop, which would change it; a paused sound is refilled, started and then
    // paused again.
    const bool paused = SourceInt(source, AL_SOURCE_STATE) == AL_PAUSED;
    alSourceStop(source);
    Unqueue(source, SourceInt(source, AL_BUFFERS_QUEUED));
    c->buffersDone = 0;
    ov_time_seek(&c->vf, c->seekMs);
    c->pcmIndex = 0;
    const bool looping = c->state == OGG_PLAYING_LOOPED;
    if (c->FillBuffer(c->buffers[0], looping, &t->log, &t->lock) > 0) {
        const int32_t queued = c->FillBuffer(c->buffers[1], looping, &t->log, &t->lock) > 0 ? 2 : 1;
        alSourceQueueBuffers(source, queued, c->buffers);
        alSetDefaultListenerMask(mask);
        alSourcePlay(source);
        alSourcef(source, AL_SAMPLE_OFFSET, 0.0f);
        if (paused) alSourcePause(source);
        return;
    }
    // Nothing could be decoded from the new position, so the channel goes idle as it does at a
    // normal end.
    alSourceStop(source);
    Unqueue(source, SourceInt(source, AL_BUFFERS_QUEUED));
    c->CloseDecoder();
    c->state = OGG_IDLE;
    c->buffersDone = 0;
    MutexScope<Mutex> scope(t->lock);
    c->inUse = false;
}

// A streamed sound with a path opens from its file; otherwise embedded data is tried. When nothing
// opens, inUse is cleared under the lock so that Update can release the voice.
void OpenAndStart(SOggChannel* c, OggThread* t, uint32_t mask)
{
    CSound* sound = c->sound;
    bool opened = false;
    if (sound != nullptr && sound->streamed && sound->resolvedPath)
        opened = c->OpenFile(sound->resolvedPath->c_str(), &t->log, &t->lock);
    else if (sound != nullptr && sound->oggData != nullptr)
        opened = c->OpenMemory(sound->oggData, static_cast<uint64_t>(sound->oggSize), &t->log, &t->lock);
    if (opened && c->state == OGG_OPENED) {
        StartChannel(c, t, mask);
        return;
    }
    c->state = OGG_IDLE;
    MutexScope<Mutex> scope(t->lock);
    c->inUse = false;
}

// Puts played buffers back in the queue with fresh data. Once a fill gives 0 the state becomes
// OGG_DATA_ENDED and further buffers are just removed, so what is still queued plays out before
// the channel is stopped.
void Refill(SOggChannel* c, OggThread* t, uint32_t mask)
{
    const auto source = static_cast<uint32_t>(c->source);
    const int32_t processed = SourceInt(source, AL_BUFFERS_PROCESSED);
    for (int32_t k = 0; k < processed; ++k) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
        c->buffersDone += 1;
        if (c->state != OGG_DATA_ENDED && c->FillBuffer(id, c->state == OGG_PLAYING_LOOPED, &t->log, &t->lock) > 0)
            alSourceQueueBuffers(source, 1, &id);
        else
            c->state = OGG_DATA_ENDED;
    }
    // A playing source needs nothing more, and a paused one must stay paused.
    if (SourceInt(source, AL_SOURCE_STATE) != AL_STOPPED) return;
    if (c->state == OGG_DATA_ENDED) {
        c->Stop();
        MutexScope<Mutex> scope(t->lock);
        c->inUse = false;
        return;
    }
    // The source ran out of buffers before this pass refilled it, so playback has to be started
    // again.
    alSetDefaultListenerMask(mask);
    alSourcePlay(source);
}

}  // namespace

// Binds the thread to every fourth voice from threadIndex: thread 1 with 3 channels takes voices
// 1, 5 and 9, so at least 10 must exist. A false result has two meanings: with created still false
// no channels were made, and with created true just the OS thread failed to start.
bool OggThread::Start(int32_t threadIndex, int32_t channelCount)
{
    index = threadIndex;
    if (channelCount <= 0) return false;
    const size_t voiceCount = g_VoicePool.sources.size();
    if (static_cast<size_t>(threadIndex + kThreadCount * (channelCount - 1)) >= voiceCount) return false;
    for (int32_t i = 0; i < channelCount; ++i) {
        auto* channel = new SOggChannel();
        const int32_t voice = threadIndex + kThreadCount * i;
        channel->Init(static_cast<int32_t>(g_VoicePool.sources[static_cast<size_t>(voice)]));
        channel->voiceIndex = voice;
        channels.push_back(channel);
    }
    commands.assign(static_cast<size_t>(channelCount), 0);
    masks.assign(static_cast<size_t>(channelCount), 1);
    thread = new Thread();
    created = true;
    return thread->Start(OggThreadMain, this, 2);
}

bool OggThread::Pass()
{
    // Suspend waits for this acknowledgement. A suspended pass leaves commands and quit untouched
    // for a later one.
    suspendAck = g_OggSuspended.load();
    if (suspendAck) return false;
    bool quitNow = false;
    {
        // Takes and clears the commands in one locked step, so the slow decoding below does not
        // hold up callers; a command given later waits for the next pass. Moving pendingSound into
        // sound under the same lock keeps the record visible to Update.
        MutexScope<Mutex> scope(lock);
        quitNow = quit;
        for (size_t i = 0; i < channels.size(); ++i) {
            SOggChannel* c = channels[i];
            commands[i] = c->command;
            masks[i] = c->listenerMask;
            c->sound = c->pendingSound;
            c->command = 0;
            // Tremor seeks in milliseconds, so 2.5 seconds becomes 2500.
            c->seekMs = static_cast<int32_t>(c->seekSeconds * 1000.0f);
        }
    }
    // Channels are stopped before the loop ends, so that no source still holds a buffer when Free
    // deletes it.
    if (quitNow) {
        for (SOggChannel* c : channels) {
            if (c->state == OGG_IDLE) continue;
            c->Stop();
            MutexScope<Mutex> scope(lock);
            c->inUse = false;
        }
        return true;
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        SOggChannel* c = channels[i];
        const uint8_t command = commands[i];
        const uint32_t mask = masks[i];
        if (c->state == OGG_OPENING) continue;
        if (c->state == OGG_OPENED) {
            StartChannel(c, this, mask);
            continue;
        }
        if (c->state == OGG_IDLE && command == 0) continue;
        if ((command & OGG_COMMAND_PLAY) != 0 || command == OGG_COMMAND_STOP) {
            // A play over a running sound stops it first but leaves inUse set, so Update does not
            // release the voice in between.
            if (c->state != OGG_IDLE) c->Stop();
            if (command == OGG_COMMAND_STOP) {
                MutexScope<Mutex> scope(lock);
                c->inUse = false;
            }
        }
        if ((command & OGG_COMMAND_PLAY) != 0) {
            c->state = OGG_OPENING;
            c->loop = (command & OGG_COMMAND_LOOP) != 0;
            // A seek that comes with a play is folded into the start position; SeekChannel handles
            // sounds already going.
            c->startMs = (command & OGG_COMMAND_SEEK) != 0 ? c->seekMs : 0;
            OpenAndStart(c, this, mask);
        } else if ((command & OGG_COMMAND_SEEK) != 0 && c->state != OGG_IDLE) {
            SeekChannel(c, this, mask);
        }
        if (c->state != OGG_IDLE) Refill(c, this, mask);
    }
    return false;
}

// Deletes the channels with their buffers, so the last pass must be over.
void OggThread::Free()
{
    for (SOggChannel* c : channels) delete c;
    channels.clear();
    commands.clear();
    masks.clear();
    created = false;
}

void COggAudio::Build(int32_t voiceCount)
{
    if (!threads_.empty()) Shutdown();
    voiceCount_ = voiceCount;
    // Rounded down to a multiple of four so that the threads get equal numbers of channels: 30
    // voices give 28.
    channelCount_ = (voiceCount / kThreadCount) * kThreadCount;
    polling_ = false;
    for (int32_t t = 0; t < kThreadCount; ++t) threads_.push_back(new OggThread());
}

// Voice 13 belongs to thread 13 % 4 = 1 and its channel 13 / 4 = 3. The thread is started on first
// use; null means that the voice is out of range or the channels could not be made.
OggThread* COggAudio::ThreadOf(int32_t voiceNumber)
{
    if (voiceNumber < 0 || voiceNumber >= channelCount_ || threads_.empty()) return nullptr;
    OggThread* t = threads_[static_cast<size_t>(voiceNumber % kThreadCount)];
    if (t->created) return t;
    if (t->Start(voiceNumber % kThreadCount, channelCount_ / kThreadCount)) return t;
    if (!t->created) return nullptr;
    // No OS thread: the main loop runs this thread's passes from Update.
    Thread::Delete(t->thread);
    t->thread = nullptr;
    OutputConsole->Output("Error %d creating ogg thread, swapping to main thread polling\n", 0);
    polling_ = true;
    return t;
}

// Returns the channel's index within its thread, or -1 when the sound has no file or the voice has
// no thread. Success means that the play was handed over; opening happens in a later pass and its
// errors go to the log.
int32_t COggAudio::PlaySound(CSound* sound, AudioVoice* voice)
{
    if (sound->streamed && !sound->resolvedPath) {
        OutputConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                              Audio_GetSoundName(voice->soundId).c_str());
        return -1;
    }
    OggThread* t = ThreadOf(voice->slot);
    if (t == nullptr) return -1;
    SOggChannel* c = t->channels[static_cast<size_t>(voice->slot / kThreadCount)];
    MutexScope<Mutex> scope(t->lock);
    float start = voice->startOffset;
    // An offset of -1 on the voice selects the sound's own start position.
    if (start == -1.0f) start = sound->startPosition;
    uint8_t command = OGG_COMMAND_PLAY;
    c->seekSeconds = start;
    if (start > 0.0f) command |= OGG_COMMAND_SEEK;
    if (voice->loop) command |= OGG_COMMAND_LOOP;
    // Replaces whatever command was waiting, so a new play overrides a stop that has not been
    // taken yet.
    c->command = command;
    c->listenerMask = voice->listenerMask;
    c->pendingSound = sound;
    // Set here rather than in the pass, so that Update does not release the voice before the
    // thread takes the command.
    c->inUse = true;
    c->buffersDone = 0;
    const char* label = sound->fileName ? sound->fileName->c_str() : "";
    alBufferSetLabel(c->buffers[0], label);
    alBufferSetLabel(c->buffers[1], label);
    return voice->slot / kThreadCount;
}

// A play that has not been taken yet is overwritten and so does not start. For a running sound the
// next pass stops the source and clears inUse.
void COggAudio::StopSound(int32_t voiceNumber)
{
    OggThread* t = ThreadOf(voiceNumber);
    if (t == nullptr) return;
    MutexScope<Mutex> scope(t->lock);
    t->channels[static_cast<size_t>(voiceNumber / kThreadCount)]->command = OGG_COMMAND_STOP;
}

void COggAudio::PauseSound(int32_t voiceNumber)
{
    OggThread* t = ThreadOf(voiceNumber);
    if (t == nullptr) return;
    SOggChannel* c = t->channels[static_cast<size_t>(voiceNumber / kThreadCount)];
    const auto source = static_cast<uint32_t>(c->source);
    const int32_t state = SourceInt(source, AL_SOURCE_STATE);
    if (state == AL_PLAYING) {
        // Acts on the source at once instead of waiting for a pass; Refill does not restart a
        // paused source.
        alSourcePause(source);
        return;
    }
    if (state == AL_PAUSED) return;
    MutexScope<Mutex> scope(t->lock);
    if ((c->command & OGG_COMMAND_PLAY) != 0) c->command |= OGG_COMMAND_START_PAUSED;
}

void COggAudio::ResumeSound(int32_t voiceNumber, const AudioVoice* voice)
{
    OggThread* t = ThreadOf(voiceNumber);
    if (t == nullptr) return;
    SOggChannel* c = t->channels[static_cast<size_t>(voiceNumber / kThreadCount)];
    const auto source = static_cast<uint32_t>(c->source);
    const int32_t state = SourceInt(source, AL_SOURCE_STATE);
    if (state == AL_PAUSED) {
        alSetDefaultListenerMask(voice->listenerMask);
        alSourcePlay(source);
        return;
    }
    if (state == AL_PLAYING) return;
    MutexScope<Mutex> scope(t->lock);
    if ((c->command & OGG_COMMAND_PLAY) != 0) c->command &= static_cast<uint8_t>(~OGG_COMMAND_START_PAUSED);
}

void COggAudio::SeekSound(int32_t voiceNumber, float seconds)
{
    OggThread* t = ThreadOf(voiceNumber);
    if (t == nullptr) return;
    SOggChannel* c = t->channels[static_cast<size_t>(voiceNumber / kThreadCount)];
    MutexScope<Mutex> scope(t->lock);
    // Added to the waiting command instead of replacing it, so a seek right after a play changes
    // where that play starts.
    c->command |= OGG_COMMAND_SEEK;
    c->seekSeconds = seconds;
}

// Unlike ThreadOf, this does not start a thread; a voice whose thread has not been created gives
// null.
SOggChannel* COggAudio::FindChannel(int32_t voiceNumber)
{
    if (voiceNumber < 0 || voiceNumber >= channelCount_ || threads_.empty()) return nullptr;
    OggThread* t = threads_[static_cast<size_t>(voiceNumber % kThreadCount)];
    if (!t->created) return nullptr;
    return t->channels[static_cast<size_t>(voiceNumber / kThreadCount)];
}

void COggAudio::Update()
{
    for (OggThread* t : threads_) {
        if (!t->created) continue;
        {
            MutexScope<Mutex> scope(t->lock);
            if (t->log.pending) {
                OutputConsole->Output("Error (thread index %d): %s", t->index, t->log.text.c_str());
                t->log.text.clear();
                t->log.pending = false;
            }
        }
        if (t->thread == nullptr) {
            const int64_t now = Timing_Time();
            // The division truncates, so 15900 microseconds counts as 15 and waits, while 17000
            // runs a pass.
            if (static_cast<int64_t>(static_cast<double>(now - t->lastPoll) * 0.001) > 15) {
                t->lastPoll = now;
                t->Pass();
            }
        }
        for (SOggChannel* c : t->channels) {
            // voiceIndex grows by four along the list, so the first one out of range ends the
            // search.
            if (c->voiceIndex >= static_cast<int32_t>(g_VoicePool.voices.size())) break;
            AudioVoice* voice = g_VoicePool.voices[static_cast<size_t>(c->voiceIndex)];
            bool inUse = false;
            {
                MutexScope<Mutex> scope(t->lock);
                inUse = c->inUse;
            }
            if (voice->active && voice->streamingFed && !inUse) Audio_ReleaseVoice(voice);
        }
    }
    auto& streams = g_SoundTables.streams;
    for (size_t k = streams.size(); k-- > 0;) {
        CSound* stream = streams[k];
        // A destroyed stream record is kept while a channel in use names it, since the threads
        // reach it through plain pointers. Its slot becomes null rather than being erased, so the
        // other indexes do not shift.
        if (stream == nullptr || !stream->destroyed) continue;
        bool playing = false;
        for (OggThread* t : threads_) {
            if (!t->created) continue;
            MutexScope<Mutex> scope(t->lock);
            for (SOggChannel* c : t->channels)
                if (c->inUse && (c->sound == stream || c->pendingSound == stream)) playing = true;
        }
        // A member of a sync group keeps the record too.
        if (playing || Audio_SyncGroupsUse(stream)) continue;
        delete stream;
        streams[k] = nullptr;
    }
    Audio_SyncGroupsUpdate();
}

void COggAudio::Suspend()
{
    g_OggSuspended = true;
    for (OggThread* t : threads_) {
        // A polled thread needs no waiting, as its passes run inside Update.
        if (!t->created || t->thread == nullptr) continue;
        while (!t->suspendAck.load() && t->thread->IsRunning()) Timing_Sleep(1000, false);
        OutputConsole->Output("Ogg thread %d suspended\n", t->index);
    }
}

void COggAudio::Resume()
{
    g_OggSuspended = false;
}

void COggAudio::Shutdown()
{
    for (OggThread* t : threads_) {
        if (t->created) {
            {
                MutexScope<Mutex> scope(t->lock);
                t->quit = true;
            }
            if (t->thread != nullptr) {
                // The wait must come before Free, because the thread uses the channels until its
                // last pass ends.
                t->thread->Wait();
                Thread::Delete(t->thread);
                t->thread = nullptr;
            } else {
                // With no OS thread, the final pass runs here so that the channels are still
                // stopped.
                t->Pass();
            }
            t->Free();
        }
        delete t;
    }
    threads_.clear();
    channelCount_ = 0;
    polling_ = false;
    Audio_SyncGroupsDestroyAll();
}
