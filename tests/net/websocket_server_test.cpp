/*
 * Talks to the WebSocket server in raw bytes, so that the upgrade answer and the frame layout are
 * checked without the help of the engine's own client. A test sends the HTTP upgrade, reads the
 * whole answer and then exchanges frames; bytes left unread would turn up in the next comparison.
 * Messages reach the game side as collected events, the first being the connect event on a raw
 * server.
 */
#include "net_test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A fixed key makes the accept value fixed as well, because the server derives one from the other.
const char kSampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

// Each header in lines must bring its own line end; the one added here is the blank line that
// closes the request.
std::string Request(const std::string& lines)
{
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + lines + "\r\n";
}

// Connection carries a list, so the server has to find "Upgrade" within the value instead of
// comparing the whole.
std::string GoodRequest()
{
    return Request(std::string("Connection: keep-alive, Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: ") +
                   kSampleKey + "\r\n");
}

// A client frame, masked as browsers send them.
std::string ClientFrame(uint8_t first, const std::string& payload)
{
    // The first byte joins the final-fragment bit 0x80 and the opcode: 0x01 starts a text message
    // that goes on, 0x00 continues it, 0x80 ends it, and 0x82 is a whole binary message.
    std::string frame(1, char(first));
    const uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
    // Up to 125 the length fits beside the mask bit. Above that, 126 announces two bytes, high
    // byte first: 130 gives 0xFE 0x00 0x82. Payloads must stay below 65536, as the eight-byte form
    // isn't built here.
    if (payload.size() <= 125) {
        frame += char(0x80 | payload.size());
    } else {
        frame += char(0x80 | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xFF);
    }
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < payload.size(); ++i) frame += char(payload[i] ^ key[i % 4]);
    return frame;
}

TEST_F(NetTest, WebSocketUpgradeAnswersWithAcceptValueAndCarriesMessages)
{
    const int32_t server = int32_t(Net("network_create_server_raw", {6, 0, 4}));
    ASSERT_GE(server, 0);
    RawClient client(PortOf(server));
    client.Send(GoodRequest());
    const std::string response = client.Read(129);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test.
    EXPECT_EQ(response.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"), std::string::npos) << response;
    ASSERT_TRUE(PumpUntilEvents(1));
    EXPECT_EQ(CollectedEvents()[0]["type"], "1");
    const int32_t accepted = std::atoi(CollectedEvents()[0]["socket"].c_str());

    // A text message in three fragments arrives once, whole, as text; a
    // binary message in the same read follows it.
    client.Send(ClientFrame(0x01, "Hel") + ClientFrame(0x00, "lo ") + ClientFrame(0x80, "WS") +
                ClientFrame(0x82, std::string(130, 'b')));
    // Three events are the connect and two messages; fragments delivered one by one would give
    // more.
    ASSERT_TRUE(PumpUntilEvents(3));
    EXPECT_EQ(CollectedEvents()[1].bytes, "Hello WS");
    // The kind comes from the first fragment, as the continuation frames carry opcode 0.
    EXPECT_EQ(CollectedEvents()[1]["message_type"], "2");
    EXPECT_EQ(CollectedEvents()[2].bytes, std::string(130, 'b'));
    EXPECT_EQ(CollectedEvents()[2]["message_type"], "1");

    // A frame split across reads waits for its end.
    const std::string split = ClientFrame(0x82, EnginePacket("framed"));
    // Two header bytes and a four-byte mask make six, so five bytes end before the mask is
    // complete.
    client.Send(split.substr(0, 5));
    for (int i = 0; i < 10; ++i) Pump();
    EXPECT_EQ(CollectedEvents().size(), 3u);
    client.Send(split.substr(5));
    ASSERT_TRUE(PumpUntilEvents(4));
    // The engine's packet header is taken off even on a raw server; the event holds the payload
    // alone.
    EXPECT_EQ(CollectedEvents()[3].bytes, "framed");

    client.Send(ClientFrame(0x89, "pp"));
    // A ping (0x89) is answered by a pong (0x8a) with the same payload. The length byte has no
    // mask bit, since servers send unmasked.
    EXPECT_EQ(client.Read(4), "\x8a\x02pp");

    // The sizes reach each length form: 125 is the last that fits in one byte, 126 needs two more,
    // and 70000 is 0x11170, which needs eight. The headers are built with explicit lengths because
    // they contain zero bytes.
    struct Case {
        size_t size;
        std::string header;
    } sizes[] = {
        {125, std::string("\x82\x7d", 2)},
        {126, std::string("\x82\x7e\x00\x7e", 4)},
        {70000, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10)},
    };
    for (const Case& c : sizes) {
        const int32_t buffer = BufferWith(std::string(c.size, 'z'));
        EXPECT_EQ(Net("network_send_raw", {accepted, buffer, int(c.size), 1}), double(c.size));
        const std::string frame = client.Read(c.header.size() + c.size);
        EXPECT_EQ(frame.substr(0, c.header.size()), c.header) << c.size;
        EXPECT_EQ(frame.size(), c.header.size() + c.size);
        DeleteBuffer(buffer);
    }
    const int32_t text = BufferWith("hi");
    EXPECT_EQ(Net("network_send_raw", {accepted, text, 2, 2}), 2);
    EXPECT_EQ(client.Read(4), "\x81\x02hi");
    DeleteBuffer(text);
}

TEST_F(NetTest, WebSocketUpgradeFailuresDropTheClientWithoutEvents)
{
    // The requests show how strict the check is: "upgrade" in lower case counts as not sent, and
    // "Upgrade:websocket" without a space isn't recognised as the value.
    struct Case {
        std::string request;
        const char* reason;
    } cases[] = {
        {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {Request(std::string("upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ") + kSampleKey + "\r\n"),
         "'Upgrade' was not sent"},
        {Request(std::string("Upgrade:websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ") + kSampleKey + "\r\n"),
         "'Upgrade' is not 'websocket'"},
        {Request(std::string("Upgrade: websocket\r\nConnection: close\r\nSec-WebSocket-Key: ") + kSampleKey + "\r\n"),
         "'Connection' does not contain 'Upgrade'"},
        {Request("Upgrade: websocket\r\nConnection: Upgrade\r\n"), "'Sec-WebSocket-Key' was not sent"},
        {Request(std::string("Upgrade: websocket\r\nSec-WebSocket-Key: ") + kSampleKey + "\r\n"),
         "'Connection' was not sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const int32_t server = int32_t(Net("network_create_server_raw", {6, 0, 4}));
        RawClient client(PortOf(server));
        CaptureStdout();
        client.Send(c.request);
        client.Read(1);  // closed by the server
        const std::string log = GetCapturedStdout();
        EXPECT_NE(log.find(std::string("WS handshake failed (") + c.reason + ").\n"), std::string::npos);
        // The game never hears of a client whose upgrade was refused, neither as a connect nor as
        // a disconnect.
        EXPECT_TRUE(CollectedEvents().empty());
        EXPECT_EQ(SocketTable[server].server->clientCount, 0);
        FreeAllSockets();
    }
}

TEST_F(NetTest, PlainWebSocketServerRunsHandshakeInsideMessages)
{
    const int32_t server = int32_t(Net("network_create_server", {6, 0, 4}));
    RawClient client(PortOf(server));
    client.Send(GoodRequest());
    const std::string response = client.Read(129 + 20);
    // Stops here on a short answer, because the subtraction below would wrap around.
    ASSERT_GE(response.size(), 20u);
    // Two header bytes and 18 (0x12) of payload, counting the closing zero: the engine greeting
    // follows the upgrade without being asked for.
    EXPECT_EQ(response.substr(response.size() - 20), std::string("\x82\x12ZK:Torvel-Connect\0", 20));
    EXPECT_TRUE(CollectedEvents().empty());
    // The upgrade alone raises no event on this kind of server; the connect event comes after this
    // 16-byte reply has been answered.
    client.Send(ClientFrame(0x82, U32(0xCAFEBABE) + U32(0xDEADB00B) + U32(16) + U32(0)));
    EXPECT_EQ(client.Read(14), "\x82\x0c" + U32(0xDEAFBEAD) + U32(0xF00DBEEB) + U32(12));
    ASSERT_TRUE(PumpUntilEvents(1));
    EXPECT_EQ(CollectedEvents()[0]["type"], "1");
}

TEST_F(NetTest, WebSocketClientLeavingBeforeUpgradeStillPostsDisconnect)
{
    const int32_t server = int32_t(Net("network_create_server_raw", {6, 0, 4}));
    {
        RawClient client(PortOf(server));
        // Leaving before the server has accepted would not test the same thing, so wait until it
        // counts the client.
        PumpUntil([&] { return SocketTable[server].server->clientCount == 1; });
    }
    ASSERT_TRUE(PumpUntilEvents(1));
    EXPECT_EQ(CollectedEvents()[0]["type"], "2");
}

TEST_F(NetTest, WebSocketFrameLargerThanAnyPacketIsDropped)
{
    const int32_t server = int32_t(Net("network_create_server_raw", {6, 0, 4}));
    RawClient client(PortOf(server));
    client.Send(GoodRequest());
    client.Read(129);
    ASSERT_TRUE(PumpUntilEvents(1));
    // 0xff is the mask bit with 127, which announces an eight-byte length. That length is
    // 0x100000000, one more than 32 bits can hold, and "mask" fills the four key bytes.
    std::string huge("\x82\xff", 2);
    huge += std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8) + "mask";
    CaptureStdout();
    // The small frame shares the read with the oversized one and is lost with it, so the connect
    // stays the single event.
    client.Send(huge + ClientFrame(0x82, "after"));
    for (int i = 0; i < 20; ++i) Pump();
    EXPECT_NE(GetCapturedStdout().find("is too large, dropping"), std::string::npos);
    EXPECT_EQ(CollectedEvents().size(), 1u);
    // The stream goes on with the next read.
    client.Send(ClientFrame(0x82, "next"));
    ASSERT_TRUE(PumpUntilEvents(2));
    EXPECT_EQ(CollectedEvents()[1].bytes, "next");
}

} // namespace
