/*
 * Drives the network built-ins by name over loopback and checks how received bytes turn into
 * Networking events. Stream tests write pieces to a raw server, datagram tests send from script
 * sockets or plain OS sockets, and the reliable delivery tests build and read the datagrams byte
 * by byte at an OS peer. Events reach the shared list while a test pumps, so checks on them come
 * after a pump loop or a timed wait. A count or index into that list covers everything since it
 * was last cleared.
 */
#include "net_test_support.h"

#include "core/hash.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Keeps the payloads of type "3" events in arrival order, so a test can count data without the
// connect events mixed in.
std::vector<std::string> DataPayloads()
{
    std::vector<std::string> out;
    for (const NetEvent& e : CollectedEvents())
        if (e["type"] == "3") out.push_back(e.bytes);
    return out;
}

// A script UDP socket with reliable delivery on, and a non-blocking loopback
// datagram socket for it to talk to.
struct ReliablePair {
    int32_t sender = -1;
    // This is an OS socket outside the slot table, so FreeAllSockets does not reach it and the
    // test has to close it.
    OsSocketHandle peer = kOsInvalidSocket;
    OsSocketAddress peerAddress;
};

// Returns void because ASSERT_EQ leaves the function with a plain return. Callers wrap the call in
// ASSERT_NO_FATAL_FAILURE so that a failed bind stops them too.
void OpenReliablePair(ReliablePair* pair)
{
    pair->sender = int32_t(Net("network_create_socket_ext", {1, 0}));
    // Setting 2 turns on reliable delivery, which puts 12 bytes before the payload: checksum, type
    // and sequence number.
    Net("network_set_config", {2, pair->sender});
    pair->peer = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
    ASSERT_EQ(OsSocket_Bind(pair->peer, OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0)), 0);
    // The peer is read from inside PumpUntil. A blocking read there would stop the pumping that
    // makes the sender resend.
    OsSocket_SetNonBlocking(pair->peer, true);
    OsSocket_LocalAddress(pair->peer, pair->peerAddress);
}

// Stream bytes written in pieces to a raw server's client become these data events.
TEST_F(NetTest, StreamBytesSplitIntoFramedPackets)
{
    // The third word is the size of the whole packet, 12 header bytes plus 4 of text giving 16. In
    // an engine packet the third word counts the payload alone.
    const std::string debugPacket = U32(0xBE11C0DE) + U32(44) + U32(16) + "dbg!";
    struct Case {
        const char* name;
        // Each entry is sent on its own, with pumping in between, so the list also fixes where the
        // reads are split.
        std::vector<std::string> writes;
        std::vector<std::string> events;
    } cases[] = {
        {"empty payload", {EnginePacket("")}, {""}},
        {"two in one read", {EnginePacket("one") + EnginePacket("two")}, {"one", "two"}},
        {"split over two reads", {EnginePacket("split").substr(0, 14), EnginePacket("split").substr(14)}, {"split"}},
        {"tail after a packet", {EnginePacket("abc") + "tail5"}, {"abc", "tail5"}},
        {"raw bytes", {"plain"}, {"plain"}},
        {"debugger packet kept whole", {debugPacket}, {debugPacket}},
        {"announced size beyond any packet", {U32(0xDEADC0DE) + U32(12) + U32(0xFFFFFFF0) + "x"}, {}},
        {"debugger size below its header", {U32(0xBE11C0DE) + U32(44) + U32(4) + "rest"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the connect event of the case before would satisfy the wait for one event
        // below.
        CollectedEvents().clear();
        const int32_t server = int32_t(Net("network_create_server_raw", {0, 0, 4}));
        {
            RawClient client(PortOf(server));
            ASSERT_TRUE(PumpUntilEvents(1));
            for (const std::string& piece : c.writes) {
                client.Send(piece);
                // Lets the server read this piece before the next is written, as TCP may otherwise
                // join them. The split case cuts after 14 bytes, so the first read holds the
                // 12-byte header and "sp", and the second holds "lit".
                for (int i = 0; i < 20; ++i) Pump();
            }
            // The result is ignored because the comparison below reports what is lacking. When no
            // events are expected the condition holds at once, and the 20 pumps above are what
            // give an unwanted event time to show.
            PumpUntil([&] { return DataPayloads().size() >= c.events.size(); }, 500);
        }
        EXPECT_EQ(DataPayloads(), c.events);
        FreeAllSockets();
    }
}

TEST_F(NetTest, UdpSendsWithAndWithoutHeaderAndReportsSender)
{
    const int32_t a = int32_t(Net("network_create_socket_ext", {1, 0}));
    const int32_t b = int32_t(Net("network_create_socket_ext", {1, 0}));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const int32_t buffer = BufferWith("ping");
    // The return value counts the header: 12 bytes plus 4 of payload make 16. The raw call sends
    // the 4 bytes alone, yet both arrive as "ping" because the receiver strips a header when it
    // finds one.
    EXPECT_EQ(Net("network_send_udp", {a, "127.0.0.1", PortOf(b), buffer, 4}), 16);
    EXPECT_EQ(Net("network_send_udp_raw", {a, "localhost", PortOf(b), buffer, 4}), 4);
    EXPECT_EQ(Net("network_send_udp", {a, "", PortOf(b), buffer, 4}), -1);
    // The send to an empty address failed, so two events are expected from three calls.
    ASSERT_TRUE(PumpUntilEvents(2));
    for (const NetEvent& e : CollectedEvents()) {
        EXPECT_EQ(e["id"], std::to_string(b));
        EXPECT_EQ(e.bytes, "ping");
        EXPECT_EQ(e["ip"], "127.0.0.1");
        EXPECT_EQ(e["port"], std::to_string(PortOf(a)));
    }
    // A datagram whose header claims more than it carries delivers what is there.
    const int32_t lying = BufferWith(U32(0xDEADC0DE) + U32(12) + U32(1000) + "xy");
    // The size is 12 header bytes plus the 2 bytes of "xy", while the header announces 1000.
    EXPECT_EQ(Net("network_send_udp_raw", {a, "127.0.0.1", PortOf(b), lying, 14}), 14);
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(CollectedEvents()[2].bytes, "xy");

    // An empty datagram is delivered as an empty piece and does not hold up the next.
    const int32_t none = BufferWith("");
    EXPECT_EQ(Net("network_send_udp_raw", {a, "127.0.0.1", PortOf(b), none, 0}), 0);
    EXPECT_EQ(Net("network_send_udp_raw", {a, "127.0.0.1", PortOf(b), buffer, 4}), 4);
    // Events were not cleared, so the empty datagram is the fourth, at index 3, and the "ping"
    // after it the fifth.
    ASSERT_TRUE(PumpUntilEvents(5));
    EXPECT_EQ(CollectedEvents()[3]["size"], "0");
    EXPECT_EQ(CollectedEvents()[4].bytes, "ping");
    DeleteBuffer(none);
    DeleteBuffer(buffer);
    DeleteBuffer(lying);
}

TEST_F(NetTest, DatagramServerDeliversFromAnySender)
{
    const int32_t server = int32_t(Net("network_create_server", {1, 0, 4}));
    ASSERT_GE(server, 0);
    OsSocketHandle sender = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
    const OsSocketAddress to = OsSocketAddress_Loopback(OsSocketFamily::IPv4, uint16_t(PortOf(server)));
    OsSocket_SendTo(sender, "", 0, to);  // an empty datagram must not hold up the rest
    const std::string packet = EnginePacket("udp!");
    OsSocket_SendTo(sender, packet.data(), packet.size(), to);
    ASSERT_TRUE(PumpUntilEvents(1));
    // Index 0 shows that the empty datagram posted no event on this server, unlike the raw empty
    // send between two script sockets.
    EXPECT_EQ(CollectedEvents()[0].bytes, "udp!");
    // The event carries the server's own id, since datagram senders get no slot of their own here.
    EXPECT_EQ(CollectedEvents()[0]["id"], std::to_string(server));
    OsSocket_Close(sender);
}

// A reliable datagram as another process would send it.
std::string ReliableDatagram(uint32_t type, uint32_t sequence, const std::string& payload)
{
    // The checksum covers type, sequence and payload but not itself. With the 7 bytes of "payload"
    // the body is 15 bytes and the datagram 19.
    std::string body = U32(type) + U32(sequence) + payload;
    return U32(CRC32_Block(body.data(), int32_t(body.size()))) + body;
}

TEST_F(NetTest, ReliableUdpChecksDeduplicatesAndAcknowledges)
{
    const int32_t receiver = int32_t(Net("network_create_socket_ext", {1, 0}));
    Net("network_set_config", {2, receiver});
    OsSocketHandle peer = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
    ASSERT_EQ(OsSocket_Bind(peer, OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0)), 0);
    OsSocket_SetNonBlocking(peer, true);
    const OsSocketAddress to = OsSocketAddress_Loopback(OsSocketFamily::IPv4, uint16_t(PortOf(receiver)));
    auto send = [&](const std::string& d) { OsSocket_SendTo(peer, d.data(), d.size(), to); };

    // Capture has to start before the pumping, because the log lines are written while the
    // receiver handles the datagrams.
    CaptureStdout();
    const std::string data = ReliableDatagram(1, 77, "payload");
    send(data);
    send(data);
    std::string corrupted = ReliableDatagram(1, 78, "payload");
    // Flipping the lowest bit turns the final "d" into "e" after the checksum was computed, so the
    // two no longer agree.
    corrupted.back() ^= 1;
    send(corrupted);
    // The checksum is valid here, so the datagram passes that check and is refused for its type.
    send(ReliableDatagram(9, 79, ""));
    // Three bytes are fewer than the checksum alone takes.
    send("abc");
    // A full datagram without payload has 12 bytes. Cutting it to 10 leaves half of the sequence
    // number.
    send(ReliableDatagram(1, 80, "").substr(0, 10));
    for (int i = 0; i < 20; ++i) Pump();
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(DataPayloads(), std::vector<std::string>{"payload"});
    // The expected text stops at the colon because the system chose the peer's port.
    EXPECT_NE(log.find("Already received packet 77 from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find("RELY: crc on incoming packet from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find("(unknown type).  discarding!"), std::string::npos);

    // Within about a second the receiver acknowledges 77, once.
    std::string ack;
    ASSERT_TRUE(PumpUntil(
        [&] {
            char bytes[256];
            const int64_t n = OsSocket_RecvFrom(peer, bytes, sizeof(bytes), nullptr);
            if (n > 0) ack.assign(bytes, size_t(n));
            return n > 0;
        },
        2500));
    // 12 header bytes and one 4-byte sequence number make 16. A second entry for the repeated
    // datagram would make 20.
    ASSERT_EQ(ack.size(), 16u);
    EXPECT_EQ(ack.substr(4, 4), U32(2));
    EXPECT_EQ(ack.substr(12), U32(77));
    // The checksum covers the 12 bytes after it, the same rule ReliableDatagram follows.
    EXPECT_EQ(ack.substr(0, 4), U32(CRC32_Block(ack.data() + 4, 12)));
    OsSocket_Close(peer);
}

TEST_F(NetTest, ReliableUdpResendsUntilAcknowledged)
{
    ReliablePair pair;
    ASSERT_NO_FATAL_FAILURE(OpenReliablePair(&pair));
    const int32_t sender = pair.sender;
    const OsSocketHandle peer = pair.peer;
    const OsSocketAddress peerAddress = pair.peerAddress;

    const int32_t empty = BufferWith("");
    // With reliable delivery on, an empty payload returns -4.
    EXPECT_EQ(Net("network_send_udp", {sender, "127.0.0.1", peerAddress.port, empty, 0}), -4);
    const int32_t buffer = BufferWith("again");
    // The return value here is the payload size alone, whereas the same call without reliable
    // delivery also counts its 12 header bytes.
    EXPECT_EQ(Net("network_send_udp", {sender, "127.0.0.1", peerAddress.port, buffer, 5}), 5);

    std::vector<std::string> got;
    auto receive = [&] {
        char bytes[256];
        const int64_t n = OsSocket_RecvFrom(peer, bytes, sizeof(bytes), nullptr);
        if (n > 0) got.emplace_back(bytes, size_t(n));
    };
    // Two datagrams are expected although the first call returned -4, and "again" is taken from
    // the second. The 500 ms limit ends well before the first resend is due.
    ASSERT_TRUE(PumpUntil([&] { receive(); return got.size() >= 2; }, 500));
    const std::string first = got[1];
    EXPECT_EQ(first.substr(12), "again");
    // No acknowledgement: the packet comes again after three seconds.
    ASSERT_TRUE(PumpUntil([&] { receive(); return got.size() >= 3; }, 4500));
    // Both packets are still unacknowledged, so either may be the first to come again.
    EXPECT_TRUE(got[2] == first || got[2] == got[0]);

    // Acknowledging both sequence numbers ends the resending.
    const uint32_t s0 = ReadU32LE(reinterpret_cast<const uint8_t*>(got[0].data() + 8));
    // The sequence number sits at offset 8, behind the checksum and the type.
    const uint32_t s1 = ReadU32LE(reinterpret_cast<const uint8_t*>(first.data() + 8));
    // The payload lists the sequence numbers being acknowledged. 5000 is the sequence number of
    // this datagram itself.
    const std::string ack = ReliableDatagram(2, 5000, U32(s0) + U32(s1));
    OsSocket_SendTo(peer, ack.data(), ack.size(), OsSocketAddress_Loopback(OsSocketFamily::IPv4, uint16_t(PortOf(sender))));
    for (int i = 0; i < 20; ++i) Pump();
    got.clear();
    // The condition is never true, so this listens for the full 3.3 seconds, longer than the
    // three-second resend interval.
    PumpUntil([&] { receive(); return false; }, 3300);
    for (const std::string& d : got) EXPECT_EQ(d.substr(4, 4), U32(2));  // only acknowledgements of our ack
    DeleteBuffer(empty);
    DeleteBuffer(buffer);
    OsSocket_Close(peer);
}

} // namespace

namespace {

TEST_F(NetTest, ReliableUdpGivesUpOldestPacketBeyondPerDestinationLimit)
{
    ReliablePair pair;
    ASSERT_NO_FATAL_FAILURE(OpenReliablePair(&pair));
    const int32_t sender = pair.sender;
    const OsSocketHandle peer = pair.peer;
    const OsSocketAddress peerAddress = pair.peerAddress;

    const int32_t buffer = BufferWith("0000");
    // The bound is inclusive, so 1025 packets are sent, one more than the limit of 1024, and the
    // packet holding 0 is given up.
    for (uint32_t i = 0; i <= 1024; ++i) {
        std::memcpy(GetBuffer(buffer)->data, U32(i).data(), 4);
        ASSERT_EQ(Net("network_send_udp", {sender, "127.0.0.1", peerAddress.port, buffer, 4}), 4);
        char drain[64];
        // Emptying the peer's queue after each send keeps first transmissions from being taken for
        // resends later. The loop ends only because the peer is non-blocking.
        while (OsSocket_RecvFrom(peer, drain, sizeof(drain), nullptr) > 0) {
        }
    }
    // The first resend is the oldest packet still kept: the second one sent.
    std::string resent;
    ASSERT_TRUE(PumpUntil(
        [&] {
            char bytes[64];
            const int64_t n = OsSocket_RecvFrom(peer, bytes, sizeof(bytes), nullptr);
            if (n > 0) resent.assign(bytes, size_t(n));
            return n > 0;
        },
        4500));
    EXPECT_EQ(resent.substr(12), U32(1));
    DeleteBuffer(buffer);
    OsSocket_Close(peer);
}

} // namespace

namespace {

// The senders' records outlive the sockets: a socket that takes a freed id
// treats what the old one received from the same sender as repeats.
TEST_F(NetTest, ReliableUdpRecordsOutliveTheSocket)
{
    OsSocketHandle peer = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
    ASSERT_EQ(OsSocket_Bind(peer, OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0)), 0);
    // Both rounds send these same bytes from the same bound socket, so sender address and sequence
    // number match.
    const std::string body = U32(1) + U32(5) + "five";
    const std::string datagram = U32(CRC32_Block(body.data(), int32_t(body.size()))) + body;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CollectedEvents().clear();
        const int32_t receiver = int32_t(Net("network_create_socket_ext", {1, 0}));
        // The table is empty at the start of each round, so the new socket gets slot 0 both times.
        // The test depends on that reuse.
        ASSERT_EQ(receiver, 0);
        Net("network_set_config", {2, receiver});
        CaptureStdout();
        OsSocket_SendTo(peer, datagram.data(), datagram.size(),
                        OsSocketAddress_Loopback(OsSocketFamily::IPv4, uint16_t(PortOf(receiver))));
        // The second round has no event to wait for, so it pumps a fixed number of times and then
        // checks that the list stayed empty.
        if (round == 0) {
            ASSERT_TRUE(PumpUntilEvents(1));
            EXPECT_EQ(CollectedEvents()[0].bytes, "five");
        } else {
            for (int i = 0; i < 20; ++i) Pump();
            EXPECT_TRUE(CollectedEvents().empty());
        }
        const std::string log = GetCapturedStdout();
        // Compares two truth values: the repeat message must be absent in round 0 and present in
        // round 1.
        EXPECT_EQ(log.find("Already received packet 5 from 127.0.0.1:") != std::string::npos, round == 1) << log;
        Net("network_destroy", {receiver});
    }
    OsSocket_Close(peer);
}

} // namespace
