/*
 * Keeps one listening socket and its accepted clients in a fixed set and serves them from a poll
 * that does not wait. Start makes the listening socket; each Poll then takes a snapshot of the
 * readable sockets, accepts on the listening one and lets clients read their own bytes, which come
 * back through DispatchPacket. There the client's state decides whether a piece is an upgrade
 * request, a handshake reply, a debugger packet or plain data. The client count goes down only
 * where the set really gave up the socket, so the two stay in step.
 */
#include "net/hv_server.h"

#include <algorithm>

#include "core/debug_console.h"
#include "core/timing.h"
#include "net/debugger_link.h"
#include "net/hv_socket.h"
#include "net/socket_table.h"
#include "net/socket_types.h"
#include "net/winsock_layer.h"

// Entries keep their positions and free ones are null, so adding does not move or resize the list.
// A socket already present counts as success and takes no second entry, which is why one Remove is
// enough to clear it.
bool SocketSet::Add(hvSocket* socket)
{
    if (Contains(socket)) return true;
    for (hvSocket*& entry : owners_) {
        if (!entry) {
            entry = socket;
            return true;
        }
    }
    return false;
}

bool SocketSet::Remove(hvSocket* socket)
{
    for (hvSocket*& entry : owners_) {
        if (entry == socket) {
            entry = nullptr;
            return true;
        }
    }
    return false;
}

bool SocketSet::Contains(const hvSocket* socket) const
{
    return std::find(owners_.begin(), owners_.end(), socket) != owners_.end();
}

hvServer::hvServer(bool rawServer) : raw(rawServer) {}

// The listening socket sits in the set too and carries the debugger flag on a debugger server, so
// the loop has to skip it or it would be deleted twice. Clients that hold a table slot are not
// deleted here.
hvServer::~hvServer()
{
    // The debugger's client has no socket-table slot: the server owns it.
    for (hvSocket* socket : socketSet.Owners())
        if (socket && socket != listening && socket->debugger) delete socket;
    delete listening;
}

// The previous listening socket is deleted before the new one is bound, which lets a restart use
// the same port. The new socket stays in a local pointer until it is bound and listening, so a
// failure after the kind check leaves listening null and Poll does nothing.
int32_t hvServer::Start(int32_t serverKind, int32_t port, int32_t maximum, bool debugger)
{
    maxClients = maximum;
    kind = serverKind;
    if (serverKind > 7 || serverKind < 0 || serverKind == eSocketType_bluetooth) return -1;
    delete listening;
    listening = nullptr;
    auto* socket = new hvSocket(serverKind);
    socket->debugger = debugger;
    // Other kinds that pass the range check get no descriptor and are turned down with -1 by the
    // test below.
    if (serverKind == 0 || serverKind == eSocketType_ws || serverKind == eSocketType_wss ||
        serverKind == eSocketType_udp) {
        socket->CreateOSSocket();
    }
    if (socket->mainSocket == kOsInvalidSocket) {
        MainConsole->Output("Error: Can't open main server socket\n");
        delete socket;
        return -1;
    }
    // Must come after CreateOSSocket, which turns lingering off and would undo this setting.
    if (debugger && socket->mainSocket != kOsInvalidSocket) socket->SetAbortiveClose();
    OsSocketAddress local = listenAddress;
    // The low 16 bits form the port that is bound: 72038 (65536 + 6502) binds 6502.
    local.port = static_cast<uint16_t>(port & 0xFFFF);
    const int32_t bound = socket->BindAddress(local);
    if (bound != 0) {
        MainConsole->Output("cannot bind port ");
        delete socket;
        return bound;
    }
    if (IsStreamKind(serverKind)) {
        const int32_t listened = OsSocket_Listen(socket->mainSocket, 5);
        if (listened != 0) {
            MainConsole->Output("Error: Can't listen to socket\n");
            MainConsole->Output("cannot listen on selected port");
            delete socket;
            return listened;
        }
    }
    listening = socket;
    listening->port = port;
    listening->server = nullptr;
    // In the fresh set the listening socket takes the first entry, so a poll accepts new
    // connections before it reads from clients.
    socketSet = SocketSet();
    socketSet.Add(listening);
    return 0;
}

void hvServer::Poll()
{
    if (!listening) return;
    if (IsStreamKind(kind))
        PollStream();
    else
        PollDatagram();
}

namespace {

// The readable sockets of a set (a failed socket counts as readable, so its
// read reports the loss), without waiting; empty on an error, which is logged.
std::vector<hvSocket*> ReadableSockets(const SocketSet& set)
{
    // The two lists are filled in step, so index i means the same socket in both. The result is a
    // copy, which lets handlers change the set while the caller walks it.
    std::vector<hvSocket*> sockets;
    std::vector<OsPollEntry> entries;
    for (hvSocket* socket : set.Owners()) {
        if (!socket) continue;
        OsPollEntry entry;
        entry.socket = socket->mainSocket;
        entry.wantRead = true;
        entries.push_back(entry);
        sockets.push_back(socket);
    }
    std::vector<hvSocket*> ready;
    const int count = OsSocket_Poll(entries.data(), entries.size(), 0);
    if (count < 0) PrintWinsockError();
    if (count <= 0) return ready;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].readable || (entries[i].failed && entries[i].socket != kOsInvalidSocket))
            ready.push_back(sockets[i]);
    }
    return ready;
}

} // namespace

void hvServer::PollStream()
{
    SocketLock lock;
    // Handling one socket may remove and free another that is still in the snapshot, so membership
    // is checked before the pointer is used. A client accepted in this round is not in the
    // snapshot and is read at a later poll.
    for (hvSocket* socket : ReadableSockets(socketSet)) {
        if (socket == listening) {
            Accept();
        } else if (socketSet.Contains(socket)) {
            AfterClientRead(socket, socket->ReceiveStream(this));
        }
    }
    DropStalledHandshakes();
}

// The time runs from connectStart, set once in Accept, so a client that trickles bytes does not
// extend its limit. The stalled clients are gathered first because ClientGone changes the set and
// frees them.
void hvServer::DropStalledHandshakes()
{
    std::vector<hvSocket*> stalled;
    for (hvSocket* client : socketSet.Owners()) {
        if (!client || client == listening) continue;
        const int32_t state = client->state;
        const bool handshaking = state == SocketState_AwaitingReply || state == SocketState_AwaitingUpgrade;
        if (handshaking && client->TimedOut(client->connectStart)) stalled.push_back(client);
    }
    for (hvSocket* client : stalled) {
        if (!socketSet.Contains(client)) continue;
        MainConsole->Output("Client(%d) did not finish the handshake in time: %s\n", client->id,
                            client->address.c_str());
        ClientGone(client);
    }
}

void hvServer::Accept()
{
    OsSocketAddress peer;
    const OsSocketHandle handle = OsSocket_Accept(listening->mainSocket, &peer);
    if (handle == kOsInvalidSocket) {
        // Nothing was accepted: no client is made for a failed accept.
        PrintWinsockError();
        return;
    }
    OsSocket_SetNonBlocking(handle, true);
    auto* client = new hvSocket(kind);
    client->mainSocket = handle;
    client->peerAddress = peer;
    client->receiveBuffer.resize(4096);
    client->server = this;
    client->debugger = listening->debugger;

    const bool room = clientCount < maxClients;
    // A debugger client keeps slot -1 and still passes the test below; for other clients -1 means
    // the table is full. No slot is requested when there is no room, so a refused client has none
    // to give back.
    const int32_t slot = room && !client->debugger ? AllocSocketSlot() : -1;
    if (!room || (slot < 0 && !client->debugger)) {
        client->UpdatePeerAddress();
        MainConsole->Output("Client Refused: %s\n", client->address.c_str());
        const size_t length = sizeof(kServerFullMessage) - 1;
        if (client->SendStream(reinterpret_cast<const uint8_t*>(kServerFullMessage), length) != int64_t(length))
            MainConsole->Output("send error");
        // The count is not raised yet and neither the set nor the table knows the socket, so
        // deleting it, which closes the descriptor, is the whole cleanup.
        delete client;
        return;
    }
    if (slot >= 0) {
        SocketTable[slot].serverClient = true;
        SocketTable[slot].socket = client;
    }
    ++clientCount;
    socketSet.Add(client);
    client->UpdatePeerAddress();
    MainConsole->Output("Client(%d) Connected: %s\n", slot, client->address.c_str());
    client->port = listening->port;
    client->id = slot;
    client->connectStart = Timing_Time();
    // A WebSocket client cannot take the greeting before its upgrade, so it first waits for the
    // request, even on a raw server.
    if (!raw && kind != eSocketType_ws) {
        client->state = SocketState_AwaitingReply;
        const auto* greeting = reinterpret_cast<const uint8_t*>(kHandshakeGreeting);
        if (client->SendStream(greeting, kHandshakeGreetingSize) != int64_t(kHandshakeGreetingSize)) {
            // The client went before its greeting (a reset): its slot and
            // descriptor are let go at once.
            MainConsole->Output("send error");
            if (socketSet.Remove(client)) --clientCount;
            if (client->debugger)
                delete client;
            else
                FreeSocketByPointer(client);
            return;
        }
    }
    if (kind == eSocketType_ws) {
        client->state = SocketState_AwaitingUpgrade;
    } else if (raw) {
        client->state = SocketState_Connected;
        PostNetworkConnectEvent(id, slot, client->port, client->otherPort, client->address, true);
    }
}

// The drop mark is tested first: DropClient has already taken the client out of the set and
// lowered the count, and a client the server itself turned away is not reported as lost.
void hvServer::AfterClientRead(hvSocket* client, bool gotBytes)
{
    if (client->dropRequested) {
        if (client->debugger)
            delete client;
        else
            FreeSocketByPointer(client);
        return;
    }
    if (!gotBytes) ClientGone(client);
}

// The values for the event are copied before the slot is freed, because the client is not touched
// after that. The state is saved as well, since closing overwrites it and the event depends on how
// far the client had come.
void hvServer::ClientGone(hvSocket* client)
{
    MainConsole->Output("Client(%d) Disconnected: %s\n", client->id, client->address.c_str());
    if (client->debugger) {
        if (socketSet.Remove(client)) --clientCount;
        delete client;
        Debug_ClientGone();
        return;
    }
    const int32_t port = client->port;
    const int32_t otherPort = client->otherPort;
    const std::string address = client->address;
    const int32_t before = client->state;
    if (socketSet.Remove(client)) --clientCount;
    client->CloseMain();
    client->state = SocketState_Closed;
    const int32_t slot = FreeSocketByPointer(client);
    if (before >= SocketState_Connected) PostNetworkConnectEvent(id, slot, port, otherPort, address, false);
}

// Runs inside the client's own read, whose loops test dropRequested and stop. Freeing the client
// here would pull the object from under them.
void hvServer::DropClient(hvSocket* client)
{
    if (socketSet.Remove(client)) --clientCount;
    client->dropRequested = true;
}

// Drains each socket. Zero bytes waiting can mean an empty queue or an empty datagram;
// DatagramWaiting tells them apart, so an empty one is read off instead of holding up those behind
// it.
void hvServer::PollDatagram()
{
    for (hvSocket* socket : ReadableSockets(socketSet)) {
        for (;;) {
            const int64_t waiting = OsSocket_BytesWaiting(socket->mainSocket);
            if (waiting < 0 || (waiting == 0 && !DatagramWaiting(socket->mainSocket))) break;
            if (size_t(waiting) > datagramBuffer.size()) datagramBuffer.resize(datagramBuffer.size() + 32768);
            OsSocketAddress from;
            const int64_t received =
                OsSocket_RecvFrom(socket->mainSocket, datagramBuffer.data(), datagramBuffer.size(), &from);
            if (received < 0) break;
            if (from.family == OsSocketFamily::IPv4) {
                // The sender is stored on the receiving socket itself, so these fields describe
                // the latest datagram and change with the next one.
                socket->address = FormatIPv4(from.bytes);
                socket->port = socket->otherPort = from.port;
            }
            // An empty datagram carries nothing; the ones behind it are still read.
            if (received == 0) continue;
            DispatchPacket(socket, datagramBuffer.data(), int32_t(received), 0);
        }
    }
}

void hvServer::DispatchPacket(hvSocket* client, const uint8_t* bytes, int32_t length, int32_t messageType)
{
    if (client->state == SocketState_AwaitingUpgrade) {
        HandleWebSocketUpgrade(client, bytes, length);
        return;
    }
    if (client->state == SocketState_AwaitingReply) {
        // The connecting side sends four words, of which the first three are compared, so 12 bytes
        // are enough to decide. A shorter or different piece ends in the drop below.
        if (length >= 12 && ReadU32LE(bytes) == kHandshakeReply[0] && ReadU32LE(bytes + 4) == kHandshakeReply[1] &&
            ReadU32LE(bytes + 8) == kHandshakeReply[2]) {
            uint8_t answer[12];
            for (int i = 0; i < 3; ++i) WriteU32LE(answer + 4 * i, kHandshakeAnswer[i]);
            if (kind == eSocketType_ws)
                client->SendWS(answer, sizeof(answer), false, false);
            else
                client->SendStream(answer, sizeof(answer));
            client->state = SocketState_Connected;
            if (client->debugger)
                Debug_ClientConnected();
            else
                PostNetworkConnectEvent(id, client->id, client->port, client->otherPort, client->address, true);
            return;
        }
        MainConsole->Output("ERROR: login failed\n");
        DropClient(client);
        return;
    }
    // Datagrams arrive on the listening socket, which does not go through Accept or the handshake,
    // so these kinds are not held to the Connected state.
    const bool datagramServer = kind == eSocketType_udp || kind == 4 || kind == 5;
    if (client->state != SocketState_Connected && !datagramServer) return;
    // The debugger flag is required as well as the header: the same bytes from an ordinary client
    // go on as plain data.
    if (client->debugger && length >= 12 && ReadU32LE(bytes) == kDebugPacketMagic &&
        ReadU32LE(bytes + 4) == kDebugPacketHeaderWord) {
        ProcessDebugPacket(client, bytes, length);
        return;
    }
    client->PostData(bytes, length, messageType);
}
