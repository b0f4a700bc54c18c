/*
 * Plays several compressed sounds in step by mixing them in software into one mixer source per
 * group. Each group runs its own thread, which decodes a 16 KB block per member, sums the blocks
 * and keeps two buffers queued on the source. The Audio_ functions do not play anything
 * themselves: they leave a command, the member sounds and their gains in the group, and a pass of
 * the thread takes them up. A group is created, then filled, then started, since a start on an
 * empty group is dropped. A thread that cannot open a member marks its group failed, and
 * Audio_SyncGroupsUpdate destroys that group.
 */
#include "audio/ogg_sync_group.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/al_api.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "audio/audio_group.h"
#include "audio/ogg_stream.h"
#include "core/debug_console.h"
#include "core/thread.h"
#include "core/timing.h"

namespace {

// Counts 16-bit values, not frames: 8192 values are 4096 stereo frames, about 93 ms at 44100 Hz,
// or 8192 mono frames.
constexpr int32_t kSamplesPerBlock = OGG_HALF_BYTES / 2;

enum SyncCommand : int32_t { SYNC_NONE = 0, SYNC_STOP = 1, SYNC_PLAY = 2, SYNC_PAUSE = 3, SYNC_RESUME = 4 };

// One group: the state shared between the callers and the group's thread, plus the source and
// buffers the thread feeds. The lock covers the command, the flags, the member count, the pending
// sounds and the position; the gains are atomics, so the decoder reads them without it.
struct SyncGroup {
    ~SyncGroup();

    OggMessageLog log;
    // Set by the thread when a start fails. The thread ends itself on its next active pass, and
    // Audio_SyncGroupsUpdate then deletes the group.
    bool failed = false;
    bool quit = false;
    bool created = false;
    std::vector<SOggChannel*> channels;
    std::vector<std::atomic<float>> targetGains;  // each member's sound gain, from the main thread
    int32_t capacity = 0;
    // Members added by callers. It only grows while the group lives, so a slot returned by
    // Audio_PlayInSyncGroup keeps its sound until the group is destroyed.
    int32_t count = 0;
    int32_t index = 0;
    // Decoded position in frames, written by the thread under the lock.
    int64_t position = 0;
    int32_t restarts = 0;
    int32_t rate = 44100;
    int32_t format = AL_FORMAT_STEREO16;
    std::vector<uint8_t> commands;
    Mutex lock;
    Thread* thread = nullptr;
    std::atomic<bool> suspendAck{false};
    // Holds a single request, so a newer one replaces one the thread has not taken yet.
    int32_t command = SYNC_NONE;
    bool loop = false;
    std::vector<int16_t> mix[2];
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    // Which of the two mix blocks is being filled, 0 or 1.
    int32_t current = 0;
    int32_t members = 0;  // members in play, kept across passes by the thread

    bool Init(int32_t groupIndex, int32_t groupCapacity);
    void Free();
};

// The index handed to callers is the slot here, and a destroyed group leaves a null that the next
// create reuses. The table has no lock of its own: the group threads work through their own group
// pointer, so the functions that use the table must all be called from one thread.
std::vector<SyncGroup*> g_SyncGroups;
int32_t g_DebugSyncGroup = -1;

SyncGroup* Group(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_SyncGroups.size()) return nullptr;
    return g_SyncGroups[static_cast<size_t>(index)];
}

int32_t SourceInt(uint32_t source, int32_t param)
{
    int32_t value = 0;
    alGetSourcei(source, param, &value);
    return value;
}

// The source must be stopped first, because OpenAL unqueues only processed buffers and stopping
// marks all of them processed.
void UnqueueAll(uint32_t source)
{
    const int32_t queued = SourceInt(source, AL_BUFFERS_QUEUED);
    for (int32_t k = 0; k < queued; ++k) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
    }
}

// Adds n samples to the block while sliding the gain from g0 to g1, so a volume change does not
// click. With n = 8192, g0 = 0 and g1 = 1, sample 4096 gets gain 0.5; the next block starts from
// g1. The sum is clamped so that loud members saturate instead of wrapping round.
void MixChannel(int16_t* out, const int16_t* in, int32_t n, float g0, float g1)
{
    for (int32_t i = 0; i < n; ++i) {
        const float g = g0 + (g1 - g0) * static_cast<float>(i) / static_cast<float>(n);
        const float v = static_cast<float>(out[i]) + static_cast<float>(in[i]) * g;
        out[i] = static_cast<int16_t>(std::clamp(v, -32767.0f, 32767.0f));
    }
}

// Ends one member while the rest of the group plays on. MixNextBlock then skips it, because its
// in-use flag is clear.
void Finish(SyncGroup* g, SOggChannel* c)
{
    c->CloseDecoder();
    c->state = OGG_IDLE;
    c->buffersDone = 0;
    MutexScope<Mutex> scope(g->lock);
    c->inUse = false;
}

// Decodes one block of the member and mixes it into mix[current]; the byte count.
int32_t DecodeForGroup(SyncGroup* g, size_t member)
{
    SOggChannel* c = g->channels[member];
    uint8_t* half = c->Half(c->pcmIndex);
    int32_t filled = 0;
    while (filled < OGG_HALF_BYTES) {
        int section = 0;
        const long got = ov_read(&c->vf, reinterpret_cast<char*>(half + filled), OGG_HALF_BYTES - filled, &section);
        // A decode error discards the whole block, including bytes already read into it. The 0
        // makes the caller finish this member.
        if (got < 0) {
            g->log.Add(g->lock, "ov_read returned %d -> %s\n", static_cast<int>(got), OggErrorName(static_cast<int>(got)));
            c->pcmIndex ^= 1;
            return 0;
        }
        if (got == 0) {
            if (!g->loop || c->loopLength <= 0) break;
            // At the end the decoder stands at the stream length, so a stream of 10000 frames
            // seeks to 10000 % 10000 = 0. Filling then goes on in the same block, which leaves no
            // gap at the loop point.
            const int seek = ov_pcm_seek(&c->vf, ov_pcm_tell(&c->vf) % c->loopLength);
            if (seek == 0) continue;
            g->log.Add(g->lock, "ov_pcm_seek returned %d -> %s\n", seek, OggErrorName(seek));
            break;
        }
        filled += static_cast<int32_t>(got);
    }
    filled -= filled % 2;
    if (filled == 0) {
        c->pcmIndex ^= 1;
        return 0;
    }
    const float target = g->targetGains[member].load();
    // Only the decoded samples are added. When a stream that does not loop ends inside the block,
    // the rest keeps what the other members put there, or the zeros the block was cleared to.
    MixChannel(g->mix[g->current].data(), reinterpret_cast<const int16_t*>(half), filled / 2, c->gain, target);
    c->gain = target;
    // Bytes become frames: 16384 bytes are 4096 stereo frames or 8192 mono frames. In a looping
    // stream of 10000 frames, three stereo blocks give 12288, which wraps to 2288.
    c->groupPos += filled / (2 * std::max(1, c->streamChannels));
    if (g->loop && c->loopLength > 0) c->groupPos %= c->loopLength;
    c->pcmIndex ^= 1;
    return filled;
}

// The group's position is that of the member furthest along, limited to the longest member's
// length. Members that have ended still count with their last position, so the value does not fall
// back when a short one stops.
void UpdatePosition(SyncGroup* g)
{
    int64_t pos = 0, len = 0;
    for (int32_t i = 0; i < g->members; ++i) {
        pos = std::max(pos, g->channels[static_cast<size_t>(i)]->groupPos);
        len = std::max(len, g->channels[static_cast<size_t>(i)]->loopLength);
    }
    MutexScope<Mutex> scope(g->lock);
    g->position = std::min(pos, len);
}

// Opens the first n members and mixes the first block of each into mix[current], which the caller
// must have cleared. One member that cannot be opened fails the whole group; one that opens but
// yields no data is merely finished.
bool OpenAll(SyncGroup* g, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        SOggChannel* c = g->channels[static_cast<size_t>(i)];
        // Starting at the target gain keeps the first block from ramping.
        c->gain = g->targetGains[static_cast<size_t>(i)].load();
        CSound* sound = c->sound;
        bool opened = false;
        if (sound != nullptr && sound->streamed && sound->resolvedPath)
            opened = c->OpenFile(sound->resolvedPath->c_str(), nullptr, nullptr);
        else if (sound != nullptr && sound->oggData != nullptr)
            opened = c->OpenMemory(sound->oggData, static_cast<uint64_t>(sound->oggSize), nullptr, nullptr);
        if (!opened) {
            g->log.Add(g->lock, "failed to open stream file!");
            return false;
        }
        const vorbis_info* vi = ov_info(&c->vf, -1);
        c->streamChannels = vi != nullptr && vi->channels == 1 ? 1 : 2;
        c->streamRate = vi != nullptr ? static_cast<int32_t>(vi->rate) : 0;
        {
            MutexScope<Mutex> scope(g->lock);
            c->inUse = true;
        }
        c->state = g->loop ? OGG_PLAYING_LOOPED : OGG_PLAYING;
        c->buffersDone = 0;
        // Must be known before the first decode, which wraps the position at this length.
        c->loopLength = ov_pcm_total(&c->vf, -1);
        c->pcmIndex = 0;
        if (DecodeForGroup(g, static_cast<size_t>(i)) == 0) Finish(g, c);
    }
    // The first member decides the format and rate of the shared source. The others are added
    // value by value with no conversion, so they need the same channel count and rate to sound
    // right.
    const SOggChannel* first = g->channels[0];
    g->format = first->streamChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    g->rate = first->streamRate > 0 ? first->streamRate : 44100;
    UpdatePosition(g);
    return true;
}

// Adds the next block of each member still in use to mix[current]. The caller must clear that
// block first, since mixing adds to what is there.
void MixNextBlock(SyncGroup* g, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        SOggChannel* c = g->channels[static_cast<size_t>(i)];
        if (!c->inUse) continue;
        c->buffersDone += 1;
        // Puts the decoder back where the group counts it to be. When a looping stream of 8192
        // frames ends exactly on a block boundary, the position has wrapped to 0 while the decoder
        // still stands at 8192, so it seeks to 0.
        if (ov_pcm_tell(&c->vf) != c->groupPos && c->groupPos <= c->loopLength) ov_pcm_seek(&c->vf, c->groupPos);
        if (DecodeForGroup(g, static_cast<size_t>(i)) == 0 || c->state == OGG_DATA_ENDED) Finish(g, c);
    }
    UpdatePosition(g);
}

// Sends the full block even when members ended early, so each queued buffer has the same length.
void Upload(SyncGroup* g, uint32_t buffer)
{
    alBufferData(buffer, g->format, g->mix[g->current].data(), OGG_HALF_BYTES, g->rate);
}

// Leaves the source stopped with an empty queue and the decoders closed, so that Free can delete
// the buffers and channels after the thread has ended.
void ExitThread(SyncGroup* g)
{
    alSourceStop(g->source);
    UnqueueAll(g->source);
    for (SOggChannel* c : g->channels) {
        MutexScope<Mutex> scope(g->lock);
        if (c->state != OGG_IDLE) c->CloseDecoder();
        c->state = OGG_IDLE;
        c->buffersDone = 0;
        c->inUse = false;
    }
}

uint32_t OggSyncThread(Thread* thread)
{
    auto* g = static_cast<SyncGroup*>(thread->Argument());
    for (;;) {
        const int64_t t0 = Timing_Time();
        // While suspended, a pass only sleeps. Requests, quit included, stay in the group and are
        // taken once the suspension ends.
        g->suspendAck = g_OggSuspended.load();
        if (!g->suspendAck) {
            int32_t c = SYNC_NONE;
            bool stop = false;
            {
                MutexScope<Mutex> scope(g->lock);
                stop = g->failed || g->quit;
                c = g->command;
                for (size_t i = 0; i < g->channels.size(); ++i) {
                    SOggChannel* ch = g->channels[i];
                    g->commands[i] = ch->command;
                    // The thread works on its own copy of the sound pointer, taken under the lock,
                    // because a caller may set the pending one at any time.
                    ch->sound = ch->pendingSound;
                    ch->command = 0;
                }
            }
            if (stop) break;
            const int32_t s = SourceInt(g->source, AL_SOURCE_STATE);
            if (c == SYNC_PLAY) {
                if (s == AL_PLAYING) {
                    g->log.Add(g->lock, "OggSyncThread already playing, ignoring new play request\n");
                } else {
                    std::fill(g->mix[0].begin(), g->mix[0].end(), 0);
                    std::fill(g->mix[1].begin(), g->mix[1].end(), 0);
                    g->members = 0;
                    // The member count is fixed here, so a sound added while the group plays is
                    // not heard until the group is stopped and started again.
                    for (size_t i = 0; i < g->channels.size(); ++i)
                        if (g->channels[i]->sound != nullptr) g->members = static_cast<int32_t>(i) + 1;
                    {
                        MutexScope<Mutex> scope(g->lock);
                        for (SOggChannel* ch : g->channels) ch->groupPos = 0;
                        g->position = 0;
                    }
                    g->current = 0;
                    if (g->members == 0 || !OpenAll(g, g->members)) {
                        MutexScope<Mutex> scope(g->lock);
                        g->failed = true;
                    } else {
                        // OpenAll mixed the first block into mix[0]; the second goes into mix[1].
                        // Both are queued before playback starts, so one buffer can be refilled
                        // while the other is heard.
                        Upload(g, g->buffers[0]);
                        g->current = 1;
                        MixNextBlock(g, g->members);
                        Upload(g, g->buffers[1]);
                        alSourceQueueBuffers(g->source, 2, g->buffers);
                        alSourcePlay(g->source);
                        alSourcef(g->source, AL_GAIN, 1.0f);
                        g->current = 0;
                    }
                }
            } else if (c == SYNC_STOP) {
                alSourceStop(g->source);
                UnqueueAll(g->source);
                // Without members the stopped source no longer counts as starved. Otherwise the
                // check below would restart it in this same pass.
                g->members = 0;
            } else if (c == SYNC_PAUSE) {
                if (s == AL_PLAYING) alSourcePause(g->source);
            } else if (c == SYNC_RESUME) {
                if (s == AL_PAUSED) alSourcePlay(g->source);
            }
            const int32_t now = SourceInt(g->source, AL_SOURCE_STATE);
            // A source that stopped although members are in play has run through both buffers
            // before a pass could refill them. It is refilled and played again, and the restart is
            // counted.
            const bool starved = g->members > 0 && now == AL_STOPPED;
            if (starved || now == AL_PLAYING) {
                const int32_t processed = SourceInt(g->source, AL_BUFFERS_PROCESSED);
                for (int32_t k = 0; k < processed; ++k) {
                    uint32_t id = 0;
                    alSourceUnqueueBuffers(g->source, 1, &id);
                    // MixChannel adds to the block, so the samples of its previous use must be
                    // cleared.
                    std::fill(g->mix[g->current].begin(), g->mix[g->current].end(), 0);
                    MixNextBlock(g, g->members);
                    Upload(g, id);
                    g->current = 1 - g->current;
                    alSourceQueueBuffers(g->source, 1, &id);
                }
                if (starved) {
                    alSourcePlay(g->source);
                    MutexScope<Mutex> scope(g->lock);
                    ++g->restarts;
                }
            }
            MutexScope<Mutex> scope(g->lock);
            // The command is cleared only after it has been carried out, so State can answer from
            // it until the source shows the change. A different command that arrived during the
            // pass is kept for the next one.
            if (g->command == c) g->command = SYNC_NONE;
        }
        const int64_t elapsed = Timing_Time() - t0;
        // The times are in microseconds: a pass of 5000 leaves 16 - 5 = 11 ms to sleep, and one of
        // 16 ms or more goes straight on. A stereo block lasts about 93 ms at 44100 Hz, so several
        // passes fall within each buffer.
        const int64_t sleepMs = 16 - static_cast<int64_t>(static_cast<double>(elapsed) * 0.001);
        if (sleepMs > 0) Timing_Sleep(sleepMs * 1000, false);
    }
    ExitThread(g);
    return 0;
}

// Makes the source, the buffers and the member channels before starting the thread, which uses
// them from its first pass. When the thread cannot start, everything made here is freed again and
// the result is false.
bool SyncGroup::Init(int32_t groupIndex, int32_t groupCapacity)
{
    index = groupIndex;
    capacity = groupCapacity;
    mix[0].assign(kSamplesPerBlock, 0);
    mix[1].assign(kSamplesPerBlock, 0);
    alGenSources(1, &source);
    // The source stays silent until a start sets its gain to 1.
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
    alSourcei(source, AL_DIRECT_MIX, 1);
    alGenBuffers(2, buffers);
    current = 0;
    // Atomics can be neither copied nor moved, so the vector is built at its full size at once and
    // cannot be resized later.
    targetGains = std::vector<std::atomic<float>>(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < capacity; ++i) {
        auto* c = new SOggChannel();
        // Members get no source of their own; they only decode, and the group's source plays the
        // mix.
        c->Init(-1);
        c->voiceIndex = -1;
        channels.push_back(c);
        targetGains[static_cast<size_t>(i)] = 1.0f;
    }
    commands.assign(static_cast<size_t>(capacity), 0);
    thread = new Thread();
    created = true;
    if (thread->Start(OggSyncThread, this, 0)) return true;
    OutputConsole->Output("Error %d creating ogg thread\n", static_cast<int>(thread->LastError()));
    Free();
    return false;
}

// The thread must have ended before this runs, as Destroy ensures by waiting for it. Calling it
// twice does no harm: the pointer, the source and the channel list are reset, so the destructor
// finds nothing left after a failed Init.
void SyncGroup::Free()
{
    if (thread != nullptr) {
        Thread::Delete(thread);
        thread = nullptr;
    }
    if (source != 0) {
        // OpenAL refuses to delete buffers that are still queued, which is why ExitThread empties
        // the queue first.
        alDeleteBuffers(2, buffers);
        alDeleteSources(1, &source);
        source = 0;
    }
    for (SOggChannel* c : channels) delete c;
    channels.clear();
    created = false;
}

SyncGroup::~SyncGroup()
{
    Free();
}

// Ends the group's thread, prints what it last logged and frees the slot. The caller must not hold
// the group's lock: the thread needs it to finish, and the lock is deleted along with the group.
void Destroy(size_t slot)
{
    SyncGroup* g = g_SyncGroups[slot];
    if (g == nullptr) return;
    if (g->created && g->thread != nullptr) {
        {
            MutexScope<Mutex> scope(g->lock);
            g->quit = true;
        }
        g->thread->Wait();
        if (g->log.pending) OutputConsole->Output("Error (thread index %d): %s", g->index, g->log.text.c_str());
    }
    delete g;
    g_SyncGroups[slot] = nullptr;
}

bool Off()
{
    return !Audio_Running();
}

// The asset name of a member's sound; streams made at run time have none.
std::string AssetName(const CSound* sound)
{
    const std::vector<CSound*>& assets = g_SoundTables.assets;
    const auto at = std::find(assets.begin(), assets.end(), sound);
    if (at == assets.end()) return "";
    // The names run parallel to the assets, so the sound's place in one list is its index in the
    // other.
    const auto& name = g_SoundTables.names[static_cast<size_t>(at - assets.begin())];
    return name ? *name : "";
}

// Leaves the request for the next pass. An unknown index is ignored, and so is a start while the
// group has no members.
void SetCommand(int32_t index, int32_t command)
{
    SyncGroup* g = Group(index);
    if (g == nullptr) return;
    MutexScope<Mutex> scope(g->lock);
    if (command == SYNC_PLAY && g->count <= 0) return;
    g->command = command;
}

// 0 stopped, 1 playing, 2 paused.
int32_t State(SyncGroup* g)
{
    int32_t command = SYNC_NONE;
    {
        MutexScope<Mutex> scope(g->lock);
        command = g->command;
    }
    // A waiting command answers before the source does. Right after a start the source has not
    // begun yet, but the group already counts as playing.
    if (command == SYNC_STOP) return 0;
    if (command == SYNC_PLAY || command == SYNC_RESUME) return 1;
    if (command == SYNC_PAUSE) return 2;
    const int32_t s = SourceInt(g->source, AL_SOURCE_STATE);
    return s == AL_PLAYING ? 1 : s == AL_PAUSED ? 2 : 0;
}

}  // namespace

// Takes the first empty slot or appends one: with groups 0 to 2 and group 1 destroyed, the next
// create returns 1 again. An index kept after its group was destroyed may therefore name a
// different group.
int32_t Audio_CreateSyncGroup(bool looping)
{
    if (Off()) return -1;
    size_t slot = g_SyncGroups.size();
    for (size_t i = 0; i < g_SyncGroups.size(); ++i)
        if (g_SyncGroups[i] == nullptr) {
            slot = i;
            break;
        }
    if (slot == g_SyncGroups.size()) g_SyncGroups.push_back(nullptr);
    auto* g = new SyncGroup();
    // Set before Init, which starts the thread that reads it.
    g->loop = looping;
    g_SyncGroups[slot] = g;
    // A group made before the pool holds voices still gets one member.
    g->Init(static_cast<int32_t>(slot), std::max(1, g_OggAudio.ChannelCount() / 4));
    Audio_CheckALError("Audio_CreateSyncGroup");
    return static_cast<int32_t>(slot);
}

void Audio_DestroySyncGroup(int32_t index)
{
    if (Off() || Group(index) == nullptr) return;
    Destroy(static_cast<size_t>(index));
}

void Audio_StartSyncGroup(int32_t index)
{
    if (!Off()) SetCommand(index, SYNC_PLAY);
}

void Audio_StopSyncGroup(int32_t index)
{
    if (!Off()) SetCommand(index, SYNC_STOP);
}

void Audio_PauseSyncGroup(int32_t index)
{
    if (!Off()) SetCommand(index, SYNC_PAUSE);
}

void Audio_ResumeSyncGroup(int32_t index)
{
    if (!Off()) SetCommand(index, SYNC_RESUME);
}

// Adds the source's sample offset to the group's position and divides by the first member's rate,
// or by 44100 while that is unknown. The result is in seconds, or -1 when there is no such group
// or audio is off.
float Audio_GetSyncGroupTrackPos(int32_t index)
{
    SyncGroup* g = Off() ? nullptr : Group(index);
    if (g == nullptr) return -1.0f;
    int64_t position = 0;
    CSound* first = nullptr;
    {
        MutexScope<Mutex> scope(g->lock);
        position = g->position;
        if (g->count > 0) first = g->channels[0]->pendingSound;
    }
    int32_t rate = 44100;
    if (first != nullptr) {
        // Reading the stream information happens outside the lock, so the thread is not held up by
        // it.
        if (first->sampleRate <= 0) CSound_ReadStreamInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    const int32_t offset = SourceInt(g->source, AL_SAMPLE_OFFSET);
    return static_cast<float>(position + offset) / static_cast<float>(rate);
}

bool Audio_SyncGroupIsPlaying(int32_t index)
{
    SyncGroup* g = Off() ? nullptr : Group(index);
    return g != nullptr && State(g) == 1;
}

bool Audio_SyncGroupIsPaused(int32_t index)
{
    SyncGroup* g = Off() ? nullptr : Group(index);
    return g != nullptr && State(g) == 2;
}

// Adds a sound as the group's next member and returns its slot. The thread opens the sound only
// when the group is started.
int32_t Audio_PlayInSyncGroup(int32_t index, int32_t soundId)
{
    if (Off()) return -1;
    CSound* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        OutputConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->UsesStreamingPlayer()) {
        OutputConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        OutputConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetSoundName(soundId).c_str(), sound->group);
        return -1;
    }
    // The path is resolved here, before the thread needs it: OpenAll opens a streamed sound only
    // if its path is already set.
    if (sound->streamed) CSound_ResolveStreamFile(sound);
    SyncGroup* g = Group(index);
    if (g == nullptr) return 0;
    if (sound->streamed && !sound->resolvedPath) {
        OutputConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                              Audio_GetSoundName(soundId).c_str());
        return -1;
    }
    MutexScope<Mutex> scope(g->lock);
    if (g->count >= g->capacity) {
        OutputConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    const int32_t slot = g->count++;
    SOggChannel* c = g->channels[static_cast<size_t>(slot)];
    g->targetGains[static_cast<size_t>(slot)] = sound->gain.Get();
    c->inUse = true;
    c->command = OGG_COMMAND_PLAY;
    c->listenerMask = 1;
    c->buffersDone = 0;
    c->seekSeconds = 0.0f;
    c->pendingSound = sound;
    return slot;
}

void Audio_SetSyncGroupDebug(int32_t index)
{
    g_DebugSyncGroup = index;
}

SyncGroupDebugInfo Audio_SyncGroupDebugInfo()
{
    SyncGroupDebugInfo info;
    // The number of slots, empty ones included, not the number of live groups.
    info.highWater = static_cast<int32_t>(g_SyncGroups.size());
    SyncGroup* g = Off() ? nullptr : Group(g_DebugSyncGroup);
    if (g == nullptr) return info;
    info.valid = true;
    info.index = g->index;
    info.queued = SourceInt(g->source, AL_BUFFERS_QUEUED);
    info.sampleOffset = SourceInt(g->source, AL_SAMPLE_OFFSET);
    info.sourceState = SourceInt(g->source, AL_SOURCE_STATE);
    // The pointers are copied under the lock and looked up after it. The list runs parallel to
    // info.members, so index k means the same member in both.
    std::vector<CSound*> sounds;
    {
        MutexScope<Mutex> scope(g->lock);
        info.count = g->count;
        info.restarts = g->restarts;
        info.position = g->position;
        for (int32_t k = 0; k < g->count; ++k) {
            const SOggChannel* c = g->channels[static_cast<size_t>(k)];
            sounds.push_back(c->pendingSound);
            info.members.push_back(SyncGroupDebugMember{});
            info.members.back().loopLength = c->loopLength;
        }
    }
    for (size_t k = 0; k < sounds.size(); ++k) {
        SyncGroupDebugMember& m = info.members[k];
        CSound* sound = sounds[k];
        if (sound == nullptr) continue;
        m.name = AssetName(sound);
        m.gain = sound->gain.Get();
        if (sound->sampleRate <= 0) CSound_ReadStreamInfo(sound);
        if (sound->sampleRate <= 0) continue;
        m.channels = sound->channels;
        m.rate = sound->sampleRate;
        // A source that has never played reports 0 samples for its members.
        m.samples = info.sourceState == AL_INITIAL ? 0 : sound->frames;
    }
    if (!info.members.empty() && sounds[0] != nullptr) info.firstChannels = sounds[0]->channels;
    return info;
}

// Prints the threads' messages, passes changed sound gains on to the mixing and removes failed
// groups. Until this runs, a playing group keeps its old gains.
void Audio_SyncGroupsUpdate()
{
    for (size_t i = 0; i < g_SyncGroups.size(); ++i) {
        SyncGroup* g = g_SyncGroups[i];
        if (g == nullptr) continue;
        bool failed = false;
        {
            MutexScope<Mutex> scope(g->lock);
            if (g->log.pending) {
                OutputConsole->Output("Error (thread index %d): %s", g->index, g->log.text.c_str());
                g->log.text.clear();
                g->log.pending = false;
            }
            failed = g->failed;
            for (int32_t k = 0; k < g->count; ++k) {
                const CSound* sound = g->channels[static_cast<size_t>(k)]->pendingSound;
                if (sound != nullptr) g->targetGains[static_cast<size_t>(k)] = sound->gain.Get();
            }
        }
        // Done after the lock is released, because Destroy takes it again and then deletes the
        // group that owns it.
        if (failed) Destroy(i);
    }
}

// A sound counts as used for as long as its group exists, even when the group is stopped or the
// sound has ended, because members are not removed and a new start opens them again.
bool Audio_SyncGroupsUse(const CSound* sound)
{
    for (SyncGroup* g : g_SyncGroups) {
        if (g == nullptr) continue;
        MutexScope<Mutex> scope(g->lock);
        for (int32_t k = 0; k < g->count; ++k)
            if (g->channels[static_cast<size_t>(k)]->pendingSound == sound) return true;
    }
    return false;
}

// Waits for each thread in turn, then empties the table, so the next group created gets index 0.
void Audio_SyncGroupsDestroyAll()
{
    for (size_t i = 0; i < g_SyncGroups.size(); ++i) Destroy(i);
    g_SyncGroups.clear();
}
