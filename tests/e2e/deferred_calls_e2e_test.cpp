// Work the frame loop runs later: a timeline a game builds at run time
// plays its moments as the instance's timeline, deferred calls fire once
// or repeatedly by frames until one cancels itself, and deleting a
// timeline moves the later ones down. The date built-ins read the clock in
// the zone the game chose.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kFrames = "push.v global.frames\n";

TEST(DeferredCallsEndToEnd, RunTimeTimelinesAndDeferredCallsFireInTheirFrames)
{
    const std::string game = GameHeader("Deferred", "speed 60") + R"(
code call_once
)" + Line({Text("once"), kFrames}) + R"(    exit.i
end

code call_tick
)" + Line({Text("tick"), kFrames}) + R"(    push.v global.ticks
    push.i 1
    add.i.v
    pop.v.v global.ticks
    push.v global.ticks
    push.i 3
    set.i.v eq
    bf going
)" + Call("call_cancel", {"push.v global.rep\n"}) + R"(going:
    exit.i
end

code call_moment
)" + Line({Text("moment"), kFrames}) + R"(    exit.i
end

code data_moment
    exit.i
end

script script_once call_once
script script_tick call_tick
script script_moment call_moment

timeline timeline_data
    moment 0 data_moment
end

code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.ticks
)" + Value("timeline_add") + "pop.v.v global.t\n" +
                             Call("timeline_moment_add_script", {"push.v global.t\n", Int(1), Int(100002)}) +
                             Call("timeline_moment_add_script", {"push.v global.t\n", Int(3), Int(100002)}) +
                             Call("timeline_moment_add", {"push.v global.t\n", Int(5), Int(0)}) + Say("<<") +
                             Line({"push.v global.t\n", Value("timeline_exists", {"push.v global.t\n"}),
                                   Value("timeline_get_name", {"push.v global.t\n"}),
                                   Value("timeline_size", {"push.v global.t\n"}),
                                   Value("timeline_max_moment", {"push.v global.t\n"})}) +
                             "push.v global.t\npop.v.v self.timeline_index\npush.i 1\npop.v.i self.timeline_running\n" +
                             Value("call_later", {Int(2), Int(1), Int(100000)}) + "pop.v.v global.once\n" +
                             Value("call_later", {Int(1), Int(1), Int(100001), Int(1)}) + "pop.v.v global.rep\n" +
                             Line({Value("time_source_exists", {"push.v global.once\n"})}) + R"(    exit.i
end

code ctl_begin
)" + CountFrame() + Line({Text("frame"), kFrames}) + R"(    exit.i
end

code ctl_step
)" + AtFrame(6, Call("timeline_clear", {"push.v global.t\n"}) +
                    Line({Value("timeline_size", {"push.v global.t\n"}), Value("timeline_delete", {Int(0)}),
                          Value("timeline_exists", {"push.v global.t\n"}), Value("timeline_get_name", {Int(0)})}) +
                    Say(">>") + GameEnd(0)) +
                             R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 1 ctl_begin
    event 3 0 ctl_step
end

room room_only
    instance ctl 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "timeline_moment_add"), "timeline_moment_add :: deprecated function\n")
        << r.output;
    // The moments at 1 and 3 play in frames 2 and 4 (the timeline starts at
    // 0 and moves one step a frame); the call 2 frames later fires in frame
    // 2, the repeating one every frame until its third call cancels it.
    EXPECT_EQ(LinesAmong(r.output, {"1 1 __newtimeline1 2 3", "0", "frame 1", "frame 2", "frame 3", "frame 4",
                                    "frame 5", "frame 6", "tick 1", "tick 2", "tick 3", "tick 4", "once 2",
                                    "moment 2", "moment 4", "0 1 0 __newtimeline1"}),
              "1 1 __newtimeline1 2 3\n0\n"
              "frame 1\ntick 1\n"
              "frame 2\nmoment 2\nonce 2\ntick 2\n"
              "frame 3\ntick 3\n"
              "frame 4\nmoment 4\n"
              "frame 5\nframe 6\n"
              "0 1 0 __newtimeline1\n")
        << r.output;
}

// The clock as the date built-ins read it, in a process whose local time
// runs five hours behind UTC: a date taken now breaks down five hours apart
// in the two settings, and so do the current-time variables.
TEST(DeferredCallsEndToEnd, TheClockBreaksDownInTheZoneTheGameChose)
{
    const std::string d = "push.v global.d\n";
    const std::string hours = Line({Value("date_get_timezone"), Value("date_get_hour", {d}),
                                    "push.v builtin.current_hour\n", Value("date_is_today", {d}),
                                    Value("date_get_year", {d}) + "push.v builtin.current_year\nset.v.v eq\nconv.b.v\n"});
    const std::string code = Value("date_current_datetime") + "pop.v.v global.d\n" + Say("<<") + hours +
                             Call("date_set_timezone", {Int(1)}) + hours + Call("date_set_timezone", {Int(0)}) + hours +
                             Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("Clock", "debugoff 1") + "code clock_create\n" + code +
                              "    exit.i\nend\n\nobject clock\n    event 0 0 clock_create\nend\n\n"
                              "room first\n    instance clock 0 0\nend\n",
                          b);
    const RunnerResult r = RunGame(b, "", "TZ=Etc/GMT+5");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int zone[3], dateHour[3], currentHour[3], today[3], sameYear[3];
    std::istringstream lines(Between(r.output));
    for (int i = 0; i < 3; ++i)
        lines >> zone[i] >> dateHour[i] >> currentHour[i] >> today[i] >> sameYear[i];
    ASSERT_FALSE(lines.fail()) << r.output;
    EXPECT_EQ(zone[0], 0);
    EXPECT_EQ(zone[1], 1);
    EXPECT_EQ(zone[2], 0);
    EXPECT_EQ((dateHour[1] - dateHour[0] + 24) % 24, 5) << r.output;
    EXPECT_EQ((currentHour[1] - currentHour[0] + 24) % 24, 5) << r.output;
    EXPECT_EQ(dateHour[2], dateHour[0]) << r.output;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(today[i], 1) << r.output;
        EXPECT_EQ(sameYear[i], 1) << r.output;
    }
}

} // namespace
