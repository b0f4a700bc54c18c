/*
 * Checks the MD5, SHA-1 and Base64 built-ins on texts and files. Known digests pin down the
 * algorithms; other inputs are compared with Digest_Bytes run over the bytes the built-in is
 * expected to hash. The "unicode" variants hash a text after Text_UnitForm has turned its UTF-8
 * into little-endian 16-bit units, so that conversion is tested by itself too. File tests add a
 * save area and a game folder, and show which of them is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../core/files_test_env.h"
#include "device_test_support.h"
#include "resource/text_digest.h"

namespace {

class HashBuiltins : public ::testing::Test {
protected:
    void SetUp() override { RegisterDeviceFunctionsOnce(); }
};

// Fails the running test if the call raises an error, so even the cases that expect an empty
// string must get it quietly.
std::string CallText(const char* name, RValue arg)
{
    Call call(name, {arg});
    EXPECT_EQ(call.error, "") << name;
    return TextOf(call);
}

TEST_F(HashBuiltins, DigestsOfTextsMatchThePublishedVectors)
{
    struct Case {
        const char* builtin;
        const char* text;
        const char* digest;
    };
    // An empty text has no bytes in either form, so the utf8 and unicode built-ins agree on it.
    const Case cases[] = {
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_utf8", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_utf8", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"md5_string_unicode", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha1_string_unicode", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallText(c.builtin, Text(c.text)), c.digest) << c.builtin << " " << c.text;
}

TEST_F(HashBuiltins, NumbersAreHashedInTheirTextForm)
{
    // The real 5 is hashed as the single character "5", without decimals.
    EXPECT_EQ(CallText("md5_string_utf8", Num(5)), "e4da3b7fbbce2345d7772b0674a318d5");  // md5("5")
    EXPECT_EQ(CallText("sha1_string_utf8", Num(5)), CallText("sha1_string_utf8", Text("5")));
}

TEST_F(HashBuiltins, UnicodeDigestsCoverTheSixteenBitUnitForm)
{
    // The length is given because the text contains zero bytes, which would end it after "a".
    const std::string wide("a\0b\0c\0", 6);
    EXPECT_EQ(CallText("md5_string_unicode", Text("abc")), Digest_Bytes(DigestKind::Md5, wide.data(), wide.size()));
    EXPECT_EQ(CallText("sha1_string_unicode", Text("abc")), Digest_Bytes(DigestKind::Sha1, wide.data(), wide.size()));

    // U+00E9 (2 bytes), U+20AC (3 bytes) and U+1F600 (4 bytes, split as low 16 bits then the rest).
    const std::vector<uint8_t> units = Text_UnitForm("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The first two characters take one unit each: E9 00 and AC 20. For U+1F600 the low 16 bits
    // F600 give 00 F6 and the remaining 1 gives 01 00. These are not UTF-16 surrogates, so other
    // tools' UTF-16 digests differ for such characters.
    EXPECT_EQ(units, (std::vector<uint8_t>{0xE9, 0x00, 0xAC, 0x20, 0x00, 0xF6, 0x01, 0x00}));
    const std::string grin("\x00\xF6\x01\x00", 4);
    EXPECT_EQ(CallText("md5_string_unicode", Text("\xF0\x9F\x98\x80")),
              Digest_Bytes(DigestKind::Md5, grin.data(), grin.size()));
}

TEST_F(HashBuiltins, UnitFormStopsAtASequenceCutShortByTheEnd)
{
    // The complete "A" is kept and the unfinished sequence after it adds no unit, whether it lacks
    // one byte or two.
    EXPECT_EQ(Text_UnitForm("A\xF0\x9F"), (std::vector<uint8_t>{'A', 0}));
    EXPECT_EQ(Text_UnitForm("A\xE2"), (std::vector<uint8_t>{'A', 0}));
    // Continuation bytes are not validated: only their low six bits count.
    EXPECT_EQ(Text_UnitForm("\xC3\x29"), (std::vector<uint8_t>{0xE9, 0x00}));
}

TEST_F(HashBuiltins, Base64EncodesAndDecodesTexts)
{
    struct Case {
        const char* plain;
        const char* encoded;
    };
    // The inputs cover the three tail lengths: one byte left over gives "==", two give "=" and
    // none gives no padding.
    const Case cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"hello world", "aGVsbG8gd29ybGQ="}};
    for (const Case& c : cases) {
        EXPECT_EQ(CallText("base64_encode", Text(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(CallText("base64_decode", Text(c.encoded)), c.plain) << c.encoded;
    }
    const std::string utf8 = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
    // The round trip goes through bytes above 0x7F, which must not be sign-extended or altered on
    // the way.
    EXPECT_EQ(CallText("base64_decode", Text(CallText("base64_encode", Text(utf8.c_str())).c_str())), utf8);
}

TEST_F(HashBuiltins, Base64DecodeStopsAtPaddingOrForeignCharactersAndAtAZeroByte)
{
    struct Case {
        const char* encoded;
        const char* plain;
    };
    // Bytes finished before the stop are kept. In "YW*j", Y is 24 and W is 22, so the first byte
    // is 24 * 4 + 22 / 16 = 97, an "a"; the four bits left over are dropped.
    const Case cases[] = {
        {"YQ", "a"},          // padding missing
        {"YWJj=YWJj", "abc"}, // stops at the first '='
        {"YW*j", "a"},        // stops at a character outside the alphabet
        {"*YWJj", ""},
        {"AGE=", ""},         // decodes to 00 61: the text ends at the zero byte
        {"Y", ""},            // a lone character makes no byte
    };
    for (const Case& c : cases) EXPECT_EQ(CallText("base64_decode", Text(c.encoded)), c.plain) << c.encoded;
}

class FileDigests : public FileAreaTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since it prepares the folders these tests write to.
        FileAreaTest::SetUp();
        RegisterDeviceFunctionsOnce();
    }
};

TEST_F(FileDigests, SaveAreaFileWinsOverTheReadLocation)
{
    WriteText(game + "both.txt", "abc");
    // The two copies differ, so the digest tells which was read: the expected values are those of
    // empty input, the save area's copy.
    WriteText(save + "both.txt", "");
    EXPECT_EQ(CallText("md5_file", Text("both.txt")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CallText("sha1_file", Text("both.txt")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    WriteText(game + "game_only.txt", "abc");
    EXPECT_EQ(CallText("md5_file", Text("game_only.txt")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CallText("sha1_file", Text("game_only.txt")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(FileDigests, FilesLongerThanOneReadAreDigestedWhole)
{
    std::string big(5000, '\0');
    // The cast keeps the low byte of i * 7, so the content varies and includes zero bytes, which
    // must not end the digest early.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    WriteText(save + "big.bin", big);
    EXPECT_EQ(CallText("md5_file", Text("big.bin")), Digest_Bytes(DigestKind::Md5, big.data(), big.size()));
    EXPECT_EQ(CallText("sha1_file", Text("big.bin")), Digest_Bytes(DigestKind::Sha1, big.data(), big.size()));
}

TEST_F(FileDigests, MissingOrRefusedFilesGiveAnEmptyString)
{
    EXPECT_EQ(CallText("md5_file", Text("missing.txt")), "");
    EXPECT_EQ(CallText("sha1_file", Text("missing.txt")), "");
    // A folder exists under that name but has no contents to digest, so it counts as missing.
    std::filesystem::create_directories(save + "folder");
    EXPECT_EQ(CallText("md5_file", Text("folder")), "");
    EXPECT_EQ(CallText("sha1_file", Text("")), "");
    // This file does exist, so the empty result comes from its location outside the save and game
    // folders.
    WriteText(root + "/outside.txt", "abc");
    EXPECT_EQ(CallText("md5_file", Text((root + "/outside.txt").c_str())), "");
}

}  // namespace
