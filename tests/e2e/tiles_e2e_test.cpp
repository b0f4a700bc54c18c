// Tiled drawing through the runner: a sprite tiled over its region inside a
// surface, and tilemaps whose tiles animate, mirror, flip and turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kTarget = "push.v global.target\n";

// A 16 x 16 red sprite tiled from (5, 5) into a 200 x 160 surface by the
// draw event of a 100 x 80 room seen through a 50 x 40 view: the surface
// target sets the view to the surface, and the tiles cover all of it.
TEST(TilesEndToEnd, ATiledSpriteCoversTheSurfaceItIsDrawnInto)
{
    const std::string game = GameHeader("TiledSpriteView", "speed 60") + R"(
texturepage 16 16 fill 0xFF0000FF
sprite sprite_tile size 16 16
    frame 0 0 0 16 16
end

code painter_create
    push.i 0
    pop.v.i global.frames
)" + Call("view_set_camera", {Int(0), Value("camera_create_view", {Int(0), Int(0), Int(50), Int(40)})}) +
                             Call("view_set_wport", {Int(0), Int(50)}) + Call("view_set_hport", {Int(0), Int(40)}) +
                             Call("view_set_visible", {Int(0), Int(1)}) + "push.i 1\npop.v.i builtin.view_enabled\n" +
                             R"(    exit.i
end

code painter_draw
)" + UnlessFrame(2, "skip") + Value("surface_create", {Int(200), Int(160)}) +
                             "pop.v.v global.target\n" + Call("surface_set_target", {kTarget}) +
                             Call("draw_clear", {Int(0)}) +
                             Call("draw_sprite_tiled", {Int(0), Int(0), Int(5), Int(5)}) +
                             Call("surface_reset_target") + R"(skip:
    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "wait") + Say("<<") +
                             Print(Value("surface_getpixel", {kTarget, Int(0), Int(0)})) +
                             Print(Value("surface_getpixel", {kTarget, Int(99), Int(79)})) +
                             Print(Value("surface_getpixel", {kTarget, Int(150), Int(120)})) + Say(">>") +
                             GameEnd(0) + R"(wait:
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only width 100 height 80 colour 0
    instance painter 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "255\n255\n255\n") << r.output;
}

// The tile set: a 32 x 32 image of four 16 x 16 tiles in two columns. Tile
// 1 has a red top-left quarter, a green top-right one and a blue bottom
// half; tile 2 is yellow; tiles 0 and 3 are grey. Index 1 animates between
// tiles 1 and 2 at 5 frames a second.
// Colours as read back (0xAARRGGBB).
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kYellow = 0xFFFFFF00u,
                   kGrey = 0xFF808080u;

uint32_t TilesetPixel(int x, int y)
{
    const bool right = x >= 16, bottom = y >= 16;
    if (right && !bottom) {
        if (y % 16 >= 8) return kBlue;
        return x % 16 < 8 ? kRed : kGreen;
    }
    return !right && bottom ? kYellow : kGrey;
}

// The page image: the tile set from (left, top) on, `size` pixels square.
std::vector<uint8_t> TilesetPage(int left, int top, int size)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t c = TilesetPixel(x + left, y + top);   // to 0xAABBGGRR
            pixels.push_back((c & 0xFF00FF00u) | (c & 0xFF) << 16 | (c >> 16 & 0xFF));
        }
    return BuildPng(size, size, pixels);
}

std::string SetCell(const char* map, int column, uint32_t word)
{
    return Call("tilemap_set", {std::string("push.v global.") + map + "\n", Int(static_cast<int>(word)), Int(column),
                                Int(0)});
}

// Quarter colours of a drawn 16 x 16 tile at (x, y): top-left, top-right,
// bottom-left, bottom-right.
std::vector<uint32_t> Quarters(const RgbaImage& image, int x, int y)
{
    return {image.At(x + 4, y + 4), image.At(x + 12, y + 4), image.At(x + 4, y + 12), image.At(x + 12, y + 12)};
}

// Two tilemaps of four cells: tile 1 plain, mirrored, flipped and turned a
// quarter clockwise. The first tile set lies untrimmed on its page (drawn
// as quads straight into the batch); the second was trimmed of its first
// row and column (drawn tile by tile through the general textured draw).
// The frames are saved at steps 3 and 15, 12 steps being one tile
// animation frame at 60 steps a second.
TEST(TilesEndToEnd, TilemapsAnimateMirrorFlipAndTurnTheirTiles)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("Tilemaps", "speed 60") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
)" + Value("layer_tilemap_create", {Value("layer_get_id", {Text("Tiles")}), Int(0), Int(0), Int(0), Int(4), Int(1)}) +
                              "pop.v.v global.plain\n" +
                              Value("layer_tilemap_create",
                                    {Value("layer_get_id", {Text("Tiles")}), Int(0), Int(40), Int(1), Int(4), Int(1)}) +
                              "pop.v.v global.trimmed\n" + SetCell("plain", 0, 1) + SetCell("plain", 1, 0x10000001u) +
                              SetCell("plain", 2, 0x20000001u) + SetCell("plain", 3, 0x40000001u) +
                              SetCell("trimmed", 0, 1) + SetCell("trimmed", 1, 0x10000001u) +
                              SetCell("trimmed", 2, 0x20000001u) + SetCell("trimmed", 3, 0x40000001u) + R"(    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "later") +
                              Call("surface_save", {"push.v builtin.application_surface\n", Text("first.png")}) +
                              "later:\n" + UnlessFrame(15, "wait") +
                              Call("surface_save", {"push.v builtin.application_surface\n", Text("second.png")}) +
                              GameEnd(0) + R"(wait:
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
end

room room_only width 80 height 60 colour 0
    layer Tiles 1 10 type 4
    layer Instances 2 0
    instance painter 0 0 layer Instances
end
)",
                          b);
    TexturePageDesc plain, trimmed;
    plain.width = plain.height = 32;
    plain.image = TilesetPage(0, 0, 32);
    trimmed.width = trimmed.height = 31;
    trimmed.image = TilesetPage(1, 1, 31);
    b.texturePages = {plain, trimmed};
    TexturePageEntryDesc whole, cut;
    whole.width = whole.height = whole.cropWidth = whole.cropHeight = whole.frameWidth = whole.frameHeight = 32;
    cut.width = cut.height = cut.cropWidth = cut.cropHeight = 31;
    cut.xOffset = cut.yOffset = 1;
    cut.frameWidth = cut.frameHeight = 32;
    cut.page = 1;
    b.texturePageEntries = {whole, cut};
    for (int i = 0; i < 2; ++i) {
        BackgroundDesc tiles;
        tiles.name = i == 0 ? "tileset_plain" : "tileset_trimmed";
        tiles.entry = i;
        tiles.tileset = true;
        tiles.tileWidth = tiles.tileHeight = 16;
        tiles.columns = 2;
        tiles.framesPerTile = 2;
        tiles.tileCount = 3;
        tiles.frameLength = 200000;
        tiles.frames = {0, 0, 1, 2, 2, 2};
        b.backgrounds.push_back(tiles);
    }
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage first, second;
    ASSERT_TRUE(r.images.count("first.png") && DecodePng(r.images.at("first.png"), &first)) << r.output;
    ASSERT_TRUE(r.images.count("second.png") && DecodePng(r.images.at("second.png"), &second)) << r.output;
    const std::vector<uint32_t> plainTile = {kRed, kGreen, kBlue, kBlue}, mirrored = {kGreen, kRed, kBlue, kBlue},
                                flipped = {kBlue, kBlue, kRed, kGreen}, turned = {kBlue, kRed, kBlue, kGreen};
    for (int y : {0, 40}) {
        EXPECT_EQ(Quarters(first, 0, y), plainTile) << "map at y " << y;
        EXPECT_EQ(Quarters(first, 16, y), mirrored) << "map at y " << y;
        EXPECT_EQ(Quarters(first, 32, y), flipped) << "map at y " << y;
        EXPECT_EQ(Quarters(first, 48, y), turned) << "map at y " << y;
        // One animation frame later every cell shows tile 2.
        for (int x : {0, 16, 32, 48})
            EXPECT_EQ(Quarters(second, x, y), std::vector<uint32_t>(4, kYellow)) << "cell at " << x << ", " << y;
        EXPECT_EQ(first.At(70, y + 8), 0xFF000000u);
    }
}

} // namespace
