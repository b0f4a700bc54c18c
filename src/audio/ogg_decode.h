// Whole-sound Ogg Vorbis decoding and stream info over data held in memory
// (a sound embedded in the game data or an audio group file), read through
// Tremor with in-memory callbacks that never read past the data.
//
// DecompressOgg decodes a whole mono or stereo stream into a new mixer
// buffer of 16-bit PCM that owns its samples; 0 on failure (logged). A
// truncated stream gives what decodes. Streams of more than two channels
// are refused.
#pragma once

#include <tremor/ivorbisfile.h>

#include <cstddef>
#include <cstdint>

struct OggStreamInfo {
    float length = 0.0f;  // seconds; 0 when the stream is not seekable
    int32_t rate = 0;     // 0 or less: not read
    int32_t channels = 0;
    int64_t totalSamples = 0;
};

// The read position over one block of Ogg data.
struct OggMemSource {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

// The four Tremor input callbacks (data source: an OggMemSource).
size_t OggMemRead(void* buffer, size_t size, size_t count, void* source);
int OggMemSeek(void* source, int64_t offset, int whence);
int OggMemClose(void* source);
long OggMemTell(void* source);
// The four callbacks as Tremor takes them.
ov_callbacks OggMemCallbacks();

uint32_t DecompressOgg(const char* name, const uint8_t* data, uint64_t size);
// Fills `info` from embedded data; false (info unchanged) when it does not open.
bool Ogg_ReadSoundInfo(const uint8_t* data, uint64_t size, OggStreamInfo* info);
// The same for an Ogg file on disk.
bool Ogg_ReadFileInfo(const char* path, OggStreamInfo* info);
// Text for a Tremor result code.
const char* OggErrorName(int code);
