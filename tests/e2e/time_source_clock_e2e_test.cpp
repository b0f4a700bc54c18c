// Second-based time sources under the frame-time root count the frames'
// delta_time: what time_source_get_time_remaining reports is the period
// less the delta_time of the frames the source was active in, a paused
// source keeps its remainder, and one under the real-time root counts down
// with the clock.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string G(const std::string& name)
{
    return "push.v global." + name + "\n";
}

TEST(TimeSourceClockEndToEnd, SecondSourcesCountTheFramesDeltaTime)
{
    const std::string remaining = Value("time_source_get_time_remaining", {G("t")});
    // round(remaining * 1000000 + counted - 10000000): 0 when the source has
    // counted exactly the delta_time the game added up in its begin steps.
    const std::string drift = Value("round", {remaining + "push.d 1000000\nmul.d.v\n" + G("counted") +
                                              "add.v.v\npush.d 10000000\nsub.d.v\n"});
    const std::string create =
        "    push.i 0\n    pop.v.i global.frames\n    push.i 0\n    pop.v.i global.counted\n" +
        Value("time_source_create", {Int(1), Int(10), Int(0), Int(100000)}) + "pop.v.v global.t\n" +
        Value("time_source_create", {Int(0), Int(10), Int(0), Int(100000)}) + "pop.v.v global.real\n" +
        Call("time_source_start", {G("t")}) + Call("time_source_start", {G("real")}) + Say("<<") +
        Line({Value("time_source_get_units", {G("t")}), Value("time_source_get_period", {G("t")}),
              Value("time_source_get_time_remaining", {G("t")}), Value("time_source_get_parent", {G("real")})});
    // The begin step adds delta_time while t is active (state 1).
    const std::string begin = CountFrame() + Value("time_source_get_state", {G("t")}) +
                              "push.i 1\nset.i.v eq\nbf not_counted\n" + G("counted") +
                              "push.v builtin.delta_time\nadd.v.v\npop.v.v global.counted\nnot_counted:\n";
    const std::string end =
        Line({G("frames"), Value("time_source_get_state", {G("t")}), drift,
              remaining + "push.d 10\nset.d.v lt\nconv.b.v\n"}) +
        AtFrame(2, Value("time_source_get_time_remaining", {G("real")}) + "pop.v.v global.real2\n") +
        AtFrame(3, Call("time_source_pause", {G("t")}) + remaining + "pop.v.v global.held\n") +
        AtFrame(5, Line({Text("held"), remaining + G("held") + "set.v.v eq\nconv.b.v\n"}) +
                       Call("time_source_resume", {G("t")})) +
        AtFrame(7, Line({Text("real"), Value("time_source_get_time_remaining", {G("real")}) + G("real2") +
                                           "set.v.v lt\nconv.b.v\n",
                         G("real2") + "push.d 10\nset.d.v lt\nconv.b.v\n"}) +
                       Say(">>") + GameEnd(0));
    const std::string game = GameHeader("TimeSourceClock", "speed 60") + "code never\n    exit.i\nend\n\nscript never never\n\n"
                             "code ctl_create\n" + create + "    exit.i\nend\n\ncode ctl_begin\n" + begin +
                             "    exit.i\nend\n\ncode ctl_end\n" + end +
                             "    exit.i\nend\n\nobject ctl\n    event 0 0 ctl_create\n    event 3 1 ctl_begin\n"
                             "    event 3 2 ctl_end\nend\n\nroom room_only speed 60\n    instance ctl 0 0\nend\n";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Paused in frame 3's end step, the source holds in frames 4 and 5 and
    // counts again from frame 6.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "0 10 10 0\n"
                                                    "1 1 0 1\n2 1 0 1\n3 1 0 1\n4 2 0 1\n5 2 0 1\nheld 1\n"
                                                    "6 1 0 1\n7 1 0 1\nreal 1 1\n")
        << r.output;
}

} // namespace
