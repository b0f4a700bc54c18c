/*
 * Runs a networked rollback session: local inputs are queued and sent to the peers, remote inputs
 * are fed into Sync, and frames simulated on wrong predictions are played again. Relay events
 * drive the lifecycle: the connected event runs Initialize, which builds one endpoint per player,
 * and the start event lets CheckInitialSync end the phase in which inputs are refused. From then
 * on the game calls AddLocalInput, SynchronizeInput and IncrementFrame for a frame, and
 * IncrementFrame ends in DoPoll, which does the network and rollback work. _local_connect_status,
 * shared with the endpoints, holds the last input frame per player and so decides which frame is
 * confirmed.
 */
#include "rollback/p2p_backend.h"

#include "rollback/rollback_log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Start value of the minimum searches in Poll2Players and PollNPlayers. It is also their result
// when no connected queue lowers it, and as a large non-negative number it then passes the
// confirmed >= 0 test in DoPoll.
constexpr int kConfirmedNone = 0xEFFFFFF;
// These intervals count frames, not milliseconds, so their length in time follows the speed of the
// game.
constexpr int kRecommendationInterval = 240;
constexpr int kFrameRateInterval = 30;
constexpr int kFrameDelayInterval = 60;
constexpr int kFrameReportInterval = 60;
// How far ahead of the local frame a remote input may be; a legitimate peer
// stays within the prediction barrier and the largest frame delay of it.
constexpr int kMaxRemoteLead = InputQueue::kLength / 2;

}  // namespace

// A relay host that is null or does not parse does not stop construction: the failure is logged
// and the session is built with relay address 0.
P2PBackend::P2PBackend(RollbackCallbacks* callbacks, int32_t input_size, uint32_t relay_game_id,
                       const char* relay_host, uint16_t relay_port, uint64_t relay_client_value, bool wait_for_ready,
                       bool use_preferences)
    : _callbacks(callbacks),
      _input_size(input_size),
      _relay_game_id(relay_game_id),
      _relay_port(relay_port),
      _relay_client_value(relay_client_value),
      _wait_for_ready(wait_for_ready),
      _use_preferences(use_preferences) {
    uint32_t relay_ip = 0;
    if (!ParseAddress(relay_host != nullptr ? relay_host : "", &relay_ip)) {
        RollbackLog("Failed to parse relay address %s\n", relay_host != nullptr ? relay_host : "");
        relay_ip = 0;
    }
    Create(std::make_unique<UdpSocket>(0), relay_ip);
}

// Takes a ready socket and a numeric relay address, so it does no parsing; apart from that both
// constructors end in the same Create step.
P2PBackend::P2PBackend(RollbackCallbacks* callbacks, std::unique_ptr<DatagramSocket> socket, int32_t input_size,
                       uint32_t relay_game_id, uint32_t relay_ip, uint16_t relay_port, uint64_t relay_client_value,
                       bool wait_for_ready, bool use_preferences)
    : _callbacks(callbacks),
      _input_size(input_size),
      _relay_game_id(relay_game_id),
      _relay_port(relay_port),
      _relay_client_value(relay_client_value),
      _wait_for_ready(wait_for_ready),
      _use_preferences(use_preferences) {
    Create(std::move(socket), relay_ip);
}

P2PBackend::~P2PBackend() = default;

// The transport must be set up before the relay protocol, which keeps working through the pointer
// to it. _relay owns the protocol object, while _poll holds a plain pointer to it so that DoPoll
// can drive it.
void P2PBackend::Create(std::unique_ptr<DatagramSocket> socket, uint32_t relay_ip) {
    _relay_ip = relay_ip;
    _transport.Init(std::move(socket), _poll, this);
    _relay = std::make_unique<UdpRelayProtocol>(&_transport, _relay_game_id, _relay_ip, _relay_port,
                                                _relay_client_value, _use_preferences);
    _poll.push_back(_relay.get());
}

// The previous session is closed before the new one is built, and the token is set last because it
// is passed to the session being held. The returned code is that of the token call alone;
// construction has no error result of its own.
int32_t StartP2PSession(RollbackCallbacks* callbacks, int32_t input_size, uint32_t relay_game_id,
                        const char* relay_host, uint16_t relay_port, uint64_t relay_client_value,
                        const char* user_token, bool wait_for_ready, bool use_preferences) {
    Rollback_Close();
    SeedRandom();
    Rollback_HoldSession(std::make_unique<P2PBackend>(callbacks, input_size, relay_game_id, relay_host, relay_port,
                                                      relay_client_value, wait_for_ready, use_preferences));
    return Rollback_SetUserToken(user_token);
}

// The meaning of a and b depends on the code: for kEventConnectedToRelay a is the number of
// players, for kEventPlayerJoining it is the join frame. The event lives on the stack, so the
// reference given to OnEvent ends with this call.
void P2PBackend::Report(int32_t code, int32_t player, int32_t a, int32_t b) {
    RollbackEvent event;
    event.code = code;
    event.player = player;
    event.a = a;
    event.b = b;
    _callbacks->OnEvent(event);
}

void P2PBackend::ReportText(int32_t code, std::string text, int32_t player, int32_t a) {
    RollbackEvent event;
    event.code = code;
    event.player = player;
    event.a = a;
    event.text = std::move(text);
    _callbacks->OnEvent(event);
}

// --- Set-up ----------------------------------------------------------------

void P2PBackend::Initialize(int num_players, int local_player, uint32_t mask) {
    RollbackLog("Delayed Init num_players: %u, local_player: %u.\n", num_players, local_player);
    // The checks on the player count and local index are made by OnRelayEvent before this runs;
    // the casts and array accesses below rely on them.
    _num_players = num_players;
    _local_player = local_player;
    SyncConfig config;
    config.callbacks = _callbacks;
    config.max_prediction_frames = kMaxPredictionFrames;
    config.num_players = num_players;
    config.input_size = _input_size;
    _sync.Init(config);
    _sync.SetFrameDelay(local_player, kDefaultFrameDelay);

    _endpoints.clear();
    _endpoint_local.assign(static_cast<size_t>(num_players), false);
    // Two passes are needed because each endpoint is handed the whole status and join frame
    // arrays: every entry has its start value before the first endpoint begins to synchronise.
    for (int i = 0; i < num_players; ++i) {
        _endpoints.push_back(std::make_unique<UdpProtocol>());
        // The packed word is cleared first and the generation set after it. A last_frame of -1
        // means that no input has arrived, which makes frame 0 the next one expected by
        // OnRemoteInput.
        _local_connect_status[i].word = 0;
        _local_connect_status[i].SetGeneration(-1);
        _local_connect_status[i].last_frame = -1;
        _join_frames[i] = 0;
    }
    for (int i = 0; i < num_players; ++i) {
        ResetEndpoint(i);
    }
    _synchronizing = true;
    // Bit i of the mask stands for player i. With three players, mask 5 (binary 101) disconnects
    // player 1, whereas mask 0 disconnects nobody.
    if (mask != 0) {
        for (int i = 0; i < num_players; ++i) {
            if ((mask & (1u << i)) == 0) DisconnectEndpointAtStart(i);
        }
    }
    // The local player has no peer behind its endpoint. This has to follow ResetEndpoint, which
    // gave it the transport; later HasTransport tests use the difference to pass over the local
    // player.
    _endpoints[static_cast<size_t>(local_player)]->DropTransport();
    _endpoint_local[static_cast<size_t>(local_player)] = true;
    _initialised = true;
}

// Binds the player's endpoint to the relay and starts synchronising it.
void P2PBackend::ResetEndpoint(int player) {
    UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(player)];
    // An endpoint may have been used before, as when a player is dropped or joins again, so its
    // old state is cleared before Init.
    endpoint.Clear();
    endpoint.Init(&_transport, _poll, player, _relay_ip, _relay_port, _local_connect_status, _join_frames,
                  _relay_game_id);
    // The timeouts are applied again from the stored session settings, so values set before the
    // endpoint existed or before this reset still take effect.
    endpoint.SetDisconnectTimeout(_disconnect_timeout);
    endpoint.SetDisconnectNotifyStart(_disconnect_notify_start);
    endpoint.Synchronize();
}

// The quiet form of a disconnect, for players missing at the start: unlike DisconnectPlayerQueue
// it reports no event, re-runs no frames and leaves last_frame as it is.
void P2PBackend::DisconnectEndpointAtStart(int player) {
    RollbackLog("Disconnecting endpoint: %u.\n", player);
    _endpoints[static_cast<size_t>(player)]->Disconnect();
    _local_connect_status[player].SetDisconnected(true);
}

// Prepares a player whose first input belongs to the given frame. For frame 300 the status says
// that 299 was the last one received, so 300 is the next in order. Clearing the word also removes
// a disconnected mark from an earlier stay.
void P2PBackend::SetJoinFrame(int player, int frame) {
    _local_connect_status[player].word = 0;
    _local_connect_status[player].last_frame = frame - 1;
    // The queue continues in the current generation, so that the player's
    // first input follows on from frame - 1 instead of padding the queue
    // from the generation's first frame.
    _sync.Queue(player).StartAt(frame - 1);
    _sync.Queue(player).RestampLastAdded(_sync.GetCurrentGeneration());
    _endpoints[static_cast<size_t>(player)]->SetStartFrame(frame);
    _join_frames[player] = frame;
}

// Called right after Initialize when this machine enters a running game. The game counts as
// started already, but clearing _state_received keeps CheckInitialSync waiting until OnGameState
// has loaded a state. The frame count set here also fixes which state is accepted: after a start
// at frame 500, only that of 499 or 500.
void P2PBackend::StartLate(int frame, uint32_t mask) {
    _game_started = true;
    _state_received = false;
    _sync.SetFrameCount(frame);
    _join_frames[_local_player] = frame;
    for (int i = 0; i < _num_players; ++i) {
        if ((mask & (1u << i)) != 0) SetJoinFrame(i, frame);
    }
    _next_checksum_frame = frame + 1;
}

// Tells Sync which players take part in the current frame. The comparison is strict: a remote
// player with start frame 100 is still inactive at frame 100 and becomes active at 101. The local
// player is active from the start.
std::vector<bool> P2PBackend::ActivePlayers() const {
    std::vector<bool> active(static_cast<size_t>(_num_players), false);
    const int frame = _sync.GetFrameCount();
    for (int i = 0; i < _num_players; ++i) {
        const UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(i)];
        active[static_cast<size_t>(i)] =
            _endpoint_local[static_cast<size_t>(i)] || (endpoint.IsRunning() && endpoint.StartFrame() < frame);
    }
    return active;
}

// Builds the mask sent with a start request, with bit i for player i. With player 0 local and only
// player 2 connected the result is 5. It asks for IsConnected, not IsRunning, and the local bit is
// set without asking since that endpoint has no transport.
uint32_t P2PBackend::ConnectedMask() const {
    uint32_t mask = 0;
    for (int i = 0; i < _num_players; ++i) {
        if (_endpoint_local[static_cast<size_t>(i)] || _endpoints[static_cast<size_t>(i)]->IsConnected()) {
            mask |= 1u << i;
        }
    }
    return mask;
}

// --- Session operations ----------------------------------------------------

int32_t P2PBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    if (player.kind == kPlayerSpectator) {
        if (_num_spectators == kRollbackMaxSpectators) return kRollbackTooManySpectators;
        // Spectators can be added only before the game runs. CheckInitialSync then waits for them
        // as it does for the players.
        if (!_synchronizing) return kRollbackInvalidRequest;
        const int index = _num_spectators++;
        UdpProtocol& spectator = _spectators[static_cast<size_t>(index)];
        // Spectator handles start at their own base, so callbacks can tell them from player
        // indexes. Their endpoints use the given address directly and share the status arrays with
        // the player endpoints.
        spectator.Init(&_transport, _poll, kRollbackSpectatorHandleBase + index, player.address, player.port,
                       _local_connect_status, _join_frames, 0);
        spectator.SetDisconnectTimeout(_disconnect_timeout);
        spectator.SetDisconnectNotifyStart(_disconnect_notify_start);
        spectator.Synchronize();
        if (handle != nullptr) *handle = kRollbackSpectatorHandleBase + index;
        return kRollbackOk;
    }
    if (player.number < 1 || player.number > _num_players) {
        return kRollbackPlayerOutOfRange;
    }
    // Player numbers count from 1, queues and handles from 0: player 1 is handle 0.
    const int queue = player.number - 1;
    if (player.kind == kPlayerRemote) {
        // Adding a remote player puts the session back into synchronizing, so AddLocalInput and
        // SynchronizeInput are refused until CheckInitialSync passes. The endpoint is bound to the
        // given address in place of the relay address from ResetEndpoint.
        _synchronizing = true;
        UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(queue)];
        endpoint.Init(&_transport, _poll, queue, player.address, player.port, _local_connect_status, _join_frames,
                      _relay_game_id);
        endpoint.SetDisconnectTimeout(_disconnect_timeout);
        endpoint.SetDisconnectNotifyStart(_disconnect_notify_start);
        endpoint.Synchronize();
    } else {
        _local_player = queue;
        _endpoint_local[static_cast<size_t>(queue)] = true;
    }
    if (handle != nullptr) *handle = queue;
    return kRollbackOk;
}

int32_t P2PBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) {
    // The game is replaying old frames at this point, so a new input is refused and cannot be
    // queued a second time.
    if (_sync.InRollback()) return kRollbackInRollback;
    if (_synchronizing) return kRollbackNotSynchronized;
    // Only the local player's queue takes inputs from this side.
    if (handle != _local_player) return kRollbackPlayerOutOfRange;

    // Inputs are brought to exactly _input_size bytes. With a size of 8, a 3 byte input gets 5
    // zero bytes and a 12 byte input loses its last 4; a negative size copies nothing. The player
    // count check in OnRelayEvent makes sure that _input_size fits this buffer.
    uint8_t padded[kGameInputCapacity] = {};
    std::memcpy(padded, bytes, static_cast<size_t>(std::clamp(size, 0, _input_size)));
    GameInput input;
    input.Init(padded, _input_size);
    QueuedInputs queued;
    const RollbackResult result = _sync.AddLocalInput(handle, input, ActivePlayers(), queued);
    if (result != kRollbackOk) {
        return result;
    }
    // One call may queue no input or several. The status records the newest, but each one is sent
    // in order, because a receiver applying OnRemoteInput disconnects a player whose inputs skip a
    // frame.
    if (!queued.inputs.empty()) {
        const GameInput& last = queued.inputs.back();
        _local_connect_status[handle].SetGeneration(last.generation);
        _local_connect_status[handle].last_frame = last.frame;
        RollbackLog("setting local connect status for local queue %d to (%d, %d).\n", handle, last.generation,
                    last.frame);
        for (const GameInput& sent : queued.inputs) {
            for (auto& endpoint : _endpoints) {
                if (endpoint->IsRunning()) endpoint->SendInput(sent);
            }
        }
    }
    // The relay is told the last queued input frame of the local player, which is not necessarily
    // the frame now being played.
    if (_sync.GetFrameCount() % kFrameReportInterval == 0) {
        _relay->SendFrameReport(static_cast<uint32_t>(_local_connect_status[handle].last_frame));
    }
    return kRollbackOk;
}

int32_t P2PBackend::SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) {
    if (_synchronizing) return kRollbackNotSynchronized;
    // The buffer receives the inputs of all players side by side: four players with 8 bytes each
    // need at least 32 bytes.
    if (size < _num_players * _input_size) return kRollbackInvalidRequest;
    const int flags = _sync.SynchronizeInputs(values, size);
    if (disconnect_flags != nullptr) *disconnect_flags = flags;
    return kRollbackOk;
}

int32_t P2PBackend::IncrementFrame() {
    RollbackLog("End of frame (%d)...\n", _sync.GetFrameCount());
    // The frame count moves on before the poll, so the poll works with the new frame. If the game
    // calls this while replaying frames, DoPoll returns at its rollback test and no second
    // rollback starts inside the first.
    _sync.IncrementFrame();
    DoPoll();
    return kRollbackOk;
}

int32_t P2PBackend::DisconnectPlayer(int32_t handle) {
    if (handle < 0 || handle >= _num_players) return kRollbackPlayerOutOfRange;
    if (_local_connect_status[handle].Disconnected()) return kRollbackPlayerDisconnected;
    if (handle == _local_player) {
        // Leaving means cutting the link to each player that has one. The current frame is passed
        // as syncto, which is not below the frame count, so DisconnectPlayerQueue has nothing to
        // re-run.
        const int frame = _sync.GetFrameCount();
        RollbackLog("Disconnecting local player %d at frame %d by user request.\n", handle, frame);
        for (int i = 0; i < _num_players; ++i) {
            if (_endpoints[static_cast<size_t>(i)]->HasTransport()) DisconnectPlayerQueue(i, frame);
        }
    } else {
        // Frames after the last input received from this player were played on predictions, so the
        // simulation is corrected from that frame on.
        const int frame = _local_connect_status[handle].last_frame;
        RollbackLog("Disconnecting queue %d at frame %d by user request.\n", handle, frame);
        DisconnectPlayerQueue(handle, frame);
    }
    return kRollbackOk;
}

int32_t P2PBackend::GetNetworkStats(RollbackNetworkStats* stats, int32_t handle) {
    if (handle < 0 || handle >= _num_players) return kRollbackPlayerOutOfRange;
    *stats = RollbackNetworkStats{};
    _endpoints[static_cast<size_t>(handle)]->GetNetworkStats(stats);
    return kRollbackOk;
}

int32_t P2PBackend::SetFrameDelay(int32_t delay) {
    // A negative delay hands control to AutoFrameDelay, which DoPoll runs on every 60th frame.
    // Zero or more switches that off and fixes the delay for the local player.
    if (delay < 0) {
        _auto_frame_delay = true;
        return kRollbackOk;
    }
    _auto_frame_delay = false;
    if (_local_player < 0 || _local_player >= _sync.NumPlayers()) return kRollbackInvalidRequest;
    _sync.SetFrameDelay(_local_player, delay);
    return kRollbackOk;
}

int32_t P2PBackend::SetDisconnectTimeout(int32_t ms) {
    // The value is stored as well as applied, since ResetEndpoint and AddPlayer read it for
    // endpoints set up later.
    _disconnect_timeout = ms;
    SetOnLinkedEndpoints(&UdpProtocol::SetDisconnectTimeout, ms);
    return kRollbackOk;
}

int32_t P2PBackend::SetDisconnectNotifyStart(int32_t ms) {
    _disconnect_notify_start = ms;
    SetOnLinkedEndpoints(&UdpProtocol::SetDisconnectNotifyStart, ms);
    return kRollbackOk;
}

// Calls the given setter on players and spectators alike. Endpoints without a transport are passed
// over; they pick up the stored value if they are initialised again.
void P2PBackend::SetOnLinkedEndpoints(void (UdpProtocol::*set)(int), int ms) {
    for (auto& endpoint : _endpoints) {
        if (endpoint->HasTransport()) (endpoint.get()->*set)(ms);
    }
    for (int i = 0; i < _num_spectators; ++i) {
        UdpProtocol& spectator = _spectators[static_cast<size_t>(i)];
        if (spectator.HasTransport()) (spectator.*set)(ms);
    }
}

int32_t P2PBackend::SetChecksumReporting(bool on) {
    _checksum_reporting = on;
    return kRollbackOk;
}

// With apply false this only passes on the answer of Sync and changes nothing in this class. With
// apply true the running endpoints, the connect statuses and the checksum schedule are moved to
// the new generation too.
int32_t P2PBackend::StartNewGeneration(bool apply) {
    if (!_initialised || !_sync.SyncOnFrame(apply, ActivePlayers())) {
        return kRollbackGenerationNotReady;
    }
    if (apply) {
        const int generation = _sync.GetCurrentGeneration();
        for (int i = 0; i < _num_players; ++i) {
            UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(i)];
            if (!endpoint.IsRunning()) continue;
            // A status still in an older generation gets the current frame as its last one; a
            // status that has already reached the new generation keeps the frame it recorded.
            if (_local_connect_status[i].Generation() != generation) {
                _local_connect_status[i].last_frame = _sync.GetFrameCount();
            }
            endpoint.OnNewGeneration(generation);
        }
        // Generation numbers are used as frame numbers here: checksum reports restart at the frame
        // that bears the number of the generation.
        _next_checksum_frame = generation;
    }
    return kRollbackOk;
}

// This is a request only. The game starts when the relay answers with its start event, and once
// synchronizing is over the call has no effect but still returns kRollbackOk.
int32_t P2PBackend::SetReady() {
    if (_synchronizing) {
        _relay->SendStartGameRequest(ConnectedMask());
    }
    return kRollbackOk;
}

int32_t P2PBackend::SendChat(const char* text, int32_t receiver) {
    _relay->SendChat(receiver, text);
    return kRollbackOk;
}

int32_t P2PBackend::SetPreferences(const uint8_t* bytes, int32_t length) {
    if (!_use_preferences || length < 0) return kRollbackInvalidRequest;
    // Once the running event has been reported, preferences are accepted without being sent. The
    // test stands before the length limit, so even an overlong block gets kRollbackOk then.
    if (_running_reported) return kRollbackOk;
    if (length > kRollbackMaxPreferences) return kRollbackPreferencesTooLong;
    _relay->SendPlayerPrefs(bytes, static_cast<uint32_t>(length));
    return kRollbackOk;
}

int32_t P2PBackend::SetUserToken(const char* text) {
    return _relay->SetUserToken(text);
}

int32_t P2PBackend::SetNetworkDelay(int32_t ms) {
    for (auto& endpoint : _endpoints) {
        if (endpoint->IsRunning()) endpoint->SetNetworkDelay(ms);
    }
    _relay->SetNetworkDelay(ms);
    return kRollbackOk;
}

// Whether a checksum was found is not passed on: a result of 0 may also mean that Sync wrote none
// for this frame.
uint32_t P2PBackend::Checksum(int frame) const {
    uint32_t checksum = 0;
    _sync.GetChecksum(frame, &checksum);
    return checksum;
}

// --- Datagrams -------------------------------------------------------------

void P2PBackend::OnMsg(const RollbackAddress& from, const uint8_t* bytes, int length) {
    // The first endpoint that claims the datagram gets it, and one that nobody claims is dropped.
    // Endpoints bound to the relay share one address, so the sender alone cannot tell them apart
    // and HandlesMsg is given the bytes too.
    for (auto& endpoint : _endpoints) {
        if (endpoint->HandlesMsg(from, bytes, length)) {
            endpoint->OnMsg(bytes, length);
            return;
        }
    }
    for (int i = 0; i < _num_spectators; ++i) {
        UdpProtocol& spectator = _spectators[static_cast<size_t>(i)];
        if (spectator.HandlesMsg(from, bytes, length)) {
            spectator.OnMsg(bytes, length);
            return;
        }
    }
}

void P2PBackend::OnRelayMsg(const RollbackAddress& from, const UdpRelayMsg& msg, int) {
    RollbackLog("Received relay msg: %u, type: %u.\n", msg.hdr.message_id, msg.hdr.kind);
    if (_relay->HandlesMsg(from)) {
        _relay->OnMsg(msg);
    }
}

// --- The poll step ---------------------------------------------------------

int32_t P2PBackend::DoPoll() {
    // Until the relay has answered, the step is limited to polling the sinks; no relay or endpoint
    // event is taken from its queue.
    if (_relay->State() != UdpRelayProtocol::ConnectionState::RelayAnswered) {
        for (PollSink* sink : _poll) sink->Poll();
        return kRollbackOk;
    }
    // The game may get here from a frame it is replaying. Handling events now could change queues
    // or start another rollback in the middle of the current one.
    if (_sync.InRollback()) {
        return kRollbackOk;
    }
    // Sinks run first so that events they raise are handled in the same step. Relay events precede
    // endpoint events because the connected event creates the endpoints that are read next.
    for (size_t i = 0; i < _poll.size(); ++i) _poll[i]->Poll();
    HandleRelayEvents();
    PollEndpointEvents();
    if (!_initialised) {
        return kRollbackOk;
    }
    if (_synchronizing) {
        CheckInitialSync();
        // Inputs that arrived while synchronizing may have proved earlier
        // predictions wrong: correct them before the game asks for a frame.
        if (!_synchronizing) {
            _sync.CheckSimulation();
        }
        return kRollbackOk;
    }
    const int frame = _sync.GetFrameCount();
    if (_auto_frame_delay && frame % kFrameDelayInterval == 0) {
        AutoFrameDelay();
    }
    // Wrong predictions are corrected before states are sent out and checksums reported. In the
    // reverse order a joining player could receive a state built on a guessed input.
    _sync.CheckSimulation();
    AnswerStateRequests();
    if (frame % kFrameRateInterval == 0) {
        SampleFrameRate();
    }
    const int delay = _sync.GetFrameDelay(_local_player);
    for (auto& endpoint : _endpoints) {
        endpoint->SetLocalFrameNumber(_sync.GetFrameCount(), delay);
    }
    const int confirmed = _num_players < 3 ? Poll2Players() : PollNPlayers();
    if (_checksum_reporting) {
        ReportChecksums(confirmed);
    }
    RollbackLog("last confirmed frame in p2p backend is %d.\n", confirmed);
    // A negative value means that some connected player has not delivered its first input yet, so
    // there is nothing to confirm.
    if (confirmed >= 0) {
        ROLLBACK_ASSERT(confirmed != INT_MAX);
        if (_num_spectators > 0) {
            // The spectators are served before Sync is told of the new confirmed frame, because
            // PushToSpectators still reads the inputs up to that frame from it.
            PushToSpectators(confirmed);
        }
        RollbackLog("setting confirmed frame in sync to %d.\n", confirmed);
        _sync.SetLastConfirmedFrame(confirmed);
    }
    // At most one recommendation is made per interval: after a check at frame 1000 the next comes
    // at 1241. The timer restarts even if no peer asks for a wait.
    if (_sync.GetFrameCount() > _next_recommended_sleep) {
        _next_recommended_sleep = _sync.GetFrameCount() + kRecommendationInterval;
        int interval = 0;
        for (auto& endpoint : _endpoints) {
            // The largest wait recommended by a running peer is used. The session itself does not
            // pause; it reports the number of frames to the game and adds it to the diagnostics
            // total.
            if (endpoint->IsRunning()) interval = std::max(interval, endpoint->RecommendFrameDelay());
        }
        if (interval > 0) {
            _frames_waited += interval;
            Report(kEventTimeSync, 0, interval);
        }
    }
    return kRollbackOk;
}

void P2PBackend::PollEndpointEvents() {
    UdpProtocol::Event event;
    for (int i = 0; i < static_cast<int>(_endpoints.size()); ++i) {
        while (_endpoints[static_cast<size_t>(i)]->GetEvent(event)) OnUdpProtocolPeerEvent(event, i);
    }
    for (int i = 0; i < _num_spectators; ++i) {
        while (_spectators[static_cast<size_t>(i)].GetEvent(event)) OnUdpProtocolSpectatorEvent(event, i);
    }
}

// Shared by players and spectators, with the handle telling them apart. Input and Disconnected
// events fall to the default case because the two callers treat them differently.
void P2PBackend::OnUdpProtocolEvent(const UdpProtocol::Event& event, int handle) {
    switch (event.type) {
    case UdpProtocol::Event::Connected: Report(kEventConnectedToPeer, handle); break;
    case UdpProtocol::Event::Synchronizing: Report(kEventSynchronizingWithPeer, handle, event.count, event.total); break;
    case UdpProtocol::Event::Synchronized:
        Report(kEventSynchronizedWithPeer, handle);
        // This endpoint may have been the last one the start was waiting for.
        CheckInitialSync();
        break;
    case UdpProtocol::Event::Interrupted: Report(kEventConnectionInterrupted, handle, event.disconnect_timeout); break;
    case UdpProtocol::Event::Resumed: Report(kEventConnectionResumed, handle); break;
    default: break;
    }
}

void P2PBackend::OnUdpProtocolPeerEvent(const UdpProtocol::Event& event, int queue) {
    OnUdpProtocolEvent(event, queue);
    if (event.type == UdpProtocol::Event::Input) {
        OnRemoteInput(event.input, queue);
    } else if (event.type == UdpProtocol::Event::Disconnected) {
        // DisconnectPlayer, rather than the queue function, supplies the last received frame and
        // ignores a player who is already marked as disconnected.
        DisconnectPlayer(queue);
    }
}

void P2PBackend::OnUdpProtocolSpectatorEvent(const UdpProtocol::Event& event, int index) {
    const int handle = kRollbackSpectatorHandleBase + index;
    OnUdpProtocolEvent(event, handle);
    if (event.type == UdpProtocol::Event::Disconnected) {
        // A spectator has no input queue, so its loss changes no simulated frame: closing the
        // endpoint and telling the game is enough.
        _spectators[static_cast<size_t>(index)].Disconnect();
        Report(kEventDisconnectedFromPeer, handle);
    }
}

void P2PBackend::OnRemoteInput(const GameInput& input, int queue) {
    ConnectStatus& status = _local_connect_status[queue];
    // Late inputs are ignored once a player is gone. Taking them would move last_frame past the
    // frame at which the player was dropped.
    if (status.Disconnected()) {
        return;
    }
    const int current_generation = status.Generation();
    const int current_frame = status.last_frame;
    // An older generation is tolerated only for the very next frame. With a status of generation
    // 100 and frame 120, an input of generation 60 passes here only as frame 121, and the next
    // test still drops it if Sync is already beyond generation 60.
    if (!(current_generation <= input.generation || input.frame == current_frame + 1)) {
        RollbackLog("Dropping input (%d, %d) of an older generation from queue %d.\n", input.generation, input.frame,
                    queue);
        return;
    }
    if (input.generation < _sync.GetCurrentGeneration()) {
        RollbackLog("Dropping received input from old generation frame (%d, %d).\n", input.generation, input.frame);
        return;
    }
    // A peer that sends inputs of another size, skips frames or runs far
    // ahead of this game breaks the protocol: its player is disconnected.
    InputQueue& inputs = _sync.Queue(queue);
    if (input.size != _input_size || input.frame > inputs.GetLastUserAddedFrame() + 1 ||
        input.frame > _sync.GetFrameCount() + kMaxRemoteLead) {
        RollbackLog("Input (%d, %d, size %d) from queue %d breaks the protocol; disconnecting it.\n", input.generation,
                    input.frame, input.size, queue);
        // The offending input is not added; the player is dropped as of the last input accepted
        // before it.
        DisconnectPlayerQueue(queue, current_frame);
        return;
    }
    // The status follows only after the queue holds the input, because the confirmed frame is
    // computed from last_frame and must not run ahead of the stored inputs.
    _sync.AddRemoteInput(queue, input);
    RollbackLog("setting remote connect status for queue %d to %d\n", queue, input.frame);
    status.SetGeneration(input.generation);
    status.last_frame = input.frame;
}

// Ends the synchronizing phase once nothing is left to wait for. It is called from several places,
// in polls and event handlers, and returns at the first unmet condition, so repeated calls do no
// harm to the state.
void P2PBackend::CheckInitialSync() {
    if (!_initialised || !_synchronizing) return;
    if ((_wait_for_ready || _use_preferences) && !_game_started) return;
    if (!_state_received) return;
    for (int i = 0; i < _num_players; ++i) {
        const UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(i)];
        // Disconnected players and the local one, which has no transport, are not waited for;
        // otherwise one absent player would hold up the start for good.
        if (endpoint.HasTransport() && !_local_connect_status[i].Disconnected() && !endpoint.IsRunning()) return;
    }
    for (int i = 0; i < _num_spectators; ++i) {
        const UdpProtocol& spectator = _spectators[static_cast<size_t>(i)];
        if (spectator.HasTransport() && !spectator.IsRunning()) return;
    }
    // The game has the last word, after the network conditions hold. It may be asked again on
    // later polls, so ReadyToStart has to cope with repeated calls.
    if (!_callbacks->ReadyToStart(_num_spectators, _num_players)) return;
    if (_game_started) {
        // The running event is sent once per session. When a player joins later and the session
        // synchronises again, only the synchronizing flag is cleared.
        if (!_running_reported) {
            Report(kEventRunning);
            _running_reported = true;
        }
        _synchronizing = false;
    } else {
        // Without a ready step the session asks for the start itself. The relay's start event sets
        // _game_started and calls this function again, which then takes the other branch; until
        // that happens, later polls repeat the request.
        _relay->SendStartGameRequest(ConnectedMask());
    }
}

// Drops a player as of frame syncto and replays what was simulated after it. The endpoint and the
// status change first, so the closing CheckInitialSync no longer waits for this player.
void P2PBackend::DisconnectPlayerQueue(int queue, int syncto) {
    const int framecount = _sync.GetFrameCount();
    _endpoints[static_cast<size_t>(queue)]->Disconnect();
    RollbackLog("Changing queue %d local connect status for last frame from %d to %d on disconnect request (current: %d).\n",
                queue, _local_connect_status[queue].last_frame, syncto, framecount);
    _local_connect_status[queue].SetDisconnected(true);
    _local_connect_status[queue].last_frame = syncto;
    // With frame count 100 and syncto 95 the search walks back from 100 and reaches 95 if all the
    // states between are saved; if 96 is gone it stops at 97. A syncto of -1, meaning no input was
    // received, or one not below the frame count skips the replay.
    if (syncto >= 0 && syncto < framecount) {
        // Re-run from the frame after which the player counts as gone, or
        // from the oldest state still saved when that frame is older.
        int oldest = framecount;
        while (oldest - 1 >= syncto && framecount - (oldest - 1) < Sync::kMaxSavedFrames &&
               _sync.SavedFrameAt(oldest - 1).frame == oldest - 1 && _sync.SavedFrameAt(oldest - 1).state != nullptr) {
            oldest--;
        }
        // A prediction error still waiting for its rollback must be re-run too.
        for (int i = 0; i < _num_players; ++i) {
            const int incorrect = _sync.Queue(i).GetFirstIncorrectFrame();
            if (incorrect != -1 && incorrect < oldest) oldest = incorrect;
        }
        // If not even the previous frame is saved and no prediction error is pending, oldest still
        // equals the frame count and there is nothing to load.
        if (oldest < framecount) {
            RollbackLog("adjusting simulation to account for the fact that %d disconnected @ %d.\n", queue, syncto);
            _sync.AdjustSimulation(oldest);
            RollbackLog("finished adjusting simulation.\n");
        }
    }
    Report(kEventDisconnectedFromPeer, queue);
    // The player just dropped may have been the only one still holding up the start.
    CheckInitialSync();
}

// The short path for fewer than three players: there is no third machine whose view could differ.
// The result is the lowest last_frame of the connected players, so 120 for the local queue and 117
// for the remote one give 117.
int P2PBackend::Poll2Players() {
    int total_min_confirmed = kConfirmedNone;
    for (int i = 0; i < _num_players; ++i) {
        bool queue_connected = true;
        UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(i)];
        if (endpoint.IsRunning()) {
            int ignore = 0;
            // The peer is asked about its own slot, to learn whether it still counts itself as
            // connected. For the local player no endpoint runs and the flag stays true.
            queue_connected = endpoint.GetPeerConnectStatus(i, &ignore);
        }
        ConnectStatus& status = _local_connect_status[i];
        if (!status.Disconnected()) {
            total_min_confirmed = std::min(status.last_frame, total_min_confirmed);
        }
        RollbackLog("  local endp: connected = %d, last_received = %d, total_min_confirmed = %d.\n",
                    !status.Disconnected(), status.last_frame, total_min_confirmed);
        if (!queue_connected && !status.Disconnected()) {
            RollbackLog("disconnecting i %d by remote request.\n", i);
            DisconnectPlayerQueue(i, total_min_confirmed);
        }
        RollbackLog("  total_min_confirmed = %d.\n", total_min_confirmed);
    }
    return total_min_confirmed;
}

// A frame is confirmed only when the running peers have it too, not just this machine. For one
// queue received up to 120 here, 118 by one peer and 115 by another, the confirmed frame is 115;
// the lowest value over the connected queues is returned.
int P2PBackend::PollNPlayers() {
    int total_min_confirmed = kConfirmedNone;
    for (int queue = 0; queue < _num_players; ++queue) {
        bool queue_connected = true;
        int queue_min_confirmed = kConfirmedNone;
        RollbackLog("considering queue %d.\n", queue);
        for (int i = 0; i < _num_players; ++i) {
            UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(i)];
            if (!endpoint.IsRunning()) {
                RollbackLog("  endpoint %d: ignoring... not running.\n", i);
                continue;
            }
            int last_received = -1;
            const bool connected = endpoint.GetPeerConnectStatus(queue, &last_received);
            // One peer reporting the player as gone is enough to drop it here as well.
            queue_connected = queue_connected && connected;
            queue_min_confirmed = std::min(last_received, queue_min_confirmed);
            RollbackLog("  endpoint %d: connected = %d, last_received = %d, queue_min_confirmed = %d.\n", i, connected,
                        last_received, queue_min_confirmed);
        }
        ConnectStatus& status = _local_connect_status[queue];
        if (!status.Disconnected()) {
            queue_min_confirmed = std::min(status.last_frame, queue_min_confirmed);
        }
        RollbackLog("  local endp: connected = %d, last_received = %d, queue_min_confirmed = %d.\n",
                    !status.Disconnected(), status.last_frame, queue_min_confirmed);
        if (queue_connected) {
            total_min_confirmed = std::min(queue_min_confirmed, total_min_confirmed);
        } else if (!status.Disconnected() || status.last_frame > queue_min_confirmed) {
            RollbackLog("disconnecting queue %d by remote request.\n", queue);
            DisconnectPlayerQueue(queue, queue_min_confirmed);
        }
    }
    return total_min_confirmed;
}

// Derives the local frame delay from latency. The starting point is twice the average relay ping,
// lowered to the smallest round trip time of a connected, running peer.
void P2PBackend::AutoFrameDelay() {
    int rtt = static_cast<int>(_relay->AveragePing()) * 2;
    for (int i = 0; i < _num_players; ++i) {
        const UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(i)];
        if (endpoint.IsRunning() && !_local_connect_status[i].Disconnected()) {
            rtt = std::min(rtt, endpoint.RoundTripTime());
        }
    }
    // Half the round trip, in milliseconds, is converted to frames at 60 per second and rounded
    // down: 100 ms gives 50 ms one way and so 3 frames.
    int d = ((rtt / 2) * 60) / 1000;
    int shortfall = 0;
    for (int i = 0; i < _num_players; ++i) {
        const UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(i)];
        if (endpoint.IsRunning() && !_local_connect_status[i].Disconnected()) {
            // If a peer uses less delay than d, the largest difference is added on this side: with
            // d at 3 and a remote delay of 1, the target becomes 5.
            shortfall = std::max(shortfall, d - endpoint.RemoteFrameDelay());
        }
    }
    d += shortfall;
    const int current = _sync.GetFrameDelay(_local_player);
    if (d != current) {
        // A change is limited to 5 frames at a time, and one below 3 is left out so that small
        // latency swings do not move the delay. From 1 a target of 12 gives 6, while from 3 a
        // target of 5 changes nothing.
        const int limited = std::clamp(d, current - 5, current + 5);
        if (std::abs(limited - current) >= 3) {
            _sync.SetFrameDelay(_local_player, limited);
        }
    }
}

void P2PBackend::SampleFrameRate() {
    const int frame = _sync.GetFrameCount();
    // DoPoll can run several times on the same frame; without this test the repeats would add
    // samples of zero progress.
    if (_fps.last_frame < frame) {
        const uint32_t now = RollbackTime();
        // The first call only records a starting point. Equal times are left out because they
        // would divide by zero.
        if (_fps.last_frame >= 0 && now != _fps.last_time) {
            // Frames per second from frames and milliseconds: 30 frames in 500 ms give 60. The
            // result goes into a ring of ten samples, where the newest overwrites the oldest.
            const double rate = (frame - _fps.last_frame) * 1000.0 / static_cast<double>(now - _fps.last_time);
            _fps.samples[_fps.count++ % 10] = static_cast<int>(std::lround(rate));
        }
        _fps.last_frame = frame;
        _fps.last_time = now;
    }
    int sum = 0;
    for (int sample : _fps.samples) sum += sample;
    const int average = static_cast<int>(std::lround(sum / 10.0));
    for (auto& endpoint : _endpoints) endpoint->SetLocalFrameRate(average);
}

void P2PBackend::PushToSpectators(int confirmed) {
    // Only frames the game has played have inputs to push.
    const int last = std::min(confirmed, _sync.GetFrameCount() - 1);
    // A spectator gets one combined input per frame, holding the inputs of all players: two
    // players with 8 bytes each make 16 bytes. The room size check in OnRelayEvent keeps this
    // within the buffer.
    const int size = _num_players * _input_size;
    // The counter lives on between calls, so frames go out in order and without repeats. A frame
    // already pushed is not sent again by this loop, which is why only confirmed inputs may be
    // used.
    for (; _next_spectator_frame <= last; ++_next_spectator_frame) {
        RollbackLog("pushing frame %d to spectators.\n", _next_spectator_frame);
        uint8_t values[kGameInputCapacity] = {};
        _sync.GetConfirmedInputs(values, size, _next_spectator_frame);
        GameInput input;
        input.Init(values, size);
        input.generation = 0;
        input.frame = _next_spectator_frame;
        for (int i = 0; i < _num_spectators; ++i) {
            _spectators[static_cast<size_t>(i)].SendInput(input);
        }
    }
}

// --- Relay control ---------------------------------------------------------

void P2PBackend::HandleRelayEvents() {
    UdpRelayProtocol::Event event;
    while (_relay->GetEvent(event)) {
        OnRelayEvent(event);
    }
}

void P2PBackend::OnRelayEvent(UdpRelayProtocol::Event& event) {
    using E = UdpRelayProtocol::Event;
    switch (event.kind) {
    case E::kConnected: {
        const int players = event.room_size;
        // A second connected event is ignored, since Initialize would throw away the endpoints of
        // a running session. The last condition bounds the combined input of all players, which
        // PushToSpectators stores in a single buffer.
        if (_initialised || players < 1 || players > UDP_MSG_MAX_PLAYERS || event.you < 0 || event.you >= players ||
            players * _input_size > kGameInputCapacity) {
            RollbackLog("Ignoring relay connection with %d players, local player %d.\n", players, event.you);
            return;
        }
        Initialize(players, event.you, event.players_mask);
        // A negative join frame means the game begins from its first frame; zero or more means it
        // is already under way.
        if (event.join_frame >= 0) {
            StartLate(event.join_frame, event.players_mask);
        }
        // Reported after Initialize, so the game can use the player slots, for instance through
        // AddPlayer, from within this callback.
        Report(kEventConnectedToRelay, event.you, players);
        return;
    }
    case E::kConnectionRejected: Report(kEventConnectionRefused); return;
    case E::kGameFull: Report(kEventGameFull); return;
    case E::kStartGame:
        if (!_synchronizing || !_initialised) return;
        _game_started = true;
        for (int i = 0; i < _num_players; ++i) {
            // Players absent from the relay's list are dropped before the check below, which would
            // otherwise keep waiting for them.
            if ((event.peers & (1u << i)) == 0 && !_local_connect_status[i].Disconnected()) DisconnectEndpointAtStart(i);
        }
        CheckInitialSync();
        return;
    case E::kEndGame: ReportText(kEventGameEnded, event.message.substr(0, kRollbackMaxEventText)); return;
    case E::kNotSupportedProtocolVersion:
        ReportText(kEventProtocolNotSupported, event.message.substr(0, kRollbackMaxEventText), 0, event.reason);
        return;
    case E::kChatMsg: ReportText(kEventChat, event.message.substr(0, kRollbackMaxChat), event.src, event.dest); return;
    case E::kPlayerPrefs: {
        RollbackEvent out;
        out.code = kEventPlayerPreferences;
        out.player = event.player;
        out.a = static_cast<int32_t>(event.data.size());
        out.data = event.data;
        _callbacks->OnEvent(out);
        return;
    }
    case E::kHighLatency: Report(kEventHighLatency); return;
    // Empties the slot of a player who left before the game ran, so that someone else can take it.
    // The endpoint synchronises afresh, and the relay is told only once the slot is ready.
    case E::kDropPlayer: {
        const int player = event.player;
        if (!_synchronizing || !_initialised || player < 0 || player >= _num_players || player == _local_player) return;
        _sync.Queue(player).Init(player, _input_size);
        _local_connect_status[player].word = 0;
        _local_connect_status[player].SetGeneration(-1);
        _local_connect_status[player].last_frame = -1;
        _join_frames[player] = 0;
        // The other endpoints remember what their peers last said about this player. An old
        // disconnected report left there would make PollNPlayers drop the newcomer at once.
        for (auto& endpoint : _endpoints) endpoint->ResetPeerConnectStatus(player);
        ResetEndpoint(player);
        _relay->SendPlayerDropped(static_cast<uint32_t>(player));
        return;
    }
    case E::kJoinPlayer: {
        const int player = event.player;
        if (!_initialised || player < 0 || player >= _num_players || player == _local_player) return;
        UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(player)];
        // The join frame must lie ahead of the current one, and the slot must not hold a live
        // connection. At frame 300 a join at 300 is ignored and one at 301 is taken.
        if (endpoint.IsConnected() || endpoint.IsRunning() || event.frame <= _sync.GetFrameCount()) {
            RollbackLog("Ignoring join of player %d at frame %d.\n", player, event.frame);
            return;
        }
        // The game is held until the new endpoint runs, because inputs are refused while this flag
        // is set.
        _synchronizing = true;
        _sync.Queue(player).Init(player, _input_size);
        for (auto& other : _endpoints) other->ResetPeerConnectStatus(player);
        ResetEndpoint(player);
        // This must follow the resets above: it writes the start position into the queue and the
        // endpoint that they have just cleared.
        SetJoinFrame(player, event.frame);
        Report(kEventPlayerJoining, player, event.frame);
        return;
    }
    case E::kStateRequest: {
        // A negative frame asks for the state of the last confirmed frame. The request is only
        // noted here and answered in DoPoll after rollbacks are done, and further ones are ignored
        // while the limit is reached.
        const int frame = event.frame >= 0 ? event.frame : _sync.GetLastConfirmedFrameSet();
        if (frame >= 0 && static_cast<int>(_state_requests.size()) < kMaxStateRequests) {
            _state_requests.insert(frame);
        }
        return;
    }
    case E::kGameState: OnGameState(event); return;
    }
}

// Loads a state sent by another machine and replays from it. Any failure before _state_received is
// set leaves a late joiner waiting for another state.
void P2PBackend::OnGameState(UdpRelayProtocol::Event& event) {
    const int frame = event.frame;
    const int current = _sync.GetFrameCount();
    // A state older than the previous frame is stale; one from the future
    // cannot be caught up to.
    if (!_initialised || frame < 0 || frame < current - 1 || frame > current) {
        RollbackLog("Ignoring game state of frame %d at frame %d.\n", frame, current);
        return;
    }
    const uint8_t* data = event.data.data();
    int32_t size = static_cast<int32_t>(event.data.size());
    uint8_t* decompressed = nullptr;
    if (event.is_compressed != 0) {
        int32_t length = 0;
        if (!_callbacks->DecompressState(data, size, &decompressed, &length) || decompressed == nullptr) {
            RollbackLog("Could not decompress the game state of frame %d.\n", frame);
            return;
        }
        data = decompressed;
        size = length;
    }
    if (size > 0) {
        _sync.SaveExternalState(event.generation, frame, data, size);
    }
    if (decompressed != nullptr) {
        // The buffer was made by the callbacks and goes back to them. It must stay alive until
        // SaveExternalState has read it, as data points into it after decompression.
        _callbacks->FreeBuffer(decompressed);
    }
    // An empty state, or one that Sync did not store, ends here, so AdjustSimulation is not asked
    // to load a missing state.
    if (size <= 0 || _sync.SavedFrameAt(frame).state == nullptr) {
        return;
    }
    _state_received = true;
    // The generation is switched before the replay below, so that the replay runs under the
    // generation of the received state.
    _sync.SetCurrentGeneration(event.generation);
    // The received state replaces whatever the predictions made of the
    // frames before it: pending prediction errors are dropped.
    for (int i = 0; i < _num_players; ++i) {
        InputQueue& queue = _sync.Queue(i);
        if (queue.GetFirstIncorrectFrame() != -1) queue.ResetPrediction(queue.GetFirstIncorrectFrame());
    }
    _sync.AdjustSimulation(frame);
    // Queues that start right before the loaded state continue in its generation.
    for (int i = 0; i < _num_players; ++i) {
        InputQueue& queue = _sync.Queue(i);
        if (queue.GetLastAddedFrame() == frame - 1 || queue.GetLastAddedFrame() == frame) {
            queue.RestampLastAdded(event.generation);
        }
    }
}

void P2PBackend::AnswerStateRequests() {
    while (!_state_requests.empty()) {
        const int frame = *_state_requests.begin();
        // Requests are taken from the lowest frame up. If the lowest is not saved yet, the later
        // ones are not either, so all stay queued for a later poll.
        if (frame > _sync.GetLastSavedFrameNumber()) {
            return;
        }
        // The request is removed before it is answered, so a state that is gone, cannot be
        // compressed or is too large is tried once and not on every poll.
        _state_requests.erase(_state_requests.begin());
        const SavedFrame& saved = _sync.SavedFrameAt(frame);
        // The lookup can return a slot that holds another frame, so the stored number is compared
        // before the state is used.
        if (saved.frame != frame || saved.state == nullptr) {
            RollbackLog("The state of frame %d is no longer saved.\n", frame);
            continue;
        }
        uint8_t* compressed = nullptr;
        int32_t compressed_size = 0;
        if (!_callbacks->CompressState(saved.state, saved.state_size, &compressed, &compressed_size) ||
            compressed == nullptr) {
            continue;
        }
        if (compressed_size > kMaxSentState) {
            RollbackLog("The state of frame %d is too large to send (%d bytes).\n", frame, compressed_size);
        } else {
            _relay->SendGameState(static_cast<uint32_t>(frame), static_cast<uint32_t>(saved.generation), compressed,
                                  compressed_size);
        }
        _callbacks->FreeBuffer(compressed);
    }
}

void P2PBackend::ReportChecksums(int confirmed) {
    // A checksum is sent only for a frame that is both confirmed and saved; before that, a late
    // input could still change it. At most one frame is handled per call.
    if (_next_checksum_frame > confirmed || _next_checksum_frame > _sync.GetLastSavedFrameNumber()) {
        return;
    }
    uint32_t checksum = 0;
    if (_sync.GetChecksum(_next_checksum_frame, &checksum)) {
        RollbackLog("Report checksum of confirmed frame: %i, checksum: %i.\n", _next_checksum_frame,
                    static_cast<int>(checksum));
        _relay->SendChecksumReport(static_cast<uint32_t>(_next_checksum_frame), checksum);
    }
    // Reports are dense at the start of a generation and sparse later. In generation 300 they
    // cover frames 300 to 310 one by one, then 360, 420 and further multiples of 60. A frame
    // without a checksum is passed over, not tried again.
    if (_next_checksum_frame < _sync.GetCurrentGeneration() + 10) {
        _next_checksum_frame++;
    } else {
        _next_checksum_frame = (_next_checksum_frame / 60 + 1) * 60;
    }
}

void P2PBackend::UpdateDiagnostics(RollbackDiagnostics* diagnostics) {
    if (_num_players == 0) {
        return;
    }
    const uint32_t now = RollbackTime();
    const uint32_t counters[4] = {_transport.bytes_sent, _transport.bytes_received, _transport.packets_sent,
                                  _transport.packets_received};
    // The first call only stores the counters to measure from; a time of 0 marks that this has not
    // happened yet.
    if (_diagnostics_time == 0) {
        _diagnostics_time = now;
        std::memcpy(_diagnostics_counters, counters, sizeof counters);
        return;
    }
    // Unsigned subtraction gives the right span even when the millisecond clock wraps around.
    // Below 500 ms the caller's previous figures stay as they are, which keeps the rates from
    // jumping.
    const uint32_t elapsed = now - _diagnostics_time;
    if (elapsed < 500) {
        return;
    }
    // Bytes times 8 divided by milliseconds gives kilobits per second: 25000 bytes in 1000 ms are
    // 200. Packets are scaled by 1000 instead, so 30 packets in 500 ms are 60 per second.
    diagnostics->kbpsSent = static_cast<int32_t>((counters[0] - _diagnostics_counters[0]) * 8 / elapsed);
    diagnostics->kbpsReceived = static_cast<int32_t>((counters[1] - _diagnostics_counters[1]) * 8 / elapsed);
    diagnostics->packetsSentPerSecond = static_cast<int32_t>((counters[2] - _diagnostics_counters[2]) * 1000 / elapsed);
    diagnostics->packetsReceivedPerSecond =
        static_cast<int32_t>((counters[3] - _diagnostics_counters[3]) * 1000 / elapsed);
    _diagnostics_time = now;
    std::memcpy(_diagnostics_counters, counters, sizeof counters);

    int sum = 0;
    for (int sample : _fps.samples) sum += sample;
    diagnostics->averageFps = static_cast<int32_t>(std::lround(sum / 10.0));
    diagnostics->rolledBackFrames = _sync.GetRolledBackFrames();
    diagnostics->localFrameDelay = _local_player >= 0 ? _sync.GetFrameDelay(_local_player) : 0;
    diagnostics->framesWaited = _frames_waited;
    diagnostics->rejectedInputs = _sync.GetRejectedInputs();
    diagnostics->relayPing = static_cast<int32_t>(_relay->AveragePing());
    diagnostics->remotePlayers = _num_players - 1;
    // The list is rebuilt on each update and leaves out endpoints without a transport, the local
    // one among them. Readers must therefore go by the player field and not by the position in the
    // list.
    diagnostics->players.clear();
    for (int i = 0; i < _num_players; ++i) {
        const UdpProtocol& endpoint = *_endpoints[static_cast<size_t>(i)];
        if (!endpoint.HasTransport()) continue;
        RollbackPlayerDiagnostics player;
        player.player = i;
        player.frameAdvantage = endpoint.LocalFrameAdvantage();
        player.ping = endpoint.RoundTripTime();
        player.remoteFps = endpoint.RemoteFrameRate();
        player.remoteFrameDelay = endpoint.RemoteFrameDelay();
        diagnostics->players.push_back(player);
    }
}
