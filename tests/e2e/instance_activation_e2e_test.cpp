// Deactivating and activating instances as the frame loop sees it: the
// built-ins flip instances off and on by object (children with their
// parent), by region, by layer and all at once, and from the next stage
// on the instances that are off take no step, draw nothing and are not
// counted, until they are activated again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string AddTo(const std::string& global, int amount)
{
    return "push.v global." + global + "\npush.i " + std::to_string(amount) + "\nadd.i.v\npop.v.v global." + global +
           "\n";
}

const std::string kBack = Value("layer_get_id", {Text("Back")});

// Three instances of object_a (8 x 8 at x 10, 50 and 150) and one of its child
// object_b (at 100, 60 on layer Back) count their steps and draws (1 each for
// object_a, 10 for object_b). At the end of each step the controller prints the
// counts of the last step and draw and then changes who is active.
TEST(InstanceActivationEndToEnd, DeactivatedInstancesSitOutStepsDrawsAndCountsUntilActivated)
{
    const std::string game = GameHeader("Activation", "speed 60") + R"(
texturepage 8 8 fill 0xFFFFFFFF
sprite sprite_box size 8 8
    frame 0 0 0 8 8
end

code a_step
)" + AddTo("steps", 1) + R"(    exit.i
end

code a_draw
)" + AddTo("draws", 1) + R"(    exit.i
end

code b_step
)" + AddTo("steps", 10) + R"(    exit.i
end

code b_draw
)" + AddTo("draws", 10) + R"(    exit.i
end

code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.steps
    push.i 0
    pop.v.i global.draws
    exit.i
end

code ctl_end_step
)" + CountFrame() + UnlessFrame(1, "opened") + Say("<<") + "opened:\n" + Line({"push.v global.frames\n", Value("instance_number", {Int(0)}),
                          Value("instance_number", {Int(1)}), "push.v global.steps\n", "push.v global.draws\n"}) +
                             "push.i 0\npop.v.i global.steps\npush.i 0\npop.v.i global.draws\n" +
                             AtFrame(1, Call("instance_deactivate_object", {Int(1)})) +
                             AtFrame(2, Call("instance_activate_object", {Int(0)}) +
                                            Call("instance_deactivate_region",
                                                 {Int(0), Int(0), Int(60), Int(30), Int(1), Int(1)})) +
                             AtFrame(3, Call("instance_activate_region", {Int(0), Int(0), Int(20), Int(30), Int(1)}) +
                                            Call("instance_deactivate_layer", {kBack})) +
                             AtFrame(4, Call("instance_activate_layer", {kBack}) +
                                            Call("instance_deactivate_all", {Int(1)})) +
                             AtFrame(5, Call("instance_activate_all")) + AtFrame(6, Say(">>") + GameEnd(0)) +
                             R"(    exit.i
end

object object_a sprite 0
    event 3 0 a_step
    event 8 0 a_draw
end

object object_b parent object_a sprite 0
    event 3 0 b_step
    event 8 0 b_draw
end

object ctl
    event 0 0 ctl_create
    event 3 2 ctl_end_step
end

room room_only width 200 height 100
    layer Front 1 0
    layer Back 2 100
    instance ctl 0 0 layer Front
    instance object_a 10 10 layer Front
    instance object_a 50 10 layer Front
    instance object_a 150 10 layer Front
    instance object_b 100 60 layer Back
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Each line: frame, instances of object_a (its child included) and of
    // object_b, then the step and draw counts since the line before.
    EXPECT_EQ(Between(r.output), "1 4 1 13 0\n"    // all active; nothing drawn yet
                                 "2 3 0 3 3\n"     // object_b off
                                 "3 2 1 11 11\n"   // object_b back with its parent; x 10 and 50 off
                                 "4 2 0 2 2\n"     // x 10 back; layer Back off
                                 "5 0 0 0 0\n"     // all but the controller off
                                 "6 4 1 13 13\n")  // all back
        << r.output;
}

} // namespace
