// Socket kinds and states, and the fixed words of the engine's wire formats:
// the 12-byte packet header, the debugger packet header as far as framing
// reads it, and the three handshake messages.
#pragma once

#include <cstddef>
#include <cstdint>

enum eSocketType : int32_t {
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};

enum SocketState : int32_t {
    SocketState_New = 0,
    SocketState_AwaitingReply = 1,    // server side: waiting for the handshake reply
    SocketState_Connected = 2,
    SocketState_Closed = 3,
    SocketState_AwaitingUpgrade = 4,  // server side: waiting for the WebSocket upgrade request
};

constexpr int32_t kSocketTableSize = 1024;

// Kinds read and served as streams; the others (1, 4, 5) are read with
// datagram reads.
inline bool IsStreamKind(int32_t kind)
{
    return kind == 0 || kind == 3 || kind == eSocketType_ws || kind == eSocketType_wss;
}

constexpr uint32_t kEnginePacketMagic = 0xDEADC0DE;
constexpr uint32_t kEnginePacketHeaderSize = 12;
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DE;
constexpr uint32_t kDebugPacketHeaderWord = 44;

constexpr char kHandshakeGreeting[] = "ZK:Torvel-Connect";  // sent with its zero byte: 18 bytes
constexpr size_t kHandshakeGreetingSize = sizeof(kHandshakeGreeting);
constexpr uint32_t kHandshakeReply[4] = {0xCAFEBABE, 0xDEADB00B, 16, 0};
constexpr uint32_t kHandshakeAnswer[3] = {0xDEAFBEAD, 0xF00DBEEB, 12};
constexpr char kServerFullMessage[] = "ZK:BYE";  // sent without its zero byte

// The largest framed packet (header included) a peer may announce. A larger
// announcement is refused rather than buffered, so a peer cannot make the
// engine hold unbounded memory for a packet that is still arriving.
constexpr uint32_t kMaxFramedPacketSize = 64u * 1024 * 1024;

inline uint32_t ReadU32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void WriteU32LE(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}
