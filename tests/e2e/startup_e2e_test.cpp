// Start-up as a game sees it: a game built with debugging on tries to start
// the remote debugger's server before the main loop and, finding no socket
// layer, carries on without it; a game built with debugging off never tries.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string Game(int debugOff)
{
    return GameHeader("Startup", "debugoff " + std::to_string(debugOff)) + R"(
code ender
)" + GameEnd(0) + R"(    exit.i
end

object ending
    event 0 0 ender
end

room first
    instance ending 0 0
end
)";
}

std::string DebuggerLines(const std::string& output)
{
    return LinesStartingWith(output, "Start debug") + LinesStartingWith(output, "m_Debugger") +
           LinesStartingWith(output, "[DbgServer]") + LinesStartingWith(output, "...Waiting");
}

// Games built without debugging start no debugger server (the server of a
// debugging build, which waits for a tool, has its own end-to-end test).
TEST(StartupEndToEnd, GamesBuiltWithoutDebuggingStartNoDebuggerServer)
{
    GameBuilder b;
    GameDescription_Parse(Game(1), b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(DebuggerLines(r.output), "") << r.output;
}

} // namespace

namespace {

// A game started with "-exit" naming a game file runs that game in a second
// pass of the restart loop, which starts from a clean slate: its instances
// are created again, whether or not the first pass ran any frame.
TEST(StartupEndToEnd, RestartPassStartsTheNamedGameAfresh)
{
    const std::string game = GameHeader("Restart", "speed 60") + R"(
code on_create
)" + Say("created") + GameEnd(0) + R"(    exit.i
end

object obj_first
    event 0 0 on_create
end

room first
    instance obj_first 0 0
end
)";
    for (const char* arguments : {"-exit game.win", "-headless -exit game.win"}) {
        GameBuilder b;
        GameDescription_Parse(game, b);
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(LinesAmong(r.output, {"created"}), "created\ncreated\n") << arguments << "\n" << r.output;
        EXPECT_EQ(LinesStartingWith(r.output, "Entering main loop."), "Entering main loop.\nEntering main loop.\n")
            << arguments;
    }
}

} // namespace
