/*
 * Builds small RIFF/WAVE files in memory and loads Ogg fixtures from disk, then runs them through
 * the two decoders. A decoder answers with a buffer id, 0 meaning refusal, and the tests look a
 * non-zero id up in the current context to check format, frame count and where the samples live.
 * The wave path leaves the samples inside the caller's file, while the Ogg path decodes into
 * memory the buffer owns. The Decoders tests therefore need the mixer fixture's context; the
 * OggInput tests touch none and cover file info, the memory callbacks and the error texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/ogg_decode.h"
#include "audio/wave_reader.h"
#include "mixer_fixture.h"

namespace {

// Writes the lowest byte first, as RIFF numbers are little-endian: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// Appends tag, size and body. The size field holds the unpadded length, so a 3-byte body is stored
// with size 3 but takes 4 bytes; a reader must add the pad itself to find the next chunk.
void Chunk(std::vector<uint8_t>& v, const char* tag, const std::vector<uint8_t>& body)
{
    // Copies exactly four characters and no terminator, so a shorter tag needs padding, as in "fmt
    // " with its trailing space.
    v.insert(v.end(), tag, tag + 4);
    Put32(v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1) v.push_back(0);
}

// Makes a 16-byte fmt body, or a longer one when extra is set. Byte rate and frame size are
// derived from the other arguments: 22050 Hz mono at 16 bits gives 44100 bytes per second and 2
// bytes per frame.
std::vector<uint8_t> Fmt(uint16_t code, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0)
{
    std::vector<uint8_t> f;
    Put16(f, code);
    Put16(f, channels);
    Put32(f, rate);
    Put32(f, rate * channels * bits / 8);
    Put16(f, static_cast<uint16_t>(channels * bits / 8));
    Put16(f, bits);
    // The extra bytes are 0xEE rather than zero, so a reader that took them for a chunk header
    // would not meet harmless zeros.
    f.resize(f.size() + extra, 0xEE);
    return f;
}

// Joins the chunks in the given order without checking them, which lets the tests build files with
// missing or misplaced chunks.
std::vector<uint8_t> Riff(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> body;
    for (const auto& [tag, data] : chunks) Chunk(body, tag, data);
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    // The RIFF size counts the four bytes of the WAVE tag as well as the chunks, but not the eight
    // bytes before it.
    Put32(file, static_cast<uint32_t>(body.size() + 4));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

const std::vector<uint8_t> kPcm = {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0x00};  // 16384, -16384, 8192, 0

// A file that cannot be opened gives an empty vector instead of an error, so a caller that needs
// the contents has to check for that.
std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(std::string(ZK_SOURCE_DIR) + "/tests/audio/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

using Decoders = MixerTest;

// The buffer points into file, so that vector has to stay alive and unchanged until mixing is
// done.
TEST_F(Decoders, WaveReaderPlaysThePcmInPlace)
{
    const std::vector<uint8_t> file = Riff({{"fmt ", Fmt(1, 1, 22050, 16)}, {"LIST", {1, 2, 3}}, {"data", kPcm}});
    const uint32_t id = WaveReader(file.data(), file.size());
    ASSERT_NE(id, 0u);
    ALbuffer* buffer = Al_FindBuffer(alcGetCurrentContext(), id);
    EXPECT_EQ(buffer->format, AL_FORMAT_MONO16);
    EXPECT_EQ(buffer->frequency, 22050);
    // Eight bytes of 16-bit mono make four frames.
    EXPECT_EQ(buffer->frames, 4u);
    // The odd LIST chunk's pad byte is skipped: the data starts right after it.
    EXPECT_EQ(static_cast<const uint8_t*>(buffer->data), file.data() + file.size() - kPcm.size());
    // The output runs at the file's own rate, so output frames line up with source frames. Output
    // is stereo, which puts the left samples at even indices: 16384 / 32768 = 0.5 at 0, then -0.5
    // at 2 and 0.25 at 4.
    UseFormat(AL_FORMAT_STEREO_FLOAT32, 22050);
    PlayDirect(id);
    const std::vector<float> out = MixFloat(3);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[2], -0.5f);
    EXPECT_FLOAT_EQ(out[4], 0.25f);
}

TEST_F(Decoders, WaveReaderRefusesWhatItCannotPlayOrThatIsDamaged)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // The 24-bit case carries 3 bytes and the three-channel case 6, one whole frame each, so their
    // refusal comes from the format and not from the length. The half frame is the reverse: a good
    // format whose 4-byte frame does not fit in 2 bytes.
    std::vector<Case> cases = {
        {"data before fmt", Riff({{"data", kPcm}, {"fmt ", Fmt(1, 1, 8000, 16)}})},
        {"24-bit", Riff({{"fmt ", Fmt(1, 1, 8000, 24)}, {"data", {0, 0, 0}}})},
        {"three channels", Riff({{"fmt ", Fmt(1, 3, 8000, 16)}, {"data", {0, 0, 0, 0, 0, 0}}})},
        {"not PCM", Riff({{"fmt ", Fmt(3, 1, 8000, 32)}, {"data", {0, 0, 0, 0}}})},
        {"short fmt", Riff({{"fmt ", {1, 0, 1, 0}}, {"data", kPcm}})},
        {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}})},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"too short", {'R', 'I', 'F'}},
        {"half a frame", Riff({{"fmt ", Fmt(1, 2, 8000, 16)}, {"data", {0, 0}}})},
        {"zero rate", Riff({{"fmt ", Fmt(1, 1, 0, 16)}, {"data", kPcm}})},
    };
    // A data chunk whose size runs past the end of the file.
    std::vector<uint8_t> overlong = Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", kPcm}});
    // This is the lowest byte of the data chunk's size field, which sits just before the samples.
    // The size goes from 8 to 255.
    overlong[overlong.size() - kPcm.size() - 4] = 0xFF;
    cases.push_back({"data past the end", overlong});
    std::vector<uint8_t> huge = overlong;
    // Sets the four size bytes to 0xFF, giving 4294967295. Adding that to a position in 32 bits
    // would wrap to a small number and slip past a plain end check.
    for (int i = 1; i <= 4; ++i) huge[huge.size() - kPcm.size() - i] = 0xFF;
    cases.push_back({"data size 4 GB", huge});
    for (const Case& c : cases) EXPECT_EQ(WaveReader(c.file.data(), c.file.size()), 0u) << c.what;

    // Every cut of a good file is refused or plays only bytes inside the cut.
    const std::vector<uint8_t> good = Riff({{"fmt ", Fmt(1, 2, 8000, 16)}, {"LIST", {1, 2, 3}}, {"data", kPcm}});
    // The file is 64 bytes long and the loop includes both ends, from an empty input to the whole
    // file. Cuts fall inside headers, sizes, the pad byte and the samples.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        const uint32_t id = WaveReader(good.data(), cut);
        if (id == 0) continue;
        const ALbuffer* buffer = Al_FindBuffer(alcGetCurrentContext(), id);
        // Compares the end of the playable range with the end of the cut, since good itself still
        // holds bytes beyond it that must not be played.
        EXPECT_LE(static_cast<const uint8_t*>(buffer->data) + buffer->size, good.data() + cut) << cut;
    }

    // These fmt chunks are 18 and 40 bytes long. The data is found only if the reader steps over
    // fmt by its stored size instead of assuming 16 bytes.
    const std::vector<uint8_t> extended = Riff({{"fmt ", Fmt(1, 2, 8000, 8, 2)}, {"data", {1, 2, 3, 4}}});
    EXPECT_NE(WaveReader(extended.data(), extended.size()), 0u);
    const std::vector<uint8_t> extensible = Riff({{"fmt ", Fmt(1, 1, 8000, 8, 24)}, {"data", {1, 2, 3, 4}}});
    EXPECT_NE(WaveReader(extensible.data(), extensible.size()), 0u);
}

TEST_F(Decoders, OggDecodesWholeSoundsIntoOwnedSixteenBitBuffers)
{
    // Fixtures: 400 frames of a 440 Hz sine at amplitude 0.5 and 8000 Hz
    // (the stereo one inverted on the right), encoded once with the reference
    // Vorbis encoder; the mono one puts each audio packet on a page of its own
    // (pages end at 2393, 2439 and 2486 bytes).
    for (auto [name, channels, format] : {std::tuple{"sine_mono.ogg", 1, AL_FORMAT_MONO16},
                                          std::tuple{"sine_stereo.ogg", 2, AL_FORMAT_STEREO16}}) {
        const std::vector<uint8_t> ogg = ReadFixture(name);
        ASSERT_FALSE(ogg.empty()) << name;
        OggStreamInfo info;
        ASSERT_TRUE(Ogg_ReadSoundInfo(ogg.data(), ogg.size(), &info));
        EXPECT_EQ(info.rate, 8000);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.totalSamples, 400);
        // 400 frames / 8000 Hz = 0.05 seconds.
        EXPECT_FLOAT_EQ(info.length, 0.05f);

        const uint32_t id = DecompressOgg(name, ogg.data(), ogg.size());
        ASSERT_NE(id, 0u) << name;
        const ALbuffer* buffer = Al_FindBuffer(alcGetCurrentContext(), id);
        EXPECT_EQ(buffer->format, format);
        EXPECT_EQ(buffer->frames, 400u);
        // The buffer has to own its samples because ogg holds only compressed bytes and is gone
        // after this pass of the loop.
        EXPECT_TRUE(buffer->ownsData);
        // The decoded wave peaks near 0.5 and the right channel mirrors the left.
        const auto* pcm = static_cast<const int16_t*>(buffer->data);
        int peak = 0;
        // Looks at the left channel of the middle 200 frames, about eleven periods of the sine,
        // and leaves out the edges of the sound.
        for (uint32_t f = 100; f < 300; ++f) peak = std::max(peak, std::abs(static_cast<int>(pcm[f * channels])));
        // Amplitude 0.5 is 16384 in 16 bits. The codec is lossy, so the peak may lie up to 2500
        // away.
        EXPECT_NEAR(peak, 16384, 2500) << name;
        if (channels == 2) {
            // Frame 150 has its left sample at index 300 and its right one at 301.
            EXPECT_NEAR(pcm[2 * 150], -pcm[2 * 150 + 1], 2500);
        }
    }
}

TEST_F(Decoders, DamagedOrUnsupportedOggIsRefused)
{
    const std::vector<uint8_t> ogg = ReadFixture("sine_mono.ogg");
    std::vector<uint8_t> garbage(512, 0x5A);
    EXPECT_EQ(DecompressOgg("garbage", garbage.data(), garbage.size()), 0u);
    OggStreamInfo info;
    EXPECT_FALSE(Ogg_ReadSoundInfo(garbage.data(), garbage.size(), &info));
    // After a failed read the rate is 0, so stale or half-read values do not pass for stream info.
    EXPECT_EQ(info.rate, 0);
    EXPECT_EQ(DecompressOgg("empty", nullptr, 0), 0u);
    const std::vector<uint8_t> three = ReadFixture("sine_three_channels.ogg");
    EXPECT_EQ(DecompressOgg("three", three.data(), three.size()), 0u);
    // Cut inside the headers: nothing opens.
    EXPECT_EQ(DecompressOgg("headers", ogg.data(), 200), 0u);
    // Cut inside the audio: what decodes is kept, never more than was there.
    const uint32_t partial = DecompressOgg("partial", ogg.data(), 2439);
    // The cut at 2439 falls exactly on a page end, so the page ending at 2486 is missing as a
    // whole. The result must lie strictly between 0 and the full 400 frames.
    ASSERT_NE(partial, 0u);
    const uint32_t kept = Al_FindBuffer(alcGetCurrentContext(), partial)->frames;
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 400u);
    // Every damaged byte of the audio pages decodes or fails without reading past the data.
    for (size_t at = ogg.size() - 400; at < ogg.size(); at += 37) {
        std::vector<uint8_t> broken = ogg;
        broken[at] ^= 0xFF;
        const uint32_t id = DecompressOgg("broken", broken.data(), broken.size());
        // Both outcomes are accepted here; a buffer that was made is deleted so that the rounds do
        // not pile them up.
        if (id != 0) alDeleteBuffers(1, &id);
    }
}

TEST(OggInput, FileInfo)
{
    OggStreamInfo info;
    ASSERT_TRUE(Ogg_ReadFileInfo((std::string(ZK_SOURCE_DIR) + "/tests/audio/data/sine_stereo.ogg").c_str(), &info));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.totalSamples, 400);
    OggStreamInfo untouched;
    // Two different failures follow: a path that does not open, and a file that opens but holds no
    // Ogg data.
    EXPECT_FALSE(Ogg_ReadFileInfo((std::string(ZK_SOURCE_DIR) + "/tests/audio/data/missing.ogg").c_str(), &untouched));
    EXPECT_FALSE(Ogg_ReadFileInfo((std::string(ZK_SOURCE_DIR) + "/tests/audio/CMakeLists.txt").c_str(), &untouched));
    EXPECT_EQ(untouched.rate, 0);
}

// The calls share one position, so the order of the lines matters: each expected value depends on
// the calls before it.
TEST(OggInput, MemoryCallbacksStayInsideTheData)
{
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    OggMemSource source{bytes, sizeof(bytes), 0};
    uint8_t out[16] = {};
    // The result counts bytes, not items as fread does: 4 times 2 gives 8. The next read asks for
    // 16 and gets the 2 bytes left, then 0 at the end.
    EXPECT_EQ(OggMemRead(out, 4, 2, &source), 8u);
    EXPECT_EQ(OggMemRead(out, 1, 16, &source), 2u);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(OggMemRead(out, 1, 16, &source), 0u);
    EXPECT_EQ(OggMemSeek(&source, 3, SEEK_SET), 0);
    EXPECT_EQ(OggMemTell(&source), 3);
    EXPECT_EQ(OggMemSeek(&source, 2, SEEK_CUR), 0);
    EXPECT_EQ(OggMemTell(&source), 5);
    EXPECT_EQ(OggMemSeek(&source, -4, SEEK_END), 0);
    EXPECT_EQ(OggMemTell(&source), 6);
    EXPECT_EQ(OggMemSeek(&source, 20, SEEK_SET), -1);
    EXPECT_EQ(OggMemTell(&source), 10);  // clamped to the end
    // From 10 this would land at -10. It fails and leaves the position at 10, unlike the overshoot
    // above, which moved it to the end.
    EXPECT_EQ(OggMemSeek(&source, -20, SEEK_CUR), -1);
    EXPECT_EQ(OggMemTell(&source), 10);
    EXPECT_EQ(OggMemSeek(&source, 0, 7), -1);
    EXPECT_EQ(OggMemClose(&source), 0);
}

TEST(OggInput, ErrorNames)
{
    EXPECT_STREQ(OggErrorName(-132), "Bitstream/page/packet is not Vorbis data.");
    EXPECT_STREQ(OggErrorName(-138), "Bitstream is not seekable.");
    // Covers zero, a positive number, a small negative one and -139, just below the known -138;
    // these share the fallback text.
    for (int code : {0, 5, -2, -139}) EXPECT_STREQ(OggErrorName(code), "Unknown return/error code.") << code;
}
