// The remote debugger as the authoring tool meets it: a game built with
// debugging on waits at start for the tool; a loopback tool connects, does
// the handshake, reads the game description, asks for the room's instances
// and an instance's variables, sets a breakpoint on the step event, sees the
// game stop there, clears it and lets the game run to its end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

constexpr uint32_t kMagic = 0xBE11C0DE;

std::string U32(uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::string U64(uint64_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 8);
}

// Little-endian items of a reply.
struct Items {
    std::string bytes;
    size_t at = 0;
    template <typename T>
    T Get()
    {
        T v{};
        if (at + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    std::string Text()
    {
        const uint32_t n = U32();
        std::string t = n > 0 && at + n <= bytes.size() ? bytes.substr(at, n - 1) : std::string();
        at += n;
        return t;
    }
    bool Ok() const { return at <= bytes.size(); }
};

// A free loopback port (free when asked; the runner takes it soon after).
int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

class Tool {
public:
    // Connects within the time (the runner needs a moment to start).
    bool Connect(int port, int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~Tool()
    {
        if (fd_ >= 0) close(fd_);
    }
    void Send(const std::string& bytes) { ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    std::string Read(size_t count)
    {
        std::string got;
        while (got.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) break;
            char buffer[65536];
            const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    Items Request(uint32_t command, const std::string& payload = "")
    {
        Send(U32(kMagic) + U32(44) + U32(uint32_t(16 + payload.size())) + U32(command) + payload);
        Items head{Read(8)};
        head.U32();
        const uint32_t length = head.U32();
        Items reply{head.bytes + (length > 8 ? Read(length - 8) : std::string())};
        reply.at = 12;
        return reply;
    }

private:
    int fd_ = -1;
};

// The code address of an object's event in the game description.
uint64_t EventAddress(Items d, const std::string& objectName, uint32_t type)
{
    const size_t tag = d.bytes.find(U32(0x4F424A5F), d.at);
    if (tag == std::string::npos) return 0;
    d.at = tag + 4;
    const uint32_t objects = d.U32();
    for (uint32_t o = 0; o < objects && d.Ok(); ++o) {
        d.at += 6 * 4;
        const std::string name = d.Text();
        for (uint32_t t = 0; t < 15; ++t) {
            const uint32_t events = d.U32();
            for (uint32_t e = 0; e < events; ++e) {
                d.U32();
                d.U32();
                const uint64_t address = d.U64();
                d.Text();
                if (name == objectName && t == type) return address;
            }
        }
    }
    return 0;
}

// The paused-state report (command 11, instance list asked for): the code
// address of the running script (all ones for none) and the listed ids.
struct PausedState {
    bool paused = false;
    uint64_t code = 0;
    uint32_t pc = 0;
    std::vector<uint32_t> ids;
};

PausedState AskState(Tool& tool)
{
    Items r = tool.Request(11, U32(1));
    PausedState s;
    s.paused = r.U32() == 1;
    if (!s.paused) return s;
    r.U32();
    r.U64();
    s.code = r.U64();
    if (s.code != ~0ull) {
        s.pc = r.U32();
        return s;  // the script position is all this test reads while a script runs
    }
    r.U32();           // globals not asked for
    r.Text();          // log text
    r.at += 6 * 4;     // data-structure counts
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
    const std::string game = GameHeader("Debugged", "debugoff 0") + "header port " + std::to_string(port) + R"(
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
    RunnerResult run;
    // A failing check leaves the game held; the runner's time-out ends it.
    struct Joined {
        std::thread thread;
        ~Joined()
        {
            if (thread.joinable()) thread.join();
        }
    } runner{std::thread([&] { run = RunGame(b); })};

    Tool tool;
    ASSERT_TRUE(tool.Connect(port, 15000));
    EXPECT_EQ(tool.Read(18), std::string("ZK:Torvel-Connect", 18));
    tool.Send(U32(0xCAFEBABE) + U32(0xDEADB00B) + U32(16) + U32(0));
    EXPECT_EQ(tool.Read(12), U32(0xDEAFBEAD) + U32(0xF00DBEEB) + U32(12));

    // Held at start: paused, no script running, one instance in the room.
    const PausedState start = AskState(tool);
    EXPECT_TRUE(start.paused);
    EXPECT_EQ(start.code, ~0ull);
    ASSERT_EQ(start.ids.size(), 1u);

    // The instance's record: id, object index, then x and y.
    Items record = tool.Request(7, U32(1) + U32(start.ids[0]));
    EXPECT_EQ(record.U32(), 1u);
    EXPECT_EQ(record.U32(), start.ids[0]);
    EXPECT_EQ(record.U32(), 1u);
    EXPECT_EQ(record.U32(), start.ids[0]);
    record.U32();
    EXPECT_EQ(record.Get<float>(), 10.0f);
    EXPECT_EQ(record.Get<float>(), 0.0f);

    // A breakpoint on the first instruction of the step event.
    const uint64_t step = EventAddress(tool.Request(2), "walker", 3);
    ASSERT_NE(step, 0u);
    tool.Send(U32(kMagic) + U32(44) + U32(16 + 4 + 16) + U32(9) + U32(1) + U64(step) + U32(1) + U32(0));
    tool.Send(U32(kMagic) + U32(44) + U32(16) + U32(4));

    PausedState stopped;
    for (int i = 0; i < 200 && stopped.code != step; ++i) {
        stopped = AskState(tool);
        if (stopped.code != step) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stopped.paused);
    EXPECT_EQ(stopped.code, step);
    EXPECT_EQ(stopped.pc, 0u);

    // Clear it and let the game run to its end.
    tool.Send(U32(kMagic) + U32(44) + U32(16 + 4 + 16) + U32(9) + U32(1) + U64(step) + U32(0) + U32(0));
    tool.Send(U32(kMagic) + U32(44) + U32(16) + U32(4));
    runner.thread.join();

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Between(run.output), "10\n12\n14\n16\n") << run.output;
    EXPECT_NE(run.output.find("[DbgServer]" + std::to_string(port) + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Debugger connected\n"), std::string::npos) << run.output;
}

// options.ini names the tool's address and announcement port: the runner
// announces itself there with "ZKT:Ping" datagrams until the tool connects.
TEST(DebuggerEndToEnd, OptionsIniAddressReceivesTheAnnouncement)
{
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(udp, reinterpret_cast<sockaddr*>(&a), &n);
    const int pingPort = ntohs(a.sin_port);

    const int port = FreePort();
    const std::string game = GameHeader("Announced", "debugoff 0") + "header port " + std::to_string(port) + R"(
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
    EXPECT_EQ(tool.Read(18), std::string("ZK:Torvel-Connect", 18));
    tool.Send(U32(0xCAFEBABE) + U32(0xDEADB00B) + U32(16) + U32(0));
    EXPECT_EQ(tool.Read(12), U32(0xDEAFBEAD) + U32(0xF00DBEEB) + U32(12));
    tool.Send(U32(kMagic) + U32(44) + U32(16 + 4) + U32(9) + U32(0));
    tool.Send(U32(kMagic) + U32(44) + U32(16) + U32(4));
    runner.thread.join();

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesStartingWith(run.output, "debugIP="), "debugIP=127.0.0.1 Port=" + std::to_string(pingPort) + "\n")
        << run.output;
    EXPECT_NE(run.output.find("PingIP 127.0.0.1 Port:" + std::to_string(pingPort) + "\n"), std::string::npos)
        << run.output;
}

} // namespace
