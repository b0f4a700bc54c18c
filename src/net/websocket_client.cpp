/*
 * Runs the client side of a WebSocket connection through polling calls. Construction resolves the
 * host and starts a connect; after that Status, Send and Receive first run Advance, which moves
 * the connection through its phases as far as the socket allows: connect, TLS handshake for wss,
 * upgrade request, response, open. Outgoing bytes collect in out_ until Flush gets them out,
 * incoming ones in in_ until the decoder makes messages of them. A setup error ends in the Failed
 * phase for good, while a connection lost later only sets closed_, so that buffered messages can
 * still be delivered.
 */
#include "net/websocket_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <strings.h>

#include "core/base64.h"
#include "core/debug_console.h"
#include "core/sha1.h"
#include "net/socket_types.h"

namespace {

// CheckResponse hashes this after the key, without its terminating zero; RFC 6455 fixes the text
// for both sides.
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The longest upgrade answer taken; a longer head fails the connection.
constexpr size_t kMaxResponseHead = 16384;

std::mt19937& Random()
{
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

// The buffer suits the two inputs used: 16 bytes become 24 characters and 20 bytes become 28, plus
// the terminating zero.
std::string Base64(const uint8_t* bytes, int32_t count)
{
    char text[64];
    Base64Encode(bytes, count, text, sizeof(text));
    return text;
}

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be negative
// and count as control characters.
bool HasControlCharacters(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

} // namespace

// In "host:8080/a" the host ends at index 4, the digits run from 5 to 8, the path starts at 9 and
// the scheme stays the default. `out` is written only on success; `error` is set first and cleared
// last, so the early returns leave a message.
bool ParseWebSocketUrl(const std::string& text, int32_t defaultScheme, WebSocketUrl& out, std::string& error)
{
    error = "Invalid WebSocket URL '" + text + "'";
    WebSocketUrl url;
    url.scheme = defaultScheme;
    size_t start = 0;
    const size_t separator = text.find("://");
    if (text.size() >= 3 && separator != std::string::npos) {
        const std::string scheme = text.substr(0, separator);
        if (scheme == "ws")
            url.scheme = kWebSocketSchemeWs;
        else if (scheme == "wss")
            url.scheme = kWebSocketSchemeWss;
        else
            return false;
        // Extra slashes after the separator are skipped as well; otherwise the search for the end
        // of the host would stop at once and find it empty.
        start = separator + 3;
        while (start < text.size() && text[start] == '/') ++start;
    }
    size_t end = text.find_first_of(":/", start);
    if (end == std::string::npos) end = text.size();
    url.host = text.substr(start, end - start);
    if (url.host.empty()) return false;
    url.port = url.scheme == kWebSocketSchemeWss ? 443 : 80;
    size_t rest = end;
    if (rest < text.size() && text[rest] == ':') {
        ++rest;
        uint32_t port = 0;
        const size_t digits = rest;
        while (rest < text.size() && text[rest] >= '0' && text[rest] <= '9') {
            port = port * 10 + uint32_t(text[rest] - '0');
            // Checked after each digit, so the sum cannot overflow: it reaches at most 65535 x 10
            // + 9 = 655359.
            if (port > 65535) return false;
            ++rest;
        }
        if (rest == digits) return false;
        url.port = uint16_t(port);
    }
    if (rest < text.size()) {
        if (text[rest] != '/') return false;
        url.path = text.substr(rest);
    }
    error.clear();
    out = url;
    return true;
}

// Starts the first connect and leaves the rest to Advance. A failure here shows only in phase_,
// which Status reports as 2.
WebSocketClient::WebSocketClient(int32_t socketId, const WebSocketUrl& url, const std::string& subProtocol)
    : id_(socketId), url_(url), subProtocol_(subProtocol)
{
    uint8_t nonce[16];
    for (uint8_t& b : nonce) b = uint8_t(Random()());
    key_ = Base64(nonce, sizeof(nonce));
    // The sub-protocol goes into a request header: line breaks would let it
    // add headers of its own.
    if (HasControlCharacters(subProtocol_)) {
        MainConsole->Output("Socket(%d): Error add request headers (invalid sub-protocol)\n", id_);
        phase_ = Phase::Failed;
        return;
    }
    const int code = OsSocket_Resolve(url_.host, OsSocketFamily::None, url_.port, addresses_);
    if (code != 0 || !StartNextAddress()) {
        MainConsole->Output("Socket(%d): Error opening WinHTTP connection (error code %u)\n", id_, unsigned(code));
        Fail();
    }
}

WebSocketClient::~WebSocketClient()
{
    CloseHandles();
}

// The TLS session goes before the socket it runs on. StartNextAddress calls this even when nothing
// is open yet, so both OS calls have to accept the empty handles.
void WebSocketClient::CloseHandles()
{
    OsTls_Destroy(tls_);
    tls_ = nullptr;
    OsSocket_Close(socket_);
    socket_ = kOsInvalidSocket;
}

void WebSocketClient::Fail()
{
    if (phase_ != Phase::Failed) MainConsole->Output("Socket(%d): WebSocket connection failed\n", id_);
    CloseHandles();
    phase_ = Phase::Failed;
}

// nextAddress_ moves on before the attempt, so when a started connect is refused later, the next
// call continues with the address after it. False means the list is used up.
bool WebSocketClient::StartNextAddress()
{
    CloseHandles();
    while (nextAddress_ < addresses_.size()) {
        const OsSocketAddress& address = addresses_[nextAddress_++];
        socket_ = OsSocket_Create(address.family, OsSocketKind::Stream);
        if (socket_ == kOsInvalidSocket) continue;
        OsSocket_SetNonBlocking(socket_, true);
        OsSocket_SetNoDelay(socket_, true);
        if (OsSocket_Connect(socket_, address) >= 0) {
            phase_ = Phase::Connecting;
            return true;
        }
        CloseHandles();
    }
    return false;
}

// Reports plain socket results in the TLS codes, so callers test one set of values for both
// transports.
int64_t WebSocketClient::TransportSend(const uint8_t* bytes, size_t length)
{
    if (tls_) return OsTls_Send(tls_, bytes, length);
    const int64_t sent = OsSocket_Send(socket_, bytes, length);
    if (sent >= 0) return sent;
    return OsSocket_LastError() == OsSocketError::WouldBlock ? kOsTlsWouldBlock : kOsTlsFailed;
}

int64_t WebSocketClient::TransportRecv(uint8_t* buffer, size_t capacity)
{
    if (tls_) return OsTls_Recv(tls_, buffer, capacity);
    const int64_t received = OsSocket_Recv(socket_, buffer, capacity);
    if (received >= 0) return received;
    return OsSocket_LastError() == OsSocketError::WouldBlock ? kOsTlsWouldBlock : kOsTlsFailed;
}

// True means the connection still works, not that everything went out: with 100 bytes queued and
// 60 taken, 40 stay for the next call.
bool WebSocketClient::Flush()
{
    size_t sent = 0;
    while (sent < out_.size()) {
        const int64_t n = TransportSend(out_.data() + sent, out_.size() - sent);
        if (n == kOsTlsWouldBlock) break;
        if (n <= 0) {
            out_.clear();
            return false;
        }
        sent += size_t(n);
    }
    out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(sent));
    return true;
}

// phase_ stays Open, so Status still gives 1 and Receive can hand out what is buffered; closed_
// stops further reading and sending.
void WebSocketClient::LoseConnection()
{
    if (!closed_) MainConsole->Output("Socket(%d) - Lost connection to %s\n", id_, url_.host.c_str());
    closed_ = true;
    out_.clear();
}

void WebSocketClient::ReadAvailable()
{
    uint8_t chunk[4096];
    // Reading pauses while a large backlog waits to be decoded.
    while (in_.size() - inOffset_ < 2 * size_t(kMaxFramedPacketSize)) {
        const int64_t n = TransportRecv(chunk, sizeof(chunk));
        if (n == kOsTlsWouldBlock) return;
        // Zero, the peer's orderly end of the stream, is handled like an error.
        if (n <= 0) {
            if (phase_ == Phase::Open)
                LoseConnection();
            else
                Fail();
            return;
        }
        in_.insert(in_.end(), chunk, chunk + n);
    }
}

// False means either an incomplete head, to be tried again after more input, or a failure; phase_
// tells them apart.
bool WebSocketClient::CheckResponse()
{
    const std::string head(reinterpret_cast<const char*>(in_.data()), in_.size());
    const size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (head.size() > kMaxResponseHead) {
            MainConsole->Output("Socket(%d): Bad response (error code %u)\n", id_, 0u);
            Fail();
        }
        return false;
    }
    unsigned status = 0;
    std::sscanf(head.c_str(), "HTTP/%*d.%*d %u", &status);
    SHA1Context context;
    SHA1_Reset(&context);
    // The expected answer is the Base64 form of the SHA-1 over key text and fixed string, which
    // ties the response to this request.
    SHA1_Input(&context, key_.data(), uint32_t(key_.size()));
    SHA1_Input(&context, kWebSocketGuid, uint32_t(sizeof(kWebSocketGuid) - 1));
    uint8_t digest[20];
    SHA1_Result(&context, digest);
    const std::string expected = Base64(digest, sizeof(digest));
    bool accepted = false;
    size_t line = head.find("\r\n") + 2;
    while (line < end) {
        // This search succeeds for every line before `end`, because the blank-line mark itself
        // begins with a line break.
        const size_t next = head.find("\r\n", line);
        const std::string text = head.substr(line, next - line);
        const size_t colon = text.find(':');
        if (colon != std::string::npos && strcasecmp(text.substr(0, colon).c_str(), "Sec-WebSocket-Accept") == 0) {
            std::string value = text.substr(colon + 1);
            // A blank value becomes empty: npos erases everything here, and npos + 1 is 0 in the
            // next line.
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            accepted = value == expected;
        }
        line = next + 2;
    }
    if (status != 101 || !accepted) {
        MainConsole->Output("Socket(%d): WebSocket upgrade failed (error code %u)\n", id_, status);
        Fail();
        return false;
    }
    // Bytes after the head already belong to frames and must stay. With the mark at 120, the first
    // 124 bytes go.
    in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(end + 4));
    MainConsole->Output("Socket(%d): WebSocket connection established\n", id_);
    phase_ = Phase::Open;
    return true;
}

// In this loop `continue` enters the next phase at once and `return` waits for a later call, so
// one call can pass through several phases.
void WebSocketClient::Advance()
{
    for (;;) {
        switch (phase_) {
        case Phase::Connecting: {
            OsPollEntry entry;
            entry.socket = socket_;
            entry.wantWrite = true;
            // A failed entry goes on too, since OsSocket_ConnectResult then gives the error and
            // the next address is tried.
            if (OsSocket_Poll(&entry, 1, 0) <= 0 || !(entry.writable || entry.failed)) return;
            if (OsSocket_ConnectResult(socket_) != 0) {
                if (!StartNextAddress()) Fail();
                continue;
            }
            if (url_.scheme == kWebSocketSchemeWss) {
                std::string error;
                tls_ = OsTls_CreateClient(socket_, url_.host, error);
                if (!tls_) {
                    MainConsole->Output("Socket(%d): TLS: %s\n", id_, error.c_str());
                    Fail();
                    return;
                }
                phase_ = Phase::TlsHandshake;
            } else {
                phase_ = Phase::Requesting;
            }
            continue;
        }
        case Phase::TlsHandshake: {
            std::string error;
            // tlsWantsWrite_ tells WaitOpen whether to poll for writing. A failure here ends the
            // connection without trying further addresses.
            const int step = OsTls_Handshake(tls_, &tlsWantsWrite_, error);
            if (step == 0) return;
            if (step < 0) {
                MainConsole->Output("Socket(%d): TLS: %s\n", id_, error.c_str());
                Fail();
                return;
            }
            phase_ = Phase::Requesting;
            continue;
        }
        case Phase::Requesting: {
            // The Host header names the port only when it differs from the scheme's default: 8080
            // is named, 443 with wss is not.
            const bool defaultPort = url_.port == (url_.scheme == kWebSocketSchemeWss ? 443 : 80);
            std::string host = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
            if (!defaultPort) host += ":" + std::to_string(url_.port);
            std::string request = "GET " + url_.path + " HTTP/1.1\r\nHost: " + host +
                                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key_ +
                                  "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: Zandrik\r\n";
            if (!subProtocol_.empty()) request += "Sec-WebSocket-Protocol: " + subProtocol_ + "\r\n";
            request += "\r\n";
            out_.assign(request.begin(), request.end());
            phase_ = Phase::ReadingResponse;
            continue;
        }
        case Phase::ReadingResponse:
            if (!Flush()) {
                Fail();
                return;
            }
            // Reading waits until the whole request is out.
            if (!out_.empty()) return;
            ReadAvailable();
            if (phase_ == Phase::Failed || !CheckResponse()) return;
            continue;
        case Phase::Open:
            if (!closed_ && !Flush()) LoseConnection();
            if (!closed_) ReadAvailable();
            return;
        case Phase::Failed:
            return;
        }
    }
}

// 0 while the setup runs, 1 once open, 2 after a failure.
int32_t WebSocketClient::Status()
{
    Advance();
    return phase_ == Phase::Open ? 1 : (phase_ == Phase::Failed ? 2 : 0);
}

// A negative time waits without limit, and 0 makes a single attempt. The poll lasts at most 10 ms
// and no longer than the time left, so with 4 ms left it waits up to 4. Running out of time
// returns 0.
int32_t WebSocketClient::WaitOpen(int32_t milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const int32_t status = Status();
        if (status != 0) return status;
        int wait = 10;
        if (milliseconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return 0;
            wait = int(std::min<int64_t>(left.count(), 10));
        }
        OsPollEntry entry;
        entry.socket = socket_;
        entry.wantRead = phase_ != Phase::Connecting;
        entry.wantWrite = phase_ == Phase::Connecting || !out_.empty() || tlsWantsWrite_;
        OsSocket_Poll(&entry, 1, wait);
    }
}

// The protocol requires a client to mask its frames, with a new key for each. `first` holds the
// final-frame bit and the opcode.
void WebSocketClient::QueueFrame(uint8_t first, const uint8_t* payload, size_t length)
{
    uint8_t key[4];
    for (uint8_t& b : key) b = uint8_t(Random()());
    WsAppendFrame(out_, first, payload, length, key);
}

// True means the frame was queued and the connection still works; bytes the socket did not take go
// out with a later Advance.
bool WebSocketClient::Send(const uint8_t* bytes, size_t length, bool text)
{
    Advance();
    if (phase_ != Phase::Open) return false;
    if (closed_) {
        MainConsole->Output("Attempted to send packet on closed WebSocket\n");
        return false;
    }
    QueueFrame(text ? 0x81 : 0x82, bytes, length);
    if (!Flush()) {
        LoseConnection();
        return false;
    }
    return true;
}

// Delivers one message per call, and false when none is complete. `bytes` points into message_, so
// it holds until a later call delivers another message.
bool WebSocketClient::Receive(const uint8_t** bytes, size_t* length, bool* text)
{
    Advance();
    if (phase_ != Phase::Open) return false;
    for (;;) {
        WsDecoded decoded;
        const WsDecodeResult result = decoder_.Next(in_, inOffset_, decoded);
        switch (result) {
        case WsDecodeResult::Message:
            message_.assign(decoded.data, decoded.data + decoded.length);
            in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(inOffset_));
            inOffset_ = 0;
            *bytes = message_.data();
            *length = message_.size();
            *text = decoded.text;
            return true;
        case WsDecodeResult::Ping:
            if (!closed_) {
                // 0x8A is a pong, which has to echo the payload of the ping.
                QueueFrame(0x8A, decoded.data, decoded.length);
                if (!Flush()) LoseConnection();
            }
            continue;
        case WsDecodeResult::NeedMore:
            // Drops only what the decoder has consumed; the start of an unfinished frame stays for
            // the next call.
            in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(inOffset_));
            inOffset_ = 0;
            return false;
        case WsDecodeResult::Close:
            if (!closed_) {
                // Answer the close as the protocol asks, then stop.
                QueueFrame(0x88, nullptr, 0);
                // The result can be ignored, because LoseConnection below drops whatever was not
                // sent.
                Flush();
            }
            break;
        case WsDecodeResult::UnknownOpcode:
        case WsDecodeResult::TooLarge:
            break;
        }
        // A close and the two decoding errors end here. The remaining input is discarded, so later
        // calls do not decode past the point where the stream ended.
        LoseConnection();
        in_.clear();
        inOffset_ = 0;
        return false;
    }
}
