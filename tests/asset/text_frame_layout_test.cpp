// Laying text out in a frame: paragraphs at runs of line breaks, wrapping
// at whole words, word widths with the character spacing, closed-up space
// runs, the line, paragraph and alignment offsets and justified word gaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/font.h"
#include "asset/font_table.h"
#include "asset/text_frame_layout.h"
#include "font_fixture.h"

namespace {

// A font with space 4, 'a' to 'e' 10 and 'W' 20 wide, line height 16.
class TextFrameLayoutTest : public ::testing::Test {
protected:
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
        ASSERT_EQ(font->lineHeight, 16);
    }
    void TearDown() override { Font_Init(); }

    // Each line as "text@x,y" (plus "+gap" for a justified gap, "*" when it
    // ends its paragraph).
    static std::vector<std::string> Lines(const TextLayout& layout)
    {
        std::vector<std::string> out;
        for (const TextLayoutLine& line : layout.lines) {
            std::string text;
            for (const uint32_t* p = layout.Text(line); *p; ++p) text += static_cast<char>(*p);
            std::string s = text + "@" + Num(line.xOffset) + "," + Num(line.yOffset);
            if (line.wordGap != 0) s += "+" + Num(line.wordGap);
            if (line.lastOfParagraph) s += "*";
            out.push_back(s);
        }
        return out;
    }
    static std::string Num(float v)
    {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    }

    FontImage image;
    CFont* font = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(TextFrameLayoutTest, WrappedTextFillsLinesWithWholeWordsAndAligns)
{
    struct Case {
        const char* text;
        float frameWidth, frameHeight;
        int32_t alignment;
        float characterSpacing, lineSpacing, paragraphSpacing;
        Strings lines;
        float width, height;
    };
    const Case cases[] = {
        // "ab cd" is 20 + gap 4 + 20 = 44; "ab" does not fit after it.
        {"ab cd ab", 50, 0, 0, 0, 0, 0, {"ab cd@0,0", "ab@0,16*"}, 44, 32},
        {"ab cd ab", 50, 0, 1, 0, 0, 0, {"ab cd@3,0", "ab@15,16*"}, 44, 32},
        {"ab cd ab", 50, 0, 2, 0, 0, 0, {"ab cd@6,0", "ab@30,16*"}, 44, 32},
        // Justified: the spare 6 pixels go into the one gap; the paragraph's
        // last line is not stretched.
        {"ab cd ab", 50, 0, 3, 0, 0, 0, {"ab cd@0,0+6", "ab@0,16*"}, 44, 32},
        // Middle and bottom of a 100-pixel frame.
        {"ab cd ab", 50, 100, 0x100, 0, 0, 0, {"ab cd@0,34", "ab@0,50*"}, 44, 32},
        {"ab cd ab", 50, 100, 0x200, 0, 0, 0, {"ab cd@0,68", "ab@0,84*"}, 44, 32},
        // A word wider than the frame has a line of its own.
        {"abcde ab", 30, 0, 0, 0, 0, 0, {"abcde@0,0", "ab@0,16*"}, 50, 32},
        // Space runs close up to one space.
        {"ab    cd", 50, 0, 0, 0, 0, 0, {"ab cd@0,0*"}, 44, 16},
        // Character spacing after every character but the paragraph's last:
        // "ab" 22 + gap 5 + "cd" 22 = 49 fits 50, "ab cd a" does not.
        {"ab cd a", 50, 0, 0, 1, 0, 0, {"ab cd@0,0", "a@0,16*"}, 49, 32},
        // Paragraphs: a run of breaks is one break; line spacing 2 and
        // paragraph spacing 5 between them, neither after the last line.
        {"ab\n\r\ncd", 50, 0, 0, 0, 2, 5, {"ab@0,0*", "cd@0,23*"}, 20, 39},
        // A break at the start: an empty paragraph, which takes no line.
        {"\nab", 50, 0, 0, 0, 2, 5, {"ab@0,23*"}, 20, 39},
        {"", 50, 0, 0, 0, 2, 5, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const TextLayout layout = GR_Text_Layout(font, c.text, c.frameWidth, c.frameHeight, c.alignment, true,
                                                 c.characterSpacing, c.lineSpacing, c.paragraphSpacing);
        EXPECT_EQ(Lines(layout), c.lines) << c.text << " / " << c.alignment;
        EXPECT_FLOAT_EQ(layout.width, c.width) << c.text;
        EXPECT_FLOAT_EQ(layout.height, c.height) << c.text;
    }
}

TEST_F(TextFrameLayoutTest, UnwrappedParagraphsAreLinesAlignedToTheWidest)
{
    // "ab cd" 44 and "W" 20 wide, centred on the wider; the frame does not
    // matter and only the last line gets the paragraph spacing.
    const TextLayout layout = GR_Text_Layout(font, "ab cd\nW", 10, 10, 0x201, false, 0, 3, 5);
    EXPECT_EQ(Lines(layout), (Strings{"ab cd@0,0", "W@12,19*"}));
    EXPECT_FLOAT_EQ(layout.width, 44);
    EXPECT_FLOAT_EQ(layout.height, 35);
}

} // namespace
