#include "lib/utf8.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

TEST(Utf8, LengthCountsCodePoints)
{
    EXPECT_EQ(Utf8Length(""), 0);
    EXPECT_EQ(Utf8Length("\xC3\xA9"), 1);
    EXPECT_EQ(Utf8Length("h\xC3\xA9llo \xF0\x9F\x98\x80!"), 8);
    // Long texts at every alignment exercise the word-at-a-time loop and its tail.
    std::vector<char> buf(1100, 'a');
    for (int offset = 0; offset < 8; ++offset) {
        buf.assign(1100, 'a');
        buf[offset + 1000] = 0;
        EXPECT_EQ(Utf8Length(buf.data() + offset), 1000) << offset;
    }
    std::string mixed;
    for (int i = 0; i < 100; ++i) mixed += "\xE2\x82\xAC" "x";
    EXPECT_EQ(Utf8Length(mixed.c_str()), 200);
    EXPECT_EQ(Utf8Length(mixed.c_str() + 1), 199); // starts inside a character
}

TEST(Utf8, LengthReadsNoByteAfterTheTerminator)
{
    // Each text ends with its terminator on the last byte before a page that
    // cannot be read, at every length (so every alignment) up to 40 bytes.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* area = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    struct Fill {
        std::string unit;
        int32_t codePointsPerUnit;
    };
    const Fill fills[] = {{"a", 1}, {"\xC3\xA9", 1}, {"\xE2\x82\xAC" "x", 2}, {"\xF0\x9F\x98\x80", 1}};
    for (const Fill& fill : fills) {
        for (size_t units = 0; units * fill.unit.size() <= 40; ++units) {
            std::string text;
            for (size_t i = 0; i < units; ++i) text += fill.unit;
            char* start = area + page - text.size() - 1;
            std::memcpy(start, text.c_str(), text.size() + 1);
            EXPECT_EQ(Utf8Length(start), int32_t(units) * fill.codePointsPerUnit) << fill.unit << " x " << units;
        }
    }
    munmap(area, 2 * page);
}

TEST(Utf8, DecodeAndEncode)
{
    const char* p = "\xF0\x9F\x98\x80\xE2\x82\xAC";
    EXPECT_EQ(Utf8NextChar(p), 0x1F600u);
    EXPECT_EQ(Utf8NextChar(p), 0x20ACu);
    EXPECT_EQ(*p, 0);
    // A stray continuation byte starts a 2-byte sequence.
    EXPECT_EQ(Utf8DecodeAt("\x80\x41"), 0x01u);
    // Overlong forms decode to their value.
    EXPECT_EQ(Utf8DecodeAt("\xC0\x80"), 0u);
    // A sequence cut off by the terminator never steps past it.
    const char* cut = "\xE2\x82";
    Utf8NextChar(cut);
    EXPECT_EQ(*cut, 0);

    struct { uint32_t c; std::string bytes; } cases[] = {
        {0x20AC, "\xE2\x82\xAC"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (auto& tc : cases) {
        char buf[8] = {};
        char* w = buf;
        Utf8PutChar(w, tc.c);
        EXPECT_EQ(std::string(buf, w), tc.bytes) << tc.c;
        EXPECT_EQ(Utf8DecodeAt(buf), tc.c);
    }
}

TEST(Utf8, Comparisons)
{
    EXPECT_EQ(Utf8CompareNoCase("ABC", "abc"), 0);
    EXPECT_LT(Utf8CompareNoCase("abc", "abd"), 0);
    EXPECT_LT(Utf8CompareNoCase("ab", "abc"), 0);
    EXPECT_EQ(Utf8CompareNoCase("h\xC3\xA9", "H\xC3\x89"), 0);
    EXPECT_GT(Utf8CompareNoCase("a", "B"), 0); // sign follows the raw code points
    EXPECT_EQ(Utf8CompareN("abcdef", "abcxyz", 3), 0);
    EXPECT_LT(Utf8CompareN("abcdef", "abcxyz", 4), 0);
    EXPECT_EQ(Utf8CompareN("abcdef", "xyz", 0), 0);
    EXPECT_LT(Utf8CompareN("Abc", "abc", 1), 0);
    EXPECT_EQ(Utf8CompareN("ab", "ab", 10), 0);
}

TEST(Utf8, FindLastOfAndWhitespace)
{
    const char* path = "dir/sub\\name.txt";
    EXPECT_EQ(Utf8FindLastOf(path, '/', '\\'), path + 7);
    EXPECT_EQ(Utf8FindLastOf("name.txt", '/', '\\'), nullptr);
    // 0xAF is a continuation byte whose low bits equal '/': never matched inside a character.
    const char* multi = "a/\xE2\x80\xAF";
    EXPECT_EQ(Utf8FindLastOf(multi, '/', '/'), multi + 1);
    EXPECT_TRUE(Utf8IsWhitespaceAt("\xC2\xA0"));
    EXPECT_TRUE(Utf8IsWhitespaceAt("\xE3\x80\x80"));
    EXPECT_FALSE(Utf8IsWhitespaceAt("\xE2\x80\x8E"));
    EXPECT_FALSE(Utf8IsWhitespaceAt("\x08"));
}
