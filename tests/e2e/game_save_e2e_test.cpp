// Saving and loading the running game: game_save writes the state at once,
// game_load only queues it and the next frame starts from the saved state
// (score, globals, instances); a second load in the same step and a missing
// file are refused with their warnings.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kGame = GameHeader("SaveLoad", "debugoff 1") + R"(
code saver_create
    push.i 7
    pop.v.i builtin.score
    push.i 1
    pop.v.i global.phase
)" + Call("game_save", {Text("save.dat")}) + R"(    push.i 99
    pop.v.i builtin.score
    push.i 2
    pop.v.i global.phase
)" + Call("game_load", {Text("save.dat")}) +
                          Call("game_load", {Text("save.dat")}) + Call("game_load", {Text("nope.dat")}) + R"(    exit.i
end

code saver_step
)" + Say("<<") + Show("builtin.score") + Show("global.phase") + Show("self.x") + Say(">>") + GameEnd(0) +
                          R"(    exit.i
end

object saver
    event 0 0 saver_create
    event 3 0 saver_step
end

room first
    instance saver 48 0
end
)";

TEST(GameSaveEndToEnd, LoadQueuedInAStepRestoresTheSavedStateNextFrame)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "7\n1\n48\n") << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "WARNING"),
              "WARNING: Load game being ignored due to load game already queued\n"
              "WARNING: Game load failed, nope.dat not found\n")
        << r.output;
}

} // namespace
