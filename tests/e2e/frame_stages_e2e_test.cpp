// The order of a frame's update stage as a game sees it: begin step, alarms,
// step and end step; an alarm set to 1 rings in the next frame and one set
// to 0 never rings; an instance created during the step pass misses that
// pass but takes part in the end step of the same frame; once game_end is
// called, the rest of the pass raises no events.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kGame = GameHeader("Stages", "speed 60") + R"(
code stage_create
)" + Say("create") + R"(    push.i 1
    push.i 0
    pop.v.i self.alarm[]
    push.i 0
    push.i 1
    pop.v.i self.alarm[]
    push.i 0
    pop.v.i global.frames
    exit.i
end

code stage_begin
)" + CountFrame() + Say("begin") + R"(    exit.i
end

code stage_alarm0
)" + Say("alarm 0") + R"(    exit.i
end

code stage_alarm1
)" + Say("alarm 1") + R"(    exit.i
end

code stage_step
)" + Say("step") + UnlessFrame(1, "done") + Call("instance_create_depth", {Int(0), Int(0), Int(0), Int(1)}) +
                          R"(done:
    exit.i
end

code stage_end
)" + Say("end") + UnlessFrame(2, "done") + GameEnd(5) + R"(done:
    exit.i
end

code late_begin
)" + Say("late begin") + R"(    exit.i
end

code late_step
)" + Say("late step") + R"(    exit.i
end

code late_end
)" + Say("late end") + R"(    exit.i
end

object obj_stage
    event 0 0 stage_create
    event 3 1 stage_begin
    event 2 0 stage_alarm0
    event 2 1 stage_alarm1
    event 3 0 stage_step
    event 3 2 stage_end
end

object obj_late
    event 3 1 late_begin
    event 3 0 late_step
    event 3 2 late_end
end

room rm_only
    instance obj_stage 0 0
end
)";

TEST(FrameStagesEndToEnd, UpdateStageRunsItsEventsInOrder)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_EQ(LinesAmong(r.output, {"create", "begin", "alarm 0", "alarm 1", "step", "end", "late begin", "late step",
                                    "late end"}),
              "create\n"
              "begin\n"
              "alarm 0\n"
              "step\n"
              "end\n"
              "late end\n"
              "begin\n"
              "late begin\n"
              "step\n"
              "late step\n"
              "end\n")
        << r.output;
}

} // namespace

namespace {

// The start-up posts the asynchronous system event; the first frame delivers
// it with its map in async_load.
const std::string kSystemEventGame = GameHeader("SystemEvent", "speed 60") + R"(
code on_system
    push.s "status"
    conv.s.v
    push.v builtin.async_load
    call.i ds_map_find_value 2
    push.s "event_type"
    conv.s.v
    push.v builtin.async_load
    call.i ds_map_find_value 2
    call.i show_debug_message 1
    popz.v
    call.i show_debug_message 1
    popz.v
)" + GameEnd(7) + R"(    exit.i
end

object obj_listener
    event 7 75 on_system
end

room rm_only
    instance obj_listener 0 0
end
)";

TEST(FrameStagesEndToEnd, StartUpPostsTheAudioSystemStatusEvent)
{
    GameBuilder b;
    GameDescription_Parse(kSystemEventGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 7) << r.output;
    EXPECT_NE(r.output.find("audio_system_status\navailable\n"), std::string::npos) << r.output;
}

} // namespace
