// What the game says reaches the debugging tool: script output, debug_event
// keywords and text, dialog and error notices, game flow and graphics events
// queued for the status exchange; older games' console output as the log
// text; an error the game does not catch held for the tool. The breakpoint
// table takes 256 breakpoints.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "debugger_tool.h"
#include "game_snippets.h"
#include "input_extension.h"

namespace {

using Events = std::vector<std::pair<uint16_t, std::string>>;

std::string Breakpoints(const std::vector<uint64_t>& addresses, bool set)
{
    std::string payload = U32(uint32_t(addresses.size()));
    for (uint64_t a : addresses) payload += U64(a) + U32(set ? 1 : 0) + U32(0);
    return payload;
}

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(DebuggerOutputEndToEnd, ScriptOutputAndGameEventsReachTheToolAndAllOf256BreakpointsHold)
{
    const int port = FreePort();
    // The walker's step starts with 258 one-word instructions, so that each of
    // its first 256 words is an instruction a breakpoint can stop at.
    const std::string game = DebuggedGameHeader("Told", port) + R"(
code starter_create
)" + Say("hello tool") + Call("debug_event", {Text("ResourceCounts")}) +
                             Call("debug_event", {Text("not a keyword 100%s")}) +
                             Call("surface_create", {Int(8), Int(8)}) + Call("draw_texture_flush") +
                             Call("show_message", {Text("a modal notice")}) + Call("room_goto_next") + R"(    exit.i
end

code walker_step
)" + Repeat("    push.i 1\n    conv.i.v\n    popz.v\n", 86) + GameEnd(0) + R"(    exit.i
end

object starter
    event 0 0 starter_create
end

object walker
    event 3 0 walker_step
end

room first
    instance starter 0 0
end

room second
    instance walker 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    DebuggedRun runner(b);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;

    // 255 breakpoints in the step, then the 256th on its first instruction.
    const uint64_t step = EventAddress(tool.Request(2), "walker", 3);
    ASSERT_NE(step, 0u);
    std::vector<uint64_t> addresses;
    for (uint64_t i = 1; i < 256; ++i) addresses.push_back(step + 4 * i);
    addresses.push_back(step);
    tool.Command(9, Breakpoints(addresses, true));
    ASSERT_TRUE(WaitHeld(tool, step)) << runner.Finish().output;

    const Status status = AskStatus(tool, 0);
    EXPECT_TRUE(status.paused);
    ASSERT_EQ(status.events.size(), 7u);
    EXPECT_EQ(status.events[0], (std::pair<uint16_t, std::string>{1, "hello tool"}));
    EXPECT_EQ(status.events[1], (std::pair<uint16_t, std::string>{1, "ResourceCounts"}));
    EXPECT_EQ(status.events[2], (std::pair<uint16_t, std::string>{1, "not a keyword 100%s"}));
    EXPECT_EQ(status.events[3].first, 4u);
    EXPECT_EQ(status.events[3].second.rfind("Create 8x8 surface (id ", 0), 0u) << status.events[3].second;
    EXPECT_EQ(status.events[4], (std::pair<uint16_t, std::string>{4, "Flushed all textures"}));
    EXPECT_EQ(status.events[5], (std::pair<uint16_t, std::string>{1, "Show modal dialog"}));
    EXPECT_EQ(status.events[6], (std::pair<uint16_t, std::string>{2, "Room switch from first to second"}));
    EXPECT_EQ(status.log, "") << "layer-model games keep no log text";
    EXPECT_TRUE(AskStatus(tool, 0).events.empty()) << "the reply empties the queue";

    tool.Command(9, Breakpoints(addresses, false));
    tool.Command(4);
    const RunnerResult& run = runner.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Resource Counts\nDS Lists: 0\nDS Maps: 0\nDS Queues: 0\nDS Grids: 0\n"
                              "DS Priority: 0\nDS Stacks: 0\nMP Grids: 0\nBuffers: 0\nSurfaces: "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nAudio Emitters: 0\nParticle Systems: 0\nParticle Emitters: 0\nParticle Types: 0\n"
                              "Time Sources: "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nPaths: 0\nFonts: 0\nRooms: 2\nTimelines: 0\nInstances: 1\n"), std::string::npos)
        << run.output;
}

// Runs, headless, a game whose one instance runs `create` (the code's
// header and body up to its exit) as its create event.
RunnerResult RunCounter(const std::string& create)
{
    GameBuilder b;
    GameDescription_Parse(create + R"(    exit.i
end

object counter
    event 0 0 counter_create
end

room first
    instance counter 0 0
end
)", b);
    return RunGame(b, "-headless");
}

// debug_event("ResourceCounts", true) counts the game's resources in the
// struct it returns: a motion-planning grid, a surface and an audio emitter
// the game made (with the audio system on), and no fonts; quiet, it prints
// no counts.
TEST(DebuggerOutputEndToEnd, ResourceCountsCountGridsSurfacesEmittersAndFonts)
{
    std::string counts;
    for (const char* member : {"mpGridCount", "mpGridMaxIndex", "surfaceCount", "audioEmitterCount",
                               "audioEmitterMaxIndex", "fontCount"})
        counts += Print(Value("variable_struct_get", {"push.v global.counts\n", Text(member)}));
    const std::string game = GameHeader("Counted", "debugoff 1") + R"(option flags 4
code counter_create
)" + Call("mp_grid_create", {Int(0), Int(0), Int(4), Int(4), Int(16), Int(16)}) +
                             Call("surface_create", {Int(8), Int(8)}) + Call("audio_emitter_create") +
                             Value("debug_event", {Text("ResourceCounts"), Int(1)}) + "    pop.v.v global.counts\n" +
                             Say("<<") + counts + Say(">>") + GameEnd(0);
    const RunnerResult r = RunCounter(game);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n0\n1\n1\n0\n0\n") << r.output;
    EXPECT_EQ(r.output.find("Resource Counts"), std::string::npos) << r.output;
}

// The particle emitters counted are those alive: destroying or clearing a
// system takes its emitters out of the count with it.
TEST(DebuggerOutputEndToEnd, ResourceCountsLeaveOutTheEmittersOfDestroyedAndClearedSystems)
{
    const auto countEmitters = [] {
        return Value("debug_event", {Text("ResourceCounts"), Int(1)}) + "    pop.v.v global.counts\n" +
               Print(Value("variable_struct_get", {"push.v global.counts\n", Text("partEmitterCount")}));
    };
    const std::string emitter = Call("part_emitter_create", {"push.v global.a\n"});
    const std::string game = GameHeader("Emitters", "debugoff 1") + R"(
code counter_create
)" + Value("part_system_create") + "    pop.v.v global.a\n" + Value("part_system_create") +
                             "    pop.v.v global.b\n" + emitter + emitter +
                             Call("part_emitter_create", {"push.v global.b\n"}) + Say("<<") + countEmitters() +
                             Call("part_system_destroy", {"push.v global.a\n"}) + countEmitters() +
                             Call("part_system_clear", {"push.v global.b\n"}) + countEmitters() + Say(">>") +
                             GameEnd(0);
    const RunnerResult r = RunCounter(game);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "3\n1\n0\n") << r.output;
}

// Games of the older data version send no events; their console output
// reaches the tool as the log text of the status exchange.
TEST(DebuggerOutputEndToEnd, OlderGamesSendTheirConsoleOutputAsLogText)
{
    const int port = FreePort();
    const std::string game = DebuggedGameHeader("Logged", port) + "header major 1\n" + R"(
code walker_create
)" + Say("written to the console") + R"(    exit.i
end

code walker_step
)" + GameEnd(0) + R"(    exit.i
end

object walker
    event 0 0 walker_create
    event 3 0 walker_step
end

room first
    instance walker 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    DebuggedRun runner(b);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    const uint64_t step = EventAddress(tool.Request(2), "walker", 3);
    ASSERT_NE(step, 0u);
    tool.Command(9, U32(1) + U64(step) + U32(1));

    // Every status exchange until the game stops at the step takes the
    // console text written since the one before.
    std::string log;
    bool paused = false;
    for (int i = 0; i < 500 && !paused; ++i) {
        const Status status = AskStatus(tool, 0, false);
        ASSERT_TRUE(status.rest.Ok()) << runner.Finish().output;
        paused = status.paused;
        log += status.log;
    }
    ASSERT_TRUE(paused);
    EXPECT_NE(log.find("written to the console\n"), std::string::npos) << log;
    EXPECT_EQ(AskStatus(tool, 0, false).log, "") << "the game wrote nothing more while held";

    tool.Command(9, U32(1) + U64(step) + U32(0));
    tool.Command(4);
    EXPECT_EQ(runner.Finish().exitCode, 0) << runner.Finish().output;
}

// An error no script catches goes to the connected tool instead of the error
// dialog: the game is held, the paused report carries the error text and the
// status exchange the "Show error" notice. debug_event("BreakOnError") with
// no native debugger attached changes nothing.
TEST(DebuggerOutputEndToEnd, AnUncaughtErrorIsHeldForTheTool)
{
    const int port = FreePort();
    const std::string game = DebuggedGameHeader("Failing", port) + R"(
code failer_create
)" + Call("debug_event", {Text("BreakOnError")}) + Call("show_error", {Text("the bridge is out"), Int(0)}) +
                             R"(    exit.i
end

object failer
    event 0 0 failer_create
end

room first
    instance failer 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    DebuggedRun runner(b);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    tool.Command(9, U32(0));
    // Held at start until the breakpoints came, then held by the error.
    Held held;
    for (int i = 0; i < 500 && held.bytes.find("the bridge is out") == std::string::npos; ++i) {
        WaitHeld(tool, 0, &held);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(held.bytes.find("the bridge is out"), std::string::npos) << held.bytes.size();

    const Status status = AskStatus(tool, 0);
    const Events expected = {{1, "BreakOnError"}, {1, "Show error"}};
    EXPECT_EQ(status.events, expected) << runner.Finish().output;

    tool.Command(4);
    const RunnerResult& run = runner.Finish();
    EXPECT_NE(run.output.find("ERROR!!! :: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("the bridge is out"), std::string::npos) << run.output;
}

// A dialog waiting for the player holds the game's thread, and the tool is
// answered all the same: it receives what the game said just before asking,
// and the breakpoint it clears meanwhile leaves the code as it was, so the
// step runs on. The player's Return, given once the tool is done, answers
// the dialog with its default text.
TEST(DebuggerOutputEndToEnd, TheToolIsAnsweredWhileADialogHoldsTheGame)
{
    const int port = FreePort();
    const std::string answer = ::testing::TempDir() + "zk_dialog_answer_" + std::to_string(port);
    std::remove(answer.c_str());
    constexpr int kSdlReturn = 13;
    const std::string game = DebuggedGameHeader("Asking", port) + R"(
code asker_create
)" + Say("asking") + Call("input_key_when_file", {Text(answer), Int(kSdlReturn)}) +
                             Print(Value("get_string", {Text("Name?"), Text("dflt")})) + Say("answered") + R"(    exit.i
end

code asker_step
)" + Say("stepped") + GameEnd(0) + R"(    exit.i
end

object asker
    event 0 0 asker_create
    event 3 0 asker_step
end

room first
    instance asker 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    DebuggedRun runner(b, "", files);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    const uint64_t step = EventAddress(tool.Request(2), "asker", 3);
    ASSERT_NE(step, 0u);
    tool.Command(9, Breakpoints({step}, true));

    // "asking" is queued in the create event that then opens the dialog, so
    // the exchange that brings it is answered while the dialog is open.
    Events events;
    for (int i = 0; i < 500 && events.empty(); ++i) {
        const Status status = AskStatus(tool, 0);
        ASSERT_TRUE(status.rest.Ok()) << runner.Finish().output;
        EXPECT_FALSE(status.paused);
        events = status.events;
        if (events.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(events, (Events{{1, "asking"}}));
    tool.Command(9, Breakpoints({step}, false));
    EXPECT_TRUE(AskStatus(tool, 0).rest.Ok());

    std::ofstream(answer) << "go";
    const RunnerResult& run = runner.Finish();
    std::remove(answer.c_str());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesAmong(run.output, {"asking", "dflt", "answered", "stepped"}), "asking\ndflt\nanswered\nstepped\n")
        << run.output;
}

} // namespace
