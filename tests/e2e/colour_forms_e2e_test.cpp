// The "color" spellings of the colour drawing built-ins draw what their
// "colour" forms draw: points, lines, a wide line, rounded rectangles (the
// extended form with its own radii), a circle and an ellipse with their
// centre and edge colours, and text transformed and tinted; the draw colour
// set with draw_set_color reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

constexpr int kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kYellow = 0x00FFFF;

// True when every pixel of the box is black or the colour, and some are the colour.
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

uint32_t Channel(uint32_t argb, int shift)
{
    return argb >> shift & 0xFF;
}

// The largest value of one channel (0 blue, 8 green, 16 red) in a box.
uint32_t Brightest(const RgbaImage& shot, int left, int top, int right, int bottom, int shift)
{
    uint32_t most = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) most = std::max(most, Channel(shot.At(x, y), shift));
    return most;
}

TEST(ColourFormsEndToEnd, TheColorSpellingsDrawWithTheirColours)
{
    const std::string draw =
        Call("draw_point_color", {Int(2), Int(2), Int(kRed)}) +
        Call("draw_line_color", {Int(0), Int(10), Int(40), Int(10), Int(kRed), Int(kBlue)}) +
        Call("draw_line_width_color", {Int(0), Int(20), Int(40), Int(20), Int(4), Int(kGreen), Int(kGreen)}) +
        Call("draw_roundrect_color", {Int(50), Int(0), Int(90), Int(30), Int(kYellow), Int(kYellow), Int(0)}) +
        Call("draw_roundrect_color_ext",
             {Int(100), Int(0), Int(140), Int(30), Int(16), Int(16), Int(kWhite), Int(kWhite), Int(0)}) +
        Call("draw_circle_color", {Int(20), Int(50), Int(12), Int(kWhite), Int(kRed), Int(0)}) +
        Call("draw_ellipse_color", {Int(50), Int(40), Int(90), Int(60), Int(kGreen), Int(kBlue), Int(0)}) +
        Call("draw_text_ext_transformed_color", {Int(100), Int(40), Text("W"), Int(-1), Int(100), Int(2), Int(2),
                                                 Int(0), Int(kRed), Int(kRed), Int(kRed), Int(kRed), Int(1)});
    const std::string finish =
        Call("draw_set_color", {Int(kYellow)}) + Say("<<") + Print(Value("draw_get_colour")) +
        Print(Value("draw_get_color")) +
        Call("surface_save", {"push.v builtin.application_surface\n", Text("colours.png")}) + Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("Colours", "speed 60") + PainterGame("", draw, 2, finish, "width 160 height 80 colour 0"),
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "65535\n65535\n") << r.output;
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("colours.png") && DecodePng(r.images.at("colours.png"), &shot)) << r.output;
    // A one-pixel point and line may fall on either side of a pixel edge, so
    // they are looked for in the rows around them.
    EXPECT_TRUE(Brightest(shot, 1, 1, 4, 4, 16) == 255 && Brightest(shot, 1, 1, 4, 4, 0) == 0);
    // The line fades from red at its start to blue at its end.
    EXPECT_GT(Brightest(shot, 1, 9, 3, 13, 16), 200u);
    EXPECT_LT(Brightest(shot, 1, 9, 3, 13, 0), 60u);
    EXPECT_GT(Brightest(shot, 37, 9, 39, 13, 0), 200u);
    EXPECT_LT(Brightest(shot, 37, 9, 39, 13, 16), 60u);
    EXPECT_EQ(shot.At(20, 21), 0xFF00FF00u);
    EXPECT_EQ(shot.At(20, 25), 0xFF000000u);
    EXPECT_EQ(shot.At(70, 15), 0xFFFFFF00u);
    // The extended form's 16-pixel radii cut its corners; the plain form's
    // smaller default ones keep more of them.
    EXPECT_EQ(shot.At(120, 15), 0xFFFFFFFFu);
    EXPECT_EQ(shot.At(101, 1), 0xFF000000u);
    EXPECT_EQ(shot.At(53, 3), 0xFFFFFF00u);
    // White at the circle's centre, reddening towards its edge.
    EXPECT_GT(Channel(shot.At(20, 50), 0), 230u);
    EXPECT_GT(Channel(shot.At(20, 50), 8), 230u);
    EXPECT_LT(Channel(shot.At(20, 61), 0), 100u);
    EXPECT_GT(Channel(shot.At(20, 61), 16), 200u);
    // Green at the ellipse's centre, bluer towards its edge.
    EXPECT_GT(Channel(shot.At(70, 50), 8), 230u);
    EXPECT_LT(Channel(shot.At(70, 50), 0), 30u);
    EXPECT_GT(Channel(shot.At(51, 50), 0), 150u);
    EXPECT_TRUE(OnlyColour(shot, 100, 40, 160, 80, 0xFFFF0000u)) << "transformed text in red";
}

} // namespace
