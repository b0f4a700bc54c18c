// The order of a frame's update stage as a game sees it: begin step, alarms,
// step and end step; an alarm set to 1 rings in the next frame and one set
// to 0 never rings; an instance created during the step pass misses that
// pass but takes part in the end step of the same frame; once game_end is
// called, the rest of the pass raises no events.
#include <gtest/gtest.h>

#include <string>

#include "runner_process.h"

namespace {

std::string Say(const std::string& text)
{
    return "    push.s \"" + text + "\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n";
}

const std::string kGame = R"(header name "Stages"
header version 17
header speed 60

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
    push.v global.frames
    push.i 1
    add.i.v
    pop.v.v global.frames
)" + Say("begin") + R"(    exit.i
end

code stage_alarm0
)" + Say("alarm 0") + R"(    exit.i
end

code stage_alarm1
)" + Say("alarm 1") + R"(    exit.i
end

code stage_step
)" + Say("step") + R"(    push.v global.frames
    push.i 1
    set.i.v eq
    bf done
    push.i 1
    conv.i.v
    push.i 0
    conv.i.v
    push.i 0
    conv.i.v
    push.i 0
    conv.i.v
    call.i instance_create_depth 4
    popz.v
done:
    exit.i
end

code stage_end
)" + Say("end") + R"(    push.v global.frames
    push.i 2
    set.i.v eq
    bf done
    push.i 5
    conv.i.v
    call.i game_end 1
    popz.v
done:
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

    std::string printed;
    size_t start = 0;
    while (start < r.output.size()) {
        size_t end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(start, end - start);
        for (const char* word : {"create", "begin", "alarm 0", "alarm 1", "step", "end", "late begin", "late step", "late end"})
            if (line == word) printed += line + "\n";
        start = end + 1;
    }
    EXPECT_EQ(printed,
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
const std::string kSystemEventGame = R"(header name "SystemEvent"
header version 17
header speed 60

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
    push.i 7
    conv.i.v
    call.i game_end 1
    popz.v
    exit.i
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
