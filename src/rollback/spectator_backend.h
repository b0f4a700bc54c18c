// The session of a watcher: it connects directly to one host, receives the
// host's confirmed inputs of all players frame by frame, acknowledges them
// and hands them to the game in order. It never predicts, saves or rolls
// back: a frame whose inputs have not arrived is simply not played yet.
#pragma once

#include "rollback/rollback_session.h"
#include "rollback/udp_proto.h"
#include "rollback/udp_transport.h"

#include <memory>

class SpectatorBackend final : public RollbackSession, public UdpTransport::Callbacks {
public:
    static constexpr int kInputRing = 64;

    // Binds the system socket to local_port.
    SpectatorBackend(RollbackCallbacks* callbacks, uint16_t local_port, int32_t input_size, int32_t num_players,
                     const char* host, uint16_t host_port);
    // Over a socket made by the caller; the host address is given resolved.
    SpectatorBackend(RollbackCallbacks* callbacks, std::unique_ptr<DatagramSocket> socket, int32_t input_size,
                     int32_t num_players, uint32_t host_ip, uint16_t host_port);

    int32_t DoPoll() override;
    int32_t AddPlayer(const RollbackPlayer&, int32_t*) override { return kRollbackUnsupported; }
    int32_t AddLocalInput(int32_t, const uint8_t*, int32_t) override { return kRollbackOk; }
    int32_t SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) override;
    int32_t IncrementFrame() override;
    int32_t DisconnectPlayer(int32_t) override { return kRollbackUnsupported; }
    int32_t GetNetworkStats(RollbackNetworkStats*, int32_t) override { return kRollbackUnsupported; }

    void OnMsg(const RollbackAddress& from, const uint8_t* bytes, int length) override;
    void OnRelayMsg(const RollbackAddress&, const UdpRelayMsg&, int) override {}

private:
    void Start(std::unique_ptr<DatagramSocket> socket, uint32_t host_ip, uint16_t host_port);
    void OnUdpProtocolEvent(const UdpProtocol::Event& event);
    void Report(int32_t code, int32_t a = 0, int32_t b = 0);

    RollbackCallbacks* _callbacks;
    PollList _poll;
    UdpTransport _transport;
    UdpProtocol _host;
    bool _synchronizing = true;
    int32_t _num_players;
    int32_t _input_size;
    int32_t _next_input_to_send = 0;
    GameInput _inputs[kInputRing];
};
