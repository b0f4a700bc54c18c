// Fonts through the runner: a font added from a TrueType file draws its
// glyphs where the text goes and nothing elsewhere; with
// signed-distance-field glyphs it draws through the game's SDF shader, which
// is set only for its lines, and a shader of the game's own takes its place
// when one is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The SDF shader keeps what lies inside the glyph's edge (a distance of
// one half or more) in the vertex colour, fully opaque, and drops the rest:
// no texel of the raw distance field shows.
const char* const kSdfPixelCode = R"(#version 330 core
uniform sampler2D zk_BaseTexture;
in vec4 v_Colour;
in vec2 v_TexCoord;
out vec4 colour;
void main()
{
    if (texture(zk_BaseTexture, v_TexCoord).a < 0.5) discard;
    colour = vec4(v_Colour.rgb, 1.0);
}
)";

// The game's own shader paints everything it draws yellow.
const char* const kYellowPixelCode = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(1.0, 1.0, 0.0, 1.0); }
)";

// Pixels of a rectangle of the image, counted by colour.
struct Census {
    int64_t red = 0, yellow = 0, background = 0, other = 0;
};

Census Count(const RgbaImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Census c;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            const uint32_t p = image.At(x, y);
            if (p == 0xFFFF0000u) ++c.red;
            else if (p == 0xFFFFFF00u) ++c.yellow;
            else if (p == 0xFF000000u) ++c.background;
            else ++c.other;
        }
    return c;
}

// Frame by frame: an "I" in the SDF font in red, a half-transparent blue
// square after it (drawn by the built-in shaders again), and the same "I"
// below them while the game's yellow shader is set.
const std::string kSdfGame =
    GameHeader("SdfText", "speed 60") + "header width 240\nheader height 240\n" +
    PainterGame(Value("font_add", {Text("font.ttf"), Int(48), Int(0), Int(0), Int(32), Int(127)}) +
                    "pop.v.v global.font\n" + Call("font_enable_sdf", {"push.v global.font\n", Int(1)}) + Say("<<") +
                    Print(Value("font_get_sdf_enabled", {"push.v global.font\n"})) + Say(">>"),
                Call("draw_set_font", {"push.v global.font\n"}) + Call("draw_set_colour", {Int(0x0000FF)}) +
                    Call("draw_text", {Int(10), Int(10), Text("I")}) + Call("draw_set_colour", {Int(0xFF0000)}) +
                    Call("draw_set_alpha", {Real("0.5")}) +
                    Call("draw_rectangle", {Int(150), Int(10), Int(190), Int(50), Int(0)}) +
                    Call("draw_set_alpha", {Int(1)}) + Call("shader_set", {Int(1)}) +
                    Call("draw_text", {Int(10), Int(120), Text("I")}) + Call("shader_reset"),
                3, Call("screen_save", {Text("sdf.png")}) + GameEnd(0), "width 240 height 240 colour 0x000000") +
    DrawingShader("__hv_sdf_shader", kSdfPixelCode) + DrawingShader("shader_yellow", kYellowPixelCode);

TEST(FontsEndToEnd, SdfFontsDrawThroughTheGamesSdfShader)
{
    const std::string font = FileBytes(kFontFile);
    if (font.empty()) GTEST_SKIP() << "no TrueType font at " << kFontFile;
    GameBuilder b;
    GameDescription_Parse(kSdfGame, b);
    const RunnerResult r = RunGameWithFiles(b, "", {{"font.ttf", font}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n") << "SDF is on: " << r.output;
    RgbaImage image;
    ASSERT_TRUE(r.images.count("sdf.png") && DecodePng(r.images.at("sdf.png"), &image)) << r.output;

    // The SDF shader leaves only the glyph in its colour: no texel of the
    // distance field's soft ramp reaches the frame.
    const Census sdf = Count(image, 0, 0, 140, 110);
    EXPECT_GT(sdf.red, 100) << "the glyph is drawn";
    EXPECT_EQ(sdf.other, 0) << "nothing between the glyph's colour and the background";

    // The square after the line is drawn half-transparent again.
    const uint32_t square = image.At(170, 30);
    EXPECT_EQ(square >> 8 & 0xFFFF, 0u) << std::hex << square;
    EXPECT_NEAR(static_cast<int>(square & 0xFF), 128, 8) << std::hex << square;

    // With the game's shader set, that shader draws the line: its whole
    // glyph quad, which is larger than the glyph, is yellow.
    const Census own = Count(image, 0, 110, 140, 240);
    EXPECT_EQ(own.red, 0);
    EXPECT_GT(own.yellow, sdf.red);
}

// White text in the TrueType file added at size 24, at (10, 10), and in the
// same file added at size 48, at (10, 100).
const std::string kPlainGame =
    GameHeader("PlainText", "speed 60") + "header width 240\nheader height 240\n" +
    PainterGame(Value("font_add", {Text("font.ttf"), Int(24), Int(0), Int(0), Int(32), Int(127)}) +
                    "pop.v.v global.small\n" +
                    Value("font_add", {Text("font.ttf"), Int(48), Int(0), Int(0), Int(32), Int(127)}) +
                    "pop.v.v global.large\n",
                Call("draw_set_colour", {Int(0xFFFFFF)}) + Call("draw_set_font", {"push.v global.small\n"}) +
                    Call("draw_text", {Int(10), Int(10), Text("Hello")}) +
                    Call("draw_set_font", {"push.v global.large\n"}) +
                    Call("draw_text", {Int(10), Int(100), Text("Hello")}),
                3, Call("screen_save", {Text("plain.png")}) + GameEnd(0), "width 240 height 240 colour 0x000000");

TEST(FontsEndToEnd, TrueTypeFontsDrawTheirTextAtTheirSize)
{
    const std::string font = FileBytes(kFontFile);
    if (font.empty()) GTEST_SKIP() << "no TrueType font at " << kFontFile;
    GameBuilder b;
    GameDescription_Parse(kPlainGame, b);
    const RunnerResult r = RunGameWithFiles(b, "", {{"font.ttf", font}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage image;
    ASSERT_TRUE(r.images.count("plain.png") && DecodePng(r.images.at("plain.png"), &image)) << r.output;

    // Lit pixels of each line: where they lie, how many are full white and
    // how many are the glyph edges' blend.
    struct Line {
        int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        int64_t white = 0, edge = 0;
    };
    Line lines[2];
    int64_t stray = 0;
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 240; ++x) {
            const uint32_t p = image.At(x, y) & 0xFFFFFF;
            if (p == 0) continue;
            if (y >= 90 && y < 100) ++stray;
            Line& l = lines[y >= 95 ? 1 : 0];
            l.left = std::min(l.left, x);
            l.right = std::max(l.right, x);
            l.top = std::min(l.top, y);
            l.bottom = std::max(l.bottom, y);
            (p == 0xFFFFFF ? l.white : l.edge) += 1;
        }
    EXPECT_EQ(stray, 0) << "nothing between the lines";
    for (int i = 0; i < 2; ++i) {
        const int32_t size = i == 0 ? 24 : 48, y = i == 0 ? 10 : 100;
        const Line& l = lines[i];
        EXPECT_GT(l.white, size * 4) << i;
        EXPECT_GT(l.edge, 0) << i << ": glyph edges are blended";
        EXPECT_NEAR(l.left, 10, size / 6) << i;
        EXPECT_GE(l.top, y) << i;
        EXPECT_NEAR(l.bottom - l.top, size, size / 4.0) << i << ": the height of \"Hello\" at its size (96 dots an inch)";
        EXPECT_NEAR(l.right - l.left, size * 3.4, size * 0.6) << i << ": the width of \"Hello\" at its size";
    }
}

// The font file with its tables' stated sizes made absurd: 16 units to the
// em, and the widest advance, ascender, descender and line gap the hhea table
// can state. Glyph cells taken from those figures are some 10^5 pixels on a
// side. Empty when the file's tables cannot be found.
std::string AbsurdMetricsFont(std::string font)
{
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(font[at]) << 8 | static_cast<uint8_t>(font[at + 1]));
    };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    auto put = [&](size_t at, uint32_t v) {
        font[at] = static_cast<char>(v >> 8);
        font[at + 1] = static_cast<char>(v);
    };
    if (font.size() < 12) return {};
    size_t head = 0, hhea = 0;
    for (uint32_t i = 0, count = u16(4); i < count && 12 + 16 * (i + 1) <= font.size(); ++i) {
        const size_t record = 12 + 16 * i;
        const std::string tag = font.substr(record, 4);
        const size_t at = u32(record + 8);
        if (tag == "head") head = at;
        if (tag == "hhea") hhea = at;
    }
    if (!head || !hhea || head + 54 > font.size() || hhea + 36 > font.size()) return {};
    put(head + 18, 16);
    put(hhea + 4, 0x7FFF);
    put(hhea + 6, 0x8000);
    put(hhea + 8, 0x7FFF);
    put(hhea + 10, 0x7FFF);
    return font;
}

// A game adds that font and draws a line of text with it for a few frames:
// the glyph cache cuts its cells to its texture instead of clearing the
// stated cells texel by texel, says so once, leaves glyphs larger than its
// texture unrendered, and the game ends normally in a limited address space.
TEST(FontsEndToEnd, AFontStatingAbsurdMetricsDrawsInBoundedWork)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs a limited address space";
#endif
    const std::string font = AbsurdMetricsFont(FileBytes(kFontFile));
    if (font.empty()) GTEST_SKIP() << "no TrueType font at " << kFontFile;
    const struct {
        int size;
        const char* cells;
    } cases[] = {
        {48, "131068x147447"},
        // Glyphs of some 15000x20000 pixels besides.
        {160, "436883x491478"},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        GameDescription_Parse(
            GameHeader("AbsurdFont", "speed 60") + "header width 240\nheader height 240\n" +
                PainterGame(Value("font_add", {Text("font.ttf"), Int(c.size), Int(0), Int(0), Int(32), Int(127)}) +
                                "pop.v.v global.font\n",
                            Call("draw_set_font", {"push.v global.font\n"}) +
                                Call("draw_text", {Int(10), Int(10), Text("Hello")}),
                            3, Say("<<") + Say("drawn") + Say(">>") + GameEnd(0),
                            "width 240 height 240 colour 0x000000"),
            b);
        const RunnerResult r = RunGameWithFiles(b, "", {{"font.ttf", font}}, kLimitedMemory);
        EXPECT_EQ(r.exitCode, 0) << c.size << r.output;
        EXPECT_EQ(Between(r.output), "drawn\n") << c.size << r.output;
        EXPECT_EQ(LinesStartingWith(r.output, "FreeType :: font.ttf states glyph cells of "),
                  "FreeType :: font.ttf states glyph cells of " + std::string(c.cells) +
                      " pixels; they are cut to 1020x1020\n")
            << c.size << r.output;
    }
}

// Room for a glyph cache texture of the largest size a render device
// allows, 16384 texels a side: a gigabyte of texels kept by the runner and
// another by the device.
constexpr const char* kRoomForTheLargestTexture = "LP_NUM_THREADS=0 MALLOC_ARENA_MAX=1 prlimit --as=3758096384";
// Clearing two gigabytes takes seconds on an idle machine and far longer on
// a busy one; only a game that hangs should meet the limit.
constexpr int kSecondsForTheLargestTexture = 300;

// A game sets font_texture_page_size, adds the font at a size, prints what
// font_add answered and draws a line of text with it for a few frames. A
// side of no texels is refused with a script error; any other side makes a
// glyph cache no larger than the largest texture, however large the side
// and the font, and the game ends normally in a limited address space.
TEST(FontsEndToEnd, AnyGlyphPageSizeMakesABoundedCacheOrIsRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs a limited address space";
#endif
    const std::string font = FileBytes(kFontFile);
    if (font.empty()) GTEST_SKIP() << "no TrueType font at " << kFontFile;
    const std::string refused = "Couldn't initialise glyph cache due to missing texture\n";
    const struct {
        int32_t pageSize;
        int size;
        std::string added;
        bool lit;
    } cases[] = {
        // The line is drawn in the built-in font.
        {0, 24, refused, true},
        {-1024, 24, refused, true},
        // Cells of no texels: nothing shows.
        {1, 24, "FreeType :: font.ttf states glyph cells of 60x42 pixels; they are cut to 0x0\n0\n", false},
        {64, 24, "0\n", true},
        {1 << 30, 24, "0\n", true},
        {1 << 30, 200, "0\n", true},
        {INT32_MAX, 400, "0\n", true},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        GameDescription_Parse(
            GameHeader("PageSize", "speed 60") + "header width 240\nheader height 240\n" +
                PainterGame("    push.i -1\n    pop.v.i global.font\n    push.i " + std::to_string(c.pageSize) +
                                "\n    pop.v.i builtin.font_texture_page_size\n" + Say("<<") +
                                PrintCaught("add", Value("font_add", {Text("font.ttf"), Int(c.size), Int(0), Int(0),
                                                                      Int(32), Int(127)}) +
                                                       "pop.v.v global.font\n" + Print("push.v global.font\n")) +
                                Say(">>"),
                            Call("draw_set_colour", {Int(0xFFFFFF)}) + Call("draw_set_font", {"push.v global.font\n"}) +
                                Call("draw_text", {Int(10), Int(10), Text("Hello")}),
                            3, Call("screen_save", {Text("page.png")}) + GameEnd(0),
                            "width 240 height 240 colour 0x000000"),
            b);
        const RunnerResult r =
            RunGameWithFiles(b, "", {{"font.ttf", font}}, kRoomForTheLargestTexture, kSecondsForTheLargestTexture);
        EXPECT_EQ(r.exitCode, 0) << c.pageSize << " " << c.size << r.output;
        EXPECT_EQ(Between(r.output), c.added) << c.pageSize << " " << c.size << r.output;
        RgbaImage image;
        ASSERT_TRUE(r.images.count("page.png") && DecodePng(r.images.at("page.png"), &image))
            << c.pageSize << " " << c.size << r.output;
        const Census census = Count(image, 0, 0, 240, 240);
        EXPECT_EQ(census.background < 240 * 240, c.lit) << c.pageSize << " " << c.size;
    }
}

} // namespace
