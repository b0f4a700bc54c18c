/*
 * Checks the URL parser directly, then runs a WebSocket client against a server in the same
 * process, both through engine functions called by name. Pumping lets the two sides progress and
 * collects their events, so a test makes a call, pumps until the expected event is there and then
 * reads it. The accepted socket's id comes from the connect event. Failures are recognised by
 * return values and by captured log text.
 */
#include "net_test_support.h"

#include "net/websocket_client.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(WebSocketUrlParse, AcceptsAndRefusesAsDocumented)
{
    // Where ok is false the later fields are fillers and aren't compared. The accepted cases show
    // the defaults: with no scheme in the text defaultScheme applies, and a missing port follows
    // the scheme, so "example.org" with scheme 1 gives port 443. 65535 is the highest port taken,
    // and the scheme must be in lower case.
    struct Case {
        const char* text;
        int32_t defaultScheme;
        bool ok;
        int32_t scheme;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"ws://example.org", 0, true, 0, "example.org", 80, "/"},
        {"wss://example.org:8443/chat/room?x=1", 0, true, 1, "example.org", 8443, "/chat/room?x=1"},
        {"ws:///host/", 0, true, 0, "host", 80, "/"},
        {"example.org", 1, true, 1, "example.org", 443, "/"},
        {"127.0.0.1:9000", 0, true, 0, "127.0.0.1", 9000, "/"},
        {"ws://host:65535", 0, true, 0, "host", 65535, "/"},
        {"ws://host:65536", 0, false, 0, "", 0, ""},
        {"ws://host:", 0, false, 0, "", 0, ""},
        {"ws://host:80x", 0, false, 0, "", 0, ""},
        {"http://host", 0, false, 0, "", 0, ""},
        {"WS://host", 0, false, 0, "", 0, ""},
        {"ws://", 0, false, 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        WebSocketUrl url;
        std::string error;
        const bool ok = ParseWebSocketUrl(c.text, c.defaultScheme, url, error);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (!ok) {
            // The message quotes the input unchanged, including the part that made it invalid.
            EXPECT_EQ(error, std::string("Invalid WebSocket URL '") + c.text + "'");
            continue;
        }
        EXPECT_EQ(url.scheme, c.scheme) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.path, c.path) << c.text;
    }
}

// Gives the first matching event in order of arrival, or null. The result points into the
// collection, so callers read it at once, before pumping again.
const NetEvent* EventOfType(const char* type, const char* socketKey = nullptr, int32_t socket = -1)
{
    for (const NetEvent& e : CollectedEvents()) {
        if (e["type"] != type) continue;
        // The key is a parameter because events name their socket differently: "socket" when
        // connecting, "id" for data. Values are text, hence the conversion.
        if (socketKey && e[socketKey] != std::to_string(socket)) continue;
        return &e;
    }
    return nullptr;
}

TEST_F(NetTest, WebSocketClientRunsEngineHandshakeWithOwnServer)
{
    const int32_t server = int32_t(Net("network_create_server", {6, 0, 4}));
    const int32_t client = int32_t(Net("network_create_socket", {6}));
    // The server was created with port 0, so its real port has to be asked for.
    const std::string url = "ws://127.0.0.1:" + std::to_string(PortOf(server)) + "/game";
    ASSERT_EQ(Net("network_connect", {client, url, 0}), 0);
    // The connect has already succeeded for the client, but the server's event still has to be
    // pumped in.
    ASSERT_TRUE(PumpUntil([] { return EventOfType("1") != nullptr; }));
    const int32_t accepted = std::atoi((*EventOfType("1"))["socket"].c_str());

    const int32_t hello = BufferWith("hello");
    EXPECT_EQ(Net("network_send_packet", {client, hello, 5}), 5);
    EXPECT_EQ(Net("network_send_packet", {accepted, hello, 5}), 5);
    // The two directions are independent and may finish in either order, so the wait covers both
    // and the events are picked by socket id.
    ASSERT_TRUE(PumpUntil([&] {
        return EventOfType("3", "id", client) != nullptr && EventOfType("3", "id", accepted) != nullptr;
    }));
    for (int32_t id : {client, accepted}) {
        const NetEvent& data = *EventOfType("3", "id", id);
        EXPECT_EQ(data.bytes, "hello") << id;
        EXPECT_EQ(data["message_type"], "1") << id;
    }
    DeleteBuffer(hello);
}

TEST_F(NetTest, WebSocketClientConnectsAsynchronouslyAndSendsTextAndBinary)
{
    const int32_t server = int32_t(Net("network_create_server_raw", {6, 0, 4}));
    const int32_t client = int32_t(Net("network_create_socket", {6}));
    const std::string url = "127.0.0.1:" + std::to_string(PortOf(server));
    // The asynchronous form returns the socket id at once; success or failure follows in an event
    // of type "4".
    EXPECT_EQ(Net("network_connect_raw_async", {client, url, 0}), client);
    ASSERT_TRUE(PumpUntil([] { return EventOfType("4") != nullptr && EventOfType("1") != nullptr; }));
    EXPECT_EQ((*EventOfType("4"))["succeeded"], "1");
    const int32_t accepted = std::atoi((*EventOfType("1"))["socket"].c_str());

    // Messages queued back to back arrive in order, each with its own kind.
    const int32_t text = BufferWith("words");
    // 70000 bytes exceed the 65535 that a two-byte frame length can hold, so this needs the
    // eight-byte form.
    const int32_t big = BufferWith(std::string(70000, 'q'));
    // The fourth argument picks the message kind and comes back as message_type: 2 for text, 1 for
    // binary.
    EXPECT_EQ(Net("network_send_raw", {client, text, 5, 2}), 5);
    EXPECT_EQ(Net("network_send_raw", {client, big, 70000, 1}), 70000);
    EXPECT_EQ(Net("network_send_raw", {accepted, big, 10000}), 10000);
    auto dataFor = [&](int32_t id) {
        std::vector<NetEvent> out;
        for (const NetEvent& e : CollectedEvents())
            if (e["type"] == "3" && e["id"] == std::to_string(id)) out.push_back(e);
        return out;
    };
    // The exact counts also catch a large message delivered in pieces, since that would give more
    // than one event.
    ASSERT_TRUE(PumpUntil([&] { return dataFor(accepted).size() == 2 && dataFor(client).size() == 1; }));
    EXPECT_EQ(dataFor(accepted)[0].bytes, "words");
    EXPECT_EQ(dataFor(accepted)[0]["message_type"], "2");
    EXPECT_EQ(dataFor(accepted)[1].bytes, std::string(70000, 'q'));
    EXPECT_EQ(dataFor(accepted)[1]["message_type"], "1");
    EXPECT_EQ(dataFor(client)[0].bytes, std::string(10000, 'q'));

    // The server going away closes the client; later sends are refused.
    CaptureStdout();
    Net("network_destroy", {server});
    // The condition is never true, so this pumps up to its limit and gives the client time to
    // notice the close.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Net("network_send_raw", {client, text, 5, 2}), -1);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("- Lost connection to 127.0.0.1"), std::string::npos);
    EXPECT_NE(log.find("Attempted to send packet on closed WebSocket\n"), std::string::npos);
    DeleteBuffer(text);
    DeleteBuffer(big);
}

TEST_F(NetTest, SecureSocketUpgradesInsecureUrlAndFailsWithoutTls)
{
    // The failure comes from the server dropping the TLS greeting; loading the TLS library can
    // take seconds on a busy machine, so the connect limit must not decide it.
    g_NetworkConnectTimeoutMs = 60000;
    const int32_t server = int32_t(Net("network_create_server_raw", {6, 0, 4}));
    // Type 7 is the secure socket, while the URL asks for the insecure scheme; the socket type
    // wins.
    const int32_t client = int32_t(Net("network_create_socket", {7}));
    const std::string url = "ws://127.0.0.1:" + std::to_string(PortOf(server));
    CaptureStdout();
    EXPECT_EQ(Net("network_connect_raw", {client, url, 0}), -1);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("Socket type is eSocketType_wss, but URL (" + url + ") is insecure - upgrading to wss://"),
              std::string::npos);
    EXPECT_NE(log.find("WebSocket connection failed"), std::string::npos);
    // The stored URL must have changed too, not just the log line.
    EXPECT_EQ(SocketTable[client].socket->url.scheme, kWebSocketSchemeWss);

    // Without a port the insecure URL becomes port 443.
    g_network_async_connect = true;
    Net("network_connect_raw", {client, "ws://127.0.0.1", 0});
    g_network_async_connect = false;
    EXPECT_EQ(SocketTable[client].socket->url.port, 443);
}

TEST_F(NetTest, WebSocketSubProtocolWithLineBreaksIsRefused)
{
    const int32_t server = int32_t(Net("network_create_server_raw", {6, 0, 4}));
    const int32_t client = int32_t(Net("network_create_socket", {6}));
    // The line break would end the sub-protocol header and turn the rest into a header of its own.
    // Setting the value is not where it is refused; the connect below is.
    Net("network_set_config", {5, client, "chat\r\nX-Injected: 1"});
    CaptureStdout();
    // The address is that of a running server, so the failure can't come from a missing listener.
    EXPECT_EQ(Net("network_connect_raw", {client, "127.0.0.1:" + std::to_string(PortOf(server)), 0}), -1);
    EXPECT_NE(GetCapturedStdout().find("invalid sub-protocol"), std::string::npos);
}

} // namespace
