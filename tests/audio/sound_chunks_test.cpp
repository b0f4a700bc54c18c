/*
 * Builds game data images in memory, loads their sound chunks and checks the table entries,
 * buffers and names that result. Loading has an order: group records where a test has them, then
 * sound records, then the payloads those records refer to, with Audio_Prepare before a mixer
 * buffer is expected. The image must outlive the sounds, because compressed ones point straight
 * into its bytes. The gain ramp test at the end needs no image and moves time by shifting the
 * ramp's own time stamps.
 */
#include <gtest/gtest.h>

#include "audio/audio_group.h"
#include "audio_system_fixture.h"
#include "core/timing.h"

using SoundChunks = AudioSystemTest;

TEST_F(SoundChunks, RecordsGiveKindsNamesGroupsAndNullEntries)
{
    const std::vector<uint8_t> wave = Wave(1, 16, 8000, ConstantPcm16(1000, 80));
    const std::vector<uint8_t> ogg = ReadAudioFixture("sine_mono.ogg");
    // The fields are name, kind, gain, group and payload index, with a file name last. The empty
    // braces give a null record, which still takes up index 1, so the ids after it do not shift.
    LoadSounds({{"wav", 101, 0.5f, 0, 0},
                {},
                {"stream", 100, 1.0f, 0, 1, "music.ogg"},
                {"older_stream", 7, 1.0f, 0, 1},
                {"compressed", 102, 1.0f, 0, 1},
                {"decoded", 103, 1.0f, 0, 1},
                {"older_plain", -3, 1.0f, 0, 0},
                {"unknown_kind", 250, 1.0f, 0, 0},
                {"wav", 101, 1.0f, 0, 0}},
               {wave, ogg});

    ASSERT_EQ(g_SoundTables.assets.size(), 9u);
    EXPECT_EQ(Audio_GetSound(1), nullptr);
    EXPECT_EQ(Audio_GetName(1), "<undefined>");
    EXPECT_EQ(Audio_GetName(2), "stream");
    EXPECT_EQ(*Audio_GetSound(2)->fileName, "music.ogg");
    EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain.Get(), 0.5f);
    // Two assets of one name: the later index wins.
    EXPECT_EQ(Audio_FindSoundByName("wav"), 8);
    EXPECT_EQ(Audio_FindSoundByName("missing"), -1);

    struct Kind {
        int32_t id;
        bool streamed, compressed, hasBuffer, keepsOgg;
    };
    // Kinds 100 and 7 are streamed and get neither a buffer nor Ogg data. Kind 102 keeps its Ogg
    // data and has no buffer, while 103 is decoded into a buffer and keeps the data too. The older
    // -3 and the unknown 250 end up like the plain 101.
    for (const Kind& k : {Kind{0, false, false, true, false}, Kind{2, true, true, false, false},
                          Kind{3, true, true, false, false}, Kind{4, false, true, false, true},
                          Kind{5, false, false, true, true}, Kind{6, false, false, true, false},
                          Kind{7, false, false, true, false}}) {
        const CSound* s = Audio_GetSound(k.id);
        ASSERT_NE(s, nullptr) << k.id;
        EXPECT_EQ(s->streamed, k.streamed) << k.id;
        EXPECT_EQ(s->compressed, k.compressed) << k.id;
        EXPECT_EQ(s->mixerBuffer > 0, k.hasBuffer) << k.id;
        EXPECT_EQ(s->oggData != nullptr, k.keepsOgg) << k.id;
    }
    // Compressed Ogg stays in place in the image.
    EXPECT_EQ(Audio_GetSound(4)->oggData, Audio_GetSound(4)->embedded);
    EXPECT_GE(Audio_GetSound(4)->oggData, image.bytes.data());
}

TEST_F(SoundChunks, SoundIdsNameEachTableAndStopAtTheAssetCount)
{
    const std::vector<uint8_t> wave = Wave(1, 16, 8000, ConstantPcm16(1000, 80));
    LoadSounds({{"a"}, {"b"}}, {wave});
    // One entry in each table is enough to show that an id is taken relative to its table's base:
    // base + 0 finds the entry and base + 1 gives null.
    g_SoundTables.bufferSounds.assign(1, new CSound());
    g_SoundTables.queues.assign(1, new CSound());
    g_SoundTables.streams.assign(1, new CSound());
    EXPECT_NE(Audio_GetSound(1), nullptr);
    EXPECT_EQ(Audio_GetSound(2), nullptr);
    EXPECT_EQ(Audio_GetSound(SOUND_ID_BUFFER_BASE), g_SoundTables.bufferSounds[0]);
    EXPECT_EQ(Audio_GetSound(SOUND_ID_BUFFER_BASE + 1), nullptr);
    EXPECT_EQ(Audio_GetSound(SOUND_ID_QUEUE_BASE), g_SoundTables.queues[0]);
    EXPECT_EQ(Audio_GetSound(SOUND_ID_STREAM_BASE), g_SoundTables.streams[0]);
    // A destroyed stream is still in its table but must no longer be found by id.
    g_SoundTables.streams[0]->destroyed = true;
    EXPECT_EQ(Audio_GetSound(SOUND_ID_STREAM_BASE), nullptr);
    EXPECT_EQ(Audio_GetSound(VOICE_ID_BASE + 1), nullptr);
    EXPECT_EQ(Audio_GetSound(-1), nullptr);
}

TEST_F(SoundChunks, SoundsOfAnotherGroupGetNoEntryFromTheGameData)
{
    // Starts from an empty image, because the group chunk has to be laid out by hand. Names are
    // written before the records, and records before the chunk, since each refers to the earlier
    // one by offset.
    image = ImageBuilder();
    const uint32_t groupName0 = image.Text("audiogroup_default");
    const uint32_t groupName1 = image.Text("music");
    const uint32_t record0 = image.Here();
    image.U32(groupName0);
    const uint32_t record1 = image.Here();
    image.U32(groupName1);
    const uint32_t agrp = image.Here();
    image.U32(2);
    image.U32(record0);
    image.U32(record1);
    const ChunkAt sond = AddSond(image, {{"here", 101, 1.0f, 0, 0}, {"there", 101, 1.0f, 1, 0}});
    const ChunkAt audo = AddAudo(image, {Wave(1, 16, 8000, ConstantPcm16(5, 8))});
    std::string error;
    // 12 bytes are the count and two record offsets, 4 bytes each.
    ASSERT_TRUE(Sound_LoadAGRP(image.bytes.data(), image.Here(), agrp, 12, &error)) << error;
    ASSERT_TRUE(Sound_LoadSOND(image.bytes.data(), image.Here(), sond.offset, sond.length, &error)) << error;
    // The 0 before the error argument is the group these payloads belong to. The second sound is
    // in group 1, so it gets no data although its payload index 0 exists here, yet group 1 still
    // counts it.
    ASSERT_TRUE(Sound_LoadAUDO(image.bytes.data(), image.Here(), audo.offset, audo.length, 0, &error)) << error;
    Audio_Prepare();
    EXPECT_EQ(AudioGroup_Name(1), "music");
    EXPECT_EQ(AudioGroup_Name(2), "<undefined>");
    EXPECT_GT(Audio_GetSound(0)->mixerBuffer, 0);
    EXPECT_EQ(Audio_GetSound(1)->embedded, nullptr);
    EXPECT_EQ(AudioGroup_Get(1)->soundCount, 1);
}

TEST_F(SoundChunks, DamagedChunksAreRefusedWithAMessage)
{
    ImageBuilder b;
    const std::vector<uint8_t> wave = Wave(1, 16, 8000, ConstantPcm16(5, 8));
    const ChunkAt sond = AddSond(b, {{"one"}});
    const ChunkAt audo = AddAudo(b, {wave});
    const uint32_t record = sond.offset - 36;                                // just before the payload
    // An entry is a 4-byte size followed by the payload, so its start lies that far before the
    // chunk.
    const uint32_t entry = audo.offset - 4 - static_cast<uint32_t>(wave.size());  // the one entry
    const uint32_t size = b.Here();
    struct Cut {
        const char* what;
        uint32_t at;
        uint32_t value;
        bool sound;
    };
    // The record at size - 8 begins inside the file but has only 8 bytes left, too few for a
    // record. An entry size of 0x7FFFFFFF is the largest signed 32-bit value, so adding an offset
    // to it in that type would overflow.
    for (const Cut& cut : {Cut{"count beyond the chunk", sond.offset, 1000, true},
                           Cut{"record outside the file", sond.offset + 4, size - 8, true},
                           Cut{"name outside the file", record, size + 100, true},
                           Cut{"entry count beyond the chunk", audo.offset, 1000, false},
                           Cut{"entry outside the file", audo.offset + 4, size + 4, false},
                           Cut{"entry size beyond the file", entry, 0x7FFFFFFF, false}}) {
        // A fresh copy for each case, so that one damaged value is tested at a time.
        ImageBuilder damaged = b;
        damaged.Patch(cut.at, cut.value);
        std::string error;
        bool ok = true;
        if (cut.sound) {
            ok = Sound_LoadSOND(damaged.bytes.data(), size, sond.offset, sond.length, &error);
            EXPECT_TRUE(g_SoundTables.assets.empty()) << cut.what;
        } else {
            std::string first;
            // The payload cases need intact sound records first, otherwise there would be no sound
            // to stay without data.
            ASSERT_TRUE(Sound_LoadSOND(damaged.bytes.data(), size, sond.offset, sond.length, &first)) << first;
            ok = Sound_LoadAUDO(damaged.bytes.data(), size, audo.offset, audo.length, 0, &error);
            EXPECT_EQ(Audio_GetSound(0)->embedded, nullptr) << cut.what;
        }
        EXPECT_FALSE(ok) << cut.what;
        EXPECT_FALSE(error.empty()) << cut.what;
    }
    std::string error;
    // The chunk claims 8 bytes but starts 2 bytes before the end of the file.
    EXPECT_FALSE(Sound_LoadSOND(b.bytes.data(), size, size - 2, 8, &error));
}

TEST(GainRamp, JumpsAtOnceOrMovesLinearlyToItsTarget)
{
    Timing_Init();
    GainRamp ramp;
    ramp.Init(1.0f);
    ramp.SetTarget(0.5f, 0);
    EXPECT_FLOAT_EQ(ramp.Get(), 0.5f);

    ramp.Init(1.0f);
    // The duration is in milliseconds and the time stamps are in microseconds. Moving both stamps
    // back by 500000 puts the ramp halfway, at 1.0 - 0.5 * 1.0 = 0.5.
    ramp.SetTarget(0.0f, 1000);
    // Pretend the fade began 500 ms ago, then that it is over.
    ramp.startTime -= 500000;
    ramp.endTime -= 500000;
    ramp.Update();
    EXPECT_NEAR(ramp.Get(), 0.5f, 0.01f);
    // Now 1100 ms of a 1000 ms fade have passed. The value must stop at the target instead of
    // running on to -0.1.
    ramp.startTime -= 600000;
    ramp.endTime -= 600000;
    ramp.Update();
    EXPECT_FLOAT_EQ(ramp.Get(), 0.0f);
}
