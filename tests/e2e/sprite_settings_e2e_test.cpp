// Sprite settings a game reads and sets: the box mode the sprite was made
// with and set at run time, the cache and page-entry calls that do nothing,
// and a nine-slice made on its own and attached to a sprite that had none,
// which the next stretched draw cuts by.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;

const std::string kNs = "push.v global.ns\n";

std::string SetMember(const char* member, const std::string& value)
{
    return Call("variable_struct_set", {kNs, Text(member), value});
}

TEST(SpriteSettingsEndToEnd, BoxModesAndANewNineSliceReachTheSprite)
{
    const std::string create =
        "push.i 0\npop.v.i global.frames\n" + Say("<<") +
        Line({Value("sprite_get_bbox_mode", {Int(0)}), Value("sprite_get_bbox_mode", {Int(1)}),
              Value("sprite_get_bbox_mode", {Int(2)}), Value("sprite_get_bbox_mode", {Int(9)})}) +
        Call("sprite_set_bbox_mode", {Int(0), Int(2)}) + Call("sprite_set_bbox_mode", {Int(1), Int(5)}) +
        Line({Value("sprite_get_bbox_mode", {Int(0)}), Value("sprite_get_bbox_mode", {Int(1)})}) +
        Line({Value("sprite_get_tpe", {Int(0), Int(0)}), Value("sprite_set_cache_size", {Int(0), Int(4)}),
              Value("sprite_set_cache_size_ext", {Int(0), Int(0), Int(4)})}) +
        // A nine-slice of one pixel a side for the plain frame (sprite 1).
        Value("sprite_nineslice_create") + "pop.v.v global.ns\n" + SetMember("left", Int(1)) +
        SetMember("top", Int(1)) + SetMember("right", Int(1)) + SetMember("bottom", Int(1)) +
        Line({kNs + "push.v stacktop.enabled\n", kNs + "push.v stacktop.tilemode\n"});
    // Frame 2 saves the plain stretched frame; the nine-slice is then
    // enabled and attached; frame 4 saves the sliced frame.
    const std::string shot = "push.v builtin.application_surface\n";
    const std::string step =
        CountFrame() +
        AtFrame(2, Call("surface_save", {shot, Text("plain.png")}) + SetMember("enabled", Int(1)) +
                       Call("sprite_set_nineslice", {Int(1), kNs}) +
                       Line({Value("sprite_get_nineslice", {Int(1)}) + "push.v stacktop.left\n",
                             Value("sprite_get_nineslice", {Int(1)}) + kNs + "set.v.v eq\nconv.b.v\n"}) +
                       Say(">>")) +
        AtFrame(4, Call("surface_save", {shot, Text("sliced.png")}) + GameEnd(0));
    const std::string game = GameHeader("SpriteSettings", "speed 60") + R"(
texturepage 16 8 picture
    colour W 0xFFFFFFFF
    colour G 0xFF00FF00
    row "WWWWWW.........."
    row "WGGGGW.........."
    row "WGGGGW.........."
    row "WGGGGW.........."
    row "WGGGGW.........."
    row "WWWWWW.........."
    row "................"
    row "................"
end
sprite sprite_auto size 6 6 bbox 0 0 5 5 bboxmode 0
    frame 0 0 0 6 6
end
sprite sprite_plain size 6 6 bbox 0 0 5 5 bboxmode 1
    frame 0 0 0 6 6
end
sprite sprite_manual size 6 6 bbox 0 0 5 5 bboxmode 2
    frame 0 0 0 6 6
end

code painter_create
)" + create + "    exit.i\nend\n\ncode painter_draw\n" +
                             Call("draw_sprite_stretched", {Int(1), Int(0), Int(10), Int(10), Int(30), Int(30)}) +
                             "    exit.i\nend\n\ncode painter_step\n" + step + R"(    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only width 60 height 60 colour 0
    instance painter 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A mode outside 0..2 is not stored; the new nine-slice starts disabled
    // with its tile modes all stretch, and is the one the sprite hands out.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "0 1 2 -1\n2 1\n0 0 0\n0 [ 0,0,0,0,0 ]\n1 1\n") << r.output;
    RgbaImage plain, sliced;
    ASSERT_TRUE(r.images.count("plain.png") && DecodePng(r.images.at("plain.png"), &plain)) << r.output;
    ASSERT_TRUE(r.images.count("sliced.png") && DecodePng(r.images.at("sliced.png"), &sliced)) << r.output;
    // Stretched five times over, the white border is five pixels wide;
    // sliced, it stays one pixel wide and green fills the rest.
    const struct {
        int x, y;
        uint32_t plain, sliced;
    } cases[] = {
        {10, 25, kWhite, kWhite}, {12, 25, kWhite, kGreen}, {14, 25, kWhite, kGreen},
        {16, 25, kGreen, kGreen}, {39, 25, kWhite, kWhite}, {34, 25, kGreen, kGreen},
        {25, 11, kWhite, kGreen}, {9, 25, kBlack, kBlack},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain.At(c.x, c.y), c.plain) << c.x << ", " << c.y << std::hex << " 0x" << plain.At(c.x, c.y);
        EXPECT_EQ(sliced.At(c.x, c.y), c.sliced) << c.x << ", " << c.y << std::hex << " 0x" << sliced.At(c.x, c.y);
    }
}

} // namespace
