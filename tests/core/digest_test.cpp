/*
 * Checks the MD5, SHA-1 and Base64 routines against known results. The digest helpers feed a text
 * in pieces of a chosen size and return the digest as lower-case hex, so one expected value covers
 * different ways of splitting the input. The Base64 tests fill their buffers with '#' first, which
 * reveals a missing terminator or a write beyond the expected bytes.
 */
#include "core/base64.h"
#include "core/md5.h"
#include "core/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The high four bits come first, so the byte 0xA9 becomes "a9".
std::string Hex(const uint8_t* bytes, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The last piece is cut to what remains: 80 bytes in chunks of 63 are passed as 63 and 17. An
// empty text makes no update call, so initialising and finishing alone must give the digest of
// nothing.
std::string Md5Hex(const std::string& text, size_t chunk) {
    MD5Context ctx;
    MD5_Init(&ctx);
    for (size_t i = 0; i < text.size(); i += chunk)
        MD5_Update(&ctx, text.data() + i, static_cast<uint32_t>(std::min(chunk, text.size() - i)));
    MD5_Final(&ctx);
    return Hex(ctx.digest, 16);
}

// Splits the text in the same way as the MD5 helper, and also expects the result call to report
// success.
std::string Sha1Hex(const std::string& text, size_t chunk) {
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    for (size_t i = 0; i < text.size(); i += chunk)
        SHA1_Input(&ctx, text.data() + i, static_cast<uint32_t>(std::min(chunk, text.size() - i)));
    uint8_t digest[20];
    EXPECT_EQ(SHA1_Result(&ctx, digest), 1);
    return Hex(digest, 20);
}

}  // namespace

TEST(Digest, Md5AndSha1KnownVectors) {
    const std::string million(1000000, 'a');
    const std::string longText = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        std::string text;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {longText, "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
        {million, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        // Both digests work on 64-byte blocks. Sizes 1 and 63 leave partly filled blocks between
        // calls, 64 matches a block exactly, and 1000 passes several blocks at once.
        for (size_t chunk : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}}) {
            // The million-byte text runs only with chunks of 64 and 1000, which avoids a million
            // one-byte updates.
            if (c.text.size() > 100000 && chunk < 64) continue;
            EXPECT_EQ(Md5Hex(c.text, chunk), c.md5) << c.text.size() << " bytes, chunk " << chunk;
            EXPECT_EQ(Sha1Hex(c.text, chunk), c.sha1) << c.text.size() << " bytes, chunk " << chunk;
        }
    }
}

TEST(Digest, Sha1InputAfterResultCorruptsTheContext) {
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    SHA1_Input(&ctx, "abc", 3);
    uint8_t digest[20];
    ASSERT_EQ(SHA1_Result(&ctx, digest), 1);
    EXPECT_EQ(SHA1_Result(&ctx, digest), 1);  // asking twice gives the same digest
    EXPECT_EQ(Hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Input of length zero after the result is harmless, while a single real byte spoils the
    // context and makes the next result call return 0.
    SHA1_Input(&ctx, "x", 0);
    EXPECT_EQ(SHA1_Result(&ctx, digest), 1);
    SHA1_Input(&ctx, "x", 1);
    EXPECT_EQ(SHA1_Result(&ctx, digest), 0);
}

TEST(Base64, EncodePadsAndTerminates) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        char out[16];
        // Without this fill, a terminator left out by the encoder could go unnoticed because of a
        // zero already in the buffer.
        std::memset(out, '#', sizeof out);
        ASSERT_TRUE(Base64Encode(c.in, static_cast<int32_t>(std::strlen(c.in)), out, sizeof out));
        EXPECT_STREQ(out, c.out);
    }
    // These 24 bits split into the values 62, 63, 62, 63, which covers the last two characters of
    // the alphabet. The buffer of 5 has just enough room for four characters and the NUL.
    const uint8_t high[3] = {0xFB, 0xFF, 0xBF};
    char out[5];
    ASSERT_TRUE(Base64Encode(high, 3, out, 5));
    EXPECT_STREQ(out, "+/+/");
}

TEST(Base64, EncodeRefusesAnOutputWithoutRoomForTheTerminator) {
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(Base64EncodedLength(3), 4);
    EXPECT_FALSE(Base64Encode("abc", 3, out, 4));  // 4 characters fit, the NUL would not
    EXPECT_EQ(out[0], '#');
    // Four input bytes need eight characters and a NUL. A refused call must leave the buffer
    // untouched, as the '#' check shows.
    EXPECT_FALSE(Base64Encode("abcd", 4, out, 3));
    EXPECT_EQ(out[0], '#');
    EXPECT_TRUE(Base64Encode("abc", 3, out, 5));
    EXPECT_EQ(out[5], '#');
}

TEST(Base64, DecodeStopsAndDropsAsDescribed) {
    // The size is the room in the output, and a terminator uses up one byte of it: with size 6,
    // termination leaves five data bytes, and without it all six fit.
    struct Case {
        const char* text;
        int32_t size;
        bool terminate;
        std::string expected;  // bytes written, including a NUL when terminated
    } cases[] = {
        {"Zm9vYmFy", 7, true, std::string("foobar\0", 7)},
        {"Zm9vYmFy", 6, true, std::string("fooba\0", 6)},   // last data byte dropped
        {"Zm9vYmFy", 6, false, "foobar"},
        {"Zm9vYg==", 16, true, std::string("foob\0", 5)},
        {"Zm9vYmE", 16, true, std::string("fooba\0", 6)},  // 3 characters give 2 bytes
        {"Zm9vY", 16, true, std::string("foo\0", 4)},      // 1 character gives none
        {"Zm9v YmFy", 16, true, std::string("foo\0", 4)},  // stops at the space
        {"Zg==Zm9v", 16, true, std::string("f\0", 2)},     // stops at the first '='
        {"", 4, true, std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        // One byte more than the largest size used, so the check just past the expected bytes
        // stays inside the array.
        uint8_t out[17];
        std::memset(out, '#', sizeof out);
        Base64Decode(c.text, c.size, out, c.terminate);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.expected.size()), c.expected) << c.text;
        EXPECT_EQ(out[c.expected.size()], '#') << c.text << ": wrote past the expected bytes";
    }
    // With no room at all, not even the requested terminator may be written.
    uint8_t untouched = '#';
    Base64Decode("Zm9v", 0, &untouched, true);
    EXPECT_EQ(untouched, '#');
}

TEST(Base64, DecodedLength) {
    // Four characters give three bytes. A remainder of two gives one more, three give two, and a
    // single leftover character gives none, so "Zm9vY" counts 3.
    struct Case {
        const char* text;
        int32_t length;
    } cases[] = {{"", 0}, {"Zg==", 1}, {"Zm8=", 2}, {"Zm9v", 3}, {"Zm9vYm", 4}, {"Zm9vYmE", 5}, {"Zm9vY", 3}, {"Z", 0}};
    for (const Case& c : cases) EXPECT_EQ(Base64DecodedLength(c.text), c.length) << c.text;
}
