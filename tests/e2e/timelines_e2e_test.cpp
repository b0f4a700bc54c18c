// A game plays a timeline and runs a time source: the frame number printed
// in begin step, the timeline's moments and the time source's callback come
// out in the frames and in the order of the update stage (begin step, then
// timelines, then time sources).
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kGame = GameHeader("Timelines", "speed 60") + R"(
code ctl_create
    push.i 0
    pop.v.i self.timeline_index
    push.i 1
    pop.v.i self.timeline_running
    push.i 100000
    conv.i.v
    push.i 1
    conv.i.v
    push.i 2
    conv.i.v
    push.i 1
    conv.i.v
    call.i time_source_create 4
    pop.v.v global.ts
    push.v global.ts
    call.i time_source_start 1
    popz.v
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_begin
)" + CountFrame() + Show("global.frames") + R"(    exit.i
end

code ctl_end
)" + UnlessFrame(5, "done") + GameEnd(3) + R"(done:
    exit.i
end

code say_moment0
)" + Say("moment 0") + R"(    exit.i
end

code say_moment2
)" + Say("moment 2") + R"(    exit.i
end

code tick
)" + Say("tick") + R"(    exit.i
end

script script_tick tick

timeline timeline_show
    moment 0 say_moment0
    moment 2 say_moment2
end

object object_ctl
    event 0 0 ctl_create
    event 3 1 ctl_begin
    event 3 2 ctl_end
end

room room_only
    instance object_ctl 0 0
end
)";

TEST(TimelinesEndToEnd, MomentsAndTimeSourceCallbacksRunInTheirFrames)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_EQ(LinesAmong(r.output, {"1", "2", "3", "4", "5", "moment 0", "moment 2", "tick"}),
              "1\nmoment 0\n2\ntick\n3\nmoment 2\n4\n5\n") << r.output;
}

// A timeline played backwards from step 3 with speed -3: the step runs the
// moments from the last one at or before 3 down to, not including, the first
// one at or after 0, so moments 3 and 1 run and moment 0 does not. A script
// moment added at a step that has a moment replaces it.
const std::string kBackwards = GameHeader("Backwards", "speed 60") + R"(
code back_create
    push.i 0
    pop.v.i global.frames
)" + Call("timeline_moment_add_script", {Int(0), Int(1), Int(0)}) + R"(    push.i 0
    pop.v.i self.timeline_index
    push.i 3
    pop.v.i self.timeline_position
    push.i -3
    pop.v.i self.timeline_speed
    push.i 1
    pop.v.i self.timeline_running
    exit.i
end

code back_begin
)" + CountFrame() + Show("global.frames") + R"(    exit.i
end

code back_end
)" + Show("self.timeline_position") + UnlessFrame(3, "done") + GameEnd(0) + R"(done:
    exit.i
end

code say_m0
)" + Say("m0") + R"(    exit.i
end

code say_m1
)" + Say("m1") + R"(    exit.i
end

code say_m3
)" + Say("m3") + R"(    exit.i
end

code say_added
)" + Say("added") + R"(    exit.i
end

script script_added say_added

timeline timeline_back
    moment 0 say_m0
    moment 1 say_m1
    moment 3 say_m3
end

object object_back
    event 0 0 back_create
    event 3 1 back_begin
    event 3 2 back_end
end

room room_only
    instance object_back 0 0
end
)";

TEST(TimelinesEndToEnd, SteppingBackwardsRunsTheMomentsAboveTheFirstOneAtTheTarget)
{
    GameBuilder b;
    GameDescription_Parse(kBackwards, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(LinesAmong(r.output, {"1", "2", "3", "0", "-3", "-6", "m0", "m1", "m3", "added"}),
              "1\nm3\nadded\n0\n2\n-3\n3\n-6\n") << r.output;
}

} // namespace
