// The remote debugger as the authoring tool meets it: a game built with
// debugging on waits at start for the tool; a loopback tool connects, does
// the handshake, reads the game description, sets a breakpoint on the step
// event (which lets the game start), sees the game stop there, reads the
// stopped instance's record, clears the breakpoint and lets the game run to
// its end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "debugger_tool.h"
#include "game_snippets.h"
#include "gamebuild/assembler.h"

namespace {

// The state report (command 11, instance list asked for): while paused, the
// code address of the running script (all ones for none), its position and
// self; the room's instance ids when the game runs or no script does.
struct PausedState {
    bool paused = false;
    uint64_t code = 0;
    uint32_t pc = 0;
    uint32_t self = 0;
    std::vector<uint32_t> ids;
};

PausedState AskState(Tool& tool)
{
    Items r = tool.Request(11, U32(1));
    PausedState s;
    s.paused = r.U32() == 1;
    if (s.paused) {
        r.U32();
        r.U64();
        s.code = r.U64();
        if (s.code != ~0ull) {
            s.pc = r.U32();
            s.self = r.U32();
            return s;  // the script position is all this test reads while a script runs
        }
    }
    r.U32();  // globals not asked for
    if (s.paused) r.Text();  // log text
    r.at += 6 * 4;           // data-structure counts
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n; ++i) {
        s.ids.push_back(r.U32());
        r.U32();
    }
    return s;
}

TEST(DebuggerEndToEnd, ToolConnectsInspectsBreaksAndResumes)
{
    const int port = FreePort();
    const std::string game = DebuggedGameHeader("Debugged", port) + R"(
code walker_create
    push.i 2
    pop.v.i self.hspeed
    push.i 0
    pop.v.i global.frames
    exit.i
end

code walker_step
)" + ShowEachFrame("self.x", 4) + R"(    exit.i
end

object walker
    event 0 0 walker_create
    event 3 0 walker_step
end

room first
    instance walker 10 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    DebuggedRun runner(b);

    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner));

    // Held before the game starts, until the tool has sent its breakpoints:
    // running, with no room and so no instance yet.
    const PausedState start = AskState(tool);
    EXPECT_FALSE(start.paused);
    EXPECT_TRUE(start.ids.empty());

    // A breakpoint on the first instruction of the step event.
    const uint64_t step = EventAddress(tool.Request(2), "walker", 3);
    ASSERT_NE(step, 0u);
    tool.Command(9, U32(1) + U64(step) + U32(1) + U32(0));

    PausedState stopped;
    for (int i = 0; i < 200 && stopped.code != step; ++i) {
        stopped = AskState(tool);
        if (stopped.code != step) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stopped.paused);
    EXPECT_EQ(stopped.code, step);
    EXPECT_EQ(stopped.pc, 0u);

    // The stopped instance's record: id, object index, then x and y.
    Items record = tool.Request(7, U32(1) + U32(stopped.self));
    EXPECT_EQ(record.U32(), 1u);
    EXPECT_EQ(record.U32(), stopped.self);
    EXPECT_EQ(record.U32(), 1u);
    EXPECT_EQ(record.U32(), stopped.self);
    record.U32();
    EXPECT_EQ(record.Get<float>(), 10.0f);
    EXPECT_EQ(record.Get<float>(), 0.0f);

    // Clear it and let the game run to its end.
    tool.Command(9, U32(1) + U64(step) + U32(0) + U32(0));
    tool.Command(4);
    const RunnerResult& run = runner.Finish();

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Between(run.output), "10\n12\n14\n16\n") << run.output;
    EXPECT_NE(run.output.find("[DbgServer]" + std::to_string(port) + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Debugger connected\n"), std::string::npos) << run.output;
}

// A request text: u32 byte count with the zero byte, then the bytes.
std::string RequestText(const std::string& text)
{
    return U32(uint32_t(text.size() + 1)) + text + std::string(1, '\0');
}

// One watch of a watch request (command 10): its id and the code block of
// the listing, its variables and functions as fix-ups.
std::string Watch(uint32_t id, const std::string& listing)
{
    const AssembledCode code = Assemble(listing, AssemblerOptions{});
    std::string block = U32(id) + RequestText("watch") + U32(uint32_t(code.bytes.size())) +
                        std::string(code.bytes.begin(), code.bytes.end()) + U32(uint32_t(code.variables.size()));
    for (const AssembledCode::Use& use : code.variables)
        block += RequestText(use.name.substr(use.name.find('.') + 1)) + U32(1) + U32(0) + U32(use.offset);
    block += U32(uint32_t(code.functions.size()));
    for (const AssembledCode::Use& use : code.functions) block += RequestText(use.name) + U32(1) + U32(use.offset);
    return block + U32(0) + U32(0);
}

// The number a single watch gave, or -1 when it gave anything else.
double WatchNumber(Tool& tool, uint32_t id, const std::string& listing)
{
    Items r = tool.Request(10, U32(1) + Watch(id, listing));
    if (r.U32() != 1 || r.U32() != id || r.U32() != 0) return -1;
    return r.Get<double>();
}

// Watches evaluated while the game runs and no script does share one self:
// a value the first stores on it is read back by the second, after frames
// in which the collector ran every step.
TEST(DebuggerEndToEnd, WatchesWithoutARunningScriptKeepTheirSelf)
{
    const int port = FreePort();
    const std::string game = DebuggedGameHeader("Watched", port) + R"(
code ctl_create
    push.i 0
    pop.v.i self.n
    push.i 0
    pop.v.i global.done
    exit.i
end

code ctl_step
)" + Call("gc_collect") + R"(    push.v global.done
    push.i 1
    set.i.v eq
    bf running
)" + GameEnd(0) + R"(running:
    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room first
    instance ctl 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    DebuggedRun runner(b);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    tool.Command(9, U32(0));
    tool.Command(4);

    EXPECT_EQ(WatchNumber(tool, 1, "push.i 7\npop.v.i self.n\npush.v self.n\nret.v\n"), 7.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(WatchNumber(tool, 2, "push.v self.n\nret.v\n"), 7.0);
    EXPECT_EQ(WatchNumber(tool, 3, "push.i 1\npop.v.i global.done\npush.v global.done\nret.v\n"), 1.0);
    EXPECT_EQ(runner.Finish().exitCode, 0) << runner.Finish().output;
}


// A watch evaluated while the game is held in finally code that a thrown
// text led to: the watch's own throw leads to its own finally code, which
// an error stops. The watch fails and its exception goes with it; the held
// code's text is still the one thrown when the game goes on, to the catch
// around that finally code.
TEST(DebuggerEndToEnd, AFailingWatchLeavesTheExceptionOfTheHeldCode)
{
    const int port = FreePort();
    const std::string step = "push.i -1\nconv.i.v\npush.i caught\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
                             "push.i fin\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" +
                             Call("@@throw@@", {Text("first")}) +
                             "exit.i\nfin:\ncall.i @@try_unhook@@ 0\npopz.v\npopz.v\nheld:\n"
                             "call.i @@finish_finally@@ 0\npopz.v\n" + Say("fell through") + GameEnd(1) +
                             "exit.i\ncaught:\npop.v.v global.e\ncall.i @@finish_catch@@ 0\npopz.v\n"
                             "call.i @@try_unhook@@ 0\npopz.v\n" + Say("caught") + Print("push.v global.e\n") +
                             GameEnd(0) + "exit.i\n";
    const std::string game = DebuggedGameHeader("HeldInFinally", port) + "code ctl_step\n" + step + R"(end

object ctl
    event 3 0 ctl_step
end

room first
    instance ctl 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    DebuggedRun runner(b);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;

    const uint64_t code = EventAddress(tool.Request(2), "ctl", 3);
    ASSERT_NE(code, 0u);
    AssemblerOptions layout;
    layout.addString = [](void*, const std::string&) -> uint32_t { return 0; };
    const uint64_t held = code + Assemble(step, layout).labels.at("held");
    tool.Command(9, U32(1) + U64(held) + U32(1) + U32(0));
    ASSERT_TRUE(WaitHeld(tool, code)) << runner.Finish().output;

    EXPECT_EQ(WatchNumber(tool, 1, "push.i fin\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
                                   "push.d 5\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\nexit.i\n"
                                   "fin:\ncall.i @@try_unhook@@ 0\npopz.v\npopz.v\n"
                                   "push.d 1\nconv.d.v\npushenv struct wend\nwbody:\nwend:\npopenv wbody\n"
                                   "call.i @@finish_finally@@ 0\npopz.v\npush.d 0\nconv.d.v\nret.v\n"),
              -1);
    EXPECT_EQ(WatchNumber(tool, 2, "push.d 7\nconv.d.v\nret.v\n"), 7.0);

    tool.Command(9, U32(1) + U64(held) + U32(0) + U32(0));
    tool.Command(4);
    const RunnerResult& run = runner.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("caught\nfirst\n"), std::string::npos) << run.output;
}

// options.ini names the tool's address and announcement port: the runner
// announces itself there with "ZKT:Ping" datagrams until the tool connects.
TEST(DebuggerEndToEnd, OptionsIniAddressReceivesTheAnnouncement)
{
    int pingPort = 0;
    const int udp = BindLoopbackUdp(&pingPort);
    ASSERT_GE(udp, 0);

    const int port = FreePort();
    const std::string game = DebuggedGameHeader("Announced", port) + R"(
code ender
)" + GameEnd(0) + R"(    exit.i
end

object ending
    event 3 0 ender
end

room first
    instance ending 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const std::string options = "[DEFAULT]\ndebugIP=127.0.0.1:" + std::to_string(pingPort) + "\n";
    DebuggedRun runner(b, "", {{"options.ini", options}});

    // The announcement comes once the server listens, however long the start takes.
    pollfd p{udp, POLLIN, 0};
    int ready = 0;
    while (ready == 0 && runner.Running()) ready = poll(&p, 1, 100);
    ASSERT_EQ(ready, 1) << runner.Finish().output;
    char datagram[64] = {};
    const ssize_t got = recv(udp, datagram, sizeof datagram, 0);
    close(udp);
    EXPECT_EQ(got, 20);
    EXPECT_EQ(std::string(datagram + 12, 8), "ZKT:Ping");

    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    tool.Command(9, U32(0));
    tool.Command(4);
    const RunnerResult& run = runner.Finish();

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesStartingWith(run.output, "debugIP="), "debugIP=127.0.0.1 Port=" + std::to_string(pingPort) + "\n")
        << run.output;
    EXPECT_NE(run.output.find("PingIP 127.0.0.1 Port:" + std::to_string(pingPort) + "\n"), std::string::npos)
        << run.output;
}

} // namespace
