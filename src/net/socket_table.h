// The table that addresses every script socket and server by its index (its
// socket id), the global network settings, the per-frame network tick and
// the asynchronous "Networking" events (subtype 68).
//
// Locks: the SocketMutex guards the table, every socket and server; the map
// operations of event posting take the DsMutex after it, never the other way.
#pragma once

#include <cstdint>
#include <string>

#include "core/mutex.h"
#include "net/socket_types.h"

class hvSocket;
class hvServer;

struct SocketEntry {
    bool inUse = false;
    bool serverClient = false;  // a client connection a server accepted
    hvSocket* socket = nullptr;
    hvServer* server = nullptr;
};

extern SocketEntry SocketTable[kSocketTableSize];
extern LazyMutex SocketMutex;

class SocketLock {
public:
    SocketLock() { SocketMutex.Lock(); }
    ~SocketLock() { SocketMutex.Unlock(); }
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;
};

constexpr int32_t ASYNC_EVENT_NETWORKING = 68;

// Global settings.
extern int32_t g_NetworkConnectTimeoutMs;   // 50000
extern bool g_network_async_connect;        // connect without waiting
extern bool g_NetworkDebugDump;             // "-networkdebug": hex dumps of sent and received packets

// Clears every slot (at registration).
void SocketTable_Clear();
// The lowest free slot, marked in use with its pointers cleared; -1 when all are taken.
int32_t AllocSocketSlot();
// Frees a slot, destroying its socket or its server (and the server's
// clients); no event is posted.
void FreeSocket(int32_t id);
// Frees the in-use slot holding this socket; its index, or -1.
int32_t FreeSocketByPointer(hvSocket* socket);
int32_t FindSocketIndex(const hvSocket* socket);
// The socket of a slot in use: its own, or its server's listening socket; null otherwise.
hvSocket* SocketOfSlot(int32_t id);
// Frees every slot (shutdown).
void FreeAllSockets();
// Polls every server slot as the frame tick does (synchronous connects call it while they wait).
void PollAllServers();
// Once per frame: advances every socket, reads script sockets, polls
// servers, then runs the reliable-UDP timers.
void Network_Tick();

void PostNetworkConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort,
                             const std::string& ip, bool connected);
// Posts the bytes in a new buffer, deleted after the event; `messageType`
// 0 leaves the "message_type" key out.
void PostNetworkDataEvent(int32_t socketId, const uint8_t* bytes, int32_t size, int32_t messageType);
void PostNetworkNonBlockingEvent(int32_t socketId, bool succeeded);
