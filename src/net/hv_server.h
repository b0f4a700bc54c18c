// A listening server: accepts stream connections up to a maximum and refuses
// the rest with "ZK:BYE", runs the server side of the engine handshake (or of
// the WebSocket upgrade for kind 6), dropping clients that do not finish it
// within the connect time-out, routes each received piece to a data event
// and notices when a client goes. A datagram server receives from any
// sender on its port. Runs on the main thread under the SocketMutex.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/socket/os_socket.h"

class hvSocket;

// The sockets a server waits on: its listening socket and its clients.
class SocketSet {
public:
    static constexpr int32_t kCapacity = 1024;
    // Puts the socket in the first free entry; false when all are taken.
    bool Add(hvSocket* socket);
    // Takes the socket out; false when it is not there.
    bool Remove(hvSocket* socket);
    bool Contains(const hvSocket* socket) const;
    const std::vector<hvSocket*>& Owners() const { return owners_; }

private:
    std::vector<hvSocket*> owners_ = std::vector<hvSocket*>(kCapacity, nullptr);
};

class hvServer {
public:
    explicit hvServer(bool raw);
    ~hvServer();
    hvServer(const hvServer&) = delete;
    hvServer& operator=(const hvServer&) = delete;

    hvSocket* listening = nullptr;  // owned
    SocketSet socketSet;
    std::vector<uint8_t> datagramBuffer = std::vector<uint8_t>(65536);
    int32_t id = -1;
    bool raw = false;
    int32_t kind = 0;
    int32_t maxClients = 1014;
    int32_t clientCount = 0;
    // The local address the listening socket binds to; family None: all.
    OsSocketAddress listenAddress;

    // Opens, binds and (for stream kinds) listens: 0, or negative on failure.
    // A debugger server's clients are the debugger's connection: they take
    // no socket-table slot and their debugger packets go to the debugger link.
    int32_t Start(int32_t kind, int32_t port, int32_t maximum, bool debugger = false);
    void PollStream();
    void PollDatagram();
    // PollStream for stream kinds, PollDatagram otherwise, when listening.
    void Poll();
    // Routes one piece a client (or the datagram listening socket) handed out.
    void DispatchPacket(hvSocket* client, const uint8_t* bytes, int32_t length, int32_t messageType);
    // Answers the WebSocket upgrade request of a client of a kind-6 server.
    void HandleWebSocketUpgrade(hvSocket* client, const uint8_t* bytes, int32_t length);
    // Takes a client out of the socket set and marks it to be freed (without
    // an event) once its read returns.
    void DropClient(hvSocket* client);

private:
    void Accept();
    // After a client's read: frees a dropped client, or handles a gone one.
    void AfterClientRead(hvSocket* client, bool gotBytes);
    // Closes a client that went and frees its slot, with a disconnect event
    // when it had connected or was upgrading.
    void ClientGone(hvSocket* client);
    // Lets go of the clients whose handshake or upgrade has not finished
    // within the connect time-out, so idle connections cannot hold the
    // server's places.
    void DropStalledHandshakes();
};
