// The system's playback and capture devices on the platform audio layer.
// Playback pulls each block on the platform's audio thread, mixing exactly
// the frames asked for and then moving the sources on. Capture stores mono
// 16-bit samples at 16000 Hz in a ring; while capturing is off the ring
// fills with silence; samples that do not fit are dropped.
#pragma once

#include <cstdint>
#include <string>

#include "audio/alc_device.h"
#include "core/mutex.h"

struct AudioStream;

class ALCdevice_system final : public ALCdevice {
public:
    ~ALCdevice_system() override;
    // Opens the default endpoint; a failure sets AL_INVALID_VALUE.
    void Open(const char* name) override;
    // Closes the endpoint (after Stop).
    void Close() override;
    void Start() override;
    // Once Stop returns no block is mixed any more.
    void Stop() override;

private:
    AudioStream* stream_ = nullptr;
};

class ALCdevice_capture final : public ALCdevice {
public:
    explicit ALCdevice_capture(const char* name) : name_(name) {}
    ~ALCdevice_capture() override;
    void CaptureOpen(uint32_t rate, uint32_t samples) override;
    void CaptureClose() override;
    void CaptureStart() override;
    void CaptureStop() override;
    void CaptureSamples(void* destination, uint32_t samples) override;
    uint32_t AvailableSamples() override;
    bool IsOpen() const { return stream_ != nullptr; }

    // Stores samples from the endpoint (the capture thread).
    void Store(const int16_t* samples, uint32_t count);

private:
    std::string name_;
    AudioStream* stream_ = nullptr;
    Mutex ringLock_;
    uint8_t* ring_ = nullptr;
    uint64_t ringSize_ = 0;
    uint32_t readPos_ = 0;
    uint32_t writePos_ = 0;
    bool capturing_ = false;
};
