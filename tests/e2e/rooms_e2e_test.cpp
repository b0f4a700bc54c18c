// The first end-to-end milestone: a game of two rooms (games/two_rooms.game),
// built by the game-data builder, runs in the runner binary through both
// rooms with create, step, alarm, destroy and room-end events, prints
// through show_debug_message and ends with game_end(3), which becomes the
// process exit code.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runner_process.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RoomsEndToEnd, AGamePlaysTwoRoomsAndEndsWithItsExitCode)
{
    GameBuilder b;
    GameDescription_Parse(ReadFile(ZK_SOURCE_DIR "/tests/e2e/games/two_rooms.game"), b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    const std::string expected = "greeter: created in the first room\n"
                                 "counter: created\n"
                                 "greeter: alarm 0 rang\n"
                                 "greeter: destroyed\n"
                                 "counter: fourth frame, going to the second room\n"
                                 "counter: leaving the first room\n"
                                 "finisher: created in the second room\n"
                                 "finisher: ending the game\n";
    std::string printed;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("greeter:", 0) == 0 || line.rfind("counter:", 0) == 0 || line.rfind("finisher:", 0) == 0)
            printed += line + "\n";
    EXPECT_EQ(printed, expected) << r.output;
    EXPECT_NE(r.output.find("###game_end###3\n"), std::string::npos) << r.output;
}

} // namespace
