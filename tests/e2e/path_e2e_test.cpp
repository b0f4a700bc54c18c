// An instance started on a path with path_start walks it step by step after
// the step events and raises End of Path once when it reaches the end.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kGame = GameHeader("Paths", "debugoff 1") + R"(
path line open
    point 0 0
    point 20 0
end

code walker_create
    push.i 1
    conv.i.v
    push.i 0
    conv.i.v
    push.i 5
    conv.i.v
    push.i 0
    conv.i.v
    call.i path_start 4
    popz.v
    push.i 0
    pop.v.i global.frames
    exit.i
end

code walker_step
)" + ShowEachFrame("self.x", 6) + R"(    exit.i
end

code walker_end_of_path
)" + Say("end of path") + R"(    exit.i
end

object walker
    event 0 0 walker_create
    event 3 0 walker_step
    event 7 8 walker_end_of_path
end

room first
    instance walker 100 100
end
)";

TEST(PathEndToEnd, AnInstanceWalksItsPathAndIsToldAtTheEnd)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n5\n10\n15\nend of path\n20\n20\n") << r.output;
}

} // namespace
