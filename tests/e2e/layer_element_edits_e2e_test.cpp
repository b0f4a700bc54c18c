// Layer elements the room brings or the game makes, changed while they are
// drawn: a named sprite element of the room found by its name (in any
// case) and given another sprite, place and alpha; a tile element given
// another sprite, height and alpha; a tilemap given another tile set,
// whose cells then show that set's tiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kSp = "push.v global.sp\n", kT = "push.v global.t\n", kTm = "push.v global.tm\n";

std::string Shot(const char* name)
{
    return Call("surface_save", {"push.v builtin.application_surface\n", Text(name)});
}

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kHalfBlue = 0xFF000080u;

// The tile sets' page: 16 x 16 tiles grey, red / green, blue (0xAABBGGRR).
std::vector<uint8_t> TilesetPage()
{
    const uint32_t tiles[4] = {0xFF808080u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) pixels.push_back(tiles[(y / 16) * 2 + x / 16]);
    return BuildPng(32, 32, pixels);
}

TEST(LayerElementEditsEndToEnd, RoomAndGameElementsDrawAsChanged)
{
    const std::string create =
        "push.i 0\npop.v.i global.frames\n" + Value("layer_sprite_get_id", {Text("Assets"), Text("sprite_elem")}) +
        "pop.v.v global.sp\n" +
        Value("layer_tile_create", {Text("Assets"), Int(24), Int(0), Int(0), Int(0), Int(0), Int(8), Int(8)}) +
        "pop.v.v global.t\n" +
        Value("layer_tilemap_create", {Value("layer_get_id", {Text("Tiles")}), Int(0), Int(16), Int(0), Int(1), Int(1)}) +
        "pop.v.v global.tm\n" + Call("tilemap_set", {kTm, Int(1), Int(0), Int(0)}) +
        Value("fx_create", {Text("_filter_dim")}) + "pop.v.v global.fx\n" + Say("<<") +
        Line({Value("layer_sprite_get_sprite", {kSp}),
              Value("layer_sprite_get_id", {Text("Assets"), Text("SPRITE_Elem")}) + kSp + "sub.v.v\n",
              Value("layer_sprite_get_id", {Text("Assets"), Text("none")}),
              Value("layer_sprite_get_id", {Text("Instances"), Text("sprite_elem")}),
              Value("layer_sprite_get_x", {kSp}), Value("tilemap_get_tileset", {kTm})}) +
        Line({Value("fx_get_single_layer", {"push.v global.fx\n"}),
              Value("fx_set_single_layer", {"push.v global.fx\n", Int(1)}),
              Value("fx_get_single_layer", {"push.v global.fx\n"})});
    const std::string change =
        Call("layer_sprite_change", {kSp, Int(1)}) + Call("layer_sprite_x", {kSp, Int(8)}) +
        Call("layer_sprite_alpha", {kSp, Real("0.5")}) + Call("layer_tile_change", {kT, Int(1)}) +
        Call("layer_tile_yscale", {kT, Int(2)}) + Call("layer_tile_alpha", {kT, Real("0.5")}) +
        Call("tilemap_tileset", {kTm, Int(1)}) +
        Line({Value("layer_sprite_get_sprite", {kSp}), Value("layer_sprite_get_x", {kSp}),
              Value("layer_sprite_get_alpha", {kSp}), Value("layer_tile_get_sprite", {kT}),
              Value("layer_tile_get_yscale", {kT}), Value("layer_tile_get_alpha", {kT}),
              Value("tilemap_get_tileset", {kTm})}) +
        Say(">>");
    const std::string step =
        CountFrame() + AtFrame(3, Shot("before.png") + change) + AtFrame(5, Shot("after.png") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("LayerElementEdits", "speed 60") + R"(
shader _filter_dim_shader
effecttype "_filter_dim" "{\"name\":\"_filter_dim\",\"type\":\"filter\",\"parameters\":[]}"
texturepage 32 8 picture
    colour R 0xFF0000FF
    colour B 0xFFFF0000
    row "RRRRRRRR........BBBBBBBB........"
    row "RRRRRRRR........BBBBBBBB........"
    row "RRRRRRRR........BBBBBBBB........"
    row "RRRRRRRR........BBBBBBBB........"
    row "RRRRRRRR........BBBBBBBB........"
    row "RRRRRRRR........BBBBBBBB........"
    row "RRRRRRRR........BBBBBBBB........"
    row "RRRRRRRR........BBBBBBBB........"
end

sprite sprite_red size 8 8
    frame 0 0 0 8 8
end

sprite sprite_blue size 8 8
    frame 0 16 0 8 8
end

code ctl_create
)" + create + "    exit.i\nend\n\ncode ctl_step\n" + step + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room room_only width 64 height 32 colour 0
    layer Tiles 3 10 type 4
    layer Assets 1 0 type 3
    sprite sprite_elem 0 0 0
    layer Instances 2 0
    instance ctl 0 0 layer Instances
end
)",
                          b);
    // Tile set 0 is the whole page (tile 1 red); tile set 1 its lower half
    // (tile 1 blue).
    TexturePageDesc page;
    page.width = page.height = 32;
    page.image = TilesetPage();
    const int16_t pageIndex = static_cast<int16_t>(b.texturePages.size());
    b.texturePages.push_back(page);
    for (int16_t top : {int16_t{0}, int16_t{16}}) {
        TexturePageEntryDesc entry;
        entry.y = top;
        entry.width = entry.cropWidth = entry.frameWidth = 32;
        entry.height = entry.cropHeight = entry.frameHeight = static_cast<int16_t>(32 - top);
        entry.page = pageIndex;
        BackgroundDesc tiles;
        tiles.name = top == 0 ? "tileset_whole" : "tileset_lower";
        tiles.entry = static_cast<int32_t>(b.texturePageEntries.size());
        tiles.tileset = true;
        tiles.tileWidth = tiles.tileHeight = 16;
        tiles.columns = 2;
        tiles.tileCount = top == 0 ? 4 : 2;
        tiles.frames = top == 0 ? std::vector<uint32_t>{0, 1, 2, 3} : std::vector<uint32_t>{0, 1};
        b.texturePageEntries.push_back(entry);
        b.backgrounds.push_back(tiles);
    }
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The room's element is found in any case of its name, on its own
    // layer only; a new effect is not single-layer until set so.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "0 0 -1 -1 0 0\n0 -1 1\n1 8 0.50 1 2 0.50 1\n") << r.output;
    RgbaImage before, after;
    ASSERT_TRUE(r.images.count("before.png") && DecodePng(r.images.at("before.png"), &before)) << r.output;
    ASSERT_TRUE(r.images.count("after.png") && DecodePng(r.images.at("after.png"), &after)) << r.output;
    // The sprite element, the tile (8 then 16 high) and the tilemap's cell.
    const struct {
        int x, y;
        uint32_t before, after;
    } cases[] = {
        {4, 4, kRed, kBlack},      {12, 4, kBlack, kHalfBlue}, {28, 4, kRed, kHalfBlue},
        {28, 12, kBlack, kHalfBlue}, {28, 20, kBlack, kBlack}, {8, 24, kRed, kBlue},
    };
    // Colour only: half-transparent drawing leaves the surface's alpha below 1.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(near(before.At(c.x, c.y), c.before)) << c.x << ", " << c.y << std::hex << " 0x" << before.At(c.x, c.y);
        EXPECT_TRUE(near(after.At(c.x, c.y), c.after)) << c.x << ", " << c.y << std::hex << " 0x" << after.At(c.x, c.y);
    }
}

} // namespace
