// Feeds arbitrary bytes as what a WebSocket server sends to a game's ws
// socket: the answer to the upgrade request and the frames after it. The
// target's loopback server reads the upgrade request and sends the rest of
// the input, with each "@accept@" replaced by the right Sec-WebSocket-Accept
// value for the request's key. The first byte asks for the engine handshake
// after the upgrade (bit 0) and picks how many bytes each send carries; the
// socket is ticked as the game's frames tick it, so its messages become
// Networking events, until the connection is lost or fails. Nothing a
// server sends may crash the socket, read outside what arrived or keep it
// waiting for a size it states but never sends.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/base64.h"
#include "core/sha1.h"
#include "data/async_request.h"
#include "data/buffer_table.h"
#include "data/ds_tables.h"
#include "fuzz_guard.h"
#include "loopback_listener.h"
#include "net/hv_socket.h"
#include "net/socket_table.h"
#include "net/socket_types.h"

namespace {

int g_listener = -1;
uint16_t g_port = 0;

void OpenListener()
{
    g_listener = LoopbackListener_Open(4, &g_port);
}

std::string AcceptValue(const std::string& request)
{
    static const char kKeyHeader[] = "Sec-WebSocket-Key: ";
    const size_t at = request.find(kKeyHeader);
    if (at == std::string::npos) return std::string();
    const size_t start = at + sizeof(kKeyHeader) - 1;
    const std::string key =
        request.substr(start, request.find("\r\n", start) - start) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, key.data(), uint32_t(key.size()));
    uint8_t digest[20];
    SHA1_Result(&context, digest);
    char text[64];
    Base64Encode(digest, sizeof(digest), text, sizeof(text));
    return text;
}

// Answers one connection: reads the upgrade request, then sends the input
// in pieces and closes.
void Serve(const uint8_t* data, size_t size, size_t piece)
{
    pollfd waiting{g_listener, POLLIN, 0};
    if (poll(&waiting, 1, 5000) <= 0) return;
    const int peer = accept(g_listener, nullptr, nullptr);
    if (peer < 0) return;
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{peer, POLLIN, 0};
        if (poll(&readable, 1, 5000) <= 0) break;
        const ssize_t got = recv(peer, chunk, sizeof(chunk), 0);
        if (got <= 0) break;
        request.append(chunk, size_t(got));
    }
    std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string accept = AcceptValue(request);
    for (size_t at = reply.find("@accept@"); at != std::string::npos; at = reply.find("@accept@", at))
        reply.replace(at, 8, accept);
    for (size_t at = 0; at < reply.size(); at += piece) {
        if (send(peer, reply.data() + at, std::min(piece, reply.size() - at), MSG_NOSIGNAL) < 0) break;
        usleep(50);
    }
    shutdown(peer, SHUT_WR);
    // Whatever the socket answers (pongs, the close frame) is read and dropped until it closes.
    for (;;) {
        pollfd readable{peer, POLLIN, 0};
        if (poll(&readable, 1, 5000) <= 0 || recv(peer, chunk, sizeof(chunk), 0) <= 0) break;
    }
    close(peer);
}

void IgnoreEvent(int32_t) {}

bool Finished(hvSocket* socket)
{
    return socket->webSocket == nullptr || socket->webSocket->IsClosed() || socket->webSocket->Status() == 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    if (g_listener < 0) OpenListener();
    const bool handshake = (data[0] & 1) != 0;
    const size_t piece = size_t(data[0] >> 1) * 8 + 1;
    std::thread server(Serve, data + 1, size - 1, piece);
    g_network_async_connect = true;
    int32_t slot = -1;
    FuzzGuarded([&] {
        SocketLock lock;
        slot = AllocSocketSlot();
        auto* socket = new hvSocket(eSocketType_ws);
        socket->id = slot;
        socket->receiveBuffer.resize(65536);
        SocketTable[slot].socket = socket;
        socket->ConnectWrap("ws://127.0.0.1:" + std::to_string(g_port), 0, handshake);
    });
    FuzzGuarded([&] {
        for (;;) {
            Network_Tick();
            AsyncRequests_Dispatch(IgnoreEvent);
            SocketLock lock;
            hvSocket* socket = SocketOfSlot(slot);
            if (socket == nullptr || Finished(socket)) break;
            usleep(100);
        }
        Network_Tick();
        AsyncRequests_Dispatch(IgnoreEvent);
    });
    {
        SocketLock lock;
        FreeSocket(slot);
    }
    server.join();
    AsyncRequests_FreeFinished();
    FreeAllBuffers();
    DataStructures_FreeAll();
    return 0;
}
