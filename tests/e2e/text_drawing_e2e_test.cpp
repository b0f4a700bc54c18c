// Text drawn by the runner with its built-in font: the highscore table and
// the text tracks of sequences laid out in their frames.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";
constexpr uint32_t kBlack = 0xFF000000u;

// A game whose draw event runs `draw` in white on black and whose step of
// frame 3 saves the application surface as "shot.png".
std::string DrawingGame(const std::string& name, const std::string& create, const std::string& draw,
                        const std::string& roomExtras = "")
{
    return GameHeader(name, "speed 60") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
)" + create + R"(    exit.i
end

code painter_draw
)" + Call("draw_set_colour", {Int(0xFFFFFF)}) +
           draw + R"(    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "wait") + Call("surface_save", {kSurface, Text("shot.png")}) + GameEnd(0) +
           R"(wait:
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room rm_only width 200 height 180 colour 0
    layer Assets 1 10 type 3
    layer Instances 2 0
    instance painter 0 0 layer Instances
)" + roomExtras +
           "end\n";
}

RgbaImage Shot(const RunnerResult& r)
{
    RgbaImage image;
    EXPECT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &image)) << r.output;
    if (const char* keep = getenv("ZK_KEEP_SHOT")) WritePngFile(keep, image);
    return image;
}

// Ten places from y 10, 16 pixels apart: the names start at x 20 and the
// scores end at x 180.
TEST(TextDrawingEndToEnd, TheHighscoreTableIsDrawnPlaceByPlace)
{
    GameBuilder b;
    GameDescription_Parse(DrawingGame("Highscores",
                                      Call("highscore_clear") + Call("highscore_add", {Text("AB"), Int(5000)}),
                                      Call("draw_highscore", {Int(20), Int(10), Int(180), Int(170)})),
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const RgbaImage shot = Shot(r);
    for (int place = 0; place < 10; ++place) {
        // The font's glyphs sit a few pixels below the line's top.
        const int top = 12 + place * 16;
        const PixelBox name = BoundsOfPixelsUnlike(shot, kBlack, 0, top, 100, top + 16);
        const PixelBox score = BoundsOfPixelsUnlike(shot, kBlack, 100, top, 200, top + 16);
        ASSERT_FALSE(name.empty || score.empty) << "place " << place + 1;
        EXPECT_GE(name.left, 20) << "place " << place + 1;
        EXPECT_LE(name.left, 22) << "place " << place + 1;
        EXPECT_LE(score.right, 179) << "place " << place + 1;
        EXPECT_GE(score.right, 176) << "place " << place + 1;
        // "5000" is wider than "0".
        if (place < 2) EXPECT_EQ(score.left < 160, place == 0) << "place " << place + 1;
    }
    EXPECT_TRUE(BoundsOfPixelsUnlike(shot, kBlack, 0, 0, 200, 12).empty);
}

} // namespace
