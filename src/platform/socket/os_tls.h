// TLS client sessions over a connected, non-blocking stream socket. The
// peer's certificate must chain to the system's trusted roots and name the
// host; the host is also sent for server-name selection. Nothing is logged.
//
// Results of the transfer calls: the byte count (>= 0; Recv gives 0 when
// the peer closed the session), kOsTlsWouldBlock when the call must be
// retried once the socket is ready, or kOsTlsFailed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket/os_socket.h"

struct OsTlsSession;

constexpr int64_t kOsTlsWouldBlock = -2;
constexpr int64_t kOsTlsFailed = -1;

// A client session on the socket (which stays the caller's to close); null
// when the library cannot set one up. The text of the failure is in `error`.
OsTlsSession* OsTls_CreateClient(OsSocketHandle socket, const std::string& host, std::string& error);
void OsTls_Destroy(OsTlsSession* session);

// One step of the handshake: 1 done, 0 not yet (retry when the socket is
// ready; *wantWrite tells which way), -1 failed with the reason in `error`.
int OsTls_Handshake(OsTlsSession* session, bool* wantWrite, std::string& error);

int64_t OsTls_Send(OsTlsSession* session, const void* data, size_t length);
int64_t OsTls_Recv(OsTlsSession* session, void* buffer, size_t capacity);
