// Paths made and changed while the game runs: an instance walks a path
// built point by point, shifted and reversed before the start; a rescale
// in the middle of the walk changes where the next steps go, and a
// deleted path stops the walk where it is, without an End of Path event.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kP = "push.v global.p\n";

TEST(EditedPathsEndToEnd, AnInstanceWalksThePathAsItIsNow)
{
    // (0, 0) - (40, 0), shifted by (10, 5) and reversed: (50, 5) to (10, 5).
    const std::string create =
        "push.i 0\npop.v.i global.frames\n" + Value("path_add") + "pop.v.v global.p\n" +
        Call("path_add_point", {kP, Int(0), Int(0), Int(100)}) + Call("path_add_point", {kP, Int(40), Int(0), Int(100)}) +
        Call("path_set_closed", {kP, Int(0)}) + Call("path_shift", {kP, Int(10), Int(5)}) + Call("path_reverse", {kP}) +
        Say("<<") + Print(Value("path_get_name", {kP})) + Print(Value("path_get_number", {kP})) +
        Print(Value("path_get_point_x", {kP, Int(0)})) + Print(Value("path_get_point_y", {kP, Int(0)})) +
        Print(Value("path_get_length", {kP})) + Call("path_start", {kP, Int(10), Int(0), Int(1)}) + Say(">>");
    // Frame 2: scaled twice as wide about its centre (30, 5): (70, 5) to
    // (-10, 5), 80 long, a quarter walked. Frame 4: deleted.
    const std::string step = CountFrame() + Say("walk") + Show("self.x") + Show("self.y") +
                             AtFrame(2, Call("path_rescale", {kP, Int(2), Int(1)})) +
                             AtFrame(4, Print(Value("path_delete", {kP})) + Print(Value("path_exists", {kP}))) +
                             AtFrame(6, GameEnd(0));
    const std::string game = GameHeader("EditedPaths", "speed 60") + "\ncode walker_create\n" + create +
                             "    exit.i\nend\n\ncode walker_step\n" + step + R"(    exit.i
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
    instance walker 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "__newpath0\n2\n50\n5\n40\n") << r.output;
    std::string walk;
    for (size_t at = r.output.find("walk\n"); at != std::string::npos; at = r.output.find("walk\n", at + 1))
        walk += r.output.substr(at + 5, r.output.find('\n', r.output.find('\n', at + 5) + 1) + 1 - at - 5);
    EXPECT_EQ(walk, "50\n5\n40\n5\n20\n5\n10\n5\n10\n5\n10\n5\n") << r.output;
    EXPECT_EQ(r.output.find("end of path"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1\n0\n"), std::string::npos) << r.output;
}

} // namespace
