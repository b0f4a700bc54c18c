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
    ASSERT_TRUE(tool.Connect(port, 15000));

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
    RunnerResult run;
    struct Joined {
        std::thread thread;
        ~Joined()
        {
            if (thread.joinable()) thread.join();
        }
    } runner{std::thread([&] { run = RunGameWithFiles(b, "", {{"options.ini", options}}); })};

    pollfd p{udp, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 15000), 1);
    char datagram[64] = {};
    const ssize_t got = recv(udp, datagram, sizeof datagram, 0);
    close(udp);
    EXPECT_EQ(got, 20);
    EXPECT_EQ(std::string(datagram + 12, 8), "ZKT:Ping");

    Tool tool;
    ASSERT_TRUE(tool.Connect(port, 15000));
    tool.Command(9, U32(0));
    tool.Command(4);
    runner.thread.join();

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesStartingWith(run.output, "debugIP="), "debugIP=127.0.0.1 Port=" + std::to_string(pingPort) + "\n")
        << run.output;
    EXPECT_NE(run.output.find("PingIP 127.0.0.1 Port:" + std::to_string(pingPort) + "\n"), std::string::npos)
        << run.output;
}

} // namespace
