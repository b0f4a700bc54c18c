// Shapes, colours and read-back through the runner: the rounded rectangles,
// ellipses, arrows, buttons, health bars, paths and colour forms a draw
// event draws land where they should in the frame, draw_getpixel reads the
// target being drawn, and the colour built-ins give their values in a game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";

RunnerResult RunDescribed(const std::string& game)
{
    GameBuilder b;
    GameDescription_Parse(game, b);
    return RunGame(b);
}

RgbaImage Shot(const RunnerResult& r)
{
    RgbaImage image;
    EXPECT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &image)) << r.output;
    // ZK_KEEP_SHOT names a file to keep the frame in when looking at a failure.
    if (const char* keep = std::getenv("ZK_KEEP_SHOT")) WritePngFile(keep, image);
    return image;
}

const std::string kSaveShot = Call("surface_save", {kSurface, Text("shot.png")}) + GameEnd(0);

struct Pixel {
    int x, y;
    uint32_t argb;
    const char* what;
};

void ExpectPixels(const RgbaImage& shot, const std::vector<Pixel>& pixels)
{
    for (const Pixel& p : pixels)
        EXPECT_EQ(shot.At(p.x, p.y), p.argb) << p.what << " at " << p.x << ", " << p.y << std::hex << " got 0x"
                                             << shot.At(p.x, p.y);
}

constexpr int kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

std::string Colour(int c)
{
    return Call("draw_set_colour", {Int(c)});
}

// Every shape of the first rows on black: rounded rectangles and ellipses
// (plain and coloured) leave their corners clear, the arrow's head is
// filled, a health bar at half shows the middle colour over half its box
// and one at 150 fills its box with the max colour, the button's bevels are
// light upper-left and dark lower-right around a face in the draw colour,
// the path is a line from the point given, and the coloured rectangle,
// triangle, circle and wide line fill with their colours.
TEST(ShapeDrawingEndToEnd, EveryShapeLandsWhereItIsDrawn)
{
    const std::string draw =
        Colour(kWhite) + Call("draw_roundrect", {Int(10), Int(10), Int(50), Int(40), Int(0)}) +
        Call("draw_roundrect_colour", {Int(60), Int(10), Int(100), Int(40), Int(kRed), Int(kRed), Int(0)}) +
        Call("draw_roundrect_color_ext",
             {Int(110), Int(10), Int(150), Int(40), Int(4), Int(4), Int(kBlue), Int(kBlue), Int(0)}) +
        Colour(kGreen) + Call("draw_roundrect_ext", {Int(160), Int(10), Int(200), Int(40), Int(4), Int(4), Int(0)}) +
        Call("draw_ellipse", {Int(210), Int(10), Int(250), Int(40), Int(0)}) +
        Call("draw_ellipse_colour", {Int(260), Int(10), Int(300), Int(40), Int(kBlue), Int(kBlue), Int(0)}) +
        Colour(kRed) + Call("draw_arrow", {Int(310), Int(25), Int(370), Int(25), Int(20)}) +
        Call("draw_healthbar", {Int(10), Int(50), Int(110), Int(60), Int(50), Int(kGreen), Int(kRed), Int(kBlue),
                                Int(0), Int(1), Int(0)}) +
        Call("draw_healthbar", {Int(120), Int(50), Int(140), Int(90), Int(150), Int(kGreen), Int(kRed), Int(kBlue),
                                Int(3), Int(1), Int(0)}) +
        Call("draw_healthbar", {Int(150), Int(50), Int(170), Int(90), Int(25), Int(kGreen), Int(kRed), Int(kBlue),
                                Int(2), Int(1), Int(0)}) +
        Colour(kBlue) + Call("draw_button", {Int(180), Int(50), Int(220), Int(90), Int(1)}) +
        Call("draw_button", {Int(230), Int(50), Int(270), Int(90), Int(0)}) + Colour(kWhite) +
        Call("draw_path", {Int(0), Int(280), Real("70.5"), Int(0)}) +
        Call("draw_rectangle_colour",
             {Int(10), Int(100), Int(40), Int(130), Int(kRed), Int(kRed), Int(kRed), Int(kRed), Int(0)}) +
        Call("draw_triangle_color",
             {Int(50), Int(100), Int(90), Int(100), Int(50), Int(140), Int(kGreen), Int(kGreen), Int(kGreen), Int(0)}) +
        Call("draw_circle_colour", {Int(120), Int(120), Int(15), Int(kBlue), Int(kBlue), Int(0)}) +
        Call("draw_line_width_colour", {Int(150), Int(120), Int(190), Int(120), Int(6), Int(kRed), Int(kRed)}) +
        Call("draw_set_alpha", {Real("0.5")}) +
        Call("draw_rectangle_color",
             {Int(200), Int(100), Int(230), Int(130), Int(kWhite), Int(kWhite), Int(kWhite), Int(kWhite), Int(0)}) +
        Call("draw_set_alpha", {Int(1)});
    const RunnerResult r = RunDescribed(GameHeader("Shapes", "speed 60") + R"(
path pth open
    point 0 0
    point 40 0
end
)" + PainterGame("", draw, 3, kSaveShot, "colour 0"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const RgbaImage shot = Shot(r);
    const uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu, red = 0xFFFF0000u, green = 0xFF00FF00u,
                   blue = 0xFF0000FFu, grey = 0xFF808080u, purple = 0xFF800080u;
    ExpectPixels(shot, {
                           {30, 25, white, "round rectangle"},
                           {11, 11, black, "round rectangle's corner"},
                           {80, 25, red, "coloured round rectangle"},
                           {61, 11, black, "coloured round rectangle's corner"},
                           {130, 25, blue, "coloured round rectangle with radii"},
                           {180, 25, green, "round rectangle with radii"},
                           {230, 25, green, "ellipse"},
                           {212, 12, black, "ellipse's corner"},
                           {280, 25, blue, "coloured ellipse"},
                           {262, 12, black, "coloured ellipse's corner"},
                           {330, 26, red, "arrow's line (one pixel lines sit one pixel down and right)"},
                           {355, 27, red, "arrow's head"},
                           {330, 29, black, "beside the arrow's line"},
                           {30, 55, purple, "health bar at half: middle colour"},
                           {90, 55, green, "health bar's back"},
                           {130, 55, blue, "full health bar from the bottom"},
                           {160, 55, 0xFFC00040u, "quarter health bar from the top"},
                           {160, 85, green, "quarter health bar's back"},
                           {200, 70, blue, "raised button's face"},
                           {181, 60, white, "raised button's upper-left bevel"},
                           {219, 80, grey, "raised button's lower-right bevel"},
                           {231, 60, grey, "pressed button's upper-left bevel"},
                           {269, 80, white, "pressed button's lower-right bevel"},
                           {300, 70, white, "path"},
                           {300, 74, black, "beside the path"},
                           {330, 70, black, "past the path's end"},
                           {25, 115, red, "coloured rectangle"},
                           {55, 105, green, "coloured triangle"},
                           {85, 135, black, "beside the coloured triangle"},
                           {120, 120, blue, "coloured circle"},
                           {107, 107, black, "coloured circle's corner"},
                           {170, 121, red, "coloured wide line"},
                           {170, 126, black, "beside the coloured wide line"},
                           {215, 115, 0xBF7F7F7Fu, "coloured rectangle at half alpha (its alpha blends into the surface's)"},
                       });
}

// draw_getpixel and draw_getpixel_ext read the target being drawn: the
// application surface in the draw event (what was drawn so far in it), and
// a surface made the target; off the target the value is 0. The colour
// built-ins work on colour values with red in the low byte.
TEST(ShapeDrawingEndToEnd, PixelsAndColoursReadBackInTheGame)
{
    const std::string surf = "push.v global.surf\n";
    const std::string draw =
        UnlessFrame(2, "done") + Colour(kRed) + Call("draw_rectangle", {Int(10), Int(10), Int(50), Int(50), Int(0)}) +
        Say("<<") + Print(Value("draw_getpixel", {Int(30), Int(30)})) +
        Print(Value("draw_getpixel_ext", {Int(100), Int(100)})) + Print(Value("draw_get_color")) +
        Print(Value("draw_getpixel", {Int(-5), Int(30)})) + Value("surface_create", {Int(8), Int(8)}) +
        "pop.v.v global.surf\n" + Call("surface_set_target", {surf}) + Call("draw_clear_alpha", {Int(kBlue), Real("0.5")}) +
        Print(Value("draw_getpixel_ext", {Int(3), Int(3)})) + Call("surface_reset_target") +
        Print(Value("draw_getpixel", {Int(30), Int(30)})) + Print(Value("make_color_rgb", {Int(255), Int(128), Int(0)})) +
        Print(Value("make_colour_rgb", {Int(256), Int(0), Int(0)})) +
        Print(Value("make_color_hsv", {Int(255), Int(255), Int(255)})) +
        Print(Value("make_colour_hsv", {Int(0), Int(0), Int(255)})) +
        Print(Value("color_get_red", {Int(0x123456)})) + Print(Value("color_get_green", {Int(0x123456)})) +
        Print(Value("color_get_blue", {Int(-1)})) + Print(Value("colour_get_hue", {Int(kGreen)})) +
        Print(Value("color_get_hue", {Int(kBlue)})) + Print(Value("colour_get_saturation", {Int(0x808080)})) +
        Print(Value("color_get_saturation", {Int(kRed)})) + Print(Value("colour_get_value", {Int(0x808080)})) +
        Print(Value("color_get_value", {Int(kBlue)})) + Print(Value("merge_color", {Int(0), Int(kWhite), Real("0.5")})) +
        Print(Value("merge_colour", {Int(kRed), Int(kBlue), Int(1)})) + Call("draw_set_circle_precision", {Int(30)}) +
        Print(Value("draw_get_circle_precision")) + Call("draw_set_circle_precision", {Int(100)}) +
        Print(Value("draw_get_circle_precision")) + Say(">>") + "done:\n";
    const RunnerResult r =
        RunDescribed(GameHeader("PixelRead", "speed 60") + PainterGame("", draw, 3, GameEnd(0), "colour 0x00FF00"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              "255\n"           // the red rectangle drawn just before
              "4278255360\n"    // the room's green with its alpha
              "255\n"           // the draw colour
              "0\n"             // off the target
              "2147418112\n"    // the surface's blue at half alpha
              "255\n"           // the application surface again
              "33023\n256\n255\n16777215\n"
              "86\n52\n255\n85\n170\n0\n255\n128\n255\n"
              "8421504\n16711680\n"
              "28\n64\n")
        << r.output;
}

// In a room seen through a view that shows the room rectangle (100, 50) to
// (300, 200) twice as large, draw_getpixel takes room coordinates: it reads
// where the view put the room point. The points are read in the draw event
// of frame 2, after a red square was drawn at room (150, 80) to (170, 100).
TEST(ShapeDrawingEndToEnd, PixelsReadBackThroughTheViewBeingDrawn)
{
    const std::string draw = Call("draw_set_colour", {Int(kRed)}) +
                             Call("draw_rectangle", {Int(150), Int(80), Int(170), Int(100), Int(0)}) +
                             AtFrame(2, Say("<<") + Print(Value("draw_getpixel", {Int(160), Int(90)})) +
                                            Print(Value("draw_getpixel", {Int(120), Int(60)})) +
                                            Print(Value("draw_getpixel", {Int(290), Int(190)})) + Say(">>"));
    GameBuilder b;
    GameDescription_Parse(GameHeader("ViewPixels", "speed 60") + "header width 400\nheader height 300\n" +
                              PainterGame("", draw, 3, GameEnd(0), "width 400 height 300 colour 0x00FF00"),
                          b);
    RoomViewDesc view;
    view.visible = true;
    view.x = 100;
    view.y = 50;
    view.width = 200;
    view.height = 150;
    view.portWidth = 400;
    view.portHeight = 300;
    b.rooms[0].flags = 1;
    b.rooms[0].views = {view};
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "255\n65280\n65280\n") << r.output;
}

// The circle precision shapes the circles drawn after it: at 4 segments a
// circle of radius 20 is a diamond that leaves (12, 12) from its centre
// clear, at the default 24 that point lies inside it.
TEST(ShapeDrawingEndToEnd, CirclesHaveTheSegmentsOfTheCirclePrecision)
{
    const std::string draw = Call("draw_set_colour", {Int(kRed)}) + Call("draw_set_circle_precision", {Int(4)}) +
                             Call("draw_circle", {Int(50), Int(50), Int(20), Int(0)}) +
                             Call("draw_set_circle_precision", {Int(24)}) +
                             Call("draw_circle", {Int(150), Int(50), Int(20), Int(0)});
    const RunnerResult r =
        RunDescribed(GameHeader("Precision", "speed 60") + PainterGame("", draw, 3, kSaveShot, "colour 0"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const RgbaImage shot = Shot(r);
    ExpectPixels(shot, {{50, 50, 0xFFFF0000u, "diamond's centre"},
                        {62, 62, 0xFF000000u, "beside the diamond's edge"},
                        {150, 50, 0xFFFF0000u, "circle's centre"},
                        {162, 62, 0xFFFF0000u, "inside the circle's edge"}});
}

} // namespace
