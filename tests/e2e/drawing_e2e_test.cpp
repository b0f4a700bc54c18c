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

// Two script vertex formats, each drawn through vertex_submit with the
// built-in shaders: a red triangle of positions and colours, and a blue one
// that also carries texture coordinates (drawn untextured, so with the white
// texture).
std::string Vertex(const char* buffer, int x, int y, int colour, bool textured)
{
    const std::string vb = std::string("push.v global.") + buffer + "\n";
    std::string out = Call("vertex_position", {vb, Int(x), Int(y)}) + Call("vertex_colour", {vb, Int(colour), Int(1)});
    if (textured) out += Call("vertex_texcoord", {vb, Int(0), Int(0)});
    return out;
}

std::string Triangle(const char* buffer, const char* format, int left, int colour, bool textured)
{
    const std::string vb = std::string("push.v global.") + buffer + "\n";
    return Value("vertex_create_buffer") + "pop.v.v global." + buffer + "\n" +
           Call("vertex_begin", {vb, std::string("push.v global.") + format + "\n"}) +
           Vertex(buffer, left, 10, colour, textured) + Vertex(buffer, left + 40, 10, colour, textured) +
           Vertex(buffer, left, 50, colour, textured) + Call("vertex_end", {vb});
}

const std::string kVertexGame = GameHeader("ScriptFormats", "speed 60") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
)" + Call("vertex_format_begin") + Call("vertex_format_add_position") + Call("vertex_format_add_colour") +
                                Value("vertex_format_end") + "pop.v.v global.plain\n" +
                                Call("vertex_format_begin") + Call("vertex_format_add_position") +
                                Call("vertex_format_add_colour") + Call("vertex_format_add_texcoord") +
                                Value("vertex_format_end") + "pop.v.v global.textured\n" +
                                Triangle("red", "plain", 10, 0x0000FF, false) +
                                Triangle("blue", "textured", 100, 0xFF0000, true) + R"(    exit.i
end

code painter_draw
)" + Call("vertex_submit", {"push.v global.red\n", Int(4), Int(-1)}) +
                                Call("vertex_submit", {"push.v global.blue\n", Int(4), Int(-1)}) + R"(    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "wait") + Say("<<") +
                                Print(Value("surface_getpixel", {kSurface, Int(20), Int(20)})) +
                                Print(Value("surface_getpixel", {kSurface, Int(110), Int(20)})) +
                                Print(Value("surface_getpixel", {kSurface, Int(45), Int(45)})) + Say(">>") +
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

TEST(DrawingEndToEnd, ScriptVertexFormatsDrawThroughVertexSubmit)
{
    GameBuilder b;
    GameDescription_Parse(kVertexGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("invalid input layout"), std::string::npos) << r.output;
    // Red, blue, and the room's green outside the first triangle.
    EXPECT_EQ(Between(r.output), "255\n16711680\n65280\n") << r.output;
}


// A sprite whose page lives in a file of its own, drawn while texture
// groups load only on request: the game's embedded "fallbacktexture" image
// (magenta) stands in for the page; without it nothing is drawn.
const std::string kFallbackGame = GameHeader("Fallback", "speed 60") + R"(
texturepage 16 16 external
texturepage 16 16 fill 0xFFFF00FF
sprite spr_far size 16 16
    frame 0 0 0 16 16
end

code painter_create
    push.i 0
    pop.v.i global.frames
)" + Call("texturegroup_set_mode", {Int(1)}) + R"(    exit.i
end

code painter_draw
)" + Call("draw_sprite", {Int(0), Int(0), Int(20), Int(20)}) + R"(    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "wait") + Say("<<") +
                                  Print(Value("surface_getpixel", {kSurface, Int(28), Int(28)})) + Say(">>") +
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

TEST(DrawingEndToEnd, PagesNotLoadedDrawWithTheFallbackTexture)
{
    for (const bool embedded : {true, false}) {
        GameBuilder b;
        GameDescription_Parse(kFallbackGame, b);
        if (embedded) {
            TexturePageEntryDesc entry;
            entry.width = entry.cropWidth = entry.frameWidth = 16;
            entry.height = entry.cropHeight = entry.frameHeight = 16;
            entry.page = 1;
            b.embeddedImages = {{"fallbacktexture", static_cast<int32_t>(b.texturePageEntries.size())}};
            b.texturePageEntries.push_back(entry);
        }
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), embedded ? "16711935\n" : "65280\n") << embedded << r.output;
    }
}

} // namespace
