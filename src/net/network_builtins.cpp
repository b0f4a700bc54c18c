/*
 * Implements the script networking functions and registers them by name. A script's socket number
 * is a slot in SocketTable: the create calls fill a slot with an hvSocket or an hvServer, the
 * connect, send and configure calls look the object up again by that slot, and the destroy call
 * frees it. Handlers that work on sockets take a SocketLock before anything else, and those
 * returning a value store a default result first, so an early return after an error still leaves
 * the script a defined answer. Payloads are read straight out of script buffers, and hvSocket does
 * the framing, connecting and sending, apart from the stream packet header and the broadcast send,
 * which are done here.
 */
#include "net/network_builtins.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/debug_console.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "net/hv_server.h"
#include "net/hv_socket.h"
#include "net/reliable_udp.h"
#include "net/socket_table.h"
#include "net/winsock_layer.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "value/rvalue.h"

namespace {

// Inclusive upper bound: CreateServer accepts 1 to 1014 clients and raises an error from 1015 on.
constexpr int32_t kMaxServerClients = 1014;
// Option bits for network_send_raw. Each is valid alone, 0 means neither, and their combination,
// 3, is rejected.
constexpr int32_t kSendBinary = 1;
constexpr int32_t kSendText = 2;

// Frees the old value before writing the new one, so a handler can store a default and later
// overwrite it. Calling it several times on one result is fine.
void SetReal(RValue& result, double value)
{
    FreeRValue(&result);
    InitReal(result, value);
}

void SetString(RValue& result, const std::string& text)
{
    FreeRValue(&result);
    CreateStringRValue(&result, text.c_str());
}

// The bytes a send may take from a buffer: the first `size` of its data,
// never more than the buffer holds. False for an invalid buffer or a
// negative size.
bool SendBytes(int32_t bufferIndex, int32_t size, const uint8_t** bytes, int32_t* length)
{
    // The pointer handed back is the buffer's own memory, not a copy, so it must be used before
    // the buffer can be resized or freed. A request for 100 bytes from a 40-byte buffer gives a
    // length of 40, and the send goes ahead with those 40.
    IBuffer* buffer = GetBuffer(bufferIndex);
    if (!buffer || size < 0) return false;
    *bytes = buffer->data;
    *length = std::min(size, buffer->size);
    return true;
}

// The slot must already be reserved by AllocSocketSlot. From here on the table entry holds the
// socket, and the socket knows its own slot through id, which the create functions return to the
// script.
hvSocket* NewScriptSocket(int32_t kind, int32_t slot)
{
    auto* socket = new hvSocket(kind);
    socket->id = slot;
    // 65536 bytes hold any UDP datagram, whose 16-bit length field cannot exceed 65535.
    socket->receiveBuffer.resize(65536);
    SocketTable[slot].socket = socket;
    return socket;
}

// A new script socket of the given kind in a free slot; null, with the error
// raised, for Bluetooth or when every slot is taken.
hvSocket* CreateScriptSocket(int32_t kind)
{
    // Tested before a slot is reserved, so this refusal has nothing to give back.
    if (kind == eSocketType_bluetooth) {
        RaiseRuntimeError("Error: Bluetooth not yet implemented");
        return nullptr;
    }
    const int32_t slot = AllocSocketSlot();
    if (slot < 0) {
        RaiseRuntimeError("Cannot allocate any more sockets");
        return nullptr;
    }
    return NewScriptSocket(kind, slot);
}

// Only UDP and kinds 4 and 5 get an operating-system socket at this point. For the other kinds
// just the hvSocket and its slot are made here, and the script still receives a valid id to
// connect with.
void F_NetworkCreateSocket(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    const int32_t kind = HVGetInt32(args, 0);
    hvSocket* socket = CreateScriptSocket(kind);
    if (!socket) return;
    if (kind == eSocketType_udp)
        socket->CreateOSSocket();
    else if (kind == 4 || kind == 5)
        socket->MakeOSSocket();
    SetReal(result, socket->id);
}

// Unlike network_create_socket, this creates the operating-system socket for every kind, because
// the port has to be bound before the call returns. TCP, UDP and the WebSocket kinds get the
// configured variant, the rest a bare one.
void F_NetworkCreateSocketExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    const int32_t kind = HVGetInt32(args, 0);
    const int32_t port = HVGetInt32(args, 1);
    hvSocket* socket = CreateScriptSocket(kind);
    if (!socket) return;
    if (kind == eSocketType_tcp || kind == eSocketType_udp || kind == eSocketType_ws || kind == eSocketType_wss)
        socket->CreateOSSocket();
    else
        socket->MakeOSSocket();
    // Kind 3 skips the bind and succeeds without it. For the others a failed bind frees the socket
    // together with its slot, and the result stays -1.
    if (kind != 3 && socket->Bind(port) != 0) {
        FreeSocket(socket->id);
        return;
    }
    SetReal(result, socket->id);
}

// Shared by the framed and raw server functions; raw is passed on to the hvServer. All argument
// checks come before the slot is reserved, so those early returns need no cleanup.
void CreateServer(RValue& result, RValue* args, bool raw)
{
    SocketLock lock;
    SetReal(result, -1);
    const int32_t kind = HVGetInt32(args, 0);
    const int32_t port = HVGetInt32(args, 1);
    const int32_t maximum = HVGetInt32(args, 2);
    if (maximum > kMaxServerClients) {
        RaiseRuntimeError("Maximum number of clients for server must be less than %d on this platform",
                          kMaxServerClients);
        return;
    }
    if (maximum < 1) {
        RaiseRuntimeError("Maximum number of clients for server cannot be less than 1");
        return;
    }
    if (kind == eSocketType_bluetooth) {
        RaiseRuntimeError("Error: Bluetooth not yet implemented");
        return;
    }
    if (kind == eSocketType_wss) {
        RaiseRuntimeError("Error: WSS not yet implemented");
        return;
    }
    const int32_t slot = AllocSocketSlot();
    if (slot < 0) {
        RaiseRuntimeError("Cannot allocate anymore sockets");
        return;
    }
    auto* server = new hvServer(raw);
    // Start runs before the server is entered in the table. On failure the server is deleted and
    // the reserved entry is reset to its default state, which undoes the reservation without
    // leaving a dangling pointer in the slot.
    if (server->Start(kind, port, maximum) != 0) {
        delete server;
        SocketTable[slot] = SocketEntry{};
        return;
    }
    server->id = slot;
    // The listening socket carries the same id as its server, so both refer to one slot. It is
    // dereferenced only once Start has succeeded.
    server->listening->id = slot;
    SocketTable[slot].server = server;
    SetReal(result, slot);
}

void F_NetworkCreateServer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CreateServer(result, args, false);
}

void F_NetworkCreateServerRaw(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CreateServer(result, args, true);
}

// The socket a connect built-in acts on: negative ids raise; ids without a
// socket of their own give null.
hvSocket* ConnectTarget(RValue* args)
{
    // A negative id is reported as a script error, while one past the table or in an unused slot
    // just yields null, and the connect functions then return -1 quietly. The range test must stay
    // ahead of the table access.
    const int32_t id = HVGetInt32(args, 0);
    if (id < 0) {
        RaiseRuntimeError("Illegal socket index");
        return nullptr;
    }
    if (id >= kSocketTableSize || !SocketTable[id].inUse) return nullptr;
    return SocketTable[id].socket;
}

// The socket, address and port a connect built-in was given.
struct ConnectCall {
    hvSocket* socket;
    std::string url;
    int32_t port;
};

// Braced initialisation evaluates its items left to right, so the socket id is checked before the
// address and port are read. The address and port are fetched even when the socket turns out null;
// callers must test socket before using it.
ConnectCall ReadConnectCall(RValue* args)
{
    return ConnectCall{ConnectTarget(args), HVGetString(args, 1), HVGetInt32(args, 2)};
}

// Runs a connect with g_network_async_connect forced on, restoring it after.
int32_t ConnectAsync(hvSocket* socket, const std::string& url, int32_t port, bool handshake)
{
    // The flag is global and ConnectWrap takes no parameter for waiting, so it is switched just
    // for this call. Callers hold the SocketLock meanwhile, and the previous value is put back
    // because the script may have set it through network_set_config.
    const bool previous = g_network_async_connect;
    g_network_async_connect = true;
    const int32_t connected = socket->ConnectWrap(url, port, handshake);
    g_network_async_connect = previous;
    return connected;
}

// Returns ConnectWrap's own status, not the socket id. The asynchronous variants differ: they turn
// any status of 0 or more into the id.
void F_NetworkConnect(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    if (argc != 3) {
        RaiseRuntimeError("Illegal argument count");
        return;
    }
    const ConnectCall call = ReadConnectCall(args);
    if (call.socket) SetReal(result, call.socket->ConnectWrap(call.url, call.port, true));
}

void F_NetworkConnectAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    if (argc != 3) {
        RaiseRuntimeError("Illegal argument count");
        return;
    }
    const ConnectCall call = ReadConnectCall(args);
    // A result of 0 or more means the connect was started or finished, not necessarily that the
    // peer has answered. A negative status leaves the -1 stored above.
    if (call.socket && ConnectAsync(call.socket, call.url, call.port, true) >= 0) SetReal(result, call.socket->id);
}

void F_NetworkConnectRaw(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    const ConnectCall call = ReadConnectCall(args);
    if (!call.socket) return;
    // WebSocket kinds still go through ConnectWrap, with the engine handshake declined.
    if (call.socket->kind == eSocketType_ws || call.socket->kind == eSocketType_wss) {
        SetReal(result, call.socket->ConnectWrap(call.url, call.port, false));
        return;
    }
    // Plain sockets call Connect directly, bypassing ConnectWrap, so the flag is cleared by hand;
    // otherwise a value left by an earlier connect on this socket would carry over.
    call.socket->handshakeWanted = false;
    SetReal(result, call.socket->Connect(call.url, call.port));
}

void F_NetworkConnectRawAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    const ConnectCall call = ReadConnectCall(args);
    if (call.socket && ConnectAsync(call.socket, call.url, call.port, false) >= 0) SetReal(result, call.socket->id);
}

// Sends a buffer as one framed packet. On WebSocket kinds SendWS adds the header; on the others it
// is built here in front of a copy of the payload, so header and data leave in a single send.
void F_NetworkSendPacket(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    hvSocket* socket = SocketOfSlot(HVGetInt32(args, 0));
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!socket || !SendBytes(HVGetInt32(args, 1), HVGetInt32(args, 2), &bytes, &length)) return;
    if (socket->kind == eSocketType_ws || socket->kind == eSocketType_wss) {
        SetReal(result, socket->SendWS(bytes, length, true, false));
        return;
    }
    const size_t total = size_t(length) + kEnginePacketHeaderSize;
    // The buffer grows but does not shrink here, so later packets reuse it. It may be longer than
    // this packet, which is why total, not its size, is passed to the send.
    if (socket->sendBuffer.size() < total) socket->sendBuffer.resize(total);
    uint8_t* out = socket->sendBuffer.data();
    // The header is three little-endian 32-bit values: the magic, the header size and the payload
    // length without the header. The payload follows at offset 12, so kEnginePacketHeaderSize has
    // to agree with that offset. The length test avoids copying from a possibly null pointer for
    // an empty payload.
    WriteU32LE(out, kEnginePacketMagic);
    WriteU32LE(out + 4, kEnginePacketHeaderSize);
    WriteU32LE(out + 8, uint32_t(length));
    if (length > 0) std::memcpy(out + 12, bytes, size_t(length));
    if (g_NetworkDebugDump) {
        MainConsole->Output("WRI : ");
        DumpHex(out, int32_t(total));
    }
    // The count includes the header: a 20-byte payload behind the 12 header bytes gives 32 when
    // everything was sent.
    SetReal(result, double(socket->SendStream(out, total)));
}

void F_NetworkSendRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    // The options argument is optional and counts as 0 when absent. It is validated before the
    // socket lookup, so a bad value raises an error even for an unused id.
    const int32_t options = argc >= 4 ? HVGetInt32(args, 3) : 0;
    if (options == (kSendBinary | kSendText)) {
        RaiseRuntimeError("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    if (options < 0 || options > 3) {
        RaiseRuntimeError("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    hvSocket* socket = SocketOfSlot(HVGetInt32(args, 0));
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!socket || !SendBytes(HVGetInt32(args, 1), HVGetInt32(args, 2), &bytes, &length)) return;
    if (socket->kind == eSocketType_ws || socket->kind == eSocketType_wss) {
        // Only kSendText produces a text message; 0 and kSendBinary both send with the text flag
        // off.
        SetReal(result, socket->SendWS(bytes, length, false, options == kSendText));
        return;
    }
    // Past the WebSocket branch both option bits are errors, so only 0 reaches the stream send.
    if (options == kSendBinary) {
        RaiseRuntimeError("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return;
    }
    if (options == kSendText) {
        RaiseRuntimeError("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return;
    }
    SetReal(result, double(socket->SendStream(bytes, size_t(length))));
}

void F_NetworkSendBroadcast(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SocketLock lock;
    SetReal(result, -1);
    // The size is a fourth argument beyond the registered three.
    if (argc < 4) {
        RaiseRuntimeError("Illegal argument count");
        return;
    }
    const int32_t bufferIndex = HVGetInt32(args, 2);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    // A negative size is raised to 0 first, so SendBytes can fail here only because of the buffer,
    // which is what the error message names. A size of -5 therefore sends an empty datagram and
    // returns 0.
    if (!SendBytes(bufferIndex, std::max(HVGetInt32(args, 3), 0), &bytes, &length)) {
        RaiseRuntimeError("Illegal Buffer ID");
        return;
    }
    const int32_t id = HVGetInt32(args, 0);
    if (id < 0 || id >= kSocketTableSize || !SocketTable[id].inUse) return;
    hvSocket* socket = SocketOfSlot(id);
    if (!socket) return;
    // Broadcasts use a separate datagram socket, made on the first call and kept in the hvSocket
    // for later ones. This lets a socket of any kind broadcast without changing its main socket.
    if (socket->broadcastSocket == kOsInvalidSocket) {
        socket->broadcastSocket = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
        if (socket->broadcastSocket == kOsInvalidSocket) return;
        OsSocket_SetBroadcast(socket->broadcastSocket, true);
    }
    const int32_t port = HVGetInt32(args, 1);
    // Only the low 16 bits of the port count, so 65537 is sent to port 1.
    const int64_t sent = OsSocket_SendTo(socket->broadcastSocket, bytes, size_t(length),
                                         OsSocketAddress_IPv4(255, 255, 255, 255, uint16_t(port & 0xFFFF)));
    // Results tell the failures apart: -1 when nothing was attempted, -2 when the send failed, -3
    // when fewer bytes went than asked, otherwise the payload length.
    if (sent < 0) {
        PrintWinsockError();
        SetReal(result, -2);
    } else {
        SetReal(result, sent < length ? -3 : length);
    }
}

void SendUdp(RValue& result, RValue* args, bool raw)
{
    SocketLock lock;
    SetReal(result, -1);
    const int32_t id = HVGetInt32(args, 0);
    const std::string address = HVGetString(args, 1);
    const int32_t port = HVGetInt32(args, 2);
    hvSocket* socket = SocketOfSlot(id);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!socket || !SendBytes(HVGetInt32(args, 3), HVGetInt32(args, 4), &bytes, &length)) return;
    // Reliable delivery needs three things: a call that is not raw, a slot with a socket of its
    // own, and reliable switched on through network_set_config. Everything else is a plain
    // datagram, with the engine header unless raw.
    if (!raw && SocketTable[id].socket && socket->reliable)
        SetReal(result, ReliableUDP_Send(id, address, port, bytes, length));
    else
        SetReal(result, socket->SendUDP(address, port, bytes, length, !raw));
}

void F_NetworkSendUdp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SendUdp(result, args, false);
}

void F_NetworkSendUdpRaw(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SendUdp(result, args, true);
}

// Gives an empty string when the name does not resolve, so ip is read only after ResolveIPv4 has
// filled it. No SocketLock is taken, as no table entry is used here.
void F_NetworkResolve(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string name = HVGetString(args, 0);
    uint8_t ip[4];
    SetString(result, ResolveIPv4(name, ip) ? FormatIPv4(ip) : std::string());
}

void F_NetworkDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SocketLock lock;
    FreeSocket(HVGetInt32(args, 0));
}

// An id without a socket returns 0 here, not the -1 used by the send and connect functions. Times
// are in milliseconds, receive first and then send.
void F_NetworkSetTimeout(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SocketLock lock;
    SetReal(result, 0);
    hvSocket* socket = SocketOfSlot(HVGetInt32(args, 0));
    const int32_t readMs = HVGetInt32(args, 1);
    const int32_t writeMs = HVGetInt32(args, 2);
    if (socket) SetReal(result, socket->SetTimeouts(readMs, writeMs));
}

// Options 0 and 1 change settings shared by all sockets, with the value as second argument;
// without one, the setting stays as it is. Options 2 to 5 act on a single socket, whose id is the
// second argument, and an unusable id returns 0 without an error.
void F_NetworkSetConfig(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SocketLock lock;
    SetReal(result, 0);
    // A call without arguments becomes option -1, which falls through to the unknown-parameter
    // error.
    const int32_t option = argc >= 1 ? HVGetInt32(args, 0) : -1;
    const bool haveValue = argc >= 2;
    if (option == 0) {
        if (haveValue) g_NetworkConnectTimeoutMs = HVGetInt32(args, 1);
        return;
    }
    if (option == 1) {
        if (haveValue) g_network_async_connect = HVGetBool(args, 1);
        return;
    }
    if (option < 2 || option > 5) {
        SetReal(result, -1);
        RaiseRuntimeError("network_set_config : unknown parameter");
        return;
    }
    const int32_t id = haveValue ? HVGetInt32(args, 1) : -1;
    if (id < 0 || id >= kSocketTableSize || !SocketTable[id].inUse) return;
    SocketEntry& entry = SocketTable[id];
    // Option 4 is the one per-socket option a server accepts. The message table is indexed by
    // option minus 2, so option 5 picks entry 3, and the null entry at 2 belongs to option 4,
    // which this test keeps out.
    if (entry.server && option != 4) {
        static const char* const kServerErrors[] = {
            "unable to enable reliable UDP on a server it must be a socket",
            "unable to disable reliable UDP on a server it must be a socket",
            nullptr,
            "unable to set WS Protocol on a server it must be a socket",
        };
        RaiseRuntimeError("%s", kServerErrors[option - 2]);
        return;
    }
    hvSocket* socket = SocketOfSlot(id);
    if (!socket) return;
    switch (option) {
    case 2: socket->reliable = true; break;
    case 3: socket->reliable = false; break;
    case 4: SetReal(result, socket->SetAbortiveClose()); break;
    // Leaving out the third argument clears the sub-protocol, since an empty string means none.
    case 5: socket->subProtocol = argc >= 3 ? HVGetString(args, 2) : ""; break;
    }
}

} // namespace

// Empties the socket table before adding the functions, so it belongs at start-up, before any
// script socket exists. The last argument of each registration is its argument count.
void RegisterNetworkFunctions()
{
    SocketTable_Clear();
    AddBuiltinFunction("network_create_socket", F_NetworkCreateSocket, 1);
    AddBuiltinFunction("network_create_socket_ext", F_NetworkCreateSocketExt, 2);
    AddBuiltinFunction("network_create_server", F_NetworkCreateServer, 3);
    AddBuiltinFunction("network_create_server_raw", F_NetworkCreateServerRaw, 3);
    AddBuiltinFunction("network_connect", F_NetworkConnect, 3);
    AddBuiltinFunction("network_connect_raw", F_NetworkConnectRaw, 3);
    AddBuiltinFunction("network_connect_async", F_NetworkConnectAsync, 3);
    AddBuiltinFunction("network_connect_raw_async", F_NetworkConnectRawAsync, 3);
    AddBuiltinFunction("network_send_packet", F_NetworkSendPacket, 3);
    AddBuiltinFunction("network_send_raw", F_NetworkSendRaw, 3);
    AddBuiltinFunction("network_send_broadcast", F_NetworkSendBroadcast, 3);
    AddBuiltinFunction("network_send_udp", F_NetworkSendUdp, 5);
    AddBuiltinFunction("network_send_udp_raw", F_NetworkSendUdpRaw, 5);
    AddBuiltinFunction("network_resolve", F_NetworkResolve, 1);
    AddBuiltinFunction("network_destroy", F_NetworkDestroy, 1);
    AddBuiltinFunction("network_set_timeout", F_NetworkSetTimeout, 3);
    // Registered with -1 because the number of arguments varies from one to three by option; the
    // handler checks argc itself.
    AddBuiltinFunction("network_set_config", F_NetworkSetConfig, -1);
}
