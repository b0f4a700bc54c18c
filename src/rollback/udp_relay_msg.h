// The datagrams between a session and the relay server: a 16-byte header
// ("trqrelay", version 1 8 0, kind u8, message_id u32) and a body by kind,
// little-endian and packed (the field offsets are in udp_relay_msg.cpp).
// A game state travels in slices of up to 1,200 bytes (kind 18), so the
// largest datagram is 31 + 1,200 bytes.
#pragma once

#include <cstdint>

constexpr int kRelayHeaderSize = 16;
constexpr int kMaxGameStateSliceSize = 1200;
constexpr int kMaxSlices = 256;
constexpr int kRelayMaxDatagram = 31 + kMaxGameStateSliceSize;
constexpr int kRelayMessageRecordSize = 1232;  // counted per message in the traffic statistics
extern const char kRelayMagic[8];

enum UdpRelayMsgKind : uint8_t {
    kRelayRequestInfo = 1,
    kRelayConnectionRejected = 2,
    kRelayResponseInfo = 3,
    kRelayPing = 4,
    kRelayPong = 5,
    kRelayMsgAck = 6,
    kRelayStartGameRequest = 7,
    kRelayStartGame = 8,
    kRelayEndGame = 9,
    kRelayChecksumReport = 10,
    kRelayChatMsg = 11,
    kRelayPlayerPrefs = 12,
    kRelayDropPlayer = 13,
    kRelayPlayerDropped = 14,
    kRelayJoinPlayer = 15,
    kRelayFrameReport = 16,
    kRelayStateRequested = 17,
    kRelayStateResponse = 18,
};

struct UdpRelayMsg {
    struct Header {
        char magic[8];
        uint8_t version[3];
        uint8_t kind;
        uint32_t message_id;
    } hdr;

    struct RequestInfo { uint32_t game_id; uint64_t client_value; uint8_t user_token[16]; uint8_t use_player_prefs; uint32_t average_ping; };
    struct ConnectionRejected { uint8_t reason; char message[256]; };
    struct ResponseInfo { uint8_t room_size; uint8_t you; int32_t join_frame; uint32_t players_mask; };
    struct Time { uint64_t time; };
    struct MsgAck { uint32_t message_id; };
    struct Peers { uint32_t peers; uint32_t order_id; };
    struct EndGame { char message[256]; };
    struct ChecksumReport { uint32_t frame; uint32_t checksum; };
    struct ChatMsg { int32_t src; int32_t dest; uint32_t order_id; char content[128]; };
    struct PlayerPrefs { int32_t player; uint32_t order_id; uint32_t length; uint8_t data[800]; };
    struct Player { uint32_t player; };
    struct JoinPlayer { uint8_t player; int32_t frame; };
    struct Frame { uint32_t frame; };
    struct StateResponse {
        uint8_t is_compressed;
        uint8_t num_slices;
        uint8_t slice_index;
        uint32_t length;
        uint32_t frame;
        uint32_t generation;
        uint8_t data[kMaxGameStateSliceSize];
    };
    union {
        RequestInfo request_info;
        ConnectionRejected connection_rejected;
        ResponseInfo response_info;
        Time ping;
        Time pong;
        MsgAck msg_ack;
        Peers start_game_request;
        Peers start_game;
        EndGame end_game;
        ChecksumReport checksum_report;
        ChatMsg chat_msg;
        PlayerPrefs player_prefs;
        Player drop_player;
        Player player_dropped;
        JoinPlayer join_player;
        Frame frame_report;
        Frame state_requested;
        StateResponse state_response;
    } u;

    // The magic, version 1 8 0, the kind, id 0 and a zero body.
    explicit UdpRelayMsg(uint8_t kind = 0);
};

// True when the datagram starts with the relay magic.
bool UdpRelayMsg_IsRelay(const uint8_t* data, int length);
// Reads the datagram field by field; a field that does not fit what is left
// stays zero. Returns true only when every field of the kind was there.
bool UdpRelayMsg_Parse(const uint8_t* data, int length, UdpRelayMsg& out);
// Writes the message; returns its length (at most kRelayMaxDatagram).
int UdpRelayMsg_Write(const UdpRelayMsg& msg, uint8_t* out, int capacity);

void UdpRelayMsg_Log(const char* prefix, const UdpRelayMsg& msg);
