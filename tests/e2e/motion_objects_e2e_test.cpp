// Motion built-ins that the frame loop and the room's instances drive:
// random placement from the game's seed, moving out of a solid wall but not
// out of a plain instance, steps and paths planned against one object only,
// a ball bouncing off any instance frame by frame, and a path ended half
// way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string SetXY(int x, int y)
{
    return "push.i " + std::to_string(x) + "\npop.v.i self.x\npush.i " + std::to_string(y) + "\npop.v.i self.y\n";
}

// Runs `call` (which leaves nothing) `times` times; `label` names the loop.
std::string Repeat(const std::string& label, int times, const std::string& call)
{
    return "push.i 0\npop.v.i global.i\n" + label + ":\n" + call +
           "push.v global.i\npush.i 1\nadd.i.v\npop.v.v global.i\npush.v global.i\npush.i " + std::to_string(times) +
           "\nset.i.v lt\nbt " + label + "\n";
}

const std::string kX = "push.v self.x\n", kY = "push.v self.y\n", kP = "push.v global.p\n";
constexpr int kWall = 1, kPost = 2, kMover = 3;

TEST(MotionObjectsEndToEnd, MovesMeetTheObjectsTheyAreGivenAsTheFramesRun)
{
    const std::string moverCode =
        Say("<<") + Call("random_set_seed", {Int(3)}) + Call("move_random", {Int(1), Int(1)}) +
        Line({Text("random"), kX, kY}) + Call("move_random", {Int(10), Int(20)}) + Line({Text("random"), kX, kY}) +
        SetXY(104, 8) + Call("move_outside_solid", {Int(180), Int(50)}) + Line({Text("outside"), kX, kY}) +
        SetXY(84, 60) + Call("move_outside_solid", {Int(180), Int(50)}) + Line({Text("outside"), kX, kY}) +
        SetXY(60, 60) + Repeat("linear", 30, Call("mp_linear_step_object", {Int(160), Int(60), Int(4), Int(kPost)})) +
        Line({Text("linear step"), kX, kY}) +
        Line({Value("mp_linear_step_object", {Int(160), Int(60), Int(4), Int(kWall)}), kX}) + SetXY(60, 60) +
        Repeat("potential", 200, Call("mp_potential_step_object", {Int(160), Int(60), Int(4), Int(kPost)})) +
        Line({Text("potential step"), kX, kY, Value("place_meeting", {kX, kY, Int(kPost)})}) + SetXY(60, 60) +
        Value("path_add") + "pop.v.v global.p\n" +
        Line({Text("linear path"), Value("mp_linear_path_object", {kP, Int(160), Int(60), Int(4), Int(kPost)}),
              Value("path_get_number", {kP}), kX, kY,
              Value("mp_linear_path_object", {kP, Int(160), Int(60), Int(4), Int(kWall)}),
              Value("path_get_number", {kP}), Value("path_get_point_x", {kP, Int(25)})}) +
        Line({Text("potential path"), Value("mp_potential_path", {kP, Int(160), Int(60), Int(4), Real("0.9"), Int(1)}),
              Value("path_get_number", {kP}),
              Value("mp_potential_path", {kP, Int(160), Int(60), Int(4), Int(3), Int(1)}),
              Value("path_get_number", {kP}) + "push.i 26\nset.i.v gt\nconv.b.v\n",
              Value("mp_potential_path_object", {kP, Int(160), Int(60), Int(4), Int(3), Int(kWall)}),
              Value("path_get_number", {kP}), kX, kY}) +
        "push.i 0\npop.v.i global.frames\n";
    const std::string ctlStep =
        CountFrame() + Line({Text("frame"), "push.v global.frames\n", "push.v 100020.x\n", "push.v 100020.hspeed\n",
                             "push.v 100021.x\n", "push.v 100021.path_index\n"}) +
        AtFrame(3, "push.i 100021\npushenv rider_end\nrider:\n" + Call("path_end") + "rider_end:\npopenv rider\n") +
        AtFrame(7, Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("Objects", "speed 60") + R"(
texturepage 16 32 fill 0xFFFFFFFF
sprite sprite_small size 8 8 bbox 0 0 7 7 kind rectangle
    frame 0 0 0 8 8
end

sprite sprite_wall size 16 32 bbox 0 0 15 31 kind rectangle
    frame 0 0 0 16 32
end

path path_line
    point 0 90
    point 100 90
end

code mover_create
)" + moverCode + R"(    exit.i
end

code ball_step
)" + Call("move_bounce_all", {Int(0)}) + R"(    exit.i
end

code rider_create
)" + Call("path_start", {Int(0), Int(2), Int(0), Int(1)}) + R"(    exit.i
end

code ctl_step
)" + ctlStep + R"(    exit.i
end

object ctl
    event 3 0 ctl_step
end

object wall sprite 1 solid
end

object post sprite 0
end

object mover sprite 0
    event 0 0 mover_create
end

object ball sprite 0
    event 3 0 ball_step
end

object rider sprite 0
    event 0 0 rider_create
end

room room_only width 200 height 100
    instance wall 100 0
    instance post 80 60
    instance post 150 40
    instance mover 10 10
    instance post 124 80
    instance ball 144 80 id 100020 code ball_go
    instance rider 0 90 id 100021
    instance ctl 0 0
end
)" + "code ball_go\n    push.i -4\n    pop.v.i self.hspeed\n    exit.i\nend\n",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // move_random draws x, then y, from the seeded generator over the spans
    // the 8 x 8 box leaves in the 200 x 100 room (192 and 92), retrying spots
    // inside the wall. The plain post stops only the steps and paths given its
    // object: towards it the linear path gives up after four points, past the
    // wall it reaches the goal in 26; the potential path around it runs longer.
    // The ball meets the post at (124, 80) in frame 4 and turns (the
    // controller, the first object, prints before the ball's step); the rider's
    // path, ended in frame 3, leaves it standing at x 4.
    EXPECT_EQ(Between(r.output), "random 142 25\nrandom 40 60\noutside 92 8\noutside 84 60\n"
                                 "linear step 72 60\n0 76\npotential step 160 60 0\n"
                                 "linear path 0 4 60 60 1 26 160\npotential path 0 26 1 1 1 26 60 60\n"
                                 "**********************************.\nEntering main loop.\n"
                                 "**********************************.\n"
                                 "frame 1 144 -4 0 0\nframe 2 140 -4 2 0\nframe 3 136 -4 4 0\n"
                                 "frame 4 132 -4 4 -1\nframe 5 136 4 4 -1\nframe 6 140 4 4 -1\n"
                                 "frame 7 144 4 4 -1\n")
        << r.output;
}

} // namespace
