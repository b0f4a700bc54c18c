// HTTP requests: each request runs on its own thread, at most eight at a
// time; further requests wait and start oldest first as threads end. The
// user agent is "Zandrik HTTP".
//
// A request's thread fills the context's status, response headers (into the
// context's own ds_map; the first of repeated headers wins) and body; the
// per-frame poll notices the end of the thread and marks the context
// finished (state 7), and the dispatch of the request list then lets the
// requester's `process` callback build the event. Every request that was
// asked for produces its event, whatever fails: a request whose thread cannot
// start, or whose client cannot be prepared, is finished at once with its
// failure recorded. A failure leaves `received` at what arrived, sets
// `errorText`, and leaves `status` 0 when no response arrived.
#pragma once

#include "data/async_request.h"

#include <cstdint>
#include <string>

constexpr int32_t HTTP_MAX_THREADS = 8;
constexpr int32_t HTTP_INITIAL_BUFFER = 0x20000;

enum class HttpRequestKind { Get, Post, Generic };

class HttpRequestContext : public AsyncRequestContext {
public:
    HttpRequestContext(const char* url, HttpRequestKind kind, AsyncProcessFn process, AsyncReleaseFn release,
                       void* user);

    HttpRequestKind requestKind;
    int32_t bodyLength = 0;
    std::string method;   // the generic kind's method
    std::string headers;  // the generic kind's header lines, CR LF separated
    bool failed = false;
    std::string errorText; // the last failure on the request thread
};

// The "status" of a finished request's event: 0 when the response came whole
// with at least one byte of body, -1 when nothing came or the transfer broke
// off (the bytes that did arrive stay in the context).
double Http_CompletionStatus(const HttpRequestContext& context);

// Set by the HTTP built-ins whenever they are called: enables the
// "HttpError:%s\n" console lines.
extern bool g_HttpUsed;

// Start a GET, a form POST of a text, or a request with any method, header
// text and body (a negative size takes the body as a zero-terminated text).
// The identifier to report is g_AsyncRequestCounter read just before the
// call. The context returned lives until its event has been delivered.
HttpRequestContext* Http_Get(const char* url, AsyncProcessFn process, AsyncReleaseFn release, void* user);
HttpRequestContext* Http_Post(const char* url, const char* body, AsyncProcessFn process, AsyncReleaseFn release,
                              void* user);
HttpRequestContext* Http_Request(const char* url, const char* method, const char* headers, const void* body,
                                 int32_t bodySize, AsyncProcessFn process, AsyncReleaseFn release, void* user);

// Run by the main loop before each dispatch of the request list: finishes
// the contexts whose threads have ended and starts waiting requests in the
// freed slots, oldest first.
void Http_PollThreads();

// Number of request threads running now.
int32_t Http_RunningThreads();
