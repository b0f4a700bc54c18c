// A physics room steps its world: a box falls under the room's gravity and
// raises its collision event when it lands on the floor; a body a script
// builds from a fixture falls beside it.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

TEST(PhysicsEndToEnd, AFallingBoxRaisesItsCollisionEventOnTheFloor)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("PhysicsFall", "speed 60") + R"(
code nothing
    exit.i
end

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Value("instance_create_depth", {Int(150), Int(0), Int(0), Int(3)}) + "pop.v.v global.loose\n" +
                              Value("physics_fixture_create") + "pop.v.v global.fix\n" +
                              Call("physics_fixture_set_box_shape", {"push.v global.fix\n", Int(5), Int(5)}) +
                              Call("physics_fixture_set_density", {"push.v global.fix\n", Int(1)}) +
                              Call("physics_fixture_bind", {"push.v global.fix\n", "push.v global.loose\n"}) + R"(    exit.i
end

code ctl_step
)" + CountFrame() + UnlessFrame(600, "wait") + Say("timeout") + GameEnd(1) + R"(wait:
    exit.i
end

code crate_hit
)" + Say("<<") + Say("hit") + Print(Value("string", {Value("variable_instance_get", {"push.v global.loose\n", Text("y")})})) +
                              Say(">>") + GameEnd(0) + R"(    exit.i
end

texturepage 4 4 fill 0xFFFFFFFF
sprite dot size 4 4 origin 2 2 bbox 0 0 3 3
    frame 0 0 0 4 4
end

object floor sprite 0 physics 1 0
    point -100 -5
    point 100 -5
    point 100 5
    point -100 5
    event 4 1 nothing
end

object crate sprite 0 physics 1 1
    point -5 -5
    point 5 -5
    point 5 5
    point -5 5
    event 4 0 crate_hit
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

object loose
end

room room_world width 240 height 320 speed 60 physics 0.1 gravity 0 10
    instance floor 100 300
    instance crate 100 100
    instance ctl 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The loose body has fallen from y 0 by the time the crate lands.
    const std::string between = Between(r.output);
    ASSERT_EQ(between.rfind("hit\n", 0), 0u) << r.output;
    EXPECT_GT(std::stod(between.substr(4)), 100.0) << r.output;
}

} // namespace
