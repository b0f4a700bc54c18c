/*
 * Carries one connection through its life: opening, the optional handshake, reading, splitting the
 * bytes into packets, sending and closing. ConnectWrap either waits for the result or, in
 * asynchronous mode, leaves flags that Tick works off until it posts one success or failure event.
 * Received bytes go through Unpack, which uses partialPacket to join packets split over several
 * reads, and then through HandOut to the owning server or directly to a data event. WebSocket
 * clients use a separate WebSocketClient object instead of mainSocket, so most paths branch on the
 * kind or on webSocket.
 */
#include "net/hv_socket.h"

#include <algorithm>
#include <cstring>

#include "core/debug_console.h"
#include "core/timing.h"
#include "net/hv_server.h"
#include "net/reliable_udp.h"
#include "net/socket_table.h"
#include "net/socket_types.h"
#include "net/winsock_layer.h"

namespace {

// Keeps the low 16 bits of the port, so 65537 becomes 1.
OsSocketAddress IPv4Address(const uint8_t ip[4], int32_t port)
{
    return OsSocketAddress_IPv4(ip[0], ip[1], ip[2], ip[3], static_cast<uint16_t>(port & 0xFFFF));
}

// Lets a waiting connect or handshake yield briefly instead of spinning.
void WaitReadable(OsSocketHandle socket, int milliseconds)
{
    OsPollEntry entry;
    entry.socket = socket;
    entry.wantRead = true;
    OsSocket_Poll(&entry, 1, milliseconds);
}

} // namespace

// Asks for readability instead of a byte count, because an empty datagram makes the socket
// readable while its count is zero.
bool DatagramWaiting(OsSocketHandle socket)
{
    OsPollEntry entry;
    entry.socket = socket;
    entry.wantRead = true;
    return OsSocket_Poll(&entry, 1, 0) == 1 && entry.readable;
}

hvSocket::hvSocket(int32_t socketKind) : kind(socketKind) {}

hvSocket::~hvSocket()
{
    OsSocket_Close(mainSocket);
    OsSocket_Close(broadcastSocket);
}

// Both WebSocket kinds run over a stream, so only the UDP kind asks for a datagram socket.
int32_t hvSocket::MakeOSSocket()
{
    mainSocket = OsSocket_Create(OsSocketFamily::IPv4,
                                 kind == eSocketType_udp ? OsSocketKind::Datagram : OsSocketKind::Stream);
    return mainSocket == kOsInvalidSocket ? -1 : 0;
}

// Does nothing when a descriptor already exists, so repeated calls keep the first one. It returns
// -1 for a kind that has no socket here or when none can be made; an option that cannot be set is
// logged and the socket is still kept with result 0.
int32_t hvSocket::CreateOSSocket()
{
    if (mainSocket != kOsInvalidSocket) return 0;
    const bool stream = kind == eSocketType_tcp || kind == eSocketType_ws || kind == eSocketType_wss;
    if (!stream && kind != eSocketType_udp) return -1;
    if (MakeOSSocket() != 0) {
        MainConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    if (stream) {
        if (OsSocket_SetNoDelay(mainSocket, true) != 0) {
            MainConsole->Output("Error (0x%8x): Could not set socket option\n", LastSocketErrorCode());
            return 0;
        }
        // With lingering off, closing returns at once and the system goes on sending what is
        // queued. SetAbortiveClose replaces this setting and therefore has to run later.
        if (OsSocket_SetLinger(mainSocket, false, 0) != 0) {
            MainConsole->Output("Error (0x%08x): Could not set socket option\n", LastSocketErrorCode());
            return 0;
        }
    }
    if (OsSocket_SetNonBlocking(mainSocket, true) != 0) {
        MainConsole->Output("Error: Can't put socket into ASYNC mode\n");
        return 0;
    }
    SetTimeouts(receiveTimeout, sendTimeout);
    return 0;
}

// The handle is reset after closing, so the destructor does not close the same descriptor again
// and later reads and sends see that there is none.
void hvSocket::CloseMain()
{
    OsSocket_Close(mainSocket);
    mainSocket = kOsInvalidSocket;
}

int32_t hvSocket::Bind(int32_t bindPort)
{
    return BindAddress(OsSocketAddress_Any(OsSocketFamily::IPv4, static_cast<uint16_t>(bindPort & 0xFFFF)));
}

// An address without a family stands for all local IPv4 addresses and keeps its port. The first
// attempt is made without address reuse; the option is set only after that fails, and before the
// second bind, since it has no effect on a bind already done.
int32_t hvSocket::BindAddress(const OsSocketAddress& address)
{
    const OsSocketAddress any =
        address.family == OsSocketFamily::None ? OsSocketAddress_Any(OsSocketFamily::IPv4, address.port) : address;
    int32_t result = OsSocket_Bind(mainSocket, any);
    if (result == 0) return 0;
    MainConsole->Output("Error (0x%8x): Can't bind port\n", LastSocketErrorCode());
    MainConsole->Output("Setting SO_REUSEADDR and retrying...");
    OsSocket_SetReuseAddress(mainSocket, true);
    result = OsSocket_Bind(mainSocket, any);
    if (result != 0) MainConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", LastSocketErrorCode());
    return result;
}

// Returns 0 when connected or, in asynchronous mode, when the attempt has merely started and Tick
// has to finish it. Each failure after the socket exists closes it, so a later call begins with a
// new one. A host that does not resolve fails before the address, port or socket is changed.
int32_t hvSocket::Connect(const std::string& host, int32_t connectPort)
{
    uint8_t ip[4];
    if (!ResolveIPv4(host, ip)) return -1;
    address = FormatIPv4(ip);
    port = connectPort;
    if (mainSocket == kOsInvalidSocket) {
        mainSocket = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Stream);
        if (mainSocket == kOsInvalidSocket) {
            MainConsole->Output("Error: Can't create socket\n");
            return -1;
        }
        // Sends on the connected socket are bounded in time like those of
        // every other socket, so a peer that stops reading cannot stall the game.
        SetTimeouts(receiveTimeout, sendTimeout);
    }
    OsSocket_SetNoDelay(mainSocket, true);
    SetAbortiveClose();
    // Has to come before the connect call: a blocking socket would sit in it for as long as the
    // system likes, and neither the time-out below nor the asynchronous mode would work.
    if (OsSocket_SetNonBlocking(mainSocket, true) != 0) MainConsole->Output("ioctlsocket failed with error: %ld\n", -1L);

    const int started = OsSocket_Connect(mainSocket, IPv4Address(ip, connectPort));
    if (started < 0) {
        MainConsole->Output("Error (0x%8x): Could not set socket option\n", LastSocketErrorCode());
        CloseMain();
        return -1;
    }
    // The socket stays non-blocking in this mode. The blocking path below switches it back once
    // the connection stands.
    if (g_network_async_connect) {
        connecting = true;
        connectStart = Timing_Time();
        return 0;
    }
    OsPollEntry entry;
    entry.socket = mainSocket;
    entry.wantRead = true;
    entry.wantWrite = true;
    // A result of 0 means the connection was made at once and needs no wait. A positive one means
    // it is under way, so the poll waits for it up to the time-out.
    const int ready = started == 0 ? 1 : OsSocket_Poll(&entry, 1, g_NetworkConnectTimeoutMs);
    if (ready > 0) {
        // The poll also wakes for a refused connection, so being ready proves nothing yet; the
        // connect result decides.
        if (OsSocket_ConnectResult(mainSocket) == 0) {
            OsSocket_SetNonBlocking(mainSocket, false);
            return 0;
        }
        MainConsole->Output("Socket error connecting\n");
    } else {
        MainConsole->Output("Socket timeout connecting\n");
    }
    CloseMain();
    return -1;
}

// Returns 1 for connected, -1 for failed and 0 while still pending, without waiting. A failed
// entry counts as finished too, so that a refusal is noticed now and not at the time-out.
int32_t hvSocket::ConnectPoll()
{
    OsPollEntry entry;
    entry.socket = mainSocket;
    entry.wantWrite = true;
    if (OsSocket_Poll(&entry, 1, 0) <= 0 || !(entry.writable || entry.failed)) return 0;
    return OsSocket_ConnectResult(mainSocket) == 0 ? 1 : -1;
}

bool hvSocket::TimedOut(int64_t start) const
{
    // The limit is in milliseconds and the clock in microseconds. The product is formed in 64 bits
    // because 3,000,000 ms times 1000 is 3,000,000,000, more than an int32_t holds. Reaching the
    // limit exactly does not count as timed out.
    return Timing_Time() - start > int64_t(g_NetworkConnectTimeoutMs) * 1000;
}

// Both fields change together because Tick uses webSocket without a null test while
// openingWebSocket is set.
void hvSocket::DropWebSocket()
{
    webSocket.reset();
    openingWebSocket = false;
}

// Returns 0 for success, which in asynchronous mode means started, and a negative value for
// failure. The URL is parsed before anything is opened, so a bad one leaves the stored address,
// port and handshake flag as they were.
int32_t hvSocket::ConnectWrap(const std::string& target, int32_t connectPort, bool handshake)
{
    const bool webSocketKind = kind == eSocketType_ws || kind == eSocketType_wss;
    if (webSocketKind) {
        std::string error;
        WebSocketUrl parsed;
        if (!ParseWebSocketUrl(target, kind == eSocketType_wss ? kWebSocketSchemeWss : kWebSocketSchemeWs, parsed,
                               error)) {
            MainConsole->Output("Unable to parse WebSocket URL '%s'\n", target.c_str());
            return -1;
        }
        if (kind == eSocketType_wss && parsed.scheme == kWebSocketSchemeWs) {
            MainConsole->Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n",
                                target.c_str());
            parsed.scheme = kWebSocketSchemeWss;
            // A plain URL with port 80 moves to 443 along with its scheme, while one with port
            // 8080 keeps it. A connectPort other than 0 replaces either in the next step.
            if (parsed.port == 80) parsed.port = 443;
        }
        if (connectPort != 0) parsed.port = uint16_t(connectPort & 0xFFFF);
        url = parsed;
        address = url.host;
        port = url.port;
    }
    handshakeWanted = handshake;
    // Set here for the WebSocket paths; Connect sets it again when it starts an asynchronous
    // attempt.
    connectStart = Timing_Time();
    if (webSocketKind) {
        webSocket = std::make_unique<WebSocketClient>(id, url, subProtocol);
        openingWebSocket = true;
    } else {
        const int32_t result = Connect(target, connectPort);
        if (result != 0) {
            MainConsole->Output("Socket ConnectWrap failed error:%d\n", result);
            return result > 0 ? -1 : result;
        }
    }
    if (g_network_async_connect) {
        MainConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                            handshake ? 1 : 0, id);
        return 0;
    }
    if (webSocketKind) {
        MainConsole->Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", id,
                            url.host.c_str());
        int32_t status = 0;
        // Waits in slices of 50 ms and polls the servers in between. The peer may be a server of
        // this same process, which accepts and answers only when polled, so without this the wait
        // would end in a time-out.
        while (status == 0 && !TimedOut(connectStart)) {
            status = webSocket->WaitOpen(50);
            PollAllServers();
        }
        openingWebSocket = false;
        // Status 1 means open. A status still at 0 ran out of time, and it is treated like a
        // reported failure.
        if (status != 1) {
            DropWebSocket();
            return -1;
        }
    }
    if (handshake) {
        handshakeStep = 0;
        // Drives the same steps that Tick takes once per call: 2 ends with success, 0 with failure
        // and 1 asks for another round. The loop is bounded because each waiting step has its own
        // time-out. Polling the servers again lets one in this process send its greeting and
        // answer.
        for (;;) {
            const int32_t step = ProcessZKTHandshake();
            if (step == 2) break;
            if (step == 0) {
                DropWebSocket();
                CloseMain();
                return -1;
            }
            PollAllServers();
            if (!webSocket) WaitReadable(mainSocket, 1);
        }
    }
    MainConsole->Output("Socket(%d): Synchronous connection completed\n", id);
    return 0;
}

// Returns 2 when n bytes were read, 1 when they are not there yet and 0 on failure. On a stream
// nothing is taken until all n have arrived: with 7 of 12 bytes waiting it returns 1 and the 7
// stay queued, and bytes beyond n are left for the next read. On a WebSocket a single message has
// to match n exactly, and one of another length is used up and fails.
int32_t hvSocket::ReadExact(uint8_t* destination, int32_t n)
{
    if (kind == eSocketType_ws || kind == eSocketType_wss) {
        const uint8_t* message = nullptr;
        size_t length = 0;
        bool text = false;
        if (!webSocket || !webSocket->Receive(&message, &length, &text)) return 1;
        if (length != size_t(n)) return 0;
        std::memcpy(destination, message, length);
        return 2;
    }
    const int64_t waiting = OsSocket_BytesWaiting(mainSocket);
    if (waiting < 0) return 0;
    if (waiting < n) return 1;
    return OsSocket_Recv(mainSocket, destination, size_t(n)) == n ? 2 : 0;
}

// Resumable: handshakeStep holds the progress between calls, and callers set it to 0 before the
// first one. It returns 1 to be called again, 2 when done and 0 on failure. It cleans up nothing
// itself, so the caller closes the connection. The steps run 0, 1, 3.
int32_t hvSocket::ProcessZKTHandshake()
{
    switch (handshakeStep) {
    case 0: {
        stepStart = Timing_Time();
        if (!handshakeWanted) {
            MainConsole->Output("ProcessZKTHandshake shouldn't happen %d\n", id);
            return 2;
        }
        MainConsole->Output("Starting ZKT handshake for socket(%d) at t=%lld\n", id, static_cast<long long>(stepStart));
        handshakeStep = 1;
        return 1;
    }
    case 1: {
        uint8_t greeting[kHandshakeGreetingSize];
        const int32_t read = ReadExact(greeting, int32_t(kHandshakeGreetingSize));
        // A greeting of the right length but the wrong content falls through to the read != 1 test
        // and fails there, as does a read error.
        if (read == 2 && std::memcmp(greeting, kHandshakeGreeting, kHandshakeGreetingSize) == 0) {
            uint8_t reply[16];
            for (int i = 0; i < 4; ++i) WriteU32LE(reply + 4 * i, kHandshakeReply[i]);
            if (kind == eSocketType_ws || kind == eSocketType_wss)
                SendWS(reply, sizeof(reply), false, false);
            else
                SendStream(reply, sizeof(reply));
            MainConsole->Output("Socket(%d): Handshake step 1 completed.\n", id);
            // The time is taken anew for the second wait, so a slow handshake may last up to about
            // twice the connect time-out in total.
            stepStart = Timing_Time();
            handshakeStep = 3;
            return 1;
        }
        if (read != 1) {
            MainConsole->Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", id);
            return 0;
        }
        const int64_t now = Timing_Time();
        if (TimedOut(stepStart)) {
            MainConsole->Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", id,
                                static_cast<long long>(stepStart), static_cast<long long>(now));
            return 0;
        }
        return 1;
    }
    // Waits for the three words the server sends once it accepts the reply. As in step 1, wrong
    // words fail at once and missing bytes fail only after the time-out.
    case 3: {
        uint8_t answer[12];
        const int32_t read = ReadExact(answer, sizeof(answer));
        if (read == 2) {
            const uint32_t w0 = ReadU32LE(answer), w1 = ReadU32LE(answer + 4), w2 = ReadU32LE(answer + 8);
            if (w0 == kHandshakeAnswer[0] && w1 == kHandshakeAnswer[1] && w2 == kHandshakeAnswer[2]) {
                MainConsole->Output("ProcessZKTHandshakeData2 returning true %d\n", id);
                MainConsole->Output("Socket(%d): Handshake completed.\n", id);
                return 2;
            }
            MainConsole->Output("ProcessZKTHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(w0), int32_t(w1),
                                int32_t(w2));
        }
        if (read != 1) {
            MainConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", id);
            return 0;
        }
        const int64_t now = Timing_Time();
        if (TimedOut(stepStart)) {
            MainConsole->Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", id,
                                static_cast<long long>(stepStart), static_cast<long long>(now));
            return 0;
        }
        return 1;
    }
    default:
        return 1;
    }
}

// Finishes asynchronous attempts. The connecting and openingWebSocket phases come before the
// handshake, so a connection that completes now starts its handshake in the same call. Each path
// clears its flag before it posts, so an attempt ends in one event: success after the last wanted
// phase, or failure from the phase that broke.
void hvSocket::Tick()
{
    if (connecting) {
        const int32_t polled = ConnectPoll();
        if (polled == 0) {
            // The time is looked at only while the attempt is still pending, so a connection that
            // completes late but before this check counts as made.
            if (TimedOut(connectStart)) {
                MainConsole->Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", id,
                                    static_cast<long long>(connectStart), static_cast<long long>(Timing_Time()));
                connecting = false;
                CloseMain();
                PostNetworkNonBlockingEvent(id, false);
            }
        } else if (polled < 0) {
            connecting = false;
            CloseMain();
            PostNetworkNonBlockingEvent(id, false);
        } else {
            connecting = false;
            if (handshakeWanted) {
                handshakeStep = 0;
                handshaking = true;
            } else {
                PostNetworkNonBlockingEvent(id, true);
            }
        }
    }
    if (openingWebSocket) {
        // The status is read once into a local because DropWebSocket destroys the object it came
        // from.
        const int32_t status = webSocket->Status();
        if (status == 0 && TimedOut(connectStart)) {
            MainConsole->Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", id,
                                static_cast<long long>(connectStart), static_cast<long long>(Timing_Time()));
            DropWebSocket();
            PostNetworkNonBlockingEvent(id, false);
        } else if (status == 1) {
            openingWebSocket = false;
            if (handshakeWanted) {
                handshakeStep = 0;
                handshaking = true;
            } else {
                PostNetworkNonBlockingEvent(id, true);
            }
        } else if (status == 2) {
            DropWebSocket();
            PostNetworkNonBlockingEvent(id, false);
        }
    }
    if (handshaking) {
        const int32_t step = ProcessZKTHandshake();
        if (step == 0) {
            DropWebSocket();
            handshaking = false;
            CloseMain();
            PostNetworkNonBlockingEvent(id, false);
        } else if (step == 2) {
            handshaking = false;
            PostNetworkNonBlockingEvent(id, true);
        }
    }
}

// Handles all messages at hand and returns false only when there was none. A framed packet may
// span several messages, so an incomplete piece is kept in partialPacket and put in front of the
// next one.
bool hvSocket::ReceiveWebSocketMessages()
{
    static const char kDropped[] = "Got a WebSocket message, but UnpackZKT() didn't like it, dropping!\n";
    const uint8_t* message = nullptr;
    size_t length = 0;
    bool text = false;
    if (!webSocket || !webSocket->Receive(&message, &length, &text)) return false;
    do {
        std::vector<uint8_t> piece;
        // Swapping with the empty vector takes the kept bytes and clears partialPacket in one
        // step.
        if (!partialPacket.empty()) piece.swap(partialPacket);
        piece.insert(piece.end(), message, message + length);
        const int32_t messageType = text ? 2 : 1;
        // Stays 0 for a message without a known header. The third word counts the payload in an
        // engine packet but the whole packet in a debugger one, so the header size is added to the
        // first only.
        uint64_t total = 0;
        if (piece.size() >= 12) {
            const uint32_t w0 = ReadU32LE(piece.data()), w1 = ReadU32LE(piece.data() + 4),
                           w2 = ReadU32LE(piece.data() + 8);
            if (w0 == kEnginePacketMagic && w1 == kEnginePacketHeaderSize) total = uint64_t(kEnginePacketHeaderSize) + w2;
            if (w0 == kDebugPacketMagic && w1 == kDebugPacketHeaderWord) total = w2;
        }
        if (piece.empty()) {
            MainConsole->Output("%s", kDropped);
        } else if (total > kMaxFramedPacketSize) {
            // A packet no message run could complete is not kept waiting.
            MainConsole->Output("%s", kDropped);
        } else if (total > piece.size()) {
            // With a total of 112 and 60 bytes at hand, the 60 are kept; a next message of 52
            // bytes completes the packet.
            partialPacket.swap(piece);
            MainConsole->Output("%s", kDropped);
        } else {
            // A total below 12 is no usable packet length, as with the 0 of an unframed message,
            // so the whole piece is posted.
            PostData(piece.data(), int32_t(total >= 12 ? total : piece.size()), messageType);
        }
    } while (webSocket && webSocket->Receive(&message, &length, &text));
    return true;
}

// Reads what is waiting and passes it on. The server calls this for readable sockets and takes
// false as the loss of the client, so true is returned whenever bytes were read, even if they did
// not complete a packet.
bool hvSocket::ReceiveStream(hvServer* owner)
{
    if (!owner && (kind == eSocketType_ws || kind == eSocketType_wss)) return ReceiveWebSocketMessages();
    if (mainSocket == kOsInvalidSocket) return false;
    const int64_t waiting = OsSocket_BytesWaiting(mainSocket);
    // On a readable stream, zero waiting bytes mean that the peer has closed, and a negative count
    // is an error.
    if (waiting <= 0) return false;
    if (size_t(waiting) > receiveBuffer.size()) receiveBuffer.resize(size_t(waiting) + 16384);
    size_t got = 0;
    // The amount is fixed before the loop, so a peer that keeps sending cannot hold the caller
    // here. An error after some bytes still lets those be handled.
    while (got < size_t(waiting)) {
        const int64_t received = OsSocket_Recv(mainSocket, receiveBuffer.data() + got, size_t(waiting) - got);
        if (received <= 0) break;
        got += size_t(received);
    }
    if (got == 0) return false;

    if (owner && kind == eSocketType_ws) {
        // Until the upgrade is done the bytes are an HTTP request and not frames, so they skip
        // both the frame decoder and Unpack.
        if (state == SocketState_AwaitingUpgrade) {
            HandOut(receiveBuffer.data(), got, owner, 0);
            return true;
        }
        // A read may end in the middle of a frame, so new bytes go behind those left from earlier
        // reads.
        partialFrame.insert(partialFrame.end(), receiveBuffer.data(), receiveBuffer.data() + got);
        size_t offset = 0;
        const uint8_t* message = nullptr;
        size_t length = 0;
        bool text = false;
        // One read can hold several frames. The drop mark is tested before each, since handling
        // the previous one may have made the server let go of this client.
        while (!dropRequested && DecodeWSFrames(offset, &message, &length, &text)) {
            Unpack(message, length, owner, text ? 2 : 1);
        }
        return true;
    }
    Unpack(receiveBuffer.data(), got, owner, 0);
    return true;
}

// With an owner the piece goes through the server's state checks; without one this is a connecting
// socket, and the data event is posted directly.
void hvSocket::HandOut(const uint8_t* bytes, size_t length, hvServer* owner, int32_t messageType)
{
    if (owner)
        owner->DispatchPacket(this, bytes, int32_t(length), messageType);
    else
        PostData(bytes, int32_t(length), messageType);
}

// Cuts a run of bytes into framed packets and hands them out in order. With packets of 40 bytes
// and 100 bytes at hand, two are handed out and the last 20, if they begin with a full header,
// wait in partialPacket. Bytes that do not begin with a known header have no length to cut by and
// are handed out as one piece.
void hvSocket::Unpack(const uint8_t* bytes, size_t length, hvServer* owner, int32_t messageType)
{
    std::vector<uint8_t> joined;
    const uint8_t* p = bytes;
    size_t n = length;
    if (!partialPacket.empty()) {
        // The swap empties partialPacket and leaves p pointing into joined. The assign further
        // down can then refill partialPacket without reading from its own storage.
        joined.swap(partialPacket);
        joined.insert(joined.end(), bytes, bytes + length);
        p = joined.data();
        n = joined.size();
    }
    // Handing out a packet may drop the client, and the packets behind it are then not handled.
    while (n > 0 && !dropRequested) {
        if (n >= 12) {
            const uint32_t w0 = ReadU32LE(p), w1 = ReadU32LE(p + 4), w2 = ReadU32LE(p + 8);
            const bool engine = w0 == kEnginePacketMagic && w1 == kEnginePacketHeaderSize;
            const bool debug = w0 == kDebugPacketMagic && w1 == kDebugPacketHeaderWord;
            if (engine || debug) {
                // Added in 64 bits: a payload size of 0xFFFFFFFF would wrap round to a small total
                // in 32 bits and pass the range test.
                const uint64_t total = engine ? uint64_t(kEnginePacketHeaderSize) + w2 : uint64_t(w2);
                // A packet that cannot be told apart from the rest of the stream
                // (shorter than its header, or larger than any packet the engine
                // takes) ends the unpacking: the bytes read are dropped.
                if (total < 12 || total > kMaxFramedPacketSize) {
                    MainConsole->Output("Socket(%d): packet size %llu out of range, dropping %llu bytes\n", id,
                                        static_cast<unsigned long long>(total), static_cast<unsigned long long>(n));
                    return;
                }
                if (n < total) {
                    partialPacket.assign(p, p + n);
                    return;
                }
                HandOut(p, size_t(total), owner, messageType);
                p += total;
                n -= size_t(total);
                continue;
            }
        }
        HandOut(p, n, owner, messageType);
        return;
    }
}

// Reads until the queue is empty, with the same test for empty datagrams as the server's loop.
// Here an empty one is passed on too, as a piece of length 0. The address and port fields take the
// sender of each IPv4 datagram, so they describe the latest one.
void hvSocket::ReceiveDatagrams()
{
    if (mainSocket == kOsInvalidSocket) return;
    for (;;) {
        const int64_t waiting = OsSocket_BytesWaiting(mainSocket);
        if (waiting < 0 || (waiting == 0 && !DatagramWaiting(mainSocket))) return;
        if (size_t(waiting) > receiveBuffer.size()) receiveBuffer.resize(receiveBuffer.size() + 32768);
        OsSocketAddress from;
        const int64_t received = OsSocket_RecvFrom(mainSocket, receiveBuffer.data(), receiveBuffer.size(), &from);
        if (received < 0) return;
        if (from.family == OsSocketFamily::IPv4) {
            address = FormatIPv4(from.bytes);
            port = from.port;
        }
        if (reliable)
            ReliableUDP_Receive(this, receiveBuffer.data(), int32_t(received));
        else
            PostData(receiveBuffer.data(), int32_t(received), 0);
    }
}

// The common end of the receive paths that lead to a data event. It works on its own copy of the
// bytes and removes an engine header if there is one; debugger headers and unframed data stay as
// they are.
void hvSocket::PostData(const uint8_t* bytes, int32_t length, int32_t messageType)
{
    if (length < 0) return;
    if (g_NetworkDebugDump) {
        MainConsole->Output("RCV : ");
        DumpHex(bytes, length);
    }
    copyBuffer.assign(bytes, bytes + length);
    const uint8_t* payload = copyBuffer.data();
    int32_t size = length;
    if (length >= 12 && ReadU32LE(payload) == kEnginePacketMagic && ReadU32LE(payload + 4) == kEnginePacketHeaderSize) {
        // The announced size is taken only as far as the bytes at hand reach.
        size = int32_t(std::min<uint64_t>(ReadU32LE(payload + 8), uint64_t(length - 12)));
        payload += 12;
    }
    PostNetworkDataEvent(id, payload, size, messageType);
}

// Passes on the count from the system, which may be less than length, so callers compare it with
// what they wanted to send.
int64_t hvSocket::SendStream(const uint8_t* bytes, size_t length)
{
    if (mainSocket == kOsInvalidSocket) return -1;
    return OsSocket_Send(mainSocket, bytes, length);
}

// Serves both ends of a WebSocket: a client accepted by a server builds its frame here and sends
// it over mainSocket, while a connecting socket leaves the framing to its WebSocketClient. The
// result is the payload length without the header, or -1, and a partly sent frame counts as
// failure.
int32_t hvSocket::SendWS(const uint8_t* bytes, int32_t length, bool withHeader, bool text)
{
    if (length < 0 || (!server && !webSocket)) return -1;
    std::vector<uint8_t> message;
    if (withHeader) {
        message.resize(12 + size_t(length));
        WriteU32LE(message.data(), kEnginePacketMagic);
        WriteU32LE(message.data() + 4, kEnginePacketHeaderSize);
        WriteU32LE(message.data() + 8, uint32_t(length));
        if (length > 0) std::memcpy(message.data() + 12, bytes, size_t(length));
        bytes = message.data();
    }
    const size_t messageLength = size_t(length) + (withHeader ? 12 : 0);
    if (!server) return webSocket->Send(bytes, messageLength, text) ? length : -1;
    sendBuffer.clear();
    // In the first byte of a frame 0x80 marks the final fragment, and the low bits give the type:
    // 1 for text, 2 for binary.
    WsAppendFrame(sendBuffer, text ? 0x81 : 0x82, bytes, messageLength, nullptr);
    return SendStream(sendBuffer.data(), sendBuffer.size()) == int64_t(sendBuffer.size()) ? length : -1;
}

// Returns the bytes sent including the header, so 20 bytes with a header give 32. Failures are -1
// for a negative length or an unresolved host, -2 for a send error and -3 for a short send.
int32_t hvSocket::SendUDP(const std::string& host, int32_t toPort, const uint8_t* bytes, int32_t length,
                          bool withHeader)
{
    if (length < 0) return -1;
    const size_t total = size_t(length) + (withHeader ? 12 : 0);
    // The buffer only grows here and may hold older bytes behind this message, which is why total
    // and not its size is given to the send.
    if (sendBuffer.size() < total) sendBuffer.resize(total);
    uint8_t* out = sendBuffer.data();
    if (withHeader) {
        WriteU32LE(out, kEnginePacketMagic);
        WriteU32LE(out + 4, kEnginePacketHeaderSize);
        WriteU32LE(out + 8, uint32_t(length));
        out += 12;
    }
    if (length > 0) std::memcpy(out, bytes, size_t(length));
    uint8_t ip[4];
    if (!ResolveIPv4(host, ip)) return -1;
    const int64_t sent = OsSocket_SendTo(mainSocket, sendBuffer.data(), total, IPv4Address(ip, toPort));
    if (sent < 0) {
        PrintWinsockError();
        return -2;
    }
    // The cast is sound only because negative results have returned above; -1 as a size_t would be
    // a huge number.
    return size_t(sent) < total ? -3 : int32_t(total);
}

// The values are stored before the system calls, so a socket created later by CreateOSSocket or
// Connect gets them too. The first call that fails gives the result.
int32_t hvSocket::SetTimeouts(int32_t receiveMs, int32_t sendMs)
{
    receiveTimeout = receiveMs;
    sendTimeout = sendMs;
    const int32_t result = OsSocket_SetReceiveTimeout(mainSocket, receiveMs);
    if (result != 0) return result;
    return OsSocket_SetSendTimeout(mainSocket, sendMs);
}

int32_t hvSocket::SetAbortiveClose()
{
    // Lingering on with a time of zero makes closing discard unsent data and reset the connection,
    // so the port is not held by a finished connection.
    const int32_t result = OsSocket_SetLinger(mainSocket, true, 0);
    if (result != 0) MainConsole->Output("Error (0x%08x): Could not set socket option\n", LastSocketErrorCode());
    return result;
}

// Fills the printable address and the remote port from the peer stored by Accept. For another
// address family both fields keep their values.
void hvSocket::UpdatePeerAddress()
{
    if (peerAddress.family != OsSocketFamily::IPv4) return;
    address = FormatIPv4(peerAddress.bytes);
    otherPort = peerAddress.port;
}
