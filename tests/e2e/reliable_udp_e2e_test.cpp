// Reliable UDP through the runner: a game's reliable socket sends a
// datagram with the checksummed, numbered header; a loopback peer's data
// packet reaches the game once even when it comes twice, the repeat being
// logged; the game acknowledges the packet once, within about a second.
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

#include "debugger_tool.h"
#include "game_snippets.h"

namespace {

std::string Le32(uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

uint32_t Word(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// CRC-32 (reflected 0xEDB88320) started at all ones and not inverted at the end.
uint32_t Crc(const char* bytes, int32_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (int32_t i = 0; i < size; ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

std::string Packet(uint32_t type, uint32_t sequence, const std::string& payload)
{
    const std::string body = Le32(type) + Le32(sequence) + payload;
    return Le32(Crc(body.data(), int32_t(body.size()))) + body;
}

// The game sends "hello" reliably to the port, prints each datagram's text it
// receives and ends after two and a half seconds.
std::string ReliableGame(int port)
{
    return GameHeader("Reliable", "speed 60") + R"(
code net_create
    push.i 0
    pop.v.i global.frames
)" + Value("network_create_socket", {Int(1)}) + "    pop.v.v global.sock\n" +
           Call("network_set_config", {Int(2), "push.v global.sock\n"}) +
           Value("buffer_create", {Int(16), Int(1), Int(1)}) + "    pop.v.v global.buf\n" +
           Call("buffer_write", {"push.v global.buf\n", Int(13), Text("hello")}) +
           Print(Value("network_send_udp", {"push.v global.sock\n", Text("127.0.0.1"), Int(port),
                                            "push.v global.buf\n", Int(5)})) +
           R"(    exit.i
end

code net_async
)" + Print(Value("buffer_read", {Value("ds_map_find_value", {"push.v builtin.async_load\n", Text("buffer")}),
                                 Int(13)})) +
           R"(    exit.i
end

code net_step
)" + CountFrame() + UnlessFrame(150, "going") + GameEnd(0) + R"(going:
    exit.i
end

object net
    event 0 0 net_create
    event 3 0 net_step
    event 7 68 net_async
end

room first
    instance net 0 0
end
)";
}

TEST(ReliableUdpEndToEnd, DataArrivesOnceAndIsAcknowledgedOnce)
{
    int port = 0;
    const int udp = BindLoopbackUdp(&port);
    ASSERT_GE(udp, 0);

    GameBuilder b;
    GameDescription_Parse(ReliableGame(port), b);
    RunnerResult run;
    std::thread runner([&] { run = RunGame(b); });

    // The game's datagram: checksum over the rest, type 1, a sequence number, the payload.
    auto receive = [&](sockaddr_in* from, int milliseconds) {
        pollfd p{udp, POLLIN, 0};
        if (poll(&p, 1, milliseconds) != 1) return std::string();
        char bytes[256];
        socklen_t size = sizeof *from;
        const ssize_t got = recvfrom(udp, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(from), &size);
        return got > 0 ? std::string(bytes, size_t(got)) : std::string();
    };
    sockaddr_in game{};
    const std::string hello = receive(&game, 15000);
    ASSERT_EQ(hello.size(), 17u);
    EXPECT_EQ(Word(hello, 0), Crc(hello.data() + 4, 13));
    EXPECT_EQ(Word(hello, 4), 1u);
    EXPECT_EQ(hello.substr(12), "hello");

    // The peer's packet 41, sent twice, then the acknowledgement of the game's.
    const std::string data = Packet(1, 41, "back");
    for (int i = 0; i < 2; ++i)
        sendto(udp, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&game), sizeof game);
    const std::string ack = Packet(2, 42, Le32(Word(hello, 8)));
    sendto(udp, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&game), sizeof game);

    // The game acknowledges 41 once (and, in turn, our acknowledgement 42).
    std::string acknowledged;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < end) {
        sockaddr_in from{};
        const std::string got = receive(&from, 100);
        if (got.size() >= 12 && Word(got, 4) == 2) {
            EXPECT_EQ(Word(got, 0), Crc(got.data() + 4, int32_t(got.size() - 4)));
            for (size_t at = 12; at + 4 <= got.size(); at += 4) acknowledged += std::to_string(Word(got, at)) + " ";
        }
    }
    EXPECT_EQ(acknowledged, "41 42 ");
    runner.join();
    close(udp);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesAmong(run.output, {"5", "back", "hello"}), "5\nback\n") << run.output;
    EXPECT_NE(run.output.find("Already received packet 41 from 127.0.0.1:"), std::string::npos) << run.output;
}

} // namespace
