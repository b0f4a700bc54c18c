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

namespace {

constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The header of an unmasked frame: the first byte, then the length in the
// 7-bit, 16-bit or 64-bit form. Returns the header size.
size_t WriteFrameHeader(uint8_t* out, uint8_t first, size_t length)
{
    out[0] = first;
    if (length <= 125) {
        out[1] = uint8_t(length);
        return 2;
    }
    if (length < 65536) {
        out[1] = 126;
        out[2] = uint8_t(length >> 8);
        out[3] = uint8_t(length);
        return 4;
    }
    out[1] = 127;
    for (int i = 0; i < 8; ++i) out[2 + i] = uint8_t(uint64_t(length) >> (8 * (7 - i)));
    return 10;
}

size_t FrameHeaderSize(size_t length)
{
    return length <= 125 ? 2 : (length < 65536 ? 4 : 10);
}

void LogUpgradeFailure(const hvSocket* client, const char* reason)
{
    MainConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->id, reason);
}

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

bool BuildWebSocketFrame(uint8_t* output, size_t capacity, size_t* size, const uint8_t* bytes, size_t length,
                         bool text)
{
    const size_t needed = FrameHeaderSize(length) + length;
    *size = needed;
    if (capacity < needed) return false;
    const size_t header = WriteFrameHeader(output, text ? 0x81 : 0x82, length);
    if (length > 0) std::memcpy(output + header, bytes, length);
    return true;
}

void hvServer::HandleWebSocketUpgrade(hvSocket* client, const uint8_t* bytes, int32_t length)
{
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
        start = end + (request.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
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
    client->SendStream(reinterpret_cast<const uint8_t*>(response.data()), response.size());
    MainConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    if (raw) {
        client->state = SocketState_Connected;
        PostNetworkConnectEvent(id, client->id, client->port, client->otherPort, client->address, true);
        return;
    }
    client->state = SocketState_AwaitingReply;
    client->SendWS(reinterpret_cast<const uint8_t*>(kHandshakeGreeting), int32_t(kHandshakeGreetingSize), false, false);
}

bool hvSocket::DecodeWSFrames(size_t& offset, const uint8_t** message, size_t* length, bool* text)
{
    for (;;) {
        const size_t available = partialFrame.size() - offset;
        uint8_t* p = partialFrame.data() + offset;
        if (available < 2) break;
        const uint8_t header = p[0];
        const bool final = (header & 0x80) != 0;
        const int32_t opcode = header & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        size_t need = 2;
        uint64_t payloadLength = p[1] & 0x7F;
        if (payloadLength == 126) {
            need += 2;
            if (available < need) break;
            payloadLength = uint64_t(p[2]) << 8 | p[3];
        } else if (payloadLength == 127) {
            need += 8;
            if (available < need) break;
            payloadLength = 0;
            for (int i = 0; i < 8; ++i) payloadLength = payloadLength << 8 | p[2 + i];
        }
        const size_t keyAt = need;
        if (masked) need += 4;
        if (payloadLength > kMaxFramedPacketSize) {
            // Never wait for (or buffer) a frame larger than any packet the engine takes.
            MainConsole->Output("Socket(%d): WebSocket frame of %llu bytes is too large, dropping\n", id,
                                static_cast<unsigned long long>(payloadLength));
            partialFrame.clear();
            offset = 0;
            return false;
        }
        if (available < need + payloadLength) break;
        uint8_t* payload = p + need;
        const size_t size = size_t(payloadLength);
        offset += need + size;

        if (opcode == 0 || opcode == 1 || opcode == 2) {
            if (masked) {
                for (size_t i = 0; i < size; ++i) payload[i] ^= p[keyAt + (i & 3)];
            }
            if (opcode == 1) textMessage = true;
            if (opcode == 2) textMessage = false;
            if (final && opcode != 0) {
                assembled = 0;
                *message = payload;
                *length = size;
                *text = textMessage;
                return true;
            }
            const size_t at = opcode == 0 ? assembled : 0;
            if (at + size > kMaxFramedPacketSize) {
                MainConsole->Output("Socket(%d): WebSocket message too large, dropping\n", id);
                assembled = 0;
                partialFrame.clear();
                offset = 0;
                return false;
            }
            if (assembly.size() < at + size) assembly.resize(at + size);
            if (size > 0) std::memcpy(assembly.data() + at, payload, size);
            assembled = at + size;
            if (!final) continue;
            *message = assembly.data();
            *length = assembled;
            *text = textMessage;
            assembled = 0;
            return true;
        }
        if (opcode == 8) {
            if (size >= 2) {
                const uint8_t b0 = masked ? payload[0] ^ p[keyAt] : payload[0];
                const uint8_t b1 = masked ? payload[1] ^ p[keyAt + 1] : payload[1];
                MainConsole->Output("Socket(%d): Connection closed, error code %d.\n", id, b0 << 8 | b1);
            } else {
                MainConsole->Output("Socket(%d): Connection closed, no error.\n", id);
            }
            partialFrame.clear();
            offset = 0;
            return false;
        }
        if (opcode == 9) {
            if (masked) {
                for (size_t i = 0; i < size; ++i) payload[i] ^= p[keyAt + (i & 3)];
            }
            std::vector<uint8_t> pong(FrameHeaderSize(size) + size);
            const size_t headerSize = WriteFrameHeader(pong.data(), 0x8A, size);
            if (size > 0) std::memcpy(pong.data() + headerSize, payload, size);
            SendStream(pong.data(), pong.size());
            continue;
        }
        if (opcode == 10) continue;
        MainConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id, opcode,
                            header, int32_t(available));
        partialFrame.clear();
        offset = 0;
        return false;
    }
    partialFrame.erase(partialFrame.begin(), partialFrame.begin() + std::ptrdiff_t(offset));
    offset = 0;
    return false;
}
