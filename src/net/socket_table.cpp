/*
 * Keeps sockets and servers in a fixed table, where the index of a slot is its id. A slot is
 * claimed empty, filled by the caller, advanced and read once a frame, and freed together with the
 * objects it holds. Received data and connection results leave as maps posted to the asynchronous
 * events. Several functions here call others that lock again while they hold the lock, so the
 * SocketMutex has to be recursive.
 */
#include "net/socket_table.h"

#include <cstring>

#include "core/debug_console.h"
#include "data/async_request.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_async_maps.h"
#include "net/hv_server.h"
#include "net/hv_socket.h"
#include "net/reliable_udp.h"

SocketEntry SocketTable[kSocketTableSize];
// constinit rules out a run-time initialiser, so the mutex is initialised before static
// constructors in other files run.
constinit LazyMutex SocketMutex;

int32_t g_NetworkConnectTimeoutMs = 50000;
bool g_network_async_connect = false;
bool g_NetworkDebugDump = false;

// Only forgets the pointers; destroying what they point to is the work of FreeSocket.
void SocketTable_Clear()
{
    SocketLock lock;
    for (SocketEntry& entry : SocketTable) entry = SocketEntry{};
}

// Finding and marking the slot happen under one lock, so two callers cannot be given the same one.
int32_t AllocSocketSlot()
{
    SocketLock lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (!SocketTable[i].inUse) {
            SocketTable[i] = SocketEntry{};
            SocketTable[i].inUse = true;
            return i;
        }
    }
    return -1;
}

void FreeSocket(int32_t id)
{
    SocketLock lock;
    if (id < 0 || id >= kSocketTableSize) {
        MainConsole->Output("FreeSocket: Specified socket %d invalid\n", id);
        return;
    }
    SocketEntry& entry = SocketTable[id];
    if (!entry.inUse) return;
    // Cleared before the teardown, so lookups made during it no longer find this slot.
    entry.inUse = false;
    entry.serverClient = false;
    if (hvServer* server = entry.server) {
        for (SocketEntry& other : SocketTable) {
            // Remove both tests whether the client belongs to this server and takes it out of the
            // set; the clients of other servers stay.
            if (!other.serverClient || !other.socket || !server->socketSet.Remove(other.socket)) continue;
            --server->clientCount;
            other.inUse = false;
            other.serverClient = false;
            delete other.socket;
            other.socket = nullptr;
        }
        delete server;
    }
    if (hvSocket* socket = entry.socket) {
        for (SocketEntry& other : SocketTable) {
            // A server that still lists this socket must drop it before the delete, or it would
            // keep a dangling pointer.
            if (other.inUse && other.server && other.server->socketSet.Remove(socket)) --other.server->clientCount;
        }
        socket->CloseMain();
        socket->state = SocketState_Closed;
        delete socket;
    }
    entry.socket = nullptr;
    entry.server = nullptr;
}

// Expects a non-null socket: a slot that holds only a server has a null one and would match.
int32_t FindSocketIndex(const hvSocket* socket)
{
    SocketLock lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (SocketTable[i].inUse && SocketTable[i].socket == socket) return i;
    }
    return -1;
}

int32_t FreeSocketByPointer(hvSocket* socket)
{
    SocketLock lock;
    const int32_t index = FindSocketIndex(socket);
    if (index >= 0) FreeSocket(index);
    return index;
}

// Takes no lock itself. The caller must hold the SocketMutex for as long as it uses the pointer,
// since FreeSocket deletes the object.
hvSocket* SocketOfSlot(int32_t id)
{
    if (id < 0 || id >= kSocketTableSize || !SocketTable[id].inUse) return nullptr;
    const SocketEntry& entry = SocketTable[id];
    if (entry.socket) return entry.socket;
    return entry.server ? entry.server->listening : nullptr;
}

void FreeAllSockets()
{
    for (int32_t i = 0; i < kSocketTableSize; ++i) FreeSocket(i);
}

void PollAllServers()
{
    SocketLock lock;
    for (SocketEntry& entry : SocketTable) {
        if (entry.inUse && entry.server) entry.server->Poll();
    }
}

void Network_Tick()
{
    SocketLock lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        SocketEntry& entry = SocketTable[i];
        if (!entry.inUse) continue;
        if (entry.socket) entry.socket->Tick();
        if (!entry.server) {
            // Read after Tick, so a slot emptied by the tick shows a null socket here. Sockets
            // still connecting or in a handshake are passed over until that has ended.
            hvSocket* socket = entry.socket;
            if (!socket || socket->receiveBuffer.empty() || entry.serverClient || socket->connecting ||
                socket->openingWebSocket || socket->handshaking)
                continue;
            if (IsStreamKind(socket->kind))
                socket->ReceiveStream(nullptr);
            else if (socket->kind == eSocketType_udp || socket->kind == 4 || socket->kind == 5)
                socket->ReceiveDatagrams();
        } else {
            entry.server->Poll();
        }
    }
    // Runs under the same lock, because acknowledgements and resends look up their sockets in the
    // table.
    ReliableUDP_Tick();
}

namespace {

void AddNumber(int32_t map, const char* key, double value)
{
    Ext_DsMapAddReal(map, key, value);
}

// The address and port that data and result events report for a slot.
void AddSlotAddress(int32_t map, int32_t socketId)
{
    // A slot freed in the meantime reports an empty address and port 0.
    const hvSocket* socket = SocketOfSlot(socketId);
    DsMap_AddString(map, "ip", socket ? socket->address.c_str() : "");
    AddNumber(map, "port", socket ? socket->port : 0);
}

} // namespace

// Takes no SocketLock, since the values come as arguments and the table is not read.
void PostNetworkConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort,
                             const std::string& ip, bool connected)
{
    const int32_t map = DsMap_CreateFromTriples(0);
    AddNumber(map, "type", connected ? 1 : 2);
    AddNumber(map, "id", serverId);
    AddNumber(map, "socket", socketId);
    AddNumber(map, "port", port);
    AddNumber(map, "other_port", otherPort);
    DsMap_AddString(map, "ip", ip.c_str());
    PostAsyncMapEvent(map, ASYNC_EVENT_NETWORKING);
}

void PostNetworkDataEvent(int32_t socketId, const uint8_t* bytes, int32_t size, int32_t messageType)
{
    SocketLock lock;
    const int32_t buffer = CreateBuffer(size, buffer_fixed, 1);
    // The bytes are copied, so the caller may reuse its memory on return. If the buffer is missing
    // or the size is 0, the copy is skipped but the event is still posted.
    if (IBuffer* created = GetBuffer(buffer); created && size > 0) std::memcpy(created->data, bytes, size_t(size));
    const int32_t map = DsMap_CreateFromTriples(0);
    AddNumber(map, "type", 3);
    AddNumber(map, "id", socketId);
    AddNumber(map, "buffer", buffer);
    AddNumber(map, "size", size);
    AddSlotAddress(map, socketId);
    if (messageType != 0) AddNumber(map, "message_type", messageType);
    PostAsyncMapBufferEvent(map, buffer, ASYNC_EVENT_NETWORKING);
}

void PostNetworkNonBlockingEvent(int32_t socketId, bool succeeded)
{
    SocketLock lock;
    const int32_t map = DsMap_CreateFromTriples(0);
    AddNumber(map, "type", 4);
    AddNumber(map, "socket", socketId);
    AddNumber(map, "id", socketId);
    AddNumber(map, "succeeded", succeeded ? 1 : 0);
    AddSlotAddress(map, socketId);
    PostAsyncMapEvent(map, ASYNC_EVENT_NETWORKING);
}
