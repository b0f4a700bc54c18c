// Assets deleted while the game still uses them: a sprite an instance
// shows and a sequence playing on a layer. The game plays on: the instance
// keeps its sprite index but draws and collides with nothing, and the
// sequence's element stops drawing. An object is not deleted while it has
// an instance, even a deactivated one; once that is destroyed it is.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// Three white 4 x 4 squares are watched: an instance's sprite at x 20, a rectangle an object draws
// at 60 and a sequence at 100. One picture is saved before the deletions and one after them.
TEST(DeletedAssetsEndToEnd, TheGamePlaysOnWithoutTheDeletedAssets)
{
    // The instance shows a duplicate of sprite 0, while the sequence's keyframe shows sprite 0
    // itself, which is not deleted. So the square at 100 goes because the sequence is destroyed,
    // not because its sprite is. The length of 60, against a run of 6 frames, keeps the sequence
    // from ending by itself before the second picture.
    const std::string create =
        "push.i 0\npop.v.i global.frames\n" + Value("sprite_duplicate", {Int(0)}) + "pop.v.v global.spr\n" +
        Value("instance_create_depth", {Int(20), Int(20), Int(0), Int(1)}) + "pop.v.v global.shown\n" +
        "push.v global.spr\npush.v global.shown\npop.v.v stacktop.sprite_index\n" +
        Value("instance_create_depth", {Int(60), Int(20), Int(0), Int(2)}) + "pop.v.v global.doomed\n" +
        Value("sequence_create") + "pop.v.v global.seq\n" + Call("sequence_length", {"push.v global.seq\n", Int(60)}) +
        Value("sequence_track_new", {Int(1)}) + "pop.v.v global.track\n" +
        Value("sequence_keyframe_new", {Int(1)}) + "pop.v.v global.key\n" +
        Value("sequence_keyframedata_new", {Int(1)}) + "pop.v.v global.data\n" +
        Call("variable_struct_set", {"push.v global.data\n", Text("spriteIndex"), Int(0)}) +
        Call("variable_struct_set", {"push.v global.key\n", Text("length"), Int(60)}) +
        Call("variable_struct_set", {"push.v global.key\n", Text("channels"), Value("array_create", {Int(1), "push.v global.data\n"})}) +
        Call("variable_struct_set", {"push.v global.track\n", Text("keyframes"), Value("array_create", {Int(1), "push.v global.key\n"})}) +
        Call("variable_struct_set", {"push.v global.seq\n", Text("tracks"), Value("array_create", {Int(1), "push.v global.track\n"})}) +
        Call("layer_sequence_create", {Value("layer_get_id", {Text("Assets")}), Int(100), Int(20), "push.v global.seq\n"});
    // The object's instance is deactivated in frame 2: deleting the object
    // is refused in frame 3; it is destroyed in frame 4 and the object goes
    // in frame 5.
    const std::string step =
        CountFrame() +
        AtFrame(2, Call("surface_save", {"push.v builtin.application_surface\n", Text("before.png")}) + Say("<<") +
                       Print(Value("position_meeting", {Int(21), Int(21), Int(1)})) +
                       Print(Value("sprite_delete", {"push.v global.spr\n"})) +
                       Print(Value("sequence_destroy", {"push.v global.seq\n"})) +
                       Call("instance_deactivate_object", {Int(2)})) +
        AtFrame(3, TryShape("refused", "delete_object", Int(2)) + Call("instance_activate_all")) +
        AtFrame(4, Call("instance_destroy", {"push.v global.doomed\n"})) +
        AtFrame(5, TryShape("deleted", "delete_object", Int(2)) + Print(Value("object_exists", {Int(2)}))) +
        AtFrame(6, Call("surface_save", {"push.v builtin.application_surface\n", Text("after.png")}) +
                       Print("push.v global.shown\npush.v stacktop.sprite_index\npush.v global.spr\nsub.v.v\n") +
                       Print(Value("position_meeting", {Int(21), Int(21), Int(1)})) +
                       Print(Value("instance_exists", {"push.v global.doomed\n"})) + Say(">>") + GameEnd(0));
    // Objects are numbered in the order given, and the calls above rely on it: painter 0, shown 1,
    // doomed 2. The box 0 0 3 3 covers the whole sprite, so the point (21, 21) meets an instance
    // at (20, 20). Arguments are pushed last first, so doomed fills the rectangle from (60, 20) to
    // (63, 23).
    const std::string game = GameHeader("DeletedAssets", "speed 60") + R"(
texturepage 4 4 fill 0xFFFFFFFF
sprite sprite_white size 4 4 bbox 0 0 3 3
    frame 0 0 0 4 4
end

code qes_Script_delete_object args 1
    push.v -15.argument0
    call.i object_delete 1
    ret.v
end

script delete_object qes_Script_delete_object

code painter_create
)" + create + "    exit.i\nend\n\ncode painter_step locals 2\n" + step + R"(    exit.i
end

code doomed_step
)" + Say("doomed step") + R"(    exit.i
end

code doomed_draw
    push.i 16777215
    conv.i.v
    call.i draw_set_colour 1
    popz.v
    push.i 0
    conv.i.v
    push.i 23
    conv.i.v
    push.i 63
    conv.i.v
    push.i 20
    conv.i.v
    push.i 60
    conv.i.v
    call.i draw_rectangle 5
    popz.v
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
end

object shown
end

object doomed
    event 3 0 doomed_step
    event 8 0 doomed_draw
end

room room_only width 120 height 40 colour 0
    layer Assets 1 0 type 3
    layer Instances 2 10
    instance painter 0 0 layer Instances
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Frame 2 gives the first three lines, frame 3 the refusal, frame 5 the accepted deletion and
    // object_exists as 0. In frame 6 the first 0 is the instance's sprite index less the deleted
    // sprite's, so the old number is kept. The step of doomed would print a line and none is
    // expected here, so it must not run between deactivation and destruction.
    EXPECT_EQ(Between(r.output), "1\n1\n-1\n"
                                 "Trying to delete an object that still has instances.\n"
                                 "bool 1\n0\n"
                                 "0\n0\n0\n") << r.output;
    RgbaImage before, after;
    ASSERT_TRUE(r.images.count("before.png") && DecodePng(r.images.at("before.png"), &before)) << r.output;
    ASSERT_TRUE(r.images.count("after.png") && DecodePng(r.images.at("after.png"), &after)) << r.output;
    // One pixel in from each square's corner: 21, 61 and 101 in row 21. White must give way to the
    // room's opaque black.
    for (const int x : {20, 60, 100}) {
        EXPECT_EQ(before.At(x + 1, 21), 0xFFFFFFFFu) << x;
        EXPECT_EQ(after.At(x + 1, 21), 0xFF000000u) << x;
    }
}

} // namespace

namespace {

// A sprite made at run time serves a sprite element of a layer, a sprite
// font and an object's default sprite; once deleted, every one of them
// draws nothing and the game plays on.
TEST(DeletedAssetsEndToEnd, ADeletedSpriteIsDrawnFromNowhere)
{
    const std::string spr = "push.v global.spr\n";
    // The font maps the sprite's one frame to character 65, the "A" that the draw event writes.
    // The default sprite is set before the instance is created because an instance takes it at
    // creation; in the other order the square at 70 would be missing from the first picture.
    const std::string create =
        "push.i 0\npop.v.i global.frames\n" + Value("sprite_duplicate", {Int(0)}) + "pop.v.v global.spr\n" +
        Call("layer_sprite_create", {Value("layer_get_id", {Text("Assets")}), Int(10), Int(10), spr}) +
        Value("font_add_sprite", {spr, Int(65), Int(0), Int(0)}) + "pop.v.v global.font\n" +
        Call("object_set_sprite", {Int(1), spr}) + Call("instance_create_depth", {Int(70), Int(10), Int(0), Int(1)});
    // The font is selected and used in every frame, also after its sprite is gone. White text
    // colour leaves the sprite's own white unchanged.
    const std::string draw = Call("draw_set_colour", {Int(0xFFFFFF)}) +
                             Call("draw_set_font", {"push.v global.font\n"}) +
                             Call("draw_text", {Int(30), Int(10), Text("A")});
    // The step comes before the frame's drawing, so a saved surface holds the frame before. The
    // first picture is taken ahead of the deletion in the same step; the second, in frame 4, shows
    // frame 3, drawn wholly without the sprite.
    const std::string step = CountFrame() +
                             AtFrame(2, Call("surface_save", {"push.v builtin.application_surface\n", Text("before.png")}) +
                                            Call("sprite_delete", {spr})) +
                             AtFrame(4, Call("surface_save", {"push.v builtin.application_surface\n", Text("after.png")}) +
                                            Say("<<") + Print(Value("sprite_exists", {spr})) + Say(">>") + GameEnd(0));
    // The object shown has neither events nor a sprite here, so its picture comes from
    // object_set_sprite alone.
    const std::string game = GameHeader("DeletedSprite", "speed 60") + R"(
texturepage 4 4 fill 0xFFFFFFFF
sprite sprite_white size 4 4 bbox 0 0 3 3
    frame 0 0 0 4 4
end

code painter_create
)" + create + "    exit.i\nend\n\ncode painter_step\n" + step + "    exit.i\nend\n\ncode painter_draw\n" + draw + R"(    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

object shown
end

room room_only width 100 height 30 colour 0
    layer Assets 1 0 type 3
    layer Instances 2 10
    instance painter 0 0 layer Instances
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    // Frames 2 and 3 are drawn after the deletion, so ending with code 0 in frame 4 already shows
    // that the game played on.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n") << r.output;
    RgbaImage before, after;
    ASSERT_TRUE(r.images.count("before.png") && DecodePng(r.images.at("before.png"), &before)) << r.output;
    ASSERT_TRUE(r.images.count("after.png") && DecodePng(r.images.at("after.png"), &after)) << r.output;
    // Same order as the x positions below; n moves along with them, so a failure names which use
    // of the sprite drew wrongly.
    const char* what[] = {"sprite element", "sprite font", "instance"};
    int n = 0;
    for (const int x : {10, 30, 70}) {
        EXPECT_EQ(before.At(x + 1, 11), 0xFFFFFFFFu) << what[n] << std::hex << " got 0x" << before.At(x + 1, 11);
        EXPECT_EQ(after.At(x + 1, 11), 0xFF000000u) << what[n] << std::hex << " got 0x" << after.At(x + 1, 11);
        ++n;
    }
}

} // namespace
