// Settings of a room's layers that only the drawing shows: a tilemap's own
// mask hiding the tile bits it clears, a tilemap narrowed and lowered by a
// new size and filled by a clear, a background element changed, scaled,
// faded and hidden, and a layer moved down by its y offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

std::string Shot(const char* name)
{
    return Call("surface_save", {"push.v builtin.application_surface\n", Text(name)});
}

const std::string kTm = "push.v global.tm\n", kBg = "push.v global.bg\n";

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kWhite = 0xFFFFFFFFu;

// Four 16 x 16 tiles in two columns (tile 0 grey, then red, green and
// blue) above an 8 x 8 white square at (0, 32), as 0xAABBGGRR pixels.
std::vector<uint8_t> Page()
{
    const uint32_t tiles[4] = {0xFF808080u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 32; ++x)
            pixels.push_back(y < 32 ? tiles[(y / 16) * 2 + x / 16] : x < 8 ? 0xFFFFFFFFu : 0xFF000000u);
    return BuildPng(32, 40, pixels);
}

TEST(LayerSettingsEndToEnd, TilemapMasksSizesAndBackgroundSettingsShowInTheDrawing)
{
    const std::string create =
        Value("layer_tilemap_create", {Value("layer_get_id", {Text("Tiles")}), Int(0), Int(0), Int(0), Int(3), Int(1)}) +
        "pop.v.v global.tm\n" + Call("tilemap_set", {kTm, Int(1), Int(0), Int(0)}) +
        Call("tilemap_set", {kTm, Int(2), Int(1), Int(0)}) + Call("tilemap_set", {kTm, Int(3), Int(2), Int(0)}) +
        Value("layer_background_get_id", {Text("Back")}) + "pop.v.v global.bg\n" +
        Call("layer_background_visible", {kBg, Int(0)});
    const std::string maskIt =
        Call("tilemap_set_mask", {kTm, Int(1)}) + Call("layer_background_visible", {kBg, Int(1)}) +
        Call("layer_background_sprite", {kBg, Int(0)}) + Call("layer_background_xscale", {kBg, Int(2)}) +
        Call("layer_background_yscale", {kBg, Int(3)}) + Call("layer_y", {Text("Back"), Int(8)}) +
        Line({Value("tilemap_get_mask", {kTm}), Value("tilemap_get", {kTm, Int(1), Int(0)}),
              Value("layer_background_get_visible", {kBg}), Value("layer_background_get_yscale", {kBg}),
              Value("layer_background_get_vtiled", {kBg}), Value("layer_get_y", {Text("Back")}),
              Value("layer_get_shader", {Text("Back")})});
    const std::string resizeIt =
        Call("tilemap_set_mask", {kTm, Real("2147483647")}) + Call("tilemap_set_width", {kTm, Int(2)}) +
        Call("tilemap_set_height", {kTm, Int(2)}) + Call("layer_background_alpha", {kBg, Int(0)}) +
        Line({Value("tilemap_get_width", {kTm}), Value("tilemap_get_height", {kTm}),
              Value("tilemap_get", {kTm, Int(1), Int(0)}), Value("tilemap_get", {kTm, Int(0), Int(1)}),
              Value("layer_background_get_alpha", {kBg})});
    const std::string step = CountFrame() + AtFrame(2, Shot("plain.png") + maskIt) +
                             AtFrame(4, Shot("masked.png") + resizeIt) +
                             AtFrame(6, Shot("resized.png") + Call("tilemap_clear", {kTm, Int(3)})) +
                             AtFrame(8, Shot("cleared.png") + Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("LayerSettings", "speed 60") + R"(
texturepage 32 40 fill 0xFFFFFFFF
sprite sprite_white size 8 8
    frame 0 0 32 8 8
end

sprite sprite_none size 8 8
    frame 0 24 32 8 8
end

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + create + Say("<<") + "    exit.i\nend\n\ncode ctl_step\n" + step + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room room_only width 64 height 48 colour 0
    layer Tiles 1 10 type 4
    layer Back 3 20 type 1 sprite 1
    layer Instances 2 0
    instance ctl 0 0 layer Instances
end
)",
                          b);
    b.texturePages[0].image = Page();
    TexturePageEntryDesc whole;
    whole.width = whole.height = whole.cropWidth = whole.cropHeight = whole.frameWidth = whole.frameHeight = 32;
    b.texturePageEntries.push_back(whole);
    BackgroundDesc tiles;
    tiles.name = "tileset_colours";
    tiles.entry = static_cast<int32_t>(b.texturePageEntries.size()) - 1;
    tiles.tileset = true;
    tiles.tileWidth = tiles.tileHeight = 16;
    tiles.columns = 2;
    tiles.tileCount = 4;
    tiles.frames = {0, 1, 2, 3};
    b.backgrounds = {tiles};
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The mask keeps only bit 0: tile 2 draws nothing, tile 3 draws as tile
    // 1, while the cells keep their words. The hidden background comes back
    // as the white sprite, 16 x 24 from the layer's new y of 8, behind the
    // tiles; faded to alpha 0 it is gone again.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "1 2 1 3 0 8 -1\n2 2 2 0 0\n") << r.output;
    RgbaImage plain, masked, resized, cleared;
    ASSERT_TRUE(r.images.count("plain.png") && DecodePng(r.images.at("plain.png"), &plain)) << r.output;
    ASSERT_TRUE(r.images.count("masked.png") && DecodePng(r.images.at("masked.png"), &masked)) << r.output;
    ASSERT_TRUE(r.images.count("resized.png") && DecodePng(r.images.at("resized.png"), &resized)) << r.output;
    ASSERT_TRUE(r.images.count("cleared.png") && DecodePng(r.images.at("cleared.png"), &cleared)) << r.output;
    // Narrowed to two columns the blue tile goes; the new row is empty until
    // the clear fills every cell with tile 3.
    const struct {
        int x, y;
        uint32_t plain, masked, resized, cleared;
    } cases[] = {
        {8, 8, kRed, kRed, kRed, kBlue},         {24, 8, kGreen, kBlack, kGreen, kBlue},
        {40, 8, kBlue, kRed, kBlack, kBlack},    {8, 24, kBlack, kWhite, kBlack, kBlue},
        {14, 30, kBlack, kWhite, kBlack, kBlue}, {18, 30, kBlack, kBlack, kBlack, kBlue},
        {4, 4, kRed, kRed, kRed, kBlue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain.At(c.x, c.y), c.plain) << c.x << ", " << c.y;
        EXPECT_EQ(masked.At(c.x, c.y), c.masked) << c.x << ", " << c.y;
        EXPECT_EQ(resized.At(c.x, c.y), c.resized) << c.x << ", " << c.y;
        EXPECT_EQ(cleared.At(c.x, c.y), c.cleared) << c.x << ", " << c.y;
    }
}

} // namespace
