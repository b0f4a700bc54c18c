/*
 * Stores and reshapes a block of float samples that the object owns: Resize replaces the memory
 * through MemoryManager when it must, without keeping the old samples, and the destructor frees
 * what is left.
 */
#include "audio/audio_sample_buffer.h"

#include <algorithm>

#include "core/memory_manager.h"

AudioSampleBuffer::~AudioSampleBuffer()
{
    MemoryManager::Free(data);
}

void AudioSampleBuffer::Resize(uint64_t newChannels, uint64_t newFrames)
{
    newChannels = std::max<uint64_t>(newChannels, 1);
    newFrames = std::max<uint64_t>(newFrames, 1);
    // The two capacities are tested separately, not as a product: a block of 2 channels by 512
    // frames asked for 1 by 1024 is reallocated, although the number of floats is the same.
    if (data == nullptr || capacityChannels < newChannels || capacityFrames < newFrames) {
        MemoryManager::Free(data);
        data = static_cast<float*>(MemoryManager::Alloc(newChannels * newFrames * sizeof(float)));
        capacityChannels = newChannels;
        capacityFrames = newFrames;
    }
    channels = newChannels;
    frames = newFrames;
    Clear();
}

void AudioSampleBuffer::Clear()
{
    if (data != nullptr) std::fill(data, data + channels * frames, 0.0f);
}

float AudioSampleBuffer::Get(uint64_t channel, uint64_t frame) const
{
    if (data == nullptr || channel >= channels || frame >= frames) return 0.0f;
    return data[channel + frame * channels];
}

void AudioSampleBuffer::Set(uint64_t channel, uint64_t frame, float value)
{
    if (data == nullptr || channel >= channels || frame >= frames) return;
    data[channel + frame * channels] = value;
}
