// The one IPv4 UDP socket of a rollback session, the address helpers of
// the session's set-up, and the poll list.
//
// A session's transport owns its datagram socket (the system UDP socket, or
// any other DatagramSocket such as an in-memory one), counts traffic, and on
// each poll reads every waiting datagram (cut to kUdpReceiveBuffer bytes):
// datagrams that start with the relay magic are parsed and handed to
// OnRelayMsg (incomplete ones are dropped), all others to OnMsg, where the
// session finds the endpoint that handles them.
#pragma once

#include "rollback/udp_relay_msg.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An IPv4 address in network byte order (as written "a.b.c.d", first byte
// lowest) and a port in host order.
struct RollbackAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const RollbackAddress&) const = default;
};

std::string RollbackAddress_Text(uint32_t ip);

bool ResolveHostAddress(std::string host, uint32_t* address);
// "a.b.c.d" or a host name (anything but the empty text), resolved.
bool ParseAddress(const std::string& text, uint32_t* address);
// "<host>:<port>"; the port's low 16 bits are taken.
bool ParseAddressWithPort(const std::string& text, uint32_t* address, uint16_t* port);

// Large enough for a full game-state slice of the relay protocol.
constexpr int kUdpReceiveBuffer = kRelayMaxDatagram;

class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;
    virtual void SendTo(const uint8_t* bytes, int length, int flags, const RollbackAddress& destination) = 0;
    // The datagram's length, or -1 when nothing is waiting (or on error).
    virtual int RecvFrom(uint8_t* buffer, RollbackAddress* source, int size) = 0;
};

// The system's non-blocking UDP socket bound to the wildcard address.
class UdpSocket final : public DatagramSocket {
public:
    explicit UdpSocket(uint16_t port);
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void SendTo(const uint8_t* bytes, int length, int flags, const RollbackAddress& destination) override;
    int RecvFrom(uint8_t* buffer, RollbackAddress* source, int size) override;

    bool Valid() const { return _socket >= 0; }
    uint16_t BoundPort() const { return _port; }

private:
    int _socket = -1;
    uint16_t _port = 0;
};

class PollSink {
public:
    virtual ~PollSink() = default;
    virtual bool Poll() { return true; }
};

using PollList = std::vector<PollSink*>;

class UdpTransport final : public PollSink {
public:
    class Callbacks {
    public:
        virtual ~Callbacks() = default;
        virtual void OnMsg(const RollbackAddress& from, const uint8_t* bytes, int length) = 0;
        virtual void OnRelayMsg(const RollbackAddress& from, const UdpRelayMsg& msg, int length) = 0;
    };

    // Binds the system socket to `port` (0: any free port).
    void Init(uint16_t port, PollList& poll, Callbacks* callbacks);
    void Init(std::unique_ptr<DatagramSocket> socket, PollList& poll, Callbacks* callbacks);

    void SendTo(const uint8_t* bytes, int length, int flags, const RollbackAddress& destination);
    bool Poll() override;

    uint32_t packets_sent = 0;
    uint32_t packets_received = 0;
    uint32_t bytes_sent = 0;
    uint32_t bytes_received = 0;

private:
    std::unique_ptr<DatagramSocket> _socket;
    Callbacks* _callbacks = nullptr;
};
