// The random generator and the clock as a running game sees them: the game
// starts from the generator state of seed 0 (nothing at start-up draws from
// it or seeds it), a seed given by the game replays its sequence, and
// get_timer counts the microseconds the frames take.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string Draws(int n)
{
    std::vector<std::string> pushes;
    for (int i = 0; i < n; ++i) pushes.push_back(Value("irandom", {Int(1000)}));
    return Line(pushes);
}

TEST(RandomTimerEndToEnd, SeedsReplayTheirSequenceAndTheTimerCountsTheFrames)
{
    // The expected draws follow the generator's definition: seed 0 gives
    // 167 and 953, seed 12345 gives 968, 432 and 713 and then 71.46 for
    // random(100), seed -1 (4294967295) gives 584.
    const std::string create =
        "    push.i 0\n    pop.v.i global.frames\n" + Say("<<") + Line({Value("random_get_seed")}) + Draws(2) +
        Call("random_set_seed", {Int(12345)}) +
        Line({Value("irandom", {Int(1000)}), Value("irandom", {Int(1000)}), Value("irandom", {Int(1000)}),
              Value("random", {Int(100)}), Value("random_get_seed")}) +
        Call("random_set_seed", {Int(12345)}) + Draws(3) + Call("random_set_seed", {Int(-1)}) +
        Line({Value("random_get_seed"), Value("irandom", {Int(1000)})}) + Value("randomize") + "pop.v.v global.seed\n" +
        Line({Value("random_get_seed") + "push.v global.seed\nset.v.v eq\nconv.b.v\n"}) +
        Value("get_timer") + "pop.v.v global.t0\n";
    const std::string step =
        CountFrame() + AtFrame(1, Value("get_timer") + "pop.v.v global.t1\n") +
        AtFrame(31, Print(Value("get_timer") + "push.v global.t1\nsub.v.v\n") +
                        Print("push.v global.t1\npush.v global.t0\nsub.v.v\npush.i 0\nset.i.v gt\nconv.b.v\n") +
                        Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("Chance", "speed 60") + "code ctl_create\n" + create +
                              "    exit.i\nend\n\ncode ctl_step\n" + step +
                              "    exit.i\nend\n\nobject ctl\n    event 0 0 ctl_create\n    event 3 0 ctl_step\nend\n\n"
                              "room room_only speed 60\n    instance ctl 0 0\nend\n",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(Between(r.output));
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    // The lines: six from the create event, the runner's three-line banner as
    // it enters its main loop, then the two from frame 31.
    ASSERT_EQ(got.size(), 11u) << r.output;
    EXPECT_EQ(got[0], "0");
    EXPECT_EQ(got[1], "167 953");
    EXPECT_EQ(got[2], "968 432 713 71.46 12345");
    EXPECT_EQ(got[3], "968 432 713");
    EXPECT_EQ(got[4], "4294967295 584");
    EXPECT_EQ(got[5], "1");
    // Thirty frames at 60 frames a second take about half a second.
    const double elapsed = std::stod(got[9]);
    EXPECT_GT(elapsed, 400000) << r.output;
    EXPECT_LT(elapsed, 5000000) << r.output;
    EXPECT_EQ(got[10], "1") << r.output;
}

} // namespace
