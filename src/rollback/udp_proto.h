// One end of the connection between the local session and one remote
// player or spectator. It synchronises with the other end by five random
// round trips, then resends the local inputs that the other end has not
// acknowledged (delta-encoded, every 200 ms and with every new input),
// receives and acknowledges the other end's inputs, exchanges quality
// reports (frame rate, frame delay, round-trip time), keeps the link alive,
// notices silence, and raises events that its session reads.
//
// Received datagrams are parsed and checked against their length before
// anything is read; an input message that breaks the frame rules or whose
// bits do not decode is dropped whole. For testing, "ggpo_network_delay"
// delays traffic and "ggpo_oop_percent" holds datagrams back so that they
// arrive out of order.
#pragma once

#include "rollback/connect_status.h"
#include "rollback/game_input.h"
#include "rollback/rollback_types.h"
#include "rollback/time_sync.h"
#include "rollback/udp_msg.h"
#include "rollback/udp_transport.h"

#include <deque>
#include <memory>
#include <vector>

class UdpProtocol final : public PollSink {
public:
    static constexpr int kNumSyncPackets = 5;

    struct Event {
        enum Type : int32_t {
            Connected = 0,
            Synchronizing = 1,
            Synchronized = 2,
            Input = 3,
            Disconnected = 4,
            Interrupted = 5,
            Resumed = 6,
        };
        Type type = Connected;
        GameInput input{};
        int32_t total = 0;           // Synchronizing
        int32_t count = 0;           // Synchronizing
        int32_t disconnect_timeout = 0;  // Interrupted: milliseconds left
    };

    enum class State { Syncing, Running, Disconnected };

    UdpProtocol();
    ~UdpProtocol() override;
    UdpProtocol(const UdpProtocol&) = delete;
    UdpProtocol& operator=(const UdpProtocol&) = delete;

    void Init(UdpTransport* transport, PollList& poll, int queue, uint32_t ip, uint16_t port,
              ConnectStatus* local_connect_status, const int* join_frames, uint32_t relay_id);
    void Clear();
    void Synchronize();
    void Disconnect();
    // Stops all traffic (the endpoint of the local player has no other end).
    void DropTransport() { _transport = nullptr; }

    void SendInput(const GameInput& input);
    void SendInputAck();
    bool HandlesMsg(const RollbackAddress& from, const uint8_t* bytes, int length) const;
    void OnMsg(const uint8_t* bytes, int length);
    bool GetEvent(Event& event);
    bool Poll() override;

    void SetLocalFrameNumber(int local_frame, int local_frame_delay);
    int RecommendFrameDelay() const { return _timesync.RecommendFrameWait(); }
    void SetStartFrame(int frame);
    int StartFrame() const { return _start_frame; }
    bool GetPeerConnectStatus(int player, int* frame) const;
    void ResetPeerConnectStatus(int player);
    void GetNetworkStats(RollbackNetworkStats* stats) const;
    void SetDisconnectTimeout(int ms) { _disconnect_timeout = ms; }
    void SetDisconnectNotifyStart(int ms) { _disconnect_notify_start = ms; }
    void SetNetworkDelay(int ms) { _send_latency = ms; }
    void SetLocalFrameRate(int fps) { _local_frame_rate = fps; }
    void OnNewGeneration(int generation);

    bool HasTransport() const { return _transport != nullptr; }
    bool IsRunning() const { return _current_state == State::Running; }
    bool IsConnected() const { return _connected; }
    int Queue() const { return _queue; }
    int RoundTripTime() const { return _round_trip_time; }
    int RemoteFrameRate() const { return _remote_frame_rate; }
    int RemoteFrameDelay() const { return _remote_frame_delay; }
    int LocalFrameAdvantage() const { return _local_frame_advantage; }
    size_t PendingOutputSize() const { return _pending_output.size(); }

private:
    struct QueueEntry {
        uint32_t queue_time;
        RollbackAddress dest_addr;
        std::unique_ptr<UdpMsg> msg;
    };
    struct DelayedMsg {
        uint32_t due;
        std::vector<uint8_t> bytes;
    };

    void SendMsg(std::unique_ptr<UdpMsg> msg);
    void PumpSendQueue();
    void Transmit(UdpMsg& msg, const RollbackAddress& dest);
    void SendPendingOutput();
    void SendSyncRequest();
    void QueueEvent(const Event& event);
    void Process(const uint8_t* bytes, int length);
    void UpdateNetworkStats();
    void AcknowledgeUpTo(int generation, int frame);
    uint32_t Jitter() const;

    bool OnSyncRequest(const UdpMsg& msg);
    bool OnSyncReply(const UdpMsg& msg);
    bool OnInput(const UdpMsg& msg);
    bool DecodesCleanly(const UdpMsg& msg) const;
    bool OnQualityReport(const UdpMsg& msg);
    bool OnQualityReply(const UdpMsg& msg);
    bool OnInputAck(const UdpMsg& msg);

    UdpTransport* _transport = nullptr;
    RollbackAddress _peer_addr;
    uint16_t _magic = 0;
    int _queue = -1;
    uint16_t _remote_magic = 0;
    bool _connected = false;
    int _start_frame = -1;
    int _send_latency = 0;
    int _oop_percent = 0;
    struct {
        uint32_t send_time = 0;
        RollbackAddress dest_addr;
        std::unique_ptr<UdpMsg> msg;
    } _oo_packet;
    std::deque<QueueEntry> _send_queue;
    std::deque<DelayedMsg> _receive_delay_queue;

    int _round_trip_time = 0;
    int _packets_sent = 0;
    int _bytes_sent = 0;
    int _kbps_sent = 0;
    uint32_t _stats_start_time = 0;

    ConnectStatus* _local_connect_status = nullptr;
    ConnectStatus _peer_connect_status[UDP_MSG_MAX_PLAYERS];
    const int* _join_frames = nullptr;

    State _current_state = State::Syncing;
    struct {
        uint32_t roundtrips_remaining = 0;
        uint32_t random = 0;
        bool sync_request_received = false;
    } _sync_state;
    struct {
        uint32_t last_quality_report_time = 0;
        uint32_t last_network_stats_interval = 0;
        uint32_t last_input_packet_recv_time = 0;
    } _running_state;

    int _local_frame_advantage = 0;
    int _local_frame_rate = 60;
    int _remote_frame_rate = 60;
    int _local_frame_delay = 0;
    int _remote_frame_delay = 0;

    std::deque<GameInput> _pending_output;
    GameInput _last_received_input{};
    uint32_t _last_new_input_time = 0;
    GameInput _last_sent_input{};
    GameInput _last_acked_input{};
    uint32_t _last_send_time = 0;
    uint32_t _last_recv_time = 0;
    uint32_t _last_sync_request_time = 0;
    uint32_t _shutdown_timeout = 0;
    bool _disconnect_event_sent = false;
    bool _disconnect_notify_sent = false;
    int _disconnect_timeout = 0;
    int _disconnect_notify_start = 0;
    uint16_t _next_send_seq = 0;
    uint16_t _next_recv_seq = 0;
    TimeSync _timesync;
    std::deque<Event> _event_queue;
    uint32_t _relay_id = 0;
};
