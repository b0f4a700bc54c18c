/*
 * Maps the socket interface onto Linux and POSIX calls. Addresses pass through ToSockaddr on the
 * way in and FromSockaddr on the way out, so the system's structures stay inside this file.
 * Results of socket calls pass through SetError, Fail, Done or ClearError, which keep the calling
 * thread's last error in step with the call just made. The usual order is create, set options,
 * then bind and listen or connect, then transfer and close; a non-blocking connect adds a wait for
 * writability with OsSocket_Poll and then OsSocket_ConnectResult.
 */
#include "platform/socket/os_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Kept per thread, so a failure on one thread cannot overwrite the reason another is about to
// read. SetError and ClearError change both values together.
thread_local OsSocketError t_lastError = OsSocketError::None;
thread_local int t_lastCode = 0;

// Folds the system's many codes into the few kinds that callers tell apart. Codes not listed
// become Other; the exact number stays available from OsSocket_LastErrorCode.
OsSocketError ClassifyErrno(int code) {
    switch (code) {
    case 0: return OsSocketError::None;
    // Where both names have the same value, as on Linux, a second label would be a duplicate case
    // and would not compile.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return OsSocketError::WouldBlock;
    case EINPROGRESS:
    case EALREADY: return OsSocketError::InProgress;
    case EINTR: return OsSocketError::Interrupted;
    case ECONNREFUSED: return OsSocketError::ConnectionRefused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: return OsSocketError::ConnectionReset;
    case ENOTCONN: return OsSocketError::NotConnected;
    case ETIMEDOUT: return OsSocketError::TimedOut;
    case EADDRINUSE: return OsSocketError::AddressInUse;
    case EADDRNOTAVAIL:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN: return OsSocketError::AddressUnavailable;
    case EACCES:
    case EPERM: return OsSocketError::AccessDenied;
    case EBADF:
    case ENOTSOCK: return OsSocketError::BadHandle;
    case EINVAL:
    case EFAULT:
    case EDESTADDRREQ: return OsSocketError::InvalidArgument;
    // Running out of descriptors, buffers or memory is reported as one kind.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return OsSocketError::TooManyOpen;
    case EMSGSIZE: return OsSocketError::MessageTooLong;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
    case EOPNOTSUPP:
    case ENOPROTOOPT:
    case EPROTOTYPE: return OsSocketError::NotSupported;
    default: return OsSocketError::Other;
    }
}

void SetError(int code) {
    t_lastCode = code;
    t_lastError = ClassifyErrno(code);
}

void ClearError() {
    t_lastCode = 0;
    t_lastError = OsSocketError::None;
}

// Has to run directly after the failed call, since another system call in between could change
// errno.
int Fail() {
    SetError(errno);
    return -1;
}

// For calls whose success value carries no meaning: everything that is not negative becomes 0.
// Transfers do not use it because they must return their byte count.
int Done(int result) {
    if (result < 0) {
        return Fail();
    }
    ClearError();
    return 0;
}

// None would come out as IPv4 here, so OsSocket_Create refuses it and OsSocket_Resolve handles it
// before calling.
int FamilyCode(OsSocketFamily family) {
    return family == OsSocketFamily::IPv6 ? AF_INET6 : AF_INET;
}

// Fills `out` and returns the length that belongs to the family, as bind, connect and sendto
// expect it. 0 means the family was None; callers turn that into EAFNOSUPPORT before reaching the
// system.
socklen_t ToSockaddr(const OsSocketAddress& address, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof(out));
    if (address.family == OsSocketFamily::IPv4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        // Only the port changes byte order: 80 (0x0050) is stored as the bytes 00 50. The address
        // bytes are already in network order and are copied as they are.
        in->sin_port = htons(address.port);
        std::memcpy(&in->sin_addr, address.bytes, 4);
        return sizeof(sockaddr_in);
    }
    if (address.family == OsSocketFamily::IPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(address.port);
        std::memcpy(&in6->sin6_addr, address.bytes, 16);
        in6->sin6_scope_id = address.scopeId;
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// An address of another family yields the default address with family None. That includes a zeroed
// buffer the system never filled, which is why callers clear their storage first.
OsSocketAddress FromSockaddr(const sockaddr* from) {
    OsSocketAddress address;
    if (from->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(from);
        address.family = OsSocketFamily::IPv4;
        address.port = ntohs(in->sin_port);
        std::memcpy(address.bytes, &in->sin_addr, 4);
    } else if (from->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(from);
        address.family = OsSocketFamily::IPv6;
        address.port = ntohs(in6->sin6_port);
        std::memcpy(address.bytes, &in6->sin6_addr, 16);
        address.scopeId = in6->sin6_scope_id;
    }
    return address;
}

int SetIntOption(OsSocketHandle socket, int level, int name, int value) {
    return Done(setsockopt(socket, level, name, &value, sizeof(value)));
}

int SetTimeout(OsSocketHandle socket, int name, int milliseconds) {
    // Refused here so that a negative value never gets into the timeval.
    if (milliseconds < 0) {
        SetError(EINVAL);
        return -1;
    }
    timeval tv{};
    // Splits into whole seconds and microseconds: 1500 ms gives 1 s and 500000 us. 0 leaves both
    // fields 0, which the system takes as no limit.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return Done(setsockopt(socket, SOL_SOCKET, name, &tv, sizeof(tv)));
}

}  // namespace

bool operator==(const OsSocketAddress& a, const OsSocketAddress& b) {
    // Compares only the bytes the family uses, so leftovers behind an IPv4 address do not matter.
    // For None no bytes are compared, just port and scope.
    const size_t n = a.family == OsSocketFamily::IPv6 ? 16 : (a.family == OsSocketFamily::IPv4 ? 4 : 0);
    return a.family == b.family && a.port == b.port && a.scopeId == b.scopeId &&
           std::memcmp(a.bytes, b.bytes, n) == 0;
}

OsSocketError OsSocket_LastError() { return t_lastError; }

int OsSocket_LastErrorCode() { return t_lastCode; }

std::string OsSocket_LastErrorText() {
    // Code 0 is answered here, as strerror_r would call it a success.
    if (t_lastCode == 0) {
        return "no error";
    }
    char text[256];
    // The GNU form returns the message, which may or may not live in `text`.
    return strerror_r(t_lastCode, text, sizeof(text));
}

OsSocketAddress OsSocketAddress_Any(OsSocketFamily family, uint16_t port) {
    OsSocketAddress address;
    address.family = family;
    address.port = port;
    return address;
}

OsSocketAddress OsSocketAddress_Loopback(OsSocketFamily family, uint16_t port) {
    OsSocketAddress address = OsSocketAddress_Any(family, port);
    if (family == OsSocketFamily::IPv4) {
        address.bytes[0] = 127;
        address.bytes[3] = 1;
    } else if (family == OsSocketFamily::IPv6) {
        address.bytes[15] = 1;
    }
    return address;
}

OsSocketAddress OsSocketAddress_IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    OsSocketAddress address = OsSocketAddress_Any(OsSocketFamily::IPv4, port);
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

// Works on a local address and copies it to `out` only on success, so a failed parse leaves the
// caller's value alone. IPv4 is tried first; a scope after '%' is accepted for IPv6 only.
bool OsSocketAddress_Parse(const std::string& text, uint16_t port, OsSocketAddress& out) {
    OsSocketAddress address;
    address.port = port;
    if (inet_pton(AF_INET, text.c_str(), address.bytes) == 1) {
        address.family = OsSocketFamily::IPv4;
        out = address;
        return true;
    }
    std::string host = text;
    const size_t percent = text.find('%');
    if (percent != std::string::npos) {
        host = text.substr(0, percent);
        const std::string scope = text.substr(percent + 1);
        // An empty scope has to be caught here: strtoul would read it as 0 without complaint.
        if (scope.empty()) {
            return false;
        }
        // The scope may be an interface name or a number, and the name is tried first. For
        // "fe80::1%2" with no interface called "2" the lookup gives 0, and the digits are then
        // read as index 2.
        address.scopeId = if_nametoindex(scope.c_str());
        if (address.scopeId == 0) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(scope.c_str(), &end, 10);
            // Anything left after the digits, as in "2x", rejects the text, as does a number too
            // large for the 32-bit scopeId.
            if (*end != '\0' || value > UINT32_MAX) {
                return false;
            }
            address.scopeId = static_cast<uint32_t>(value);
        }
    }
    if (inet_pton(AF_INET6, host.c_str(), address.bytes) == 1) {
        address.family = OsSocketFamily::IPv6;
        out = address;
        return true;
    }
    return false;
}

// The scope is left out too: fe80::1 with scopeId 2 gives "fe80::1", so parsing the text again
// does not bring the scope back. The buffer fits the longest IPv6 text and starts zeroed, which
// yields the empty string for None.
std::string OsSocketAddress_Format(const OsSocketAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.family == OsSocketFamily::IPv4) {
        inet_ntop(AF_INET, address.bytes, text, sizeof(text));
    } else if (address.family == OsSocketFamily::IPv6) {
        inet_ntop(AF_INET6, address.bytes, text, sizeof(text));
    }
    return text;
}

// The result is an EAI code from getaddrinfo, a numbering of its own that must not be looked up as
// an errno value.
int OsSocket_Resolve(const std::string& host, OsSocketFamily family, uint16_t port,
                     std::vector<OsSocketAddress>& out) {
    out.clear();
    addrinfo hints{};
    hints.ai_family = family == OsSocketFamily::None ? AF_UNSPEC : FamilyCode(family);
    addrinfo* results = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &results);
    if (code != 0) {
        return code;
    }
    for (const addrinfo* it = results; it; it = it->ai_next) {
        if (!it->ai_addr || (it->ai_family != AF_INET && it->ai_family != AF_INET6)) {
            continue;
        }
        OsSocketAddress address = FromSockaddr(it->ai_addr);
        // No service name was given to the resolver, so the port is filled in here, before the
        // comparison with addresses already kept.
        address.port = port;
        // The resolver lists one entry per socket kind; keep each address once.
        bool seen = false;
        for (const OsSocketAddress& known : out) {
            seen = seen || known == address;
        }
        if (!seen) {
            out.push_back(address);
        }
    }
    freeaddrinfo(results);
    // A lookup may succeed and still yield nothing of either family; reporting that as an unknown
    // name keeps the promise that 0 comes with at least one address.
    return out.empty() ? EAI_NONAME : 0;
}

OsSocketHandle OsSocket_Create(OsSocketFamily family, OsSocketKind kind) {
    if (family == OsSocketFamily::None) {
        SetError(EAFNOSUPPORT);
        return kOsInvalidSocket;
    }
    // SOCK_CLOEXEC takes effect with the creation itself, so a program started at that moment by
    // another thread cannot inherit the socket.
    const int type = (kind == OsSocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    const int protocol = kind == OsSocketKind::Stream ? IPPROTO_TCP : IPPROTO_UDP;
    const int handle = ::socket(FamilyCode(family), type, protocol);
    if (handle < 0) {
        SetError(errno);
        return kOsInvalidSocket;
    }
    if (family == OsSocketFamily::IPv6) {
        const int only = 1;
        // Keeping IPv4 out lets an IPv4 and an IPv6 socket listen on the same port side by side.
        setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
    }
    ClearError();
    return handle;
}

// Leaves the recorded error alone, so a caller can close a socket after a failure and still read
// the reason.
void OsSocket_Close(OsSocketHandle socket) {
    if (socket != kOsInvalidSocket) {
        ::close(socket);
    }
}

int OsSocket_SetNonBlocking(OsSocketHandle socket, bool nonBlocking) {
    // The present flags are read first and written back with one bit changed; setting O_NONBLOCK
    // alone would clear the others.
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) {
        return Fail();
    }
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Done(fcntl(socket, F_SETFL, wanted));
}

int OsSocket_SetNoDelay(OsSocketHandle socket, bool on) {
    return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int OsSocket_SetLinger(OsSocketHandle socket, bool on, int seconds) {
    linger value{};
    value.l_onoff = on ? 1 : 0;
    value.l_linger = seconds;
    return Done(setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof(value)));
}

int OsSocket_SetReuseAddress(OsSocketHandle socket, bool on) {
    return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int OsSocket_SetBroadcast(OsSocketHandle socket, bool on) {
    return SetIntOption(socket, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int OsSocket_SetReceiveTimeout(OsSocketHandle socket, int milliseconds) {
    return SetTimeout(socket, SO_RCVTIMEO, milliseconds);
}

int OsSocket_SetSendTimeout(OsSocketHandle socket, int milliseconds) {
    return SetTimeout(socket, SO_SNDTIMEO, milliseconds);
}

int OsSocket_Bind(OsSocketHandle socket, const OsSocketAddress& address) {
    sockaddr_storage storage;
    const socklen_t length = ToSockaddr(address, storage);
    if (length == 0) {
        SetError(EAFNOSUPPORT);
        return -1;
    }
    return Done(::bind(socket, reinterpret_cast<sockaddr*>(&storage), length));
}

int OsSocket_Listen(OsSocketHandle socket, int backlog) {
    return Done(::listen(socket, backlog));
}

// A signal is not retried here: the call then fails with Interrupted and the caller decides
// whether to accept again.
OsSocketHandle OsSocket_Accept(OsSocketHandle socket, OsSocketAddress* peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    const int handle = ::accept4(socket, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    if (handle < 0) {
        SetError(errno);
        return kOsInvalidSocket;
    }
    if (peer) {
        *peer = FromSockaddr(reinterpret_cast<sockaddr*>(&storage));
    }
    ClearError();
    return handle;
}

// The result takes three values. 0 and -1 follow the usual rule; 1 leaves InProgress as the last
// error although nothing has failed.
int OsSocket_Connect(OsSocketHandle socket, const OsSocketAddress& address) {
    sockaddr_storage storage;
    const socklen_t length = ToSockaddr(address, storage);
    if (length == 0) {
        SetError(EAFNOSUPPORT);
        return -1;
    }
    int result = ::connect(socket, reinterpret_cast<sockaddr*>(&storage), length);
    // Calling connect again would not restart it, so the loop waits for writability and takes the
    // outcome from OsSocket_ConnectResult. The condition reads errno as poll left it: another
    // signal sets EINTR again and leads to another wait.
    while (result < 0 && errno == EINTR) {
        // An interrupted connect goes on in the background; wait for it here.
        pollfd entry{socket, POLLOUT, 0};
        if (::poll(&entry, 1, -1) < 0 && errno != EINTR) {
            return Fail();
        }
        if (entry.revents != 0) {
            return OsSocket_ConnectResult(socket);
        }
    }
    if (result == 0) {
        ClearError();
        return 0;
    }
    if (errno == EINPROGRESS) {
        SetError(errno);
        return 1;
    }
    return Fail();
}

// SO_ERROR is cleared by being read, so a failure is reported once; a second call may find 0. The
// code arrives in `pending` and not in errno, hence SetError instead of Fail.
int OsSocket_ConnectResult(OsSocketHandle socket) {
    int pending = 0;
    socklen_t length = sizeof(pending);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) < 0) {
        return Fail();
    }
    if (pending != 0) {
        SetError(pending);
        return -1;
    }
    ClearError();
    return 0;
}

// After a bind to port 0 this is how to learn the port the system picked.
int OsSocket_LocalAddress(OsSocketHandle socket, OsSocketAddress& out) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) < 0) {
        return Fail();
    }
    out = FromSockaddr(reinterpret_cast<sockaddr*>(&storage));
    ClearError();
    return 0;
}

// May send less than asked: if 600 of 1000 bytes are taken, 600 is returned and the caller has to
// send the other 400. A signal that arrives before anything is sent just repeats the call.
int64_t OsSocket_Send(OsSocketHandle socket, const void* data, size_t length) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, which is classified as
        // ConnectionReset, instead of a signal that would end the process.
        sent = ::send(socket, data, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return Fail();
    }
    ClearError();
    return sent;
}

// Interrupted reads are repeated, so a result of 0 is not caused by a signal. The count can be
// below `capacity`, because a stream keeps no message boundaries.
int64_t OsSocket_Recv(OsSocketHandle socket, void* buffer, size_t capacity) {
    ssize_t received;
    do {
        received = ::recv(socket, buffer, capacity, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return Fail();
    }
    ClearError();
    return received;
}

// The destination is converted once, before the loop, and a repeated send uses the same storage.
int64_t OsSocket_SendTo(OsSocketHandle socket, const void* data, size_t length,
                        const OsSocketAddress& to) {
    sockaddr_storage storage;
    const socklen_t addressLength = ToSockaddr(to, storage);
    if (addressLength == 0) {
        SetError(EAFNOSUPPORT);
        return -1;
    }
    ssize_t sent;
    do {
        sent = ::sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&storage),
                        addressLength);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return Fail();
    }
    ClearError();
    return sent;
}

int64_t OsSocket_RecvFrom(OsSocketHandle socket, void* buffer, size_t capacity,
                          OsSocketAddress* from) {
    // Zeroed so that `from` gets family None when the system supplies no sender address.
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    ssize_t received;
    do {
        received = ::recvfrom(socket, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&storage), &length);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return Fail();
    }
    if (from) {
        *from = FromSockaddr(reinterpret_cast<sockaddr*>(&storage));
    }
    ClearError();
    return received;
}

int64_t OsSocket_BytesWaiting(OsSocketHandle socket) {
    int waiting = 0;
    if (ioctl(socket, FIONREAD, &waiting) < 0) {
        return Fail();
    }
    ClearError();
    return waiting;
}

// Builds a pollfd array parallel to `entries`, so index i means the same socket in both, and
// copies the results back after the wait.
int OsSocket_Poll(OsPollEntry* entries, size_t count, int timeoutMs) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        // Cleared before the wait, so that a failed call leaves no results from an earlier one.
        entries[i].readable = entries[i].writable = entries[i].failed = false;
        fds[i].fd = entries[i].socket;  // a negative descriptor is ignored by poll
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) |
                                           (entries[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int ready;
    // Only a plain look is repeated after a signal. Repeating a timed wait would start its full
    // time again, so that case, like an unlimited wait, returns -1 with Interrupted.
    do {
        ready = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR && timeoutMs == 0);
    if (ready < 0) {
        return Fail();
    }
    for (size_t i = 0; i < count; ++i) {
        const short events = fds[i].revents;
        // A hang-up counts as readable so that the caller goes on to receive, which drains
        // remaining data and then reports the close.
        entries[i].readable = (events & (POLLIN | POLLHUP)) != 0 && entries[i].wantRead;
        entries[i].writable = (events & POLLOUT) != 0 && entries[i].wantWrite;
        // The system reports these conditions without being asked, so an entry that wants neither
        // reading nor writing can still come back as failed.
        entries[i].failed = (events & (POLLERR | POLLNVAL)) != 0;
    }
    ClearError();
    return ready;
}
