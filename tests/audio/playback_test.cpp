/*
 * Checks how sounds become voices and how gains, pitches, priorities, pauses and stops reach the
 * mixer's sources. Playing a sound yields a voice id, and many calls take either that id or the
 * index of a sound, which then stands for its voices. Two clocks are moved by hand: Mix plays
 * audio frames, while Audio_Tick does the system's upkeep, such as finishing a soft stop or
 * passing on the listener. The voice pool and the audio switches are global, so a test that
 * changes the switches puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_properties.h"
#include "audio_system_fixture.h"

namespace {

// Returns the new voice's id, or -1 when no voice was given.
int32_t Play(int32_t sound, double priority = 1.0, bool loop = false, float gain = 1.0f)
{
    SoundPlayParams params = SoundPlayParams_Plain(sound, priority, loop);
    params.gain = gain;
    return Audio_PlaySound(params);
}

}  // namespace

// The sample data is constant, so levels differ through gains alone. The last number of an entry
// picks its data: "tone" and "quiet" share the wave file and "broken" takes the second item.
class Playback : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        // 0: 4800 frames of 8000 at 48 kHz; 1: the same, quieter; 2: data that is no WAVE file.
        LoadSounds({{"tone", 101, 1.0f, 0, 0}, {"quiet", 101, 0.25f, 0, 0}, {"broken", 101, 1.0f, 0, 1}},
                   {Wave(1, 16, 48000, ConstantPcm16(8000, 4800)), {'n', 'o', 'p', 'e'}});
    }
};

TEST_F(Playback, APlayedSoundIsMixedWithItsGains)
{
    const int32_t voice = Play(0);
    ASSERT_GT(voice, VOICE_ID_BASE);
    const std::vector<float> full = Mix(64);
    EXPECT_GT(full[20], 0.05f);
    EXPECT_FLOAT_EQ(full[20], full[21]);  // centred between both speakers
    // The first voice has to be gone before the second is measured, or both would be summed.
    Audio_StopAll(true);

    // Sound gain 0.25 times voice gain 0.5.
    const int32_t quiet = Play(1, 1.0, false, 0.5f);
    ASSERT_NE(quiet, -1);
    const std::vector<float> part = Mix(64);
    EXPECT_NEAR(part[20], full[20] * 0.125f, 1e-4f);
    EXPECT_TRUE(Audio_IsPlaying(quiet));
    // Here 1 is the index of the sound, which counts as playing through its voice.
    EXPECT_TRUE(Audio_IsPlaying(1));
    EXPECT_EQ(Audio_GetName(quiet), "quiet");
}

TEST_F(Playback, VoiceIdsAreNeverReusedAndStaleIdsDoNothing)
{
    const int32_t first = Play(0);
    Audio_StopAll(true);
    const int32_t second = Play(0);
    EXPECT_GT(second, first);
    // The id of the first voice is stale by now, and stopping it must not touch the voice that
    // came after.
    Audio_StopSound(first);
    EXPECT_TRUE(Audio_IsPlaying(second));
    EXPECT_FALSE(Audio_Exists(first));
    EXPECT_TRUE(Audio_Exists(second));
}

TEST_F(Playback, ASoftStopSilencesAtOnceAndStopsTwoTicksLater)
{
    const int32_t id = Play(0, 5.0, true);
    // The pointer is fetched before the stop, because the id no longer finds the voice afterwards.
    AudioVoice* voice = Audio_FindVoice(id);
    ASSERT_NE(voice, nullptr);
    Audio_StopSound(id);
    EXPECT_EQ(voice->pendingStop, 1);
    // Ranked this low, the voice gives way to practically any new sound while it waits to be
    // stopped.
    EXPECT_FLOAT_EQ(voice->priority, -1000000000.0f);
    EXPECT_FLOAT_EQ(Al_FindSource(alcGetCurrentContext(), voice->Source())->gain, 0.0f);
    EXPECT_EQ(Audio_FindVoice(id), nullptr);
    Audio_Tick();
    // Each tick moves the stop on by one stage. The voice stays active through the first tick and
    // is released in the second.
    EXPECT_EQ(voice->pendingStop, 2);
    EXPECT_TRUE(voice->active);
    Audio_Tick();
    EXPECT_FALSE(voice->active);
    EXPECT_EQ(Audio_VoiceSourceState(voice), AL_STOPPED);
}

TEST_F(Playback, ANewSoundStealsTheEarliestVoiceOfLowestPriorityBelowItsOwn)
{
    Audio_SetChannelCount(1);
    ASSERT_EQ(g_VoicePool.sources.size(), 4u);
    std::vector<int32_t> ids;
    // Fills all four voices at priority 5, so that another sound has to take one over.
    for (int i = 0; i < 4; ++i) ids.push_back(Play(0, 5.0, true));
    // An equal priority is not enough to take over a voice.
    EXPECT_EQ(Play(0, 5.0, true), -1);

    const int32_t stolen = Play(0, 6.0, true);
    ASSERT_NE(stolen, -1);
    // All four are equal, so the earliest one, in slot 0, has to go.
    EXPECT_EQ(Audio_FindVoice(stolen)->slot, 0);
    EXPECT_FALSE(Audio_Exists(ids[0]));

    // A soft-stopped voice goes first.
    Audio_StopSound(ids[2]);
    // Priority 1 is below the 5 and 6 of the other voices, but above the very low one that the
    // soft stop gave slot 2.
    const int32_t next = Play(0, 1.0, true);
    ASSERT_NE(next, -1);
    EXPECT_EQ(Audio_FindVoice(next)->slot, 2);
}

TEST_F(Playback, ChannelCountsAreRoundedAsTheVoicesRequire)
{
    struct Case {
        int32_t asked, sources;
    };
    // Counts can be rounded up, 3 to 6 and 7 to 10 for example, and the limit follows the rounded
    // number.
    for (const Case& c : {Case{1, 4}, Case{3, 6}, Case{5, 6}, Case{7, 10}, Case{128, 128}}) {
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(g_VoicePool.sources.size(), static_cast<size_t>(c.sources)) << c.asked;
        EXPECT_EQ(g_VoicePool.limit, c.sources) << c.asked;
    }
    EXPECT_NE(Play(0), -1);
}

TEST_F(Playback, PausedVoicesStillCountAsPlaying)
{
    const int32_t id = Play(0, 1.0, true);
    Audio_PauseSound(id);
    EXPECT_TRUE(Audio_IsPaused(id));
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_TRUE(Audio_IsPaused(0));
    // Given the sound's index, the resume reaches the voice that was paused by its own id.
    Audio_ResumeSound(0);
    EXPECT_FALSE(Audio_IsPaused(id));
    EXPECT_EQ(Audio_VoiceSourceState(Audio_FindVoice(id)), AL_PLAYING);
}

TEST_F(Playback, ASoundWithoutDataGivesAVoiceThatIsNotActive)
{
    // Broken data still yields an id, just no active voice behind it. An index without a sound
    // gives -1 instead.
    const int32_t id = Play(2);
    EXPECT_GT(id, VOICE_ID_BASE);
    EXPECT_EQ(Audio_FindVoice(id), nullptr);
    EXPECT_FALSE(Audio_IsPlaying(2));
    EXPECT_EQ(Play(99), -1);
}

TEST_F(Playback, EffectiveGainMultipliesSoundVoiceEmitterAndGroup)
{
    const int32_t emitter = Audio_CreateEmitter();
    Audio_EmitterGain(emitter, 2.0f);
    Audio_SoundGain(0, 0.5f, 0);
    SoundPlayParams params = SoundPlayParams_OnEmitter(0, emitter, 1.0, true);
    params.gain = 0.5f;
    const int32_t id = Audio_PlaySound(params);
    ASSERT_NE(id, -1);
    // 0.5 (sound) * 0.5 (voice) * 2.0 (emitter) * 1.0 (group) = 0.5.
    EXPECT_FLOAT_EQ(Audio_FindVoice(id)->ComputeGain(), 0.5f);
    EXPECT_FLOAT_EQ(SourceOfVoice(id)->gain, 0.5f);

    // A sound gain set without a fade reaches its voices at once.
    Audio_SoundGain(0, 1.0f, 0);
    // 1.0 * 0.5 * 2.0 = 1.0, without a tick in between.
    EXPECT_FLOAT_EQ(SourceOfVoice(id)->gain, 1.0f);
    // Negative and NaN gains become 0.
    Audio_SoundGain(id, -1.0f, 0);
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(id), 0.0f);
    // NaN compares false with everything, so it needs handling apart from the negative case.
    Audio_SoundGain(0, std::nanf(""), 0);
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(0), 0.0f);
}

TEST_F(Playback, PitchesAreKeptWithinTheirLimits)
{
    const int32_t id = Play(0, 1.0, true);
    struct Case {
        float asked, kept;
    };
    for (const Case& c : {Case{0.0f, 0.0039f}, Case{1000.0f, 256.0f}, Case{2.0f, 2.0f}}) {
        Audio_SoundPitch(id, c.asked);
        EXPECT_FLOAT_EQ(Audio_GetSoundPitch(id), c.kept) << c.asked;
        EXPECT_FLOAT_EQ(SourceOfVoice(id)->pitch, c.kept) << c.asked;
    }
    Audio_SoundPitch(0, 0.5f);
    // The voice kept pitch 2.0 from the last case, and the sound's 0.5 multiplies it to 1.0.
    EXPECT_FLOAT_EQ(SourceOfVoice(id)->pitch, 1.0f);
}

TEST_F(Playback, LengthAndTrackPositionOfASound)
{
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 0.1f);
    EXPECT_FLOAT_EQ(Audio_SoundLength(2), -1.0f);
    Audio_SetTrackPos(0, 0.1f);  // at the length: ignored
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.0f);
    // No voice is playing, so the time is kept by the sound as the start for later voices.
    Audio_SetTrackPos(0, 0.05f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.05f);
    // New voices start there: 2400 frames of 4800 remain.
    const int32_t id = Play(0);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.05f, 1e-4f);
    Mix(2400);
    // The voice can still be found after its source has run out, because no tick has released it
    // yet.
    EXPECT_EQ(Audio_VoiceSourceState(Audio_FindVoice(id)), AL_STOPPED);
}

TEST_F(Playback, TheListenerLooksAlongZAfterStartAndReachesTheMixerEachTick)
{
    Audio_Tick();
    const ALCcontext* context = alcGetCurrentContext();
    EXPECT_FLOAT_EQ(context->listenerAt[2], 1.0f);
    EXPECT_FLOAT_EQ(context->listenerUp[1], 1.0f);
    // Listener 1 is not available, so this position must not show up in the context.
    Audio_ListenerSetPosition(1, 5.0f, 0.0f, 0.0f);
    Audio_ListenerSetPosition(0, 3.0f, 4.0f, 0.0f);
    Audio_Tick();
    EXPECT_FLOAT_EQ(context->listenerPosition[0], 3.0f);
    EXPECT_FLOAT_EQ(context->listenerPosition[1], 4.0f);
    EXPECT_EQ(Audio_ListenerGetData(1), -1);
    Audio_SetMasterGain(0, -2.0f);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.0f);
    // The master gain reaches the context at once, whereas the listener position waited for a
    // tick.
    EXPECT_FLOAT_EQ(context->listenerGain, 0.0f);
}

TEST_F(Playback, NothingPlaysWhileAudioIsOff)
{
    Audio_SetSwitches(false, false);
    EXPECT_EQ(Play(0), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    EXPECT_EQ(Audio_GetName(0), "<undefined>");
    // The first switch forces audio off and overrules the second, which asks for it.
    Audio_SetSwitches(true, true);
    EXPECT_EQ(Play(0), -1);
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), -1.0f);
    // Restores the normal setting for the tests that follow.
    Audio_SetSwitches(false, true);
}

// Uses no fixture, since the switches must be set before Audio_Init. The later calls have to cope
// with a system that was not started.
TEST(AudioLifeCycle, NoAudioLeavesTheSystemOffEvenWhenTheGameAsksForIt)
{
    Audio_SetSwitches(true, true);
    Audio_Init();
    EXPECT_FALSE(Audio_IsActive());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_EQ(Audio_Prepare(), 0);
    Audio_Tick();
    Audio_Shutdown();
    Audio_SetSwitches(false, true);
}

TEST_F(Playback, ASuspendedSystemDoesNoWorkInItsTicks)
{
    const int32_t id = Play(0, 1.0, true);
    Audio_StopSound(id);
    // Taken straight from the pool, as a soft-stopped voice is no longer found by its id.
    AudioVoice* voice = g_VoicePool.voices[0];
    Audio_Suspend();
    Audio_Tick();
    Audio_Tick();
    EXPECT_EQ(voice->pendingStop, 1);
    EXPECT_TRUE(Audio_Resume());
    // A second resume has nothing left to resume and reports false.
    EXPECT_FALSE(Audio_Resume());
    Audio_Tick();
    EXPECT_EQ(voice->pendingStop, 2);
}
