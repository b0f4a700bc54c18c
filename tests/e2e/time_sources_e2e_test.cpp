// Time sources driven by the running game's frame loop: frame-based sources
// fire in the frames their period names, a paused parent holds its child,
// stop, reset and reconfigure take effect from the next frame, the queries
// read the live counters, and callbacks run with the global scope as self.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string G(const std::string& name)
{
    return "push.v global." + name + "\n";
}

std::string Q(const std::string& query, const std::string& source)
{
    return Value("time_source_" + query, {G(source)});
}

std::string NoArgs()
{
    return Value("array_create", {Int(0)});
}

TEST(TimeSourcesEndToEnd, SourcesFireInTheFramesTheirStateAndPeriodName)
{
    const std::string frames = G("frames");
    const std::string game = GameHeader("TimeSources", "speed 60") + R"(
code cb_a
)" + Line({Text("a"), frames, Q("get_reps_completed", "a"), Q("get_reps_remaining", "a"), Q("get_state", "a")}) +
                             R"(    exit.i
end

code cb_p
)" + Line({Text("p"), frames}) + R"(    exit.i
end

code cb_c
)" + Line({Text("c"), "push.v self.frames\n", "push.v -15.argument0\n", "push.v -15.argument1\n"}) + R"(    exit.i
end

code cb_r
)" + Line({Text("r"), frames, Q("get_state", "r")}) + R"(    exit.i
end

code cb_s
)" + Line({Text("s"), frames}) + R"(    exit.i
end

script script_a cb_a
script script_p cb_p
script script_c cb_c
script script_r cb_r
script script_s cb_s

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Value("time_source_create", {Int(1), Int(2), Int(1), Int(100000), NoArgs(), Int(3)}) + "pop.v.v global.a\n" +
                             Call("time_source_start", {G("a")}) +
                             Value("time_source_create", {Int(1), Int(1), Int(1), Int(100001), NoArgs(), Int(-1)}) +
                             "pop.v.v global.p\n" +
                             Value("array_create", {Int(2), Text("x")}) + "pop.v.v global.args\n" +
                             Value("time_source_create", {G("p"), Int(1), Int(1), Int(100002), G("args"), Int(-1)}) +
                             "pop.v.v global.c\n" + Call("time_source_start", {G("p")}) +
                             Value("time_source_create", {Int(1), Real("0.5"), Int(0), Int(100003)}) +
                             "pop.v.v global.r\n" +
                             Value("time_source_create", {Int(0), Real("0.000001"), Int(0), Int(100004), NoArgs(), Int(2)}) +
                             "pop.v.v global.s\n" + Call("time_source_start", {G("s")}) + Say("<<") +
                             Line({G("a"), G("p"), G("c"), G("r"), G("s")}) +
                             Line({Q("get_parent", "a"), Q("get_parent", "c"), Q("get_children", "p"),
                                   Q("get_state", "a"), Q("get_state", "c"), Q("get_state", "r"),
                                   Value("time_source_get_state", {Int(1)}), Value("time_source_get_state", {Int(0)})}) +
                             Line({Q("get_units", "r"), Q("get_period", "r"), Q("get_time_remaining", "r"),
                                   Q("get_reps_remaining", "r"), Q("get_reps_remaining", "p"),
                                   Q("get_period", "a"), Q("get_time_remaining", "a")}) +
                             R"(    exit.i
end

code ctl_begin
)" + CountFrame() + Line({Text("frame"), frames}) + R"(    exit.i
end

code ctl_end
)" + AtFrame(1, Line({Text("left"), Q("get_time_remaining", "a"), Q("get_reps_completed", "s")})) +
                             AtFrame(2, Call("time_source_reconfigure", {G("r"), Int(2), Int(1), Int(100003)}) +
                                            Line({Text("reconf"), Q("get_state", "r"), Q("get_units", "r"),
                                                  Q("get_period", "r")}) +
                                            Call("time_source_start", {G("r")})) +
                             AtFrame(3, Call("time_source_pause", {G("p")}) +
                                            Line({Text("paused"), Q("get_state", "p"), Q("get_state", "c"),
                                                  Q("get_time_remaining", "r")})) +
                             AtFrame(5, Call("time_source_resume", {G("p")}) + Call("time_source_reset", {G("r")}) +
                                            Line({Text("reset"), Q("get_state", "r"), Q("get_reps_remaining", "r"),
                                                  Q("get_reps_completed", "r")}) +
                                            Call("time_source_start", {G("r")})) +
                             AtFrame(6, Call("time_source_destroy", {G("p")}) + Call("time_source_stop", {G("c")}) +
                                            Line({Text("stopped"), Q("get_state", "c"), Q("exists", "p")})) +
                             AtFrame(7, Line({Text("done"), Q("get_state", "a"), Q("get_reps_completed", "a"),
                                              Q("get_reps_remaining", "a"), Q("get_time_remaining", "a")}) +
                                            Call("time_source_start", {G("a")}) +
                                            Call("time_source_pause", {Int(1)}) +
                                            Line({Text("root"), Value("time_source_get_state", {Int(1)}),
                                                  Q("get_state", "a"), Q("get_state", "p")})) +
                             AtFrame(9, Call("time_source_resume", {Int(1)}) +
                                            Call("time_source_destroy", {G("p"), Int(1)}) +
                                            Line({Text("gone"), Q("exists", "p"), Q("exists", "c"),
                                                  Value("time_source_get_children", {Int(1)})})) +
                             AtFrame(12, Say(">>") + GameEnd(0)) + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 1 ctl_begin
    event 3 2 ctl_end
end

room room_only
    instance ctl 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Frame-based sources count the frames they are active in: a (period 2,
    // 3 repetitions) fires in frames 2, 4 and 6 and, started again in frame
    // 7 while the frame-time root is paused for two frames, in frame 11; the
    // child c of p holds while p is paused. r, reconfigured to 2 frames and
    // started in frame 2, fires in frame 4, and after its reset and start in
    // frame 5 in frame 7. s, a microsecond under the real-time root, fires in
    // the first two frames.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)),
              "3 4 5 6 7\n1 4 [ 5 ] 1 1 0 1 undefined\n0 0.50 0.50 1 undefined 2 2\n"
              "frame 1\ns 1\np 1\nc 1 x x\nleft 1 1\n"
              "frame 2\ns 2\na 2 1 2 1\np 2\nc 2 x x\nreconf 0 1 2\n"
              "frame 3\np 3\nc 3 x x\npaused 2 2 1\n"
              "frame 4\na 4 2 1 1\nr 4 3\n"
              "frame 5\nreset 0 1 0\n"
              "frame 6\na 6 3 0 3\np 6\nc 6 x x\n"
              "Error: Cannot destroy the time source (index 4) until its children have been destroyed\n"
              "stopped 3 1\n"
              "frame 7\np 7\nr 7 3\ndone 3 3 0 0\nroot 2 2 2\n"
              "frame 8\nframe 9\ngone 0 0 [ 3,6 ]\n"
              "frame 10\nframe 11\na 11 4 2 1\nframe 12\n")
        << r.output;
}

// A room change asked for in the begin step ends that frame's update at
// its first cut: the time sources, alarms, step and end step of the frame
// do not run, so the frame-based source misses that frame and the alarm is
// not counted down in it. The persistent controller carries on in the next
// room.
TEST(TimeSourcesEndToEnd, ARoomChangeInTheBeginStepSkipsTheFramesTimeSources)
{
    const std::string frames = G("frames");
    const std::string game = GameHeader("RoomCut", "speed 60") + R"(
code cb_tick
)" + Line({Text("tick"), frames}) + R"(    exit.i
end

script script_tick cb_tick

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Call("alarm_set", {Int(0), Int(3)}) + Value("time_source_create", {Int(1), Int(1), Int(1), Int(100000), NoArgs(), Int(-1)}) + "pop.v.v global.t\n" +
                             Call("time_source_start", {G("t")}) + Say("<<") + R"(    exit.i
end

code ctl_begin
)" + CountFrame() + Line({Text("frame"), frames}) + AtFrame(2, Call("room_goto", {Int(1)})) + R"(    exit.i
end

code ctl_step
)" + Line({Text("step"), frames}) + AtFrame(5, Say(">>") + GameEnd(0)) + R"(    exit.i
end

code ctl_alarm
)" + Line({Text("alarm"), frames}) + R"(    exit.i
end

object ctl persistent
    event 0 0 ctl_create
    event 2 0 ctl_alarm
    event 3 1 ctl_begin
    event 3 0 ctl_step
end

room room_one
    instance ctl 0 0
end

room room_two
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "frame 1\ntick 1\nstep 1\nframe 2\n"
                                                    "frame 3\ntick 3\nstep 3\nframe 4\ntick 4\nalarm 4\nstep 4\n"
                                                    "frame 5\ntick 5\nstep 5\n")
        << r.output;
}

} // namespace
