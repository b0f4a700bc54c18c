// A block of interleaved 32-bit float samples: sample (channel c, frame f)
// at index c + f * channels. Resize sets the shape (each dimension at least
// 1), reallocates only when the capacity is too small in either dimension,
// and clears every sample, so resizing is also how a block is cleared.
#pragma once

#include <cstdint>

class AudioSampleBuffer {
public:
    AudioSampleBuffer() = default;
    ~AudioSampleBuffer();
    AudioSampleBuffer(const AudioSampleBuffer&) = delete;
    AudioSampleBuffer& operator=(const AudioSampleBuffer&) = delete;

    void Resize(uint64_t channels, uint64_t frames);
    void Clear();
    // 0 outside the shape.
    float Get(uint64_t channel, uint64_t frame) const;
    // Ignored outside the shape.
    void Set(uint64_t channel, uint64_t frame, float value);

    float* data = nullptr;
    uint64_t capacityChannels = 0;
    uint64_t capacityFrames = 0;
    uint64_t channels = 0;
    uint64_t frames = 0;
};
