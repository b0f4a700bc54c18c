/*
 * Checks address parsing, then runs real sockets over the loopback interface. A sender socket
 * sends peer bytes and relay messages to a socket owned by UdpTransport; polling reads them and
 * passes each one to one of the two callbacks of Collector, which records what the test compares.
 * The remaining tests claim a port twice, through bare sockets and through restarted sessions, to
 * see when it is held and when it is free. Sockets are first bound to port 0, so the system picks
 * a free port and no fixed number can clash.
 */
#include "fake_game.h"
#include "rollback/rollback_session.h"
#include "rollback/udp_relay_msg.h"
#include "rollback/udp_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) | (static_cast<uint32_t>(c) << 16) |
           (static_cast<uint32_t>(d) << 24);
}

TEST(RollbackAddressText, ParsingWithAndWithoutPort) {
    uint32_t ip = 0;
    uint16_t port = 0;
    ASSERT_TRUE(ParseAddressWithPort("10.0.0.7:7000", &ip, &port));
    EXPECT_EQ(ip, Ip(10, 0, 0, 7));
    EXPECT_EQ(port, 7000);
    // A port too large for 16 bits wraps instead of failing: 70000 - 65536 = 4464.
    ASSERT_TRUE(ParseAddressWithPort("localhost:70000", &ip, &port));
    EXPECT_EQ(ip, Ip(127, 0, 0, 1));
    EXPECT_EQ(port, 4464);
    EXPECT_FALSE(ParseAddressWithPort("10.0.0.7", &ip, &port));
    EXPECT_FALSE(ParseAddressWithPort("10.0.0.7:99999999999999999999", &ip, &port));
    EXPECT_FALSE(ParseAddress("", &ip));
    ASSERT_TRUE(ParseAddress("localhost", &ip));
    EXPECT_EQ(ip, Ip(127, 0, 0, 1));
    EXPECT_EQ(RollbackAddress_Text(Ip(10, 0, 0, 7)), "10.0.0.7");
}

// Copies the bytes of each peer message, so the checks do not depend on the receive buffer after
// the callback returns.
struct Collector : UdpTransport::Callbacks {
    std::vector<std::vector<uint8_t>> peer;
    std::vector<uint8_t> relayKinds;
    RollbackAddress lastFrom;
    void OnMsg(const RollbackAddress& from, const uint8_t* bytes, int length) override {
        lastFrom = from;
        peer.emplace_back(bytes, bytes + length);
    }
    void OnRelayMsg(const RollbackAddress&, const UdpRelayMsg& msg, int) override { relayKinds.push_back(msg.hdr.kind); }
};

TEST(UdpTransportLoopback, OnePollDeliversEveryWaitingDatagramInOrder) {
    auto receiverSocket = std::make_unique<UdpSocket>(0);
    ASSERT_TRUE(receiverSocket->Valid());
    // Read before the socket is moved into the transport, because receiverSocket is empty
    // afterwards.
    const uint16_t receiverPort = receiverSocket->BoundPort();
    ASSERT_NE(receiverPort, 0);
    UdpSocket sender(0);
    ASSERT_TRUE(sender.Valid());

    PollList poll;
    Collector collector;
    UdpTransport transport;
    transport.Init(std::move(receiverSocket), poll, &collector);
    ASSERT_EQ(poll.size(), 1u);

    RollbackAddress to;
    to.ip = Ip(127, 0, 0, 1);
    to.port = receiverPort;
    const uint8_t one[] = {1, 2, 3};
    const uint8_t two[] = {4};
    // 100 bytes more than the receive buffer holds, to show that the excess is cut and the
    // datagram still delivered.
    std::vector<uint8_t> big(kUdpReceiveBuffer + 100, 9);
    sender.SendTo(one, sizeof one, 0, to);
    sender.SendTo(two, sizeof two, 0, to);
    sender.SendTo(big.data(), static_cast<int>(big.size()), 0, to);
    UdpRelayMsg ping(kRelayPing);
    uint8_t bytes[kRelayMaxDatagram];
    sender.SendTo(bytes, UdpRelayMsg_Write(ping, bytes, sizeof bytes), 0, to);
    // A full game-state slice fits the receive buffer whole.
    UdpRelayMsg slice(kRelayStateResponse);
    slice.u.state_response.num_slices = 1;
    slice.u.state_response.length = kMaxGameStateSliceSize;
    sender.SendTo(bytes, UdpRelayMsg_Write(slice, bytes, sizeof bytes), 0, to);

    // Loopback delivery may lag behind the send, so polling repeats until all five datagrams are
    // in. The limit of 200 rounds with 2 ms sleeps, about 400 ms, keeps a lost datagram from
    // hanging the test.
    for (int i = 0; i < 200 && collector.peer.size() + collector.relayKinds.size() < 5; ++i) {
        transport.Poll();
        if (collector.peer.size() + collector.relayKinds.size() < 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ASSERT_EQ(collector.peer.size(), 3u);
    EXPECT_EQ(collector.peer[0], std::vector<uint8_t>(one, one + 3));
    EXPECT_EQ(collector.peer[1], std::vector<uint8_t>(two, two + 1));
    EXPECT_EQ(collector.peer[2].size(), static_cast<size_t>(kUdpReceiveBuffer));  // cut
    EXPECT_EQ(collector.lastFrom.ip, Ip(127, 0, 0, 1));
    EXPECT_EQ(collector.lastFrom.port, sender.BoundPort());
    EXPECT_EQ(collector.relayKinds, (std::vector<uint8_t>{kRelayPing, kRelayStateResponse}));
    EXPECT_EQ(transport.packets_received, 5u);
}

TEST(UdpTransportLoopback, ABoundPortIsNotSharedAndNoOtherPortIsTried) {
    UdpSocket first(0);
    ASSERT_TRUE(first.Valid());
    UdpSocket second(first.BoundPort());
    EXPECT_FALSE(second.Valid());
    EXPECT_EQ(second.BoundPort(), 0);
    uint8_t buffer[16];
    RollbackAddress from;
    EXPECT_EQ(second.RecvFrom(buffer, &from, sizeof buffer), -1);
}

TEST(UdpTransportLoopback, ARestartedSessionGetsItsPortBack) {
    uint16_t port = 0;
    {
        // Lives only in this block: its port number is kept while the socket itself closes,
        // leaving the port free for the session.
        UdpSocket probe(0);
        ASSERT_TRUE(probe.Valid());
        port = probe.BoundPort();
    }
    FakeGame game;
    StartSpectatorSession(&game, port, 2, 2, "127.0.0.1", 1);
    // Starting again without a close in between must release the first session's port before
    // binding it anew.
    StartSpectatorSession(&game, port, 2, 2, "127.0.0.1", 1);
    // The port is held, by the second session.
    UdpSocket probe(port);
    EXPECT_FALSE(probe.Valid());
    Rollback_Close();
    UdpSocket after(port);
    EXPECT_TRUE(after.Valid());
}

}  // namespace
