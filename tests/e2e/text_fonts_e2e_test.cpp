// Text and fonts through the runner with a font of the game: strings
// measured in it, what the font tables tell about it, and text drawn
// transformed, coloured and wrapped where and how it should land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";
const std::string kFont = Int(0);

std::string Member(const std::string& push, const char* name)
{
    return Value("variable_struct_get", {push, Text(name)});
}

// A 320 x 240 black room whose painter runs `create`, draws `draw` in white
// in its font "fnt" each frame and saves the frame as shot.png in frame 3.
std::string TextGame(const std::string& create, const std::string& draw)
{
    return GameHeader("Texts", "speed 60") + "header width 320\nheader height 240\nfont fnt\n" +
           PainterGame(create,
                       Call("draw_set_font", {kFont}) + Call("draw_set_colour", {Int(0xFFFFFF)}) + draw,
                       3, Call("surface_save", {kSurface, Text("shot.png")}) + GameEnd(0),
                       "width 320 height 240 colour 0");
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Measures follow the font's glyphs and line height: the widest line of a
// text broken by LF and CR LF, three line heights for it, the separation of
// the _ext forms (string_width_ext ignores it), wrapping at a width, and
// what the font tables say of the font, its texture and glyphs.
TEST(TextFontsEndToEnd, StringsMeasureAndFontsDescribeThemselves)
{
    const std::string info = "push.v global.info\n";
    const std::string create =
        Call("draw_set_font", {kFont}) + Say("<<") + Print(Value("string_width", {Text("longer")})) +
        Print(Value("string_width", {Text("ab\\ncd\\r\\nlonger")})) + Print(Value("string_height", {Text("a")})) +
        Print(Value("string_height", {Text("ab\\ncd\\r\\nlonger")})) +
        Print(Value("string_height_ext", {Text("a\\nb\\nc"), Int(20), Int(-1)})) +
        Print(Value("string_width", {Text("abc")})) +
        Print(Value("string_width_ext", {Text("abc"), Int(99), Int(-1)})) +
        Print(Value("string_height", {Text("a\\n\\n")})) + Print(Value("string_height", {Text("")})) +
        Print(Value("string_height_ext", {Text("aa bb"), Int(-1), Value("string_width", {Text("aa")})})) +
        Print(Value("string_width_ext", {Text("aa bb"), Int(-1), Value("string_width", {Text("aa")})})) +
        Print(Value("string_width", {Text("aa")})) + Print(Value("string_width", {Text("bb")})) + Say("fonts") + Print(Value("font_exists", {kFont})) + Print(Value("font_exists", {Int(1)})) +
        Print(Value("font_get_name", {kFont})) + Print(Value("font_get_fontname", {kFont})) +
        Print(Value("font_get_size", {kFont})) + Print(Value("font_get_bold", {kFont})) +
        Print(Value("font_get_italic", {kFont})) + Print(Value("font_get_first", {kFont})) +
        Print(Value("font_get_last", {kFont})) + Print(Value("font_get_first", {Int(7)})) +
        Print(Value("font_get_uvs", {kFont})) + Print(Value("font_add_get_enable_aa")) +
        Call("font_add_enable_aa", {Int(0)}) + Print(Value("font_add_get_enable_aa")) +
        Print(Value("font_set_cache_size", {kFont, Int(10)})) + Value("font_get_info", {kFont}) +
        "pop.v.v global.info\n" + Print(Member(info, "name")) + Print(Member(info, "size")) +
        Print(Member(info, "spriteIndex")) + Print(Member(Member(Member(info, "glyphs"), "A"), "char")) +
        Print(Member(Member(Member(info, "glyphs"), "A"), "x")) +
        Print(Member(Value("font_cache_glyph", {kFont, Int(65)}), "x")) + Print(Value("font_delete", {kFont})) +
        Print(Value("font_exists", {kFont})) + Print(Value("font_get_name", {kFont})) + Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(TextGame(create, ""), b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> v = Lines(Between(r.output));
    ASSERT_EQ(v.size(), 37u) << r.output;
    const int longer = std::atoi(v[0].c_str()), height = std::atoi(v[2].c_str());
    ASSERT_GT(longer, 0) << r.output;
    ASSERT_GT(height, 0) << r.output;
    EXPECT_EQ(std::atoi(v[1].c_str()), longer) << "the widest line";
    EXPECT_EQ(std::atoi(v[3].c_str()), 3 * height) << "three lines";
    EXPECT_EQ(std::atoi(v[4].c_str()), height + 40) << "lines 20 apart";
    EXPECT_EQ(v[6], v[5]) << "string_width_ext ignores the separation";
    EXPECT_EQ(std::atoi(v[7].c_str()), 2 * height) << "a line break at the end adds no line";
    EXPECT_EQ(v[8], "0");
    EXPECT_EQ(std::atoi(v[9].c_str()), 2 * height) << "wrapped at the space";
    EXPECT_EQ(std::atoi(v[10].c_str()), std::max(std::atoi(v[11].c_str()), std::atoi(v[12].c_str())))
        << "the wider of the wrapped lines";
    const std::vector<std::string> fonts(v.begin() + 13, v.end());
    EXPECT_EQ(fonts, (std::vector<std::string>{"fonts", "1", "0", "fnt", "fnt", "12", "0", "0", "32", "136", "-1",
                                               "[ 0,0,1,1 ]", "1", "0", "0", "fnt", "12", "-1", "65", fonts[19],
                                               fonts[19], "1", "0", "<undefined>"}))
        << r.output;
}

struct Box {
    int left, top, width, height;
};

Box BoxOf(const RgbaImage& shot, int left, int top, int right, int bottom)
{
    const PixelBox p = BoundsOfPixelsUnlike(shot, 0xFF000000u, left, top, right, bottom);
    EXPECT_FALSE(p.empty) << "nothing drawn in " << left << ", " << top;
    return {p.left, p.top, p.right - p.left + 1, p.bottom - p.top + 1};
}

// Every pixel of a rectangle has nothing outside the channels of `argb`
// (the font's edges are shades of it) and some reach it.
bool OnlyColour(const RgbaImage& shot, int left, int top, int right, int bottom, uint32_t argb)
{
    bool reached = false;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            if (shot.At(x, y) & ~argb) return false;
            reached = reached || shot.At(x, y) == argb;
        }
    return reached;
}

// A "W" drawn plainly is the reference: scaled twice it covers twice its
// box; turned 90 degrees its box turns; the colour forms draw in their
// colours; the wrapped forms break "aa bb" into two lines, twice as tall
// when scaled and spaced by their separation when given one.
TEST(TextFontsEndToEnd, TransformedColouredAndWrappedTextLandsWhereDrawn)
{
    const std::string red = Int(0x0000FF), green = Int(0x00FF00), blue = Int(0xFF0000), one = Int(1);
    const std::string wrap = Value("string_width", {Text("aa")});
    const std::string draw =
        Call("draw_text", {Int(10), Int(10), Text("W")}) +
        Call("draw_text_transformed", {Int(40), Int(10), Text("W"), Int(2), Int(2), Int(0)}) +
        Call("draw_text_transformed", {Int(100), Int(60), Text("W"), Int(1), Int(1), Int(90)}) +
        Call("draw_text_colour", {Int(130), Int(10), Text("W"), red, red, red, red, one}) +
        Call("draw_text_transformed_color", {Int(160), Int(10), Text("W"), Int(2), Int(2), Int(0), green, green, green,
                                             green, one}) +
        Call("draw_text_ext_color", {Int(10), Int(100), Text("aa bb"), Int(-1), wrap, blue, blue, blue, blue, one}) +
        Call("draw_text_ext_transformed", {Int(80), Int(100), Text("aa bb"), Int(-1), wrap, Int(2), Int(2), Int(0)}) +
        Call("draw_text_ext_transformed_colour",
             {Int(200), Int(100), Text("aa bb"), Int(40), wrap, Int(1), Int(1), Int(0), red, red, red, red, one}) +
        Call("draw_text_ext_colour", {Int(250), Int(100), Text("aa"), Int(-1), Int(-1), red, red, red, red, one});
    GameBuilder b;
    GameDescription_Parse(
        TextGame(Call("draw_set_font", {kFont}) + Say("<<") + Print(Value("string_height", {Text("a")})) + Say(">>"),
                 draw),
        b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &shot)) << r.output;
    if (const char* keep = std::getenv("ZK_KEEP_SHOT")) WritePngFile(keep, shot);

    const Box w = BoxOf(shot, 0, 0, 40, 40);
    const Box twice = BoxOf(shot, 40, 0, 100, 58);
    EXPECT_EQ(twice.width, 2 * w.width);
    EXPECT_EQ(twice.height, 2 * w.height);
    EXPECT_EQ(twice.left - 40, 2 * (w.left - 10));
    const Box turned = BoxOf(shot, 90, 20, 130, 70);
    EXPECT_EQ(turned.width, w.height);
    EXPECT_EQ(turned.height, w.width);
    const Box coloured = BoxOf(shot, 130, 0, 160, 40);
    EXPECT_EQ(coloured.width, w.width);
    EXPECT_TRUE(OnlyColour(shot, 130, 0, 160, 40, 0xFFFF0000u)) << "draw_text_colour in red";
    const Box colouredTwice = BoxOf(shot, 160, 0, 240, 58);
    EXPECT_EQ(colouredTwice.width, 2 * w.width);
    EXPECT_TRUE(OnlyColour(shot, 160, 0, 240, 58, 0xFF00FF00u)) << "draw_text_transformed_colour in green";

    // "aa" on one line is the reference for the wrapped lines.
    const Box line = BoxOf(shot, 250, 100, 320, 140);
    const Box wrapped = BoxOf(shot, 0, 100, 79, 160);
    EXPECT_TRUE(OnlyColour(shot, 0, 100, 79, 160, 0xFF0000FFu)) << "draw_text_ext_colour in blue";
    EXPECT_GT(wrapped.height, line.height) << "two lines";
    EXPECT_LT(wrapped.width, 2 * line.width) << "one word on each line";
    const Box wrappedTwice = BoxOf(shot, 80, 100, 199, 200);
    EXPECT_EQ(wrappedTwice.height, 2 * wrapped.height);
    EXPECT_EQ(wrappedTwice.width, 2 * wrapped.width);
    const Box spaced = BoxOf(shot, 200, 100, 249, 200);
    EXPECT_EQ(spaced.top, wrapped.top);
    const int lineHeight = std::atoi(Between(r.output).c_str());
    ASSERT_GT(lineHeight, 0) << r.output;
    EXPECT_EQ(spaced.height, wrapped.height + 40 - lineHeight) << "the second line 40 below the first";
}

// The game's font rebuilt from a four-frame sprite (A to D, each frame a
// solid 4 x 4 colour) with font_replace_sprite, spaced 1 apart, and again
// with font_replace_sprite_ext from a character string: the strings
// measure and draw frame by frame, and the font keeps its name.
TEST(TextFontsEndToEnd, FontsRebuiltFromSpritesDrawTheirFrames)
{
    const std::string frames = R"(
texturepage 16 4 picture
    colour R 0xFF0000FF
    colour G 0xFF00FF00
    colour B 0xFFFF0000
    colour W 0xFFFFFFFF
    row "RRRRGGGGBBBBWWWW"
    row "RRRRGGGGBBBBWWWW"
    row "RRRRGGGGBBBBWWWW"
    row "RRRRGGGGBBBBWWWW"
end
sprite spr size 4 4 frames 4
    frame 1 0 0 4 4
    frame 1 4 0 4 4
    frame 1 8 0 4 4
    frame 1 12 0 4 4
end
)";
    const std::string create =
        Say("<<") + Print(Value("font_replace_sprite", {kFont, Int(0), Int(65), Int(0), Int(1)})) +
        Call("draw_set_font", {kFont}) + Print(Value("string_width", {Text("AB")})) +
        Print(Value("string_height", {Text("A")})) + Print(Value("string_width", {Text("A B")})) +
        Print(Value("font_get_first", {kFont})) + Print(Value("font_get_name", {kFont})) + Say(">>");
    const std::string draw =
        Call("draw_set_colour", {Int(0xFFFFFF)}) + Call("draw_text", {Int(10), Int(10), Text("ABDC")}) +
        Call("font_replace_sprite_ext", {kFont, Int(0), Text("WXYZ"), Int(1), Int(0)}) +
        Call("draw_text", {Int(10), Int(30), Text("ZYX")}) +
        Call("font_replace_sprite", {kFont, Int(0), Int(65), Int(0), Int(1)});
    GameBuilder b;
    GameDescription_Parse(GameHeader("SpriteFont", "speed 60") + "header width 320\nheader height 240\nfont fnt\n" +
                              frames +
                              PainterGame(create, draw, 3,
                                          Call("surface_save", {kSurface, Text("shot.png")}) + GameEnd(0),
                                          "width 320 height 240 colour 0"),
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Each glyph advances its frame's width and the separation; the space
    // added to the font as wide as the widest glyph.
    EXPECT_EQ(Between(r.output), "1\n10\n4\n15\n32\nfnt\n") << r.output;
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &shot)) << r.output;
    const std::vector<uint32_t> expected = {0xFFFF0000u, 0xFF000000u, 0xFF00FF00u, 0xFF000000u,
                                            0xFFFFFFFFu, 0xFF000000u, 0xFF0000FFu};
    std::vector<uint32_t> drawn;
    for (int x : {11, 14, 16, 19, 21, 24, 26}) drawn.push_back(shot.At(x, 12));
    EXPECT_EQ(drawn, expected) << "A B D C five pixels apart";
    const std::vector<uint32_t> packed = {0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u};
    drawn.clear();
    for (int x : {11, 15, 19}) drawn.push_back(shot.At(x, 32));
    EXPECT_EQ(drawn, packed) << "Z Y X side by side without separation";
}

// font_add_enable_aa decides how fonts added afterwards render their
// glyphs: a TrueType "O" added with it off is drawn in whole pixels of
// white on black only, added with it on (the default) its edges are shades
// of grey.
TEST(TextFontsEndToEnd, TheAddAntialiasingSwitchReachesTheGlyphs)
{
    const std::string font = FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (font.empty()) GTEST_SKIP() << "no TrueType font";
    for (const bool antialias : {false, true}) {
        const std::string create = Call("font_add_enable_aa", {Int(antialias ? 1 : 0)}) +
                                   Value("font_add", {Text("font.ttf"), Int(32), Int(0), Int(0), Int(32), Int(127)}) +
                                   "pop.v.v global.font\n";
        const std::string draw = Call("draw_set_colour", {Int(0xFFFFFF)}) +
                                 Call("draw_set_font", {"push.v global.font\n"}) +
                                 Call("draw_text", {Int(10), Int(10), Text("O")});
        GameBuilder b;
        GameDescription_Parse(GameHeader("Antialias", "speed 60") +
                                  PainterGame(create, draw, 3,
                                              Call("surface_save", {kSurface, Text("shot.png")}) + GameEnd(0),
                                              "width 80 height 80 colour 0"),
                              b);
        const RunnerResult r = RunGameWithFiles(b, "", {{"font.ttf", font}});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        RgbaImage shot;
        ASSERT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &shot)) << r.output;
        int white = 0, grey = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const uint32_t p = shot.At(x, y);
                if (p == 0xFFFFFFFFu) ++white;
                else if (p != 0xFF000000u) ++grey;
            }
        EXPECT_GT(white, 20) << antialias;
        if (antialias) EXPECT_GT(grey, 10);
        else EXPECT_EQ(grey, 0);
    }
}

} // namespace
