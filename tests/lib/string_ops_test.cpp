/*
 * Exercises the string functions on plain C++ strings and numbers, without the value type that the
 * built-ins use. Positions count characters from 1, except for StrByteAt, which counts bytes, so
 * many cases mix ASCII with multi-byte UTF-8. Tables and literal expectations fix what happens
 * before the first and after the last character, and the final test runs the functions over
 * malformed text.
 */
#include "lib/string_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
const char* kHello = "h\xC3\xA9llo"; // héllo
}

TEST(StringOps, PositionsAndSlicesByCodePoint)
{
    EXPECT_EQ(StrCopy(kHello, 2, 2), "\xC3\xA9l");
    EXPECT_EQ(StrCopy("abc", 5, 1), "");
    EXPECT_EQ(StrCopy("abc", 2, -1), "");
    // Position 0 is read as 1 when copying, whereas StrDelete below leaves the text alone for it.
    EXPECT_EQ(StrCopy("abc", 0, 2), "ab");
    EXPECT_EQ(StrCopy("abc", 2, 100), "bc");
    EXPECT_EQ(StrCharAt("abc", 4), "");
    EXPECT_EQ(StrCharAt("abc", 9), "");
    EXPECT_EQ(StrCharAt("abc", 0), "a");
    EXPECT_EQ(StrCharAt(kHello, 2), "\xC3\xA9");
    // Position 4 is the terminator of a three-letter text and gives 0; anything further gives -1.
    EXPECT_EQ(StrOrdAt("abc", 4), 0);
    EXPECT_EQ(StrOrdAt("abc", 5), -1);
    EXPECT_EQ(StrOrdAt(kHello, 2), 0xE9);
    // Byte indices are pulled into the text at both ends: 0 reads "a" (97) and 99 reads "c" (99).
    EXPECT_EQ(StrByteAt("abc", 0), 97);
    EXPECT_EQ(StrByteAt("abc", 99), 99);
    EXPECT_EQ(StrByteAt("", 1), 0);
    EXPECT_EQ(StrDelete("abc", 0, 1), "abc");
    EXPECT_EQ(StrDelete("abc", 2, 99), "a");
    EXPECT_EQ(StrDelete(kHello, 2, 1), "hllo");
    EXPECT_EQ(StrDelete("abc", 5, 1), "abc");
    // An insert position outside the text is moved to the nearer end.
    EXPECT_EQ(StrInsert("X", "abc", 0), "Xabc");
    EXPECT_EQ(StrInsert("X", "abc", 99), "abcX");
    EXPECT_EQ(StrInsert("X", kHello, 3), "h\xC3\xA9Xllo");
}

TEST(StringOps, Searches)
{
    // Each row runs one needle through all four searches; start matters only to the two Ext forms.
    // Searching backwards from 3 for "l" finds the one at 3, while the plain search finds the last
    // at 4. A start of 0 finds "a" going forwards but nothing going backwards.
    struct { const char* needle; const char* text; int32_t start; int32_t pos, posExt, last, lastExt; } cases[] = {
        // needle, text, start, string_pos, string_pos_ext, string_last_pos, string_last_pos_ext
        {"", "", 1, 1, 1, 0, 1},
        {"", "abc", 10, 1, 10, 3, 4},
        {"b", "abc", 10, 2, 0, 2, 2},
        {"c", "abc", 10, 3, 0, 3, 3},
        {"a", "abc", 0, 1, 1, 1, 0},
        {"l", kHello, 4, 3, 4, 4, 4},
        {"l", kHello, 3, 3, 3, 4, 3},
        {"\xC3\xA9", kHello, 1, 2, 2, 2, 0},
        {"abcd", "abc", 1, 0, 0, 0, 0},
        {"b", "abc", -1, 2, 0, 2, 0},
    };
    for (auto& c : cases) {
        // Names the failing row, since the expectations in the loop share the same lines.
        SCOPED_TRACE(std::string(c.needle) + " in " + c.text + " from " + std::to_string(c.start));
        EXPECT_EQ(StrPos(c.needle, c.text), c.pos);
        EXPECT_EQ(StrPosExt(c.needle, c.text, c.start), c.posExt);
        EXPECT_EQ(StrLastPos(c.needle, c.text), c.last);
        EXPECT_EQ(StrLastPosExt(c.needle, c.text, c.start), c.lastExt);
    }
    EXPECT_EQ(StrCount("aa", "aaa"), 2);
    // An empty needle is counted once for each character, not for each byte.
    EXPECT_EQ(StrCount("", kHello), 5);
    EXPECT_EQ(StrCount("a", ""), 0);
    EXPECT_TRUE(StrStartsWith("abc", ""));
    EXPECT_TRUE(StrStartsWith("abc", "ab"));
    EXPECT_FALSE(StrStartsWith("ab", "abc"));
    EXPECT_TRUE(StrEndsWith("abc", "bc"));
    EXPECT_FALSE(StrEndsWith("abc", "ab"));
}

TEST(StringOps, ReplaceSplitAndPlaceholders)
{
    EXPECT_EQ(StringReplace("aaa", "a", "b", false), "baa");
    EXPECT_EQ(StringReplace("aaa", "a", "b", true), "bbb");
    EXPECT_EQ(StringReplace("aaaa", "aa", "a", true), "aa");      // no overlap, no rescan
    EXPECT_EQ(StringReplace("abab", "b", "bb", true), "abbabb");  // replacement not searched again
    // An empty needle replaces nothing.
    EXPECT_EQ(StringReplace("abc", "", "x", true), "abc");
    EXPECT_EQ(StringReplace(kHello, "\xC3\xA9", "e", true), "hello");
    EXPECT_EQ(StringReplace("abc", "bcd", "x", true), "abc");

    using V = std::vector<std::string_view>;
    // Copies the returned views into strings so that they can be compared with the expected lists.
    // The default limit is large enough not to matter.
    auto split = [](const char* t, V d, bool rm = false, double max = 2147483647.0) {
        std::vector<std::string> out;
        for (auto p : StrSplit(t, d, rm, max)) out.emplace_back(p);
        return out;
    };
    using S = std::vector<std::string>;
    EXPECT_EQ(split("a,,b", {","}), (S{"a", "", "b"}));
    EXPECT_EQ(split("a,,b", {","}, true), (S{"a", "b"}));
    EXPECT_EQ(split("a,b,c", {","}, false, 1), (S{"a", "b,c"}));
    EXPECT_EQ(split("", {","}), (S{""}));
    // Removing empty pieces also drops those before a leading and after a trailing delimiter.
    EXPECT_EQ(split(",a,", {","}, true), (S{"a"}));
    EXPECT_EQ(split("a;b,c", {",", ";"}), (S{"a", "b", "c"}));
    EXPECT_EQ(split("abc", {}), (S{"abc"}));
    EXPECT_EQ(split("a::b", {"::"}), (S{"a", "b"}));

    EXPECT_EQ(FormatPlaceholders("{1}-{0}-{2}", {"a", "b"}), "b-a-{2}");
    EXPECT_EQ(FormatPlaceholders("{0}", {}), "{0}");
    EXPECT_EQ(FormatPlaceholders("{0} of {1}", {"3", "10"}), "3 of 10");
    // Inserted text is not scanned again, so a value that reads "{0}" stays literal, and an
    // unclosed brace is copied through.
    EXPECT_EQ(FormatPlaceholders("{0}{0}{", {"{0}"}), "{0}{0}{");
    // Twelve values make 11 the highest valid index, which tests two-digit placeholders.
    std::vector<std::string_view> many(12, "x");
    many[11] = "L";
    EXPECT_EQ(FormatPlaceholders("{11}{1}", many), "Lx");
    // A leading zero, a sign, a space or an index equal to the number of values leaves the
    // placeholder as typed. Only {1} is replaced, and the loose braces after it remain.
    EXPECT_EQ(FormatPlaceholders("{01}{-1}{1 }{12}{1}}{", many), "{01}{-1}{1 }{12}x}{");
    // The number must not wrap round to a valid index.
    EXPECT_EQ(FormatPlaceholders("{99999999999999999999}", many), "{99999999999999999999}");
}

TEST(StringOps, CaseFiltersTrimAndHash)
{
    EXPECT_EQ(StrLower("\xC3\x80" "B"), "\xC3\xA0" "b");
    EXPECT_EQ(StrUpper("h\xC3\xA9llo"), "H\xC3\x89LLO");
    EXPECT_EQ(StrUpper("\xF0\x90\x90\xA8"), "\xF0\x90\x90\xA8"); // above U+FFFF: unchanged
    // Only ASCII letters pass the filter, so the accented one is dropped.
    EXPECT_EQ(StrLetters("a\xC3\xA9" "1b"), "ab");
    EXPECT_EQ(StrDigits("a\xC3\xA9" "1b2"), "12");
    EXPECT_EQ(StrLettersDigits("a-\xC3\xA9" "1b"), "a1b");
    EXPECT_EQ(StrTrim("\xE3\x80\x80 x \t"), "x");
    EXPECT_EQ(StrTrim(" \t\n"), "");
    EXPECT_EQ(StrTrimStart("  a b  "), "a b  ");
    EXPECT_EQ(StrTrimEnd("  a b  "), "  a b");
    EXPECT_EQ(StrHashToNewline("a#b"), "a\r\nb");
    EXPECT_EQ(StrHashToNewline("a\\#b"), "a#b");
    EXPECT_EQ(StrHashToNewline("\\#"), "#");
}

TEST(StringOps, RepeatFormatAndCodePoints)
{
    std::string out;
    EXPECT_TRUE(StrRepeat("ab", 3, out));
    EXPECT_EQ(out, "ababab");
    // A negative count succeeds and also clears what the previous call left in out.
    EXPECT_TRUE(StrRepeat("ab", -3, out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(StrRepeat("ab", 0x7FFFFFFF, out)); // refused before allocating
    // An empty text stays empty at any count, so the limit does not refuse it.
    EXPECT_TRUE(StrRepeat("", 0x7FFFFFFF, out));
    EXPECT_EQ(out, "");

    EXPECT_EQ(StrFormatNumber(3.14159, 3, 2), "  3.14");
    EXPECT_EQ(StrFormatNumber(7, 0, 0), "7");
    // A negative width means no padding.
    EXPECT_EQ(StrFormatNumber(-2.5, -4, 1), "-2.5");
    // The width is a minimum: six digits are not cut to two.
    EXPECT_EQ(StrFormatNumber(123456.0, 2, 0), "123456");
    // 1e300 has 301 digits before the point, all of which are written.
    EXPECT_EQ(StrFormatNumber(1e300, 0, 0).size(), 301u);
    EXPECT_EQ(StrFormatNumber(1.0, 0x7FFFFFFF, 0).size(), static_cast<size_t>(kMaxFormatDigits));

    EXPECT_EQ(StrFromCodePoint(0), "");
    EXPECT_EQ(StrFromCodePoint(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(StrFromCodePoint(0xFFFFFFFFu).size(), 4u);
}

TEST(StringOps, MalformedTextNeverReadsPastItsEnd)
{
    // Texts ending in cut-off sequences and stray continuation bytes, each in a heap block of
    // exactly its size (so a sanitizer build reports any read beyond the terminator).
    const std::vector<std::string> bodies = {
        "\xE2", "a\xF0\x9F", "\x80", "ab\xC3", "\xF8\xFF", "x\xE2\x82", "\xC3\xA9\xE2", "\xBF\xBF\xBF",
    };
    for (const std::string& body : bodies) {
        std::vector<char> owned(body.begin(), body.end());
        owned.push_back('\0');
        const char* t = owned.data();
        // The longest text has three bytes, so this range covers positions before the start,
        // inside, on the terminator and beyond it.
        for (int32_t p = -1; p <= 6; ++p) {
            // The results are dropped on purpose; these calls matter only for what they read.
            StrCopy(t, p, 3);
            StrCharAt(t, p);
            StrOrdAt(t, p);
            StrDelete(t, p, 2);
            StrInsert("z", t, p);
            StrPosExt("\x82", t, p);
            StrLastPosExt("\x82", t, p);
        }
        StrLastPos("a", t);
        StrCount("\xBF", t);
        StringReplace(t, "\xE2", "e", true);
        StrSplit(t, {"\x82"}, false, 10);
        StrTrim(t);
        StrLower(t);
        StrUpper(t);
        StrLetters(t);
        FormatPlaceholders(t, {"x"});
        // Even a broken sequence counts as something to copy, so the result is not empty.
        EXPECT_GE(StrCopy(t, 1, 100).size(), 1u);
    }
}
