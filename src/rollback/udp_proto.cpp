/*
 * Runs one endpoint of a peer link: a handshake, inputs that are repeated until acknowledged, and
 * timers that detect silence. SendInput adds to the pending run, SendPendingOutput encodes that
 * run, and SendMsg queues the message for PumpSendQueue and Transmit. Received bytes enter through
 * OnMsg and reach Process, which filters them and calls the handler for their type; results wait
 * as events until GetEvent takes them. Init and then Synchronize must come first, since SendInput
 * drops inputs until the handshake has reached Running. Poll drives retries, reports, timeouts and
 * the final release of the transport.
 */
#include "rollback/udp_proto.h"

#include "rollback/bitvector.h"
#include "rollback/rollback_log.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The intervals and the shutdown timer are in milliseconds, compared with differences of
// RollbackTime.
constexpr uint32_t kSyncRetryInterval = 2000;
constexpr uint32_t kRunningRetryInterval = 200;
constexpr uint32_t kKeepAliveInterval = 200;
constexpr uint32_t kQualityReportInterval = 1000;
constexpr uint32_t kNetworkStatsInterval = 1000;
constexpr uint32_t kShutdownTimer = 5000;
constexpr int kUdpHeaderSize = 28;  // IPv4 and UDP headers
// Unacknowledged inputs kept for resending. A peer that goes on talking but
// never acknowledges would otherwise make the run grow without end; far
// beyond any real lag, the endpoint reports itself disconnected.
constexpr size_t kMaxPendingOutput = 1024;

GameInput EmptyInput() {
    GameInput input;
    input.Init(nullptr, 1);
    return input;
}

// (generation, frame) pairs in lexicographic order.
bool AtOrBefore(int generation, int frame, int ack_generation, int ack_frame) {
    // The generation decides first: (2, 90) comes before (3, 5), although its frame is higher.
    // Frames are compared only within one generation.
    return generation < ack_generation || (generation == ack_generation && frame <= ack_frame);
}

}  // namespace

UdpProtocol::UdpProtocol() {
    Clear();
    // These two settings simulate a poor network: a delay applied to both sending and receiving,
    // and a percentage of outgoing packets held back so that later ones overtake them.
    _send_latency = GetEnvInt("ggpo_network_delay");
    _oop_percent = GetEnvInt("ggpo_oop_percent");
}

UdpProtocol::~UdpProtocol() = default;

// Resets the state of the connection but leaves what Init set, such as the transport, the peer
// address and this side's own magic.
void UdpProtocol::Clear() {
    _send_queue.clear();
    _receive_delay_queue.clear();
    _oo_packet.msg.reset();
    _oo_packet.send_time = 0;
    _connected = false;
    _start_frame = -1;
    _round_trip_time = 0;
    _packets_sent = 0;
    _bytes_sent = 0;
    _kbps_sent = 0;
    _stats_start_time = 0;
    _local_frame_advantage = 0;
    _local_frame_delay = 0;
    _remote_frame_delay = 0;
    _local_frame_rate = 60;
    _remote_frame_rate = 60;
    _last_new_input_time = 0;
    _last_send_time = 0;
    _last_recv_time = 0;
    _last_sync_request_time = 0;
    _shutdown_timeout = 0;
    _sync_state = {};
    _running_state = {};
    _disconnect_event_sent = false;
    _disconnect_notify_sent = false;
    _next_send_seq = 0;
    _next_recv_seq = 0;
    _current_state = State::Syncing;
    // Zero means that no peer is known yet. OnSyncRequest then accepts a request with any magic.
    _remote_magic = 0;
    _pending_output.clear();
    _event_queue.clear();
    _last_received_input = EmptyInput();
    _last_sent_input = EmptyInput();
    _last_acked_input = EmptyInput();
    for (ConnectStatus& status : _peer_connect_status) {
        status.word = 0;
        status.last_frame = -1;
    }
}

void UdpProtocol::Init(UdpTransport* transport, PollList& poll, int queue, uint32_t ip, uint16_t port,
                       ConnectStatus* local_connect_status, const int* join_frames, uint32_t relay_id) {
    _transport = transport;
    _queue = queue;
    _local_connect_status = local_connect_status;
    _join_frames = join_frames;
    _relay_id = relay_id;
    _peer_addr.ip = ip;
    _peer_addr.port = port;
    do {
        // Zero is drawn again because a remote magic of 0 stands for an unknown peer on the other
        // side.
        _magic = static_cast<uint16_t>(std::rand());
    } while (_magic == 0);
    bool listed = false;
    // Looks for this endpoint first, so that a repeated Init with the same list does not get it
    // polled twice per round.
    for (PollSink* sink : poll) listed = listed || sink == this;
    if (!listed) poll.push_back(this);
}

// Starts the handshake from its full number of round trips. Before Init there is no transport and
// the call does nothing.
void UdpProtocol::Synchronize() {
    if (_transport == nullptr) {
        return;
    }
    _current_state = State::Syncing;
    _sync_state.roundtrips_remaining = kNumSyncPackets;
    _sync_state.sync_request_received = false;
    SendSyncRequest();
}

// The transport is kept for another 5000 ms, during which incoming messages are still processed;
// Poll releases it afterwards.
void UdpProtocol::Disconnect() {
    _connected = false;
    _current_state = State::Disconnected;
    _shutdown_timeout = RollbackTime() + kShutdownTimer;
}

// Reports what the peer last said about a player, not what this side knows. The frame is written
// even when the result is false.
bool UdpProtocol::GetPeerConnectStatus(int player, int* frame) const {
    *frame = _peer_connect_status[player].last_frame;
    return !_peer_connect_status[player].Disconnected();
}

void UdpProtocol::ResetPeerConnectStatus(int player) {
    _peer_connect_status[player].word = 0;
    _peer_connect_status[player].last_frame = -1;
}

// Places the frame counters just before the first frame. With a start of 100 the last acknowledged
// frame becomes 99, so input 100 satisfies the succession check in SendPendingOutput, and
// SendInput drops lower frames.
void UdpProtocol::SetStartFrame(int frame) {
    _start_frame = frame;
    _last_received_input.frame = frame - 1;
    _last_sent_input.frame = frame - 1;
    _last_acked_input.frame = frame - 1;
}

void UdpProtocol::GetNetworkStats(RollbackNetworkStats* stats) const {
    stats->sendQueueLength = static_cast<int32_t>(_pending_output.size());
    stats->ping = _round_trip_time;
    stats->kbpsSent = _kbps_sent;
    stats->localFrameAdvantage = _local_frame_advantage;
}

// Inputs offered outside Running, or before the start frame, are dropped without an event. An
// accepted input causes the unacknowledged run to be sent again, so a lost datagram is made good
// by the next one.
void UdpProtocol::SendInput(const GameInput& input) {
    if (_transport == nullptr || _current_state != State::Running || input.frame < _start_frame) {
        return;
    }
    _timesync.AdvanceFrame(input, _local_frame_advantage);
    if (_pending_output.size() >= kMaxPendingOutput) {
        // The flag is shared with the timeout and the peer's disconnect request, so that whichever
        // comes first queues the event and the others stay silent. The input that found the queue
        // full is not stored.
        if (!_disconnect_event_sent) {
            RollbackLog("Endpoint has not acknowledged %d inputs.  Disconnecting.\n", static_cast<int>(_pending_output.size()));
            Event event;
            event.type = Event::Disconnected;
            QueueEvent(event);
            _disconnect_event_sent = true;
        }
        return;
    }
    _pending_output.push_back(input);
    SendPendingOutput();
}

// Builds one message from the oldest pending input onward. With nothing pending it still sends the
// acknowledgement and the connect status, which is why Poll can use it as a retry.
void UdpProtocol::SendPendingOutput() {
    auto msg = std::make_unique<UdpMsg>(kMsgInput);
    UdpMsg::Input& in = msg->u.input;
    in.ack_generation = static_cast<uint32_t>(_last_received_input.generation);
    in.ack_frame = _last_received_input.frame;
    in.num_bits = 0;
    if (!_pending_output.empty()) {
        const GameInput& first = _pending_output.front();
        // The first input is encoded against the last acknowledged one, which the peer is known to
        // have, and each further input against its predecessor. With 9 acknowledged and 10 to 13
        // pending, a peer that already holds 12 reads past three inputs and applies 13 to its own
        // 12.
        GameInput last = _last_acked_input;
        ROLLBACK_ASSERT(last.frame == -1 || last.generation != first.generation || (last.frame + 1) == first.frame);
        if (last.generation != first.generation) {
            // OnInput also starts a new generation from zeroed bits. Both sides must use the same
            // base, or the deltas would decode to different inputs.
            std::memset(last.bits, 0, sizeof last.bits);
        }
        in.generation = static_cast<uint32_t>(first.generation);
        in.start_frame = static_cast<uint32_t>(first.frame);
        in.input_size = static_cast<uint8_t>(first.size);
        BitVectorWriter writer(in.bits, MAX_COMPRESSED_BITS * 8);
        for (const GameInput& pending : _pending_output) {
            // The message has a single generation field, so inputs of a later generation wait
            // until those before them are acknowledged or discarded.
            if (pending.generation != first.generation) break;
            // One input never takes more than 4 + 8 * size bits; what does not
            // fit under the message's bound goes out once the first are acknowledged.
            if (writer.Offset() + 4u + 8u * static_cast<uint32_t>(pending.size) >= MAX_COMPRESSED_BITS) break;
            pending.EncodeDelta(last, writer);
            _last_sent_input = pending;
            last = pending;
        }
        in.num_bits = static_cast<uint16_t>(writer.Offset());
    } else {
        in.generation = 0;
        in.start_frame = 0;
        in.input_size = 0;
    }
    in.disconnect_requested = _current_state == State::Disconnected;
    for (int i = 0; i < UDP_MSG_MAX_PLAYERS; ++i) {
        in.peer_connect_status[i] = _local_connect_status != nullptr ? _local_connect_status[i] : ConnectStatus{0, 0};
    }
    // The bound is strict because UdpMsg_Parse refuses a message of exactly 4,096 bits.
    ROLLBACK_ASSERT(msg->u.input.num_bits < MAX_COMPRESSED_BITS);
    SendMsg(std::move(msg));
}

// Sends the same generation and frame pair that an input message carries, without inputs or
// connect status.
void UdpProtocol::SendInputAck() {
    auto msg = std::make_unique<UdpMsg>(kMsgInputAck);
    msg->u.input_ack.ack_generation = static_cast<uint32_t>(_last_received_input.generation);
    msg->u.input_ack.ack_frame = _last_received_input.frame;
    SendMsg(std::move(msg));
}

// Hands out events in the order they were queued. When there are none, the caller's event is left
// unchanged.
bool UdpProtocol::GetEvent(Event& event) {
    if (_event_queue.empty()) {
        return false;
    }
    event = _event_queue.front();
    _event_queue.pop_front();
    return true;
}

void UdpProtocol::QueueEvent(const Event& event) {
    _event_queue.push_back(event);
}

// Gives roughly two thirds to four thirds of the set latency: 90 yields 60 to 119. The latency
// must be above 0 because it is a divisor, and both callers test that first.
uint32_t UdpProtocol::Jitter() const {
    const int latency = _send_latency;
    return static_cast<uint32_t>((latency + std::rand() % latency) * 2 / 3);
}

// Stamps, counts and queues a message, then pumps the queue, so without simulated delay it leaves
// within this call.
void UdpProtocol::SendMsg(std::unique_ptr<UdpMsg> msg) {
    UdpMsg_Log("send", *msg);
    const uint32_t now = RollbackTime();
    _packets_sent++;
    _last_send_time = now;
    _bytes_sent += msg->PacketSize();
    msg->hdr.magic = _magic;
    // The number is given when the message is queued, not when it is transmitted, so a packet held
    // back later carries an old number and looks out of order to the peer. It wraps at 65536,
    // which the receiver allows for.
    msg->hdr.sequence_number = _next_send_seq++;
    _send_queue.push_back(QueueEntry{now, _peer_addr, std::move(msg)});
    PumpSendQueue();
}

void UdpProtocol::Transmit(UdpMsg& msg, const RollbackAddress& dest) {
    if (_transport == nullptr) {
        return;
    }
    if (dest.ip == 0) {
        // An endpoint whose address could not be resolved has nowhere to send.
        RollbackLog("dropping message without a destination address.\n");
        return;
    }
    msg.hdr.relay_id = _relay_id;
    msg.hdr.queue = static_cast<uint8_t>(_queue);
    // Fits the largest message: 4095 bits round up to 512 bytes, which with header and fixed part
    // makes 575.
    uint8_t bytes[kUdpMsgHeaderSize + 51 + MAX_COMPRESSED_BITS / 8];
    const int length = UdpMsg_Write(msg, bytes, sizeof bytes);
    _transport->SendTo(bytes, length, 0, dest);
}

// Sends from the front and stops at the first entry that is not due, so the simulated latency
// alone does not reorder packets. The jitter is drawn again at each attempt.
void UdpProtocol::PumpSendQueue() {
    while (!_send_queue.empty()) {
        QueueEntry& entry = _send_queue.front();
        const uint32_t now = RollbackTime();
        if (_send_latency > 0 && now < entry.queue_time + Jitter()) {
            break;
        }
        // Only one packet is held back at a time. It leaves the queue, so those behind it go out
        // first; with no latency set its delay is 0 to 999 ms.
        if (_oop_percent > 0 && !_oo_packet.msg && std::rand() % 100 < _oop_percent) {
            const uint32_t delay = static_cast<uint32_t>(std::rand() % (_send_latency * 10 + 1000));
            RollbackLog("creating rogue oop (seq: %d  delay: %d)\n", entry.msg->hdr.sequence_number, delay);
            _oo_packet.send_time = now + delay;
            _oo_packet.dest_addr = entry.dest_addr;
            _oo_packet.msg = std::move(entry.msg);
        } else {
            Transmit(*entry.msg, entry.dest_addr);
        }
        _send_queue.pop_front();
    }
    // The held packet has no timer of its own; it goes out at the first pump after its time, from
    // a later send or from Poll.
    if (_oo_packet.msg && _oo_packet.send_time < RollbackTime()) {
        RollbackLog("sending rogue oop!");
        Transmit(*_oo_packet.msg, _oo_packet.dest_addr);
        _oo_packet.msg.reset();
    }
}

// Tells whether a datagram belongs to this endpoint. Once the transport has been released, none
// does.
bool UdpProtocol::HandlesMsg(const RollbackAddress& from, const uint8_t* bytes, int length) const {
    if (_transport == nullptr) {
        return false;
    }
    // Through the relay the first byte names the sending player; the
    // datagram must still come from the relay itself.
    if (_relay_id != 0) {
        return length > 0 && from == _peer_addr && bytes[0] == static_cast<uint8_t>(_queue);
    }
    return from == _peer_addr;
}

void UdpProtocol::OnMsg(const uint8_t* bytes, int length) {
    if (_send_latency >= 1) {
        // The bytes are copied because they are processed only in a later Poll, when the caller's
        // buffer may have been reused. The due time is drawn once here, unlike the sending delay.
        _receive_delay_queue.push_back(DelayedMsg{RollbackTime() + Jitter(), std::vector<uint8_t>(bytes, bytes + length)});
        return;
    }
    Process(bytes, length);
}

// Messages pass the format, magic and sequence checks before a handler sees them. One that fails
// changes neither the connection state nor the time of last contact.
void UdpProtocol::Process(const uint8_t* bytes, int length) {
    auto msg = std::make_unique<UdpMsg>();
    if (!UdpMsg_Parse(bytes, length, *msg)) {
        RollbackLog("dropping malformed packet of %d bytes.\n", length);
        return;
    }
    const uint8_t type = msg->hdr.type;
    // Handshake messages skip both checks, since the peer's magic is learned only when the
    // handshake ends. Until then other types are refused; dropped inputs come again because the
    // peer keeps them pending.
    if (type != kMsgSyncRequest && type != kMsgSyncReply) {
        if (msg->hdr.magic != _remote_magic) {
            UdpMsg_Log("recv rejecting", *msg);
            return;
        }
        // The field holds the last accepted number, and 16-bit subtraction copes with the wrap: 2
        // after 65535 gives 3 and passes, while 4 after 5 gives 65535 and is dropped. A repeated
        // number gives 0 and passes, so handlers must tolerate duplicates.
        const uint16_t skipped = static_cast<uint16_t>(msg->hdr.sequence_number - _next_recv_seq);
        if (skipped > 32768) {
            RollbackLog("dropping out of order packet (seq: %d, last seq:%d)\n", msg->hdr.sequence_number,
                        _next_recv_seq);
            return;
        }
    }
    _next_recv_seq = msg->hdr.sequence_number;
    UdpMsg_Log("recv", *msg);
    bool handled = false;
    switch (type) {
    case kMsgSyncRequest: handled = OnSyncRequest(*msg); break;
    case kMsgSyncReply: handled = OnSyncReply(*msg); break;
    case kMsgInput: handled = OnInput(*msg); break;
    case kMsgQualityReport: handled = OnQualityReport(*msg); break;
    case kMsgQualityReply: handled = OnQualityReply(*msg); break;
    case kMsgKeepAlive: handled = true; break;
    case kMsgInputAck: handled = OnInputAck(*msg); break;
    default: break;
    }
    // Only messages a handler accepts count as contact, so refused ones neither postpone the
    // timeouts nor end an interruption.
    if (handled) {
        _last_recv_time = RollbackTime();
        if (_disconnect_notify_sent && _current_state == State::Running) {
            Event event;
            event.type = Event::Resumed;
            QueueEvent(event);
            _disconnect_notify_sent = false;
        }
    }
}

// Requests are answered while Running too, because the peer may still need replies after this side
// has finished its own handshake.
bool UdpProtocol::OnSyncRequest(const UdpMsg& msg) {
    if (_current_state == State::Disconnected) {
        RollbackLog("Ignoring sync request as current_state is Disconnected.\n");
        return false;
    }
    if (_remote_magic != 0 && msg.hdr.magic != _remote_magic) {
        RollbackLog("Ignoring sync request from unknown endpoint (%d != %d).\n", msg.hdr.magic, _remote_magic);
        return false;
    }
    auto reply = std::make_unique<UdpMsg>(kMsgSyncReply);
    reply->u.sync_reply.random = msg.u.sync_request.random;
    SendMsg(std::move(reply));
    if (!_sync_state.sync_request_received) {
        _sync_state.sync_request_received = true;
        // The first request shows that the peer is up. A zero time makes the retry test in Poll
        // pass once the clock is above 2000, instead of waiting out the interval for a request
        // that may have been lost.
        _last_sync_request_time = 0;
    }
    return true;
}

bool UdpProtocol::OnSyncReply(const UdpMsg& msg) {
    if (_current_state != State::Syncing) {
        RollbackLog("Ignoring SyncReply while not synching.\n");
        // A late reply does not alter the handshake but still counts as contact if it comes from
        // the known peer.
        return msg.hdr.magic == _remote_magic;
    }
    // Only the reply to the latest request counts. A retry draws a new number, so an answer to the
    // earlier request is ignored and a round trip is not counted twice.
    if (msg.u.sync_reply.random != _sync_state.random) {
        RollbackLog("sync reply %d != %d.  Keep looking...\n", msg.u.sync_reply.random, _sync_state.random);
        return false;
    }
    if (!_connected) {
        Event event;
        event.type = Event::Connected;
        QueueEvent(event);
        _connected = true;
    }
    RollbackLog("Checking sync state (%d round trips remaining).\n", _sync_state.roundtrips_remaining);
    if (--_sync_state.roundtrips_remaining == 0) {
        RollbackLog("Synchronized!\n");
        Event event;
        event.type = Event::Synchronized;
        QueueEvent(event);
        _current_state = State::Running;
        _last_received_input.frame = -1;
        // From here on Process accepts input, quality and keep-alive messages with this magic.
        _remote_magic = msg.hdr.magic;
    } else {
        Event event;
        event.type = Event::Synchronizing;
        event.total = kNumSyncPackets;
        event.count = kNumSyncPackets - static_cast<int32_t>(_sync_state.roundtrips_remaining);
        QueueEvent(event);
        SendSyncRequest();
    }
    return true;
}

// Walks the message's inputs on a copy: true when every input decodes and
// the run neither starts before the endpoint's first frame nor skips ahead.
bool UdpProtocol::DecodesCleanly(const UdpMsg& msg) const {
    const UdpMsg::Input& in = msg.u.input;
    if (static_cast<int>(in.start_frame) < _start_frame) {
        return false;
    }
    // Working on a copy lets the message be refused before the real state changes, so OnInput can
    // apply the deltas without checking them again.
    GameInput scratch = _last_received_input;
    scratch.size = in.input_size;
    if (static_cast<int>(in.generation) != scratch.generation) {
        scratch.frame = static_cast<int>(in.start_frame) - 1;
        std::memset(scratch.bits, 0, sizeof scratch.bits);
    }
    int current = static_cast<int>(in.start_frame);
    // An overlap is allowed but a gap is not, as a delta needs its predecessor. With 12 received,
    // a run may start at 10 or at 13, but not at 14.
    if (current > scratch.frame + 1) {
        return false;
    }
    BitVectorReader reader(in.bits, in.num_bits);
    while (reader.Remaining() > 0) {
        const bool next = current == scratch.frame + 1;
        if (!scratch.DecodeDelta(reader, next)) {
            return false;
        }
        if (next) scratch.frame = current;
        current++;
    }
    return true;
}

// A run that does not decode discards the whole message, including its acknowledgement and connect
// status. Otherwise status, inputs and acknowledgement are handled in that order.
bool UdpProtocol::OnInput(const UdpMsg& msg) {
    const UdpMsg::Input& in = msg.u.input;
    if (in.num_bits != 0 && !DecodesCleanly(msg)) {
        RollbackLog("Dropping input message that breaks the frame order or does not decode (%d, %d).\n",
                    static_cast<int>(in.generation), static_cast<int>(in.start_frame));
        return false;
    }

    // The peer's status table is ignored in a disconnect request, but its inputs and
    // acknowledgement are still taken below.
    if (in.disconnect_requested) {
        if (_current_state != State::Disconnected && !_disconnect_event_sent) {
            RollbackLog("Disconnecting endpoint on remote request.\n");
            Event event;
            event.type = Event::Disconnected;
            QueueEvent(event);
            _disconnect_event_sent = true;
        }
    } else {
        for (int i = 0; i < UDP_MSG_MAX_PLAYERS; ++i) {
            ConnectStatus& own = _peer_connect_status[i];
            const ConnectStatus& remote = in.peer_connect_status[i];
            const int join = _join_frames != nullptr ? _join_frames[i] : 0;
            // A disconnect report is believed only once the player's known frame has reached the
            // join frame. The flags are combined with OR, so a later message without the flag does
            // not clear it here.
            if (own.last_frame >= join) {
                own.SetDisconnected(own.Disconnected() || remote.Disconnected());
            }
            // A higher generation replaces the frame even by a lower one, since its frames may
            // start again further back. Otherwise the frame only rises, and a smaller report has
            // no effect.
            if (remote.Generation() > own.Generation()) {
                own.SetGeneration(remote.Generation());
                own.last_frame = remote.last_frame;
            } else {
                own.last_frame = std::max(own.last_frame, remote.last_frame);
            }
        }
    }

    if (in.num_bits != 0) {
        const int last_received_frame_number = _last_received_input.frame;
        _last_received_input.size = in.input_size;
        // A change of generation resets the decoding base to zero bits just before the message's
        // first frame, matching what the sender encoded against.
        if (static_cast<int>(in.generation) != _last_received_input.generation) {
            _last_received_input.generation = static_cast<int>(in.generation);
            _last_received_input.frame = static_cast<int>(in.start_frame) - 1;
            std::memset(_last_received_input.bits, 0, sizeof _last_received_input.bits);
        }
        bool any_new = false;
        BitVectorReader reader(in.bits, in.num_bits);
        // Inputs already held must still be read to move the reader to the next one. With 12
        // received and a run of 10 to 13, three are read past and only 13 becomes an event.
        for (int current = static_cast<int>(in.start_frame); reader.Remaining() > 0; ++current) {
            const bool next = current == _last_received_input.frame + 1;
            _last_received_input.DecodeDelta(reader, next);
            if (next) {
                _last_received_input.frame = current;
                // Fresh input postpones the resend in Poll, which starts after 200 ms without any.
                _running_state.last_input_packet_recv_time = RollbackTime();
                char text[1024];
                _last_received_input.Describe(text, sizeof text);
                RollbackLog("Sending frame (%d, %d) to queue %d (%s).\n", _last_received_input.generation, current,
                            _queue, text);
                Event event;
                event.type = Event::Input;
                event.input = _last_received_input;
                QueueEvent(event);
                any_new = true;
            } else {
                RollbackLog("Skipping past frame:(%d, %d) current is (%d, %d).\n", static_cast<int>(in.generation),
                            current, _last_received_input.generation, _last_received_input.frame);
            }
        }
        if (static_cast<int>(in.generation) == _last_received_input.generation &&
            _last_received_input.frame < last_received_frame_number) {
            RollbackLog("Input message went back from frame %d.\n", last_received_frame_number);
        }
        if (any_new) {
            _last_new_input_time = RollbackTime();
        }
    }
    AcknowledgeUpTo(static_cast<int>(in.ack_generation), in.ack_frame);
    return true;
}

// Removes inputs from the front while the acknowledgement covers them; the last one removed
// becomes the base for the next encoding. With 10 to 13 pending, an acknowledgement of 11 leaves
// 12 and 13 and makes 11 the base. A repeated or older one removes nothing.
void UdpProtocol::AcknowledgeUpTo(int generation, int frame) {
    while (!_pending_output.empty() &&
           AtOrBefore(_pending_output.front().generation, _pending_output.front().frame, generation, frame)) {
        RollbackLog("Throwing away acked pending output frame (%d, %d)\n", _pending_output.front().generation,
                    _pending_output.front().frame);
        _last_acked_input = _pending_output.front();
        _pending_output.pop_front();
    }
}

bool UdpProtocol::OnQualityReport(const UdpMsg& msg) {
    auto reply = std::make_unique<UdpMsg>(kMsgQualityReply);
    // The peer's time stamp is returned untouched, so the round trip is measured on the peer's
    // clock alone and the two clocks need not agree.
    reply->u.quality_reply.pong = msg.u.quality_report.ping;
    SendMsg(std::move(reply));
    _remote_frame_rate = msg.u.quality_report.frame_rate;
    _remote_frame_delay = msg.u.quality_report.frame_delay;
    return true;
}

bool UdpProtocol::OnQualityReply(const UdpMsg& msg) {
    _round_trip_time = static_cast<int>(RollbackTime() - msg.u.quality_reply.pong);
    return true;
}

bool UdpProtocol::OnInputAck(const UdpMsg& msg) {
    AcknowledgeUpTo(static_cast<int>(msg.u.input_ack.ack_generation), msg.u.input_ack.ack_frame);
    return true;
}

void UdpProtocol::SendSyncRequest() {
    // A new number for each request ties a reply to the attempt it answers.
    _sync_state.random = static_cast<uint32_t>(std::rand() % 65536);
    _last_sync_request_time = RollbackTime();
    auto msg = std::make_unique<UdpMsg>(kMsgSyncRequest);
    msg->u.sync_request.random = _sync_state.random;
    SendMsg(std::move(msg));
}

// Estimates how many frames this side is ahead of the peer. SendInput records the result as a
// sample for the wait recommendation.
void UdpProtocol::SetLocalFrameNumber(int local_frame, int local_frame_delay) {
    _local_frame_delay = local_frame_delay;
    // Without a received input there is no peer frame to compare with, so the advantage keeps its
    // earlier value.
    if (_last_new_input_time == 0) {
        return;
    }
    const uint32_t now = RollbackTime();
    // The round-trip time comes from the peer's reply: any value, so the
    // sums are wide and the advantage is kept in range.
    const int half = _round_trip_time / 2;
    // Half a round trip is counted in frames at 60 per second. With 100 ms of round trip and the
    // last input 50 ms ago, ahead is 3 and elapsed is 100 * 60 / 1000 = 6; local frame 20 against
    // received frame 15 then gives 20 + 3 - 6 - 15 = 2.
    const int64_t ahead = int64_t{half} * 60 / 1000;
    const uint32_t elapsed =
        (static_cast<uint32_t>(half) + now - _last_new_input_time) * static_cast<uint32_t>(_remote_frame_rate) / 1000;
    const int64_t advantage =
        int64_t{local_frame} + ahead - static_cast<int>(elapsed) - int64_t{_last_received_input.frame};
    _local_frame_advantage = static_cast<int>(std::clamp<int64_t>(advantage, INT32_MIN, INT32_MAX));
}

void UdpProtocol::OnNewGeneration(int generation) {
    RollbackLog("OnNewGeneration generation: %d.\n", generation);
    std::memset(_last_acked_input.bits, 0, sizeof _last_acked_input.bits);
    // The generation number is also compared with frames: for generation 50, older pending inputs
    // of frames 48 and 49 stay and frame 50 is removed. The walk ends at the first input that
    // already belongs to the new generation.
    for (auto it = _pending_output.begin(); it != _pending_output.end() && it->generation != generation;) {
        if (it->frame >= generation) {
            RollbackLog("Throwing away old generation pending output frame (%d, %d)\n", it->generation, it->frame);
            it = _pending_output.erase(it);
        } else {
            ++it;
        }
    }
}

// Computes averages since the first call, not over the last interval. Sent bytes include 28 bytes
// of headers per packet: 40 packets with 4000 bytes make 5120, which over 5 seconds is 1 kilobyte
// per second. In the first second the rate is 0, which avoids a division by zero.
void UdpProtocol::UpdateNetworkStats() {
    const uint32_t now = RollbackTime();
    if (_stats_start_time == 0) {
        _stats_start_time = now;
    }
    const int total = _packets_sent * kUdpHeaderSize + _bytes_sent;
    const uint32_t elapsed = now - _stats_start_time;
    const uint32_t seconds = elapsed / 1000;
    _kbps_sent = seconds > 0 ? static_cast<int>(total / seconds / 1024) : 0;
    const float overhead = _bytes_sent > 0 ? 100.0f * (kUdpHeaderSize * _packets_sent) / _bytes_sent : 0.0f;
    const float pps = elapsed > 0 ? static_cast<float>(_packets_sent) * 1000 / elapsed : 0.0f;
    RollbackLog(
        "Network Stats -- Bandwidth: %.2f KBps   Packets Sent: %5d (%.2f pps)   KB Sent: %.2f    UDP Overhead: %.2f %%.\n",
        static_cast<double>(_kbps_sent), _packets_sent, static_cast<double>(pps), total / 1024.0,
        static_cast<double>(overhead));
}

// Must be called regularly, as retries, delayed packets and timeouts advance only here. The result
// is true on every path, also after the transport has been released.
bool UdpProtocol::Poll() {
    if (_transport == nullptr) {
        return true;
    }
    uint32_t now = RollbackTime();
    while (!_receive_delay_queue.empty() && !(now < _receive_delay_queue.front().due)) {
        const std::vector<uint8_t> bytes = std::move(_receive_delay_queue.front().bytes);
        _receive_delay_queue.pop_front();
        Process(bytes.data(), static_cast<int>(bytes.size()));
        if (_transport == nullptr) return true;
    }
    PumpSendQueue();
    // Processing and sending may have set newer time stamps, so the timers below use a fresh
    // reading.
    now = RollbackTime();

    switch (_current_state) {
    case State::Syncing:
        if (_last_sync_request_time + kSyncRetryInterval < now) {
            RollbackLog("No luck syncing after %d ms... Re-queueing sync packet.\n", kSyncRetryInterval);
            SendSyncRequest();
        }
        break;
    case State::Running:
        if (_running_state.last_input_packet_recv_time == 0 ||
            _running_state.last_input_packet_recv_time + kRunningRetryInterval < now) {
            RollbackLog("Haven't exchanged packets in a while (last received:%d  last sent:%d).  Resending.\n",
                        _last_received_input.frame, _last_sent_input.frame);
            SendPendingOutput();
            // Setting the time although nothing arrived spaces the resends by the interval;
            // otherwise each Poll would send the run again.
            _running_state.last_input_packet_recv_time = now;
        }
        // Zero means not sent yet, so the first Poll in Running sends a report at once and the
        // round-trip time is known early.
        if (_running_state.last_quality_report_time == 0 ||
            _running_state.last_quality_report_time + kQualityReportInterval < now) {
            auto msg = std::make_unique<UdpMsg>(kMsgQualityReport);
            msg->u.quality_report.frame_rate = static_cast<int8_t>(_local_frame_rate);
            msg->u.quality_report.frame_delay = static_cast<int8_t>(_local_frame_delay);
            msg->u.quality_report.ping = now;
            SendMsg(std::move(msg));
            _running_state.last_quality_report_time = now;
        }
        if (_running_state.last_network_stats_interval == 0 ||
            _running_state.last_network_stats_interval + kNetworkStatsInterval < now) {
            UpdateNetworkStats();
            _running_state.last_network_stats_interval = now;
        }
        // Any message sent through SendMsg restarts this interval, so keep-alives fill only the
        // gaps in other traffic.
        if (_last_send_time != 0 && _last_send_time + kKeepAliveInterval < now) {
            RollbackLog("Sending keep alive packet\n");
            SendMsg(std::make_unique<UdpMsg>(kMsgKeepAlive));
        }
        if (_disconnect_timeout != 0 && _disconnect_notify_start != 0 && !_disconnect_notify_sent &&
            _last_recv_time + static_cast<uint32_t>(_disconnect_notify_start) < now) {
            RollbackLog("Endpoint has stopped receiving packets for %d ms.  Sending notification.\n",
                        _disconnect_notify_start);
            Event event;
            event.type = Event::Interrupted;
            // The event tells how much time is left before the disconnect: a timeout of 5000 with
            // notice at 750 gives 4250.
            event.disconnect_timeout = _disconnect_timeout - _disconnect_notify_start;
            QueueEvent(event);
            // Limits the notice to one per silence; Process clears the flag and queues Resumed
            // when an accepted message arrives.
            _disconnect_notify_sent = true;
        }
        // Only queues the event. The state stays Running until Disconnect is called.
        if (_disconnect_timeout != 0 && _last_recv_time + static_cast<uint32_t>(_disconnect_timeout) < now &&
            !_disconnect_event_sent) {
            RollbackLog("Endpoint has stopped receiving packets for %d ms.  Disconnecting.\n", _disconnect_timeout);
            Event event;
            event.type = Event::Disconnected;
            QueueEvent(event);
            _disconnect_event_sent = true;
        }
        break;
    case State::Disconnected:
        if (_shutdown_timeout != 0 && _shutdown_timeout < now) {
            RollbackLog("Shutting down udp connection.\n");
            // Without a transport, HandlesMsg refuses datagrams, Transmit sends nothing, and Poll
            // returns at once.
            _transport = nullptr;
            _shutdown_timeout = 0;
        }
        break;
    }
    return true;
}
