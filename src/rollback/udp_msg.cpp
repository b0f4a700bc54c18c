/*
 * Converts messages between the in-memory struct and the packed datagram one byte at a time, so
 * that host byte order and struct padding do not reach the wire. UdpMsg_Write and UdpMsg_Parse use
 * the same fixed offsets and must change together. Both take body lengths from BodySize: the
 * writer through PacketSize, the parser to check what arrived. An input body is the one whose
 * length depends on its content.
 */
#include "rollback/udp_msg.h"

#include "rollback/game_input.h"
#include "rollback/rollback_log.h"

#include <cstring>

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    // Each byte is widened before its shift, because a byte of 128 or more shifted by 24 as an int
    // would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The input body has 51 fixed bytes: 4 status entries of 8, four 32-bit words, num_bits and
// input_size (32 + 16 + 2 + 1). The bits follow, rounded up to whole bytes, so 9 bits take 2. The
// -1 for other types is what makes the parser refuse them.
int BodySize(uint8_t type, uint16_t num_bits) {
    switch (type) {
    case kMsgSyncRequest: return 7;
    case kMsgSyncReply: return 4;
    case kMsgInput: return 51 + (num_bits + 7) / 8;
    case kMsgQualityReport: return 6;
    case kMsgQualityReply: return 4;
    case kMsgKeepAlive: return 0;
    case kMsgInputAck: return 8;
    default: return -1;
    }
}

}  // namespace

// Zeroes the whole union, so the fields start at 0 whichever message type is chosen afterwards.
UdpMsg::UdpMsg() { std::memset(&u, 0, sizeof u); }

UdpMsg::UdpMsg(UdpMsgType type) : UdpMsg() { hdr.type = type; }

int UdpMsg::PayloadSize() const {
    // The bit count is read only when the union holds an input message; in other types those bytes
    // have another meaning or none.
    const int size = BodySize(hdr.type, hdr.type == kMsgInput ? u.input.num_bits : 0);
    ROLLBACK_ASSERT(size >= 0);
    return size;
}

int UdpMsg_Write(const UdpMsg& msg, uint8_t* out, int capacity) {
    const int size = msg.PacketSize();
    ROLLBACK_ASSERT(size <= capacity);
    // Clearing first gives the bytes no case below writes a fixed value, such as the last 3 of a
    // sync request, instead of leftovers in the caller's buffer.
    std::memset(out, 0, static_cast<size_t>(size));
    Put32(out + 0, msg.hdr.relay_id);
    out[4] = msg.hdr.queue;
    Put16(out + 5, msg.hdr.magic);
    Put16(out + 7, msg.hdr.sequence_number);
    out[9] = msg.hdr.type;
    Put16(out + 10, msg.hdr.reserved);
    uint8_t* body = out + kUdpMsgHeaderSize;
    switch (msg.hdr.type) {
    case kMsgSyncRequest: Put32(body, msg.u.sync_request.random); break;
    case kMsgSyncReply: Put32(body, msg.u.sync_reply.random); break;
    case kMsgQualityReport:
        body[0] = static_cast<uint8_t>(msg.u.quality_report.frame_rate);
        body[1] = static_cast<uint8_t>(msg.u.quality_report.frame_delay);
        Put32(body + 2, msg.u.quality_report.ping);
        break;
    case kMsgQualityReply: Put32(body, msg.u.quality_reply.pong); break;
    case kMsgInputAck:
        Put32(body, msg.u.input_ack.ack_generation);
        // Bit 31 is dropped here and rebuilt by the parser from bit 30: frame -1 travels as
        // 0x7FFFFFFF and comes back as -1.
        Put32(body + 4, static_cast<uint32_t>(msg.u.input_ack.ack_frame) & 0x7FFFFFFFu);
        break;
    case kMsgInput: {
        const UdpMsg::Input& in = msg.u.input;
        for (int i = 0; i < UDP_MSG_MAX_PLAYERS; ++i) {
            Put32(body + 8 * i, in.peer_connect_status[i].word);
            Put32(body + 8 * i + 4, static_cast<uint32_t>(in.peer_connect_status[i].last_frame));
        }
        Put32(body + 32, in.generation);
        Put32(body + 36, in.start_frame);
        Put32(body + 40, in.ack_generation);
        // Bit 0 is the disconnect flag and the frame sits above it: frame 100 with the flag set is
        // sent as 201, and the parser's signed shift gives 100 again. Frame -1 survives the same
        // way.
        Put32(body + 44, (in.disconnect_requested ? 1u : 0u) | (static_cast<uint32_t>(in.ack_frame) << 1));
        Put16(body + 48, in.num_bits);
        body[50] = in.input_size;
        std::memcpy(body + 51, in.bits, static_cast<size_t>((in.num_bits + 7) / 8));
        break;
    }
    default: break;
    }
    return size;
}

bool UdpMsg_Parse(const uint8_t* data, int length, UdpMsg& out) {
    if (length < kUdpMsgHeaderSize) {
        return false;
    }
    out.hdr.relay_id = Get32(data);
    out.hdr.queue = data[4];
    out.hdr.magic = Get16(data + 5);
    out.hdr.sequence_number = Get16(data + 7);
    out.hdr.type = data[9];
    out.hdr.reserved = Get16(data + 10);
    const uint8_t* body = data + kUdpMsgHeaderSize;
    uint16_t num_bits = 0;
    if (out.hdr.type == kMsgInput) {
        // The fixed part must be present before num_bits can be read from it, and num_bits is
        // needed to know the full length.
        if (length < kUdpMsgHeaderSize + 51) return false;
        num_bits = Get16(body + 48);
        if (num_bits >= MAX_COMPRESSED_BITS) return false;
    }
    const int bodySize = BodySize(out.hdr.type, num_bits);
    // The match is exact, so both truncated and padded datagrams fail: an input message with 20
    // bits must be 12 + 51 + 3 = 66 bytes.
    if (bodySize < 0 || length != kUdpMsgHeaderSize + bodySize) {
        return false;
    }
    std::memset(&out.u, 0, sizeof out.u);
    switch (out.hdr.type) {
    case kMsgSyncRequest: out.u.sync_request.random = Get32(body); break;
    case kMsgSyncReply: out.u.sync_reply.random = Get32(body); break;
    case kMsgQualityReport:
        out.u.quality_report.frame_rate = static_cast<int8_t>(body[0]);
        out.u.quality_report.frame_delay = static_cast<int8_t>(body[1]);
        out.u.quality_report.ping = Get32(body + 2);
        break;
    case kMsgQualityReply: out.u.quality_reply.pong = Get32(body); break;
    case kMsgInputAck:
        out.u.input_ack.ack_generation = Get32(body);
        // Shifting left and then right as a signed value copies bit 30 into bit 31, which restores
        // negative frames.
        out.u.input_ack.ack_frame = static_cast<int32_t>(Get32(body + 4) << 1) >> 1;
        break;
    case kMsgInput: {
        UdpMsg::Input& in = out.u.input;
        for (int i = 0; i < UDP_MSG_MAX_PLAYERS; ++i) {
            in.peer_connect_status[i].word = Get32(body + 8 * i);
            in.peer_connect_status[i].last_frame = static_cast<int32_t>(Get32(body + 8 * i + 4));
        }
        in.generation = Get32(body + 32);
        in.start_frame = Get32(body + 36);
        in.ack_generation = Get32(body + 40);
        const uint32_t word = Get32(body + 44);
        in.disconnect_requested = (word & 1u) != 0;
        in.ack_frame = static_cast<int32_t>(word) >> 1;
        in.num_bits = num_bits;
        in.input_size = body[50];
        // A message without bits may carry size 0, as the sender writes when it has no pending
        // inputs, so the size is checked only when there is something to decode.
        if (num_bits > 0 && (in.input_size < 1 || in.input_size > kGameInputCapacity)) return false;
        std::memcpy(in.bits, body + 51, static_cast<size_t>((num_bits + 7) / 8));
        break;
    }
    default: break;
    }
    return true;
}

void UdpMsg_Log(const char* prefix, const UdpMsg& msg) {
    switch (msg.hdr.type) {
    case kMsgSyncRequest: RollbackLog("%s sync-request (%d).\n", prefix, msg.u.sync_request.random); break;
    case kMsgSyncReply: RollbackLog("%s sync-reply (%d).\n", prefix, msg.u.sync_reply.random); break;
    case kMsgInput:
        RollbackLog("%s game-compressed-input (%d, %d) (+ %d bits).\n", prefix, msg.u.input.generation,
                    msg.u.input.start_frame, msg.u.input.num_bits);
        break;
    case kMsgQualityReport: RollbackLog("%s quality report.\n", prefix); break;
    case kMsgQualityReply: RollbackLog("%s quality reply.\n", prefix); break;
    case kMsgKeepAlive: RollbackLog("%s keep alive.\n", prefix); break;
    case kMsgInputAck: RollbackLog("%s input ack.\n", prefix); break;
    default: break;
    }
}
