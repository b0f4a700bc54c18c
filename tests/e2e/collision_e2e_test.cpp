// Two instances with masks move towards each other; the solid one's meeting
// puts both back where they were, both collision events run (the one that
// moved last first), the events turn them round, and they move apart.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kGame = GameHeader("Collide", "debugoff 1") + R"(
code left_create
    push.i 2
    pop.v.i self.hspeed
    push.i 0
    pop.v.i global.frames
    exit.i
end

code left_step
)" + ShowEachFrame("self.x", 8) + R"(    exit.i
end

code left_meets_right
)" + Say("left meets right") + Show("self.x") + R"(    push.i -2
    pop.v.i self.hspeed
    exit.i
end

code right_create
    push.i -2
    pop.v.i self.hspeed
    exit.i
end

code right_meets_left
)" + Say("right meets left") + Show("self.x") + R"(    push.i 2
    pop.v.i self.hspeed
    exit.i
end

texturepage 8 8 fill 0xFFFFFFFF
sprite box size 8 8 bbox 0 0 7 7 kind precise
    mask "########" "########" "########" "########" "########" "########" "########" "########"
    frame 0 0 0 8 8
end

object left sprite 0
    event 0 0 left_create
    event 3 0 left_step
    event 4 1 left_meets_right
end

object right sprite 0 solid
    event 0 0 right_create
    event 4 0 right_meets_left
end

room first
    instance left 0 0
    instance right 20 0
end
)";

TEST(CollisionEndToEnd, MovingInstancesMeetOnceAndTurnRound)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n2\n4\n6\nright meets left\n14\nleft meets right\n6\n4\n2\n0\n-2\n") << r.output;
}

} // namespace
