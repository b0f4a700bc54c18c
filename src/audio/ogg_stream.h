// The streaming player: every voice of a streamed or compressed sound is
// served by a streaming channel that decodes the Ogg data 16 KB at a time
// into two halves and keeps two mixer buffers queued on the voice's source.
// Voice v is served by streaming thread v mod 4, channel v div 4 of it; only
// voices below (voice count / 4) x 4 have a channel. A thread starts on the
// first use of one of its voices and makes a pass every 16 ms; when it
// cannot be created the main thread runs the passes from Update instead.
//
// The main thread talks to a channel only through its command byte, pending
// sound, seek time and listener mask, written under the thread's lock and
// taken by the next pass. The thread reports a finished play by clearing
// the channel's in-use flag; Update then releases the voice on the main
// thread.
#pragma once

#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/ogg_decode.h"
#include "core/mutex.h"

class Thread;
struct AudioVoice;
struct CSound;
struct OggThread;

constexpr int32_t OGG_HALF_BYTES = 16384;

enum OggCommand : uint8_t {
    OGG_COMMAND_PLAY = 0x01,
    OGG_COMMAND_LOOP = 0x02,
    OGG_COMMAND_START_PAUSED = 0x04,
    OGG_COMMAND_STOP = 0x08,
    OGG_COMMAND_SEEK = 0x10,
};

enum OggChannelState : int32_t {
    OGG_IDLE = 0,
    OGG_OPENING = 1,
    OGG_OPENED = 2,
    OGG_PLAYING = 3,
    OGG_PLAYING_LOOPED = 4,
    OGG_DATA_ENDED = 5,
};

// Collects messages of a thread; the main thread prints them.
struct OggMessageLog {
    std::string text;  // at most 2047 characters
    bool pending = false;
    void Add(Mutex& lock, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
};

struct SOggChannel {
    SOggChannel() = default;
    ~SOggChannel();
    SOggChannel(const SOggChannel&) = delete;
    SOggChannel& operator=(const SOggChannel&) = delete;

    // Stores the source and makes the two mixer buffers and the decode halves.
    void Init(int32_t mixerSource);
    bool OpenFile(const char* path, OggMessageLog* log, Mutex* lock);
    bool OpenMemory(const uint8_t* data, uint64_t size, OggMessageLog* log, Mutex* lock);
    // Decodes up to one half into the mixer buffer; the byte count (0: no data).
    int32_t FillBuffer(uint32_t buffer, bool loop, OggMessageLog* log, Mutex* lock);
    // Stops the source, unqueues everything and closes the decoder.
    void Stop();
    void CloseDecoder();

    OggVorbis_File vf{};
    bool decoderOpen = false;
    int32_t streamChannels = 1;
    int32_t streamRate = 0;
    OggMemSource memory;
    std::vector<uint8_t> pcmArea;
    int32_t pcmIndex = 0;
    uint32_t buffers[2] = {0, 0};
    int32_t source = -1;
    int32_t voiceIndex = -1;
    CSound* sound = nullptr;
    int32_t state = OGG_IDLE;
    bool loop = false;
    int32_t startMs = 0;
    bool buffersMade = false;
    std::atomic<bool> inUse{false};
    uint8_t command = 0;
    CSound* pendingSound = nullptr;
    uint32_t listenerMask = 1;
    std::atomic<int32_t> buffersDone{0};
    int32_t seekMs = 0;
    float seekSeconds = 0.0f;
    float gain = 1.0f;
    int64_t groupPos = 0;
    int64_t loopLength = INT64_MAX;

    uint8_t* Half(int32_t index) { return pcmArea.data() + static_cast<size_t>(index) * OGG_HALF_BYTES; }
};

struct OggThread {
    int64_t lastPoll = 0;
    OggMessageLog log;
    bool quit = false;
    bool created = false;
    std::vector<SOggChannel*> channels;
    std::vector<uint8_t> commands;
    std::vector<uint32_t> masks;
    int32_t index = -1;
    Mutex lock;
    Thread* thread = nullptr;
    std::atomic<bool> suspendAck{false};

    // Allocates and starts the thread's channels; false when they would lie
    // beyond the voices.
    bool Start(int32_t threadIndex, int32_t channelCount);
    // One cycle; true when the thread must end.
    bool Pass();
    void Free();
};

class COggAudio {
public:
    // Builds the four (unstarted) threads for a pool of voiceCount voices.
    void Build(int32_t voiceCount);
    // Voice form: the channel's slot, -1 when the sound's file is missing or
    // the voice has no channel.
    int32_t PlaySound(CSound* sound, AudioVoice* voice);
    void StopSound(int32_t voiceNumber);
    void PauseSound(int32_t voiceNumber);
    void ResumeSound(int32_t voiceNumber, const AudioVoice* voice);
    void SeekSound(int32_t voiceNumber, float seconds);
    // The voice's channel when its thread runs, else null.
    SOggChannel* FindChannel(int32_t voiceNumber);
    // Per-frame work on the main thread.
    void Update();
    void Suspend();
    void Resume();
    void Shutdown();

    int32_t ChannelCount() const { return channelCount_; }
    // True when threads could not be made and Update runs the passes.
    bool Polling() const { return polling_; }

private:
    OggThread* ThreadOf(int32_t voiceNumber);

    std::vector<OggThread*> threads_;
    int32_t channelCount_ = 0;
    int32_t voiceCount_ = 0;
    bool polling_ = false;
};

extern COggAudio g_OggAudio;
// The global suspended flag the passes copy.
extern std::atomic<bool> g_OggSuspended;
