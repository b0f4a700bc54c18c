/*
 * Drives the mixer one block at a time and checks the samples, source states and offsets that come
 * out. A test puts samples in a buffer, starts a source on it, and mixes a block that also moves
 * the source on, so consecutive blocks continue the same playback. Output is interleaved: in a
 * stereo device format frame i sits at 2 * i (left) and 2 * i + 1 (right). The device format has
 * to be chosen before a block is mixed, since it decides both the sample type and the channel
 * count. The panning table is checked on a device of its own, without a context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/al_mix.h"
#include "mixer_fixture.h"

using Mixing = MixerTest;

namespace {

// The value tells which frame it came from: 300 can only be frame 3. Keep to 328 frames or fewer,
// as frame 328 would need 32800, which int16_t cannot hold.
std::vector<int16_t> Ramp16(int frames)
{
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(i * 100);
    return v;
}

}  // namespace

TEST_F(Mixing, UnityPitchCopiesSamplesExactlyToEveryOutput)
{
    // 64 frames leave room for the 40 mixed below, so the end of the source plays no part.
    const std::vector<int16_t> samples = Ramp16(64);
    PlayDirect(Buffer(AL_FORMAT_MONO16, samples));
    const std::vector<float> out = MixFloat(32);
    // 16-bit samples are scaled by 1/32768, so frame 3 gives 300 / 32768 at both out[6] and
    // out[7].
    for (int i = 0; i < 32; ++i) {
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(2 * i)], samples[static_cast<size_t>(i)] / 32768.0f) << i;
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(2 * i + 1)], samples[static_cast<size_t>(i)] / 32768.0f) << i;
    }
    // The next block continues where this one ended.
    const std::vector<float> next = MixFloat(8);
    EXPECT_FLOAT_EQ(next[0], samples[32] / 32768.0f);
}

TEST_F(Mixing, SampleFormatsConvertToFloat)
{
    // Each buffer carries one frame more than is mixed: the final frame only
    // ever serves as the interpolation partner.
    const std::vector<uint8_t> u8 = {0, 128, 255, 64};
    // Stereo data is interleaved as well: four values are two frames, of which the first, 0.25 /
    // -0.5, is mixed.
    const std::vector<float> f32 = {0.25f, -0.5f, 0.0f, 0.0f};
    const std::vector<int16_t> st16 = {16384, -16384, 0, 0};
    UseFormat(AL_FORMAT_STEREO_FLOAT32, 48000);
    PlayDirect(Buffer(AL_FORMAT_MONO8, u8));
    PlayDirect(Buffer(AL_FORMAT_STEREO_FLOAT32, f32));
    PlayDirect(Buffer(AL_FORMAT_STEREO16, st16));
    const std::vector<float> out = MixFloat(1);
    // mono 8-bit 0 -> -1 on both; stereo float adds 0.25 / -0.5; stereo 16 adds 0.5 / -0.5.
    EXPECT_FLOAT_EQ(out[0], -1.0f + 0.25f + 0.5f);
    // The right channel sums to -2.0, which also shows that a float device format keeps sums
    // beyond -1.
    EXPECT_FLOAT_EQ(out[1], -1.0f - 0.5f - 0.5f);
}

TEST_F(Mixing, ResamplingStepsAndInterpolates)
{
    // This source has no buffer and is not started. It exists to give Mix_PositionStep a pitch
    // ratio, and adds nothing to the block mixed further down.
    uint32_t id = 0;
    alGenSources(1, &id);
    ALsource* s = Al_FindSource(alcGetCurrentContext(), id);
    // A bare buffer is enough here, because the step is checked against its frequency alone.
    ALbuffer b;
    b.frequency = 44100;
    s->params.pitchRatio = 1.0f;
    // Steps are fixed point with 16384 as one source frame per output frame. 44100 / 48000 * 16384
    // is 15052.8, and the fraction is cut off rather than rounded.
    EXPECT_EQ(Mix_PositionStep(s, &b, device), 15052u);
    b.frequency = 48000;
    EXPECT_EQ(Mix_PositionStep(s, &b, device), 16384u);

    // Half pitch: every other output frame lies halfway between two samples.
    const std::vector<int16_t> samples = {0, 1000, 2000, 3000, 4000};
    const uint32_t source = PlayDirect(Buffer(AL_FORMAT_MONO16, samples));
    alSourcef(source, AL_PITCH, 0.5f);
    const std::vector<float> out = MixFloat(6);
    // Output frame 5 reads source position 2.5, halfway between 2000 and 3000, hence 2500.
    const float expected[6] = {0, 500, 1000, 1500, 2000, 2500};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[static_cast<size_t>(2 * i)] * 32768.0f, expected[i], 0.01f) << i;
    int32_t position = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &position);
    // Six output frames at half pitch use up three source frames.
    EXPECT_EQ(position, 3);
}

TEST_F(Mixing, SourceEndsAtItsLastFrameAndStops)
{
    // A constant 8192 is 0.25 in float, so a frame that is played cannot be mistaken for silence.
    const std::vector<int16_t> samples(100, 8192);
    const uint32_t source = PlayDirect(Buffer(AL_FORMAT_MONO16, samples));
    // The block is far longer than the 100 frames of the buffer, so the end falls inside it and
    // the remainder has to stay zero.
    const std::vector<float> out = MixFloat(1600);
    EXPECT_FLOAT_EQ(out[2 * 98], 0.25f);
    EXPECT_FLOAT_EQ(out[2 * 99], 0.0f);  // the resampler stops before the final frame
    EXPECT_FLOAT_EQ(out[2 * 1599], 0.0f);
    EXPECT_EQ(State(source), AL_STOPPED);
    // Starting from -1 shows that the query really wrote the 0 a stopped source reports.
    int32_t position = -1;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &position);
    EXPECT_EQ(position, 0);
}

TEST_F(Mixing, LoopingWrapsWithinTheBlock)
{
    const std::vector<int16_t> samples = Ramp16(10);
    const uint32_t source = PlayDirect(Buffer(AL_FORMAT_MONO16, samples), true);
    const std::vector<float> out = MixFloat(25);
    // 25 frames over a buffer of 10 make two full passes and half of a third. Unlike a source that
    // ends, a looping one does play its final frame: output frame 9 is 900, and frame 10 is 0
    // again.
    for (int i = 0; i < 25; ++i)
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(2 * i)] * 32768.0f, static_cast<float>((i % 10) * 100)) << i;
    EXPECT_EQ(State(source), AL_PLAYING);
    int32_t position = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &position);
    // 25 - 2 * 10 = 5, so the offset counts within the current pass, not since the start.
    EXPECT_EQ(position, 5);
}

TEST_F(Mixing, QueuedBuffersPlayInOrderAndCountAsProcessed)
{
    // Each buffer has a level of its own, so a sample shows which of them is playing.
    const std::vector<int16_t> a(10, 1000), b(10, 2000), c(10, 3000);
    const uint32_t ids[3] = {Buffer(AL_FORMAT_MONO16, a), Buffer(AL_FORMAT_MONO16, b), Buffer(AL_FORMAT_MONO16, c)};
    uint32_t source = 0;
    alGenSources(1, &source);
    alSourceQueueBuffers(source, 3, ids);
    alSourcei(source, AL_DIRECT_MIX, 1);
    alSourcePlay(source);
    const std::vector<float> out = MixFloat(15);
    // The last frame of the first buffer is heard because another buffer follows it, and frame 10
    // is already the head of the second.
    EXPECT_FLOAT_EQ(out[2 * 9] * 32768.0f, 1000.0f);
    EXPECT_FLOAT_EQ(out[2 * 10] * 32768.0f, 2000.0f);
    int32_t processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // After 15 frames the first buffer is done and the second is halfway through, so one counts as
    // processed.
    EXPECT_EQ(processed, 1);
    // 15 + 20 frames pass the 30 queued ones. The source stops, and its last buffer then counts as
    // processed too.
    MixFloat(20);
    EXPECT_EQ(State(source), AL_STOPPED);
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 3);
    uint32_t out3[3];
    // OpenAL refuses to unqueue more buffers than have been processed, so the absence of an error
    // confirms the count of 3.
    alSourceUnqueueBuffers(source, 3, out3);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(Mixing, GainChangesRampAcrossTheNextBlockButNotAtStart)
{
    // With constant samples a change in the output can come from the gain alone. The buffer
    // outlasts the three blocks of 100 frames.
    const std::vector<float> ones(4096, 1.0f);
    const uint32_t source = PlayDirect(Buffer(AL_FORMAT_MONO_FLOAT32, ones));
    const std::vector<float> first = MixFloat(100);
    EXPECT_FLOAT_EQ(first[0], 1.0f);  // no fade-in
    alSourcef(source, AL_GAIN, 0.0f);
    const std::vector<float> fade = MixFloat(100);
    // The ramp is linear over the block and starts from the old gain: frame 0 is still 1.0, frame
    // 50 is 0.5 and frame 99 is 0.01. The new gain is fully reached at the start of the following
    // block.
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(fade[static_cast<size_t>(2 * i)], 1.0f - i / 100.0f, 1e-4f) << i;
    const std::vector<float> silent = MixFloat(100);
    EXPECT_FLOAT_EQ(silent[0], 0.0f);
}

TEST_F(Mixing, SixteenBitOutputClampsAndFloatOutputDoesNot)
{
    const std::vector<float> loud = {1.5f, -1.5f, 0.5f, 0.0f};
    uint32_t source = PlayDirect(Buffer(AL_FORMAT_MONO_FLOAT32, loud));
    UseFormat(AL_FORMAT_STEREO16, 48000);
    // Three stereo frames. Mix is called directly because MixFloat would hand it a float buffer
    // while the device format is 16-bit.
    std::vector<int16_t> out(6);
    device->Mix(out.data(), 3);
    // 1.5 would scale to 49152 and is held at 32767, -1.5 is held at -32768, and 0.5 gives 16384
    // unchanged.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[2], -32768);
    EXPECT_EQ(out[4], 16384);
    // The restart puts the source back at its head, so the float block begins with the 1.5 again.
    alSourceStop(source);
    alSourcePlay(source);
    UseFormat(AL_FORMAT_STEREO_FLOAT32, 48000);
    const std::vector<float> f = MixFloat(1);
    EXPECT_FLOAT_EQ(f[0], 1.5f);
}

TEST_F(Mixing, SourceAtTheListenerSpreadsEquallyAndPanningFollowsPosition)
{
    const std::vector<float> ones(64, 1.0f);
    uint32_t source = 0;
    // Started by hand because PlayDirect would switch panning off.
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<int32_t>(Buffer(AL_FORMAT_MONO_FLOAT32, ones)));
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSourcePlay(source);
    std::vector<float> out = MixFloat(4);
    // The power is shared equally between the two speakers: each gets 1 / sqrt(2), about 0.7071,
    // whose squares add up to 1.
    EXPECT_NEAR(out[0], 1.0f / std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(out[1], 1.0f / std::sqrt(2.0f), 1e-5f);

    // Far to the right (relative x = +10, inverse-clamped attenuation 0.1): only the right speaker.
    alSource3f(source, AL_POSITION, 10.0f, 0.0f, 0.0f);
    // A freshly started source takes its gains at once. Without the restart the move would ramp
    // across the block, and frame 0 would still carry the old gains.
    alSourceStop(source);
    alSourcePlay(source);
    out = MixFloat(4);
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.1f, 1e-5f);
}

TEST_F(Mixing, ChannelWeightsAndSevenChannelDevices)
{
    // The arguments run source channels, device channels, source channel, output channel. Stereo
    // into mono takes half of each side, while with more outputs a source channel goes whole to an
    // output or not at all.
    EXPECT_FLOAT_EQ(ChannelWeight(2, 1, 1, 0), 0.5f);
    EXPECT_FLOAT_EQ(ChannelWeight(2, 6, 0, 4), 1.0f);
    EXPECT_FLOAT_EQ(ChannelWeight(2, 6, 1, 4), 0.0f);
    EXPECT_FLOAT_EQ(ChannelWeight(2, 8, 1, 7), 1.0f);
    EXPECT_FLOAT_EQ(ChannelWeight(2, 7, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(ChannelWeight(1, 7, 0, 6), 1.0f);

    // Seven output channels: stereo has weight 0 there and is silent, whereas mono reaches all
    // seven at full weight.
    UseFormat(AL_FORMAT_61CHN32, 48000);
    const std::vector<float> stereo(8, 0.5f), mono(4, 0.5f);
    const uint32_t s1 = PlayDirect(Buffer(AL_FORMAT_STEREO_FLOAT32, stereo));
    std::vector<float> out = MixFloat(2);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.0f);
    alSourceStop(s1);
    PlayDirect(Buffer(AL_FORMAT_MONO_FLOAT32, mono));
    out = MixFloat(2);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST_F(Mixing, UnmixableFormatsStaySilentButMoveOn)
{
    const std::vector<double> doubles(16, 0.5);
    const uint32_t source = PlayDirect(Buffer(AL_FORMAT_MONO_DOUBLE_EXT, doubles));
    const std::vector<float> out = MixFloat(8);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.0f);
    // Eight of the sixteen frames have gone by, so the source must not have ended, even though its
    // format adds nothing to the output.
    EXPECT_EQ(State(source), AL_PLAYING);
}

TEST_F(Mixing, MaskedSourcesAreSilentAndNothingMixesWithoutAMainBus)
{
    const std::vector<float> ones(16, 1.0f);
    const uint32_t source = PlayDirect(Buffer(AL_FORMAT_MONO_FLOAT32, ones));
    // Mask 2 lacks the lowest bit and mask 3 has it, which decides between silence and full level
    // here. The change takes effect on the first frame, without a ramp.
    alSourceSetListenerMask(source, 2);
    std::vector<float> out = MixFloat(4);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    alSourceSetListenerMask(source, 3);
    out = MixFloat(4);
    EXPECT_FLOAT_EQ(out[0], 1.0f);

    AudioBusRegistry_Destroy();
    // 7.0 marks the output as untouched: without a main bus Mix returns without even clearing it.
    std::vector<float> untouched(8, 7.0f);
    device->Mix(untouched.data(), 4);
    EXPECT_FLOAT_EQ(untouched[0], 7.0f);
    AudioBusRegistry_Create();
    // The old main bus is freed through the fixture's pointer before that is replaced. TearDown
    // then destroys the new registry and frees the new bus, so neither bus is freed twice.
    mainBus->Free(false);
    mainBus = AudioBusRegistry_GetMainBus();
}

TEST(PanningTable, StereoQuadAndSurroundRows)
{
    ALCdevice device;
    device.format = AL_FORMAT_STEREO16;
    device.InitPanning();
    // Rows run clockwise from straight ahead, 128 to a quarter turn: 0 is front, 128 right, 256
    // behind and 384 left.
    EXPECT_NEAR(device.panning[0][SPEAKER_FRONT_LEFT], 0.7071f, 1e-4f);
    EXPECT_NEAR(device.panning[0][SPEAKER_FRONT_RIGHT], 0.7071f, 1e-4f);
    EXPECT_NEAR(device.panning[128][SPEAKER_FRONT_RIGHT], 1.0f, 1e-4f);
    EXPECT_NEAR(device.panning[128][SPEAKER_FRONT_LEFT], 0.0f, 1e-4f);
    EXPECT_NEAR(device.panning[384][SPEAKER_FRONT_LEFT], 1.0f, 1e-4f);
    // Stereo has no rear speakers, so a sound behind is shared between both sides just like one in
    // front.
    EXPECT_NEAR(device.panning[256][SPEAKER_FRONT_LEFT], 0.7071f, 1e-4f);
    EXPECT_NEAR(device.panning[256][SPEAKER_FRONT_RIGHT], 0.7071f, 1e-4f);

    device.format = AL_FORMAT_51CHN16;
    // The table is rebuilt in the same device, so values left from the stereo layout must be
    // overwritten.
    device.InitPanning();
    EXPECT_EQ(device.speakerCount, 6);
    EXPECT_NEAR(device.panning[0][SPEAKER_FRONT_CENTER], 1.0f, 1e-4f);
    for (auto& row : device.panning) EXPECT_EQ(row[SPEAKER_LOW_FREQUENCY], 0.0f);

    device.format = AL_FORMAT_MONO16;
    device.InitPanning();
    for (auto& row : device.panning) EXPECT_EQ(row[SPEAKER_FRONT_CENTER], 1.0f);

    // The first argument points ahead and the second to the right. A zero direction has no angle
    // and falls back to row 0.
    EXPECT_EQ(PanningPosition(1.0f, 0.0f), 0);
    EXPECT_EQ(PanningPosition(0.0f, 1.0f), 128);
    EXPECT_EQ(PanningPosition(-1.0f, 0.0f), 256);
    EXPECT_EQ(PanningPosition(0.0f, -1.0f), 384);
    EXPECT_EQ(PanningPosition(0.0f, 0.0f), 0);
}

TEST_F(Mixing, HighPitchOverTinyBuffersNeverReadsPastThem)
{
    const std::vector<int16_t> two = {1000, 2000};
    const uint32_t looping = PlayDirect(Buffer(AL_FORMAT_MONO16, two), true);
    alSourcef(looping, AL_PITCH, 3.0f);
    std::vector<float> out = MixFloat(8);
    // A step of 3 in a loop of 2 frames lands on positions 0, 3, 6, 9, which wrap to 0, 1, 0, 1,
    // so the two samples alternate.
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[static_cast<size_t>(2 * i)] * 32768.0f, i % 2 ? 2000.0f : 1000.0f) << i;
    EXPECT_EQ(State(looping), AL_PLAYING);
    // Has to be silent from here on, or it would add to the zero expected at the end.
    alSourceStop(looping);

    // Single-frame buffers passed over several at a time finish the queue.
    const std::vector<int16_t> one = {500};
    const uint32_t ids[3] = {Buffer(AL_FORMAT_MONO16, one), Buffer(AL_FORMAT_MONO16, one), Buffer(AL_FORMAT_MONO16, one)};
    uint32_t queued = 0;
    alGenSources(1, &queued);
    alSourceQueueBuffers(queued, 3, ids);
    alSourcei(queued, AL_DIRECT_MIX, 1);
    // At 2.5 frames per step the second output frame already lies in the third buffer and the next
    // is past the queue, so one step has to pass over whole buffers.
    alSourcef(queued, AL_PITCH, 2.5f);
    alSourcePlay(queued);
    MixFloat(8);
    EXPECT_EQ(State(queued), AL_STOPPED);
    int32_t processed = 0;
    alGetSourcei(queued, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 3);

    // A buffer that never received samples plays nothing and stops.
    uint32_t empty = 0;
    alGenBuffers(1, &empty);
    // Looping is set on purpose: with no frames to wrap around in, the source must stop instead of
    // looping forever.
    const uint32_t silent = PlayDirect(empty, true);
    out = MixFloat(4);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_EQ(State(silent), AL_STOPPED);
}
