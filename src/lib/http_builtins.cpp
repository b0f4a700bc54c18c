/*
 * Starts HTTP requests for scripts and turns each finished one into the map of an asynchronous
 * HTTP event. A built-in checks the URL, notes the current request counter as the id to return,
 * and hands the request one of three completion handlers: for text, for a file or for a buffer.
 * What a handler needs later travels as the request's user pointer, a heap object released by the
 * free function passed with it. The result is set to -1 before the checks, so every early return
 * reports a request that was not started.
 */
#include "lib/http_builtins.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/create_directory_for_file.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_async_maps.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/http_request.h"
#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"

namespace {

bool IsHttpUrl(const char* url)
{
    return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

// The text of a map key or value as the argument fetchers give it.
std::string ValueText(const RValue& value)
{
    // HVGetString takes a mutable value while map entries are const here, so it works on a copy. A
    // null text becomes an empty string.
    RValue copy = value;
    const char* text = HVGetString(&copy, 0);
    return text ? text : "";
}

// The request's bytes as a zero-terminated text (bytes after an embedded zero are lost).
std::string ReceivedText(const HttpRequestContext& http)
{
    const int32_t received = http.received;
    // This must come before the cast to size_t below: a negative count would turn into a huge
    // length and strnlen would read past the data.
    if (received <= 0 || !http.data) return std::string();
    const char* bytes = reinterpret_cast<const char*>(http.data);
    return std::string(bytes, strnlen(bytes, static_cast<size_t>(received)));
}

// Needs no user pointer, so it is started without a free function. In the map call, the first
// number counts the key, number, text triples that follow and must change with them; a null text
// means the entry holds the number.
int32_t TextDone(AsyncRequestContext* context, void*, int32_t* mapIndex)
{
    auto& http = *static_cast<HttpRequestContext*>(context);
    const std::string text = ReceivedText(http);
    *mapIndex = DsMap_CreateFromTriples(6, "id", double(http.id), nullptr, "url", 0.0, http.url.c_str(), "result",
                                        0.0, text.c_str(), "http_status", double(http.status), nullptr,
                                        "response_headers", double(http.mapIndex), nullptr, "status",
                                        Http_CompletionStatus(http), nullptr);
    return ASYNC_EVENT_HTTP;
}

// The user pointer is the save path allocated by F_HttpGetFile. The event's "result" is that path,
// not the content, and "status" is 0 only when the file was really written: a failed request and a
// failed write both give -1. A response without bytes is written as an empty file.
int32_t FileDone(AsyncRequestContext* context, void* user, int32_t* mapIndex)
{
    auto& http = *static_cast<HttpRequestContext*>(context);
    const std::string& path = *static_cast<std::string*>(user);
    const int32_t received = http.received;
    // A response cut short is not written: a file already there stays whole.
    const bool written = !http.failed && LoadSave_WriteFile(path.c_str(), http.data, received > 0 ? received : 0);
    *mapIndex = DsMap_CreateFromTriples(6, "id", double(http.id), nullptr, "url", 0.0, http.url.c_str(), "result",
                                        0.0, path.c_str(), "http_status", double(http.status), nullptr,
                                        "response_headers", double(http.mapIndex), nullptr, "status",
                                        written ? 0.0 : -1.0, nullptr);
    return ASYNC_EVENT_HTTP;
}

// Paired with the new in F_HttpGetFile. Clearing the pointer keeps a second call harmless, as
// deleting null does nothing.
void FreePath(AsyncRequestContext* context)
{
    delete static_cast<std::string*>(context->user);
    context->user = nullptr;
}

// The buffer a response is received into, by index: a buffer with a pending
// asynchronous use cannot be deleted, but the table is looked up again anyway.
struct BufferTarget {
    int32_t index;
    // Compared with the table's current entry before it is followed, because the pointer alone
    // cannot tell whether the buffer still exists.
    IBuffer* buffer;
};

// Writes the response at the buffer's current position and reports the resulting position as
// "result". If the index no longer leads to the same buffer, nothing is written or released and
// "result" is 0, though the event is still delivered.
int32_t BufferDone(AsyncRequestContext* context, void* user, int32_t* mapIndex)
{
    auto& http = *static_cast<HttpRequestContext*>(context);
    const BufferTarget& target = *static_cast<BufferTarget*>(user);
    const int32_t got = http.received;
    const int32_t received = got > 0 ? got : 0;
    IBuffer* buffer = GetBuffer(target.index) == target.buffer ? target.buffer : nullptr;
    double position = 0;
    if (buffer) {
        int32_t end = 0;
        if (received > 0) {
            // Only a grow buffer may be enlarged and only a wrap buffer may continue at its start;
            // these two flags tell the copy which applies.
            end = CopyFromMemory(buffer, http.data, received, 0, received, buffer->position,
                                 buffer->kind == buffer_grow, buffer->kind == buffer_wrap, false);
            if (end < 0) end = 0;
        }
        // An empty response or a failed copy leaves end at 0, so the position goes back to the
        // start instead of staying where it was.
        buffer->position = end;
        position = end;
        // Gives back the use counted in F_HttpRequest just before the request was started.
        if (--buffer->asyncUseCount < 0) MainConsole->Output("Decrementing buffer ref count to less than zero\n");
    }
    *mapIndex = DsMap_CreateFromTriples(8, "id", double(http.id), nullptr, "url", 0.0, http.url.c_str(), "result",
                                        position, nullptr, "http_status", double(http.status), nullptr,
                                        "response_headers", double(http.mapIndex), nullptr, "contentLength",
                                        double(received), nullptr, "sizeDownloaded", double(received), nullptr,
                                        "status", Http_CompletionStatus(http), nullptr);
    return ASYNC_EVENT_HTTP;
}

void FreeBufferTarget(AsyncRequestContext* context)
{
    delete static_cast<BufferTarget*>(context->user);
    context->user = nullptr;
}

void F_HttpGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_HttpUsed = true;
    const char* url = HVGetString(args, 0);
    SetResultReal(result, -1);
    if (!IsHttpUrl(url)) return;
    // Has to be read before Http_Get, which takes its id from this counter; afterwards the counter
    // may already stand for the next request.
    const int32_t id = g_AsyncRequestCounter;
    Http_Get(url, TextDone, nullptr, nullptr);
    SetResultReal(result, id);
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_HttpUsed = true;
    const std::string url = HVGetString(args, 0);
    const std::string body = HVGetString(args, 1);
    SetResultReal(result, -1);
    if (!IsHttpUrl(url.c_str())) return;
    const int32_t id = g_AsyncRequestCounter;
    Http_Post(url.c_str(), body.c_str(), TextDone, nullptr, nullptr);
    SetResultReal(result, id);
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_HttpUsed = true;
    const std::string url = HVGetString(args, 0);
    const std::string file = HVGetString(args, 1);
    SetResultReal(result, -1);
    if (!IsHttpUrl(url.c_str())) return;
    // Only a file inside the save area may be written.
    std::string path = LoadSave_SavePath(file.c_str());
    if (path.empty()) return;
    CreateDirectoryForFile(path.c_str());
    const int32_t id = g_AsyncRequestCounter;
    // The string lives on the heap because the request outlasts this call; FreePath deletes it.
    Http_Get(url.c_str(), FileDone, FreePath, new std::string(std::move(path)));
    SetResultReal(result, id);
}

// A number argument as a buffer index; -1 for any other kind.
int32_t BufferIndexArgument(RValue* args, int index)
{
    switch (KindOf(args[index])) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return HVGetInt32(args, index);
    default:
        return -1;
    }
}

// The fourth argument decides both what is sent and where the response goes. A non-empty string is
// sent as the body and a buffer holding data is sent as bytes, both answered as text. A buffer
// without data sends nothing and receives the response instead. Anything else sends no body and is
// answered as text.
void F_HttpRequest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_HttpUsed = true;
    SetResultReal(result, -1);
    const std::string url = HVGetString(args, 0);
    const std::string method = HVGetString(args, 1);
    const int32_t mapIndex = HVGetInt32(args, 2);

    const bool textBody = KindOf(args[3]) == VALUE_STRING && GetStringOrEmpty(&args[3])[0] != '\0';
    const std::string text = textBody ? GetStringOrEmpty(&args[3]) : "";
    IBuffer* buffer = textBody ? nullptr : GetBuffer(BufferIndexArgument(args, 3));
    const int32_t bufferIndex = buffer ? BufferIndexArgument(args, 3) : -1;
    // A text body starts at its own length, so a "Content-Length" header can
    // only shorten it and the header line always tells the bytes really sent.
    int32_t bodyLength = textBody ? static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX))
                                  : (buffer && buffer->usedSize > 0 ? buffer->usedSize : -1);

    bool cookie = false;
    std::string headers;
    {
        // The lock covers only the walk over the map and is released before the request starts. A
        // map that does not exist simply gives no headers.
        DsLockGuard hold;
        if (const DsMap* map = DsMap_Get(mapIndex)) headers = Http_HeaderText(map, &bodyLength, &cookie);
    }
    if (!IsHttpUrl(url.c_str())) return;

    const int32_t id = g_AsyncRequestCounter;
    if (textBody) {
        const int32_t length = bodyLength < 0 ? 0 : bodyLength;
        Http_Request(url.c_str(), method.c_str(), headers.c_str(), text.c_str(), length, TextDone, nullptr, nullptr);
    } else if (buffer && buffer->usedSize > 0) {
        // The body never reaches past the buffer's data, whatever length the headers gave.
        const int32_t length = bodyLength < 0 || bodyLength > buffer->usedSize ? buffer->usedSize : bodyLength;
        Http_Request(url.c_str(), method.c_str(), headers.c_str(), buffer->data, length, TextDone, nullptr, nullptr);
    } else if (buffer) {
        // Counted before the start, so the buffer is already marked as in use whenever the
        // completion handler runs.
        ++buffer->asyncUseCount;
        Http_Request(url.c_str(), method.c_str(), headers.c_str(), nullptr, 0, BufferDone, FreeBufferTarget,
                     new BufferTarget{bufferIndex, buffer});
    } else {
        Http_Request(url.c_str(), method.c_str(), headers.c_str(), nullptr, 0, TextDone, nullptr, nullptr);
    }
    SetResultReal(result, id);
}

void F_HttpGetRequestCrossorigin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultString(result, "");
}

void F_HttpSetRequestCrossorigin(RValue&, CInstance*, CInstance*, int, RValue*) {}

} // namespace

std::string Http_HeaderText(const DsMap* map, int32_t* bodyLength, bool* cookie)
{
    // A first pass settles the body length, so the second can print the final value wherever the
    // entry stands. With a body of 10 bytes, "4" lowers it to 4 and "20" leaves 10; with -1, "20"
    // is taken as it is. Text that is not a number reads as 0.
    for (const DsMapNode* node = map->First(); node; node = map->Next(node)) {
        const bool stringKey = KindOf(node->key) == VALUE_STRING;
        const std::string key = ValueText(node->key);
        if (stringKey && strcasecmp(key.c_str(), "Content-Length") == 0) {
            const int32_t length = std::atoi(ValueText(node->value).c_str());
            if (*bodyLength < 0 || *bodyLength > length) *bodyLength = length;
        } else if (stringKey && strcasecmp(key.c_str(), "Cookie") == 0) {
            *cookie = true;
        }
    }
    std::string text;
    for (const DsMapNode* node = map->First(); node; node = map->Next(node)) {
        const std::string key = ValueText(node->key);
        text += key;
        text += ": ";
        // Only this exact spelling prints the settled length; another letter case, such as
        // "content-length", still lowers the length above but prints its own value.
        if (KindOf(node->key) == VALUE_STRING && key == "Content-Length")
            text += std::to_string(*bodyLength);
        else
            text += ValueText(node->value);
        text += "\r\n";
    }
    return text;
}

void RegisterHttpFunctions()
{
    // The last number is the argument count. The handlers read args by fixed index without looking
    // at argc, so it must cover the highest index they use.
    AddBuiltinFunction("http_post_string", F_HttpPostString, 2);
    AddBuiltinFunction("http_get", F_HttpGet, 1);
    AddBuiltinFunction("http_get_file", F_HttpGetFile, 2);
    AddBuiltinFunction("http_request", F_HttpRequest, 4);
    AddBuiltinFunction("http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0);
    AddBuiltinFunction("http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1);
}
