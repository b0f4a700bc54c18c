// Primitives built by the game through the runner: textured ones take a
// sprite's texture and map their 0-1 coordinates into its frame, coloured
// vertices keep their colours, and corner ids mark the corners of quads.
// Also the switch that turns off the draw stage, and what a tile set tells
// of its texture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";

// An 8 x 4 page: yellow on the left half, and on the right half the frame
// of sprite "spr": 2 x 2 quadrants red, green / blue, white. Tile set "ts"
// uses the same frame.
const std::string kPage = R"(
texturepage 8 4 picture
    colour Y 0xFF00FFFF
    colour R 0xFF0000FF
    colour G 0xFF00FF00
    colour B 0xFFFF0000
    colour W 0xFFFFFFFF
    row "YYYYRRGG"
    row "YYYYRRGG"
    row "YYYYBBWW"
    row "YYYYBBWW"
end
sprite spr size 4 4
    frame 0 4 0 4 4
end
)";

RunnerResult RunWithTileset(const std::string& description)
{
    GameBuilder b;
    GameDescription_Parse(description, b);
    BackgroundDesc tiles;
    tiles.name = "ts";
    tiles.entry = 0;
    tiles.tileset = true;
    tiles.tileWidth = tiles.tileHeight = 2;
    tiles.columns = 2;
    tiles.tileCount = 4;
    tiles.frames = {0, 1, 2, 3};
    b.backgrounds.push_back(tiles);
    return RunGame(b);
}

std::string Vertex(int x, int y, int u, int v)
{
    return Call("draw_vertex_texture", {Int(x), Int(y), Int(u), Int(v)});
}

// A textured strip over the sprite's texture shows its frame, not the
// page's yellow half; draw_vertex_texture_colour tints it; an untextured
// triangle of coloured vertices keeps their colour; the frame's white
// quarter drawn general with corner ids on carries each corner's marks in
// its red and blue bits.
TEST(TexturedPrimitivesEndToEnd, PrimitivesMapIntoTheFrameAndCornersAreMarked)
{
    const std::string texture = Value("sprite_get_texture", {Int(0), Int(0)});
    const std::string white = Int(0xFFFFFF);
    const std::string draw =
        Call("draw_set_colour", {white}) + Call("draw_primitive_begin_texture", {Int(5), texture}) + Vertex(10, 10, 0, 0) + Vertex(42, 10, 1, 0) +
        Vertex(10, 42, 0, 1) + Vertex(42, 42, 1, 1) + Call("draw_primitive_end") +
        Call("draw_primitive_begin_texture", {Int(5), texture}) +
        Call("draw_vertex_texture_colour", {Int(50), Int(10), Int(0), Int(0), Int(0x0000FF), Int(1)}) +
        Call("draw_vertex_texture_color", {Int(82), Int(10), Int(1), Int(0), Int(0x0000FF), Int(1)}) +
        Call("draw_vertex_texture_colour", {Int(50), Int(42), Int(0), Int(1), Int(0x0000FF), Int(1)}) +
        Call("draw_vertex_texture_color", {Int(82), Int(42), Int(1), Int(1), Int(0x0000FF), Int(1)}) +
        Call("draw_primitive_end") + Call("draw_primitive_begin", {Int(4)}) +
        Call("draw_vertex_color", {Int(90), Int(10), Int(0x00FF00), Int(1)}) +
        Call("draw_vertex_colour", {Int(130), Int(10), Int(0x00FF00), Int(1)}) +
        Call("draw_vertex_color", {Int(90), Int(50), Int(0x00FF00), Int(1)}) + Call("draw_primitive_end") +
        Call("shader_enable_corner_id", {Int(1)}) +
        Call("draw_sprite_general", {Int(0), Int(0), Int(2), Int(2), Int(2), Int(2), Int(140), Int(10), Int(32),
                                     Int(32), Int(0), white, white, white, white, Int(1)}) +
        Call("shader_enable_corner_id", {Int(0)}) +
        Call("draw_sprite_general", {Int(0), Int(0), Int(2), Int(2), Int(2), Int(2), Int(210), Int(10), Int(32),
                                     Int(32), Int(0), white, white, white, white, Int(1)});
    const RunnerResult r = RunWithTileset(GameHeader("Primitives", "speed 60") + kPage +
                                          PainterGame("", draw, 3,
                                                      Call("surface_save", {kSurface, Text("shot.png")}) + GameEnd(0),
                                                      "width 320 height 240 colour 0"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &shot)) << r.output;
    if (const char* keep = std::getenv("ZK_KEEP_SHOT")) WritePngFile(keep, shot);
    struct Pixel {
        int x, y;
        uint32_t argb;
        const char* what;
    };
    const Pixel pixels[] = {
        {12, 12, 0xFFFF0000u, "textured strip, frame's top left"},
        {40, 12, 0xFF00FF00u, "textured strip, frame's top right"},
        {12, 40, 0xFF0000FFu, "textured strip, frame's bottom left"},
        {40, 40, 0xFFFFFFFFu, "textured strip, frame's bottom right"},
        {52, 12, 0xFFFF0000u, "tinted strip, red stays red"},
        {80, 12, 0xFF000000u, "tinted strip, green turns black"},
        {80, 40, 0xFFFF0000u, "tinted strip, white turns red"},
        {95, 15, 0xFF00FF00u, "coloured triangle"},
        {125, 45, 0xFF000000u, "beside the coloured triangle"},
        // Marks: top left none, top right red, bottom right blue, bottom
        // left both.
        {140, 10, 0xFFFEFFFEu, "corner ids, top left"},
        {203, 10, 0xFFFFFFFEu, "corner ids, top right"},
        {203, 73, 0xFFFEFFFFu, "corner ids, bottom right"},
        {140, 73, 0xFFFFFFFFu, "corner ids, bottom left"},
        {210, 10, 0xFFFFFFFFu, "without corner ids"},
        {273, 73, 0xFFFFFFFFu, "without corner ids"},
    };
    for (const Pixel& p : pixels)
        EXPECT_EQ(shot.At(p.x, p.y), p.argb) << p.what << " at " << p.x << ", " << p.y << std::hex << " got 0x"
                                             << shot.At(p.x, p.y);
}

// draw_enable_drawevent turns the draw stage off from the step of frame 2
// to that of frame 5: the draw event runs in frames 1, 5 and 6 only. The
// tile set on the right half of its page tells its name, size and the
// coordinates of its frame on the page.
TEST(TexturedPrimitivesEndToEnd, TheDrawStageSwitchesOffAndTileSetsDescribeThemselves)
{
    const std::string ts = Int(0);
    const std::string info = "push.v global.info\n";
    const auto member = [&](const char* name) { return Print(Value("variable_struct_get", {info, Text(name)})); };
    const std::string draw = "push.v global.draws\npush.i 1\nadd.i.v\npop.v.v global.draws\n";
    const std::string step =
        CountFrame() + AtFrame(2, Say("<<") + Show("global.draws") + Call("draw_enable_drawevent", {Int(0)})) +
        AtFrame(5, Show("global.draws") + Call("draw_enable_drawevent", {Int(1)})) +
        AtFrame(7, Show("global.draws") + Print(Value("tileset_get_name", {ts})) +
                       Print(Value("tileset_get_name", {Int(3)})) + Print(Value("tileset_get_uvs", {ts})) +
                       Print(Value("texture_get_uvs", {Value("tileset_get_texture", {ts})})) +
                       Value("tileset_get_info", {ts}) + "pop.v.v global.info\n" + member("width") +
                       member("height") + member("tile_width") + member("tile_columns") + member("tile_count") +
                       Say(">>") + GameEnd(0));
    const RunnerResult r =
        RunWithTileset(GameHeader("DrawSwitch", "speed 60") + kPage +
                       "code painter_create\n    push.i 0\n    pop.v.i global.frames\n    push.i 0\n"
                       "    pop.v.i global.draws\n    exit.i\nend\n\ncode painter_draw\n" + draw +
                       "    exit.i\nend\n\ncode painter_step\n" + step +
                       "    exit.i\nend\n\nobject painter\n    event 0 0 painter_create\n    event 3 0 painter_step\n    event 8 0 painter_draw\nend\n\n"
                       "room room_only width 320 height 240\n    instance painter 0 0\nend\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n1\n3\nts\n<undefined>\n"
                                 "[ 0.50,0,1,1,0,0,1,1 ]\n[ 0.50,0,1,1,0,0,1,1 ]\n"
                                 "4\n4\n2\n2\n4\n")
        << r.output;
}

} // namespace
