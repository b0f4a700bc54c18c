// Feeds arbitrary bytes, as a client would send them, to a game's TCP
// server: the reply to the engine's handshake and the framed packets after
// it, or for a WebSocket server the upgrade request and the frames after it.
// The first byte picks the server's kind and the client's state, the second
// how many bytes each read gets; the rest is the stream. The server must
// take or drop every piece, never crash or read outside what arrived.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "data/async_request.h"
#include "data/buffer_table.h"
#include "data/ds_tables.h"
#include "fuzz_guard.h"
#include "net/hv_server.h"
#include "net/hv_socket.h"
#include "net/socket_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    const bool webSocket = (data[0] & 1) != 0;
    const bool connected = (data[0] & 2) != 0;
    const size_t piece = size_t(data[1]) + 1;
    hvServer server(false);
    server.kind = webSocket ? eSocketType_ws : 0;
    auto* client = new hvSocket(server.kind);
    client->mainSocket = ends[0];
    client->server = &server;
    client->receiveBuffer.resize(4096);
    if (connected)
        client->state = SocketState_Connected;
    else
        client->state = webSocket ? SocketState_AwaitingUpgrade : SocketState_AwaitingReply;
    server.socketSet.Add(client);
    FuzzGuarded([&] {
        for (size_t at = 2; at < size && !client->dropRequested; at += piece) {
            const size_t n = std::min(piece, size - at);
            if (write(ends[1], data + at, n) != ssize_t(n)) break;
            client->ReceiveStream(&server);
        }
    });
    server.socketSet.Remove(client);
    delete client;
    close(ends[1]);
    AsyncRequests_FreeFinished();
    FreeAllBuffers();
    DataStructures_FreeAll();
    return 0;
}
