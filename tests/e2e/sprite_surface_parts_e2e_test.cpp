// Sprites and surfaces drawn in parts, stretched, tiled, on four free
// corners and as the instance's own sprite, through the runner; surfaces
// bound as targets in the draw event, copied in part and saved in part, and
// a part of the window saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";
const std::string kSprite = Int(0), kWhite = Int(0xFFFFFF), kOne = Int(1);
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kWhitePixel = 0xFFFFFFFFu;

std::string Global(const char* name)
{
    return std::string("push.v global.") + name + "\n";
}

// A new w x h surface in global `name`, made the target and cleared black.
std::string NewSurface(const char* name, int w, int h)
{
    return Value("surface_create", {Int(w), Int(h)}) + "pop.v.v global." + name + "\n" +
           Call("surface_set_target", {Global(name)}) + Call("draw_clear", {Int(0)});
}

// A 4 x 4 sprite of four 2 x 2 quadrants: red, green / blue, white. The
// painter (at 130, 10, sprite 0, drawn twice as wide) makes surface "quad"
// a copy of the sprite in its create event and draws `draw` each frame; its
// step of frame 3 runs `finish`.
std::string PartsGame(const std::string& draw, const std::string& finish)
{
    const std::string create = "push.i 2\nconv.i.v\npop.v.v self.image_xscale\n" + NewSurface("quad", 4, 4) +
                               Call("draw_sprite", {kSprite, Int(0), Int(0), Int(0)}) + Call("surface_reset_target");
    return GameHeader("Parts", "speed 60") + "header width 320\nheader height 240\n" + R"(
texturepage 4 4 picture
    colour R 0xFF0000FF
    colour G 0xFF00FF00
    colour B 0xFFFF0000
    colour W 0xFFFFFFFF
    row "RRGG"
    row "RRGG"
    row "BBWW"
    row "BBWW"
end
sprite spr size 4 4
    frame 0 0 0 4 4
end

code painter_create
    push.i 0
    pop.v.i global.frames
)" + create + R"(    exit.i
end

code painter_draw
)" + draw + R"(    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "wait") + finish + R"(wait:
    exit.i
end

object painter sprite 0
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only width 320 height 240 colour 0
    instance painter 130 10
end
)";
}

RgbaImage Image(const RunnerResult& r, const std::string& name)
{
    RgbaImage image;
    EXPECT_TRUE(r.images.count(name) && DecodePng(r.images.at(name), &image)) << name << r.output;
    return image;
}

struct Pixel {
    int x, y;
    uint32_t argb;
    const char* what;
};

void ExpectPixels(const RgbaImage& image, const std::vector<Pixel>& pixels)
{
    for (const Pixel& p : pixels)
        EXPECT_EQ(image.At(p.x, p.y), p.argb) << p.what << " at " << p.x << ", " << p.y << std::hex << " got 0x"
                                              << image.At(p.x, p.y);
}

// Every sprite form: a part, a part scaled four times, the whole sprite
// stretched to 16 x 16 (plain and tinted red), drawn general at scale 4,
// mirrored through its four corners, and draw_self at the instance's place
// and scale; then the surface forms of the same parts, and the tiled forms
// drawn into 16 x 16 surfaces (tiling from their anchor over the room,
// clipped to the surface) that are drawn in turn.
TEST(SpriteSurfacePartsEndToEnd, PartsStretchesAndTilesLandWhereDrawn)
{
    const std::string draw =
        Call("draw_sprite_part", {kSprite, Int(0), Int(2), Int(0), Int(2), Int(2), Int(10), Int(10)}) +
        Call("draw_sprite_part_ext",
             {kSprite, Int(0), Int(0), Int(2), Int(2), Int(2), Int(20), Int(10), Int(4), Int(4), kWhite, kOne}) +
        Call("draw_sprite_stretched", {kSprite, Int(0), Int(40), Int(10), Int(16), Int(16)}) +
        Call("draw_sprite_stretched_ext", {kSprite, Int(0), Int(60), Int(10), Int(16), Int(16), Int(0x0000FF), kOne}) +
        Call("draw_sprite_general", {kSprite, Int(0), Int(0), Int(0), Int(4), Int(4), Int(80), Int(10), Int(4), Int(4),
                                     Int(0), kWhite, kWhite, kWhite, kWhite, kOne}) +
        Call("draw_sprite_pos", {kSprite, Int(0), Int(116), Int(10), Int(100), Int(10), Int(100), Int(26), Int(116),
                                 Int(26), kOne}) +
        Call("draw_self") +
        Call("draw_surface_part", {Global("quad"), Int(2), Int(0), Int(2), Int(2), Int(10), Int(40)}) +
        Call("draw_surface_part_ext",
             {Global("quad"), Int(0), Int(2), Int(2), Int(2), Int(20), Int(40), Int(4), Int(4), kWhite, kOne}) +
        Call("draw_surface_stretched_ext", {Global("quad"), Int(40), Int(40), Int(16), Int(16), kWhite, kOne}) +
        NewSurface("tiled", 16, 16) + Call("draw_surface_tiled", {Global("quad"), Int(1), Int(1)}) +
        Call("surface_reset_target") + NewSurface("tiled_ext", 16, 16) +
        Call("draw_surface_tiled_ext", {Global("quad"), Int(0), Int(0), Int(2), Int(2), kWhite, kOne}) +
        Call("surface_reset_target") + NewSurface("sprites", 16, 16) +
        Call("draw_sprite_tiled_ext", {kSprite, Int(0), Int(0), Int(0), Int(2), Int(2), kWhite, kOne}) +
        Call("surface_reset_target") + Call("draw_surface", {Global("tiled"), Int(60), Int(40)}) +
        Call("draw_surface", {Global("tiled_ext"), Int(80), Int(40)}) +
        Call("draw_surface", {Global("sprites"), Int(100), Int(40)}) +
        Call("surface_free", {Global("tiled")}) + Call("surface_free", {Global("tiled_ext")}) +
        Call("surface_free", {Global("sprites")});
    GameBuilder b;
    GameDescription_Parse(PartsGame(draw, Call("surface_save", {kSurface, Text("shot.png")}) + GameEnd(0)), b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const RgbaImage shot = Image(r, "shot.png");
    if (const char* keep = std::getenv("ZK_KEEP_SHOT")) WritePngFile(keep, shot);
    ExpectPixels(shot, {
                           {11, 11, kGreen, "sprite part"},
                           {12, 11, kBlack, "beside the sprite part"},
                           {26, 16, kBlue, "sprite part scaled"},
                           {29, 12, kBlack, "beside the scaled sprite part"},
                           {42, 12, kRed, "stretched sprite, top left"},
                           {52, 12, kGreen, "stretched sprite, top right"},
                           {42, 22, kBlue, "stretched sprite, bottom left"},
                           {52, 22, kWhitePixel, "stretched sprite, bottom right"},
                           {72, 12, kBlack, "stretched sprite tinted red, green part"},
                           {72, 22, kRed, "stretched sprite tinted red, white part"},
                           {82, 12, kRed, "general sprite, top left"},
                           {92, 22, kWhitePixel, "general sprite, bottom right"},
                           {113, 12, kRed, "mirrored sprite, frame's top left"},
                           {102, 12, kGreen, "mirrored sprite, frame's top right"},
                           {102, 22, kWhitePixel, "mirrored sprite, frame's bottom right"},
                           {113, 22, kBlue, "mirrored sprite, frame's bottom left"},
                           {131, 11, kRed, "draw_self, top left"},
                           {137, 11, kGreen, "draw_self, twice as wide"},
                           {131, 13, kBlue, "draw_self, bottom left"},
                           {139, 11, kBlack, "past draw_self"},
                           {11, 41, kGreen, "surface part"},
                           {12, 41, kBlack, "beside the surface part"},
                           {26, 46, kBlue, "surface part scaled"},
                           {42, 42, kRed, "stretched surface, top left"},
                           {52, 52, kWhitePixel, "stretched surface, bottom right"},
                           {60, 40, kWhitePixel, "tiled surface from (1, 1): the tile before"},
                           {61, 41, kRed, "tiled surface's first tile"},
                           {63, 41, kGreen, "tiled surface's first tile, right"},
                           {65, 45, kRed, "tiled surface's next tile"},
                           {80, 40, kRed, "tiled surface at scale 2"},
                           {84, 40, kGreen, "tiled surface at scale 2, right"},
                           {88, 40, kRed, "tiled surface at scale 2, next tile"},
                           {80, 44, kBlue, "tiled surface at scale 2, below"},
                           {100, 40, kRed, "tiled sprite at scale 2"},
                           {104, 40, kGreen, "tiled sprite at scale 2, right"},
                           {108, 44, kBlue, "tiled sprite at scale 2, next tile below"},
                           {115, 55, kWhitePixel, "tiled sprite at scale 2, last tile"},
                       });
}

// Targets bound in the draw event read back through surface_get_target and
// surface_get_target_ext; surface_copy_part copies a region of one surface
// into another; surface_save_part and screen_save_part save regions (the
// latter clipped at the window's left edge).
TEST(SpriteSurfacePartsEndToEnd, TargetsCopiesAndSavedParts)
{
    const std::string draw =
        Call("draw_sprite_stretched", {kSprite, Int(0), Int(40), Int(10), Int(16), Int(16)}) +
        AtFrame(2, Say("<<") + Value("surface_create", {Int(4), Int(4)}) + "pop.v.v global.other\n" +
                       Print(Value("surface_set_target_ext", {Int(0), Global("other")})) +
                       Show("global.other") + Print(Value("surface_get_target")) +
                       Print(Value("surface_get_target_ext", {Int(0)})) +
                       Print(Value("surface_get_target_ext", {Int(4)})) +
                       Print(Value("surface_get_target_ext", {Int(-1)})) + Call("surface_reset_target"));
    const std::string finish =
        NewSurface("copy", 4, 4) + Call("surface_reset_target") +
        Call("surface_copy_part", {Global("copy"), Int(1), Int(1), Global("quad"), Int(2), Int(2), Int(2), Int(2)}) +
        Print(Value("surface_getpixel", {Global("copy"), Int(1), Int(1)})) +
        Print(Value("surface_getpixel", {Global("copy"), Int(2), Int(2)})) +
        Print(Value("surface_getpixel", {Global("copy"), Int(0), Int(0)})) +
        Print(Value("surface_exists", {Global("copy")})) + Call("surface_free", {Global("copy")}) +
        Print(Value("surface_exists", {Global("copy")})) + Call("surface_depth_disable", {Int(1)}) +
        Print(Value("surface_get_depth_disable")) + Call("surface_depth_disable", {Int(0)}) +
        Print(Value("surface_get_depth_disable")) +
        Call("surface_save_part", {Global("quad"), Text("part.png"), Int(2), Int(0), Int(2), Int(2)}) +
        Call("screen_save_part", {Text("screen.png"), Int(40), Int(10), Int(16), Int(16)}) +
        Call("screen_save_part", {Text("edge.png"), Int(-10), Int(0), Int(50), Int(20)}) + Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(PartsGame(draw, finish), b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The new surface bound, then its id three times (as made, as target and
    // as slot 0's target); slots outside 0 to 3 hold nothing.
    const std::string between = Between(r.output);
    const size_t id = between.find('\n') + 1;
    const std::string other = between.substr(id, between.find('\n', id) + 1 - id);
    EXPECT_EQ(between, "1\n" + other + other + other + "-1\n-1\n16777215\n16777215\n0\n1\n0\n1\n0\n") << r.output;
    const RgbaImage part = Image(r, "part.png"), screen = Image(r, "screen.png"), edge = Image(r, "edge.png");
    ASSERT_EQ(part.width, 2);
    ASSERT_EQ(part.height, 2);
    ExpectPixels(part, {{0, 0, kGreen, "saved part"}, {1, 1, kGreen, "saved part"}});
    ASSERT_EQ(screen.width, 16);
    ASSERT_EQ(screen.height, 16);
    ExpectPixels(screen, {{2, 2, kRed, "saved screen part"}, {12, 12, kWhitePixel, "saved screen part"}});
    EXPECT_EQ(edge.width, 40);
    EXPECT_EQ(edge.height, 20);
}

// texture_global_scale 2 set before a page that allows scaling (page flag
// bit 0) is first drawn halves the page when it is decoded: a 4 x 4 checker of red and white drawn four times as
// large shows the average of each 2 x 2 block (pink), where the same
// page without the global scale shows its red and white texels.
TEST(SpriteSurfacePartsEndToEnd, TheGlobalTextureScaleHalvesPagesDecodedLater)
{
    const std::string game = GameHeader("Scaled", "speed 60") + R"(
texturepage 4 4 picture flags 1
    colour R 0xFF0000FF
    colour W 0xFFFFFFFF
    row "RWRW"
    row "WRWR"
    row "RWRW"
    row "WRWR"
end
sprite spr size 4 4
    frame 0 0 0 4 4
end
)";
    const std::string draw = Call("draw_sprite_ext", {Int(0), Int(0), Int(10), Int(10), Int(4), Int(4), Int(0),
                                                      kWhite, kOne});
    const std::string finish = Call("surface_save", {kSurface, Text("shot.png")}) + GameEnd(0);
    for (const bool scaled : {true, false}) {
        const std::string create = scaled ? Call("texture_global_scale", {Int(2)}) : "";
        GameBuilder b;
        GameDescription_Parse(game + PainterGame(create, draw, 3, finish, "width 64 height 64 colour 0"), b);
        const RunnerResult r = RunGame(b);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const RgbaImage shot = Image(r, "shot.png");
        if (scaled)
            ExpectPixels(shot, {{12, 12, 0xFFFF7F7Fu, "halved page"}, {24, 24, 0xFFFF7F7Fu, "halved page"}});
        else
            ExpectPixels(shot, {{12, 12, kRed, "page as it is"}, {16, 12, kWhitePixel, "page as it is"}});
    }
}

} // namespace
