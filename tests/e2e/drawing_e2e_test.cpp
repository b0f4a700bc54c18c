// Drawing through the runner: what a draw event draws reaches the frame, and
// the render states a game starts with are the defaults (colour writes on,
// blending on with source-alpha factors).
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";

// A red filled rectangle drawn in the draw event of every frame; the step of
// frame 3 reads a pixel inside it and one outside it back from the
// application surface, and the first draw event prints the states it sees.
const std::string kRectangleGame = GameHeader("DrawStart", "speed 60") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code painter_draw
)" + UnlessFrame(1, "drawn") +
                                   Print(Value("gpu_get_colorwriteenable")) + Print(Value("gpu_get_blendenable")) +
                                   Print(Value("gpu_get_blendmode")) + "drawn:\n" +
                                   Call("draw_set_colour", {Int(0x0000FF)}) +
                                   Call("draw_rectangle", {Int(10), Int(10), Int(50), Int(50), Int(0)}) + R"(    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "wait") + Say("<<") +
                                   Print(Value("surface_getpixel", {kSurface, Int(30), Int(30)})) +
                                   Print(Value("surface_getpixel", {kSurface, Int(100), Int(100)})) + Say(">>") +
                                   GameEnd(0) + R"(wait:
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room rm_only colour 0x00FF00
    instance painter 0 0
end
)";

TEST(DrawingEndToEnd, ShapesDrawnInTheDrawEventReachTheFrame)
{
    GameBuilder b;
    GameDescription_Parse(kRectangleGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("drop below bottom"), std::string::npos) << r.output;
    // Colour writes on for all four channels, blending on, the normal blend mode.
    EXPECT_NE(r.output.find("[ 1,1,1,1 ]\n1\n0\n"), std::string::npos) << r.output;
    EXPECT_EQ(Between(r.output), "255\n65280\n") << r.output;  // the rectangle's red, the room's green
}

} // namespace
