// Object definitions changed while the game runs: the sprite, mask, solid,
// visible and persistent settings reach the instances created afterwards,
// a parent given or taken away changes which events the object's
// instances run, and an object added at run time gets instances and
// inherits events.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string OfChild(const char* variable)
{
    return Print(std::string("push.v global.c\npush.v stacktop.") + variable + "\n");
}

TEST(EditedObjectsEndToEnd, InstancesFollowTheirObjectsPresentDefinition)
{
    const std::string create =
        "push.i 0\npop.v.i global.frames\n" + Say("<<") + Call("object_set_sprite", {Int(1), Int(0)}) +
        Call("object_set_mask", {Int(1), Int(1)}) + Call("object_set_solid", {Int(1), Int(1)}) +
        Call("object_set_visible", {Int(1), Int(0)}) + Call("object_set_persistent", {Int(1), Int(1)}) +
        Print(Value("object_get_sprite", {Int(1)})) + Print(Value("object_get_mask", {Int(1)})) +
        Print(Value("object_get_solid", {Int(1)})) + Print(Value("object_get_visible", {Int(1)})) +
        Print(Value("object_get_persistent", {Int(1)})) + Call("object_set_parent", {Int(1), Int(0)}) +
        Print(Value("object_get_parent", {Int(1)})) + Print(Value("object_is_ancestor", {Int(1), Int(0)})) +
        Value("instance_create_depth", {Int(50), Int(60), Int(0), Int(1)}) + "pop.v.v global.c\n" +
        OfChild("sprite_index") + OfChild("mask_index") + OfChild("solid") + OfChild("visible") +
        OfChild("persistent") + OfChild("sprite_width") + OfChild("bbox_right") + Print(Value("instance_number", {Int(0)})) +
        // An object made now (after the internal object the load adds), given
        // the base as parent, with one instance.
        Value("object_add") + "pop.v.v global.added\n" + Print(Value("object_get_name", {"push.v global.added\n"})) +
        Call("object_set_parent", {"push.v global.added\n", Int(0)}) +
        Value("instance_create_depth", {Int(0), Int(0), Int(0), "push.v global.added\n"}) + "pop.v.v global.a\n" +
        Print("push.v global.a\npush.v stacktop.object_index\n") + Print(Value("instance_number", {Int(0)})) +
        Say(">>");
    // End of frame 1: the child loses its parent; end of frame 2: off to
    // the second room, where the finisher counts what came along.
    const std::string endStep = CountFrame() + AtFrame(1, Call("object_set_parent", {Int(1), Int(-1)})) +
                                AtFrame(2, Call("room_goto", {Int(1)}));
    const std::string finish = Say("second room") + Print(Value("instance_number", {Int(1)})) +
                               Print(Value("instance_number", {Int(0)})) + Print(Value("object_get_parent", {Int(1)})) +
                               GameEnd(0);
    const std::string game = GameHeader("EditedObjects", "speed 60") + R"(
texturepage 16 16 fill 0xFFFFFFFF
sprite sprite_small size 4 4 bbox 0 0 3 3
    frame 0 0 0 4 4
end
sprite sprite_mask size 8 8 bbox 0 0 7 7
    frame 0 0 0 8 8
end

code base_step
    push.s "inherited step "
    conv.s.v
    push.v self.object_index
    call.i object_get_name 1
    add.v.v
    call.i show_debug_message 1
    popz.v
    exit.i
end

code ctl_create
)" + create + "    exit.i\nend\n\ncode ctl_end_step\n" + endStep + "    exit.i\nend\n\ncode finisher_create\n" + finish +
                             R"(    exit.i
end

object base
    event 3 0 base_step
end

object child
end

object ctl
    event 0 0 ctl_create
    event 3 2 ctl_end_step
end

object finisher
    event 0 0 finisher_create
end

room first
    instance ctl 0 0
end

room second
    instance finisher 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The mask (8 x 8) gives the child's box; the sprite its width.
    EXPECT_EQ(Between(r.output), "0\n1\n1\n0\n1\n"
                                 "0\n1\n"
                                 "0\n1\n1\n0\n1\n4\n58\n1\n"
                                 "__HVInternalObject__5\n5\n2\n")
        << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "inherited step "), "inherited step child\n"
                                                              "inherited step __HVInternalObject__5\n"
                                                              "inherited step __HVInternalObject__5\n")
        << r.output;
    const size_t second = r.output.find("second room\n");
    ASSERT_NE(second, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(second + 12, 7), "1\n0\n-1\n") << r.output;
}

} // namespace
