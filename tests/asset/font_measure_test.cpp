/*
 * Checks how text is measured and split into lines against a small font with round advances, so
 * that expected widths can be added up by hand. SetUp builds the font as an in-memory image and
 * loads it through Font_Load; the tests then call the line breaker directly or through the width
 * and height functions. A width of -1 turns wrapping off, leaving line ends in the text as the
 * sole breaks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/font.h"
#include "asset/font_measure.h"
#include "asset/font_table.h"
#include "core/debug_console.h"
#include "font_fixture.h"

namespace {

// A font with space 4, 'a' to 'e' 10, 'W' 20 wide, line height 16.
class FontMeasureTest : public ::testing::Test {
protected:
    // The sixth value of a glyph is its advance, which the expected widths are sums of. Glyphs are
    // listed in ascending character order.
    void SetUp() override
    {
        TestFont f;
        f.glyphs.push_back({32, 0, 0, 2, 16, 4, 0, {}});
        f.glyphs.push_back({87, 0, 0, 18, 16, 20, 1, {}});
        for (uint16_t c = 'a'; c <= 'e'; ++c) f.glyphs.push_back({c, 0, 0, 8, 12, 10, 1, {}});
        image.FontChunk({image.FontRecord(f, 17)});
        std::string error;
        ASSERT_TRUE(Font_Load(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.payload,
                              image.length, 17, &error))
            << error;
        font = Font_Get(0);
    }
    void TearDown() override
    {
        Font_Init();
        DebugConsole_SetMemoryLog(false);
    }

    // Breaks the text and returns plain strings. Each line arrives with a closing 0, which is
    // checked and then cut off: {'a', 'b', 0} becomes "ab".
    std::vector<std::u32string> Lines(const char* text, int32_t width)
    {
        std::vector<std::u32string> out;
        for (const TextLine& l : GR_Text_BreakLines(font, text, width)) {
            EXPECT_EQ(l.back(), 0u);
            out.emplace_back(l.begin(), l.end() - 1);
        }
        return out;
    }

    // A member rather than a local of SetUp, so the buffers handed to Font_Load stay alive for the
    // whole test.
    FontImage image;
    CFont* font = nullptr;
};

TEST_F(FontMeasureTest, LineWidthTruncatesAfterEveryStep)
{
    // Two glyphs of shift 5 at scale 1.5 with separation 0.5:
    // (int)7.5 = 7, (int)(7 + 0.5) = 7, (int)(7.5 + 7) = 14.
    TestFont f;
    f.scaleX = 1.5f;
    f.glyphs = {{'x', 0, 0, 4, 4, 5, 0, {}}};
    FontImage other;
    other.FontChunk({other.FontRecord(f, 17)});
    std::string error;
    ASSERT_TRUE(Font_Load(other.bytes.data(), static_cast<uint32_t>(other.bytes.size()), other.payload, other.length,
                          17, &error));
    // Index 0 now names the scaled font, so the rest of the test uses this pointer and not the
    // fixture's.
    CFont* scaled = Font_Get(0);
    const uint32_t line[] = {'x', 'x', 0};
    EXPECT_EQ(CFont_TextWidth(scaled, line, 0.5f), 14);
    // This function keeps fractions: 7.5 + 0.5 + 7.5 = 15.5, with no separation after the last
    // glyph of the line.
    EXPECT_FLOAT_EQ(Font_TextWidthN(scaled, line, 2, 0.5f), 15.5f);
    EXPECT_FLOAT_EQ(Font_TextWidthN(scaled, line, 1, 0.5f), 8.0f) << "separation after the n-th when the line goes on";
    EXPECT_FLOAT_EQ(Font_TextWidthN(scaled, line, 0, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(Font_TextWidthN(scaled, nullptr, 2, 0.5f), 0.0f);
    // The missing 'q' adds nothing between the two steps: (int)7.5 = 7, then (int)(7 + 7.5) = 14.
    const uint32_t withMissing[] = {'x', 'q', 'x', 0};
    EXPECT_EQ(CFont_TextWidth(scaled, withMissing, 0.0f), 14) << "a character without a glyph measures 0";
}

TEST_F(FontMeasureTest, BreaksAtLineEndsAndPairs)
{
    struct Case {
        const char* text;
        std::vector<std::u32string> lines;
    };
    // Two different line-end characters in a row count as one break, two equal ones as two breaks
    // with an empty line between. A break at the very end adds no further line, yet a lone one
    // still yields one empty line.
    const Case cases[] = {
        {"", {}},
        {"abc", {U"abc"}},
        {"ab\ncd", {U"ab", U"cd"}},
        {"ab\r\ncd", {U"ab", U"cd"}},
        {"ab\n\rcd", {U"ab", U"cd"}},
        {"ab\n\ncd", {U"ab", U"", U"cd"}},
        {"ab\r\rcd", {U"ab", U"", U"cd"}},
        {"ab\n", {U"ab"}},
        {"\n", {U""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, -1), c.lines) << c.text;
}

TEST_F(FontMeasureTest, WrapsAtSpacesToFitTheWidth)
{
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::u32string> lines;
    };
    const Case cases[] = {
        // "ab cd" is 44 wide: fits 44, wraps at the space below.
        {"ab cd", 44, {U"ab cd"}},
        {"ab cd", 43, {U"ab", U"cd"}},
        // A word longer than the width runs to its end.
        {"abcde ab", 25, {U"abcde", U"ab"}},
        // Leading spaces are not counted; trailing white space of a wrapped line is dropped.
        {"   ab cd", 30, {U"   ab", U"cd"}},
        {"ab\t  cd", 30, {U"ab", U"cd"}},
        {"ab cd\nab", 30, {U"ab", U"cd", U"ab"}},
        {"abcd\nab", 25, {U"abcd", U"ab"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.text << " / " << c.width;
    // Wrapping measures the advances unscaled.
    font->scaleX = 2.0f;
    // Scaled advances would make this text 88 wide and wrap it; unscaled it is 44 and just fits.
    EXPECT_EQ(Lines("ab cd", 44), std::vector<std::u32string>{U"ab cd"});
}

TEST_F(FontMeasureTest, TextThatCannotFitStopsWithAMessage)
{
    DebugConsole_SetMemoryLog(true);
    DebugConsole_TakeMemoryLog();
    // Both lines measure 20 against a width of 19. They differ in the first character: 'a' takes
    // 10 and its word may run on, while 'W' alone is already too wide.
    EXPECT_EQ(Lines("ab\nW", 19), (std::vector<std::u32string>{U"ab"}))
        << "the lines found before the one that cannot fit are kept";
    EXPECT_NE(DebugConsole_TakeMemoryLog().find("string \"ab\nW\" with width 19 - unable to fit"), std::string::npos);
}

TEST_F(FontMeasureTest, WidthAndHeightOfWholeTexts)
{
    EXPECT_EQ(GR_Text_Width(font, "", -1), 0);
    // The widest line counts: 20 + 20 + 10 = 50.
    EXPECT_EQ(GR_Text_Width(font, "ab\nWWa", -1), 50);
    EXPECT_EQ(GR_Text_Width(font, "ab cd", 43), 20);
    EXPECT_EQ(GR_Text_Height(font, "", 5, -1), 0);
    EXPECT_EQ(GR_Text_Height(font, "ab", 5, -1), 16);
    // The separation is the distance from one line to the next, and the last line adds the line
    // height: 5 + 5 + 16 = 26.
    EXPECT_EQ(GR_Text_Height(font, "ab\ncd\ne", 5, -1), 26);
    EXPECT_EQ(GR_Text_Height(font, "ab\ncd\ne", -1, -1), 48) << "a negative separation is the line height";
    // Width 43 wraps the text into two lines, giving 20 + 16.
    EXPECT_EQ(GR_Text_Height(font, "ab cd", 20, 43), 36);
}

} // namespace
