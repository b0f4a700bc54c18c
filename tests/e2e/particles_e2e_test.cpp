// A game makes a particle system, a type with a life of 3 steps and an
// emitter that bursts 5 particles at once and streams 2 every step; the
// count printed at each end step shows the particle update running after
// the end-step events: particles age, die at the end of their life and the
// stream adds its particles.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kSystem = "push.v global.ps\n";
const std::string kType = "push.v global.pt\n";
const std::string kEmitter = "push.v global.em\n";

const std::string kGame = GameHeader("Particles", "speed 60") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Value("part_system_create") + "    pop.v.v global.ps\n" + Value("part_type_create") + "    pop.v.v global.pt\n" +
                          Call("part_type_life", {kType, Int(3), Int(3)}) +
                          Value("part_emitter_create", {kSystem}) + "    pop.v.v global.em\n" +
                          Call("part_emitter_region",
                               {kSystem, kEmitter, Int(0), Int(10), Int(0), Int(10), Int(1), Int(0)}) +
                          Call("part_emitter_burst", {kSystem, kEmitter, kType, Int(5)}) +
                          Call("part_emitter_stream", {kSystem, kEmitter, kType, Int(2)}) + R"(    exit.i
end

code ctl_end
)" + CountFrame() + UnlessFrame(1, "shown") + Say("<<") + "shown:\n" +
                          Print(Value("part_particles_count", {kSystem})) + UnlessFrame(5, "done") + Say(">>") +
                          GameEnd(0) + R"(done:
    exit.i
end

object obj_ctl
    event 0 0 ctl_create
    event 3 2 ctl_end
end

room rm_only
    instance obj_ctl 0 0
end
)";

TEST(ParticlesEndToEnd, CountsFollowLivesBurstsAndStreams)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "5\n7\n9\n6\n6\n") << r.output;
}

} // namespace

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";

// A red square particle in a system without automatic drawing, drawn by
// part_system_drawit in the draw event, and a green one in a system on the
// "Effects" layer, drawn with its layer; the squares are 52 pixels wide
// about their particles. Frame 3 reads both back and a pixel beside each.
const std::string kDrawnGame = GameHeader("ParticlesDrawn", "speed 60") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
)" + Value("part_type_create") + "    pop.v.v global.pt\n" + Call("part_type_shape", {kType, Int(2)}) +
                               Call("part_type_life", {kType, Int(1000), Int(1000)}) +
                               Call("part_type_color1", {kType, Int(0x0000FF)}) + Value("part_system_create") +
                               "    pop.v.v global.ps\n" + Call("part_system_automatic_draw", {kSystem, Int(0)}) +
                               Call("part_particles_create", {kSystem, Int(40), Int(40), kType, Int(1)}) +
                               Value("part_system_create_layer", {Text("Effects"), Int(0)}) +
                               "    pop.v.v global.layered\n" +
                               Call("part_particles_create_colour", {"push.v global.layered\n", Int(120), Int(80),
                                                                     kType, Int(0x00FF00), Int(1)}) +
                               R"(    exit.i
end

code painter_draw
)" + Call("part_system_drawit", {kSystem}) + R"(    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "wait") + Say("<<") +
                               Print(Value("surface_getpixel", {kSurface, Int(40), Int(40)})) +
                               Print(Value("surface_getpixel", {kSurface, Int(18), Int(62)})) +
                               Print(Value("surface_getpixel", {kSurface, Int(70), Int(40)})) +
                               Print(Value("surface_getpixel", {kSurface, Int(120), Int(80)})) +
                               Print(Value("surface_getpixel", {kSurface, Int(145), Int(80)})) +
                               Print(Value("surface_getpixel", {kSurface, Int(150), Int(80)})) + Say(">>") +
                               GameEnd(0) + R"(wait:
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room rm_only width 160 height 120 colour 0
    layer Effects 1 100 type 3
    layer Instances 2 0
    instance painter 0 0 layer Instances
end
)";

TEST(ParticlesEndToEnd, SystemsAreDrawnByDrawitAndWithTheirLayer)
{
    GameBuilder b;
    GameDescription_Parse(kDrawnGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Red inside the drawn square and black past its edge; green inside the
    // layered one, black past it.
    EXPECT_EQ(Between(r.output), "255\n255\n0\n65280\n65280\n0\n") << r.output;
}

} // namespace
