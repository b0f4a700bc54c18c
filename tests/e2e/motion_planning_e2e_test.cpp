// Motion built-ins against the room's instances: free and empty places,
// snapping, motion vectors, moving to contact and out of a wall, wrapping at
// the room's edge, moving and colliding, distances, and planning paths and
// steps around a wall through a grid, a straight line and a potential field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Gives script text that stores both coordinates directly, with no collision check on the way. The
// checks use it to put the mover at a known spot, even inside the wall, so that a result does not
// depend on where the previous check left it.
std::string SetXY(int x, int y)
{
    return "push.i " + std::to_string(x) + "\npop.v.i self.x\npush.i " + std::to_string(y) + "\npop.v.i self.y\n";
}

// These push the position when the script reaches them, not when the text is built, so the same
// snippet shows a new value after each move.
const std::string kX = "push.v self.x\n", kY = "push.v self.y\n";
// Handles kept in script globals. kG is usable only between the mp_grid_create whose result is
// popped into global.g and mp_grid_destroy; kP is filled by path_add and reused by the later
// linear paths, so path_get_number tells of the latest path built.
const std::string kG = "push.v global.g\n", kP = "push.v global.p\n";

// An 8 x 8 mover and a solid 16 x 32 wall at (100, 0) in a 200 x 100 room.
TEST(MotionPlanningEndToEnd, MotionAndPlanningBuiltInsMeetTheRoomsInstances)
{
    // One script runs the checks in order, and several start from the position the one before
    // left. At x 95 the 8 wide box spans 95 to 103 and overlaps the wall at 100; at 80 it ends at
    // 88 and is free. Adding 3 to the right and 4 up gives speed 5 and vspeed -4, since y grows
    // downwards. The speed is set back to 0 before the contact check. Wrapping (250, -20) in the
    // 200 x 100 room gives (50, 80). The potential loop tests its counter at the bottom, so it
    // takes exactly 200 steps.
    const std::string code =
        Say("<<") + SetXY(10, 10) +
        Line({Text("free"), Value("place_free", {Int(95), Int(10)}), Value("place_free", {Int(80), Int(10)}),
              Value("place_empty", {Int(95), Int(10)}), Value("place_empty", {Int(80), Int(10)}),
              Value("place_snapped", {Int(16), Int(16)})}) +
        Call("move_snap", {Int(16), Int(16)}) +
        Line({Text("snap"), kX, kY, Value("place_snapped", {Int(16), Int(16)})}) +
        Call("motion_set", {Int(0), Int(3)}) + Call("motion_add", {Int(90), Int(4)}) +
        Line({Text("motion"), "push.v self.speed\n", "push.v self.direction\n", "push.v self.hspeed\n",
              "push.v self.vspeed\n"}) +
        Call("move_towards_point", {Int(16), Int(80), Int(2)}) +
        Line({Text("towards"), "push.v self.speed\n", "push.v self.direction\n"}) +
        "push.i 0\npop.v.i self.speed\n" + Call("move_contact_all", {Int(0), Int(200)}) +
        Line({Text("contact"), kX, kY}) + SetXY(96, 16) + Call("move_outside_all", {Int(180), Int(50)}) +
        Line({Text("outside"), kX, kY}) +
        Line({Text("distance"), Value("distance_to_object", {Int(1)}), Value("distance_to_point", {Int(0), Int(16)})}) +
        SetXY(250, -20) + Call("move_wrap", {Int(1), Int(1), Int(0)}) + Line({Text("wrap"), kX, kY}) + SetXY(40, 16) +
        Value("move_and_collide", {Int(100), Int(0), Int(1)}) + "pop.v.v global.hits\n" +
        Line({Text("collide"), kX, kY, Value("array_length", {"push.v global.hits\n"})}) +
        Value("mp_grid_create", {Int(0), Int(0), Int(20), Int(10), Int(10), Int(10)}) + "pop.v.v global.g\n" +
        Call("mp_grid_add_instances", {kG, Int(1), Int(0)}) +
        Line({Text("grid"), Value("mp_grid_get_cell", {kG, Int(10), Int(0)}),
              Value("mp_grid_get_cell", {kG, Int(11), Int(3)}), Value("mp_grid_get_cell", {kG, Int(12), Int(0)}),
              Value("mp_grid_get_cell", {kG, Int(9), Int(3)})}) +
        Value("path_add") + "pop.v.v global.p\n" +
        Line({Text("grid path"), Value("mp_grid_path", {kG, kP, Int(55), Int(15), Int(155), Int(15), Int(0)}),
              Value("path_get_number", {kP}),
              Value("mp_grid_path", {kG, kP, Int(55), Int(15), Int(105), Int(15), Int(0)})}) +
        Call("mp_grid_add_rectangle", {kG, Int(0), Int(40), Int(199), Int(49)}) +
        Call("mp_grid_clear_cell", {kG, Int(10), Int(0)}) +
        Call("mp_grid_clear_rectangle", {kG, Int(110), Int(0), Int(119), Int(9)}) +
        Value("ds_grid_create", {Int(20), Int(10)}) + "pop.v.v global.dg\n" +
        Call("mp_grid_to_ds_grid", {kG, "push.v global.dg\n"}) +
        Line({Text("cells"), Value("mp_grid_get_cell", {kG, Int(10), Int(0)}),
              Value("mp_grid_get_cell", {kG, Int(11), Int(0)}), Value("mp_grid_get_cell", {kG, Int(11), Int(1)}),
              Value("mp_grid_get_cell", {kG, Int(5), Int(4)}),
              Value("ds_grid_get", {"push.v global.dg\n", Int(5), Int(4)}),
              Value("ds_grid_get", {"push.v global.dg\n", Int(5), Int(5)})}) +
        Call("mp_grid_clear_all", {kG}) + Line({Text("cleared"), Value("mp_grid_get_cell", {kG, Int(5), Int(4)})}) +
        Call("mp_grid_destroy", {kG}) + SetXY(60, 16) +
        Line({Text("linear"), Value("mp_linear_path", {kP, Int(160), Int(16), Int(4), Int(1)}),
              Value("mp_linear_path", {kP, Int(60), Int(80), Int(4), Int(1)}), Value("path_get_number", {kP})}) +
        Line({Text("linear step"), Value("mp_linear_step", {Int(160), Int(16), Int(4), Int(1)}), kX, kY}) +
        SetXY(60, 8) + Call("mp_potential_settings", {Int(60), Int(10), Int(3), Int(1)}) + "push.i 0\npop.v.i global.i\nloop:\n" +
        Call("mp_potential_step", {Int(160), Int(8), Int(4), Int(1)}) +
        "push.v global.i\npush.i 1\nadd.i.v\npop.v.v global.i\npush.v global.i\npush.i 200\nset.i.v lt\nbt loop\n" +
        Line({Text("potential"), "push.v self.x\npush.i 150\nset.i.v gt\nconv.b.v\n",
              Value("place_free", {kX, kY})}) +
        Say(">>") + GameEnd(0);
    GameBuilder b;
    // Objects and sprites are referred to by their place in this text, counted from 0: the
    // script's object 1 is the wall and the mover is 0. Reordering the definitions would change
    // what the calls test against. The sprites have bounding boxes but no frames, as the checks
    // depend on the boxes alone. The whole script runs inside the mover's create event.
    GameDescription_Parse(GameHeader("Planning", "debugoff 1") + R"(
sprite sprite_small size 8 8 bbox 0 0 7 7 kind rectangle
end

sprite sprite_wall size 16 32 bbox 0 0 15 31 kind rectangle
end

code mover_create
)" + code + R"(    exit.i
end

object mover sprite 0
    event 0 0 mover_create
end

object wall sprite 1 solid
end

room room_only width 200 height 100
    instance wall 100 0
    instance mover 10 10
end
)",
                          b);
    // The grid lines expected below follow from 10 pixel cells: the wall covers columns 10 and 11,
    // rows 0 to 3. Without diagonals the path from cell (5, 1) to (15, 1) goes 3 down, 10 across
    // and 3 up, 16 moves and so 17 points; a goal in cell (10, 1) lies in the wall and gives 0.
    // The linear path down from y 16 to 80 takes 64 / 4 = 16 steps, again 17 points.
    const RunnerResult r = RunGame(b);
    // Not an ASSERT, so the printed lines are still compared when the exit code is wrong.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Boxes are real-valued with exclusive right and bottom edges, so the
    // mover at x 92 touches the wall at 100 (distance 0). Moving 100 to the
    // right from (40, 16) in four steps meets the wall at the third and
    // slides down past its bottom edge (32) at 45 degrees.
    EXPECT_EQ(Between(r.output), "free 0 1 0 1 0\n"
                                 "snap 16 16 1\n"
                                 "motion 5 53.13 3.00 -4\n"
                                 "towards 2 270\n"
                                 "contact 92 16\n"
                                 "outside 92 16\n"
                                 "distance 0 92\n"
                                 "wrap 50 80\n"
                                 "collide 132.68 33.68 1\n"
                                 "grid -1 -1 0 0\n"
                                 "grid path 1 17 0\n"
                                 "cells 0 0 -1 -1 -1 0\n"
                                 "cleared 0\n"
                                 "linear 0 1 17\n"
                                 "linear step 0 64 16\n"
                                 "potential 1 1\n")
        << r.output;
}

} // namespace
