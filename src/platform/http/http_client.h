// One HTTP exchange, performed on the calling thread.
//
// An address on port 443 is sent over TLS even with the "http" scheme. The
// client follows redirects (http and https only), verifies TLS peers,
// uses the proxy settings of the environment, keeps no cache and never adds
// stored cookies. The response head is reported once, before the first body
// bytes (or at the end when there is no body); only the final response's
// status line and headers are reported. A response head over 300 KB ends the
// transfer as a read failure (the client library's own limit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HttpExchange {
    const char* url = nullptr;
    const char* method = "GET";
    const char* headers = nullptr;      // request header lines separated by CR LF; may be null
    const uint8_t* body = nullptr;      // sent when bodyLength > 0 or `sendBody`
    size_t bodyLength = 0;
    bool sendBody = false;
    const char* userAgent = nullptr;

    void* user = nullptr;
    // The final response's status, its raw header text (lines ending in CR LF)
    // and its announced length (-1 when unknown).
    void (*onResponse)(void* user, int32_t status, const std::string& headers, int64_t contentLength) = nullptr;
    // A piece of the body; false stops the transfer as a read failure.
    bool (*onBody)(void* user, const uint8_t* data, size_t size) = nullptr;
};

enum class HttpExchangeResult {
    Done,
    ConnectFailed,  // bad address, name lookup or connection
    SendFailed,     // the request could not be sent
    ReadFailed,     // the response broke off or a body callback refused it
};

// Prepares the client library once per process; false with a message in
// `error` when it cannot be used.
bool HttpClient_Init(std::string& error);

// Performs the exchange; on failure `error` receives the library's message.
HttpExchangeResult HttpClient_Perform(const HttpExchange& exchange, std::string& error);
