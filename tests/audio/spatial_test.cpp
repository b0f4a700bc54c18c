#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/al_mix.h"
#include "audio/alc_device_system.h"
#include "audio/audio_state.h"
#include "audio/audio_system.h"
#include "mixer_fixture.h"

using Spatial = MixerTest;

namespace {

SourceParams Params(ALsource* s, ALCdevice* device)
{
    SourceParams p;
    ALsource_CalcParams(s, alcGetCurrentContext(), device, 1.0f, &p);
    return p;
}

}  // namespace

TEST_F(Spatial, DistanceModelsAttenuate)
{
    uint32_t id = 0;
    alGenSources(1, &id);
    ALsource* s = Al_FindSource(alcGetCurrentContext(), id);
    s->directMix = true;  // the gain without panning
    s->referenceDistance = 2.0f;
    s->maxDistance = 10.0f;
    s->position[0] = 4.0f;  // listener at the origin
    const float faded = std::pow(0.75f, 0.4f) * 0.5f;
    struct Case {
        int32_t model;
        float distance;
        float gain;
    };
    const Case cases[] = {
        {AL_INVERSE_DISTANCE, 4, 0.5f},          {AL_INVERSE_DISTANCE_CLAMPED, 1, 1.0f},
        {AL_LINEAR_DISTANCE, 4, 0.75f},          {AL_LINEAR_DISTANCE_CLAMPED, 20, 0.0f},
        {AL_EXPONENT_DISTANCE, 4, 0.5f},         {AL_EXPONENT_DISTANCE_CLAMPED, 40, 0.2f},
        {AL_INVERSE_DISTANCE_FADED, 4, faded},   {AL_EXPONENT_DISTANCE_FADED, 4, faded},
        {AL_INVERSE_DISTANCE_FADED, 10, 0.0f},   {AL_NONE, 4, 1.0f},
    };
    for (const Case& c : cases) {
        s->distanceModel = c.model;
        s->position[0] = c.distance;
        EXPECT_NEAR(Params(s, device).gains[0], c.gain, 1e-5f) << std::hex << c.model << std::dec << " at " << c.distance;
    }
}

TEST_F(Spatial, ConeGainAndDopplerPitch)
{
    uint32_t id = 0;
    alGenSources(1, &id);
    ALsource* s = Al_FindSource(alcGetCurrentContext(), id);
    s->directMix = true;
    s->distanceModel = AL_NONE;
    s->position[2] = -5.0f;  // ahead of the listener, which faces -z
    s->coneInnerAngle = 30.0f;
    s->coneOuterAngle = 90.0f;
    s->coneOuterGain = 0.25f;
    s->direction[2] = -1.0f;  // pointing away from the listener
    EXPECT_NEAR(Params(s, device).gains[0], 0.25f, 1e-6f);
    s->direction[2] = 1.0f;  // pointing at the listener
    EXPECT_NEAR(Params(s, device).gains[0], 1.0f, 1e-6f);

    s->directMix = false;
    s->velocity[2] = 34.33f;  // toward the listener at a tenth of the speed of sound
    EXPECT_NEAR(Params(s, device).pitchRatio, 343.3f / (343.3f - 34.33f), 1e-4f);
    s->velocity[2] = -34.33f;
    EXPECT_LT(Params(s, device).pitchRatio, 1.0f);
    s->dopplerFactor = 0.0f;
    EXPECT_EQ(Params(s, device).pitchRatio, 1.0f);
}

TEST_F(Spatial, ASourceStartedDuringATickBeginsLaterInTheBlock)
{
    const std::vector<float> ones(48000, 1.0f);
    const uint32_t buffer = Buffer(AL_FORMAT_MONO_FLOAT32, ones);
    MixFloat(1600);  // sets the last mix time
    const int64_t mixed = Timing_Time();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Audio_Tick();
    // The start offset is wall-clock time since the last mix: a machine that stalls for a whole
    // block between the two leaves nothing to measure.
    if (Audio_GetTickTime() - mixed >= 30000) GTEST_SKIP() << "the test thread stalled for a whole block";
    const uint32_t source = PlayDirect(buffer);
    const std::vector<float> out = MixFloat(1600);
    size_t first = 0;
    while (first < 1600 && out[2 * first] == 0.0f) ++first;
    EXPECT_GE(first, 200u);  // at least 5 ms into the block at 48 kHz
    ASSERT_LT(first, 1600u);
    EXPECT_FLOAT_EQ(out[2 * first], 1.0f);
    int32_t position = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &position);
    EXPECT_EQ(static_cast<size_t>(position), 1600 - first);
}

TEST(CaptureRing, StoresSilenceUntilCapturingAndDropsWhatDoesNotFit)
{
    ALCdevice_capture device("none");
    device.CaptureOpen(16000, 8);  // a ring of 8 samples holds 7
    EXPECT_FALSE(device.IsOpen());
    const int16_t samples[5] = {1, 2, 3, 4, 5};
    device.Store(samples, 2);
    EXPECT_EQ(device.AvailableSamples(), 2u);
    int16_t out[8] = {};
    device.CaptureSamples(out, 8);
    EXPECT_EQ(out[0], 0);  // not capturing: silence
    device.CaptureStart();
    device.Store(samples, 5);
    device.Store(samples, 5);
    EXPECT_EQ(device.AvailableSamples(), 7u);
    device.CaptureSamples(out, 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    out[4] = -1;
    device.CaptureSamples(out, 8);
    EXPECT_EQ(out[4], -1);  // only whole samples are delivered
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[3], 2);  // the second store wrapped and was cut after two whole samples
    EXPECT_EQ(device.AvailableSamples(), 0u);
    // Later samples still line up.
    device.Store(samples, 3);
    device.CaptureSamples(out, 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(alcCaptureOpenDevice("no such microphone", 16000, AL_FORMAT_MONO16, 32000), nullptr);
}
