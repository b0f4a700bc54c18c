/*
 * Tests emitters, the positioned objects that voices are attached to, from creation to the state
 * of the mixer sources behind them. A change to an emitter reaches its voices either at once, as
 * falloff and bus changes do, or at the next Audio_Tick, as positions do here. Freeing an emitter
 * marks its voices for stopping, and a later tick detaches voices that have finished.
 */
#include <gtest/gtest.h>

#include "audio/audio_emitter.h"
#include "audio_system_fixture.h"

class Emitters : public AudioSystemTest {
protected:
    // The base setup runs first because LoadSounds needs the audio system it starts. The single
    // sound loaded here is index 0, which the tests play.
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        LoadSounds({{"tone", 101, 1.0f, 0, 0}}, {Wave(1, 16, 48000, ConstantPcm16(8000, 4800))});
    }

    // Starts a looping voice, so it is still playing when a test moves or reroutes the emitter;
    // tests that need a voice to end pass false themselves.
    int32_t PlayOn(int32_t emitter)
    {
        return Audio_PlaySound(SoundPlayParams_OnEmitter(0, emitter, 1.0, true));
    }
};

TEST_F(Emitters, IndicesAreReusedAndTheTableGrowsByEight)
{
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    EXPECT_EQ(Audio_CreateEmitter(), 2);
    Audio_FreeEmitter(1);
    EXPECT_FALSE(Audio_EmitterExists(1));
    // The freed index 1 is handed out again before a new one is used.
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    EXPECT_EQ(g_Emitters.size(), 8u);
    // Fills indices 3 to 7, the rest of the first eight slots, so the next emitter has to grow the
    // table and gets index 8.
    for (int i = 3; i < 8; ++i) Audio_CreateEmitter();
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(g_Emitters.size(), 16u);
    // Slots added by growth that never held a record answer the defaults.
    EXPECT_FLOAT_EQ(Audio_GetEmitterGain(12), 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetEmitterPitch(12), 1.0f);
    // Index 40 lies beyond the 16 slots, and the getter answers the default instead of reading
    // past the table.
    EXPECT_EQ(Audio_GetEmitterListenerMask(40), 1u);
}

TEST_F(Emitters, SettersKeepTheirRulesAndAFreedEmitterKeepsItsValues)
{
    const int32_t e = Audio_CreateEmitter();
    // A negative pitch leaves the value at 1, yet 0 is accepted; a negative gain ends up as 0.
    Audio_EmitterPitch(e, -1.0f);
    EXPECT_FLOAT_EQ(Audio_GetEmitterPitch(e), 1.0f);
    Audio_EmitterPitch(e, 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetEmitterPitch(e), 0.0f);
    Audio_EmitterGain(e, -3.0f);
    EXPECT_FLOAT_EQ(Audio_GetEmitterGain(e), 0.0f);
    Audio_EmitterPosition(e, 1.0f, 2.0f, 3.0f);
    Audio_FreeEmitter(e);
    // The record outlives the free and can still be read, but playing on it is refused with -1, as
    // it is for index 30, which lies outside the table.
    EXPECT_FLOAT_EQ(Audio_GetEmitter(e)->position[1], 2.0f);
    SoundPlayParams params = SoundPlayParams_OnEmitter(0, e, 1.0, false);
    EXPECT_EQ(Audio_PlaySound(params), -1);
    params = SoundPlayParams_OnEmitter(0, 30, 1.0, false);
    EXPECT_EQ(Audio_PlaySound(params), -1);
}

TEST_F(Emitters, VoicesFollowTheirEmitterAndFallOffWithDistance)
{
    Audio_FalloffSetModel(2);  // inverse distance, clamped
    const int32_t e = Audio_CreateEmitter();
    // Reference distance 10 with factor 1 gives 10 / (10 + (40 - 10)) = 0.25 at distance 40, and
    // full level at 10.
    Audio_EmitterFalloff(e, 10.0f, 1000.0f, 1.0f);
    Audio_EmitterPosition(e, 10.0f, 0.0f, 0.0f);
    const int32_t near = PlayOn(e);
    ASSERT_NE(near, -1);
    EXPECT_EQ(SourceOfVoice(near)->distanceModel, AL_INVERSE_DISTANCE_CLAMPED);
    Audio_Tick();
    const std::vector<float> atReference = Mix(256);

    // Four times the reference distance: a quarter of the level.
    Audio_EmitterPosition(e, 40.0f, 0.0f, 0.0f);
    Audio_Tick();
    EXPECT_FLOAT_EQ(SourceOfVoice(near)->position[0], 40.0f);
    Mix(256);  // the gain ramps to its new value over one block
    const std::vector<float> far = Mix(256);
    // Adds two neighbouring samples, so the comparison does not hang on how the level is split
    // between left and right. The emitter moves straight outwards, so its direction stays the
    // same.
    const float sumNear = atReference[200] + atReference[201];
    const float sumFar = far[200] + far[201];
    EXPECT_NEAR(sumFar, sumNear * 0.25f, sumNear * 0.02f);

    // Falloff changes reach voices that play.
    Audio_EmitterFalloff(e, 40.0f, 1000.0f, 1.0f);
    // No tick is needed before this check, unlike for the position above.
    EXPECT_FLOAT_EQ(SourceOfVoice(near)->referenceDistance, 40.0f);
}

TEST_F(Emitters, AnUnknownFalloffModelGivesPositionedVoicesModelMinusOne)
{
    Audio_FalloffSetModel(9);
    EXPECT_EQ(Audio_GetFalloffDistanceModel(), -1);
    const float position[6] = {1.0f, 0.0f, 0.0f, 1.0f, 100.0f, 1.0f};
    const int32_t id = Audio_PlaySound(SoundPlayParams_AtPosition(0, 1.0, true, position));
    ASSERT_NE(id, -1);
    // The mixer reads a model it does not know as no attenuation.
    EXPECT_EQ(SourceOfVoice(id)->distanceModel, -1);
    // A known model replaces the -1, so an unknown number does not leave the setting stuck.
    Audio_FalloffSetModel(0);
    EXPECT_EQ(Audio_GetFalloffDistanceModel(), AL_NONE);
}

TEST_F(Emitters, BusesRouteTheirEmittersVoicesAndAFreedBusHandsThemBack)
{
    const int32_t e = Audio_CreateEmitter();
    AudioBus* main = AudioBusRegistry_GetMainBus();
    EXPECT_EQ(Audio_EmitterGetBus(e), main);
    const int32_t id = PlayOn(e);
    EXPECT_EQ(SourceOfVoice(id)->bus, main);

    AudioBus* bus = AudioBusRegistry_CreateBus();
    // Moves the voice already playing as well as the emitter; voices started later take the
    // emitter's current bus.
    Audio_EmitterSetBus(e, bus);
    EXPECT_EQ(SourceOfVoice(id)->bus, bus);
    EXPECT_EQ(Audio_BusGetEmitters(bus), std::vector<int32_t>{e});
    EXPECT_TRUE(Audio_BusGetEmitters(main).empty());
    const int32_t second = PlayOn(e);
    EXPECT_EQ(SourceOfVoice(second)->bus, bus);

    // The collector frees the bus: its emitter and voices go back to the main bus.
    bus->Free(false);
    EXPECT_EQ(Audio_EmitterGetBus(e), main);
    EXPECT_EQ(Audio_BusGetEmitters(main), std::vector<int32_t>{e});
    // The emitter reports the main bus itself while its voice's source holds null; both mean the
    // same routing, so code comparing them has to allow for either.
    EXPECT_EQ(SourceOfVoice(id)->bus, nullptr);  // the mixer reads no bus as the main bus
}

TEST_F(Emitters, FreeingAnEmitterSoftStopsItsVoicesAndTicksClearFinishedOnes)
{
    const int32_t e = Audio_CreateEmitter();
    const int32_t id = PlayOn(e);
    // Fetched before the emitter is freed, so the test can watch the voice being marked to stop
    // rather than cleared on the spot.
    AudioVoice* voice = Audio_FindVoice(id);
    Audio_FreeEmitter(e);
    EXPECT_EQ(voice->pendingStop, 1);

    const int32_t e2 = Audio_CreateEmitter();
    const int32_t once = Audio_PlaySound(SoundPlayParams_OnEmitter(0, e2, 1.0, false));
    AudioVoice* v2 = Audio_FindVoice(once);
    ASSERT_NE(v2, nullptr);
    // Mixing alone plays the one-shot voice to its end; the tick after it is what marks the voice
    // inactive and drops its link to the emitter.
    Mix(4800);
    Audio_Tick();
    EXPECT_FALSE(v2->active);
    EXPECT_EQ(v2->emitter, nullptr);
}
