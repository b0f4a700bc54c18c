/*
 * Runs each HTTP request on a thread of its own, at most HTTP_MAX_THREADS at a time, and reports
 * progress through the state of its context. The public calls build a context and pass it to
 * Start, which launches a thread or, when the limit is reached, leaves the context in a waiting
 * state. On the thread, RequestBody performs the exchange while its callbacks store status,
 * headers and body in the context. The game's thread has to keep calling Http_PollThreads, which
 * joins ended threads, marks their contexts finished and starts waiting requests.
 */
#include "data/http_request.h"

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/thread.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "platform/http/http_client.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

// Gates the failure line printed by Http_PollThreads; FinishFailed prints without asking it.
bool g_HttpUsed = false;

namespace {

const char* const kUserAgent = "Zandrik HTTP";
// Keeps byte counts and capacities within int32_t, with room for one extra byte.
constexpr int64_t kMaxBody = INT32_MAX - 1;
// The most of a declared Content-Length reserved before the body arrives:
// the rest grows with the data, so a peer cannot make the game reserve
// memory with a length it never sends.
constexpr int64_t kMaxUpFront = int64_t{1} << 20;

// Http_PollThreads deletes the thread object; the context is not deleted here and must outlive the
// thread.
struct RequestThread {
    Thread* thread;
    HttpRequestContext* context;
};

// The running request threads; touched only by the thread that runs the game.
std::vector<RequestThread> g_threads;

void RecordFailure(HttpRequestContext& context, const char* call, const std::string& message)
{
    // Stored instead of raised, because this also runs on request threads. The game's thread
    // prints it later.
    context.failed = true;
    context.errorText = std::string(call) + ": " + message;
    if (context.errorText.size() > 511) context.errorText.resize(511);
}

// Adds "name: value" lines of a raw header text to the context's map; the
// first of repeated names wins and lines without ": " are skipped.
void ParseResponseHeaders(HttpRequestContext& context, const std::string& text)
{
    // Held for the whole parse: this runs on a request thread, and the map pointer is good only
    // while the lock keeps others from destroying the map.
    DsLockGuard hold;
    DsMap* map = DsMap_Get(context.mapIndex);
    if (map == nullptr) return;
    size_t start = 0;
    while (start < text.size()) {
        // Either character ends a line, so "A: 1\r\nB: 2" yields "A: 1", an empty line and "B: 2";
        // the empty one has no separator and drops out.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const size_t colon = line.find(": ");
        if (colon != std::string_view::npos) {
            const std::string key(line.substr(0, colon));
            // Only the first separator splits the line, so a value may itself contain ": ".
            const std::string value(line.substr(colon + 2));
            map->AddByName(key.c_str(), 0, value.c_str());
        }
        start = end + 1;
    }
}

// Moves the received bytes into a buffer of `capacity` bytes. This runs on
// the request's thread, so memory that cannot be had fails the request
// (false) instead of raising the out-of-memory error there.
bool GrowBody(HttpRequestContext& context, int64_t capacity)
{
    auto* grown = static_cast<uint8_t*>(MemoryManager::AllocRaw(uint64_t(capacity), false));
    // The old buffer and capacity are still untouched here, so the context stays consistent after
    // a failure.
    if (grown == nullptr) return false;
    const int32_t received = context.received.load();
    if (context.data != nullptr && received > 0) std::memcpy(grown, context.data, size_t(received));
    MemoryManager::Free(context.data);
    context.data = grown;
    context.capacity = int32_t(capacity);
    return true;
}

void OnResponse(void* user, int32_t status, const std::string& headers, int64_t contentLength)
{
    auto& context = *static_cast<HttpRequestContext*>(user);
    context.status = status;
    ParseResponseHeaders(context, headers);
    // Set after status and headers, so code that sees this state finds both in place. RequestBody
    // also uses it to tell whether a response had begun.
    context.state = ASYNC_STATE_RECEIVING;
    // An undeclared (negative) or oversized length is not recorded; the body then grows piece by
    // piece.
    if (contentLength >= 0 && contentLength <= kMaxBody) {
        context.contentLength = int32_t(contentLength);
        // A declared 500 bytes reserves 501, and 5 MiB reserves 1048577. A failed growth is not an
        // error here, because OnBody makes its own room.
        const int64_t upFront = std::min(contentLength, kMaxUpFront) + 1;
        if (context.capacity < upFront) GrowBody(context, upFront);
    }
}

bool OnBody(void* user, const uint8_t* bytes, size_t size)
{
    auto& context = *static_cast<HttpRequestContext*>(user);
    const int64_t received = context.received.load();
    // Checked in 64 bits before anything is copied; false refuses the piece.
    if (received + int64_t(size) > kMaxBody) return false;
    // One growth step by half the size makes room for any piece, since a
    // piece is never larger than half the initial buffer.
    while (int64_t(size) > int64_t(context.capacity) - received) {
        int64_t target = std::min<int64_t>(int64_t(context.capacity) * 3 / 2, kMaxBody);
        // With capacity 1000 and 900 bytes received, a piece of 300 takes the 1500 from above,
        // while a piece of 800 needs 1700 and gets exactly that. It also guarantees progress from
        // a capacity of 0.
        if (target < received + int64_t(size)) target = received + int64_t(size);
        if (!GrowBody(context, target)) return false;
    }
    std::memcpy(context.data + received, bytes, size);
    // Raised only after the bytes are in place, so the count never covers bytes not yet written.
    // GrowBody copies by this count.
    context.received = int32_t(received + int64_t(size));
    return true;
}

// Runs on the request's thread. It leaves g_threads and the finished state alone; both belong to
// Http_PollThreads.
uint32_t RequestBody(Thread* thread)
{
    auto& context = *static_cast<HttpRequestContext*>(thread->Argument());
    HttpExchange exchange;
    exchange.url = context.url.c_str();
    exchange.userAgent = kUserAgent;
    exchange.user = &context;
    exchange.onResponse = OnResponse;
    exchange.onBody = OnBody;
    // Declared outside the switch because the exchange keeps a pointer into it until the perform
    // call returns.
    std::string formHeader;
    switch (context.requestKind) {
    case HttpRequestKind::Get:
        exchange.method = "GET";
        context.state = ASYNC_STATE_SENDING;
        break;
    case HttpRequestKind::Post:
        exchange.method = "POST";
        formHeader = "Content-Type: application/x-www-form-urlencoded";
        exchange.headers = formHeader.c_str();
        exchange.body = context.data;
        exchange.bodyLength = size_t(context.bodyLength);
        // Set even when the form body is empty.
        exchange.sendBody = true;
        context.state = ASYNC_STATE_SENDING;
        break;
    case HttpRequestKind::Generic:
        exchange.method = context.method.c_str();
        exchange.headers = context.headers.c_str();
        exchange.body = context.data;
        exchange.bodyLength = size_t(context.bodyLength);
        // Other methods, such as PUT, keep the state they started with.
        if (context.method == "POST") context.state = ASYNC_STATE_SENDING_POST;
        else if (context.method == "GET") context.state = ASYNC_STATE_SENDING;
        break;
    }
    // The body to send and the response share `data`: the response starts over at byte 0.
    std::vector<uint8_t> body;
    if (exchange.bodyLength > 0) {
        body.assign(context.data, context.data + exchange.bodyLength);
        // The exchange must read the copy, since OnBody overwrites the context's buffer and
        // GrowBody may free it.
        exchange.body = body.data();
    }

    std::string message;
    switch (HttpClient_Perform(exchange, message)) {
    case HttpExchangeResult::Done: return 0;
    case HttpExchangeResult::ConnectFailed: RecordFailure(context, "InternetConnect", message); break;
    case HttpExchangeResult::SendFailed: RecordFailure(context, "HttpSendRequest", message); break;
    case HttpExchangeResult::ReadFailed: RecordFailure(context, "InternetReadFile", message); break;
    }
    // A failure before any response reports status 0. If the connection breaks while the body of a
    // 200 response arrives, the 200 is kept.
    if (context.state.load() != ASYNC_STATE_RECEIVING) context.status = 0;
    return uint32_t(-1);
}

// Finishes a context at once, its failure recorded, so that its event still comes.
void FinishFailed(HttpRequestContext& context, const char* call, const std::string& message)
{
    RecordFailure(context, call, message);
    context.status = 0;
    MainConsole->Output("%s\n", context.errorText.c_str());
    // Set last, so the error text and status are complete once the context counts as finished.
    context.state = ASYNC_STATE_FINISHED;
}

void StartThread(HttpRequestContext& context)
{
    auto* thread = new Thread();
    if (!thread->Start(RequestBody, &context, 1)) {
        // The error code has to be read before the thread object is deleted.
        FinishFailed(context, "Create Http Thread", "error " + std::to_string(thread->LastError()));
        Thread::Delete(thread);
        return;
    }
    // Only threads that really started are listed, so the list's size can be compared with
    // HTTP_MAX_THREADS.
    g_threads.push_back({thread, &context});
}

// Starts the request that has waited longest: requests are put at the head
// of the list, so it is the last waiting one found.
void StartOldestWaiting()
{
    HttpRequestContext* oldest = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
        for (AsyncRequestContext* c = AsyncRequests_First(); c; c = c->next) {
            const int32_t state = c->state.load();
            // The range test needs the three waiting states to be consecutive, with post lowest
            // and generic highest. The cast relies on only HTTP contexts using them.
            if (c->active && state >= ASYNC_STATE_WAITING_POST && state <= ASYNC_STATE_WAITING_GENERIC)
                oldest = static_cast<HttpRequestContext*>(c);
        }
    }
    if (oldest == nullptr) return;
    // Must precede the start: it keeps the request from being picked again, and set afterwards it
    // could overwrite the state written by the thread or by FinishFailed.
    oldest->state = ASYNC_STATE_WORKING;
    StartThread(*oldest);
}

int32_t WaitingState(HttpRequestKind kind)
{
    switch (kind) {
    case HttpRequestKind::Post: return ASYNC_STATE_WAITING_POST;
    case HttpRequestKind::Generic: return ASYNC_STATE_WAITING_GENERIC;
    case HttpRequestKind::Get: break;
    }
    return ASYNC_STATE_WAITING_GET;
}

// Returns the context even when the request could not start; the failure then shows in its
// finished state and error text.
HttpRequestContext* Start(HttpRequestContext* context)
{
    std::string error;
    if (!HttpClient_Init(error)) {
        FinishFailed(*context, "InternetOpen", error);
        return context;
    }
    if (int32_t(g_threads.size()) >= HTTP_MAX_THREADS) context->state = WaitingState(context->requestKind);
    else StartThread(*context);
    return context;
}

// Copies a body into the context's data, enlarging it when the body is larger.
void SetBody(HttpRequestContext& context, const void* body, int32_t size)
{
    if (size <= 0 || body == nullptr) return;
    if (size > context.capacity) {
        // The old contents are dropped, not copied, because the new body replaces them.
        MemoryManager::Free(context.data);
        context.data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), true));
        // Capacity follows the allocation, so a null buffer never claims room.
        context.capacity = context.data ? size : 0;
        if (context.data == nullptr) return;
    }
    std::memcpy(context.data, body, size_t(size));
    context.bodyLength = size;
}

int32_t TextSize(const char* text)
{
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    // Clamped before the cast, as a longer text would not fit in int32_t.
    return length > size_t(kMaxBody) ? int32_t(kMaxBody) : int32_t(length);
}

} // namespace

HttpRequestContext::HttpRequestContext(const char* urlText, HttpRequestKind kind, AsyncProcessFn processFn,
                                       AsyncReleaseFn releaseFn, void* userRecord)
    : AsyncRequestContext(urlText, HTTP_INITIAL_BUFFER, processFn, releaseFn, userRecord, false), requestKind(kind)
{
}

HttpRequestContext* Http_Get(const char* url, AsyncProcessFn process, AsyncReleaseFn release, void* user)
{
    return Start(new HttpRequestContext(url, HttpRequestKind::Get, process, release, user));
}

HttpRequestContext* Http_Post(const char* url, const char* body, AsyncProcessFn process, AsyncReleaseFn release,
                              void* user)
{
    auto* context = new HttpRequestContext(url, HttpRequestKind::Post, process, release, user);
    // The body must be in place before Start, which may launch the thread that reads it at once.
    SetBody(*context, body, TextSize(body));
    return Start(context);
}

HttpRequestContext* Http_Request(const char* url, const char* method, const char* headers, const void* body,
                                 int32_t bodySize, AsyncProcessFn process, AsyncReleaseFn release, void* user)
{
    auto* context = new HttpRequestContext(url, HttpRequestKind::Generic, process, release, user);
    context->method = method ? method : "GET";
    context->headers = headers ? headers : "";
    // A negative size means the body is text and is measured up to its terminator; an explicit
    // size lets a body contain zero bytes.
    if (bodySize < 0) bodySize = TextSize(static_cast<const char*>(body));
    SetBody(*context, body, bodySize);
    return Start(context);
}

void Http_PollThreads()
{
    for (size_t i = 0; i < g_threads.size();) {
        RequestThread entry = g_threads[i];
        if (entry.thread->IsRunning()) {
            ++i;
            continue;
        }
        // Joined before the context is read, so everything the thread wrote to it is complete.
        entry.thread->Wait();
        Thread::Delete(entry.thread);
        HttpRequestContext& context = *entry.context;
        if (context.failed && g_HttpUsed) MainConsole->Output("HttpError:%s\n", context.errorText.c_str());
        // Taken before the removal, after which the list is no longer full.
        const bool wasFull = int32_t(g_threads.size()) == HTTP_MAX_THREADS;
        // The last entry fills the gap and i stays put, so the moved entry is examined next: with
        // three entries and the first one done, the third moves to index 0.
        g_threads[i] = g_threads.back();
        g_threads.pop_back();
        // Set here and not on the thread, so a finished state means the thread no longer uses the
        // context.
        context.state = ASYNC_STATE_FINISHED;
        if (wasFull) StartOldestWaiting();
    }
}

double Http_CompletionStatus(const HttpRequestContext& context)
{
    // Success needs at least one body byte: a response that completes with an empty body gives -1.
    return context.received > 0 && !context.failed ? 0.0 : -1.0;
}

// Reads the list without a lock, so it belongs on the game's thread.
int32_t Http_RunningThreads() { return int32_t(g_threads.size()); }
