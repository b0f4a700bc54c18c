// A game makes a particle system, a type with a life of 3 steps and an
// emitter that bursts 5 particles at once and streams 2 every step; the
// count printed at each end step shows the particle update running after
// the end-step events: particles age, die at the end of their life and the
// stream adds its particles. Particle systems draw with drawit and with
// their layer, and an emitter's region keeps its burst inside its shape
// (ellipse, diamond, the box's diagonal) and spreads it by its distribution.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game_snippets.h"
#include "png_image.h"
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

object object_ctl
    event 0 0 ctl_create
    event 3 2 ctl_end
end

room room_only
    instance object_ctl 0 0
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

room room_only width 160 height 120 colour 0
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

namespace {

// One emitter per region, each bursting white one-pixel particles that
// live past the end of the game on the "Effects" layer: an ellipse, a line and a
// diamond in boxes of 100 x 50, then a gaussian and an inverse gaussian
// rectangle of 100 x 100. Frame 3 saves the screen.
struct Region {
    int left, top, right, bottom, shape, distribution, count;
};
const Region kRegions[] = {
    {10, 10, 110, 60, 1, 0, 600},   {130, 10, 230, 60, 3, 0, 300},   {250, 10, 350, 60, 2, 0, 600},
    {10, 80, 110, 180, 0, 1, 400},  {130, 80, 230, 180, 0, 2, 400},
};

std::string Bursts()
{
    std::string out;
    for (const Region& g : kRegions)
        out += Value("part_emitter_create", {kSystem}) + "    pop.v.v global.em\n" +
               Call("part_emitter_region", {kSystem, kEmitter, Int(g.left), Int(g.right), Int(g.top), Int(g.bottom),
                                            Int(g.shape), Int(g.distribution)}) +
               Call("part_emitter_burst", {kSystem, kEmitter, kType, Int(g.count)});
    return out;
}

const std::string kRegionGame = GameHeader("ParticleRegions", "speed 60") +
                                "header width 360\nheader height 200\ncode painter_create\n" +
                                Value("part_type_create") + "    pop.v.v global.pt\n" +
                                Call("part_type_life", {kType, Int(1000), Int(1000)}) +
                                Call("part_type_size", {kType, Real("0.2"), Real("0.2"), Int(0), Int(0)}) +
                                Value("part_system_create_layer", {Text("Effects"), Int(0)}) +
                                "    pop.v.v global.ps\n" + Bursts() + "    push.i 0\n    pop.v.i global.frames\n" +
                                "    exit.i\nend\ncode painter_step\n" + CountFrame() + UnlessFrame(3, "wait") +
                                Call("screen_save", {Text("regions.png")}) + GameEnd(0) + R"(wait:
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
end

room room_only width 360 height 200 colour 0
    layer Effects 1 100 type 3
    layer Instances 2 0
    instance painter 0 0 layer Instances
end
)";

TEST(ParticlesEndToEnd, EmitterRegionsShapeAndSpreadTheBurst)
{
    GameBuilder b;
    GameDescription_Parse(kRegionGame, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage image;
    ASSERT_TRUE(r.images.count("regions.png") && DecodePng(r.images.at("regions.png"), &image)) << r.output;
    auto lit = [&](int x, int y) { return (image.At(x, y) & 0xFFFFFF) != 0; };

    // The ellipse, line and diamond: no particle outside the shape (a
    // particle's pixel may reach a pixel past its point), and the burst shows.
    const struct {
        const char* shape;
        const Region& region;
        double (*distance)(double fx, double fy);   // 1 on the edge, fx and fy from -1 to 1 across the box
        double limit;
    } shapes[] = {
        {"ellipse", kRegions[0], [](double fx, double fy) { return fx * fx + fy * fy; }, 1.1},
        {"line", kRegions[1], [](double fx, double fy) { return std::abs(fy - fx) * 25; }, 3.5},
        {"diamond", kRegions[2], [](double fx, double fy) { return std::abs(fx) + std::abs(fy); }, 1.1},
    };
    for (const auto& s : shapes) {
        const Region& g = s.region;
        int inside = 0, outside = 0, columns = 0;
        for (int x = 0; x < 360; ++x) {
            bool column = false;
            for (int y = 0; y < 70; ++y) {
                if (!lit(x, y)) continue;
                const double fx = (x + 0.5 - (g.left + g.right) / 2.0) / ((g.right - g.left) / 2.0);
                const double fy = (y + 0.5 - (g.top + g.bottom) / 2.0) / ((g.bottom - g.top) / 2.0);
                if (std::abs(fx) > 1.1 || std::abs(fy) > 1.2) continue;
                (s.distance(fx, fy) > s.limit ? outside : inside) += 1;
                column = true;
            }
            columns += column;
        }
        EXPECT_EQ(outside, 0) << s.shape;
        EXPECT_GT(inside, 50) << s.shape;
        EXPECT_GT(columns, 80) << s.shape << ": the particles spread along the whole box";
    }

    // The gaussian rectangle gathers its particles in the middle quarter of
    // the box, the inverse gaussian along its edges.
    for (int k : {3, 4}) {
        const Region& g = kRegions[k];
        int centre = 0, rim = 0, beyond = 0;
        for (int y = 70; y < 200; ++y)
            for (int x = g.left - 10; x < g.right + 10; ++x) {
                if (!lit(x, y)) continue;
                const bool inBox = x >= g.left - 1 && x <= g.right + 1 && y >= g.top - 1 && y <= g.bottom + 1;
                const bool middle = x >= g.left + 25 && x < g.right - 25 && y >= g.top + 25 && y < g.bottom - 25;
                (!inBox ? beyond : middle ? centre : rim) += 1;
            }
        EXPECT_EQ(beyond, 0) << k;
        if (k == 3) EXPECT_GT(centre, 2 * rim) << "gaussian: " << centre << " in the middle, " << rim << " about it";
        else EXPECT_GT(rim, 4 * centre) << "inverse gaussian: " << centre << " in the middle, " << rim << " about it";
    }
}

} // namespace
