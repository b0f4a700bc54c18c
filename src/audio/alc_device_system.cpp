/*
 * Connects the device classes to the platform's audio streams through two callbacks. For playback,
 * the stream asks for frames and PullBlock mixes them straight into its buffer. For capture,
 * PushSamples hands samples to Store, which writes them to a byte ring that CaptureSamples
 * empties. The ring, its positions and the capturing flag are shared between threads under
 * ringLock_.
 */
#include "audio/alc_device_system.h"

#include <algorithm>
#include <cstring>

#include "audio/al_api.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "platform/audio/audio_device.h"

namespace {

// Mix must come before Advance, or the block would start from positions already moved on.
void PullBlock(void* user, void* destination, uint32_t frames)
{
    auto* device = static_cast<ALCdevice*>(user);
    device->Mix(destination, frames);
    device->Advance(frames);
}

void PushSamples(void* user, const int16_t* samples, uint32_t count)
{
    static_cast<ALCdevice_capture*>(user)->Store(samples, count);
}

int32_t FloatFormatFor(int32_t channels)
{
    switch (channels) {
    case 2: return AL_FORMAT_STEREO_FLOAT32;
    case 4: return AL_FORMAT_QUAD32;
    case 6: return AL_FORMAT_51CHN32;
    case 7: return AL_FORMAT_61CHN32;
    case 8: return AL_FORMAT_71CHN32;
    default: return AL_FORMAT_MONO_FLOAT32;
    }
}

}  // namespace

ALCdevice_system::~ALCdevice_system()
{
    AudioStream_Close(stream_);
}

// Takes over the rate and channel count the stream really obtained, so InitPanning has to run
// afterwards. On failure the error set here makes alcOpenDevice fall back to the null device.
void ALCdevice_system::Open(const char*)
{
    AudioStreamFormat obtained;
    std::string error;
    stream_ = AudioOutput_Open(PullBlock, this, &obtained, &error);
    if (stream_ == nullptr) {
        OutputConsole->Output("Audio output: %s\n", error.c_str());
        Al_SetError(AL_INVALID_VALUE);
        return;
    }
    frequency = obtained.frequency;
    format = FloatFormatFor(obtained.channels);
    updateCount = 1;
}

void ALCdevice_system::Close()
{
    AudioStream_Close(stream_);
    // Cleared so that the destructor does not hand over the same stream again.
    stream_ = nullptr;
}

void ALCdevice_system::Start()
{
    AudioStream_Resume(stream_);
}

void ALCdevice_system::Stop()
{
    AudioStream_Pause(stream_);
}

// The stream goes first because its callback writes into the ring.
ALCdevice_capture::~ALCdevice_capture()
{
    AudioStream_Close(stream_);
    MemoryManager::Free(ring_);
}

// The ring is ready before the stream opens, and the lock is released by then so that the new
// stream's callback can take it. 32000 samples make 64000 bytes.
void ALCdevice_capture::CaptureOpen(uint32_t rate, uint32_t samples)
{
    {
        MutexScope<Mutex> hold(ringLock_);
        MemoryManager::Free(ring_);
        ringSize_ = static_cast<uint64_t>(samples) * 2u;
        ring_ = static_cast<uint8_t*>(MemoryManager::Alloc(ringSize_ > 0 ? ringSize_ : 2, true));
        if (ringSize_ == 0) ringSize_ = 2;
        readPos_ = 0;
        writePos_ = 0;
    }
    frequency = static_cast<int32_t>(rate);
    format = AL_FORMAT_MONO16;
    stream_ = AudioCapture_Open(name_.c_str(), static_cast<int32_t>(rate), PushSamples, this);
}

void ALCdevice_capture::CaptureClose()
{
    AudioStream_Close(stream_);
    stream_ = nullptr;
}

void ALCdevice_capture::CaptureStart()
{
    MutexScope<Mutex> hold(ringLock_);
    capturing_ = true;
}

void ALCdevice_capture::CaptureStop()
{
    MutexScope<Mutex> hold(ringLock_);
    capturing_ = false;
}

// One byte is held back so that a full ring differs from an empty one; with whole samples, 64000
// bytes hold 63998. When the ring is full, new samples are dropped and the old ones stay.
void ALCdevice_capture::Store(const int16_t* samples, uint32_t count)
{
    MutexScope<Mutex> hold(ringLock_);
    if (ring_ == nullptr) return;
    // Whole samples only, so the ring never drifts by half a sample.
    const uint64_t free = ((ringSize_ + readPos_ - writePos_ - 1) % ringSize_) & ~uint64_t{1};
    const uint64_t bytes = std::min<uint64_t>(free, static_cast<uint64_t>(count) * 2u);
    const auto* source = reinterpret_cast<const uint8_t*>(samples);
    for (uint64_t i = 0; i < bytes; ++i) {
        ring_[writePos_] = capturing_ ? source[i] : 0;
        writePos_ = static_cast<uint32_t>((writePos_ + 1) % ringSize_);
    }
}

// Returns no count and leaves the rest of the destination untouched when fewer samples are stored,
// so ask AvailableSamples first.
void ALCdevice_capture::CaptureSamples(void* destination, uint32_t samples)
{
    MutexScope<Mutex> hold(ringLock_);
    if (ring_ == nullptr || destination == nullptr) return;
    // Adding the size first keeps the unsigned difference from wrapping: read 63990 and write 10
    // in 64000 bytes give 20 bytes, or 10 samples.
    const uint64_t available = ((ringSize_ + writePos_ - readPos_) % ringSize_) & ~uint64_t{1};
    const uint64_t bytes = std::min<uint64_t>(available, static_cast<uint64_t>(samples) * 2u);
    auto* out = static_cast<uint8_t*>(destination);
    for (uint64_t i = 0; i < bytes; ++i) {
        out[i] = ring_[readPos_];
        readPos_ = static_cast<uint32_t>((readPos_ + 1) % ringSize_);
    }
}

uint32_t ALCdevice_capture::AvailableSamples()
{
    MutexScope<Mutex> hold(ringLock_);
    if (ring_ == nullptr) return 0;
    return static_cast<uint32_t>(((ringSize_ + writePos_ - readPos_) % ringSize_) / 2u);
}
