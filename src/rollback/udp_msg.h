// The datagram that two peer endpoints exchange: a 12-byte header and a
// body by message type, little-endian and packed:
//   0 relay_id u32 | 4 queue u8 | 5 magic u16 | 7 sequence_number u16 |
//   9 type u8 | 10 reserved u16 (always 1)
// Types: 1 sync-request {random u32, 3 zero bytes}, 2 sync-reply {random},
// 3 input {4 connect-status entries of 8 bytes, generation, start_frame,
// ack_generation, disconnect bit | ack_frame << 1, num_bits u16,
// input_size u8, delta-encoded bits}, 4 quality report {frame_rate i8,
// frame_delay i8, ping u32}, 5 quality reply {pong u32}, 6 keep alive,
// 7 input ack {ack_generation, ack_frame in bits 0..30}.
#pragma once

#include "rollback/connect_status.h"

#include <cstdint>

constexpr int kUdpMsgHeaderSize = 12;
constexpr int MAX_COMPRESSED_BITS = 4096;

enum UdpMsgType : uint8_t {
    kMsgInvalid = 0,
    kMsgSyncRequest = 1,
    kMsgSyncReply = 2,
    kMsgInput = 3,
    kMsgQualityReport = 4,
    kMsgQualityReply = 5,
    kMsgKeepAlive = 6,
    kMsgInputAck = 7,
};

struct UdpMsg {
    struct Header {
        uint32_t relay_id = 0;
        uint8_t queue = 0;
        uint16_t magic = 0;
        uint16_t sequence_number = 0;
        uint8_t type = kMsgInvalid;
        uint16_t reserved = 1;
    } hdr;

    struct SyncRequest { uint32_t random; };
    struct SyncReply { uint32_t random; };
    struct QualityReport { int8_t frame_rate; int8_t frame_delay; uint32_t ping; };
    struct QualityReply { uint32_t pong; };
    struct InputAck { uint32_t ack_generation; int32_t ack_frame; };
    struct Input {
        ConnectStatus peer_connect_status[UDP_MSG_MAX_PLAYERS];
        uint32_t generation;
        uint32_t start_frame;
        uint32_t ack_generation;
        bool disconnect_requested;
        int32_t ack_frame;
        uint16_t num_bits;
        uint8_t input_size;
        uint8_t bits[MAX_COMPRESSED_BITS];
    };
    union {
        SyncRequest sync_request;
        SyncReply sync_reply;
        Input input;
        QualityReport quality_report;
        QualityReply quality_reply;
        InputAck input_ack;
    } u;

    UdpMsg();
    explicit UdpMsg(UdpMsgType type);

    int PayloadSize() const;
    int PacketSize() const { return kUdpMsgHeaderSize + PayloadSize(); }
};

// Writes the datagram (PacketSize bytes) into `out`; returns its length.
int UdpMsg_Write(const UdpMsg& msg, uint8_t* out, int capacity);
// Reads a received datagram. False, leaving nothing usable, when the type is
// not 1..7, the length is not exactly the header plus that type's body, or
// an input message claims 4,096 bits or more or an input size outside 1..30.
bool UdpMsg_Parse(const uint8_t* data, int length, UdpMsg& out);

void UdpMsg_Log(const char* prefix, const UdpMsg& msg);
