/*
 * Tests loading, unloading and gain of audio groups whose sounds live in separate files. SetUp
 * writes the group files into a temporary directory and loads a game image with four groups and
 * one sound in each, so sound n belongs to group n. A load starts with AudioGroup_BeginLoad and is
 * carried on by repeated Audio_Tick calls, which TickUntil makes until the wanted state shows.
 * Group 1 is the one that loads; group 2 has an empty chunk and group 3 no file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "audio/audio_group.h"
#include "audio/audio_group_load.h"
#include "audio_system_fixture.h"
#include "core/load_save.h"

namespace {

// An audio group file holding the entries.
std::vector<uint8_t> GroupFile(const std::vector<std::vector<uint8_t>>& entries, bool emptyChunk = false)
{
    // The builder starts with an 8-byte FORM header, so the AUDO tag falls at 8, its length at 12
    // and the payload at 16. Both lengths are written as 0 and patched at the end.
    ImageBuilder b;
    b.bytes.insert(b.bytes.end(), {'A', 'U', 'D', 'O', 0, 0, 0, 0});
    std::vector<uint32_t> offsets;
    const uint32_t payload = b.Here();
    b.U32(static_cast<uint32_t>(entries.size()));
    const uint32_t list = b.Here();
    for (size_t i = 0; i < entries.size(); ++i) b.U32(0);
    // The zeros reserved above are overwritten with the entry offsets. Blob is evaluated before
    // Patch runs, so the patch goes into the buffer after it has grown.
    for (size_t i = 0; i < entries.size(); ++i) b.Patch(list + 4 * static_cast<uint32_t>(i), b.Blob(entries[i]));
    // With emptyChunk the entries are still in the file, but the chunk claims a length of 0.
    b.Patch(12, emptyChunk ? 0 : b.Here() - payload);
    // The FORM length leaves out its own 8-byte header.
    b.Patch(4, b.Here() - 8);
    return b.bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

class AudioGroups : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() / ("zk_audio_groups_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // The group files are looked up beside the game file. Only the directory matters here;
        // data.win itself is not written.
        LoadSave_SetGameFile((dir / "data.win").c_str());
        WriteFile(dir / "audiogroup1.dat", GroupFile({Wave(1, 16, 48000, ConstantPcm16(3000, 4800))}));
        WriteFile(dir / "audiogroup2.dat", GroupFile({Wave(1, 16, 48000, ConstantPcm16(3000, 48))}, true));

        image = ImageBuilder();
        std::vector<uint32_t> names;
        for (int i = 0; i < 4; ++i) names.push_back(image.Text("group" + std::to_string(i)));
        const uint32_t records = image.Here();
        for (uint32_t name : names) image.U32(name);
        // The list is a count and four offsets, 4 + 4 * 4 = 20 bytes, which is the length passed
        // to Sound_LoadAGRP.
        const uint32_t agrp = image.Here();
        image.U32(4);
        for (uint32_t i = 0; i < 4; ++i) image.U32(records + 4 * i);
        const ChunkAt sond = AddSond(image, {{"base", 101, 1.0f, 0, 0},
                                              {"music", 101, 1.0f, 1, 0},
                                              {"broken", 101, 1.0f, 2, 0},
                                              {"missing", 101, 1.0f, 3, 0}});
        const ChunkAt audo = AddAudo(image, {Wave(1, 16, 48000, ConstantPcm16(1000, 480))});
        std::string error;
        ASSERT_TRUE(Sound_LoadAGRP(image.bytes.data(), image.Here(), agrp, 20, &error)) << error;
        ASSERT_TRUE(Sound_LoadSOND(image.bytes.data(), image.Here(), sond.offset, sond.length, &error)) << error;
        ASSERT_TRUE(Sound_LoadAUDO(image.bytes.data(), image.Here(), audo.offset, audo.length, 0, &error)) << error;
        Audio_Prepare();
        // Drains events left from the setup, so a test counts just its own.
        DispatchAudioEvents();
    }

    void TearDown() override
    {
        // The audio system goes down first, so the files stay in place for as long as it is up.
        AudioSystemTest::TearDown();
        std::filesystem::remove_all(dir);
    }

    // Ticks until the group reaches the state (at most two seconds).
    bool TickUntil(int32_t group, int32_t state)
    {
        for (int i = 0; i < 400; ++i) {
            Audio_Tick();
            if (AudioGroup_Get(group)->state == state) return true;
            Timing_Sleep(5000, false);
        }
        return false;
    }

    std::filesystem::path dir;
};

TEST_F(AudioGroups, AGroupLoadsOnItsThreadPostsOneEventAndThenPlays)
{
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_DOUBLE_EQ(AudioGroup_LoadProgress(0), 100.0);
    // Sound 1 belongs to a group that is not loaded yet, so the play is refused.
    EXPECT_EQ(Audio_PlaySound(SoundPlayParams_Plain(1, 1.0, false)), -1);

    struct Refusal {
        int32_t group;
        const char* why;
    };
    for (const Refusal& r : {Refusal{0, "group 0"}, Refusal{4, "beyond the table"}, Refusal{-1, "negative"},
                             Refusal{2, "empty chunk"}, Refusal{3, "no file"}})
        EXPECT_FALSE(AudioGroup_BeginLoad(r.group)) << r.why;
    EXPECT_EQ(AudioGroup_Get(2)->state, AUDIO_GROUP_UNLOADED);

    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    // A second request is refused while the first load is still under way.
    EXPECT_FALSE(AudioGroup_BeginLoad(1));
    ASSERT_TRUE(TickUntil(1, AUDIO_GROUP_LOADED));
    EXPECT_DOUBLE_EQ(AudioGroup_LoadProgress(1), 100.0);
    const std::vector<AudioEvent> events = DispatchAudioEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 72);
    EXPECT_EQ(events[0].values.at("type"), "audiogroup_load");
    EXPECT_EQ(events[0].values.at("group_id"), "1");
    // Another tick must not post the event again.
    Audio_Tick();
    EXPECT_TRUE(DispatchAudioEvents().empty());

    const int32_t id = Audio_PlaySound(SoundPlayParams_Plain(1, 1.0, true));
    ASSERT_NE(id, -1);
    // Samples alternate left and right, so index 10 is the left sample of frame 5. The wave is a
    // constant 3000, so any audible output is above 0.
    EXPECT_GT(Mix(16)[10], 0.0f);
}

TEST_F(AudioGroups, UnloadingWaitsForTheGroupsVoicesAndCanBeFollowedByAReload)
{
    EXPECT_FALSE(AudioGroup_Unload(0));
    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    ASSERT_TRUE(TickUntil(1, AUDIO_GROUP_LOADED));
    const int32_t id = Audio_PlaySound(SoundPlayParams_Plain(1, 1.0, true));
    ASSERT_NE(id, -1);
    // Unload is accepted while a voice plays, but the group stays in the unloading state until
    // that voice has stopped.
    ASSERT_TRUE(AudioGroup_Unload(1));
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_UNLOADING);
    Audio_Tick();  // the soft stop counts 2; the voice still plays
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_UNLOADING);
    EXPECT_GT(Audio_GetSound(1)->mixerBuffer, 0);
    Audio_Tick();  // stopped at 3
    Audio_Tick();
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_UNLOADED);
    // Once unloaded, the sound has no mixer buffer and the group has let go of its file's bytes.
    EXPECT_EQ(Audio_GetSound(1)->mixerBuffer, -1);
    EXPECT_TRUE(AudioGroup_Get(1)->image.empty());

    ASSERT_TRUE(AudioGroup_BeginLoad(1));
    ASSERT_TRUE(TickUntil(1, AUDIO_GROUP_LOADED));
    EXPECT_NE(Audio_PlaySound(SoundPlayParams_Plain(1, 1.0, false)), -1);
}

TEST_F(AudioGroups, GroupGainScalesItsVoices)
{
    const int32_t id = Audio_PlaySound(SoundPlayParams_Plain(0, 1.0, true));
    AudioGroup_SetGain(0, 0.25f, 0);
    Audio_Tick();
    // Voice gain and sound volume are both 1, so the source shows the group gain alone.
    EXPECT_FLOAT_EQ(SourceOfVoice(id)->gain, 0.25f);
    AudioGroup_SetGain(0, -1.0f, 0);
    // A negative gain is clamped to 0, and an unknown group reports the neutral gain 1.
    EXPECT_FLOAT_EQ(AudioGroup_GetGain(0), 0.0f);
    EXPECT_FLOAT_EQ(AudioGroup_GetGain(9), 1.0f);
}
