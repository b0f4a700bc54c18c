/*
 * Checks the script-facing behaviour of the network built-ins: slot allocation, error texts,
 * return values, log lines and the events of a connection's life. Calls go through Net or CallNet,
 * and misuse is checked by comparing the text ErrorOf catches. Connection tests run both ends in
 * this process, pairing script sockets with each other or with plain OS sockets that play the
 * client or the server. Servers ask for port 0 and the real port is read back with PortOf, so
 * tests do not compete for fixed ports.
 */
#include "net_test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST_F(NetTest, TableFillsAtOneThousandTwentyFourAndReusesLowestSlot)
{
    // Slots are handed out from 0 upwards, so each return value must equal the loop counter. This
    // needs the table to be empty at the start.
    for (int i = 0; i < kSocketTableSize; ++i) ASSERT_EQ(Net("network_create_socket", {0}), i);
    // Sockets and servers share the one table, but each built-in has its own wording for a full
    // one.
    EXPECT_EQ(ErrorOf([] { Net("network_create_socket", {0}); }), "Cannot allocate any more sockets");
    EXPECT_EQ(ErrorOf([] { Net("network_create_server", {0, 0, 1}); }), "Cannot allocate anymore sockets");
    // Slot 3 becomes the only free one, so the next socket has to take it.
    Net("network_destroy", {3});
    EXPECT_EQ(Net("network_create_socket", {0}), 3);

    CaptureStdout();
    // Index 1024 is one past the last slot. The call logs a message and raises no error, and slot
    // 1023 must stay in use.
    Net("network_destroy", {1024});
    EXPECT_NE(GetCapturedStdout().find("FreeSocket: Specified socket 1024 invalid"), std::string::npos);
    EXPECT_TRUE(SocketTable[1023].inUse);
}

TEST_F(NetTest, ScriptMisuseRaisesItsText)
{
    const int32_t buffer = BufferWith("abc");
    // A plain stream socket, so the send options 1 and 2, which need a WebSocket, are refused.
    // Option 3 combines the two and 4 is unknown, and each gets its own text.
    const int32_t socket = int32_t(Net("network_create_socket", {0}));
    struct Case {
        // The call is stored and run later inside ErrorOf, since making it while the table is
        // built would raise the error too early.
        std::function<void()> call;
        const char* error;
    } cases[] = {
        {[] { Net("network_create_socket", {2}); }, "Error: Bluetooth not yet implemented"},
        {[] { Net("network_create_server", {0, 0, 1015}); },
         "Maximum number of clients for server must be less than 1014 on this platform"},
        {[] { Net("network_create_server", {0, 0, 0}); }, "Maximum number of clients for server cannot be less than 1"},
        {[] { Net("network_create_server_raw", {2, 0, 1}); }, "Error: Bluetooth not yet implemented"},
        {[] { Net("network_create_server", {7, 0, 1}); }, "Error: WSS not yet implemented"},
        {[] { Net("network_connect", {-1, "127.0.0.1", 1}); }, "Illegal socket index"},
        {[] { Net("network_connect", {0, "127.0.0.1"}); }, "Illegal argument count"},
        {[] { Net("network_connect_raw", {-1, "127.0.0.1", 1}); }, "Illegal socket index"},
        {[=] { Net("network_send_raw", {socket, buffer, 3, 3}); },
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text"},
        {[=] { Net("network_send_raw", {socket, buffer, 3, 4}); }, "network_send_raw() - Invalid 'options' parameter"},
        {[=] { Net("network_send_raw", {socket, buffer, 3, 1}); },
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket"},
        {[=] { Net("network_send_raw", {socket, buffer, 3, 2}); },
         "network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket"},
        {[=] { Net("network_send_broadcast", {socket, 9, buffer + 100, 3}); }, "Illegal Buffer ID"},
        {[=] { Net("network_send_broadcast", {socket, 9, buffer}); }, "Illegal argument count"},
        {[] { Net("network_set_config", {9, 0}); }, "network_set_config : unknown parameter"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error);

    // With errors suppressed, the same call returns -1 where it raised before. The flag is global,
    // so it is set back at once for the tests that follow.
    RuntimeErrorsSuppressed = true;
    EXPECT_EQ(Net("network_set_config", {9, 0}), -1);
    RuntimeErrorsSuppressed = false;
    DeleteBuffer(buffer);
}

TEST_F(NetTest, ServerSlotsRefuseSocketOnlySettings)
{
    const int32_t server = int32_t(Net("network_create_server_raw", {0, 0, 1}));
    ASSERT_GE(server, 0);
    // Settings 2, 3 and 5 each raise their own text on a server slot, while setting 4 is accepted
    // there and returns 0.
    EXPECT_EQ(ErrorOf([=] { Net("network_set_config", {2, server}); }),
              "unable to enable reliable UDP on a server it must be a socket");
    EXPECT_EQ(ErrorOf([=] { Net("network_set_config", {3, server}); }),
              "unable to disable reliable UDP on a server it must be a socket");
    EXPECT_EQ(ErrorOf([=] { Net("network_set_config", {5, server, "chat"}); }),
              "unable to set WS Protocol on a server it must be a socket");
    EXPECT_EQ(Net("network_set_config", {4, server}), 0);
    // Settings of free slots do nothing.
    EXPECT_EQ(Net("network_set_config", {2, 700}), 0);
    // Slot 700 is inside the table but not in use, which is different from an illegal index, so
    // the call returns 0 and raises nothing.
    EXPECT_EQ(Net("network_set_timeout", {700, 10, 10}), 0);
}

TEST_F(NetTest, ResolveGivesDottedQuadOrEmptyText)
{
    // CallNet is needed because the answer is a text, which Net would reduce to 0.
    EXPECT_EQ(CallNet("network_resolve", {"localhost"}).text, "127.0.0.1");
    EXPECT_EQ(CallNet("network_resolve", {"255.255.255.255"}).text, "255.255.255.255");
    // An empty name gives an empty text rather than an error.
    EXPECT_EQ(CallNet("network_resolve", {""}).text, "");
}

TEST_F(NetTest, ServerOnAPortInUseRetriesWithAddressReuseAndFails)
{
    const int32_t first = int32_t(Net("network_create_server", {0, 0, 4}));
    ASSERT_GE(first, 0);
    CaptureStdout();
    // The first server still listens on this port, so both the plain bind and the retry fail. The
    // failed server had taken the next slot, first + 1, which is why that one is checked below.
    EXPECT_EQ(Net("network_create_server", {0, PortOf(first), 4}), -1);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("Can't bind port\n"), std::string::npos);
    EXPECT_NE(log.find("Setting SO_REUSEADDR and retrying..."), std::string::npos);
    EXPECT_NE(log.find("Can't bind port even with SO_REUSEADDR"), std::string::npos);
    // The failed start released its slot.
    EXPECT_FALSE(SocketTable[first + 1].inUse);
}

TEST_F(NetTest, SynchronousConnectRunsHandshakeAndCarriesPacketsBothWays)
{
    const int32_t server = int32_t(Net("network_create_server", {0, 0, 4}));
    ASSERT_GE(server, 0);
    const int32_t client = int32_t(Net("network_create_socket", {0}));
    // The synchronous call returns 0 on success, unlike the asynchronous one, which returns the
    // socket id.
    ASSERT_EQ(Net("network_connect", {client, "127.0.0.1", PortOf(server)}), 0);

    // The server posted the connect only after the handshake reply.
    ASSERT_TRUE(PumpUntilEvents(1));
    NetEvent connected = CollectedEvents()[0];
    EXPECT_EQ(connected["type"], "1");
    // For a connect event "id" is the listening server, and "socket" is the new slot made for the
    // accepted client.
    EXPECT_EQ(connected["id"], std::to_string(server));
    EXPECT_EQ(connected["ip"], "127.0.0.1");
    // The exact count makes the test fail when a key is added or dropped.
    EXPECT_EQ(connected.keys.size(), 6u);
    EXPECT_EQ(connected["port"], "0");  // the port the script asked for
    const int32_t accepted = std::atoi(connected["socket"].c_str());

    const int32_t hello = BufferWith("hello");
    // The return value includes the 12-byte header, so 5 bytes of text give 17.
    EXPECT_EQ(Net("network_send_packet", {client, hello, 5}), 17);
    // A size beyond the buffer sends only the bytes the buffer holds.
    EXPECT_EQ(Net("network_send_packet", {accepted, hello, 500}), 17);
    ASSERT_TRUE(PumpUntilEvents(3));
    for (size_t i = 1; i < 3; ++i) {
        const NetEvent& data = CollectedEvents()[i];
        EXPECT_EQ(data["type"], "3");
        EXPECT_EQ(data["size"], "5");
        EXPECT_EQ(data.bytes, "hello");
        EXPECT_EQ(data["message_type"], "<none>");
    }
    // The two directions are independent and may arrive in either order, so the receiving ids are
    // compared as a set.
    std::set<std::string> receivers = {CollectedEvents()[1]["id"], CollectedEvents()[2]["id"]};
    EXPECT_EQ(receivers, (std::set<std::string>{std::to_string(accepted), std::to_string(client)}));

    Net("network_destroy", {client});
    // The server notices the closed connection while pumping and posts type "2" with the accepted
    // slot. That slot is already free when the test looks.
    ASSERT_TRUE(PumpUntilEvents(4));
    EXPECT_EQ(CollectedEvents()[3]["type"], "2");
    EXPECT_EQ(CollectedEvents()[3]["socket"], std::to_string(accepted));
    EXPECT_FALSE(SocketTable[accepted].inUse);
    DeleteBuffer(hello);
}

TEST_F(NetTest, AsynchronousConnectReportsResultEvent)
{
    const int32_t server = int32_t(Net("network_create_server", {0, 0, 4}));
    const int32_t port = PortOf(server);
    const int32_t client = int32_t(Net("network_create_socket", {0}));
    EXPECT_EQ(Net("network_connect_async", {client, "127.0.0.1", port}), client);
    // The asynchronous variant must leave this global flag off, or a later network_connect would
    // see it set.
    EXPECT_FALSE(g_network_async_connect);
    // Searches by type because the server's own connect event can come before or after the result.
    // The pointer is used at once, before another pump can move the events.
    auto resultEvent = [&]() -> const NetEvent* {
        for (const NetEvent& e : CollectedEvents())
            if (e["type"] == "4") return &e;
        return nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] { return resultEvent() != nullptr; }));
    EXPECT_EQ((*resultEvent())["succeeded"], "1");
    EXPECT_EQ((*resultEvent())["socket"], std::to_string(client));
    EXPECT_EQ((*resultEvent())["port"], std::to_string(port));

    // Nothing listens on a freed port: the result is a failure.
    Net("network_destroy", {server});
    // The earlier success is also of type "4" and would be found at once if it stayed in the list.
    CollectedEvents().clear();
    const int32_t second = int32_t(Net("network_create_socket", {0}));
    EXPECT_EQ(Net("network_connect_raw_async", {second, "127.0.0.1", port}), second);
    ASSERT_TRUE(PumpUntil([&] { return resultEvent() != nullptr; }));
    EXPECT_EQ((*resultEvent())["succeeded"], "0");
}

TEST_F(NetTest, ServerRefusesClientsBeyondItsMaximum)
{
    const int32_t server = int32_t(Net("network_create_server_raw", {0, 0, 1}));
    // This client stays open to the end of the test and fills the server's single place.
    RawClient first(PortOf(server));
    ASSERT_TRUE(PumpUntilEvents(1));
    EXPECT_EQ(CollectedEvents()[0]["type"], "1");  // a raw server posts at accept
    // The refusal is logged while Read pumps the server, so the capture has to be running by then.
    CaptureStdout();
    RawClient second(PortOf(server));
    EXPECT_EQ(second.Read(6), "ZK:BYE");
    EXPECT_NE(GetCapturedStdout().find("Client Refused: 127.0.0.1"), std::string::npos);
    // The refused client posts nothing, so the first client's connect remains the only event.
    EXPECT_EQ(CollectedEvents().size(), 1u);
}

TEST_F(NetTest, PlainServerDropsClientWithWrongFirstPacketWithoutEvents)
{
    const int32_t server = int32_t(Net("network_create_server", {0, 0, 4}));
    RawClient client(PortOf(server));
    std::string greeting = client.Read(18);
    // The length is given because a string built from the literal alone would stop at the zero
    // byte. 17 characters and that zero make 18.
    EXPECT_EQ(greeting, std::string("ZK:Torvel-Connect\0", 18));
    CaptureStdout();
    // The packet is well framed but is not the expected handshake reply, so it is its content that
    // fails the login.
    client.Send(EnginePacket("nope"));
    // The connection is closed by the server.
    client.Read(1);
    EXPECT_NE(GetCapturedStdout().find("ERROR: login failed\n"), std::string::npos);
    EXPECT_TRUE(CollectedEvents().empty());
    EXPECT_EQ(SocketTable[server].server->clientCount, 0);
    // The slot taken for the dropped client must be free again, leaving the server's as the only
    // one in use.
    for (int i = 0; i < kSocketTableSize; ++i) EXPECT_TRUE(i == server || !SocketTable[i].inUse) << i;
}

TEST_F(NetTest, DestroyingServerFreesClientsWithoutEvents)
{
    const int32_t server = int32_t(Net("network_create_server_raw", {0, 0, 4}));
    RawClient a(PortOf(server)), b(PortOf(server));
    ASSERT_TRUE(PumpUntilEvents(2));
    Net("network_destroy", {server});
    // No event is expected, so a few pumps give an unwanted disconnect the chance to appear before
    // the count is checked.
    for (int i = 0; i < 4; ++i) Pump();
    EXPECT_EQ(CollectedEvents().size(), 2u);
    // Destroying the server also frees the slots of both accepted clients.
    for (const SocketEntry& entry : SocketTable) EXPECT_FALSE(entry.inUse);
}

TEST_F(NetTest, ClientHandshakeRejectsGreetingDifferingInOneByte)
{
    // A plain OS socket plays the server, which lets the test choose every byte of the greeting.
    OsSocketHandle listener = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Stream);
    ASSERT_EQ(OsSocket_Bind(listener, OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0)), 0);
    ASSERT_EQ(OsSocket_Listen(listener, 1), 0);
    OsSocketAddress address;
    OsSocket_LocalAddress(listener, address);

    const int32_t client = int32_t(Net("network_create_socket", {0}));
    // The asynchronous form is needed because this same thread must still accept the connection
    // and send the greeting.
    ASSERT_EQ(Net("network_connect_async", {client, "127.0.0.1", address.port}), client);
    OsSocketHandle peer = kOsInvalidSocket;
    ASSERT_TRUE(PumpUntil([&] {
        OsPollEntry entry;
        entry.socket = listener;
        entry.wantRead = true;
        // Accept is called only once the poll reports a waiting connection, so it does not hold up
        // the pumping.
        if (OsSocket_Poll(&entry, 1, 0) == 1) peer = OsSocket_Accept(listener, nullptr);
        return peer != kOsInvalidSocket;
    }));
    // The last letter is changed and the length stays 18, so the client has a complete greeting
    // and can reject it only for its content.
    const std::string bad("ZK:Torvel-Connecx\0", 18);
    ASSERT_EQ(OsSocket_Send(peer, bad.data(), bad.size()), 18);
    CaptureStdout();
    ASSERT_TRUE(PumpUntilEvents(1));
    EXPECT_NE(GetCapturedStdout().find("Handshake step 1 failed (format mismatch).\n"), std::string::npos);
    EXPECT_EQ(CollectedEvents()[0]["type"], "4");
    EXPECT_EQ(CollectedEvents()[0]["succeeded"], "0");
    EXPECT_TRUE(SocketTable[client].inUse);  // the slot stays
    OsSocket_Close(peer);
    OsSocket_Close(listener);
}

} // namespace
