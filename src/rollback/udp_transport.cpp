/*
 * Carries a session's datagrams between a socket and the session's callbacks, and turns address
 * text into IPv4 addresses. Incoming data is pulled: each poll empties the socket, sorts every
 * datagram by whether it is a relay message, and calls back synchronously, while sends go straight
 * through to the socket. IP addresses stay in network byte order throughout and ports in host
 * order. Socket failures are logged rather than thrown, so a transport whose socket could not be
 * bound still polls, but receives nothing.
 */
#include "rollback/udp_transport.h"

#include "platform/socket/os_socket.h"
#include "rollback/rollback_log.h"

#include <cstring>
#include <regex>
#include <stdexcept>

namespace {

OsSocketAddress ToOs(const RollbackAddress& address) {
    OsSocketAddress os = OsSocketAddress_Any(OsSocketFamily::IPv4, address.port);
    std::memcpy(os.bytes, &address.ip, 4);
    return os;
}

RollbackAddress FromOs(const OsSocketAddress& os) {
    RollbackAddress address;
    std::memcpy(&address.ip, os.bytes, 4);
    address.port = os.port;
    return address;
}

}  // namespace

std::string RollbackAddress_Text(uint32_t ip) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&ip);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

bool ResolveHostAddress(std::string host, uint32_t* address) {
    std::vector<OsSocketAddress> results;
    const int code = OsSocket_Resolve(host, OsSocketFamily::IPv4, 0, results);
    if (code != 0 || results.empty()) {
        RollbackLog("Failed getting address info for: %s. Error code: %d\n", host.c_str(), code);
        return false;
    }
    std::memcpy(address, results.front().bytes, 4);
    return true;
}

bool ParseAddress(const std::string& text, uint32_t* address) {
    static const std::regex pattern(R"(^(\d{1,3}(?:\.\d{1,3}){3}|.+)$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) {
        RollbackLog("Error parsing address: %s\n", text.c_str());
        return false;
    }
    if (!ResolveHostAddress(match[1].str(), address)) {
        return false;
    }
    RollbackLog("ParseAddress r - addr: %d, port: %d\n", static_cast<int>(*address), -1);
    return true;
}

bool ParseAddressWithPort(const std::string& text, uint32_t* address, uint16_t* port) {
    // The host part cannot contain a colon, so text with two colons is refused.
    static const std::regex pattern(R"(^(\d{1,3}(?:\.\d{1,3}){3}|[^:]+):(\d+)$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) {
        return false;
    }
    unsigned long value = 0;
    try {
        value = std::stoul(match[2].str());
    } catch (const std::out_of_range&) {
        return false;
    }
    // Where unsigned long has 64 bits, stoul accepts more than 32 bits, and this test refuses the
    // excess; where it has 32, the catch above does. A port of 70000 passes and becomes 4464.
    if (value > 0xFFFFFFFFul || !ResolveHostAddress(match[1].str(), address)) {
        return false;
    }
    *port = static_cast<uint16_t>(value & 0xFFFF);
    RollbackLog("ParseAddress r - addr: %d, port: %d\n", static_cast<int>(*address), *port);
    return true;
}

// The members are set only after every step has succeeded; on failure the handle is closed and the
// object keeps socket -1 and port 0.
UdpSocket::UdpSocket(uint16_t port) {
    const OsSocketHandle handle = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
    if (handle == kOsInvalidSocket) {
        RollbackLog("UDP could not bind to port %d.\n", port);
        return;
    }
    // No address reuse: another program must not be able to bind the same
    // port and take the session's datagrams.
    OsSocket_SetLinger(handle, false, 0);
    // UdpTransport::Poll reads until RecvFrom returns -1; a blocking socket would stall it there
    // once the queue is empty.
    OsSocket_SetNonBlocking(handle, true);
    if (OsSocket_Bind(handle, OsSocketAddress_Any(OsSocketFamily::IPv4, port)) != 0) {
        OsSocket_Close(handle);
        RollbackLog("UDP could not bind to port %d.\n", port);
        return;
    }
    // Port 0 lets the system choose, so the real port has to be read back.
    OsSocketAddress bound;
    if (OsSocket_LocalAddress(handle, bound) != 0) {
        OsSocket_Close(handle);
        RollbackLog("UDP failed to get sockname\n");
        return;
    }
    _socket = handle;
    _port = bound.port;
    RollbackLog("UDP bound to port %d.\n", _port);
}

UdpSocket::~UdpSocket() {
    OsSocket_Close(_socket);
    _socket = kOsInvalidSocket;
}

// The flags are ignored, and the caller is not told of a failure; it shows only in the log, as ret
// -1.
void UdpSocket::SendTo(const uint8_t* bytes, int length, int, const RollbackAddress& destination) {
    int64_t result = -1;
    if (_socket != kOsInvalidSocket) {
        result = OsSocket_SendTo(_socket, bytes, static_cast<size_t>(length), ToOs(destination));
    }
    if (result == -1) {
        RollbackLog("unknown error in sendto (erro: %d  wsaerr: %d).\n", -1, OsSocket_LastErrorCode());
    }
    RollbackLog("sent packet length %d to %s:%d (ret:%d).\n", length, RollbackAddress_Text(destination.ip).c_str(),
                destination.port, static_cast<int>(result));
}

int UdpSocket::RecvFrom(uint8_t* buffer, RollbackAddress* source, int size) {
    if (_socket == kOsInvalidSocket) {
        return -1;
    }
    OsSocketAddress from;
    const int64_t length = OsSocket_RecvFrom(_socket, buffer, static_cast<size_t>(size), &from);
    if (length < 0) {
        // An empty queue is the normal end of a poll, so it is not logged.
        if (OsSocket_LastError() != OsSocketError::WouldBlock) {
            const int code = OsSocket_LastErrorCode();
            RollbackLog("recvfrom WSAGetLastError returned %d (%x).\n", code, code);
        }
        return -1;
    }
    *source = FromOs(from);
    RollbackLog("recvfrom returned (len:%d  from:%s:%d).\n", static_cast<int>(length),
                RollbackAddress_Text(source->ip).c_str(), source->port);
    // An empty datagram gives 0, which does not end the caller's loop.
    return static_cast<int>(length);
}

void UdpTransport::Init(uint16_t port, PollList& poll, Callbacks* callbacks) {
    Init(std::make_unique<UdpSocket>(port), poll, callbacks);
}

void UdpTransport::Init(std::unique_ptr<DatagramSocket> socket, PollList& poll, Callbacks* callbacks) {
    _socket = std::move(socket);
    _callbacks = callbacks;
    // The list holds a plain pointer, so the transport must stay alive while the list is polled. A
    // second Init would enter it twice.
    poll.push_back(this);
}

void UdpTransport::SendTo(const uint8_t* bytes, int length, int flags, const RollbackAddress& destination) {
    // Counts attempts, whether or not the socket accepts the datagram.
    packets_sent++;
    bytes_sent += static_cast<uint32_t>(length);
    if (_socket) _socket->SendTo(bytes, length, flags, destination);
}

bool UdpTransport::Poll() {
    if (!_socket) {
        return true;
    }
    // Reused for each datagram, so a callback must copy any bytes it wants to keep after
    // returning.
    uint8_t buffer[kUdpReceiveBuffer];
    RollbackAddress from;
    int length;
    while ((length = _socket->RecvFrom(buffer, &from, sizeof buffer)) >= 0) {
        packets_received++;
        bytes_received += static_cast<uint32_t>(length);
        if (UdpRelayMsg_IsRelay(buffer, length)) {
            UdpRelayMsg msg;
            if (UdpRelayMsg_Parse(buffer, length, msg)) {
                _callbacks->OnRelayMsg(from, msg, length);
            } else {
                RollbackLog("Dropping incomplete relay msg of %d bytes.\n", length);
            }
        } else {
            _callbacks->OnMsg(from, buffer, length);
        }
    }
    return true;
}
