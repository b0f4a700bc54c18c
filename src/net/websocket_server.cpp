// The server side of WebSocket for clients of a kind-6 server: the HTTP
// upgrade answer, decoding of client frames (masked or not, fragmented
// messages, ping, pong and close) and framing of what the server sends.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/base64.h"
#include "core/debug_console.h"
#include "core/sha1.h"
#include "net/hv_server.h"
#include "net/hv_socket.h"
#include "net/socket_table.h"
#include "net/socket_types.h"
#include "net/websocket_frames.h"

namespace {

// The protocol's fixed suffix for the client's key. The client computes the same hash to check the
// answer, so changing one character makes it refuse the connection.
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

void LogUpgradeFailure(const hvSocket* client, const char* reason)
{
    MainConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->id, reason);
}

// Hashes the key text as received, without decoding it, followed by the suffix without its
// terminating zero. The raw 20-byte digest, not its hex form, is then encoded: 20 bytes become 28
// Base64 characters, which leaves room for a terminator in the 32.
std::string AcceptValue(const std::string& key)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, key.data(), uint32_t(key.size()));
    SHA1_Input(&context, kWebSocketGuid, uint32_t(sizeof(kWebSocketGuid) - 1));
    uint8_t digest[20];
    SHA1_Result(&context, digest);
    char text[32];
    Base64Encode(digest, sizeof(digest), text, sizeof(text));
    return text;
}

} // namespace

// Judges the upgrade request from this one buffer. Each refusal logs its reason, drops the client
// and returns at once; on success the answer goes out before the client's state changes.
void hvServer::HandleWebSocketUpgrade(hvSocket* client, const uint8_t* bytes, int32_t length)
{
    // The length is tested first so that the comparison does not read past a very short packet.
    if (length < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        LogUpgradeFailure(client, "first packet isn't a HTTP request");
        std::string dump = "Request data:";
        for (int32_t i = 0; i < length; ++i) {
            char piece[8];
            std::snprintf(piece, sizeof(piece), bytes[i] >= 32 && bytes[i] <= 127 ? " %c" : " %02x", bytes[i]);
            dump += piece;
        }
        MainConsole->Output("%s\n", dump.c_str());
        DropClient(client);
        return;
    }
    const std::string request(reinterpret_cast<const char*>(bytes), size_t(length));
    bool upgrade = false, connection = false, haveKey = false;
    std::string key;
    size_t start = 0;
    while (start < request.size()) {
        size_t end = request.find_first_of("\r\n", start);
        if (end == std::string::npos) end = request.size();
        const std::string line = request.substr(start, end - start);
        // A CR LF pair counts as one line end, a lone CR or LF as well. The blank line that ends
        // the headers has no colon and is skipped below.
        start = end + (request.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        // Skips the colon and the one space after it: in "Upgrade: websocket" the colon is at 7
        // and the value starts at 9. A line that ends at its colon gives an empty value, as substr
        // would throw for a start beyond the end.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        const char* failure = nullptr;
        if (name == "Upgrade") {
            upgrade = true;
            if (value.compare(0, 9, "websocket") != 0) failure = "'Upgrade' is not 'websocket'";
        } else if (name == "Connection") {
            connection = true;
            if (value.find("Upgrade") == std::string::npos) failure = "'Connection' does not contain 'Upgrade'";
        } else if (name == "Sec-WebSocket-Key") {
            haveKey = true;
            key = value;
        }
        if (failure) {
            LogUpgradeFailure(client, failure);
            DropClient(client);
            return;
        }
    }
    // Only one reason is logged, the key being looked at first, then Connection, then Upgrade.
    const char* missing = !haveKey      ? "'Sec-WebSocket-Key' was not sent"
                          : !connection ? "'Connection' was not sent"
                          : !upgrade    ? "'Upgrade' was not sent"
                                        : nullptr;
    if (missing) {
        LogUpgradeFailure(client, missing);
        DropClient(client);
        return;
    }
    const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                 "Upgrade\r\nSec-WebSocket-Accept: " +
                                 AcceptValue(key) + "\r\n\r\n";
    // This is plain HTTP and must precede every frame, because the client reads frames only after
    // the blank line of the 101 answer.
    client->SendStream(reinterpret_cast<const uint8_t*>(response.data()), response.size());
    MainConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    // A raw server has no greeting exchange, so the connect event is posted right away; otherwise
    // the client must still answer the greeting sent below.
    if (raw) {
        client->state = SocketState_Connected;
        PostNetworkConnectEvent(id, client->id, client->port, client->otherPort, client->address, true);
        return;
    }
    client->state = SocketState_AwaitingReply;
    client->SendWS(reinterpret_cast<const uint8_t*>(kHandshakeGreeting), int32_t(kHandshakeGreetingSize), false, false);
}

// Yields one message per call; the caller passes the same offset again until the result is false.
// The message points into partialFrame or the decoder's buffer, so it must be used before the next
// call. On false the three outputs are not written.
bool hvSocket::DecodeWSFrames(size_t& offset, const uint8_t** message, size_t* length, bool* text)
{
    for (;;) {
        WsDecoded decoded;
        const WsDecodeResult result = wsDecoder.Next(partialFrame, offset, decoded);
        switch (result) {
        case WsDecodeResult::Message:
            *message = decoded.data;
            *length = decoded.length;
            *text = decoded.text;
            return true;
        case WsDecodeResult::Ping: {
            std::vector<uint8_t> pong;
            // 0x8A is the final bit 0x80 with opcode 10, a pong. It returns the ping's payload,
            // unmasked because a server sends it.
            WsAppendFrame(pong, 0x8A, decoded.data, decoded.length, nullptr);
            SendStream(pong.data(), pong.size());
            continue;
        }
        case WsDecodeResult::NeedMore:
            // Consumed bytes are removed only here, as erasing earlier would move a message just
            // handed out. With 20 bytes stored and 14 consumed, the 6 of the unfinished frame move
            // to the front.
            partialFrame.erase(partialFrame.begin(), partialFrame.begin() + std::ptrdiff_t(offset));
            offset = 0;
            return false;
        case WsDecodeResult::Close:
            if (decoded.closeCode >= 0)
                MainConsole->Output("Socket(%d): Connection closed, error code %d.\n", id, decoded.closeCode);
            else
                MainConsole->Output("Socket(%d): Connection closed, no error.\n", id);
            break;
        case WsDecodeResult::UnknownOpcode:
            MainConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id,
                                decoded.opcode, decoded.header, int32_t(decoded.length));
            break;
        case WsDecodeResult::TooLarge:
            MainConsole->Output("Socket(%d): WebSocket frame or message is too large, dropping\n", id);
            break;
        }
        // A close, an unknown opcode and an oversized frame end here. An oversized frame may not
        // have moved the offset, so keeping the bytes would bring the same result on each call.
        partialFrame.clear();
        offset = 0;
        return false;
    }
}
