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
