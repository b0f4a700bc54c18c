/*
 * Holds MurmurHash3_32 and the CRC32 helpers to fixed results, then checks that the text and
 * integer forms agree with the plain forms on the same bytes.
 */
#include "core/hash.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Hash, MurmurHash3Vectors) {
    struct Case {
        const char* text;
        uint32_t seed;
        uint32_t expected;
    } cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
        {"aaaa", 0x9747B28Cu, 0x5A97808Au},
        {"aaa", 0x9747B28Cu, 0x283E0130u},
        {"aa", 0x9747B28Cu, 0x5D211726u},
        {"a", 0x9747B28Cu, 0x7FA09EA6u},
        {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x2FA826CDu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash3_32(c.text, static_cast<int32_t>(std::strlen(c.text)), c.seed), c.expected) << c.text;
    const unsigned char zeros[4] = {0, 0, 0, 0};
    // Zero bytes still count through their length: four of them with seed 0 give a nonzero hash,
    // while empty text gives 0.
    EXPECT_EQ(MurmurHash3_32(zeros, 4, 0), 0x2362F9DEu);
    EXPECT_EQ(HashString(""), 0u);
    EXPECT_EQ(HashString("abc"), MurmurHash3_32("abc", 3, 0));
}

TEST(Hash, Crc32IsTheComplementOfTheStandardCrc) {
    EXPECT_EQ(CRC32_Text("abc"), 0xCADBBE3Du);
    // The helpers leave out the final inversion, so the usual check value appears complemented:
    // ~0xCBF43926 is 0x340BC6D9.
    EXPECT_EQ(CRC32_Text("123456789"), ~0xCBF43926u);
    // Texts taken four bytes at a time, with and without bytes left over.
    EXPECT_EQ(CRC32_Text("abcd"), ~0xED82CD11u);
    EXPECT_EQ(CRC32_Text("The quick brown fox jumps over the lazy dog"), ~0x414FA339u);
    EXPECT_EQ(CRC32_Block("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Text(nullptr), 0xFFFFFFFFu);
    // Integers are hashed lowest byte first, so 0x12345678 must match the bytes 78 56 34 12.
    const unsigned char le32[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(CRC32_Value32(0x12345678u), CRC32_Block(le32, 4));
    const unsigned char le64[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(CRC32_Value64(0x0102030405060708ull), CRC32_Block(le64, 8));
}
