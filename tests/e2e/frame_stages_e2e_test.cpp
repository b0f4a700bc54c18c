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

object object_stage
    event 0 0 stage_create
    event 3 1 stage_begin
    event 2 0 stage_alarm0
    event 2 1 stage_alarm1
    event 3 0 stage_step
    event 3 2 stage_end
end

object object_late
    event 3 1 late_begin
    event 3 0 late_step
    event 3 2 late_end
end

room room_only
    instance object_stage 0 0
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

object object_listener
    event 7 75 on_system
end

room room_only
    instance object_listener 0 0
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

namespace {

// In a layer-model game a sprite animates at its own speed: frames per
// second at the game speed, or frames per game frame, times image_speed;
// passing the last frame wraps and raises Animation End.
TEST(FrameStagesEndToEnd, SpritesAnimateAtTheirOwnSpeed)
{
    const struct {
        float speed;
        int32_t speedType;
        const char* expected;
    } cases[] = {
        {30.0f, 0, "0.50\n1\n1.50\n2\n"},
        {3.0f, 1, "3\nanimation end\n2\nanimation end\n1\nanimation end\n0\n"},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        GameDescription_Parse(GameHeader("Animation", "speed 60") + R"(
code on_step
)" + ShowEachFrame("self.image_index", 4) + R"(    exit.i
end

code on_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code on_animation_end
)" + Say("animation end") + R"(    exit.i
end

texturepage 8 2 fill 0xFFFFFFFF
sprite sprite_four size 2 2 frames 4
    frame 0 0 0 2 2
    frame 0 2 0 2 2
    frame 0 4 0 2 2
    frame 0 6 0 2 2
end

object object_animated sprite 0
    event 0 0 on_create
    event 3 0 on_step
    event 7 7 on_animation_end
end

room room_only
    instance object_animated 0 0
end
)",
                              b);
        b.sprites[0].frameSpeed = c.speed;
        b.sprites[0].frameSpeedType = c.speedType;
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), c.expected) << r.output;
    }
}

} // namespace

namespace {

// game_set_speed takes any rate: a game speed far beyond what a frame can
// reach, or infinite, leaves the loop running its frames flat out.
TEST(FrameStagesEndToEnd, HugeGameSpeedsRunFramesWithoutPacing)
{
    for (const char* speed : {"1e12", "inf"}) {
        GameBuilder b;
        GameDescription_Parse(GameHeader("Speed", "speed 60") + R"(
code on_create
    push.i 0
    pop.v.i global.frames
)" + Call("game_set_speed", {Real(speed), Int(0)}) + R"(    exit.i
end

code on_step
)" + ShowEachFrame("global.frames", 3) + R"(    exit.i
end

object object_fast
    event 0 0 on_create
    event 3 0 on_step
end

room room_only
    instance object_fast 0 0
end
)",
                              b);
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << speed << "\n" << r.output;
        EXPECT_EQ(Between(r.output), "1\n2\n3\n") << speed << "\n" << r.output;
        EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << speed << "\n" << r.output;
    }
}

} // namespace
