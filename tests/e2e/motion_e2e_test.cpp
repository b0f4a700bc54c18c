// Instances move by their speed after the step events, and leaving the room
// raises Outside Room once and Intersect Boundary while outside.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kGame = GameHeader("Motion", "debugoff 1") + R"(
code walker_create
    push.i -4
    pop.v.i self.hspeed
    push.i 0
    pop.v.i global.frames
    exit.i
end

code walker_step
)" + ShowEachFrame("self.x", 5) + R"(    exit.i
end

code walker_outside
)" + Say("outside") + R"(    exit.i
end

code walker_boundary
)" + Say("boundary") + R"(    exit.i
end

object walker
    event 0 0 walker_create
    event 3 0 walker_step
    event 7 0 walker_outside
    event 7 1 walker_boundary
end

room first
    instance walker 10 0
end
)";

TEST(MotionEndToEnd, InstancesMoveAfterTheStepAndLeavingTheRoomIsNoticed)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "10\n6\n2\noutside\nboundary\n-2\nboundary\n-6\n") << r.output;
}

} // namespace
