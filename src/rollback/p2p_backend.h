// The session of a networked game of up to four players and 32 spectators,
// played through a relay server: every player endpoint addresses the relay,
// and the relay client carries the control traffic (player count and local
// player, start, late joins, drops, chat, preferences, game-state requests
// and deliveries). Local and remote inputs feed the frame synchronisation,
// which rolls back when a prediction failed; confirmed frames are pushed to
// spectators and their checksums reported to the relay.
//
// Everything a peer or the relay sends is checked before it reaches the
// frame synchronisation: inputs of the wrong size, out of frame order or
// far ahead of the game end that player's connection instead of stopping
// the program; relay announcements with impossible values are ignored.
#pragma once

#include "rollback/rollback_session.h"
#include "rollback/sync.h"
#include "rollback/udp_proto.h"
#include "rollback/udp_relay_proto.h"
#include "rollback/udp_transport.h"

#include <array>
#include <memory>
#include <set>
#include <vector>

class P2PBackend final : public RollbackSession, public UdpTransport::Callbacks {
public:
    static constexpr int kMaxPredictionFrames = 8;
    static constexpr int kDefaultFrameDelay = 5;
    static constexpr int kMaxStateRequests = 32;
    // The largest compressed state that fits in 255 slices.
    static constexpr int kMaxSentState = (kMaxSlices - 1) * kMaxGameStateSliceSize;

    // Binds the system socket to any free port; the relay host is resolved.
    P2PBackend(RollbackCallbacks* callbacks, int32_t input_size, uint32_t relay_game_id, const char* relay_host,
               uint16_t relay_port, uint64_t relay_client_value, bool wait_for_ready, bool use_preferences);
    // Over a socket made by the caller, toward a resolved relay address.
    P2PBackend(RollbackCallbacks* callbacks, std::unique_ptr<DatagramSocket> socket, int32_t input_size,
               uint32_t relay_game_id, uint32_t relay_ip, uint16_t relay_port, uint64_t relay_client_value,
               bool wait_for_ready, bool use_preferences);
    ~P2PBackend() override;

    int32_t DoPoll() override;
    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) override;
    int32_t IncrementFrame() override;
    int32_t DisconnectPlayer(int32_t handle) override;
    int32_t GetNetworkStats(RollbackNetworkStats* stats, int32_t handle) override;
    int32_t SetFrameDelay(int32_t delay) override;
    int32_t SetDisconnectTimeout(int32_t ms) override;
    int32_t SetDisconnectNotifyStart(int32_t ms) override;
    int32_t SetChecksumReporting(bool on) override;
    int32_t StartNewGeneration(bool apply) override;
    int32_t SetReady() override;
    int32_t SendChat(const char* text, int32_t receiver) override;
    int32_t SetPreferences(const uint8_t* bytes, int32_t length) override;
    int32_t SetUserToken(const char* text) override;
    int32_t SetNetworkDelay(int32_t ms) override;
    int32_t GetLastConfirmedFrame() override { return _sync.GetLastConfirmedFrameSet(); }
    void UpdateDiagnostics(RollbackDiagnostics* diagnostics) override;

    void OnMsg(const RollbackAddress& from, const uint8_t* bytes, int length) override;
    void OnRelayMsg(const RollbackAddress& from, const UdpRelayMsg& msg, int length) override;

    // For the game's diagnostics and for tests.
    int FrameCount() const { return _sync.GetFrameCount(); }
    int RolledBackFrames() const { return _sync.GetRolledBackFrames(); }
    int LocalPlayer() const { return _local_player; }
    int NumPlayers() const { return _num_players; }
    bool Synchronizing() const { return _synchronizing; }
    uint32_t Checksum(int frame) const;

private:
    void Create(std::unique_ptr<DatagramSocket> socket, uint32_t relay_ip);
    void Initialize(int num_players, int local_player, uint32_t mask);
    void StartLate(int frame, uint32_t mask);
    void ResetEndpoint(int player);
    void SetJoinFrame(int player, int frame);
    void DisconnectEndpointAtStart(int player);
    std::vector<bool> ActivePlayers() const;
    uint32_t ConnectedMask() const;

    void HandleRelayEvents();
    void OnRelayEvent(UdpRelayProtocol::Event& event);
    void OnGameState(UdpRelayProtocol::Event& event);
    void PollEndpointEvents();
    void OnUdpProtocolEvent(const UdpProtocol::Event& event, int handle);
    void OnUdpProtocolPeerEvent(const UdpProtocol::Event& event, int queue);
    void OnUdpProtocolSpectatorEvent(const UdpProtocol::Event& event, int index);
    void OnRemoteInput(const GameInput& input, int queue);
    void CheckInitialSync();
    void DisconnectPlayerQueue(int queue, int syncto);
    int Poll2Players();
    int PollNPlayers();
    void AutoFrameDelay();
    void SampleFrameRate();
    void AnswerStateRequests();
    void ReportChecksums(int confirmed);
    void PushToSpectators(int confirmed);
    void Report(int32_t code, int32_t player = 0, int32_t a = 0, int32_t b = 0);
    void ReportText(int32_t code, std::string text, int32_t player = 0, int32_t a = 0);
    // Passes a setting to every player and spectator endpoint that has a transport.
    void SetOnLinkedEndpoints(void (UdpProtocol::*set)(int), int ms);

    RollbackCallbacks* _callbacks;
    std::unique_ptr<UdpRelayProtocol> _relay;
    PollList _poll;
    ConnectStatus _local_connect_status[UDP_MSG_MAX_PLAYERS] = {};
    Sync _sync{_local_connect_status};
    UdpTransport _transport;
    std::vector<std::unique_ptr<UdpProtocol>> _endpoints;
    std::vector<bool> _endpoint_local;
    std::array<UdpProtocol, kRollbackMaxSpectators> _spectators;
    int _num_spectators = 0;
    int _input_size;
    bool _synchronizing = true;
    bool _initialised = false;
    bool _running_reported = false;
    int _num_players = 0;
    int _next_recommended_sleep = 0;
    int _frames_waited = 0;
    int _next_spectator_frame = 0;
    int _next_checksum_frame = 0;
    bool _checksum_reporting = false;
    int _disconnect_timeout = 5000;
    int _disconnect_notify_start = 750;
    uint32_t _relay_game_id;
    uint32_t _relay_ip = 0;
    uint16_t _relay_port;
    uint32_t _diagnostics_time = 0;
    uint32_t _diagnostics_counters[4] = {};
    int _local_player = -1;
    uint64_t _relay_client_value;
    bool _wait_for_ready;
    bool _use_preferences;
    bool _game_started = false;
    bool _state_received = true;
    bool _auto_frame_delay = false;
    struct {
        int count = 0;
        int last_frame = -1;
        uint32_t last_time = 0;
        int samples[10] = {60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
    } _fps;
    std::set<int> _state_requests;
    int _join_frames[UDP_MSG_MAX_PLAYERS] = {};
};
