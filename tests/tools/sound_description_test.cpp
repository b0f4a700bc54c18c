// The builder writes the sound chunks the runner reads: a record per sound
// naming its AUDO entry, and the entries holding the embedded files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

namespace {

// Reads up to the first zero byte, so the string at this offset must be terminated.
std::string Text(const std::vector<uint8_t>& f, uint32_t at)
{
    return std::string(reinterpret_cast<const char*>(f.data() + at));
}

float Real(const std::vector<uint8_t>& f, uint32_t at)
{
    // The word holds the bit pattern of a float; copying the bytes avoids the aliasing rules a
    // pointer cast would break.
    const uint32_t bits = GameImage_Word(f, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

TEST(SoundDescription, WritesRecordsAndTheirEmbeddedFiles)
{
    GameBuilder b;
    GameDescription_Parse("sound beep volume 0.5\n"
                          "    wave 8000 1 16 0010 00F0\n"
                          "end\n"
                          "sound music kind 100 file \"music.ogg\" group 2\n"
                          "end\n"
                          "sound raw kind 102\n"
                          "    data 4f676753\n"
                          "end\n",
                          b);
    const std::vector<uint8_t> f = b.Build();
    const uint32_t sond = GameImage_FindChunk(f, "SOND").payload;
    const uint32_t audo = GameImage_FindChunk(f, "AUDO").payload;
    // A missing chunk reports payload 0, so the reads below need this stop.
    ASSERT_NE(sond, 0u);
    ASSERT_NE(audo, 0u);
    ASSERT_EQ(GameImage_Word(f, sond), 3u);
    ASSERT_EQ(GameImage_Word(f, audo), 2u);

    struct Expected {
        const char* name;
        uint32_t kind;
        const char* file;
        float volume;
        uint32_t group;
        uint32_t entry;
    };
    // Entry numbers count embedded files, not sounds: beep takes 0, music names an outside file
    // and holds 0xFFFFFFFF, so raw takes 1 though it is the third sound. Volume 1, group 0 and
    // beep's kind 101 are expected where the description gives no value.
    const Expected sounds[] = {{"beep", 101, nullptr, 0.5f, 0, 0},
                               {"music", 100, "music.ogg", 1.0f, 2, 0xFFFFFFFFu},
                               {"raw", 102, nullptr, 1.0f, 0, 1}};
    for (uint32_t i = 0; i < 3; ++i) {
        // The count word is followed by one offset per record, so the third record is found
        // through the word at sond + 12.
        const uint32_t r = GameImage_Word(f, sond + 4 + 4 * i);
        EXPECT_EQ(Text(f, GameImage_Word(f, r)), sounds[i].name);
        EXPECT_EQ(GameImage_Word(f, r + 4), sounds[i].kind);
        if (sounds[i].file) EXPECT_EQ(Text(f, GameImage_Word(f, r + 12)), sounds[i].file);
        else EXPECT_EQ(GameImage_Word(f, r + 12), 0u);
        EXPECT_FLOAT_EQ(Real(f, r + 20), sounds[i].volume);
        EXPECT_EQ(GameImage_Word(f, r + 28), sounds[i].group);
        EXPECT_EQ(GameImage_Word(f, r + 32), sounds[i].entry);
    }

    // Each entry is a length word followed by the file's bytes, hence the + 4 in the reads below.
    const uint32_t wave = GameImage_Word(f, audo + 4);
    ASSERT_EQ(GameImage_Word(f, wave), 48u);  // a 44-byte header and two samples
    EXPECT_EQ(std::memcmp(f.data() + wave + 4, "RIFF", 4), 0);
    EXPECT_EQ(GameImage_Word(f, wave + 4 + 24), 8000u);
    // The sample bytes 00 10 00 F0 read as one little-endian word give 0xF0001000.
    EXPECT_EQ(GameImage_Word(f, wave + 4 + 44), 0xF0001000u);
    const uint32_t raw = GameImage_Word(f, audo + 8);
    ASSERT_EQ(GameImage_Word(f, raw), 4u);
    EXPECT_EQ(std::memcmp(f.data() + raw + 4, "OggS", 4), 0);
}

TEST(SoundDescription, NoSoundsWriteNoChunks)
{
    GameBuilder b;
    GameDescription_Parse("", b);
    const std::vector<uint8_t> f = b.Build();
    EXPECT_EQ(GameImage_FindChunk(f, "SOND").payload, 0u);
    EXPECT_EQ(GameImage_FindChunk(f, "AUDO").payload, 0u);
}

} // namespace
