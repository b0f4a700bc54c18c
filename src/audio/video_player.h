// The video player: one for the whole run, made by the first Video_Open.
// It plays one video at a time through a media session and walks the states
// below; the draw stage runs Video_Update once per frame, which also hands
// the session's events to the player, so every state change happens on the
// main thread. Frames arrive on the session's thread as YUY2 and are kept as
// RGBA pixels under the video lock. Events "video_start" and "video_end" are
// posted as asynchronous events of subtype 70.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/video_session.h"

enum VideoPlayerState : int32_t {
    VIDEO_STATE_NEW = 0,
    VIDEO_STATE_OPENING = 1,
    VIDEO_STATE_PLAYING = 2,
    VIDEO_STATE_STOPPED = 4,
    VIDEO_STATE_PAUSED = 5,
    VIDEO_STATE_CLOSE_REQUESTED = 6,
    VIDEO_STATE_CLOSING = 7,
    VIDEO_STATE_CLOSED = 8,
    VIDEO_STATE_FINISHED = 9,
};

constexpr int32_t kAsyncEventVideo = 70;

// The latest frame as RGBA pixels (none at first).
struct VideoFrameGrabber {
    uint8_t* pixels = nullptr;
    uint32_t frameSize = 0;
};

struct VideoPlayer {
    std::unique_ptr<CVideoSession> session;
    std::unique_ptr<VideoFrameGrabber> grabber;
    int32_t state = VIDEO_STATE_NEW;
    uint64_t duration = 0;  // 100 ns
    bool looping = false;
    double appliedVolume = -1.0, requestedVolume = 1.0;
    uint32_t height = 720, width = 1280;
    uint32_t stride = 0;
    uint32_t capabilities = 0;
    int32_t lastStatus = 0;
};

// Null until the first open, and again after a failed one.
extern VideoPlayer* g_VideoPlayer;
// Guards the grabber's pixels and frame size.
std::mutex& VideoMutex();

// Opens a video; returns the status of the open (negative on failure).
int32_t Video_Open(const char* path);
void Video_Update();
void Video_SetVolume(double volume);
void Video_Seek(double milliseconds);
// Copies min(width * height * 4, frame size) bytes of the frame; false without a player or grabber.
bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height);
// One session event, as the player handles it.
void Video_HandleEvent(const VideoEvent& event);
// Converts one YUY2 sample into the grabber's RGBA pixels.
void Video_ProcessSample(const uint8_t* bytes, uint32_t size);
// Ends the session and forgets the player (end of the run).
void Video_Shutdown();
