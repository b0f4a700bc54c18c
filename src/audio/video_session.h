// A media session over the FFmpeg libraries. Open reads the file's streams;
// the session's thread then decodes them on a presentation clock: each video
// frame due is handed to the frame sink as packed YUY2 rows (Y0 U Y1 V), and
// the audio is queued as 16-bit stereo blocks on a mixer source of its own.
// Start, Pause and Close are answered by session events, which the owner
// collects with PollEvent on its own thread. Times are in 100-nanosecond units.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

enum VideoEventType : int32_t {
    VIDEO_EVENT_ERROR,
    VIDEO_EVENT_STARTED,
    VIDEO_EVENT_PAUSED,
    VIDEO_EVENT_CLOSED,
    VIDEO_EVENT_CAPABILITIES_CHANGED,
    VIDEO_EVENT_END_OF_PRESENTATION,
};

// Capability bit of a session that can start at a given position.
constexpr uint32_t VIDEO_CAPABILITY_SEEK = 2;

struct VideoEvent {
    VideoEventType type;
    int32_t status;          // negative: the operation failed
    uint32_t capabilities;   // VIDEO_EVENT_CAPABILITIES_CHANGED only
};

struct VideoStreamInfo {
    bool hasVideo = false;
    bool hasAudio = false;
    uint32_t width = 0, height = 0;
    uint32_t stride = 0;    // bytes per YUY2 row handed to the sink
    uint64_t duration = 0;  // 100 ns
};

// Receives one YUY2 frame: `height` rows of `stride` bytes.
using VideoFrameSink = std::function<void(const uint8_t* bytes, uint32_t size)>;

struct VideoDecoder;

class CVideoSession {
public:
    // Null with a negative status when the file cannot be opened or holds
    // no stream that can be decoded.
    static std::unique_ptr<CVideoSession> Open(const char* path, VideoFrameSink sink, int32_t* status);
    ~CVideoSession();
    CVideoSession(const CVideoSession&) = delete;
    CVideoSession& operator=(const CVideoSession&) = delete;

    const VideoStreamInfo& Info() const { return info_; }

    // Plays on from the current position, or from `position` when given.
    void Start(bool hasPosition, int64_t position);
    void Pause();
    // Stops playback; the session answers with VIDEO_EVENT_CLOSED and ends its thread.
    void Close();
    bool PollEvent(VideoEvent* event);
    // The presentation clock.
    int64_t Time();

    // The stream volume service: present once the audio plays on a mixer source.
    bool HasVolumeService();
    uint32_t ChannelCount();
    float GetChannelVolume(uint32_t channel);
    void SetChannelVolume(uint32_t channel, float volume);

private:
    CVideoSession() = default;
    void Run();
    // One decoding step while playing; false when nothing is due yet.
    bool Step();
    void Post(VideoEventType type, int32_t status, uint32_t capabilities = 0);
    void BeginAudio();
    void EndAudio();
    void QueueAudio(const uint8_t* samples, int32_t bytes);
    void RecycleAudioBuffers();
    int64_t TimeLocked() const;

    VideoStreamInfo info_;
    VideoFrameSink sink_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<VideoEvent> events_;
    bool startRequested_ = false, startHasPosition_ = false, pauseRequested_ = false, closeRequested_ = false;
    int64_t startPosition_ = 0;
    bool playing_ = false, ended_ = false;
    int64_t clockBase_ = 0;                               // presentation time at clockStart_
    std::chrono::steady_clock::time_point clockStart_{};  // while playing
    uint32_t audioSource_ = 0;
    bool audioActive_ = false;
    float volume_ = 1.0f;
    std::deque<uint32_t> audioBuffers_;
    int64_t audioQueuedUntil_ = 0;
};
