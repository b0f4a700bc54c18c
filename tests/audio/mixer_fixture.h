// A running mixer whose output device is halted, so that each test mixes
// blocks itself with ALCdevice::Mix and ALCdevice::Advance at a device
// format and rate of its choosing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "audio/audio_bus.h"
#include "core/thread.h"
#include "core/timing.h"
#include "value/variable_names.h"

class MixerTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Timing_Init();
        // Buses and effects are script structs whose members need the name tables.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        ASSERT_TRUE(alutInit(nullptr, nullptr));
        device = alcGetContextsDevice(alcGetCurrentContext());
        ASSERT_NE(device, nullptr);
        device->Stop();
        if (device->thread != nullptr) device->thread->Wait();
        UseFormat(AL_FORMAT_STEREO_FLOAT32, 48000);
        AudioBusRegistry_Create();
        mainBus = AudioBusRegistry_GetMainBus();
        alGetError();
    }

    void TearDown() override
    {
        alcCloseDevice(device);
        AudioBusRegistry_Destroy();
        mainBus->Free(false);
        Al_DestroyContext();
        alGetError();
    }

    void UseFormat(int32_t format, int32_t frequency)
    {
        device->format = format;
        device->frequency = frequency;
        device->InitPanning();
    }

    // A buffer over the given samples (kept alive by the test).
    template <typename T>
    uint32_t Buffer(int32_t format, const std::vector<T>& samples, int32_t frequency = 48000)
    {
        uint32_t id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, format, samples.data(), static_cast<int32_t>(samples.size() * sizeof(T)), frequency);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return id;
    }

    // A playing source with the buffer, mixed without panning at unity gain.
    uint32_t PlayDirect(uint32_t buffer, bool looping = false)
    {
        uint32_t source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
        alSourcei(source, AL_DIRECT_MIX, 1);
        alSourcei(source, AL_LOOPING, looping ? 1 : 0);
        alSourcePlay(source);
        return source;
    }

    // One block in a float device format: mixed, then the sources moved on.
    std::vector<float> MixFloat(uint32_t frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(Al_FormatChannels(device->format)));
        device->Mix(out.data(), frames);
        device->Advance(frames);
        return out;
    }

    int32_t State(uint32_t source)
    {
        int32_t state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }

    ALCdevice* device = nullptr;
    AudioBus* mainBus = nullptr;
};
