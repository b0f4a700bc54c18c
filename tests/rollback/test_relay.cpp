/*
 * Drives a relay client and its transport over an in-memory network under a clock the test moves
 * by hand. FromServer queues datagrams for the client, Poll advances time and runs the sinks, and
 * the transport hands relay messages back to the fixture, which passes them to the client and
 * collects its events. Drain reads the other direction, what the client sent to the server
 * address. Nothing is received until Poll runs, so a test sends first, polls, then checks events
 * or drained messages. The last test covers the user token parser by itself.
 */
#include "memory_network.h"
#include "rollback/udp_relay_msg.h"
#include "rollback/udp_relay_proto.h"
#include "rollback/udp_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A relay client on the in-memory network; the test plays the server.
struct RelayClient : ::testing::Test, UdpTransport::Callbacks {
    ManualClock clock;
    MemoryNetwork network;
    RollbackAddress self = TestAddress(1, 4000);
    RollbackAddress server = TestAddress(200, 9000);
    PollList poll;
    UdpTransport transport;
    std::unique_ptr<UdpRelayProtocol> relay;
    std::vector<UdpRelayProtocol::Event> events;
    // Message ids of the server side start at 100 and keep counting across SetUp calls, which
    // makes an acknowledgement of a server message recognisable by its id.
    uint32_t serverId = 100;
    int peerDatagrams = 0;

    // Also called again by tests that need a fresh client.
    void SetUp() override {
        // The list holds raw pointers, so it is emptied before the assignment below destroys the
        // previous relay; a leftover entry would dangle.
        poll.clear();
        peerDatagrams = 0;
        transport.Init(std::make_unique<MemorySocket>(network, self), poll, this);
        // 77 and 5 come back as game_id and client_value in the introduction the client sends.
        relay = std::make_unique<UdpRelayProtocol>(&transport, 77, server.ip, server.port, 5, false);
        poll.push_back(relay.get());
    }
    void OnMsg(const RollbackAddress&, const uint8_t*, int) override { peerDatagrams++; }
    void OnRelayMsg(const RollbackAddress& from, const UdpRelayMsg& msg, int) override {
        // The sender check sits here, before OnMsg, so a well-formed message from another address
        // produces no event.
        if (relay->HandlesMsg(from)) relay->OnMsg(msg);
    }
    // The clock moves before the sinks run, so a pass of 2100 ms is one pass at the later time,
    // not many short ones. Events pile up in the vector over several calls until a test clears it.
    void Poll(uint32_t ms = 10) {
        clock.Advance(ms);
        for (PollSink* sink : poll) sink->Poll();
        UdpRelayProtocol::Event e;
        while (relay->GetEvent(e)) events.push_back(e);
    }
    // What the server received since the last call.
    std::vector<UdpRelayMsg> Drain() {
        std::vector<UdpRelayMsg> out;
        MemoryNetwork::Datagram d;
        while (network.Receive(server, d)) {
            UdpRelayMsg msg;
            EXPECT_TRUE(UdpRelayMsg_Parse(d.bytes.data(), static_cast<int>(d.bytes.size()), msg));
            out.push_back(msg);
        }
        return out;
    }
    // Takes the message by value, so the caller's copy keeps its id and can be sent again; a
    // second reliable send gets a new id. Unreliable messages carry id 0, and a sender with ip 0
    // stands for the relay server.
    void FromServer(UdpRelayMsg msg, bool reliable = true, RollbackAddress from = {}) {
        msg.hdr.message_id = reliable ? serverId++ : 0;
        uint8_t bytes[kRelayMaxDatagram];
        const int length = UdpRelayMsg_Write(msg, bytes, sizeof bytes);
        network.Send(from.ip != 0 ? from : server, self, bytes, length);
    }
    void AnswerPings() {
        for (const UdpRelayMsg& msg : Drain()) {
            if (msg.hdr.kind != kRelayPing) continue;
            UdpRelayMsg pong(kRelayPong);
            // The client's own time is echoed back, which lets it work out the round trip. Drain
            // has already removed the other messages from the network, so they are lost to the
            // caller.
            pong.u.pong.time = msg.u.ping.time;
            FromServer(pong, false);
        }
    }
    void Introduce() {
        // Gives the client up to 20 passes of 10 ms and stops as soon as it waits for the server's
        // answer.
        for (int i = 0; i < 20 && relay->State() != UdpRelayProtocol::ConnectionState::RelayAwaitingAnswer; ++i) {
            Poll();
            AnswerPings();
        }
        ASSERT_EQ(relay->State(), UdpRelayProtocol::ConnectionState::RelayAwaitingAnswer);
    }
    static int Count(const std::vector<UdpRelayMsg>& msgs, uint8_t kind) {
        int n = 0;
        for (const UdpRelayMsg& m : msgs) n += m.hdr.kind == kind ? 1 : 0;
        return n;
    }
};

TEST_F(RelayClient, ThreePingsThenTheIntroductionAndARestartAfterSilence) {
    std::vector<UdpRelayMsg> seen;
    Poll();
    EXPECT_EQ(Count(Drain(), kRelayPing), 1);
    // No pong for more than 2 s: the introduction starts over with three new pings.
    Poll(2100);
    for (int i = 0; i < 10; ++i) {
        Poll();
        for (const UdpRelayMsg& m : Drain()) {
            seen.push_back(m);
            if (m.hdr.kind == kRelayPing) {
                UdpRelayMsg pong(kRelayPong);
                pong.u.pong.time = m.u.ping.time - 30;  // a 30 ms round trip
                FromServer(pong, false);
            }
        }
    }
    EXPECT_EQ(Count(seen, kRelayPing), 3);
    // The introduction is reliable: repeated on every pass under one id until acknowledged.
    ASSERT_GE(Count(seen, kRelayRequestInfo), 1);
    for (const UdpRelayMsg& m : seen) {
        if (m.hdr.kind != kRelayRequestInfo) continue;
        // The client numbers its reliable messages from 0, so the first one has the same id that
        // FromServer uses for unreliable messages.
        EXPECT_EQ(m.hdr.message_id, 0u);
        EXPECT_EQ(m.u.request_info.game_id, 77u);
        EXPECT_EQ(m.u.request_info.client_value, 5u);
        // The pong is read one pass after it was sent, when the clock has moved on, so 30 is a
        // lower bound and not the exact value.
        EXPECT_GE(m.u.request_info.average_ping, 30u);
    }
    EXPECT_EQ(relay->State(), UdpRelayProtocol::ConnectionState::RelayAwaitingAnswer);
}

TEST_F(RelayClient, ConnectionAnswersAreTakenOnce) {
    struct Case { uint8_t reason; UdpRelayProtocol::Event::Kind kind; };
    const Case cases[] = {{6, UdpRelayProtocol::Event::kHighLatency},
                          {4, UdpRelayProtocol::Event::kNotSupportedProtocolVersion},
                          {0, UdpRelayProtocol::Event::kGameFull},
                          {3, UdpRelayProtocol::Event::kConnectionRejected}};
    for (const Case& c : cases) {
        // An answer ends the waiting state, so each reason needs a new client. SetUp leaves the
        // events alone, hence the separate clear.
        SetUp();
        events.clear();
        Introduce();
        UdpRelayMsg rejected(kRelayConnectionRejected);
        rejected.u.connection_rejected.reason = c.reason;
        std::strcpy(rejected.u.connection_rejected.message, "relay 2.0 needed");
        FromServer(rejected);
        Poll();
        ASSERT_EQ(events.size(), 1u) << int(c.reason);
        EXPECT_EQ(events[0].kind, c.kind);
        if (c.reason == 4) {
            EXPECT_EQ(events[0].message, "relay 2.0 needed");
        }
    }

    SetUp();
    events.clear();
    Introduce();
    UdpRelayMsg info(kRelayResponseInfo);
    info.u.response_info.room_size = 3;
    info.u.response_info.you = 1;
    info.u.response_info.join_frame = -1;
    // 7 has three bits set, in line with the room size of 3.
    info.u.response_info.players_mask = 7;
    FromServer(info);
    // This copy travels under its own id, so the id cannot mark it as a repeat; still a single
    // event may come out.
    FromServer(info);
    Poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, UdpRelayProtocol::Event::kConnected);
    EXPECT_EQ(events[0].room_size, 3);
    EXPECT_EQ(events[0].you, 1);
    EXPECT_EQ(relay->State(), UdpRelayProtocol::ConnectionState::RelayAnswered);
    // Both copies were acknowledged.
    int acks = 0;
    for (const UdpRelayMsg& m : Drain()) acks += m.hdr.kind == kRelayMsgAck && m.u.msg_ack.message_id >= 100 ? 1 : 0;
    EXPECT_EQ(acks, 2);
}

// Two independent orders are at work: chats count 0, 1, while player prefs and the start of the
// game share 0, 1, 2. The start is sent before both prefs and is held over a whole pass until
// prefs 1 arrives, which is why it is the last event.
TEST_F(RelayClient, OrderedEventsWaitForTheirPredecessors) {
    auto chat = [](uint32_t order, const char* text) {
        UdpRelayMsg msg(kRelayChatMsg);
        msg.u.chat_msg.src = 1;
        msg.u.chat_msg.dest = 0;
        msg.u.chat_msg.order_id = order;
        std::strcpy(msg.u.chat_msg.content, text);
        return msg;
    };
    auto prefs = [](uint32_t order) {
        UdpRelayMsg msg(kRelayPlayerPrefs);
        msg.u.player_prefs.order_id = order;
        msg.u.player_prefs.length = 3;
        return msg;
    };
    FromServer(chat(1, "second"));
    Poll();
    EXPECT_TRUE(events.empty());
    FromServer(chat(0, "first"));
    Poll();
    // Order 0 has been delivered already, so this one must vanish although its message id is new.
    FromServer(chat(0, "first again"));
    UdpRelayMsg start(kRelayStartGame);
    start.u.start_game.order_id = 2;
    FromServer(start);
    FromServer(prefs(0));
    Poll();
    FromServer(prefs(1));
    Poll();
    using E = UdpRelayProtocol::Event;
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].message, "first");
    EXPECT_EQ(events[1].message, "second");
    EXPECT_EQ(events[2].kind, E::kPlayerPrefs);
    EXPECT_EQ(events[3].kind, E::kPlayerPrefs);
    EXPECT_EQ(events[4].kind, E::kStartGame);
}

TEST_F(RelayClient, GameStatesTravelInSlices) {
    std::vector<uint8_t> state(2500);
    // The pattern repeats after 256 bytes, which does not divide 1200: the slices begin with 0,
    // 208 and 160, so slices joined in the wrong order would not compare equal.
    for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(relay->SendGameState(40, 3, state.data(), static_cast<int32_t>(state.size())));
    // Every reliable send also repeats what is still unacknowledged: keep one copy of each.
    std::vector<UdpRelayMsg> slices;
    for (const UdpRelayMsg& m : Drain()) {
        bool known = false;
        for (const UdpRelayMsg& s : slices) known = known || s.hdr.message_id == m.hdr.message_id;
        if (m.hdr.kind == kRelayStateResponse && !known) slices.push_back(m);
    }
    ASSERT_EQ(slices.size(), 3u);
    const uint32_t lengths[] = {1200, 1200, 100};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(slices[i].u.state_response.num_slices, 3);
        EXPECT_EQ(slices[i].u.state_response.slice_index, i);
        EXPECT_EQ(slices[i].u.state_response.length, lengths[i]);
        // The lengths add up to the 2500 bytes passed in: the client sends the state as given and
        // merely marks it as compressed.
        EXPECT_EQ(slices[i].u.state_response.is_compressed, 1);
    }
    // 255 slices of 1200 bytes hold 306000, so this size would need a 256th slice and is refused.
    std::vector<uint8_t> huge(306001);
    EXPECT_FALSE(relay->SendGameState(1, 0, huge.data(), static_cast<int32_t>(huge.size())));

    // Received in any order, with a repeat and a slice index out of range.
    UdpRelayMsg bogus = slices[0];
    bogus.u.state_response.slice_index = 9;
    // The state is complete at the first slices[1]; the second one comes after that and must not
    // raise another event.
    for (const UdpRelayMsg* m : {&slices[2], &bogus, &slices[0], &slices[2], &slices[1], &slices[1]}) FromServer(*m);
    Poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, UdpRelayProtocol::Event::kGameState);
    EXPECT_EQ(events[0].frame, 40);
    EXPECT_EQ(events[0].generation, 3);
    EXPECT_EQ(events[0].data, state);

    // A state of another frame starts a new assembly instead of stopping the game.
    UdpRelayMsg other = slices[2];
    other.u.state_response.frame = 41;
    // Slice 2 carried the last 100 bytes, so relabelled as the single slice of frame 41 it is a
    // complete state by itself.
    other.u.state_response.num_slices = 1;
    other.u.state_response.slice_index = 0;
    FromServer(other);
    Poll();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].frame, 41);
    EXPECT_EQ(events[1].data.size(), 100u);
}

TEST_F(RelayClient, ReliableMessagesRepeatUntilAcknowledged) {
    relay->SendChat(2, "hello");
    relay->SendChecksumReport(60, 0xABCD);
    Poll(200);
    Poll(200);
    auto sent = Drain();
    EXPECT_GE(Count(sent, kRelayChatMsg), 2);
    EXPECT_GE(Count(sent, kRelayChecksumReport), 2);
    // Counts messages, not copies: two are pending however often they were repeated.
    EXPECT_EQ(relay->PendingReliable(), 2u);
    for (const UdpRelayMsg& m : sent) {
        if (m.hdr.kind != kRelayChatMsg && m.hdr.kind != kRelayChecksumReport) continue;
        UdpRelayMsg ack(kRelayMsgAck);
        // Every copy is answered, so the same id is acknowledged more than once, which must do no
        // harm.
        ack.u.msg_ack.message_id = m.hdr.message_id;
        FromServer(ack, false);
    }
    Poll();
    EXPECT_EQ(relay->PendingReliable(), 0u);
    // Throws away copies sent before the acknowledgements were read, so the count below sees later
    // sends alone.
    Drain();
    Poll(200);
    auto after = Drain();
    EXPECT_EQ(Count(after, kRelayChatMsg) + Count(after, kRelayChecksumReport), 0);
}

TEST_F(RelayClient, OnlyTheRelayAddressIsHeardAndIncompleteMessagesAreDropped) {
    UdpRelayMsg end(kRelayEndGame);
    std::strcpy(end.u.end_game.message, "bye");
    // Same port as the relay but another host, so matching the port is not enough.
    FromServer(end, true, TestAddress(66, 9000));
    Poll();
    EXPECT_TRUE(events.empty());

    uint8_t bytes[kRelayMaxDatagram];
    UdpRelayMsg join(kRelayJoinPlayer);
    const int length = UdpRelayMsg_Write(join, bytes, sizeof bytes);
    network.Send(server, self, bytes, length - 1);  // frame cut short
    network.Send(server, self, bytes, 8);          // the magic alone
    network.Send(server, self, bytes, 7);          // not even the magic: a peer datagram
    Poll();
    EXPECT_TRUE(events.empty());
    // The two datagrams that start with the full magic are dropped as broken relay messages and do
    // not fall through to the peer callback; the one of 7 bytes does.
    EXPECT_EQ(peerDatagrams, 1);
}

TEST(UserToken, UuidTextsOnly) {
    uint8_t token[16];
    ASSERT_TRUE(ParseUserToken("123e4567-e89b-12d3-a456-426614174000", token));
    EXPECT_EQ(token[0], 0x12);
    EXPECT_EQ(token[15], 0x00);
    // The third group, 12d3, fills bytes 6 and 7. Bytes follow the order of the text, with no
    // swapping inside the groups.
    EXPECT_EQ(token[6], 0x12);
    EXPECT_FALSE(ParseUserToken("123e4567-e89b-12d3-a456-42661417400-", token));  // 31 digits
    EXPECT_FALSE(ParseUserToken("123e4567-e89b-12d3-a456-42661417400g", token));
    // All 32 digits are present here, but the dashes are required.
    EXPECT_FALSE(ParseUserToken("123e4567e89b12d3a456426614174000", token));
}

}  // namespace
