// Text drawn by the runner with its built-in font: the highscore table and
// the text tracks of sequences laid out in their frames.
#include <gtest/gtest.h>

#include <cstdlib>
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

room room_only width 200 height 200 colour 0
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
    // ZK_KEEP_SHOT names a file to keep the frame in when looking at a failure.
    if (const char* keep = std::getenv("ZK_KEEP_SHOT")) WritePngFile(keep, image);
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
        if (place < 2) {
            EXPECT_EQ(score.left < 160, place == 0) << "place " << place + 1;
        }
    }
    EXPECT_TRUE(BoundsOfPixelsUnlike(shot, kBlack, 0, 0, 200, 12).empty);
}

// Text tracks with frame-size and line-spacing parameter tracks, in the
// built-in font (glyphs 9 pixels apart, lines 21 high; laid-out lines are
// drawn one line height below their place, the font having no ascender):
// "WWW WWW" wrapped and right-aligned in a 40 x 60 frame at (20, 10) takes
// a line for each word, both ending at the frame's right edge and 21 + 4
// pixels apart; the same text in a 40 x 30 frame at (20, 90) is clipped to
// the frame; unwrapped and centred at (20, 140) it stays one line.
std::string TextSequence(const std::string& name, const char* frameHeight, int wrap, int alignment)
{
    return "sequence " + name + " length 60 speed 60\n"
           "    track TextTrack caption\n"
           "    key 0 60 ch 0 \"WWW WWW\" " + std::to_string(wrap) + " " + std::to_string(alignment) + " -1\n"
           "    track RealTrack frame parent 0 subtype 20\n"
           "    key 0 60 ch 0 40.0 0 -1 ch 1 " + frameHeight + " 0 -1\n"
           "    track RealTrack spacing parent 0 subtype 22\n"
           "    key 0 60 ch 0 4.0 0 -1\n"
           "end\n";
}

std::string PlaceSequence(int sequence, int x, int y)
{
    return Call("layer_sequence_create", {Value("layer_get_id", {Text("Assets")}), Int(x), Int(y), Int(sequence)});
}

TEST(TextDrawingEndToEnd, TextTracksAreLaidOutInTheirFrames)
{
    GameBuilder b;
    GameDescription_Parse(DrawingGame("TextTracks",
                                      PlaceSequence(0, 20, 10) + PlaceSequence(1, 20, 90) + PlaceSequence(2, 20, 140),
                                      "") +
                              TextSequence("sequence_right", "60.0", 1, 2) +
                              TextSequence("sequence_clipped", "30.0", 1, 2) +
                              TextSequence("sequence_unwrapped", "5.0", 0, 1),
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const RgbaImage shot = Shot(r);
    // The wrapped lines: two, one word each, right edges at the frame's.
    const PixelBox first = BoundsOfPixelsUnlike(shot, kBlack, 0, 10, 200, 10 + 21 + 21);
    const PixelBox second = BoundsOfPixelsUnlike(shot, kBlack, 0, 10 + 21 + 21, 200, 90);
    ASSERT_FALSE(first.empty || second.empty) << r.output;
    EXPECT_EQ(second.top - first.top, 25);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
    EXPECT_LE(first.right, 60);
    EXPECT_GE(first.right, 56);
    EXPECT_LT(first.right - first.left, 30) << "one word a line";
    // Clipped: only what lies in the frame (its edge included).
    const PixelBox clipped = BoundsOfPixelsUnlike(shot, kBlack, 0, 82, 200, 135);
    ASSERT_FALSE(clipped.empty);
    EXPECT_GE(clipped.top, 90);
    EXPECT_LE(clipped.bottom, 90 + 30);
    EXPECT_LT(clipped.bottom - clipped.top, first.bottom - first.top) << "the first line is cut";
    EXPECT_EQ(clipped.right, first.right);
    // Unwrapped: both words on one line.
    const PixelBox line = BoundsOfPixelsUnlike(shot, kBlack, 0, 140, 200, 200);
    ASSERT_FALSE(line.empty);
    EXPECT_GT(line.right - line.left, 2 * (first.right - first.left));
    EXPECT_LT(line.bottom - line.top, 21);
}

} // namespace
