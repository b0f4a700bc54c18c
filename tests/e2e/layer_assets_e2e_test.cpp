// Elements of an asset layer as the room animates and draws them: a sprite
// element stepping through its frames at the speed the game set (then
// frozen and moved), tile elements showing the region of their sprite the
// game chose, moved, stretched and hidden, and both gone once destroyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// Each string is a snippet that pushes a global holding an element's id. The create code fills
// those globals, so the snippets can be passed as arguments only in code that runs after it.
const std::string kSp = "push.v global.sp\n", kT = "push.v global.t\n", kT2 = "push.v global.t2\n";

// The name given here is the key under which the test later finds the picture in the result's
// images.
std::string Shot(const char* name)
{
    return Call("surface_save", {"push.v builtin.application_surface\n", Text(name)});
}

// These have red in the higher byte, while the texture page below writes red in the lowest, so its
// 0xFF0000FF is kRed here, not kBlue. Black is what the room's colour 0 leaves where no element is
// drawn.
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

TEST(LayerAssetsEndToEnd, SpriteAndTileElementsAnimateAndDrawAsSet)
{
    // Sprite arguments are indexes in order of declaration: 0 is the four-frame sprite, 1 the
    // strip. The first tile takes the strip from x 8, its green quarter, and the second from x 0,
    // its red one.
    const std::string create =
        Value("layer_sprite_create", {Text("Assets"), Int(0), Int(0), Int(0)}) + "pop.v.v global.sp\n" +
        Call("layer_sprite_speed", {kSp, Real("0.5")}) +
        Value("layer_tile_create", {Text("Assets"), Int(16), Int(0), Int(1), Int(8), Int(0), Int(8), Int(8)}) +
        "pop.v.v global.t\n" +
        Value("layer_tile_create", {Text("Assets"), Int(48), Int(0), Int(1), Int(0), Int(0), Int(8), Int(8)}) +
        "pop.v.v global.t2\n";
    // The setters come before the two printed lines, so the getters report the new state within
    // the same step. Values the game never set, such as the tile's yscale and alpha, are printed
    // too and must still be 1.
    const std::string change =
        Call("layer_sprite_speed", {kSp, Int(0)}) + Call("layer_sprite_y", {kSp, Int(16)}) +
        Call("layer_sprite_angle", {kSp, Int(0)}) + Call("layer_tile_region", {kT, Int(16), Int(0), Int(8), Int(8)}) +
        Call("layer_tile_x", {kT, Int(24)}) + Call("layer_tile_y", {kT, Int(8)}) +
        Call("layer_tile_xscale", {kT, Int(2)}) + Call("layer_tile_visible", {kT2, Int(0)}) +
        Line({Value("layer_tile_get_region", {kT}), Value("layer_tile_get_visible", {kT2}),
              Value("layer_tile_get_xscale", {kT}), Value("layer_tile_get_yscale", {kT}),
              Value("layer_tile_get_alpha", {kT}), Value("layer_tile_get_y", {kT}),
              Value("layer_tile_get_sprite", {kT}), Value("layer_tile_exists", {kT})}) +
        Line({Value("layer_sprite_get_speed", {kSp}), Value("layer_sprite_get_x", {kSp}),
              Value("layer_sprite_get_y", {kSp}), Value("layer_sprite_get_sprite", {kSp}),
              Value("layer_sprite_get_angle", {kSp}), Value("layer_sprite_get_blend", {kSp}),
              Value("layer_sprite_get_alpha", {kSp}), Value("layer_sprite_get_yscale", {kSp}),
              Value("layer_sprite_exists", {Text("Assets"), kSp})});
    // The second tile is left in place on purpose: its id must still exist after its neighbours
    // are gone, though it is hidden.
    const std::string removal = Call("layer_tile_destroy", {kT}) + Call("layer_sprite_destroy", {kSp}) +
                             Line({Value("layer_tile_exists", {kT}), Value("layer_sprite_exists", {Text("Assets"), kSp}),
                                   Value("layer_tile_exists", {kT2})});
    // Each shot is placed before the change in its frame, so it shows the elements as earlier
    // frames drew them, and two frames pass before the next shot. The index is printed before the
    // change as well, with two decimals: 0.125 appears as 0.12 and 0.375 as 0.38. Once the sprite
    // element is destroyed its index reads -1.
    const std::string step = CountFrame() + Line({Text("frame"), "push.v global.frames\n",
                                                  Value("layer_sprite_get_index", {kSp})}) +
                             AtFrame(4, Shot("first.png") + change) + AtFrame(6, Shot("changed.png") + removal) +
                             AtFrame(8, Shot("gone.png") + Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("Assets", "speed 60") + R"(
texturepage 32 8 picture
    colour R 0xFF0000FF
    colour G 0xFF00FF00
    colour B 0xFFFF0000
    colour W 0xFFFFFFFF
    row "RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW"
    row "RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW"
    row "RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW"
    row "RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW"
    row "RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW"
    row "RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW"
    row "RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW"
    row "RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW"
end

sprite sprite_anim size 8 8 frames 4
    frame 0 0 0 8 8
    frame 0 8 0 8 8
    frame 0 16 0 8 8
    frame 0 24 0 8 8
end

sprite sprite_strip size 32 8
    frame 0 0 0 32 8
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

room room_only width 64 height 32 colour 0
    layer Assets 1 0 type 3
    layer Instances 2 0
    instance ctl 0 0 layer Instances
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The sprite plays at 15 frames a second, so at speed 0.5 its index
    // moves an eighth of a frame each step until frozen. The tile shows the
    // blue quarter of the strip, twice as wide, at (24, 8); the hidden tile
    // stays in the layer after the other elements are destroyed.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)),
              "frame 1 0.12\nframe 2 0.25\nframe 3 0.38\nframe 4 0.50\n"
              "[ 16,0,8,8 ] 0 2 1 1 8 1 1\n0 0 16 0 0 4294967295 1 1 1\n"
              "frame 5 0.50\nframe 6 0.50\n0 0 1\nframe 7 -1\nframe 8 -1\n")
        << r.output;
    // The count check comes first so that a missing picture fails the assertion instead of making
    // at() throw, and the assertions end the test before an undecoded image is sampled.
    RgbaImage first, changed, gone;
    ASSERT_TRUE(r.images.count("first.png") && DecodePng(r.images.at("first.png"), &first)) << r.output;
    ASSERT_TRUE(r.images.count("changed.png") && DecodePng(r.images.at("changed.png"), &changed)) << r.output;
    ASSERT_TRUE(r.images.count("gone.png") && DecodePng(r.images.at("gone.png"), &gone)) << r.output;
    // Points lie inside the 8 by 8 squares, away from edges. The stretched tile covers x 24 to 39,
    // so 36 is blue only if the width doubled, and 44 stays black just past it. The point at 52
    // turns black when its tile is hidden, not when the others are destroyed.
    const struct {
        int x, y;
        uint32_t first, changed, gone;
    } cases[] = {
        {4, 4, kRed, kBlack, kBlack},   {4, 20, kBlack, kRed, kBlack},   {20, 4, kGreen, kBlack, kBlack},
        {28, 12, kBlack, kBlue, kBlack}, {36, 12, kBlack, kBlue, kBlack}, {44, 12, kBlack, kBlack, kBlack},
        {52, 4, kRed, kBlack, kBlack},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first.At(c.x, c.y), c.first) << c.x << ", " << c.y;
        EXPECT_EQ(changed.At(c.x, c.y), c.changed) << c.x << ", " << c.y;
        EXPECT_EQ(gone.At(c.x, c.y), c.gone) << c.x << ", " << c.y;
    }
}

} // namespace
