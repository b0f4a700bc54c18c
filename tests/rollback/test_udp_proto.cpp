/*
 * Runs two protocol endpoints against each other over an in-memory network and checks the wire
 * format of their messages. Step moves the manual clock, then polls side A and side B; each Side
 * hands arriving datagrams to its endpoint and collects the resulting events until a test clears
 * them. The network's filter sees a datagram before delivery: it can change the bytes, and
 * returning false drops it. Tests that need a running connection call Connect first and disturb
 * the network afterwards. LearnToForge must run before Deliver, which needs the magic and sequence
 * number it records.
 */
#include "memory_network.h"
#include "rollback/udp_msg.h"
#include "rollback/udp_proto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One side of a direct connection: transport, endpoint, and the routing of
// datagrams to the endpoint that handles them.
struct Side : UdpTransport::Callbacks {
    PollList poll;
    UdpTransport transport;
    UdpProtocol endpoint;
    ConnectStatus status[UDP_MSG_MAX_PLAYERS] = {};
    int join[UDP_MSG_MAX_PLAYERS] = {};
    std::vector<UdpProtocol::Event> events;
    int strays = 0;

    Side(MemoryNetwork& network, RollbackAddress self, RollbackAddress peer, int queue) {
        // The transport is given `this` for its callbacks, so a Side must stay where it was
        // constructed.
        transport.Init(std::make_unique<MemorySocket>(network, self), poll, this);
        endpoint.Init(&transport, poll, queue, peer.ip, peer.port, status, join, 0);
        // These two settings fix later figures: a notice after 750 ms of silence leaves 5000 - 750
        // = 4250 ms to the disconnect.
        endpoint.SetDisconnectTimeout(5000);
        endpoint.SetDisconnectNotifyStart(750);
    }
    void OnMsg(const RollbackAddress& from, const uint8_t* bytes, int length) override {
        if (endpoint.HandlesMsg(from, bytes, length)) endpoint.OnMsg(bytes, length);
        else strays++;
    }
    void OnRelayMsg(const RollbackAddress&, const UdpRelayMsg&, int) override {}
    void Poll() {
        for (PollSink* sink : poll) sink->Poll();
        // Events are drained after the sinks, so those raised by this poll are collected by it
        // too.
        UdpProtocol::Event e;
        while (endpoint.GetEvent(e)) events.push_back(e);
    }
    std::vector<UdpProtocol::Event::Type> Types() const {
        std::vector<UdpProtocol::Event::Type> types;
        for (const auto& e : events) types.push_back(e.type);
        return types;
    }
};

struct EndpointPair : ::testing::Test {
    ManualClock clock;
    MemoryNetwork network;
    RollbackAddress a = TestAddress(1, 7000);
    RollbackAddress b = TestAddress(2, 7001);
    Side sideA{network, a, b, 1};
    Side sideB{network, b, a, 0};

    void Step(uint32_t ms = 5) {
        clock.Advance(ms);
        // A goes first: B can answer A's datagrams in this Step at the earliest, and A reads the
        // answer in the next.
        sideA.Poll();
        sideB.Poll();
    }
    // The magic B knows A by and A's current sequence number, learned by
    // watching A's traffic for a while (LearnToForge), so that Deliver can
    // send B messages as A would, less their last `cut` bytes.
    uint16_t magic = 0;
    uint16_t seq = 0;
    void LearnToForge() {
        network.filter = [this](const RollbackAddress& from, const RollbackAddress&, std::vector<uint8_t>& bytes) {
            if (from == a) {
                // Header fields of two bytes are low byte first: magic at 5, sequence number at 7.
                // The last datagram seen wins.
                magic = static_cast<uint16_t>(bytes[5] | (bytes[6] << 8));
                seq = static_cast<uint16_t>(bytes[7] | (bytes[8] << 8));
            }
            return true;
        };
        // 300 ms is meant to be long enough for A to send something of its own; the assertion
        // below fails if it did not.
        Step(300);
        // This also removes a filter the test had set before.
        network.filter = nullptr;
        ASSERT_NE(magic, 0);
    }
    void Deliver(UdpMsg& msg, int cut = 0) {
        // A's latest number again: B accepts an equal one, while the older seq - 2 used further
        // down counts as out of order.
        msg.hdr.sequence_number = seq;
        msg.hdr.magic = magic;
        uint8_t bytes[700];
        const int length = UdpMsg_Write(msg, bytes, sizeof bytes);
        // Goes straight into the network, past A's socket, so A's own sequence number does not
        // move.
        network.Send(a, b, bytes, length - cut);
    }
    void Connect() {
        sideA.endpoint.Synchronize();
        sideB.endpoint.Synchronize();
        for (int i = 0; i < 2000 && !(sideA.endpoint.IsRunning() && sideB.endpoint.IsRunning()); ++i) Step();
        ASSERT_TRUE(sideA.endpoint.IsRunning());
        ASSERT_TRUE(sideB.endpoint.IsRunning());
    }
};

GameInput Input(int generation, int frame, uint8_t a, uint8_t b) {
    const uint8_t bytes[2] = {a, b};
    GameInput input;
    input.Init(bytes, 2);
    input.generation = generation;
    input.frame = frame;
    return input;
}

TEST_F(EndpointPair, FiveRoundTripsSynchronise) {
    Connect();
    using T = UdpProtocol::Event;
    // Five round trips give four Synchronizing events, since the fifth is reported as
    // Synchronized; hence the indices 1 to 4 below, each equal to its count.
    const std::vector<T::Type> expected = {T::Connected, T::Synchronizing, T::Synchronizing, T::Synchronizing,
                                           T::Synchronizing, T::Synchronized};
    EXPECT_EQ(sideA.Types(), expected);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(sideA.events[static_cast<size_t>(i)].count, i);
        EXPECT_EQ(sideA.events[static_cast<size_t>(i)].total, 5);
    }
}

TEST_F(EndpointPair, AWrongSyncReplyIsIgnoredAndTheRequestRepeatedAfterTwoSeconds) {
    int corrupted = 0;
    network.filter = [&](const RollbackAddress& from, const RollbackAddress&, std::vector<uint8_t>& bytes) {
        // 16 bytes is a whole sync reply: a 12-byte header, then from byte 12 the echoed value,
        // which must match A's request.
        if (from == b && bytes.size() == 16 && bytes[9] == kMsgSyncReply && corrupted < 1) {
            bytes[12] ^= 0x55;  // a reply to some other request
            corrupted++;
        }
        return !(from == b && bytes[9] == kMsgSyncRequest);  // B only answers
    };
    const uint32_t start = g_testNow;
    sideA.endpoint.Synchronize();
    Step();
    Step();
    EXPECT_TRUE(sideA.events.empty());
    // Still inside the two seconds, so no repeat may have been answered yet.
    clock.Advance(1500);
    Step();
    EXPECT_TRUE(sideA.events.empty());
    for (int i = 0; i < 200 && sideA.events.empty(); ++i) Step(20);
    ASSERT_FALSE(sideA.events.empty());
    EXPECT_EQ(sideA.events[0].type, UdpProtocol::Event::Connected);
    EXPECT_GT(g_testNow, start + 2000u);
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_TRUE(sideA.endpoint.IsRunning());
}

TEST_F(EndpointPair, InputsArriveOnceAndInOrderOverALossyReorderingNetwork) {
    Connect();
    network.lossPercent = 30;
    network.baseDelayMs = 10;
    // Jitter well above the 16 ms between sends lets later datagrams overtake earlier ones.
    network.jitterMs = 60;
    std::vector<GameInput> sent;
    for (int f = 0; f < 300; ++f) {
        // The first byte holds for seven frames and the second follows a three-frame cycle, mixing
        // repeated and changed inputs.
        const GameInput input = Input(0, f, static_cast<uint8_t>(f / 7), static_cast<uint8_t>(f % 3 == 0 ? 0x81 : 0));
        sent.push_back(input);
        sideA.endpoint.SendInput(input);
        Step(16);
    }
    network.lossPercent = 0;
    // 6.4 seconds without loss, for the last inputs to be resent and acknowledged.
    for (int i = 0; i < 400; ++i) Step(16);

    std::vector<GameInput> received;
    for (const auto& e : sideB.events) {
        if (e.type == UdpProtocol::Event::Input) received.push_back(e.input);
    }
    // An equal count rules out losses and duplicates; the comparison by index below checks the
    // order.
    ASSERT_EQ(received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].frame, sent[i].frame);
        EXPECT_EQ(received[i].generation, 0);
        EXPECT_TRUE(received[i].Equal(sent[i])) << i;
    }
    // Everything was acknowledged in the end.
    EXPECT_EQ(sideA.endpoint.PendingOutputSize(), 0u);
}

TEST_F(EndpointPair, ALongUnacknowledgedRunIsSpreadOverMessagesUnderTheBitBound) {
    Connect();
    // B hears nothing from A for a while: A's pending run grows past what one message holds.
    bool blocked = true;
    std::vector<size_t> sizes;
    network.filter = [&](const RollbackAddress& from, const RollbackAddress&, std::vector<uint8_t>& bytes) {
        // Recorded before the drop decision, so blocked messages are measured too.
        if (from == a && bytes[9] == kMsgInput) sizes.push_back(bytes.size());
        return !(blocked && from == a);
    };
    for (int f = 0; f < 400; ++f) {
        // Both bytes change with each frame, so no frame shrinks to an "unchanged" mark.
        uint8_t noise = static_cast<uint8_t>(f * 97 + 13);
        sideA.endpoint.SendInput(Input(0, f, noise, static_cast<uint8_t>(~noise)));
        // Only the clock moves; neither side is polled, so no acknowledgement trims the run.
        clock.Advance(1);
    }
    blocked = false;
    for (int i = 0; i < 400; ++i) Step(50);
    // 63 bytes of fixed part plus 512 bytes, or 4096 bits, of encoded input.
    for (size_t size : sizes) EXPECT_LE(size, 63u + 512u);
    int inputs = 0;
    for (const auto& e : sideB.events) inputs += e.type == UdpProtocol::Event::Input ? 1 : 0;
    EXPECT_EQ(inputs, 400);
    EXPECT_EQ(sideA.endpoint.PendingOutputSize(), 0u);
}

TEST_F(EndpointPair, SilenceInterruptsResumesAndDisconnectsOnce) {
    Connect();
    bool silent = true;
    network.filter = [&](const RollbackAddress& from, const RollbackAddress&, std::vector<uint8_t>&) {
        return !(silent && from == b);
    };
    sideA.events.clear();
    for (int i = 0; i < 80; ++i) Step(10);  // 800 ms
    ASSERT_EQ(sideA.events.size(), 1u);
    EXPECT_EQ(sideA.events[0].type, UdpProtocol::Event::Interrupted);
    EXPECT_EQ(sideA.events[0].disconnect_timeout, 4250);
    silent = false;
    for (int i = 0; i < 30; ++i) Step(10);
    ASSERT_GE(sideA.events.size(), 2u);
    EXPECT_EQ(sideA.events[1].type, UdpProtocol::Event::Resumed);
    silent = true;
    sideA.events.clear();
    // Seven seconds of silence runs two past the timeout, enough for a repeated disconnect to show
    // up in the count.
    for (int i = 0; i < 700; ++i) Step(10);
    int disconnects = 0;
    for (const auto& e : sideA.events) disconnects += e.type == UdpProtocol::Event::Disconnected ? 1 : 0;
    EXPECT_EQ(disconnects, 1);
}

// Datagrams a broken or hostile peer could send: all are dropped without
// effect and without stopping the program.
TEST_F(EndpointPair, MalformedAndForgedMessagesAreDropped) {
    Connect();
    sideA.endpoint.SendInput(Input(0, 0, 4, 4));
    Step(1);
    sideB.events.clear();
    LearnToForge();
    auto deliver = [this](UdpMsg& msg, int cut) { Deliver(msg, cut); };

    UdpMsg skipAhead(kMsgInput);
    skipAhead.u.input.generation = 0;
    skipAhead.u.input.start_frame = 50;  // only frame 0 arrived
    skipAhead.u.input.input_size = 2;
    skipAhead.u.input.num_bits = 1;
    skipAhead.u.input.ack_frame = -1;
    deliver(skipAhead, 0);

    UdpMsg truncatedBits(kMsgInput);
    truncatedBits.u.input.generation = 0;
    truncatedBits.u.input.start_frame = 1;
    truncatedBits.u.input.input_size = 2;
    truncatedBits.u.input.num_bits = 3;  // "changed, mode 2" and then nothing
    // Low bit first: 1 says changed, the next two, 10, say mode 2, and the three bits are used up
    // before a value.
    truncatedBits.u.input.bits[0] = 0b101;
    truncatedBits.u.input.ack_frame = -1;
    deliver(truncatedBits, 0);

    UdpMsg badSize(kMsgInput);
    badSize.u.input.num_bits = 1;
    badSize.u.input.input_size = 31;
    deliver(badSize, 0);

    UdpMsg shortAck(kMsgInputAck);
    // 17 of the 20 bytes arrive; the parser wants the exact length.
    deliver(shortAck, 3);

    UdpMsg keepAlive(kMsgKeepAlive);
    keepAlive.hdr.magic = magic;
    // Written out by hand because Deliver would stamp the current sequence number. The cast keeps
    // the subtraction within 16 bits if seq has just wrapped.
    keepAlive.hdr.sequence_number = static_cast<uint16_t>(seq - 2);  // older than the last one: out of order
    uint8_t bytes[12];
    UdpMsg_Write(keepAlive, bytes, sizeof bytes);
    network.Send(a, b, bytes, 12);

    const uint8_t garbage[5] = {1, 2, 3, 4, 5};
    network.Send(a, b, garbage, sizeof garbage);
    Step(1);
    for (const auto& e : sideB.events) EXPECT_NE(e.type, UdpProtocol::Event::Input);

    // The connection still works afterwards.
    sideA.endpoint.SendInput(Input(0, 1, 9, 9));
    Step(1);
    ASSERT_FALSE(sideB.events.empty());
    EXPECT_EQ(sideB.events.back().type, UdpProtocol::Event::Input);
    EXPECT_EQ(sideB.events.back().input.frame, 1);
    // Frame 1 decodes to the genuine value, so the truncated message for the same frame left
    // nothing behind.
    EXPECT_EQ(sideB.events.back().input.bits[0], 9);
}

// A quality reply carries back the time of the ping it answers; a peer may
// send any. A reply from two billion milliseconds ago is a round trip that
// long: the local side is then tens of millions of frames ahead, never
// wrapped round to behind.
TEST_F(EndpointPair, AForgedQualityReplyPutsTheLocalSideFarAheadWithoutWrappingRound) {
    Connect();
    sideA.endpoint.SendInput(Input(0, 0, 4, 4));
    Step(1);
    LearnToForge();
    UdpMsg reply(kMsgQualityReply);
    // Unsigned subtraction wraps modulo 2^32, so the difference comes out right even while the
    // test clock is below two billion.
    reply.u.quality_reply.pong = g_testNow - 2000000000u;
    Deliver(reply);
    Step(1);
    // The Step adds one millisecond; the total still fits a signed 32-bit integer, whose limit is
    // 2147483647.
    EXPECT_EQ(sideB.endpoint.RoundTripTime(), 2000000001);
    sideB.endpoint.SetLocalFrameNumber(10, 0);
    // Converting to frames multiplies by a frame rate, and even doubling this round trip exceeds a
    // signed 32-bit integer, so a wrapped product could come out negative or small.
    EXPECT_GT(sideB.endpoint.LocalFrameAdvantage(), 50000000);
}

TEST_F(EndpointPair, DatagramsFromOtherAddressesAreNotTheEndpoints) {
    Connect();
    UdpMsg keepAlive(kMsgKeepAlive);
    uint8_t bytes[12];
    UdpMsg_Write(keepAlive, bytes, sizeof bytes);
    const int before = sideB.strays;
    // Same port as A but another host, so the port alone must not be enough for a match.
    network.Send(TestAddress(9, 7000), b, bytes, 12);
    Step(1);
    EXPECT_EQ(sideB.strays, before + 1);
}

TEST(UdpMsgWire, SizesAndFieldLayout) {
    struct Case { UdpMsgType type; uint16_t bits; int size; };
    // An input message is 63 bytes plus its bits rounded up to whole bytes: 13 bits take 2, giving
    // 65, and 4095 take 512, giving 575.
    const Case cases[] = {{kMsgSyncRequest, 0, 19}, {kMsgSyncReply, 0, 16}, {kMsgInput, 13, 65}, {kMsgInput, 0, 63},
                          {kMsgInput, 4095, 575}, {kMsgQualityReport, 0, 18}, {kMsgQualityReply, 0, 16},
                          {kMsgKeepAlive, 0, 12}, {kMsgInputAck, 0, 20}};
    for (const Case& c : cases) {
        UdpMsg msg(c.type);
        if (c.type == kMsgInput) {
            msg.u.input.num_bits = c.bits;
            msg.u.input.input_size = 1;
        }
        EXPECT_EQ(msg.PacketSize(), c.size) << int(c.type);
        uint8_t bytes[700];
        ASSERT_EQ(UdpMsg_Write(msg, bytes, sizeof bytes), c.size);
        EXPECT_EQ(bytes[10], 1);  // reserved
        UdpMsg parsed;
        EXPECT_TRUE(UdpMsg_Parse(bytes, c.size, parsed));
        // One byte short or long is refused: the length has to match exactly what the fields call
        // for.
        EXPECT_FALSE(UdpMsg_Parse(bytes, c.size - 1, parsed));
        EXPECT_FALSE(UdpMsg_Parse(bytes, c.size + 1, parsed));
    }

    UdpMsg input(kMsgInput);
    input.u.input.ack_frame = -1;
    input.u.input.disconnect_requested = true;
    uint8_t bytes[700];
    UdpMsg_Write(input, bytes, sizeof bytes);
    // ack_frame and the disconnect flag share this word: 31 one-bits for -1 and the flag in the
    // lowest bit. The top byte is made unsigned before the shift, as 0xFF << 24 does not fit an
    // int.
    EXPECT_EQ(bytes[56] | bytes[57] << 8 | bytes[58] << 16 | static_cast<uint32_t>(bytes[59]) << 24, 0xFFFFFFFFu);
    UdpMsg parsed;
    ASSERT_TRUE(UdpMsg_Parse(bytes, 63, parsed));
    EXPECT_EQ(parsed.u.input.ack_frame, -1);
    EXPECT_TRUE(parsed.u.input.disconnect_requested);

    UdpMsg ack(kMsgInputAck);
    ack.u.input_ack.ack_frame = -1;
    UdpMsg_Write(ack, bytes, sizeof bytes);
    // Here -1 is kept in 31 bits with the top bit clear, 0x7FFFFFFF, and the parser has to restore
    // the sign.
    EXPECT_EQ(bytes[16] | bytes[17] << 8 | bytes[18] << 16 | static_cast<uint32_t>(bytes[19]) << 24, 2147483647u);
    ASSERT_TRUE(UdpMsg_Parse(bytes, 20, parsed));
    EXPECT_EQ(parsed.u.input_ack.ack_frame, -1);

    UdpMsg report(kMsgQualityReport);
    report.u.quality_report.frame_rate = 30;
    report.u.quality_report.frame_delay = 2;
    UdpMsg_Write(report, bytes, sizeof bytes);
    EXPECT_EQ(bytes[12], 30);
    EXPECT_EQ(bytes[13], 2);

    uint8_t unknown[12] = {};
    // Twelve bytes would do for a header-only message, so the refusal rests on the type: neither 8
    // nor 0 is one.
    unknown[9] = 8;
    EXPECT_FALSE(UdpMsg_Parse(unknown, 12, parsed));
    unknown[9] = 0;
    EXPECT_FALSE(UdpMsg_Parse(unknown, 12, parsed));
}

TEST_F(EndpointPair, APeerThatNeverAcknowledgesIsDisconnectedNotBuffered) {
    Connect();
    // B's traffic reaches A, but with every acknowledgement wiped.
    network.filter = [&](const RollbackAddress& from, const RollbackAddress&, std::vector<uint8_t>& bytes) {
        if (from == b && bytes[9] == kMsgInput) {
            // Bytes 52 to 55 hold the acknowledged generation, 56 to 59 the frame and flag. The
            // fill comes first, because it also sets the flag that 0xFE then clears; left set, it
            // would read as a request to disconnect.
            std::fill(bytes.begin() + 52, bytes.begin() + 60, 0xFF);  // ack (-1, -1) ...
            bytes[56] = 0xFE;                                         // ... without the disconnect bit
        }
        return !(from == b && bytes[9] == kMsgInputAck);
    };
    sideA.events.clear();
    // 1100 frames is more than the 1024 that may wait unacknowledged.
    for (int f = 0; f < 1100; ++f) {
        sideA.endpoint.SendInput(Input(0, f, 1, 2));
        // B keeps sending, so silence cannot be what ends the connection.
        sideB.endpoint.SendInput(Input(0, f, 3, 4));
        Step(16);
    }
    EXPECT_LE(sideA.endpoint.PendingOutputSize(), 1024u);
    int disconnects = 0;
    for (const auto& e : sideA.events) disconnects += e.type == UdpProtocol::Event::Disconnected ? 1 : 0;
    EXPECT_EQ(disconnects, 1);
}

}  // namespace
