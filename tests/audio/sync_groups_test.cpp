/*
 * Exercises groups of compressed sounds that play together, from creation to the reuse of a
 * destroyed group's index. Playback follows commands with a delay, so after a pause, resume or
 * stop the fixture keeps mixing and ticking in real time until the wanted state shows. Two Ogg
 * sounds that can join a group and a plain one that cannot are loaded for each test.
 */
#include <gtest/gtest.h>

#include "audio/ogg_sync_group.h"
#include "audio_system_fixture.h"

class SyncGroups : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        LoadSounds({{"mono", 102, 1.0f, 0, 0}, {"stereo", 102, 1.0f, 0, 1}, {"plain", 101, 1.0f, 0, 2}},
                   {ReadAudioFixture("sine_mono.ogg"), ReadAudioFixture("sine_stereo.ogg"),
                    Wave(1, 16, 8000, ConstantPcm16(1, 8))});
    }

    // Mixes and ticks in real time until the test holds (at most two seconds).
    template <typename Test>
    bool RunUntil(Test test)
    {
        for (int i = 0; i < 400; ++i) {
            if (test()) return true;
            Mix(128);
            Audio_Tick();
            Timing_Sleep(5000, false);
        }
        // Asked once more, so that a change made by the last round still counts.
        return test();
    }
};

TEST_F(SyncGroups, MembersPlayTogetherThroughOneSourceAndStopOnCommand)
{
    const int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(group, 0);
    EXPECT_FLOAT_EQ(Audio_GetSyncGroupTrackPos(group), 0.0f);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 2), -1);  // uncompressed
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 9), -1);  // no sound
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 1), 1);
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    float loudest = 0.0f;
    // Only the samples mixed inside this condition are measured; what RunUntil mixes between calls
    // is dropped.
    ASSERT_TRUE(RunUntil([&] {
        for (float f : Mix(64)) loudest = std::max(loudest, f);
        return loudest > 0.1f;
    }));
    // The looping group keeps going past the members' 50 ms.
    ASSERT_TRUE(RunUntil([&] { return Audio_GetSyncGroupTrackPos(group) > 0.0f; }));
    Audio_PauseSyncGroup(group);
    ASSERT_TRUE(RunUntil([&] { return Audio_SyncGroupIsPaused(group); }));
    Audio_ResumeSyncGroup(group);
    ASSERT_TRUE(RunUntil([&] { return Audio_SyncGroupIsPlaying(group); }));
    Audio_StopSyncGroup(group);
    ASSERT_TRUE(RunUntil([&] { return !Audio_SyncGroupIsPlaying(group); }));

    Audio_DestroySyncGroup(group);
    // -1 tells a destroyed group from one that exists but has not started, which answered 0 above.
    EXPECT_FLOAT_EQ(Audio_GetSyncGroupTrackPos(group), -1.0f);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    // The destroyed group's index is free again and is handed out first.
    EXPECT_EQ(Audio_CreateSyncGroup(false), group);
}

TEST_F(SyncGroups, AGroupFullOfMembersRefusesMore)
{
    Audio_SetChannelCount(4);  // one channel per streaming thread: one member per group
    const int32_t group = Audio_CreateSyncGroup(false);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 1), -1);
    EXPECT_EQ(Audio_PlayInSyncGroup(group + 1, 1), 0);
}
