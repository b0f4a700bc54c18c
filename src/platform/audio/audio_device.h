// The system's audio endpoints: one playback stream that pulls blocks from
// the engine's mixer on the audio thread, and capture streams that push
// 16-bit samples to the engine. The engine does all mixing itself; this
// layer only moves finished blocks. Back-end: the SDL audio device (the
// "dummy" driver in headless runs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Fills `frames` frames in the opened format; runs on the audio thread.
using AudioPullFn = void (*)(void* user, void* destination, uint32_t frames);
// Receives `count` 16-bit samples; runs on the capture thread.
using AudioPushFn = void (*)(void* user, const int16_t* samples, uint32_t count);

struct AudioStreamFormat {
    int32_t frequency = 0;
    int32_t channels = 0;
    // 32-bit float samples when set, signed 16-bit otherwise.
    bool floatSamples = false;
};

struct AudioStream;

// Opens the default playback endpoint in its own rate and a channel count
// the mixer has a speaker layout for (1, 2, 4, 6, 7 or 8), 32-bit float;
// the stream starts paused. Null when no endpoint opens (`error` says why).
AudioStream* AudioOutput_Open(AudioPullFn pull, void* user, AudioStreamFormat* format, std::string* error);
// Pulling starts / stops; once Pause returns no pull runs until the next Resume.
void AudioStream_Resume(AudioStream* stream);
void AudioStream_Pause(AudioStream* stream);
// Stops and closes the stream (waits for its thread); null is ignored.
void AudioStream_Close(AudioStream* stream);

// Names of the capture endpoints.
std::vector<std::string> AudioCapture_List();
// Opens the named capture endpoint delivering mono 16-bit samples at `frequency`
// Hz; the stream starts delivering at once. Null when it does not open.
AudioStream* AudioCapture_Open(const char* name, int32_t frequency, AudioPushFn push, void* user);
