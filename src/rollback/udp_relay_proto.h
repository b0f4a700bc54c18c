// The session's endpoint toward the relay server. It measures the
// round-trip time (three pings), introduces the client (game id, user
// token, preference use, average ping), learns its player number and the
// room size, carries reliable messages (resent on every pass until
// acknowledged), delivers the server's announcements as events (start,
// chat and preferences in their order_id order), and cuts a game state into
// slices of 1,200 bytes or puts received slices together again.
//
// Only datagrams from the relay's own address and port are taken. The
// ordering heap and the slice store are bounded, so a faulty server cannot
// make the session hold unbounded data; slices that do not belong to the
// state being assembled are dropped or restart the assembly.
#pragma once

#include "rollback/udp_relay_msg.h"
#include "rollback/udp_transport.h"

#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (36 characters of hex digits and
// hyphens giving exactly 16 bytes) into `token`; false with a message on
// standard output otherwise.
bool ParseUserToken(const std::string& text, uint8_t token[16]);

class UdpRelayProtocol final : public PollSink {
public:
    static constexpr int kMaxStateBytes = kMaxSlices * kMaxGameStateSliceSize;

    enum class ConnectionState { RelayStart, RelayPinging, RelayAwaitingPong, RelayAwaitingAnswer, RelayAnswered };

    struct Event {
        enum Kind : uint32_t {
            kConnected = 0,
            kConnectionRejected = 1,
            kGameFull = 2,
            kStartGame = 3,
            kEndGame = 4,
            kNotSupportedProtocolVersion = 5,
            kChatMsg = 6,
            kPlayerPrefs = 7,
            kHighLatency = 8,
            kDropPlayer = 9,
            kJoinPlayer = 10,
            kStateRequest = 11,
            kGameState = 12,
        };
        Kind kind = kConnected;
        int32_t room_size = 0;
        int32_t you = 0;
        int32_t join_frame = -1;
        uint32_t players_mask = 0;
        uint32_t peers = 0;
        uint32_t order_id = 0;
        uint8_t reason = 0;
        std::string message;  // end-game, protocol version and chat texts
        int32_t src = 0;
        int32_t dest = 0;
        int32_t player = 0;
        int32_t frame = 0;
        int32_t generation = 0;
        uint8_t is_compressed = 0;
        std::vector<uint8_t> data;  // preferences or the assembled state
    };

    UdpRelayProtocol(UdpTransport* transport, uint32_t game_id, uint32_t relay_ip, uint16_t relay_port,
                     uint64_t client_value, bool use_player_prefs);
    ~UdpRelayProtocol() override;

    int32_t SetUserToken(const char* text);

    void SendStartGameRequest(uint32_t peers);
    void SendChecksumReport(uint32_t frame, uint32_t checksum);
    void SendPlayerDropped(uint32_t player);
    void SendChat(int32_t dest, const char* text);
    void SendPlayerPrefs(const uint8_t* data, uint32_t length);
    // False when the state does not fit in 255 slices.
    bool SendGameState(uint32_t frame, uint32_t generation, const uint8_t* bytes, int32_t size);
    void SendFrameReport(uint32_t frame);

    bool HandlesMsg(const RollbackAddress& from) const;
    void OnMsg(const UdpRelayMsg& msg);
    bool GetEvent(Event& event);
    bool Poll() override;

    ConnectionState State() const { return _state; }
    double AveragePing() const { return _average_ping; }
    size_t PendingReliable() const { return _msg_by_id.size(); }
    void SetNetworkDelay(int ms) { _send_latency = ms; }

private:
    struct Pending {
        uint32_t send_time;
        std::unique_ptr<UdpRelayMsg> msg;
    };
    struct Delayed {
        uint32_t due;
        std::unique_ptr<UdpRelayMsg> msg;
    };

    void SendReliable(std::unique_ptr<UdpRelayMsg> msg);
    void SendUnreliable(std::unique_ptr<UdpRelayMsg> msg);
    void SendMsgAck(uint32_t id);
    void SendPing();
    void ResendPending();
    void Transmit(const UdpRelayMsg& msg);
    void Process(const UdpRelayMsg& msg);
    void OnSlice(const UdpRelayMsg& msg);
    void Raise(Event event);
    void Ordered(Event event);
    uint32_t Jitter() const;
    void UpdateNetworkStats();

    UdpTransport* _transport;
    uint32_t _game_id;
    RollbackAddress _relay_addr;
    uint64_t _client_value;
    bool _use_player_prefs;
    uint8_t _user_token[16] = {};
    uint32_t _next_message_id = 0;
    std::map<uint32_t, uint32_t> _recv_order;  // event kind -> next expected order_id
    std::map<uint32_t, uint32_t> _send_order;  // message kind -> next order_id to send
    uint32_t _last_chat_send_time = 0;
    ConnectionState _state = ConnectionState::RelayStart;
    std::map<uint32_t, Pending> _msg_by_id;
    std::deque<Delayed> _receive_delay_queue;
    std::deque<Event> _event_queue;
    std::multimap<uint32_t, Event> _ordering;  // by order_id
    uint32_t _last_ping_time = 0;
    int _pings_sent = 0;
    int _pongs_received = 0;
    uint32_t _ping_samples[10] = {};
    int _ping_count = 0;
    uint64_t _ping_sum = 0;
    double _average_ping = 0;
    int _send_latency = 0;
    int32_t _waiting_game_state_frame = -1;
    uint8_t _waiting_num_slices = 0;
    std::bitset<kMaxSlices> _missing_slices;
    int _received_slices = 0;
    std::vector<std::unique_ptr<UdpRelayMsg>> _slices;
    int _packets_sent = 0;
    int _bytes_sent = 0;
    int _kbps_sent = 0;
    uint32_t _stats_start_time = 0;
    uint32_t _last_stats_time = 0;
};
