// One connection end: a script's TCP or UDP socket, a server's listening
// socket, or a client a server accepted. It owns the operating-system
// socket and the buffers bytes arrive and leave in, splits received streams
// into the engine's framed packets, runs the client side of the engine
// handshake, and connects with or without waiting. Every operation runs on
// the main thread under the SocketMutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/websocket_client.h"
#include "net/websocket_frames.h"
#include "platform/socket/os_socket.h"

class hvServer;

class hvSocket {
public:
    explicit hvSocket(int32_t kind);
    ~hvSocket();
    hvSocket(const hvSocket&) = delete;
    hvSocket& operator=(const hvSocket&) = delete;

    OsSocketHandle mainSocket = kOsInvalidSocket;
    OsSocketHandle broadcastSocket = kOsInvalidSocket;
    int32_t kind = 0;
    OsSocketAddress peerAddress;  // the accepted peer (accepted clients)
    int32_t state = 0;            // SocketState
    bool connecting = false;      // a connect that did not wait is pending
    bool openingWebSocket = false;
    bool handshakeWanted = false;
    bool handshaking = false;     // the engine handshake runs from the frame tick
    bool reliable = false;        // reliable UDP on
    int32_t handshakeStep = 0;    // 0 start, 1 awaiting the greeting, 3 awaiting the answer
    int64_t stepStart = 0;
    int64_t connectStart = 0;    // a connect's start; an accepted client's accept time
    std::vector<uint8_t> receiveBuffer;
    std::vector<uint8_t> sendBuffer;
    std::vector<uint8_t> copyBuffer;
    std::vector<uint8_t> partialPacket;  // start of a framed packet whose rest has not arrived
    std::vector<uint8_t> partialFrame;   // start of a WebSocket frame (server side)
    int32_t id = -1;
    std::string address;                 // dotted quad of the peer or of the last sender
    int32_t port = 0;
    int32_t otherPort = 0;
    int32_t receiveTimeout = 120;
    int32_t sendTimeout = 120;
    std::string subProtocol;             // WebSocket sub-protocol; empty for none
    WebSocketUrl url;                    // the parsed URL of a ws or wss connect
    std::unique_ptr<WebSocketClient> webSocket;
    hvServer* server = nullptr;          // the server that accepted this socket
    WsMessageDecoder wsDecoder;          // fragments of a WebSocket message (server side)
    // Set by the server when it drops this client while handing out its
    // bytes: the rest is not handed out, and the server frees the client
    // once the read returns.
    bool dropRequested = false;
    // Set on the debugger server's listening socket and its client: the
    // client has no socket-table slot and its debugger packets go to the
    // debugger link.
    bool debugger = false;

    // A socket of the kind configured as servers configure theirs (Nagle
    // off, linger off, non-blocking, time-outs): stream for kinds 0, 6 and
    // 7, datagram for 1. -1 for other kinds or a failed creation, else 0.
    int32_t CreateOSSocket();
    // A bare socket: datagram for kind 1, stream for every other kind.
    int32_t MakeOSSocket();
    void CloseMain();

    // Binds to the port on all local addresses, retrying once with address
    // reuse; the last bind result.
    int32_t Bind(int32_t port);
    // The same on one local address (family None: all local addresses).
    int32_t BindAddress(const OsSocketAddress& address);
    // Resolves and connects (waiting unless g_network_async_connect): 0 on
    // success or when the connect goes on in the background, else negative.
    int32_t Connect(const std::string& host, int32_t port);
    // 1 connected, -1 failed, 0 still pending.
    int32_t ConnectPoll();
    // Connect plus the engine handshake when wanted, with or without waiting.
    int32_t ConnectWrap(const std::string& url, int32_t port, bool handshake);
    // One step of the client side of the handshake: 0 failed, 1 in progress, 2 done.
    int32_t ProcessZKTHandshake();
    // 2 when n bytes were read, 1 while they have not all arrived, 0 on a mismatch.
    int32_t ReadExact(uint8_t* destination, int32_t n);

    // Per-frame progress of a pending connect and handshake.
    void Tick();
    // Reads the waiting bytes and hands out their pieces (to the server's
    // dispatch or as data events); false when nothing was waiting.
    bool ReceiveStream(hvServer* owner);
    // Reads every waiting datagram.
    void ReceiveDatagrams();
    // Delivers one received piece as a Networking data event, without its
    // engine header when it has one. `messageType` is 0 for none.
    void PostData(const uint8_t* bytes, int32_t length, int32_t messageType);

    // One stream send of the bytes: the count sent, or -1.
    int64_t SendStream(const uint8_t* bytes, size_t length);
    // One WebSocket message: the length given, or -1.
    int32_t SendWS(const uint8_t* bytes, int32_t length, bool withHeader, bool text);
    // One datagram to the address: its length (header included) when all
    // went, -3 when fewer bytes went, -2 when the send failed, -1 when the
    // address does not resolve.
    int32_t SendUDP(const std::string& host, int32_t port, const uint8_t* bytes, int32_t length, bool withHeader);
    int32_t SetTimeouts(int32_t receiveMs, int32_t sendMs);
    int32_t SetAbortiveClose();
    void UpdatePeerAddress();
    // Whether more than the connect time-out has passed since `start`.
    bool TimedOut(int64_t start) const;

    // Splits a run of received bytes (after any stored partial packet) into
    // framed packets and hands each piece out.
    void Unpack(const uint8_t* bytes, size_t length, hvServer* owner, int32_t messageType);
    // Takes the next whole WebSocket message from the partial frame store,
    // reading from `offset` on (server side): true with one message (valid
    // until the store changes); false when no further message can be taken,
    // with the undecoded rest kept for the next read.
    bool DecodeWSFrames(size_t& offset, const uint8_t** message, size_t* length, bool* text);

private:
    void HandOut(const uint8_t* bytes, size_t length, hvServer* owner, int32_t messageType);
    bool ReceiveWebSocketMessages();
    void DropWebSocket();
};

// Whether a datagram (possibly an empty one) waits on the socket; the count
// of waiting bytes cannot tell an empty datagram from none.
bool DatagramWaiting(OsSocketHandle socket);
