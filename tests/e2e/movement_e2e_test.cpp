// A ball moves to contact with a solid wall, then bounces off it while
// moving by its speed.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kGame = GameHeader("Movement", "debugoff 1") + R"(
texturepage 32 16 fill 0xFFFFFFFF
sprite sprite_block size 16 16 bbox 0 0 15 15 kind rectangle
    frame 0 0 0 16 16
end
sprite sprite_ball size 8 8 bbox 0 0 7 7 kind rectangle
    frame 0 16 0 8 8
end

code ball_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ball_step
)" + CountFrame() + UnlessFrame(1, "bounce") + Say("<<") + Call("move_contact_solid", {Int(0), Int(0)}) +
                           Show("self.x") + Show("self.y") + R"(    push.i 80
    pop.v.i self.x
    push.i 4
    pop.v.i self.hspeed
    exit.i
bounce:
)" + Call("move_bounce_solid", {Int(0)}) + Show("self.x") + Show("self.hspeed") + UnlessFrame(5, "done") +
                           Say(">>") + GameEnd(0) + R"(done:
    exit.i
end

object wall sprite 0 solid
end

object ball sprite 1
    event 0 0 ball_create
    event 3 0 ball_step
end

room first
    instance wall 100 100
    instance ball 40 104
end
)";

TEST(MovementEndToEnd, MovesToContactThenBouncesOffTheWall)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Contact leaves the ball touching the wall's left edge (92 + 8 = 100).
    // Put back at 80 with hspeed 4 it reaches 92, where the next step would
    // overlap the wall, and turns back.
    EXPECT_EQ(Between(r.output), "92\n104\n"
                                 "84\n4\n"
                                 "88\n4\n"
                                 "92\n-4\n"
                                 "88\n-4\n")
        << r.output;
}

} // namespace
