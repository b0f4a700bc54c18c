/*
 * Plays a match from inputs sent by one host. DoPoll drives the connection and drains the host's
 * events, and each input event lands in a ring of 64 frames. SynchronizeInput takes frames out of
 * that ring strictly in order, and it refuses to until the host has reported itself synchronized.
 * IncrementFrame polls again, which is how further inputs arrive while the game runs.
 */
#include "rollback/spectator_backend.h"

#include "rollback/rollback_log.h"

#include <cstring>

SpectatorBackend::SpectatorBackend(RollbackCallbacks* callbacks, uint16_t local_port, int32_t input_size,
                                   int32_t num_players, const char* host, uint16_t host_port)
    : _callbacks(callbacks), _num_players(num_players), _input_size(input_size) {
    uint32_t host_ip = 0;
    // An address that cannot be parsed does not stop the session: it is logged and the start goes
    // on with address 0.
    if (!ParseAddress(host != nullptr ? host : "", &host_ip)) {
        RollbackLog("Failed to parse host address %s\n", host != nullptr ? host : "");
        host_ip = 0;
    }
    Start(std::make_unique<UdpSocket>(local_port), host_ip, host_port);
}

SpectatorBackend::SpectatorBackend(RollbackCallbacks* callbacks, std::unique_ptr<DatagramSocket> socket,
                                   int32_t input_size, int32_t num_players, uint32_t host_ip, uint16_t host_port)
    : _callbacks(callbacks), _num_players(num_players), _input_size(input_size) {
    Start(std::move(socket), host_ip, host_port);
}

void SpectatorBackend::Start(std::unique_ptr<DatagramSocket> socket, uint32_t host_ip, uint16_t host_port) {
    for (GameInput& input : _inputs) {
        input.Init(nullptr, 1);
    }
    // The transport comes first because _host is given a pointer to it, and Synchronize needs both
    // in place.
    _transport.Init(std::move(socket), _poll, this);
    _host.Init(&_transport, _poll, 0, host_ip, host_port, nullptr, nullptr, 0);
    _host.Synchronize();
}

int32_t StartSpectatorSession(RollbackCallbacks* callbacks, uint16_t local_port, int32_t input_size,
                              int32_t num_players, const char* host, uint16_t host_port) {
    // The old session goes first, so that its socket frees the port.
    Rollback_Close();
    // Seeding has to precede construction, since the constructor already starts synchronizing with
    // the host.
    SeedRandom();
    Rollback_HoldSession(
        std::make_unique<SpectatorBackend>(callbacks, local_port, input_size, num_players, host, host_port));
    return kRollbackOk;
}

void SpectatorBackend::Report(int32_t code, int32_t a, int32_t b) {
    RollbackEvent event;
    event.code = code;
    // The host is the only peer, so every event carries player 0.
    event.player = 0;
    event.a = a;
    event.b = b;
    _callbacks->OnEvent(event);
}

int32_t SpectatorBackend::DoPoll() {
    // Sinks run before the drain, so events they raise in _host are handled in this same call.
    for (PollSink* sink : _poll) {
        sink->Poll();
    }
    UdpProtocol::Event event;
    while (_host.GetEvent(event)) {
        OnUdpProtocolEvent(event);
    }
    return kRollbackOk;
}

void SpectatorBackend::OnUdpProtocolEvent(const UdpProtocol::Event& event) {
    switch (event.type) {
    case UdpProtocol::Event::Connected: Report(kEventConnectedToPeer); break;
    case UdpProtocol::Event::Synchronizing: Report(kEventSynchronizingWithPeer, event.count, event.total); break;
    case UdpProtocol::Event::Synchronized:
        // A repeated Synchronized event reports nothing, so the game is told to run once.
        if (_synchronizing) {
            Report(kEventSynchronizedWithPeer);
            Report(kEventRunning);
            _synchronizing = false;
        }
        break;
    case UdpProtocol::Event::Input:
        _host.SendInputAck();
        // Only whole frames of all players are kept; anything else is not
        // what this session's game reads.
        if (event.input.size == _num_players * _input_size && event.input.frame >= 0) {
            // A newer frame replaces the one 64 before it: frame 70 goes to slot 6 and overwrites
            // frame 6.
            _inputs[event.input.frame % kInputRing] = event.input;
        }
        break;
    case UdpProtocol::Event::Disconnected: Report(kEventDisconnectedFromPeer); break;
    case UdpProtocol::Event::Interrupted: Report(kEventConnectionInterrupted, event.disconnect_timeout); break;
    case UdpProtocol::Event::Resumed: Report(kEventConnectionResumed); break;
    }
}

int32_t SpectatorBackend::SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) {
    if (_synchronizing) {
        return kRollbackNotSynchronized;
    }
    const GameInput& input = _inputs[_next_input_to_send % kInputRing];
    // An older frame in the slot means the wanted one has not arrived, so the game can ask again
    // later.
    if (input.frame < _next_input_to_send) {
        return kRollbackPredictionThreshold;
    }
    // A newer frame means the wanted one was overwritten. If frame 6 is due and slot 6 holds frame
    // 70, frame 6 is gone, and asking again cannot help because the counter moves only on success.
    if (input.frame > _next_input_to_send) {
        return kRollbackInputBeyondFrame;
    }
    ROLLBACK_ASSERT(size >= _input_size * _num_players);
    std::memcpy(values, input.bits, static_cast<size_t>(_input_size * _num_players));
    if (disconnect_flags != nullptr) *disconnect_flags = 0;
    _next_input_to_send++;
    return kRollbackOk;
}

// Leaves the frame counter alone: SynchronizeInput already advanced it when it handed the inputs
// out.
int32_t SpectatorBackend::IncrementFrame() {
    RollbackLog("End of frame (%d)...\n", _next_input_to_send);
    DoPoll();
    return kRollbackOk;
}

void SpectatorBackend::OnMsg(const RollbackAddress& from, const uint8_t* bytes, int length) {
    if (_host.HandlesMsg(from, bytes, length)) {
        _host.OnMsg(bytes, length);
    }
}
