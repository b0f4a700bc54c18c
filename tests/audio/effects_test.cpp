/*
 * Checks the effect processors by feeding them short synthetic signals, then the effect objects
 * and buses that drive them. The first tests construct processors directly from parameter vectors
 * and compare exact output samples. The later ones go through AudioEffect, which clamps and stores
 * parameters and passes them on to one processor per bus slot it occupies. Processors keep state
 * between calls, such as delay lines, phases and gliding levels, so the order of the blocks
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/audio_bus.h"
#include "audio/audio_effect.h"
#include "audio/effect_processors.h"
#include "mixer_fixture.h"

namespace {

// A processor built from the type's defaults with some parameters replaced.
template <typename P>
P Make(int32_t type, std::initializer_list<std::pair<int, float>> changes)
{
    const AudioEffectTypeInfo* info = AudioEffect_TypeInfo(type);
    std::vector<float> params;
    for (int i = 0; i < info->paramCount; ++i) params.push_back(info->params[i].defaultValue);
    for (auto [index, value] : changes) params[static_cast<size_t>(index)] = value;
    return P(params);
}

// Only the first channel of the first frame is set, so sound turning up in another channel has
// leaked across. There must be at least one frame and one channel.
std::vector<float> Impulse(size_t frames, size_t channels)
{
    std::vector<float> v(frames * channels, 0.0f);
    v[0] = 1.0f;
    return v;
}

}  // namespace

TEST(GainStage, SmoothsTowardItsTarget)
{
    GainProcessor stage;
    stage.SetParam(1, 0.0f);
    std::vector<float> block(2 * 480, 1.0f);
    stage.Process(block.data(), 2, 480);
    const float c = std::exp(kSmoothExponent240);
    // The level starts at 1 and is multiplied by c once per frame when the target is 0. Both
    // channels of a frame share that step, so left and right are equal, and frame 239 has had 240
    // steps.
    EXPECT_NEAR(block[0], c, 1e-6f);
    EXPECT_NEAR(block[1], c, 1e-6f);
    EXPECT_NEAR(block[2 * 239], std::pow(c, 240.0f), 1e-5f);  // about e^-2pi after 240 frames
    EXPECT_GT(block[2 * 100], 0.05f);                        // a fade, not a cut
    // A negative gain would flip the signal's sign; the target stops at 0 instead.
    stage.SetParam(1, -1.0f);
    EXPECT_EQ(stage.smoother.target, 0.0f);
}

TEST(Bitcrusher, QuantisesHoldsAndClamps)
{
    // Index 3 at 2 leaves two bits. The expected values match a signed range of -2 to 1, where
    // positives scale by 1 and negatives by 2: 0.7 rounds to 1, while -0.3 becomes -0.6, rounds to
    // -1 and comes back as -0.5. The last two inputs lie outside the range and end at 1 and -1.
    auto coarse = Make<BitcrusherProcessor>(AUDIO_EFFECT_BITCRUSHER, {{2, 1}, {3, 2}, {4, 1}});
    const float in[] = {0.7f, 0.2f, -0.3f, -0.8f, 1.7f, -3.0f};
    const float expected[] = {1.0f, 0.0f, -0.5f, -1.0f, 1.0f, -1.0f};
    for (size_t i = 0; i < 6; ++i) {
        float sample = in[i];
        coarse.Process(&sample, 1, 1);
        EXPECT_NEAR(sample, expected[i], 1e-5f) << in[i];
    }

    // Index 2 at 4 holds a sample for four frames: 0.1 covers frames 0 to 3, then the fifth input,
    // 0.5, covers 4 to 7. Sixteen bits keep rounding below the tolerance, so only the hold shows.
    auto held = Make<BitcrusherProcessor>(AUDIO_EFFECT_BITCRUSHER, {{2, 4}, {3, 16}, {4, 1}});
    std::vector<float> ramp(8);
    for (size_t i = 0; i < 8; ++i) ramp[i] = 0.1f * static_cast<float>(i + 1);
    held.Process(ramp.data(), 1, 8);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(ramp[i], 0.1f, 1e-4f) << i;
    for (size_t i = 4; i < 8; ++i) EXPECT_NEAR(ramp[i], 0.5f, 1e-4f) << i;

    // Index 0 is the bypass switch. The comparison is exact because a bypassed sample must not be
    // quantised at all.
    auto bypassed = Make<BitcrusherProcessor>(AUDIO_EFFECT_BITCRUSHER, {{0, 1}});
    float untouched = 0.123f;
    bypassed.Process(&untouched, 1, 1);
    EXPECT_EQ(untouched, 0.123f);
}

TEST(Delay, EchoesAFrameLateAndRepeatsWithFullFeedback)
{
    // Index 1 is the time, 2 the feedback and 3 the mix. Even at time 0 the echo comes one frame
    // late, and with the mix at 1 no dry signal is heard, so frame 0 is silent.
    auto late = Make<DelayProcessor>(AUDIO_EFFECT_DELAY, {{1, 0}, {2, 0}, {3, 1}});
    std::vector<float> block = Impulse(4, 2);
    block[1] = 0.5f;
    late.Process(block.data(), 2, 4);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(block[2], 1.0f);
    EXPECT_EQ(block[3], 0.5f);
    EXPECT_EQ(block[4], 0.0f);

    // With feedback 1 the echo re-enters the line at full strength and comes back in each later
    // frame.
    auto repeating = Make<DelayProcessor>(AUDIO_EFFECT_DELAY, {{1, 0}, {2, 1}, {3, 1}});
    block = Impulse(6, 2);
    repeating.Process(block.data(), 2, 6);
    for (size_t f = 1; f < 6; ++f) EXPECT_EQ(block[2 * f], 1.0f) << f;

    // While bypassed the line keeps filling, so the echo follows once bypass ends.
    auto filling = Make<DelayProcessor>(AUDIO_EFFECT_DELAY, {{0, 1}, {1, 0}, {2, 0}, {3, 1}});
    // The bypassed impulse comes through dry and is also written to the line. The next frame has
    // silent input, so the 1.0 heard then can only come from the line.
    block = Impulse(1, 2);
    filling.Process(block.data(), 2, 1);
    EXPECT_EQ(block[0], 1.0f);
    filling.SetParam(0, 0.0f);
    block.assign(2, 0.0f);
    filling.Process(block.data(), 2, 1);
    EXPECT_EQ(block[0], 1.0f);
}

// Five seconds at 48000 Hz are 240000 frames, plus one for the extra frame of lateness, so the
// impulse returns at frame 240001. The block has 240002 frames to include that index.
TEST(Delay, LongestTimeFitsTheLine)
{
    auto longest = Make<DelayProcessor>(AUDIO_EFFECT_DELAY, {{1, 5}, {2, 0}, {3, 1}});
    EXPECT_EQ(longest.line.frames, 240001u);
    std::vector<float> block = Impulse(240002, 2);
    longest.Process(block.data(), 2, 240002);
    EXPECT_EQ(block[2 * 240001], 1.0f);
    EXPECT_EQ(block[2 * 240000], 0.0f);
}

TEST(Filters, PassAndStopByFrequency)
{
    struct Case {
        int32_t type;
        bool alternating;  // Nyquist when set, DC otherwise
        float expected;
    };
    const Case cases[] = {
        {AUDIO_EFFECT_LPF2, false, 1.0f},
        {AUDIO_EFFECT_LPF2, true, 0.0f},
        {AUDIO_EFFECT_HPF2, false, 0.0f},
        {AUDIO_EFFECT_HPF2, true, 1.0f},
    };
    for (const Case& c : cases) {
        const AudioEffectTypeInfo* info = AudioEffect_TypeInfo(c.type);
        std::vector<float> params = {0.0f, info->params[1].defaultValue, 0.7071f};
        BiquadProcessor filter(params, c.type == AUDIO_EFFECT_HPF2);
        std::vector<float> block(4000);
        // Alternating 1 and -1 is the highest frequency a sample rate can carry; a constant 1 is
        // the lowest.
        for (size_t i = 0; i < block.size(); ++i) block[i] = c.alternating && (i & 1) ? -1.0f : 1.0f;
        filter.Process(block.data(), 1, block.size());
        // Only the last of 4000 samples counts, since the filter needs time to settle. The sign is
        // dropped because the last alternating input is -1.
        EXPECT_NEAR(std::fabs(block.back()), c.expected, 0.01f) << c.type << " alternating " << c.alternating;
    }
    // A step first moves a high-pass the same way as the input.
    BiquadProcessor high({0.0f, 1500.0f, 1.5f}, true);
    float step = 1.0f;
    high.Process(&step, 1, 1);
    EXPECT_GT(step, 0.0f);
}

TEST(Reverb, ImpulseReturnsThroughTheFirstCombAndFourAllPasses)
{
    auto reverb = Make<Reverb1Processor>(AUDIO_EFFECT_REVERB1, {{3, 1}});
    std::vector<float> block = Impulse(1200, 2);
    reverb.Process(block.data(), 2, 1200);
    // The reverb's shortest path is 1116 frames, so the left channel must be exactly silent until
    // then.
    for (size_t f = 0; f < 1116; ++f) ASSERT_EQ(block[2 * f], 0.0f) << f;
    EXPECT_NEAR(block[2 * 1116], 0.015f, 1e-7f);
    // The right input is silent and stays so for the whole block, which shows that the left
    // impulse does not cross over.
    for (size_t f = 0; f < 1200; ++f) ASSERT_EQ(block[2 * f + 1], 0.0f) << f;

    reverb.SetParam(1, 0.5f);
    reverb.SetParam(2, 1.0f);
    // Feedback is read from comb 0 and damping from comb 15, so a parameter update has to reach
    // further than the first comb.
    EXPECT_NEAR(reverb.combs[0].feedback, 0.84f, 1e-6f);
    EXPECT_NEAR(reverb.combs[15].damp, 0.4f, 1e-6f);
}

TEST(Tremolo, WaveformsShapeTheLevel)
{
    // A rate of 0 keeps the oscillator at its starting phase, so a single sample shows where a
    // waveform begins: shape 0 at full level, shape 1 at silence.
    auto still = Make<TremoloProcessor>(AUDIO_EFFECT_TREMOLO, {{1, 0}, {4, 0}});
    float sample = 1.0f;
    still.Process(&sample, 1, 1);
    EXPECT_FLOAT_EQ(sample, 1.0f);
    auto silent = Make<TremoloProcessor>(AUDIO_EFFECT_TREMOLO, {{1, 0}, {4, 1}});
    sample = 1.0f;
    silent.Process(&sample, 1, 1);
    EXPECT_FLOAT_EQ(sample, 0.0f);

    // Square at 1 Hz: silent for the first half second, full for the second;
    // the right channel half a period ahead.
    auto square = Make<TremoloProcessor>(AUDIO_EFFECT_TREMOLO, {{1, 1}, {3, 0.5f}, {4, 3}});
    // One period at 1 Hz is 48000 frames, so frame 1000 lies in the first half and frame 30000 in
    // the second, both well away from the switch at 24000.
    std::vector<float> block(2 * 48000, 1.0f);
    square.Process(block.data(), 2, 48000);
    EXPECT_FLOAT_EQ(block[2 * 1000], 0.0f);
    EXPECT_FLOAT_EQ(block[2 * 1000 + 1], 1.0f);
    EXPECT_FLOAT_EQ(block[2 * 30000], 1.0f);
    EXPECT_FLOAT_EQ(block[2 * 30000 + 1], 0.0f);

    // The shape is a whole number, so 2.7 is cut down to 2 and not rounded to 3.
    square.SetParam(4, 2.7f);
    EXPECT_EQ(square.oscillators[0].shape, 2);
    const float before = square.oscillators[1].phase;
    // The offset goes from 0.5 to 1.0, and the running phase moves by that difference, wrapped
    // below 1, instead of restarting. Only the second oscillator is shifted; the first keeps
    // offset 0.
    square.SetParam(3, 1.0f);
    EXPECT_NEAR(square.oscillators[1].phase, std::fmod(before + 0.5f, 1.0f), 1e-5f);
    EXPECT_EQ(square.oscillators[0].offset, 0.0f);
}

TEST(EffectParams, StoredClampedAndFloored)
{
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    AudioEffect* crusher = CreateAudioEffect(AUDIO_EFFECT_BITCRUSHER, nullptr);
    ASSERT_NE(crusher, nullptr);
    EXPECT_EQ(crusher->objectKind, OBJECT_KIND_AUDIO_EFFECT);
    EXPECT_FLOAT_EQ(crusher->params[4], 0.8f);
    struct Case {
        int32_t index;
        float value;
        float stored;
    };
    // Index 2 drops its fraction, index 3 stops at 16, index 1 has a floor of 0 but lets 1e30
    // through, and the bypass switch tops out at 1. The stored value is the one after these rules.
    const Case cases[] = {{2, 7.9f, 7.0f}, {3, 40.0f, 16.0f}, {1, -1.0f, 0.0f}, {1, 1e30f, 1e30f}, {0, 5.0f, 1.0f}};
    for (const Case& c : cases) {
        crusher->SetParam(c.index, c.value);
        EXPECT_EQ(crusher->params[static_cast<size_t>(c.index)], c.stored) << c.index << " " << c.value;
    }
    crusher->Free(false);

    AudioEffect* delay = CreateAudioEffect(AUDIO_EFFECT_DELAY, nullptr);
    EXPECT_FLOAT_EQ(delay->params[1], 0.2f);
    EXPECT_FLOAT_EQ(delay->params[2], 0.5f);
    EXPECT_FLOAT_EQ(delay->params[3], 0.35f);
    EXPECT_EQ(delay->params[0], 0.0f);
    delay->Free(false);

    // 7 is not a known type, and both factories answer null instead of making an object.
    EXPECT_EQ(CreateAudioEffect(7, nullptr), nullptr);
    EXPECT_EQ(CreateAudioEffectProcessor(7, {}), nullptr);
}

using EffectsOnBuses = MixerTest;

TEST_F(EffectsOnBuses, FilterCutoffIsBoundByTheDeviceRate)
{
    AudioEffect* high = CreateAudioEffect(AUDIO_EFFECT_HPF2, nullptr);
    // The upper limit is the lower of 20000 Hz and half the device rate: 48000 still allows 20000,
    // while 32000 allows 16000. The lower limit is 10 Hz. The rate has to be set before SetParam,
    // because the limit is applied when the value is stored.
    for (auto [rate, value, stored] : {std::tuple{48000, 30000.0f, 20000.0f}, std::tuple{32000, 30000.0f, 16000.0f},
                                       std::tuple{44100, 5.0f, 10.0f}}) {
        UseFormat(AL_FORMAT_STEREO_FLOAT32, rate);
        high->SetParam(1, value);
        EXPECT_EQ(high->params[1], stored) << rate;
    }
    high->Free(false);
}

TEST_F(EffectsOnBuses, BusGraphRunsChainsOnlyWhereEmittersAreRouted)
{
    AudioBus* bus = AudioBusRegistry_CreateBus();
    AudioEffect* half = CreateAudioEffect(AUDIO_EFFECT_GAIN, nullptr);  // gain 0.5
    bus->SetEffect(0, half);
    mainBus->SetEffect(1, half);
    // One effect in two slots has two processors, so each bus keeps its own running state.
    ASSERT_EQ(half->processors.size(), 2u);

    // Mixes a single mono frame. PrepareBuffers has to come first, as it gives the bus buffers
    // room for the samples written next.
    auto run = [&](float busInput, float mainInput) {
        AudioBusRegistry_PrepareBuffers(1, 1);
        bus->buffer.data[0] = busInput;
        mainBus->buffer.data[0] = mainInput;
        AudioSampleBuffer out;
        out.Resize(1, 1);
        AudioBusRegistry_MixBuses(out, 1, 1);
        return out.data[0];
    };
    // No emitter on the bus: it passes through; the main bus always runs its chain.
    EXPECT_FLOAT_EQ(run(1.0f, 0.0f), 0.5f);
    // The list only has to be non-empty for the chain to run. The signal is then halved on the bus
    // and again on the main bus: 1.0 * 0.5 * 0.5 = 0.25.
    bus->emitters.push_back(nullptr);  // one routed emitter
    EXPECT_FLOAT_EQ(run(1.0f, 0.0f), 0.25f);
    bus->bypass = true;
    mainBus->bypass = true;
    // With both chains bypassed the two inputs simply add up: 1 + 1 = 2.
    EXPECT_FLOAT_EQ(run(1.0f, 1.0f), 2.0f);
    bus->bypass = false;
    mainBus->bypass = false;

    // A parameter change reaches both slots.
    half->SetParam(1, 1.0f);
    // The gain glides, and each run moves it by one frame, so 2000 silent frames bring it close
    // enough to 1 for the check.
    for (int i = 0; i < 2000; ++i) run(0.0f, 0.0f);
    EXPECT_NEAR(run(1.0f, 0.0f), 1.0f, 1e-3f);

    // Destroying the effect empties both slots.
    half->Free(false);
    EXPECT_EQ(bus->slots[0].effect, nullptr);
    EXPECT_EQ(mainBus->slots[1].processor, nullptr);
    bus->Free(false);
}

TEST_F(EffectsOnBuses, StoringTheSameEffectAgainStartsAFreshProcessor)
{
    AudioBus* bus = AudioBusRegistry_CreateBus();
    AudioEffect* delay = CreateAudioEffect(AUDIO_EFFECT_DELAY, nullptr);
    bus->SetEffect(2, delay);
    AudioEffectProcessor* first = bus->slots[2].processor;
    bus->SetEffect(2, delay);
    // The old and new pointers are not compared, because an allocator may give the new processor
    // the address of the old one. The count of 1 shows that the replaced processor has left the
    // effect's list.
    EXPECT_NE(bus->slots[2].processor, nullptr);
    EXPECT_EQ(delay->processors.size(), 1u);
    EXPECT_EQ(delay->processors[0], bus->slots[2].processor);
    (void)first;
    bus->SetEffect(2, nullptr);
    EXPECT_TRUE(delay->processors.empty());
    delay->Free(false);

    // A freed bus's entry is reused by the next bus, and its sources fall back to the main bus.
    const std::vector<float> ones(16, 1.0f);
    const uint32_t source = PlayDirect(Buffer(AL_FORMAT_MONO_FLOAT32, ones));
    alSourceSetBus(source, bus);
    bus->Free(false);
    EXPECT_EQ(AudioBusRegistry_Buses()[0], nullptr);
    // A null bus on a source means the main bus, so the sound goes on at full level after its bus
    // is freed.
    EXPECT_EQ(Al_FindSource(alcGetCurrentContext(), source)->bus, nullptr);
    EXPECT_FLOAT_EQ(MixFloat(2)[0], 1.0f);
    AudioBus* next = AudioBusRegistry_CreateBus();
    EXPECT_EQ(AudioBusRegistry_Buses()[0], next);
    EXPECT_EQ(AudioBusRegistry_Buses().size(), 1u);
    next->Free(false);
}

TEST_F(EffectsOnBuses, BusGainGlidesTowardItsTarget)
{
    mainBus->SetGain(2.0f);
    const std::vector<float> ones(64, 1.0f);
    PlayDirect(Buffer(AL_FORMAT_MONO_FLOAT32, ones));
    const std::vector<float> out = MixFloat(3);
    const float c = std::exp(kSmoothExponent240);
    float level = 1.0f;
    for (int f = 0; f < 3; ++f) {
        // Repeats the expected smoothing step by step from level 1. With c about 0.974 the first
        // three levels climb slowly from about 1.026 instead of jumping to 2.
        level = level * c + 2.0f * (1.0f - c);
        EXPECT_NEAR(out[static_cast<size_t>(2 * f)], level, 1e-6f) << f;
    }
}
