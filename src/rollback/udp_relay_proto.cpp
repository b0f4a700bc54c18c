/*
 * Runs the session's side of the conversation with the relay server: it measures the ping, asks to
 * join, sends game traffic and turns the relay's messages into events. Poll has to be called
 * regularly, since it drives the handshake, the resending and the delayed traffic. Reliable
 * messages wait in _msg_by_id and are sent again until an ack with their id removes them. Incoming
 * messages go from OnMsg to Process, which acknowledges them and passes them to Raise, or to
 * OnSlice for pieces of a game state. The session collects the results with GetEvent.
 */
#include "rollback/udp_relay_proto.h"

#include "rollback/rollback_log.h"
#include "rollback/rollback_types.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace {

// Times here are in milliseconds. This is the least time between two chat transmissions, counting
// resends and different chat messages together.
constexpr uint32_t kChatSpacing = 100;
constexpr uint32_t kPongTimeout = 2000;
constexpr uint32_t kAnsweredPingInterval = 1000;
// Ping and pong rounds that must succeed before the request-info is sent, so that it can carry a
// measured average.
constexpr int kIntroductionPings = 3;
// How far ahead of the next expected one an ordered event may be kept.
constexpr uint32_t kMaxOrderingGap = 1024;

// The table is indexed by the numeric event kind, so its order has to follow the Event kinds. A
// number past the end gets the fallback text.
const char* EventName(uint32_t kind) {
    static const char* const names[] = {"kConnected", "kConnectionRejected", "kGameFull", "kStartGame",
                                        "kEndGame", "kNotSupportedProtocolVersion", "kChatMsg", "kPlayerPrefs",
                                        "kHighLatency", "kDropPlayer", "kJoinPlayer", "kStateRequest",
                                        "kGameState"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "unknown event";
}

std::string FieldText(const char* field, size_t capacity) {
    // strnlen stops at the end of the field, so a text that fills it without a terminating zero is
    // still read within bounds.
    return std::string(field, strnlen(field, capacity));
}

}  // namespace

// Accepts 36 characters, each a hex digit or a dash, and packs each pair of digits into one byte,
// high digit first: "3f" becomes 3 * 16 + 15 = 63. The positions of the dashes are not checked.
// token is written only on success.
bool ParseUserToken(const std::string& text, uint8_t token[16]) {
    static const std::regex pattern("^[A-Fa-f0-9-]{36}$");
    if (!std::regex_match(text, pattern)) {
        std::printf("User token should be a valid UUID string. Uuid contains wrong symbols or has invalid length: %s\n",
                    text.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    // -1 means that no first digit is waiting. Dashes are skipped without touching it, so a pair
    // may span a dash.
    int high = -1;
    for (char c : text) {
        if (c == '-') continue;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    // The pattern does not fix the number of digits: 36 digits without a dash pass it but give 18
    // bytes, and are refused here.
    if (bytes.size() != 16) {
        std::printf("User token should be a valid UUID string. Wrong format: %s\n", text.c_str());
        return false;
    }
    std::memcpy(token, bytes.data(), 16);
    return true;
}

UdpRelayProtocol::UdpRelayProtocol(UdpTransport* transport, uint32_t game_id, uint32_t relay_ip, uint16_t relay_port,
                                   uint64_t client_value, bool use_player_prefs)
    : _transport(transport), _game_id(game_id), _client_value(client_value), _use_player_prefs(use_player_prefs) {
    _relay_addr.ip = relay_ip;
    _relay_addr.port = relay_port;
    // Both ordered series count from 0 in each direction, so the first event released in a series
    // is the one with order_id 0.
    _recv_order[Event::kChatMsg] = 0;
    _recv_order[Event::kPlayerPrefs] = 0;
    _send_order[kRelayChatMsg] = 0;
    _send_order[kRelayPlayerPrefs] = 0;
}

UdpRelayProtocol::~UdpRelayProtocol() = default;

int32_t UdpRelayProtocol::SetUserToken(const char* text) {
    // Parsing goes into a local array first, so a malformed text leaves the token set earlier in
    // place.
    uint8_t token[16];
    if (!ParseUserToken(text != nullptr ? text : "", token)) {
        return kRollbackInvalidUserToken;
    }
    std::memcpy(_user_token, token, 16);
    return kRollbackOk;
}

// Gives a random delay from about two thirds to four thirds of the latency: with 90 the sum is 90
// to 179 and the result 60 to 119. _send_latency must be above zero because it is the divisor of
// the remainder; the callers test that first.
uint32_t UdpRelayProtocol::Jitter() const {
    return static_cast<uint32_t>((_send_latency + std::rand() % _send_latency) * 2 / 3);
}

void UdpRelayProtocol::Transmit(const UdpRelayMsg& msg) {
    // Without a relay address (its host text did not resolve) nothing is sent.
    if (_transport == nullptr || _relay_addr.ip == 0) {
        return;
    }
    uint8_t bytes[kRelayMaxDatagram];
    const int length = UdpRelayMsg_Write(msg, bytes, sizeof bytes);
    _transport->SendTo(bytes, length, 0, _relay_addr);
}

// Gives the message its id and files it for resending. The id is what the relay's ack refers to,
// so it must be unique among the waiting messages.
void UdpRelayProtocol::SendReliable(std::unique_ptr<UdpRelayMsg> msg) {
    UdpRelayMsg_Log("relay-send", *msg);
    _packets_sent++;
    // Counts a fixed record size once per message, not the real datagram length, and resends are
    // not added. The traffic figures are therefore estimates.
    _bytes_sent += kRelayMessageRecordSize;
    msg->hdr.message_id = _next_message_id++;
    ROLLBACK_ASSERT(_msg_by_id.find(msg->hdr.message_id) == _msg_by_id.end());
    uint32_t send_time = RollbackTime();
    if (_send_latency > 0) send_time += Jitter();
    // Read before the message is moved into the table, because msg is null afterwards.
    const uint32_t id = msg->hdr.message_id;
    _msg_by_id[id] = Pending{send_time, std::move(msg)};
    RollbackLog("Added msg: %u to _msg_by_id. size: %u.\n", id, static_cast<unsigned>(_msg_by_id.size()));
    // Makes the first transmission happen now instead of at the next Poll, unless a simulated
    // delay or the chat spacing holds the message back. Other waiting messages that are due go out
    // again as well.
    ResendPending();
}

// Transmits every waiting message that is due and keeps it for the next call. There is no resend
// interval except for chat, so the rate follows how often Poll and SendReliable run.
void UdpRelayProtocol::ResendPending() {
    const uint32_t now = RollbackTime();
    for (auto it = _msg_by_id.begin(); it != _msg_by_id.end();) {
        Pending& pending = it->second;
        if (pending.send_time > now) {
            ++it;
            continue;
        }
        const uint8_t kind = pending.msg->hdr.kind;
        if (kind == kRelayChatMsg) {
            // A zero time means that no chat has been sent yet. With several chats waiting, the
            // first one reached takes the slot and the others stay for a later call, at least 100
            // ms on.
            if (_last_chat_send_time != 0 && now - _last_chat_send_time < kChatSpacing) {
                ++it;
                continue;
            }
            _last_chat_send_time = now;
        }
        Transmit(*pending.msg);
        // Process does not acknowledge these kinds when they arrive, and they are meant to go
        // once, so they leave the table right after sending. Anything else stays until its ack.
        // Erasing returns the next iterator, which keeps the loop valid.
        if (kind == kRelayPing || kind == kRelayPong || kind == kRelayMsgAck) {
            it = _msg_by_id.erase(it);
        } else {
            ++it;
        }
    }
}

void UdpRelayProtocol::SendUnreliable(std::unique_ptr<UdpRelayMsg> msg) {
    if (_transport == nullptr) {
        return;
    }
    if (_send_latency > 0) {
        SendReliable(std::make_unique<UdpRelayMsg>(*msg));
    }
    UdpRelayMsg_Log("relay-send-unreliable-msg", *msg);
    _packets_sent++;
    _bytes_sent += kRelayMessageRecordSize;
    Transmit(*msg);
}

// Acks go out unreliably: if one is lost, the repeated message brings another, since Process
// acknowledges every copy.
void UdpRelayProtocol::SendMsgAck(uint32_t id) {
    auto msg = std::make_unique<UdpRelayMsg>(kRelayMsgAck);
    msg->u.msg_ack.message_id = id;
    UdpRelayMsg_Log("relay-send-msg-ack", *msg);
    SendUnreliable(std::move(msg));
}

void UdpRelayProtocol::SendPing() {
    auto msg = std::make_unique<UdpRelayMsg>(kRelayPing);
    const uint32_t now = RollbackTime();
    msg->u.ping.time = now;
    // Also the start of the pong timeout and of the interval between later pings, both checked in
    // Poll.
    _last_ping_time = now;
    SendUnreliable(std::move(msg));
    // Only pings of the introduction count and wait for a pong. Pings sent after the relay has
    // answered leave the state alone.
    if (_state == ConnectionState::RelayPinging) {
        _pings_sent++;
        _state = ConnectionState::RelayAwaitingPong;
    }
}

void UdpRelayProtocol::SendStartGameRequest(uint32_t peers) {
    auto msg = std::make_unique<UdpRelayMsg>(kRelayStartGameRequest);
    msg->u.start_game_request.peers = peers;
    // Takes its number from the player-prefs series, not one of its own, matching the way Ordered
    // treats an incoming start-game. After prefs numbered 0, the request gets 1 and the next prefs
    // 2.
    msg->u.start_game_request.order_id = _send_order[kRelayPlayerPrefs]++;
    SendReliable(std::move(msg));
}

void UdpRelayProtocol::SendChecksumReport(uint32_t frame, uint32_t checksum) {
    auto msg = std::make_unique<UdpRelayMsg>(kRelayChecksumReport);
    msg->u.checksum_report.frame = frame;
    msg->u.checksum_report.checksum = checksum;
    SendReliable(std::move(msg));
}

void UdpRelayProtocol::SendPlayerDropped(uint32_t player) {
    auto msg = std::make_unique<UdpRelayMsg>(kRelayPlayerDropped);
    msg->u.player_dropped.player = player;
    SendReliable(std::move(msg));
}

void UdpRelayProtocol::SendChat(int32_t dest, const char* text) {
    auto msg = std::make_unique<UdpRelayMsg>(kRelayChatMsg);
    msg->u.chat_msg.src = -1;
    msg->u.chat_msg.dest = dest;
    msg->u.chat_msg.order_id = _send_order[kRelayChatMsg]++;
    // The body starts zeroed, so a null text is sent as an empty one and a short text ends in a
    // zero.
    if (text != nullptr) std::memcpy(msg->u.chat_msg.content, text, strnlen(text, kRollbackMaxChat));
    SendReliable(std::move(msg));
}

void UdpRelayProtocol::SendPlayerPrefs(const uint8_t* data, uint32_t length) {
    auto msg = std::make_unique<UdpRelayMsg>(kRelayPlayerPrefs);
    msg->u.player_prefs.player = -1;
    msg->u.player_prefs.order_id = _send_order[kRelayPlayerPrefs]++;
    // A longer block is cut to the limit rather than refused. With null data the length is still
    // sent, over zero bytes.
    msg->u.player_prefs.length = std::min<uint32_t>(length, kRollbackMaxPreferences);
    if (data != nullptr) std::memcpy(msg->u.player_prefs.data, data, msg->u.player_prefs.length);
    SendReliable(std::move(msg));
}

// Cuts the state into slices that are each sent reliably, so a lost one is repeated alone. Returns
// false, with nothing sent, for an empty state or one that needs 256 slices or more; the count
// must fit in one byte. The largest accepted state is thus 255 * 1,200 = 306,000 bytes.
bool UdpRelayProtocol::SendGameState(uint32_t frame, uint32_t generation, const uint8_t* bytes, int32_t size) {
    const int num_slices = (size + kMaxGameStateSliceSize - 1) / kMaxGameStateSliceSize;
    if (size <= 0 || num_slices >= kMaxSlices) {
        return false;
    }
    for (int i = 0; i < num_slices; ++i) {
        auto msg = std::make_unique<UdpRelayMsg>(kRelayStateResponse);
        auto& s = msg->u.state_response;
        s.is_compressed = 1;
        s.num_slices = static_cast<uint8_t>(num_slices);
        s.slice_index = static_cast<uint8_t>(i);
        // Every slice is full except possibly the last. A state of 2,500 bytes gives three slices
        // of 1,200, 1,200 and 100. OnSlice relies on this when it places a slice by index times
        // 1,200.
        s.length = static_cast<uint32_t>(std::min(kMaxGameStateSliceSize, size - i * kMaxGameStateSliceSize));
        s.frame = frame;
        s.generation = generation;
        std::memcpy(s.data, bytes + i * kMaxGameStateSliceSize, s.length);
        SendReliable(std::move(msg));
    }
    return true;
}

void UdpRelayProtocol::SendFrameReport(uint32_t frame) {
    auto msg = std::make_unique<UdpRelayMsg>(kRelayFrameReport);
    msg->u.frame_report.frame = frame;
    SendUnreliable(std::move(msg));
}

bool UdpRelayProtocol::HandlesMsg(const RollbackAddress& from) const {
    return _transport != nullptr && from == _relay_addr;
}

// With a simulated latency the message is copied into a queue and Poll processes it later;
// otherwise it is handled at once.
void UdpRelayProtocol::OnMsg(const UdpRelayMsg& msg) {
    UdpRelayMsg_Log("relay-recv", msg);
    if (_send_latency > 0) {
        _receive_delay_queue.push_back(Delayed{RollbackTime() + Jitter(), std::make_unique<UdpRelayMsg>(msg)});
        return;
    }
    Process(msg);
}

// Hands over the oldest event and removes it. With an empty queue it returns false and leaves the
// argument unchanged.
bool UdpRelayProtocol::GetEvent(Event& event) {
    if (_event_queue.empty()) {
        return false;
    }
    event = std::move(_event_queue.front());
    _event_queue.pop_front();
    return true;
}

// Start-game, chat and prefs events carry an order_id and pass through Ordered. The others can be
// read in the order they arrive.
void UdpRelayProtocol::Raise(Event event) {
    RollbackLog("%s (event: %s).\n", "relay-event", EventName(event.kind));
    if (event.kind == Event::kStartGame || event.kind == Event::kChatMsg || event.kind == Event::kPlayerPrefs) {
        Ordered(std::move(event));
    } else {
        _event_queue.push_back(std::move(event));
    }
}

void UdpRelayProtocol::Ordered(Event event) {
    // A start-game is numbered in the series of the player-prefs messages.
    const uint32_t series = event.kind == Event::kStartGame ? Event::kPlayerPrefs : event.kind;
    // Bounds how far ahead events can pile up: with 10 expected next, 1034 is still kept and 1035
    // is dropped.
    if (event.order_id > _recv_order[series] + kMaxOrderingGap) {
        RollbackLog("Dropping relay event %s with order id %u far ahead.\n", EventName(event.kind), event.order_id);
        return;
    }
    _ordering.emplace(event.order_id, std::move(event));
    // Releases events for as long as the lowest number is the expected one. If 3 is expected and 5
    // arrives, it waits; 3 is released at once; when 4 comes, both 4 and 5 follow. A number below
    // the counter is a repeat and is discarded.
    while (!_ordering.empty()) {
        auto first = _ordering.begin();
        const uint32_t kind = first->second.kind == Event::kStartGame ? Event::kPlayerPrefs : first->second.kind;
        uint32_t& counter = _recv_order[kind];
        if (first->first < counter) {
            _ordering.erase(first);
        } else if (first->first == counter) {
            _event_queue.push_back(std::move(first->second));
            _ordering.erase(first);
            counter++;
        } else {
            break;
        }
    }
}

// Pings, pongs and acks are finished in the first switch and never acknowledged, which keeps acks
// from causing further acks.
void UdpRelayProtocol::Process(const UdpRelayMsg& msg) {
    const uint32_t now = RollbackTime();
    const auto& u = msg.u;
    switch (msg.hdr.kind) {
    case kRelayPing: return;
    case kRelayPong: {
        // The pong returns the time put in the ping. Both sides of the subtraction are 32-bit, so
        // the difference stays right when the clock wraps around.
        const uint32_t sample = now - static_cast<uint32_t>(u.pong.time);
        // Keeps a running sum over the last ten samples. On the eleventh pong _ping_count is 10,
        // so slot 0 is taken out of the sum before it is overwritten, and the divisor stays at 10.
        if (_ping_count >= 10) _ping_sum -= _ping_samples[_ping_count % 10];
        _ping_samples[_ping_count % 10] = sample;
        _ping_sum += sample;
        _ping_count++;
        _average_ping = static_cast<double>(_ping_sum) / std::min(_ping_count, 10);
        // Lets Poll go on with the next round of the introduction. Later pongs only update the
        // average.
        if (_state == ConnectionState::RelayAwaitingPong) {
            _pongs_received++;
            _state = ConnectionState::RelayPinging;
        }
        return;
    }
    // An ack that arrives twice finds no entry the second time and changes nothing.
    case kRelayMsgAck: _msg_by_id.erase(u.msg_ack.message_id); return;
    default: break;
    }

    // Sent before the message is examined, so repeats and messages dropped further down are
    // acknowledged too.
    SendMsgAck(msg.hdr.message_id);
    Event event;
    switch (msg.hdr.kind) {
    case kRelayConnectionRejected:
        // An answer counts only while one is awaited. A repeated rejection or response-info
        // therefore raises no second event.
        if (_state != ConnectionState::RelayAwaitingAnswer) return;
        _state = ConnectionState::RelayAnswered;
        switch (u.connection_rejected.reason) {
        // Only this reason passes its number and text on to the session. The others are reduced to
        // an event kind, and an unlisted reason becomes kGameFull.
        case 4:
            event.kind = Event::kNotSupportedProtocolVersion;
            event.reason = u.connection_rejected.reason;
            event.message = FieldText(u.connection_rejected.message, 255);
            break;
        case 2:
        case 3:
        case 5: event.kind = Event::kConnectionRejected; break;
        case 6: event.kind = Event::kHighLatency; break;
        default: event.kind = Event::kGameFull; break;
        }
        break;
    case kRelayResponseInfo:
        if (_state != ConnectionState::RelayAwaitingAnswer) return;
        _state = ConnectionState::RelayAnswered;
        event.kind = Event::kConnected;
        event.room_size = u.response_info.room_size;
        event.you = u.response_info.you;
        event.join_frame = u.response_info.join_frame;
        event.players_mask = u.response_info.players_mask;
        break;
    case kRelayStartGame:
        event.kind = Event::kStartGame;
        event.peers = u.start_game.peers;
        event.order_id = u.start_game.order_id;
        break;
    case kRelayEndGame:
        event.kind = Event::kEndGame;
        event.message = FieldText(u.end_game.message, 256);
        break;
    case kRelayChatMsg:
        event.kind = Event::kChatMsg;
        event.src = u.chat_msg.src;
        event.dest = u.chat_msg.dest;
        event.order_id = u.chat_msg.order_id;
        event.message = FieldText(u.chat_msg.content, 128);
        break;
    case kRelayPlayerPrefs: {
        event.kind = Event::kPlayerPrefs;
        event.player = u.player_prefs.player;
        event.order_id = u.player_prefs.order_id;
        // Parsing limits the copied bytes but not the length field, so it is clamped here before
        // it is used as a range.
        const uint32_t length = std::min<uint32_t>(u.player_prefs.length, kRollbackMaxPreferences);
        event.data.assign(u.player_prefs.data, u.player_prefs.data + length);
        break;
    }
    case kRelayDropPlayer:
        event.kind = Event::kDropPlayer;
        event.player = static_cast<int32_t>(u.drop_player.player);
        break;
    case kRelayJoinPlayer:
        event.kind = Event::kJoinPlayer;
        event.player = u.join_player.player;
        event.frame = u.join_player.frame;
        break;
    case kRelayStateRequested:
        event.kind = Event::kStateRequest;
        event.frame = static_cast<int32_t>(u.state_requested.frame);
        break;
    case kRelayStateResponse: OnSlice(msg); return;
    // Unknown kinds have been acknowledged by now but raise no event.
    default: return;
    }
    Raise(std::move(event));
}

// Collects the slices of one game state in any order and raises a single kGameState when the last
// missing one arrives. Only one state is assembled at a time; a slice of another frame discards
// what was gathered and starts over.
void UdpRelayProtocol::OnSlice(const UdpRelayMsg& msg) {
    const auto& s = msg.u.state_response;
    // slice_index is used below to index _slices, so it has to be under the slice count.
    if (s.num_slices == 0 || s.slice_index >= s.num_slices) {
        return;
    }
    // -1 means that no assembly has been started yet.
    if (_waiting_game_state_frame == -1 || static_cast<int32_t>(s.frame) != _waiting_game_state_frame) {
        if (_waiting_game_state_frame != -1) {
            RollbackLog("Game state slice of frame %d restarts the assembly of frame %d.\n",
                        static_cast<int32_t>(s.frame), _waiting_game_state_frame);
        }
        _waiting_game_state_frame = static_cast<int32_t>(s.frame);
        _waiting_num_slices = s.num_slices;
        _received_slices = 0;
        _missing_slices.reset();
        // One bit per slice still awaited; a bit is cleared when its slice is stored.
        for (int i = 0; i < s.num_slices; ++i) _missing_slices.set(static_cast<size_t>(i));
        _slices.clear();
        _slices.resize(s.num_slices);
    } else if (s.num_slices != _waiting_num_slices) {
        return;
    }
    // Drops repeats. Since the frame number and the cleared bits remain after a state is complete,
    // late copies of its slices end here as well and do not start a new assembly.
    if (!_missing_slices.test(s.slice_index)) {
        return;
    }
    _missing_slices.reset(s.slice_index);
    // Stores a copy, because the message belongs to the caller.
    _slices[s.slice_index] = std::make_unique<UdpRelayMsg>(msg);
    _received_slices++;
    if (_received_slices != _waiting_num_slices) {
        return;
    }
    Event event;
    event.kind = Event::kGameState;
    event.is_compressed = s.is_compressed;
    event.frame = static_cast<int32_t>(s.frame);
    event.generation = static_cast<int32_t>(s.generation);
    uint32_t total = 0;
    uint32_t end = 0;
    for (const auto& slice : _slices) {
        const auto& part = slice->u.state_response;
        const uint32_t length = std::min<uint32_t>(part.length, kMaxGameStateSliceSize);
        total += length;
        end = std::max(end, part.slice_index * static_cast<uint32_t>(kMaxGameStateSliceSize) + length);
    }
    // The sum of the lengths equals the furthest end only if the slices join without holes.
    // Lengths 1,200, 1,200 and 100 give 2,500 for both; with 1,000 in the middle the sum is 2,300
    // but the end still 2,500, and the state is dropped.
    if (total != end) {
        RollbackLog("Dropping game state of frame %d whose slices leave gaps.\n", event.frame);
        return;
    }
    event.data.resize(total);
    for (const auto& slice : _slices) {
        const auto& part = slice->u.state_response;
        std::memcpy(event.data.data() + part.slice_index * kMaxGameStateSliceSize, part.data,
                    std::min<uint32_t>(part.length, kMaxGameStateSliceSize));
    }
    _slices.clear();
    Raise(std::move(event));
}

void UdpRelayProtocol::UpdateNetworkStats() {
    const uint32_t now = RollbackTime();
    if (_stats_start_time == 0) _stats_start_time = now;
    const uint32_t elapsed = now - _stats_start_time;
    // Works in whole seconds, so below 1,000 ms the divisor would be zero and the rate is reported
    // as 0. Example: 40,960 bytes after 2,500 ms give 40,960 / 2 / 1,024 = 20.
    _kbps_sent = elapsed >= 1000 ? static_cast<int>(_bytes_sent / (elapsed / 1000) / 1024) : 0;
    RollbackLog("Network Stats -- Bandwidth: %.2f KBps   Packets Sent: %5d (%.2f pps)   KB Sent: %.2f %%.\n",
                static_cast<double>(_kbps_sent), _packets_sent,
                elapsed > 0 ? _packets_sent * 1000.0 / elapsed : 0.0, _bytes_sent / 1024.0);
}

bool UdpRelayProtocol::Poll() {
    if (_transport == nullptr) {
        return true;
    }
    // Released strictly from the front, so a message with an earlier due time waits behind the one
    // that arrived before it. If the latency is switched off, the whole queue is processed at
    // once.
    while (!_receive_delay_queue.empty() &&
           (_send_latency <= 0 || !(RollbackTime() < _receive_delay_queue.front().due))) {
        std::unique_ptr<UdpRelayMsg> msg = std::move(_receive_delay_queue.front().msg);
        _receive_delay_queue.pop_front();
        Process(*msg);
    }
    // Runs after the delayed messages, so that acks among them remove their entries before
    // anything is sent again.
    ResendPending();
    const uint32_t now = RollbackTime();
    // Resets the introduction and goes straight on to the next test, so the first ping leaves in
    // this same call.
    if (_state == ConnectionState::RelayStart) {
        _pings_sent = 0;
        _pongs_received = 0;
        _state = ConnectionState::RelayPinging;
    }
    // Each ping moves the state to RelayAwaitingPong and its pong moves it back, so this branch is
    // reached once per round. After the third pong it sends the request-info instead, which is
    // resent until acknowledged.
    if (_state == ConnectionState::RelayPinging) {
        if (_pings_sent < kIntroductionPings) {
            SendPing();
        } else {
            auto msg = std::make_unique<UdpRelayMsg>(kRelayRequestInfo);
            msg->u.request_info.game_id = _game_id;
            msg->u.request_info.client_value = _client_value;
            std::memcpy(msg->u.request_info.user_token, _user_token, 16);
            msg->u.request_info.use_player_prefs = _use_player_prefs ? 1 : 0;
            msg->u.request_info.average_ping = static_cast<uint32_t>(_average_ping);
            SendReliable(std::move(msg));
            _state = ConnectionState::RelayAwaitingAnswer;
        }
    } else if (_state == ConnectionState::RelayAwaitingPong) {
        // One missing pong restarts the whole introduction: after a ping at 5,000 ms, a Poll at
        // 7,001 returns to RelayStart and the next one begins again with three pings. Samples
        // already taken stay in the average.
        if (now - _last_ping_time > kPongTimeout) {
            _state = ConnectionState::RelayStart;
        }
    } else if (_state == ConnectionState::RelayAnswered) {
        // Keeps pinging about once a second after the relay has answered, which also keeps the
        // average ping current.
        if (now - _last_ping_time > kAnsweredPingInterval) {
            SendPing();
        }
    }
    if (_last_stats_time == 0 || now - _last_stats_time > 1000) {
        UpdateNetworkStats();
        _last_stats_time = now;
    }
    return true;
}
