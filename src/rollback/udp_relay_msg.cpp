/*
 * Converts relay messages between UdpRelayMsg and the packed bytes of a datagram, and prints them
 * to the log. Header and Body list the fields once, in wire order, and the same lists serve both
 * directions: the Cursor passed in decides whether a field is read or written. UdpRelayMsg_Parse
 * and UdpRelayMsg_Write each run Header before Body, because Body picks its fields by the kind
 * that Header has just handled. Fields that do not fit are noted in the Cursor, and both functions
 * look at that at the end.
 */
#include "rollback/udp_relay_msg.h"

#include "rollback/rollback_log.h"

#include <algorithm>
#include <cstring>

// Exactly eight characters with no terminating zero, so it has to be compared and copied by
// length, not as a C string.
const char kRelayMagic[8] = {'t', 'r', 'q', 'r', 'e', 'l', 'a', 'y'};

namespace {

// A byte cursor that moves a field only when all of it fits; a field that
// does not fit is skipped (left as it was) and counted as missing.
class Cursor {
public:
    Cursor(uint8_t* data, int size, bool writing) : _data(data), _size(size), _writing(writing) {}

    // A field that does not fit leaves _pos where it was, so a smaller field after it may still be
    // copied from that place. The result is therefore complete only if Complete() holds at the
    // end. Example: a 20-byte ping has 4 bytes left after the 16-byte header, so its 8-byte time
    // is skipped and Complete() turns false.
    void Bytes(void* field, int n) {
        if (n < 0 || _pos + n > _size) {
            _complete = false;
            return;
        }
        // The direction is fixed per Cursor: writing copies from the field into the buffer,
        // reading copies from the buffer into the field.
        if (_writing) std::memcpy(_data + _pos, field, static_cast<size_t>(n));
        else std::memcpy(field, _data + _pos, static_cast<size_t>(n));
        _pos += n;
    }
    // Copies each field on its own, so padding inside the structs never reaches the wire. In a
    // response-info, join_frame follows the two single bytes directly, at byte 18 of the datagram.
    template <typename T>
    void Value(T& field) {
        // Little-endian on the wire; the host is little-endian too.
        Bytes(&field, static_cast<int>(sizeof(T)));
    }
    int Position() const { return _pos; }
    bool Complete() const { return _complete; }

private:
    uint8_t* _data;
    int _size;
    bool _writing;
    int _pos = 0;
    bool _complete = true;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "relay fields are copied as little-endian values");

// The order of the calls is the wire layout, so moving one changes the format for reading and
// writing alike. Kinds that share a case use one union member for both, which works because the
// two members have the same struct type.
void Body(Cursor& c, UdpRelayMsg& m) {
    auto& u = m.u;
    switch (m.hdr.kind) {
    case kRelayRequestInfo:
        c.Value(u.request_info.game_id);
        c.Value(u.request_info.client_value);
        c.Bytes(u.request_info.user_token, 16);
        c.Value(u.request_info.use_player_prefs);
        c.Value(u.request_info.average_ping);
        break;
    case kRelayConnectionRejected:
        c.Value(u.connection_rejected.reason);
        c.Bytes(u.connection_rejected.message, 256);
        break;
    case kRelayResponseInfo:
        c.Value(u.response_info.room_size);
        c.Value(u.response_info.you);
        c.Value(u.response_info.join_frame);
        c.Value(u.response_info.players_mask);
        break;
    case kRelayPing: c.Value(u.ping.time); break;
    case kRelayPong: c.Value(u.pong.time); break;
    case kRelayMsgAck: c.Value(u.msg_ack.message_id); break;
    case kRelayStartGameRequest:
    case kRelayStartGame:
        c.Value(u.start_game.peers);
        c.Value(u.start_game.order_id);
        break;
    case kRelayEndGame: c.Bytes(u.end_game.message, 256); break;
    case kRelayChecksumReport:
        c.Value(u.checksum_report.frame);
        c.Value(u.checksum_report.checksum);
        break;
    case kRelayChatMsg:
        c.Value(u.chat_msg.src);
        c.Value(u.chat_msg.dest);
        c.Value(u.chat_msg.order_id);
        c.Bytes(u.chat_msg.content, 128);
        break;
    case kRelayPlayerPrefs:
        c.Value(u.player_prefs.player);
        c.Value(u.player_prefs.order_id);
        c.Value(u.player_prefs.length);
        // The length has to come before the data, since a read needs it to know how many bytes
        // follow. The clamp protects the 800-byte array: a received length of 5000 copies at most
        // 800 bytes, but the length field keeps 5000, so users of the message must clamp again.
        c.Bytes(u.player_prefs.data, static_cast<int>(std::min<uint32_t>(u.player_prefs.length, 800)));
        break;
    case kRelayDropPlayer:
    case kRelayPlayerDropped: c.Value(u.drop_player.player); break;
    case kRelayJoinPlayer:
        c.Value(u.join_player.player);
        c.Value(u.join_player.frame);
        break;
    case kRelayFrameReport:
    case kRelayStateRequested: c.Value(u.frame_report.frame); break;
    case kRelayStateResponse: {
        auto& s = u.state_response;
        c.Value(s.is_compressed);
        c.Value(s.num_slices);
        c.Value(s.slice_index);
        c.Value(s.length);
        c.Value(s.frame);
        c.Value(s.generation);
        // Same rule as for the player prefs: the copy is limited to one slice, the stored length
        // is not.
        c.Bytes(s.data, static_cast<int>(std::min<uint32_t>(s.length, kMaxGameStateSliceSize)));
        break;
    }
    // An unknown kind has no body here, so it parses as complete once the header fits.
    default: break;
    }
}

// Takes 8 + 3 + 1 + 4 = 16 bytes. On a read the magic and version are copied without being
// compared; telling relay traffic apart is left to UdpRelayMsg_IsRelay.
void Header(Cursor& c, UdpRelayMsg& m) {
    c.Bytes(m.hdr.magic, 8);
    c.Bytes(m.hdr.version, 3);
    c.Value(m.hdr.kind);
    c.Value(m.hdr.message_id);
}

}  // namespace

UdpRelayMsg::UdpRelayMsg(uint8_t kind) {
    std::memcpy(hdr.magic, kRelayMagic, 8);
    hdr.version[0] = 1;
    hdr.version[1] = 8;
    hdr.version[2] = 0;
    hdr.kind = kind;
    hdr.message_id = 0;
    // Clears the whole union, whatever the kind, so senders need to fill in only the fields they
    // use and short texts are followed by zeros.
    std::memset(&u, 0, sizeof u);
}

bool UdpRelayMsg_IsRelay(const uint8_t* data, int length) {
    return length >= 8 && std::memcmp(data, kRelayMagic, 8) == 0;
}

bool UdpRelayMsg_Parse(const uint8_t* data, int length, UdpRelayMsg& out) {
    // The cast only satisfies the Cursor constructor; a reading cursor copies out of the buffer
    // and never into it.
    Cursor c(const_cast<uint8_t*>(data), length, false);
    Header(c, out);
    Body(c, out);
    // Texts are used as C strings: keep them terminated inside their fields.
    if (out.hdr.kind == kRelayConnectionRejected) out.u.connection_rejected.message[255] = '\0';
    if (out.hdr.kind == kRelayEndGame) out.u.end_game.message[255] = '\0';
    if (out.hdr.kind == kRelayChatMsg) out.u.chat_msg.content[127] = '\0';
    return c.Complete();
}

int UdpRelayMsg_Write(const UdpRelayMsg& msg, uint8_t* out, int capacity) {
    Cursor c(out, capacity, true);
    // A writing cursor only copies out of the message, so the const object is not changed.
    UdpRelayMsg& m = const_cast<UdpRelayMsg&>(msg);
    Header(c, m);
    Body(c, m);
    // Fails if the buffer is too small. The largest message is a full state slice: 16 header
    // bytes, 15 bytes of slice fields and 1,200 of data, 1,231 in all, which is kRelayMaxDatagram.
    ROLLBACK_ASSERT(c.Complete());
    return c.Position();
}

void UdpRelayMsg_Log(const char* prefix, const UdpRelayMsg& m) {
    const auto& u = m.u;
    switch (m.hdr.kind) {
    case kRelayRequestInfo: RollbackLog("%s request-info (%d).\n", prefix, u.request_info.game_id); break;
    case kRelayConnectionRejected: RollbackLog("%s connection-rejected.\n", prefix); break;
    case kRelayResponseInfo:
        RollbackLog("%s response-info room_size: %d, you: %d.\n", prefix, u.response_info.room_size,
                    u.response_info.you);
        break;
    // The time is 64 bits wide while %d takes an int, so the cast is needed to match the format.
    case kRelayPing: RollbackLog("%s ping (%d).\n", prefix, static_cast<int>(u.ping.time)); break;
    case kRelayPong: RollbackLog("%s pong (%d).\n", prefix, static_cast<int>(u.pong.time)); break;
    case kRelayMsgAck: RollbackLog("%s msg-ack (%d).\n", prefix, u.msg_ack.message_id); break;
    case kRelayStartGameRequest: RollbackLog("%s start-game-request (peers: %d).\n", prefix, u.start_game.peers); break;
    case kRelayStartGame: RollbackLog("%s start-game (peers: %d).\n", prefix, u.start_game.peers); break;
    // The precision stops the print at the end of the field, even if the text fills it without a
    // terminating zero. The chat text below is limited in the same way.
    case kRelayEndGame: RollbackLog("%s end-game (message: %.256s).\n", prefix, u.end_game.message); break;
    case kRelayChatMsg:
        RollbackLog("%s chat-msg (content: %.128s, src: %d, dest: %d).\n", prefix, u.chat_msg.content, u.chat_msg.src,
                    u.chat_msg.dest);
        break;
    case kRelayPlayerPrefs:
        RollbackLog("%s player-prefs (player: %d, length: %d).\n", prefix, u.player_prefs.player,
                    u.player_prefs.length);
        break;
    case kRelayDropPlayer: RollbackLog("%s drop-player (player: %d).\n", prefix, u.drop_player.player); break;
    case kRelayPlayerDropped: RollbackLog("%s player-dropped (player: %d).\n", prefix, u.player_dropped.player); break;
    case kRelayJoinPlayer:
        RollbackLog("%s join-player (player: %d, frame: %d).\n", prefix, u.join_player.player, u.join_player.frame);
        break;
    case kRelayFrameReport: RollbackLog("%s frame-report (frame: %d).\n", prefix, u.frame_report.frame); break;
    case kRelayStateRequested: RollbackLog("%s state-requested (frame: %d).\n", prefix, u.state_requested.frame); break;
    case kRelayStateResponse:
        RollbackLog("%s state-response (frame: %d, generation: %d, is_compressed: %d, length: %d).\n", prefix,
                    u.state_response.frame, u.state_response.generation, u.state_response.is_compressed,
                    u.state_response.length);
        break;
    default: RollbackLog("Unknown UdpRelayMsg type: %u.\n", m.hdr.kind); break;
    }
}
