// Drawing through the runner: what a draw event draws reaches the frame, and
// the render states a game starts with are the defaults (colour writes on,
// blending on with source-alpha factors); script vertex formats, the
// fallback texture, surfaces read and written through buffers and drawn, and
// the log of textures becoming resident.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";
const std::string kGreenRoom = "colour 0x00FF00";

// Prints the application surface's pixels at the points between the markers
// and ends the game.
std::string Probe(const std::vector<std::pair<int, int>>& points)
{
    std::string out = Say("<<");
    for (const auto& [x, y] : points) out += Print(Value("surface_getpixel", {kSurface, Int(x), Int(y)}));
    return out + Say(">>") + GameEnd(0);
}

RunnerResult RunDescribed(const std::string& game)
{
    GameBuilder b;
    GameDescription_Parse(game, b);
    return RunGame(b);
}

// A red filled rectangle drawn in the draw event of every frame; the step of
// frame 3 reads a pixel inside it and one outside it back from the
// application surface, and the first draw event prints the states it sees.
TEST(DrawingEndToEnd, ShapesDrawnInTheDrawEventReachTheFrame)
{
    const std::string draw = UnlessFrame(1, "drawn") + Print(Value("gpu_get_colorwriteenable")) +
                             Print(Value("gpu_get_blendenable")) + Print(Value("gpu_get_blendmode")) + "drawn:\n" +
                             Call("draw_set_colour", {Int(0x0000FF)}) +
                             Call("draw_rectangle", {Int(10), Int(10), Int(50), Int(50), Int(0)});
    const RunnerResult r =
        RunDescribed(GameHeader("DrawStart", "speed 60") + PainterGame("", draw, 3, Probe({{30, 30}, {100, 100}}), kGreenRoom));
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

TEST(DrawingEndToEnd, ScriptVertexFormatsDrawThroughVertexSubmit)
{
    const std::string create = Call("vertex_format_begin") + Call("vertex_format_add_position") +
                               Call("vertex_format_add_colour") + Value("vertex_format_end") +
                               "pop.v.v global.plain\n" + Call("vertex_format_begin") +
                               Call("vertex_format_add_position") + Call("vertex_format_add_colour") +
                               Call("vertex_format_add_texcoord") + Value("vertex_format_end") +
                               "pop.v.v global.textured\n" + Triangle("red", "plain", 10, 0x0000FF, false) +
                               Triangle("blue", "textured", 100, 0xFF0000, true);
    const std::string draw = Call("vertex_submit", {"push.v global.red\n", Int(4), Int(-1)}) +
                             Call("vertex_submit", {"push.v global.blue\n", Int(4), Int(-1)});
    const RunnerResult r = RunDescribed(GameHeader("ScriptFormats", "speed 60") +
                               PainterGame(create, draw, 3, Probe({{20, 20}, {110, 20}, {45, 45}}), kGreenRoom));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("invalid input layout"), std::string::npos) << r.output;
    // Red, blue, and the room's green outside the first triangle.
    EXPECT_EQ(Between(r.output), "255\n16711680\n65280\n") << r.output;
}

// Makes texture page 1 (16 x 16) the game's embedded "fallbacktexture" image.
void AddFallbackImage(GameBuilder& b)
{
    TexturePageEntryDesc entry;
    entry.width = entry.cropWidth = entry.frameWidth = 16;
    entry.height = entry.cropHeight = entry.frameHeight = 16;
    entry.page = 1;
    b.embeddedImages = {{"fallbacktexture", static_cast<int32_t>(b.texturePageEntries.size())}};
    b.texturePageEntries.push_back(entry);
}

// A sprite whose page lives in a file of its own, drawn while texture
// groups load only on request: the game's embedded "fallbacktexture" image
// (magenta) stands in for the page; without it nothing is drawn.
TEST(DrawingEndToEnd, PagesNotLoadedDrawWithTheFallbackTexture)
{
    const std::string game = GameHeader("Fallback", "speed 60") + R"(
texturepage 16 16 external
texturepage 16 16 fill 0xFFFF00FF
sprite sprite_far size 16 16
    frame 0 0 0 16 16
end
)" + PainterGame(Call("texturegroup_set_mode", {Int(1)}), Call("draw_sprite", {Int(0), Int(0), Int(20), Int(20)}),
                 3, Probe({{28, 28}}), kGreenRoom);
    for (const bool embedded : {true, false}) {
        GameBuilder b;
        GameDescription_Parse(game, b);
        if (embedded) AddFallbackImage(b);
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), embedded ? "16711935\n" : "65280\n") << embedded << r.output;
    }
}

// The same page drawn after texturegroup_set_mode has named a loading
// sprite: the loading sprite's first frame (blue) stands in for the page,
// in place of the fallback image (magenta).
TEST(DrawingEndToEnd, PagesNotLoadedDrawTheLoadingSprite)
{
    const std::string game = GameHeader("Loading", "speed 60") + R"(
texturepage 16 16 external
texturepage 16 16 fill 0xFFFF00FF
texturepage 16 16 fill 0xFFFF0000
sprite sprite_far size 16 16
    frame 0 0 0 16 16
end
sprite sprite_wait size 16 16
    frame 2 0 0 16 16
end
)" + PainterGame(Call("texturegroup_set_mode", {Int(1), Int(0), Int(1)}),
                 Call("draw_sprite", {Int(0), Int(0), Int(20), Int(20)}), 3, Probe({{28, 28}}), kGreenRoom);
    GameBuilder b;
    GameDescription_Parse(game, b);
    AddFallbackImage(b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "16711680\n") << r.output;
}

// A page of a texture group stored in files of its own, loaded with
// texturegroup_load, draws its own red; once texturegroup_unload has freed
// it, the same sprite (loading only on request) samples the embedded
// "fallbacktexture" image (magenta), or draws nothing without one.
TEST(DrawingEndToEnd, FreedPagesDrawWithTheFallbackTexture)
{
    RgbaImage red;
    red.width = red.height = 16;
    for (int i = 0; i < 16 * 16; ++i) red.pixels.insert(red.pixels.end(), {255, 0, 0, 255});
    const std::vector<uint8_t> png = EncodePng(red);
    const std::string sprite = Call("draw_sprite", {Int(0), Int(0), Int(20), Int(20)});
    const std::string draw = sprite + UnlessFrame(19, "drawn") + Say("<<") +
                             Print(Value("surface_getpixel", {kSurface, Int(28), Int(28)})) +
                             Call("texturegroup_unload", {Text("far")}) + "drawn:\n";
    const std::string game = GameHeader("Freed", "speed 60") + R"(
texturepage 16 16 external
texturepage 16 16 fill 0xFFFF00FF
sprite sprite_far size 16 16
    frame 0 0 0 16 16
end
)" + PainterGame(Call("texturegroup_set_mode", {Int(1)}) + Call("texturegroup_load", {Text("far")}), draw, 29,
                 Print(Value("surface_getpixel", {kSurface, Int(28), Int(28)})) + Say(">>") + GameEnd(0), kGreenRoom);
    for (const bool embedded : {true, false}) {
        GameBuilder b;
        GameDescription_Parse(game, b);
        TextureGroupDesc group;
        group.name = "far";
        group.extension = ".png";
        group.loadType = 1;
        group.pages = {0};
        b.textureGroups = {group};
        if (embedded) AddFallbackImage(b);
        const RunnerResult r = RunGameWithFiles(b, "", {{"far_0.png", std::string(png.begin(), png.end())}});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // The page's red while loaded; then the fallback, or the room's green
        // with the sprite's draw reported as failed.
        const std::string between = Between(r.output);
        EXPECT_EQ(LinesAmong(between, {"255", "16711935", "65280"}), embedded ? "255\n16711935\n" : "255\n65280\n")
            << embedded << r.output;
        EXPECT_EQ(between.find("Error attempting to draw sprite (7) sprite_far\n") == std::string::npos, embedded)
            << r.output;
    }
}

// Buffers and surfaces: four red pixels (bytes 255, 0, 0, 255 each) written
// into a 2 x 2 surface with buffer_set_surface read back as red; the
// surface cleared to green and read into another buffer with
// buffer_get_surface gives green pixels there.
TEST(DrawingEndToEnd, BuffersWriteAndReadSurfacePixels)
{
    const std::string surf = "push.v global.surf\n", red = "push.v global.red\n", copy = "push.v global.copy\n";
    const std::string create = Value("surface_create", {Int(2), Int(2)}) + "pop.v.v global.surf\n" +
                               Value("buffer_create", {Int(16), Int(0), Int(1)}) + "pop.v.v global.red\n" +
                               Call("buffer_fill", {red, Int(0), Int(5), Real("4278190335"), Int(16)}) +
                               Value("buffer_create", {Int(16), Int(0), Int(1)}) + "pop.v.v global.copy\n";
    const std::string finish = Call("buffer_set_surface", {red, surf, Int(0)}) + Say("<<") +
                               Print(Value("surface_getpixel", {surf, Int(1), Int(1)})) +
                               Call("surface_set_target", {surf}) + Call("draw_clear", {Int(0x00FF00)}) +
                               Call("surface_reset_target") + Call("buffer_get_surface", {copy, surf, Int(0)}) +
                               Print(Value("buffer_peek", {copy, Int(12), Int(5)})) + Say(">>") + GameEnd(0);
    const RunnerResult r = RunDescribed(GameHeader("BufferSurface", "speed 60") + PainterGame(create, "", 2, finish, ""));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Red as a colour (0xBBGGRR), then green as bytes 0, 255, 0, 255.
    EXPECT_EQ(Between(r.output), "255\n4278255360\n") << r.output;
}

// A surface cleared with draw_clear_alpha keeps the alpha byte (0.5 gives
// 127); texture repeat and filtering switched for all stages reach stages 5
// and 7.
TEST(DrawingEndToEnd, ClearAlphaAndSamplerSwitchesReachTheGame)
{
    const std::string surf = "push.v global.surf\n";
    const std::string finish =
        Value("surface_create", {Int(2), Int(2)}) + "pop.v.v global.surf\n" + Call("surface_set_target", {surf}) +
        Call("draw_clear_alpha", {Int(0x0000FF), Real("0.5")}) + Call("surface_reset_target") + Say("<<") +
        Print(Value("surface_getpixel_ext", {surf, Int(0), Int(0)})) + Call("gpu_set_texrepeat", {Int(1)}) +
        Print(Value("gpu_get_texrepeat_ext", {Int(5)})) + Call("gpu_set_texfilter", {Int(1)}) +
        Print(Value("gpu_get_texfilter_ext", {Int(7)})) + Say(">>") + GameEnd(0);
    const RunnerResult r = RunDescribed(GameHeader("Clears", "speed 60") + PainterGame("", "", 2, finish, ""));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "2130706687\n1\n1\n") << r.output;
}

// A 4 x 4 red surface drawn with draw_surface at (10, 10) and with
// draw_surface_general, its whole image scaled twice at (40, 10) with four
// white corners: both show red where they land, the room's green beside.
TEST(DrawingEndToEnd, SurfacesDrawWholeAndGeneral)
{
    const std::string surf = "push.v global.surf\n";
    const std::string create = Value("surface_create", {Int(4), Int(4)}) + "pop.v.v global.surf\n" +
                               Call("surface_set_target", {surf}) + Call("draw_clear", {Int(0x0000FF)}) +
                               Call("surface_reset_target");
    const std::string white = Int(0xFFFFFF);
    const std::string draw = Call("draw_surface", {surf, Int(10), Int(10)}) +
                             Call("draw_surface_general", {surf, Int(0), Int(0), Int(4), Int(4), Int(40), Int(10),
                                                           Int(2), Int(2), Int(0), white, white, white, white, Int(1)});
    const RunnerResult r = RunDescribed(GameHeader("SurfaceDraws", "speed 60") +
                                        PainterGame(create, draw, 3, Probe({{12, 12}, {46, 16}, {30, 30}}), kGreenRoom));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "255\n255\n65280\n") << r.output;
}

// A page of the texture group "grp" becomes resident when a sprite on it is
// first drawn and stops being so when the group is flushed: with texture
// debug messages at level 1 both are logged with the group's name, and the
// group's status follows (2 loaded, 3 fetched, back to 2).
TEST(DrawingEndToEnd, TexturesReportWhenTheyBecomeResidentAndAreFlushed)
{
    const std::string status = Print(Value("texturegroup_get_status", {Text("grp")}));
    const std::string create = Call("texture_debug_messages", {Int(1)}) + Say("<<") + status;
    const std::string finish = status + Call("texture_flush", {Text("grp")}) + status + Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("Residency", "speed 60") + R"(
texturepage 16 16 fill 0xFF0000FF
sprite spr size 16 16
    frame 0 0 0 16 16
end
)" + PainterGame(create, Call("draw_sprite", {Int(0), Int(0), Int(20), Int(20)}), 3, finish, kGreenRoom),
                          b);
    TextureGroupDesc group;
    group.name = "grp";
    group.pages = {0};
    b.textureGroups = {group};
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string output = Between(r.output);
    EXPECT_EQ(LinesAmong(output, {"2", "3"}), "2\n3\n2\n") << r.output;
    // The page is unpacked by the draw (after the first status) and flushed
    // by texture_flush (after the second).
    const size_t unpacked = output.find("\nTexture unpacked - Group: \"grp\", Texture ID: ");
    const size_t flushed = output.find("\nTexture flushed - Group: \"grp\", Texture ID: ");
    ASSERT_NE(unpacked, std::string::npos) << r.output;
    ASSERT_NE(flushed, std::string::npos) << r.output;
    EXPECT_LT(output.find("\n3\n"), flushed) << r.output;
    EXPECT_LT(unpacked, output.find("\n3\n")) << r.output;
    EXPECT_NE(output.find(", Width: 16, Height 16\n", unpacked), std::string::npos) << r.output;
    EXPECT_EQ(output.find("Group: None"), std::string::npos) << "level 1 names grouped textures only";
}

} // namespace

// A motion-planning grid of three 10 x 10 cells, the middle one blocked,
// drawn in the draw event: free cells green, blocked cells red, each cell
// one pixel wider and taller than its size and drawn column by column, so
// a cell covers the first pixel column of the one before it. A grid drawn
// with half alpha over black mixes with it, and an index that names no grid
// draws nothing.
TEST(DrawingEndToEnd, MotionGridsDrawTheirCells)
{
    const std::string grid = "push.v global.grid\n";
    const std::string faint = "push.v global.faint\n";
    const std::string create = Value("mp_grid_create", {Int(0), Int(0), Int(3), Int(1), Int(10), Int(10)}) +
                               "pop.v.v global.grid\n" + Call("mp_grid_add_cell", {grid, Int(1), Int(0)}) +
                               Value("mp_grid_create", {Int(0), Int(20), Int(1), Int(1), Int(10), Int(10)}) +
                               "pop.v.v global.faint\n";
    const std::string draw = Call("mp_grid_draw", {grid}) + Call("mp_grid_draw", {Int(7)}) +
                             Call("draw_set_colour", {Int(0x000000)}) +
                             Call("draw_rectangle", {Int(0), Int(20), Int(9), Int(29), Int(0)}) +
                             Call("draw_set_alpha", {Real("0.5")}) + Call("mp_grid_draw", {faint}) +
                             Call("draw_set_alpha", {Int(1)});
    const RunnerResult r = RunDescribed(
        GameHeader("GridDraw", "speed 60") +
        PainterGame(create, draw, 3, Probe({{5, 5}, {10, 5}, {15, 5}, {30, 5}, {31, 5}, {5, 10}, {5, 11}, {5, 25}}),
                    "colour 0xFF0000"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "32768\n255\n255\n32768\n16711680\n32768\n16711680\n16384\n") << r.output;
}
