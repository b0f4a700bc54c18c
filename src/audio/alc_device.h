// Output and capture devices of the mixer. Every device class derives from
// ALCdevice; a failing operation reports by writing an error code into the
// mixer's error cell, which the caller reads and clears after each call.
// InitPanning builds the speaker layout of the device's format: the speaker
// count, the internal channel each output speaker carries and a 512-row
// panning table (row 0 straight ahead, 128 right, 256 behind, 384 left).
//
// alcOpenDevice opens the system output first and falls back to the silent
// null device (which mixes on its own thread and discards the blocks) when
// that fails. alcCloseDevice stops, closes and destroys a device.
#pragma once

#include <cstdint>

#include "audio/al_constants.h"

class Thread;

// Internal channels.
enum : int32_t {
    SPEAKER_FRONT_LEFT = 0,
    SPEAKER_FRONT_RIGHT = 1,
    SPEAKER_FRONT_CENTER = 2,
    SPEAKER_LOW_FREQUENCY = 3,
    SPEAKER_BACK_LEFT = 4,
    SPEAKER_BACK_RIGHT = 5,
    SPEAKER_BACK_CENTER = 6,
    SPEAKER_SIDE_LEFT = 7,
    SPEAKER_SIDE_RIGHT = 8,
};

class ALCdevice {
public:
    ALCdevice() = default;
    virtual ~ALCdevice() = default;
    ALCdevice(const ALCdevice&) = delete;
    ALCdevice& operator=(const ALCdevice&) = delete;

    virtual void Open(const char* name);
    virtual void Close();
    virtual void Reset();
    virtual void Start();
    virtual void Stop();
    virtual void CaptureOpen(uint32_t rate, uint32_t samples);
    virtual void CaptureClose();
    virtual void CaptureStart();
    virtual void CaptureStop();
    virtual void CaptureSamples(void* destination, uint32_t samples);
    virtual uint32_t AvailableSamples();

    void InitPanning();
    // Writes frames in the device format into the block (the mix step).
    void Mix(void* destination, uint32_t frames);
    // Moves every playing source on by frames.
    void Advance(uint32_t frames);

    int32_t format = AL_FORMAT_STEREO16;
    int32_t frequency = 48000;
    int32_t updateSize = 1600;
    int32_t updateCount = 1;
    uint32_t listenerMask = 1;
    int32_t speakerCount = 2;
    int32_t speakerMap[9] = {};
    float panning[512][9] = {};
    Thread* thread = nullptr;
    void* mixBlock = nullptr;
};

// The silent device: its thread renders a block of update-size frames each
// time that many frames are due by the clock, and discards it.
class ALCdevice_null final : public ALCdevice {
public:
    ALCdevice_null();
    ~ALCdevice_null() override;
    void Start() override;
    void Stop() override;
};

ALCdevice* alcOpenDevice();
bool alcCloseDevice(ALCdevice* device);

// Capture: the device named (byte for byte) in the capture list opens with
// its own fixed format (16000 Hz mono 16-bit) whatever is asked; null when
// the name is not listed or the device does not open.
ALCdevice* alcCaptureOpenDevice(const char* name, uint32_t frequency, int32_t format, int32_t bufferSize);
bool alcCaptureCloseDevice(ALCdevice* device);
void alcCaptureStart(ALCdevice* device);
void alcCaptureStop(ALCdevice* device);
void alcCaptureSamples(ALCdevice* device, void* destination, uint32_t samples);
uint32_t alcCaptureAvailableSamples(ALCdevice* device);


// The NUL-separated list of capture device names, ended by an empty name.
const char* Alc_CaptureDeviceList();
