// Operating-system sockets: TCP and UDP over IPv4 or IPv6, blocking or not,
// with readiness polling and name resolution.
//
// Handles are plain integers; kOsInvalidSocket marks "no socket". Every call
// that can fail records why in a per-thread error that OsSocket_LastError
// reads (OsSocketError::None after a success), and reports the failure in its
// result as documented beside it:
//   - calls returning int: 0 on success, -1 on failure, unless said otherwise;
//   - byte transfers: the count moved (>= 0), or -1 on failure; a
//     non-blocking socket with nothing to do fails with WouldBlock;
//   - calls returning a handle: kOsInvalidSocket on failure.
// Sends never raise SIGPIPE: writing to a closed peer fails with
// ConnectionReset. No call here logs anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using OsSocketHandle = int;
constexpr OsSocketHandle kOsInvalidSocket = -1;

enum class OsSocketFamily : uint8_t { None, IPv4, IPv6 };
enum class OsSocketKind : uint8_t { Stream, Datagram };

// An address and port in host terms. `bytes` holds 4 bytes for IPv4 (in
// network order, as written "a.b.c.d") or 16 for IPv6; `scopeId` is the
// IPv6 interface index (0 for none).
struct OsSocketAddress {
    OsSocketFamily family = OsSocketFamily::None;
    uint8_t bytes[16] = {};
    uint16_t port = 0;
    uint32_t scopeId = 0;
};

bool operator==(const OsSocketAddress& a, const OsSocketAddress& b);

enum class OsSocketError : uint8_t {
    None,
    WouldBlock,          // non-blocking call with nothing to do now
    InProgress,          // non-blocking connect started
    Interrupted,
    ConnectionRefused,
    ConnectionReset,     // reset, aborted or written after the peer closed
    NotConnected,
    TimedOut,
    AddressInUse,
    AddressUnavailable,  // no such local address, or unreachable network/host
    AccessDenied,
    BadHandle,           // invalid or not a socket
    InvalidArgument,
    TooManyOpen,
    MessageTooLong,
    NotSupported,        // family, kind or option not available
    Other,
};

// The error of the calling thread's last failed call (None after success),
// and the operating system's own code for it (0 when none).
OsSocketError OsSocket_LastError();
int OsSocket_LastErrorCode();
// A short English description of the last error's system code.
std::string OsSocket_LastErrorText();

// --- Addresses -------------------------------------------------------------

// The wildcard ("any") and loopback addresses of a family at a port.
OsSocketAddress OsSocketAddress_Any(OsSocketFamily family, uint16_t port);
OsSocketAddress OsSocketAddress_Loopback(OsSocketFamily family, uint16_t port);
// An IPv4 address from its four bytes as written "a.b.c.d".
OsSocketAddress OsSocketAddress_IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);

// Parses a numeric address ("127.0.0.1", "::1", "fe80::1%2") without any
// lookup; false for anything else. The port is set to `port`.
bool OsSocketAddress_Parse(const std::string& text, uint16_t port, OsSocketAddress& out);

// The numeric text of the address without port: "a.b.c.d" for IPv4, the
// canonical form for IPv6; "" for family None.
std::string OsSocketAddress_Format(const OsSocketAddress& address);

// Resolves a host name or numeric address with the system resolver.
// `family` None accepts both families; results keep the resolver's order and
// carry `port`. Returns 0 with at least one address, else the resolver's
// non-zero error code (the list is then empty).
int OsSocket_Resolve(const std::string& host, OsSocketFamily family, uint16_t port,
                     std::vector<OsSocketAddress>& out);

// --- Sockets ---------------------------------------------------------------

// A new socket (blocking). IPv6 sockets accept IPv6 only.
OsSocketHandle OsSocket_Create(OsSocketFamily family, OsSocketKind kind);
// Closes the handle; nothing for kOsInvalidSocket. The handle must not be
// used afterwards.
void OsSocket_Close(OsSocketHandle socket);

int OsSocket_SetNonBlocking(OsSocketHandle socket, bool nonBlocking);
int OsSocket_SetNoDelay(OsSocketHandle socket, bool on);       // TCP_NODELAY
// SO_LINGER; on with 0 seconds makes a close abortive (reset).
int OsSocket_SetLinger(OsSocketHandle socket, bool on, int seconds);
int OsSocket_SetReuseAddress(OsSocketHandle socket, bool on);
int OsSocket_SetBroadcast(OsSocketHandle socket, bool on);
// Blocking receive/send limits in milliseconds (0: wait without limit).
int OsSocket_SetReceiveTimeout(OsSocketHandle socket, int milliseconds);
int OsSocket_SetSendTimeout(OsSocketHandle socket, int milliseconds);

int OsSocket_Bind(OsSocketHandle socket, const OsSocketAddress& address);
int OsSocket_Listen(OsSocketHandle socket, int backlog);
// Accepts one pending connection; `peer` (may be null) receives its address.
// The new socket is blocking whatever the listener's mode.
OsSocketHandle OsSocket_Accept(OsSocketHandle socket, OsSocketAddress* peer);

// Starts or makes a connection. Returns 0 when connected, 1 when a
// non-blocking connect goes on in the background (finish it with
// OsSocket_ConnectResult once the socket is writable), -1 on failure.
int OsSocket_Connect(OsSocketHandle socket, const OsSocketAddress& address);
// The outcome of a background connect, read once the socket is writable:
// 0 connected, -1 failed (the reason is the last error).
int OsSocket_ConnectResult(OsSocketHandle socket);

// The local address the socket is bound to.
int OsSocket_LocalAddress(OsSocketHandle socket, OsSocketAddress& out);

// Stream transfers. Recv returns 0 when the peer closed the connection
// (or when `capacity` is 0).
int64_t OsSocket_Send(OsSocketHandle socket, const void* data, size_t length);
int64_t OsSocket_Recv(OsSocketHandle socket, void* buffer, size_t capacity);

// Datagram transfers. RecvFrom cuts a longer datagram to `capacity` bytes
// and returns the count stored; `from` (may be null) receives the sender.
int64_t OsSocket_SendTo(OsSocketHandle socket, const void* data, size_t length,
                        const OsSocketAddress& to);
int64_t OsSocket_RecvFrom(OsSocketHandle socket, void* buffer, size_t capacity,
                          OsSocketAddress* from);

// Bytes waiting to be read: for a stream the bytes buffered, for a datagram
// socket the size of the next datagram (0 also for an empty datagram or none
// waiting). -1 on failure.
int64_t OsSocket_BytesWaiting(OsSocketHandle socket);

// --- Readiness -------------------------------------------------------------

// One socket to watch. `readable` covers waiting data, a pending accept and
// an orderly close; `writable` covers a finished connect; `failed` reports an
// error or hang-up condition on the socket.
struct OsPollEntry {
    OsSocketHandle socket = kOsInvalidSocket;
    bool wantRead = false;
    bool wantWrite = false;
    bool readable = false;
    bool writable = false;
    bool failed = false;
};

// Waits up to `timeoutMs` (0: just look; negative: no limit) until one of the
// entries is ready and fills in their results. Returns the number of ready
// entries (0 on time-out), or -1 on failure. Entries with kOsInvalidSocket
// are skipped and report nothing.
int OsSocket_Poll(OsPollEntry* entries, size_t count, int timeoutMs);
