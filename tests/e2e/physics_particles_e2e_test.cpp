// Physics particles in a running game: a dam of water particles breaks in a
// tank, settles to a level surface and carries a light crate along; groups
// keep their shape; particles and the world's debug view are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Prints the positions of every particle, x and y on lines of their own,
// read back from a buffer.
std::string PrintParticlePositions()
{
    return Value("buffer_create", {Int(8 * 4096), Int(0), Int(1)}) + "pop.v.v global.buf\n" +
           Call("physics_particle_get_data", {"push.v global.buf\n", Int(0x2)}) +
           Value("physics_particle_count") + "pop.v.v global.n\npush.i 0\npop.v.i global.k\n" + R"(next:
    push.v global.k
    push.v global.n
    set.v.v lt
    bf printed
)" + Print(Value("buffer_read", {"push.v global.buf\n", Int(8)})) +
           Print(Value("buffer_read", {"push.v global.buf\n", Int(8)})) + R"(    push.v global.k
    push.i 1
    add.i.v
    pop.v.v global.k
    b next
printed:
)";
}

// The tank: a physics room at two centimetres per pixel with a floor whose
// top is at y 300 and walls at x 0 and 200; a light crate floats at x 120.
// Every piece is a physics object of a box shape (density 0: static).
const std::string kTank = R"(
code nothing
    exit.i
end

texturepage 4 4 fill 0xFFFFFFFF
sprite dot size 4 4 origin 2 2 bbox 0 0 3 3
    frame 0 0 0 4 4
end

object floor sprite 0 physics 1 0
    point -110 -5
    point 110 -5
    point 110 5
    point -110 5
    event 4 0 nothing
    event 4 2 nothing
end

object wall sprite 0 physics 1 0
    point -5 -100
    point 5 -100
    point 5 100
    point -5 100
    event 4 2 nothing
end

object crate sprite 0 physics 1 0.2
    point -6 -6
    point 6 -6
    point 6 6
    point -6 6
    event 4 0 nothing
    event 4 1 nothing
end
)";

const std::string kTankRoom = R"(
room room_tank width 240 height 320 speed 60 physics 0.02 gravity 0 10
    instance floor 100 305 id 100010
    instance wall -5 200 id 100011
    instance wall 205 200 id 100012
    instance crate 120 290 id 100004
    instance ctl 0 0 id 100013
end
)";

// Begins a group of the flags at (x, y), red, and gives it a box shape.
std::string BoxGroup(int flags, int groupFlags, int x, int y, int halfWidth, int halfHeight)
{
    return Call("physics_particle_group_begin", {Int(flags), Int(groupFlags), Int(x), Int(y), Int(0), Int(0), Int(0),
                                                 Int(0), Int(0x0000FF), Int(1), Int(1), Int(0)}) +
           Call("physics_particle_group_box", {Int(halfWidth), Int(halfHeight)}) +
           Value("physics_particle_group_end");
}

std::vector<std::pair<float, float>> Positions(const std::string& lines)
{
    std::istringstream in(lines);
    std::vector<std::pair<float, float>> out;
    float x, y;
    while (in >> x >> y) out.emplace_back(x, y);
    return out;
}

TEST(PhysicsParticlesEndToEnd, DamBreakSettlesLevelAndCarriesALightCrate)
{
    const std::string game = GameHeader("Dam", "speed 60") + kTank + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i 120
    pop.v.i global.furthest
)" + Call("physics_particle_set_radius", {Int(4)}) + BoxGroup(0, 0, 30, 210, 30, 90) + "popz.v\n" + R"(    exit.i
end

code ctl_step
)" + CountFrame() + R"(    push.v 100004.x
    push.v global.furthest
    set.v.v gt
    bf behind
    push.v 100004.x
    pop.v.v global.furthest
behind:
)" + UnlessFrame(360, "running") + Say("<<") + PrintParticlePositions() + Say(">>") + Show("global.furthest") +
                             Show("100004.y") + GameEnd(0) + R"(running:
    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end
)" + kTankRoom;
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::pair<float, float>> particles = Positions(Between(r.output));
    ASSERT_GT(particles.size(), 300u) << r.output;
    // The top of each column one particle across (8 pixels) between the walls.
    std::map<int, float> top;
    for (const auto& [x, y] : particles) {
        ASSERT_GT(x, 0.0f);
        ASSERT_LT(x, 200.0f);
        ASSERT_LT(y, 300.0f);
        const int column = static_cast<int>(x / 8);
        top[column] = top.count(column) ? std::min(top[column], y) : y;
    }
    float high = 1e9f, low = -1e9f;
    for (const auto& [column, y] : top) {
        high = std::min(high, y);
        low = std::max(low, y);
    }
    EXPECT_GE(top.size(), 24u) << "the water spread over the floor";
    EXPECT_LT(low - high, 12.0f) << "the surface is level within one and a half particles";
    const std::string tail = r.output.substr(r.output.find(">>\n") + 3);
    float furthest = 0, crateY = 0;
    std::istringstream(tail) >> furthest >> crateY;
    EXPECT_GT(furthest, 140.0f) << "the wave carried the crate";
    EXPECT_LT(crateY, 285.0f) << "the crate floats";
}

// A static 20 x 20 box (density 0) drawn with a 4-pixel dot sprite.
const std::string kStaticBlock = R"(
texturepage 4 4 fill 0xFFFFFFFF
sprite dot size 4 4 origin 2 2 bbox 0 0 3 3
    frame 0 0 0 4 4
end

object block sprite 0 physics 1 0
    point -10 -10
    point 10 -10
    point 10 10
    point -10 10
end
)";

TEST(PhysicsParticlesEndToEnd, ParticlesAndTheDebugViewAreDrawn)
{
    // Without gravity: a red particle drawn with the 4-pixel dot in its own
    // colour, a yellow one of category 2 drawn twice as large in green, and
    // the world's debug view of a static box in the library's colour for
    // static bodies (0.5, 0.9, 0.5 as 128, 230, 128). The debug view leaves
    // the draw colour at its last primitive's: the yellow particle's outline.
    const std::string surface = "push.v builtin.application_surface\n";
    const std::string game = GameHeader("Drawn", "speed 60") + kStaticBlock + R"(

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Call("physics_particle_set_radius", {Int(2)}) +
                             Call("physics_particle_create",
                                  {Int(0), Int(50), Int(50), Int(0), Int(0), Int(0x0000FF), Int(1), Int(1)}) +
                             Call("physics_particle_create",
                                  {Int(0), Int(100), Int(50), Int(0), Int(0), Int(0x00FFFF), Int(1), Int(2)}) + R"(    exit.i
end

code ctl_draw
)" + Call("physics_particle_draw", {Int(-1), Int(1), Int(0), Int(0)}) +
                             Call("physics_particle_draw_ext", {Int(-1), Int(2), Int(0), Int(0), Int(2), Int(2), Int(0),
                                                                Int(0x00FF00), Int(1)}) +
                             Call("draw_set_colour", {Int(0xFF00FF)}) + Call("physics_world_draw_debug", {Int(1)}) +
                             "push.v global.frames\npush.i 2\nset.i.v eq\nbf drawn\n" +
                             Print(Value("draw_get_colour")) + R"(drawn:
    exit.i
end

code ctl_step
)" + CountFrame() + UnlessFrame(3, "wait") + Say("<<") +
                             Print(Value("surface_getpixel", {surface, Int(50), Int(50)})) +
                             Print(Value("surface_getpixel", {surface, Int(103), Int(50)})) +
                             Print(Value("surface_getpixel", {surface, Int(107), Int(50)})) +
                             Print(Value("surface_getpixel", {surface, Int(166), Int(106)})) + Say(">>") + GameEnd(0) +
                             R"(wait:
    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
    event 8 0 ctl_draw
end

room room_drawn width 240 height 160 speed 60 physics 0.1 gravity 0 0 colour 0
    instance block 160 100 id 100010
    instance ctl 0 0 id 100011
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The draw colour after the second frame's debug view, then the pixels.
    EXPECT_NE(r.output.find("65535\n<<\n"), std::string::npos) << r.output;
    EXPECT_EQ(Between(r.output), "255\n65280\n0\n8447616\n") << r.output;
}

TEST(PhysicsParticlesEndToEnd, ADestroyedInstanceTakesItsBodyOutOfTheWorldBeforeTheDraw)
{
    // A static box shows in the world's debug view until its instance is
    // destroyed in the end step of frame 2: the dead instance leaves the
    // room before that frame's draw and its body goes with it, so the view
    // drawn in frame 2 (read back in frame 3) no longer shows it.
    const std::string surface = "push.v builtin.application_surface\n";
    const std::string game = GameHeader("Destroyed", "speed 60") + kStaticBlock + R"(

code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_draw
)" + Call("physics_world_draw_debug", {Int(1)}) + R"(    exit.i
end

code ctl_end_step
)" + UnlessFrame(2, "kept") + Call("instance_destroy", {Int(100010)}) + R"(kept:
    exit.i
end

code ctl_step
)" + CountFrame() + "push.v global.frames\npush.i 2\nset.i.v eq\nbf later\n" +
                             Print(Value("surface_getpixel", {surface, Int(166), Int(106)})) + "later:\n" +
                             UnlessFrame(3, "wait") + Print(Value("surface_getpixel", {surface, Int(166), Int(106)})) +
                             Print(Value("instance_exists", {Int(100010)})) + GameEnd(0) + R"(wait:
    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
    event 3 2 ctl_end_step
    event 8 0 ctl_draw
end

room room_destroyed width 240 height 160 speed 60 physics 0.1 gravity 0 0 colour 0
    instance block 160 100 id 100010
    instance ctl 0 0 id 100011
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("8447616\n0\n0\n"), std::string::npos) << r.output;
}

TEST(PhysicsParticlesEndToEnd, InstanceChangeGivesAndTakesThePhysicsBody)
{
    // In their first step one instance changes into an object with physics
    // and falls; a physics instance changes into one without and stays put.
    const std::string game = GameHeader("Change", "speed 60") + R"(
texturepage 4 4 fill 0xFFFFFFFF
sprite dot size 4 4 origin 2 2 bbox 0 0 3 3
    frame 0 0 0 4 4
end

object stone sprite 0
end

object ball sprite 0 physics 0 1
    point 0 0
    point 4 0
end

code into_ball
)" + Call("instance_change", {Int(1), Int(0)}) + R"(    exit.i
end

code into_stone
)" + Call("instance_change", {Int(0), Int(0)}) + R"(    exit.i
end

object turns_to_ball sprite 0
    event 3 0 into_ball
end

object turns_to_stone sprite 0 physics 0 1
    point 0 0
    point 4 0
    event 3 0 into_stone
end

code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_step
)" + CountFrame() + UnlessFrame(30, "wait") + Say("<<") + Show("100001.y") + Show("100002.y") + Say(">>") +
                             GameEnd(0) + R"(wait:
    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room room_change width 100 height 200 speed 60 physics 0.1 gravity 0 10
    instance turns_to_ball 20 50 id 100001
    instance turns_to_stone 60 50 id 100002
    instance ctl 0 0 id 100003
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream values(Between(r.output));
    float fallen = 0, kept = 0;
    values >> fallen >> kept;
    EXPECT_GT(fallen, 55.0f) << r.output;
    EXPECT_EQ(kept, 50.0f) << r.output;
}

} // namespace
