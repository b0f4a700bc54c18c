// Tilemaps a game edits and draws itself: cells written by cell and by
// pixel, a tilemap moved by its own offset, tile data words built and taken
// apart, tilemaps of a layer found and destroyed, a tilemap and a single
// tile drawn from a draw event, and the global tile mask hiding every
// tilemap cell (but not a single tile drawn by index) until it is restored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// The lines without the banner the runner prints as it enters the main loop.
std::string WithoutBanner(const std::string& lines)
{
    std::string out;
    size_t start = 0;
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start) + 1;
        const std::string line = lines.substr(start, end - start);
        if (line != "Entering main loop.\n" && line.rfind("*****", 0) != 0) out += line;
        start = end;
    }
    return out;
}

const std::string kTm = "push.v global.tm\n";
const std::string kTiles = Value("layer_get_id", {Text("Tiles")});
const std::string kT = "push.v global.t\n";

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// The tile set: four 16 x 16 tiles in two columns, tile 0 grey (never
// drawn), then red, green and blue. As page pixels (0xAABBGGRR).
std::vector<uint8_t> TilesetPage()
{
    const uint32_t tiles[4] = {0xFF808080u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) pixels.push_back(tiles[(y / 16) * 2 + x / 16]);
    return BuildPng(32, 32, pixels);
}

TEST(TilemapDrawingEndToEnd, GameEditedTilemapsAndTilesDrawAndTheGlobalMaskHidesCells)
{
    const std::string create =
        Value("layer_tilemap_create", {kTiles, Int(0), Int(0), Int(0), Int(3), Int(1)}) + "pop.v.v global.tm\n" +
        Call("tilemap_set", {kTm, Int(1), Int(0), Int(0)}) +
        Call("tilemap_set_at_pixel", {kTm, Value("tile_set_index", {Int(0), Int(2)}), Int(20), Int(5)}) +
        Call("tilemap_set", {kTm, Int(3), Int(2), Int(0)}) + Call("tilemap_x", {kTm, Int(16)}) +
        Call("tilemap_y", {kTm, Int(8)}) +
        Value("tile_set_mirror", {Value("tile_set_flip", {Value("tile_set_rotate", {Int(5), Int(1)}), Int(1)}), Int(1)}) +
        "pop.v.v global.t\n" + Say("<<") +
        Line({Value("tilemap_get_at_pixel", {kTm, Int(40), Int(10)}),
              Value("tilemap_get_cell_x_at_pixel", {kTm, Int(40), Int(10)}),
              Value("tilemap_get_cell_y_at_pixel", {kTm, Int(40), Int(10)}),
              Value("tilemap_get_at_pixel", {kTm, Int(4), Int(10)}), Value("tilemap_get", {kTm, Int(2), Int(0)})}) +
        Line({Value("tilemap_get_x", {kTm}), Value("tilemap_get_y", {kTm}), Value("tilemap_get_width", {kTm}),
              Value("tilemap_get_height", {kTm}), Value("tilemap_get_tile_width", {kTm}),
              Value("tilemap_get_tile_height", {kTm}), Value("tilemap_get_tileset", {kTm}),
              Value("tilemap_get_frame", {kTm}), Value("tilemap_get_mask", {kTm})}) +
        Line({kT, Value("tile_get_index", {kT}), Value("tile_get_flip", {kT}), Value("tile_get_mirror", {kT}),
              Value("tile_get_rotate", {kT}), Value("tile_get_empty", {kT}), Value("tile_get_empty", {Int(0)}),
              Value("tile_get_empty", {Value("tile_set_empty", {kT})})}) +
        Value("layer_tilemap_create", {kTiles, Int(0), Int(0), Int(0), Int(1), Int(1)}) + "pop.v.v global.tm2\n" +
        Line({Value("layer_tilemap_get_id", {kTiles}),
              Value("layer_tilemap_exists", {kTiles, kTm}),
              Value("layer_tilemap_exists", {kTiles, "push.v global.tm2\n"})}) +
        Call("layer_tilemap_destroy", {"push.v global.tm2\n"}) +
        Line({Value("layer_tilemap_exists", {kTiles, "push.v global.tm2\n"}),
              Value("layer_tilemap_exists", {kTiles, kTm})});
    // A single tile takes the draw colour, a tilemap does not.
    const std::string draw = Call("draw_tilemap", {kTm, Int(0), Int(32)}) +
                             Call("draw_set_colour", {Int(0xFFFFFF)}) + Call("draw_tile", {Int(0), Int(3), Int(0), Int(80), Int(32)});
    const std::string step =
        CountFrame() +
        AtFrame(3, Call("surface_save", {"push.v builtin.application_surface\n", Text("normal.png")}) +
                       Call("tilemap_set_global_mask", {Int(0)}) + Line({Value("tilemap_get_global_mask")})) +
        AtFrame(4, Call("surface_save", {"push.v builtin.application_surface\n", Text("masked.png")}) +
                       Call("tilemap_set_global_mask", {Real("4294967295")}) +
                       Line({Value("tilemap_get_global_mask")})) +
        AtFrame(5, Call("surface_save", {"push.v builtin.application_surface\n", Text("restored.png")}) +
                       Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("TilemapDrawing", "speed 60") + "code painter_create\n    push.i 0\n"
                              "    pop.v.i global.frames\n" + create + "    exit.i\nend\n\ncode painter_draw\n" + draw +
                              "    exit.i\nend\n\ncode painter_step\n" + step + R"(    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only width 96 height 48 colour 0
    layer Tiles 1 10 type 4
    layer Instances 2 0
    instance painter 0 0 layer Instances
end
)",
                          b);
    TexturePageDesc page;
    page.width = page.height = 32;
    page.image = TilesetPage();
    b.texturePages = {page};
    TexturePageEntryDesc whole;
    whole.width = whole.height = whole.cropWidth = whole.cropHeight = whole.frameWidth = whole.frameHeight = 32;
    b.texturePageEntries = {whole};
    BackgroundDesc tiles;
    tiles.name = "tileset_colours";
    tiles.entry = 0;
    tiles.tileset = true;
    tiles.tileWidth = tiles.tileHeight = 16;
    tiles.columns = 2;
    tiles.tileCount = 4;
    tiles.frames = {0, 1, 2, 3};
    b.backgrounds = {tiles};
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The rotated, flipped and mirrored tile 5 is 0x70000005. The layer's
    // tilemap is the one named as the layer: tilemaps made at run time have
    // no name.
    EXPECT_EQ(WithoutBanner(Between(r.output)), "2 1 0 -1 3\n"
                                 "16 8 3 1 16 16 0 0 2147483647\n"
                                 "1879048197 5 1 1 1 0 1 1\n"
                                 "-1 1 1\n"
                                 "0 1\n"
                                 "0\n"
                                 "4294967295\n")
        << r.output;
    RgbaImage normal, masked, restored;
    ASSERT_TRUE(r.images.count("normal.png") && DecodePng(r.images.at("normal.png"), &normal)) << r.output;
    ASSERT_TRUE(r.images.count("masked.png") && DecodePng(r.images.at("masked.png"), &masked)) << r.output;
    ASSERT_TRUE(r.images.count("restored.png") && DecodePng(r.images.at("restored.png"), &restored)) << r.output;
    // The layer's map at its offset (16, 8); the drawn map at (0, 32); the
    // single blue tile at (80, 32).
    const struct {
        int x, y;
        uint32_t normal, masked;
    } cases[] = {
        {4, 12, kBlack, kBlack},  {20, 12, kRed, kBlack},   {36, 12, kGreen, kBlack}, {52, 12, kBlue, kBlack},
        {68, 12, kBlack, kBlack}, {8, 40, kRed, kBlack},    {24, 40, kGreen, kBlack}, {40, 40, kBlue, kBlack},
        {56, 40, kBlack, kBlack}, {88, 40, kBlue, kBlue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normal.At(c.x, c.y), c.normal) << c.x << ", " << c.y;
        EXPECT_EQ(masked.At(c.x, c.y), c.masked) << c.x << ", " << c.y;
        EXPECT_EQ(restored.At(c.x, c.y), c.normal) << c.x << ", " << c.y;
    }
}

} // namespace
