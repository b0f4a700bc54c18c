// The WebSocket client of ws and wss sockets: the URL parser, and a client
// that connects (over TLS for wss, verifying the server's certificate),
// sends the HTTP upgrade request, checks the answer, then exchanges
// messages. It runs on the main thread without blocking: every call
// advances the connection as far as it can go without waiting (only the
// name lookup at creation waits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/websocket_frames.h"
#include "platform/socket/os_socket.h"
#include "platform/socket/os_tls.h"

constexpr int32_t kWebSocketSchemeWs = 0;
constexpr int32_t kWebSocketSchemeWss = 1;

struct WebSocketUrl {
    int32_t scheme = kWebSocketSchemeWs;
    std::string host;
    uint16_t port = 80;
    std::string path = "/";
};

// Parses "[ws|wss://]host[:port][/path]"; false with the error
// "Invalid WebSocket URL '<text>'" for anything else.
bool ParseWebSocketUrl(const std::string& text, int32_t defaultScheme, WebSocketUrl& out, std::string& error);

class WebSocketClient {
public:
    // Starts opening at once; failures leave the client failed.
    WebSocketClient(int32_t socketId, const WebSocketUrl& url, const std::string& subProtocol);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // 0 opening, 1 open, 2 failed.
    int32_t Status();
    // Waits up to the time (negative: no limit): 1 open, 2 failed, 0 time-out.
    int32_t WaitOpen(int32_t milliseconds);
    // Queues one message and sends what the connection takes now; false
    // when the client is not open or is closed.
    bool Send(const uint8_t* bytes, size_t length, bool text);
    // One whole received message; its bytes stay valid until the next call.
    bool Receive(const uint8_t** bytes, size_t* length, bool* text);
    bool IsClosed() const { return closed_; }

private:
    enum class Phase { Connecting, TlsHandshake, Requesting, ReadingResponse, Open, Failed };

    void Advance();
    bool StartNextAddress();
    void Fail();
    void CloseHandles();
    void LoseConnection();
    bool Flush();
    void ReadAvailable();
    bool CheckResponse();
    int64_t TransportSend(const uint8_t* bytes, size_t length);
    int64_t TransportRecv(uint8_t* buffer, size_t capacity);
    void QueueFrame(uint8_t first, const uint8_t* payload, size_t length);

    int32_t id_;
    WebSocketUrl url_;
    std::string subProtocol_;
    std::vector<OsSocketAddress> addresses_;
    size_t nextAddress_ = 0;
    OsSocketHandle socket_ = kOsInvalidSocket;
    OsTlsSession* tls_ = nullptr;
    bool tlsWantsWrite_ = false;
    Phase phase_ = Phase::Connecting;
    std::string key_;
    std::vector<uint8_t> out_;  // bytes accepted for sending, not yet sent
    std::vector<uint8_t> in_;   // bytes received, not yet decoded
    size_t inOffset_ = 0;
    WsMessageDecoder decoder_;
    std::vector<uint8_t> message_;
    bool closed_ = false;
};
