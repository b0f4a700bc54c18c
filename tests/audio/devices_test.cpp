/*
 * Runs the mixer on live output devices, where mixing happens on the device's own time while the
 * test thread calls the API. LiveMixer picks a driver through SDL's environment variable, starts
 * the audio layer and undoes both at the end. One test forces the fallback to the null device and
 * checks that it moves sources on; the other changes sources, buses and effects during playback on
 * the dummy driver. Sample data must outlive mixing, because buffers play straight from it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "audio/alc_device_system.h"
#include "audio/audio_bus.h"
#include "audio/audio_effect.h"
#include "audio/audio_state.h"
#include "audio/audio_system.h"
#include "core/timing.h"
#include "value/variable_names.h"

namespace {

// Runs the mixer on a real device for the life of the object.
class LiveMixer {
public:
    // The driver variable has to be set before alutInit, which opens the device, and the bus
    // registry is created before mixing can begin.
    explicit LiveMixer(const char* driver)
    {
        const char* old = std::getenv("SDL_AUDIODRIVER");
        // Copies the text, because the pointer from getenv may become invalid once setenv changes
        // the variable.
        if (old != nullptr) saved_ = old;
        setenv("SDL_AUDIODRIVER", driver, 1);
        Timing_Init();
        // The name tables are process-wide, so they are set up only if an earlier test has not
        // done it.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        AudioBusRegistry_Create();
        mainBus_ = AudioBusRegistry_GetMainBus();
        ok = alutInit(nullptr, nullptr);
        device = alcGetContextsDevice(alcGetCurrentContext());
    }
    // Closes the device first, so that mixing has ended before the registry, the main bus and the
    // context it works with go away.
    ~LiveMixer()
    {
        alcCloseDevice(device);
        AudioBusRegistry_Destroy();
        mainBus_->Free(false);
        Al_DestroyContext();
        alGetError();
        // The variable belongs to the whole process; without this step later tests would inherit
        // the driver chosen here.
        if (saved_.empty()) unsetenv("SDL_AUDIODRIVER");
        else setenv("SDL_AUDIODRIVER", saved_.c_str(), 1);
    }

    bool ok = false;
    // Public and writable, so a test can close the device early and clear the pointer before the
    // destructor uses it.
    ALCdevice* device = nullptr;

private:
    std::string saved_;
    AudioBus* mainBus_ = nullptr;
};

// Returns just the source; the buffer id is not handed out, and the caller must keep samples alive
// while the source can play.
uint32_t LoopingSource(const std::vector<int16_t>& samples)
{
    uint32_t buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    // The length is in bytes, two per sample: 48000 samples are 96000 bytes.
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<int32_t>(samples.size() * 2), 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
    alSourcei(source, AL_LOOPING, 1);
    alSourcePlay(source);
    return source;
}

}  // namespace

TEST(OutputDevices, AFailedSystemDeviceFallsBackToTheNullDeviceWhichKeepsTime)
{
    LiveMixer mixer("no-such-driver");
    ASSERT_TRUE(mixer.ok);
    // Dereferencing makes typeid report the object's actual class rather than the pointer's
    // declared type.
    EXPECT_EQ(typeid(*mixer.device), typeid(ALCdevice_null));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // the open failure was taken with the fallback
    // One second of sound is 30 blocks of 1600 frames exactly, so the position stays a multiple of
    // 1600 even after the loop wraps.
    const std::vector<int16_t> samples(48000, 1000);
    const uint32_t source = LoopingSource(samples);
    int32_t position = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls instead of sleeping for a fixed time, because the device advances by the clock. The
    // five-second limit turns a stalled device into a failed check instead of a hang.
    while (position == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alGetSourcei(source, AL_SAMPLE_OFFSET, &position);
    }
    // The null device moves sources on in whole blocks of 1600 frames.
    EXPECT_GT(position, 0);
    EXPECT_EQ(position % 1600, 0);
    EXPECT_EQ(Audio_GetOutputSampleRate(), 48000);
    // Closing here also ends playback before samples is destroyed, which happens ahead of mixer
    // because it was declared later.
    alcCloseDevice(mixer.device);
    mixer.device = nullptr;
    EXPECT_EQ(alcGetContextsDevice(alcGetCurrentContext()), nullptr);
    EXPECT_EQ(Audio_GetOutputChannels(), 2);  // the defaults without a device
}

TEST(OutputDevices, SystemDeviceMixesWhileTheGameChangesSourcesBusesAndEffects)
{
    // The buffer plays from these samples: they outlive the device's thread.
    const std::vector<int16_t> samples(4800, 1000);
    LiveMixer mixer("dummy");
    ASSERT_TRUE(mixer.ok);
    EXPECT_EQ(typeid(*mixer.device), typeid(ALCdevice_system));
    EXPECT_GT(mixer.device->frequency, 0);
    AudioBus* bus = AudioBusRegistry_CreateBus();
    AudioEffect* reverb = CreateAudioEffect(AUDIO_EFFECT_REVERB1, nullptr);
    AudioEffect* delay = CreateAudioEffect(AUDIO_EFFECT_DELAY, nullptr);
    bus->SetEffect(0, reverb);
    AudioBusRegistry_GetMainBus()->SetEffect(0, delay);
    std::vector<uint32_t> sources;
    for (int i = 0; i < 8; ++i) {
        sources.push_back(LoopingSource(samples));
        // Odd sources go through bus and its reverb; even ones stay on the main bus, which has the
        // delay.
        if (i % 2 != 0) alSourceSetBus(sources.back(), bus);
    }
    int32_t position = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Runs for at least 300 ms, then on until source 0 reports progress. The break at the end of
    // the body caps that wait at five more seconds.
    for (int round = 0; std::chrono::steady_clock::now() < deadline || position == 0; ++round) {
        const uint32_t s = sources[static_cast<size_t>(round) % sources.size()];
        alSourcef(s, AL_GAIN, static_cast<float>(round % 3) * 0.5f);
        alSource3f(s, AL_POSITION, static_cast<float>(round % 7), 0.0f, 1.0f);
        // Rounds divisible by 5 step through the eight sources in turn, since 5 and 8 share no
        // factor, so each source gets restarted during a long run.
        if (round % 5 == 0) {
            alSourcePause(s);
            alSourcePlay(s);
        }
        reverb->SetParam(1, static_cast<float>(round % 10) / 10.0f);
        delay->SetParam(1, static_cast<float>(round % 4) / 100.0f);
        bus->SetGain(static_cast<float>(round % 2));
        bus->SetBypass(round % 3 == 0);
        // Puts delay in slot 1 at rounds 0, 100, 200 and empties it at 50, 150, 250. While it is
        // there, one effect serves two buses, and the chain changes during mixing.
        if (round % 50 == 0) bus->SetEffect(1, round % 100 == 0 ? delay : nullptr);
        alGetSourcei(sources[0], AL_SAMPLE_OFFSET, &position);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(5)) break;
    }
    EXPECT_GT(position, 0);  // the device thread has been mixing all along
    // The device is still open here, so emptying slots and freeing effects and buses is exercised
    // under live mixing too.
    bus->SetEffect(0, nullptr);
    bus->SetEffect(1, nullptr);
    reverb->Free(false);
    delay->Free(false);
    bus->Free(false);
}
