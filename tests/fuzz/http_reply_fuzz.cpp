// Feeds arbitrary bytes as the reply of an HTTP server to the engine's
// requests: the client library reads the status line and headers, the
// request's thread splits the header lines into the reply's ds_map and
// stores the body, and the finished request is delivered and its event map
// built from what arrived. The first byte picks the method (GET, HEAD or
// POST); the rest is the reply, sent on every connection the client makes.
// Every address the client reaches goes through the target's loopback
// server, set as the proxy, so a redirect never leaves this machine. No
// reply may crash, keep memory or make the request reserve memory it
// states but never sends.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "data/async_request.h"
#include "data/ds_async_maps.h"
#include "data/ds_tables.h"
#include "data/http_request.h"
#include "fuzz_guard.h"
#include "loopback_listener.h"

namespace {

int g_listener = -1;
uint16_t g_port = 0;

void OpenListener()
{
    g_listener = LoopbackListener_Open(16, &g_port);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(g_port);
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("https_proxy", proxy.c_str(), 1);
    setenv("all_proxy", proxy.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
}

// Answers each connection with the reply once the request's head has come,
// until `done`.
void Serve(const std::string& reply, const std::atomic<bool>& done)
{
    while (!done) {
        pollfd waiting{g_listener, POLLIN, 0};
        if (poll(&waiting, 1, 10) <= 0) continue;
        const int peer = accept(g_listener, nullptr, nullptr);
        if (peer < 0) continue;
        std::string request;
        char chunk[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{peer, POLLIN, 0};
            if (poll(&readable, 1, 1000) <= 0) break;
            const ssize_t got = recv(peer, chunk, sizeof(chunk), 0);
            if (got <= 0) break;
            request.append(chunk, size_t(got));
        }
        // A POST body of the engine's requests is short; it is read with the head or dropped.
        send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
        shutdown(peer, SHUT_WR);
        close(peer);
    }
}

// Builds the event map as the HTTP built-ins do: the body as a text and the
// reply's header map.
int32_t Deliver(AsyncRequestContext* context, void*, int32_t* mapIndex)
{
    auto& http = *static_cast<HttpRequestContext*>(context);
    const int32_t received = http.received;
    std::string text;
    if (received > 0 && http.data) text.assign(reinterpret_cast<const char*>(http.data), size_t(received));
    *mapIndex = DsMap_CreateFromTriples(5, "id", double(http.id), nullptr, "result", 0.0, text.c_str(),
                                        "http_status", double(http.status), nullptr, "response_headers",
                                        double(http.mapIndex), nullptr, "status", Http_CompletionStatus(http),
                                        nullptr);
    return ASYNC_EVENT_HTTP;
}

void IgnoreEvent(int32_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    if (g_listener < 0) OpenListener();
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    std::atomic<bool> done{false};
    std::thread server(Serve, std::cref(reply), std::cref(done));
    const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/";
    static const char* const methods[] = {"GET", "HEAD", "POST"};
    const char* method = methods[data[0] % 3];
    FuzzGuarded([&] {
        HttpRequestContext* request =
            Http_Request(url.c_str(), method, "Accept: */*", "body", 4, Deliver, nullptr, nullptr);
        while (request->state.load() != ASYNC_STATE_FINISHED) {
            Http_PollThreads();
            if (request->state.load() != ASYNC_STATE_FINISHED) usleep(200);
        }
        AsyncRequests_Dispatch(IgnoreEvent);
    });
    done = true;
    server.join();
    AsyncRequests_FreeFinished();
    DataStructures_FreeAll();
    return 0;
}
