/*
 * Exercises an OpenAL-style audio interface through what a caller can observe: error codes, getter
 * results, the context's buffer list and mixed output. The tests run on a shared mixer fixture,
 * which supplies helpers to fill a buffer, start a source, read its state and mix a block of
 * frames. Reading the error also clears it, so a check right after a call concerns the calls made
 * since the previous read. Some values change only with a state change or a mixed block, so the
 * order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/al_api.h"
#include "mixer_fixture.h"

using AlInterface = MixerTest;

TEST_F(AlInterface, BufferDataChecksSizeFormatAndKeepsTheCallersSamples)
{
    // Static because the buffer keeps this address rather than a copy, so the samples must outlive
    // the test body.
    static const int16_t samples[4] = {1, 2, 3, 4};
    struct Case {
        int32_t format;
        int32_t size;
        uint32_t error;
    };
    // A 16-bit stereo frame takes 4 bytes: 6 bytes hold one and a half frames, 8 hold two.
    const Case cases[] = {
        {AL_FORMAT_STEREO16, 6, AL_INVALID_VALUE},  // not a whole frame
        {AL_FORMAT_STEREO16, 8, AL_NO_ERROR},
        {AL_FORMAT_STEREO16, 0, AL_INVALID_VALUE},
        {AL_FORMAT_QUAD16, 8, AL_INVALID_ENUM},  // device-only format
        {AL_FORMAT_MONO_DOUBLE_EXT, 8, AL_NO_ERROR},
        {0x1234, 8, AL_INVALID_ENUM},
    };
    // A new buffer for each case keeps an earlier upload from influencing the next result.
    for (const Case& c : cases) {
        uint32_t id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, c.format, samples, c.size, 48000);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.format << " size " << std::dec << c.size;
    }
    uint32_t id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, AL_FORMAT_STEREO16, samples, 8, 22050);
    ALbuffer* buffer = Al_FindBuffer(alcGetCurrentContext(), id);
    ASSERT_NE(buffer, nullptr);
    // Compares addresses, not contents.
    EXPECT_EQ(buffer->data, samples);
    EXPECT_EQ(buffer->frames, 2u);
    int32_t v = 0;
    alGetBufferi(id, AL_BITS, &v);
    EXPECT_EQ(v, 16);
    alGetBufferi(id, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 22050);
    alGetBufferi(id + 100, AL_SIZE, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    // Unknown ids and id 0 name no buffer.
    alBufferData(0, AL_FORMAT_MONO16, samples, 2, 48000);
    // The upload reports an unknown buffer as a bad value, while the getter above reports a bad
    // name.
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(AlInterface, BufferWithoutSamplesOrRateIsRefused)
{
    static const int16_t samples[2] = {1, 2};
    uint32_t id = 0;
    alGenBuffers(1, &id);
    // The size is two whole mono frames, so the null pointer is the only reason to refuse.
    alBufferData(id, AL_FORMAT_MONO16, nullptr, 4, 48000);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alBufferData(id, AL_FORMAT_MONO16, samples, 4, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(AlInterface, SourceParametersAreRangeChecked)
{
    uint32_t s = 0;
    alGenSources(1, &s);
    float v = 0.0f;
    // Zero is raised to the minimum of 0.001, whereas a negative pitch is an error and leaves the
    // stored value alone.
    alSourcef(s, AL_PITCH, 0.0f);
    alGetSourcef(s, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 0.001f);
    alSourcef(s, AL_PITCH, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcef(s, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 0.001f);
    alSourcef(s, AL_MAX_GAIN, 1.5f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // NaN compares false with both limits, so a test for below minimum or above maximum alone
    // would let it pass.
    alSourcef(s, AL_CONE_INNER_ANGLE, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcei(s, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcef(s, 0x7777, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    int32_t i = 0;
    // Pitch cannot be read as an integer, but the maximum distance can; left unset, it reads as
    // the largest int.
    alGetSourcei(s, AL_PITCH, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetSourcei(s, AL_MAX_DISTANCE, &i);
    EXPECT_EQ(i, INT32_MAX);
    alGetSourcei(s, AL_SOURCE_TYPE, &i);
    EXPECT_EQ(i, AL_UNDETERMINED);
    // The error cell is read once.
    alSourcef(s, AL_GAIN, -2.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AlInterface, GainReadsBackAsAppliedOnlyAfterABlock)
{
    const std::vector<int16_t> samples(64, 1000);
    const uint32_t s = PlayDirect(Buffer(AL_FORMAT_MONO16, samples));
    alSourcef(s, AL_GAIN, 0.5f);
    float v = 0.0f;
    alGetSourcef(s, AL_GAIN, &v);
    // The getter still gives the old gain, because no block has been mixed since the change.
    EXPECT_FLOAT_EQ(v, 1.0f);
    MixFloat(16);
    alGetSourcef(s, AL_GAIN, &v);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST_F(AlInterface, BufferChangesOnlyOnStoppedOrInitialSources)
{
    const std::vector<int16_t> samples(64, 0);
    const uint32_t b = Buffer(AL_FORMAT_MONO16, samples);
    const uint32_t s = PlayDirect(b);
    // Even detaching with buffer 0 is refused while the source plays.
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Starts at 1 so that a getter that writes nothing fails the check.
    int32_t i = 1;
    alGetSourcei(s, AL_BUFFER, &i);
    EXPECT_EQ(i, 0);
}

TEST_F(AlInterface, OffsetsAreReportedOnlyWhilePlayingOrPaused)
{
    const std::vector<int16_t> samples(48000, 0);
    uint32_t s = 0;
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(Buffer(AL_FORMAT_MONO16, samples)));
    // The offset is remembered on the initial source but reads as 0 until the pause; then 0.5 s at
    // 48000 Hz gives frame 24000.
    alSourcef(s, AL_SEC_OFFSET, 0.5f);
    int32_t i = -1;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &i);
    EXPECT_EQ(i, 0);
    alSourcePause(s);
    alGetSourcei(s, AL_SAMPLE_OFFSET, &i);
    EXPECT_EQ(i, 24000);
    float seconds = 0.0f;
    alGetSourcef(s, AL_SEC_OFFSET, &seconds);
    EXPECT_FLOAT_EQ(seconds, 0.5f);
    // An offset past the end stops at the last frame boundary.
    alSourcef(s, AL_SAMPLE_OFFSET, 1e9f);
    // The result is the frame count itself, one past the last index 47999.
    alGetSourcei(s, AL_SAMPLE_OFFSET, &i);
    EXPECT_EQ(i, 48000);
}

TEST_F(AlInterface, QueueUnqueueAndRecycledSources)
{
    const std::vector<int16_t> samples(8, 0);
    const uint32_t b[2] = {Buffer(AL_FORMAT_MONO16, samples), Buffer(AL_FORMAT_MONO16, samples)};
    uint32_t s = 0;
    alGenSources(1, &s);
    alSourceQueueBuffers(s, 2, b);
    int32_t queued = 0;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 2);
    uint32_t out[2] = {};
    // Nothing has played yet, so no buffer can be taken and the queue keeps both.
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 2);
    // Stopping releases the whole queue, and the buffers come back in the order they were queued.
    alSourceStop(s);
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], b[0]);
    EXPECT_EQ(out[1], b[1]);
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);

    // A second live source shows that the id handed out again is the deleted one, not one still in
    // use.
    uint32_t other = 0;
    alGenSources(1, &other);
    alDeleteSources(1, &s);
    uint32_t again = 0;
    alGenSources(1, &again);
    EXPECT_EQ(again, s);
    EXPECT_NE(other, s);
}

TEST_F(AlInterface, DeletingABufferInUseDetachesItFromItsSources)
{
    const std::vector<int16_t> samples(32, 100);
    const uint32_t single = Buffer(AL_FORMAT_MONO16, samples);
    const uint32_t playing = PlayDirect(single);
    const uint32_t q[2] = {Buffer(AL_FORMAT_MONO16, samples), Buffer(AL_FORMAT_MONO16, samples)};
    uint32_t queued = 0;
    alGenSources(1, &queued);
    alSourceQueueBuffers(queued, 2, q);
    alSourcei(queued, AL_DIRECT_MIX, 1);
    alSourcePlay(queued);

    // Losing its only buffer stops the first source, while the queued one loses its head and plays
    // on.
    alDeleteBuffers(1, &single);
    alDeleteBuffers(1, &q[0]);
    EXPECT_EQ(State(playing), AL_STOPPED);
    int32_t count = 0;
    alGetSourcei(queued, AL_BUFFERS_QUEUED, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(State(queued), AL_PLAYING);
    // The queue goes on with the remaining buffer, and nothing reads freed memory.
    const std::vector<float> out = MixFloat(8);
    // One sample of 100 scaled by 32768; the stopped source adds nothing, or the sum would be
    // higher.
    EXPECT_NEAR(out[0], 100.0f / 32768.0f, 1e-6f);
}

TEST_F(AlInterface, ListenerAndDeviceQueries)
{
    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // A position needs three values, so the single-value setter rejects the name.
    alListenerf(AL_POSITION, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alDistanceModel(0xD009);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDistanceModel(AL_EXPONENT_DISTANCE_FADED);
    EXPECT_EQ(alcGetCurrentContext()->distanceModel, AL_EXPONENT_DISTANCE_FADED);
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "HVOpenAL Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(alcGetString(device, 0x1234), nullptr);
    EXPECT_FALSE(alutInit(nullptr, nullptr));  // one mixer per process
    int argc = 0;
    EXPECT_FALSE(alutInit(&argc, nullptr));
}

TEST_F(AlInterface, CreateBufferFromPcmTakesOnlyEightAndSixteenBitMonoOrStereo)
{
    static const uint8_t bytes[8] = {};
    EXPECT_NE(CreateBufferFromPCM(bytes, 8, 2, 16, 44100), 0u);
    EXPECT_NE(CreateBufferFromPCM(bytes, 8, 1, 8, 44100), 0u);
    int before = 0;
    // Counted after the two successful calls, so only leftovers of the failing ones could change
    // the length.
    for (ALbuffer* b = alcGetCurrentContext()->bufferHead; b != nullptr; b = b->next) ++before;
    EXPECT_EQ(CreateBufferFromPCM(bytes, 8, 3, 16, 44100), 0u);
    EXPECT_EQ(CreateBufferFromPCM(bytes, 8, 1, 24, 44100), 0u);
    // 7 bytes are not a multiple of the 4-byte stereo frame.
    EXPECT_EQ(CreateBufferFromPCM(bytes, 7, 2, 16, 44100), 0u);
    int after = 0;
    for (ALbuffer* b = alcGetCurrentContext()->bufferHead; b != nullptr; b = b->next) ++after;
    EXPECT_EQ(after, before);  // failed buffers do not stay behind
}
