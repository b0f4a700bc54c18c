// Texture pages uploaded ahead of use and released by the game: prefetching
// a group or a sprite makes its page resident, flushing a sprite or a list
// of sprites releases it, and a page flushed while the game draws it is
// uploaded again by the next draw. The group's lists come back as the game
// data gave them.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

TEST(TextureResidencyEndToEnd, PrefetchAndFlushSteerWhatIsResident)
{
    const std::string ready = Print(Value("texture_is_ready", {Text("grp")}));
    const std::string status = Print(Value("texturegroup_get_status", {Text("grp")}));
    const std::string sprites = Value("array_create", {Int(1), Int(0)});
    const std::string create =
        Say("<<") + Print(Value("texturegroup_get_textures", {Text("grp")})) +
        Print(Value("texturegroup_get_sprites", {Text("grp")})) + Print(Value("texturegroup_get_fonts", {Text("grp")})) +
        Print(Value("texturegroup_get_tilesets", {Text("grp")})) + Print(Value("texturegroup_get_sprites", {Text("none")})) +
        ready + status + Call("texture_prefetch", {Text("grp")}) + ready + status +
        Print(Value("sprite_flush", {Int(0)})) + ready + status + Print(Value("sprite_prefetch", {Int(0)})) + ready +
        Print(Value("sprite_flush_multi", {sprites})) + ready + Print(Value("sprite_prefetch_multi", {sprites})) +
        ready + Print(Value("texture_is_ready", {Value("array_get", {Value("texturegroup_get_textures", {Text("grp")}), Int(0)})})) +
        Print(Value("sprite_prefetch", {Int(7)})) + Say(">>");
    // Flushed in frame 2 while drawn every frame; frame 4 looks again.
    const std::string step =
        CountFrame() + AtFrame(2, Say("[[") + Print(Value("sprite_flush", {Int(0)})) + ready) +
        AtFrame(4, ready + Print(Value("surface_getpixel", {"push.v builtin.application_surface\n", Int(28), Int(28)})) +
                       Say("]]") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("Residency", "speed 60") + R"(
texturepage 16 16 fill 0xFF0000FF
sprite spr size 16 16
    frame 0 0 0 16 16
end

code painter_create
    push.i 0
    pop.v.i global.frames
)" + create + "    exit.i\nend\n\ncode painter_step\n" + step +
                              "    exit.i\nend\n\ncode painter_draw\n" +
                              Call("draw_sprite", {Int(0), Int(0), Int(20), Int(20)}) + R"(    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only colour 0x00FF00
    instance painter 0 0
end
)",
                          b);
    TextureGroupDesc group;
    group.name = "grp";
    group.pages = {0};
    group.sprites = {0};
    b.textureGroups = {group};
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The group lists its page by its id in the texture table (the runner
    // made a texture before the game's pages), its sprite by sprite index.
    EXPECT_EQ(Between(r.output), "[ 1 ]\n[ 0 ]\n[  ]\n[  ]\n[  ]\n"
                                 "0\n2\n"
                                 "1\n3\n"
                                 "0\n0\n2\n"
                                 "0\n1\n"
                                 "0\n0\n"
                                 "0\n1\n1\n"
                                 "sprite_prefetch: Sprite id 7 not found\n0\n")
        << r.output;
    const size_t from = r.output.find("[[\n"), to = r.output.find("]]\n");
    ASSERT_NE(to, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(from + 3, to - from - 3), "0\n0\n1\n255\n") << r.output;
}

} // namespace
