/*
 * Runs real HTTP requests against a local HttpTestServer and checks what their process callback
 * sees. Each request carries a pointer to an Outcome, which Capture fills when the request's event
 * is delivered. Nothing is delivered by itself: Pump has to run the polling and dispatch steps on
 * the test thread until the awaited condition holds. The fixture then releases held connections
 * and drains the remaining requests, so that the global request list is empty for the next test.
 */
#include "core/debug_console.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/http_request.h"
#include "http_test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

// What a request's process callback saw when its event was delivered.
struct Outcome {
    // The defaults of -1 cannot be mistaken for a real result: a failed connection reports status
    // 0 and 0 bytes received.
    bool delivered = false;
    int32_t id = -1;
    int32_t status = -1;
    int32_t received = -1;
    int32_t capacity = -1;
    bool failed = false;
    std::string error;
    std::string body;
    std::map<std::string, std::string> headers;
};

// Tells a header that is missing from one that is present but empty. The caller must hold the data
// structure lock.
std::string MapString(DsMap* map, const char* key)
{
    RValue k;
    CreateStringRValue(&k, key);
    const DsMapNode* node = map->Find(&k);
    FreeRValue(&k);
    return node ? GetStringOrEmpty(&node->value) : "<absent>";
}

// Copies everything out during the callback, as the tests look at the results later, when the
// record may be gone. The user pointer must name an Outcome that is still alive.
int32_t Capture(AsyncRequestContext* context, void* user, int32_t*)
{
    auto& http = *static_cast<HttpRequestContext*>(context);
    auto& out = *static_cast<Outcome*>(user);
    out.delivered = true;
    out.id = http.id;
    out.status = http.status;
    out.received = http.received;
    out.capacity = http.capacity;
    out.failed = http.failed;
    out.error = http.errorText;
    // The length comes from received, not capacity, since the buffer can be larger than the body.
    out.body.assign(reinterpret_cast<const char*>(http.data), size_t(http.received));
    DsLockGuard hold;
    if (DsMap* map = DsMap_Get(http.mapIndex)) {
        for (const char* key : {"X-Dup", "Content-Type", "Content-Length", "X-Echo", "X-Type"}) {
            const std::string value = MapString(map, key);
            // Absent headers are left out, so a test that reads one through operator[] gets an
            // empty string.
            if (value != "<absent>") out.headers[key] = value;
        }
    }
    return 0;
}

int g_progressEvents = 0;

void Perform(int32_t subtype)
{
    if (subtype == ASYNC_EVENT_HTTP) ++g_progressEvents;
}

// Runs the main loop's asynchronous step until `done` holds or 20 seconds pass.
bool Pump(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // single step.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Http_PollThreads();
        AsyncRequests_Dispatch(Perform);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class HttpRequestTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Must come first: a held request keeps its thread busy until the server answers, and the
        // wait below would run into its time limit.
        server.Release();
        Pump([] { return Http_RunningThreads() == 0; });
        // Threads may have ended with their records still queued, so the list is drained too. The
        // lock covers the look at its head.
        Pump([] {
            std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
            return AsyncRequests_First() == nullptr;
        });
        g_HttpUsed = false;
    }

    // Each test gets its own server and port. It is destroyed after TearDown, when the requests
    // have been drained.
    HttpTestServer server;
};

TEST_F(HttpRequestTest, GetFillsStatusBodyAndHeaderMap)
{
    Outcome out;
    // Read before the request is made, because creating it takes this number and advances the
    // counter.
    const int32_t expectedId = g_AsyncRequestCounter;
    HttpRequestContext* context = Http_Get(server.Url("/hello").c_str(), Capture, nullptr, &out);
    EXPECT_EQ(context->id, expectedId);
    ASSERT_TRUE(Pump([&] { return out.delivered; }));
    EXPECT_EQ(out.id, expectedId);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, "hello");
    EXPECT_EQ(out.received, 5);
    EXPECT_FALSE(out.failed);
    // The server sends this header twice; the first value is the one kept.
    EXPECT_EQ(out.headers["X-Dup"], "first");
    EXPECT_EQ(out.headers["Content-Type"], "text/plain");
    EXPECT_EQ(out.headers["Content-Length"], "5");

    Outcome agent;
    Http_Get(server.Url("/agent").c_str(), Capture, nullptr, &agent);
    ASSERT_TRUE(Pump([&] { return agent.delivered; }));
    EXPECT_EQ(agent.body, "Zandrik HTTP");
}

TEST_F(HttpRequestTest, PostAndGenericRequestsSendTheirBodies)
{
    Outcome post, put, text, missing;
    Http_Post(server.Url("/echo").c_str(), "a=1&b=2", Capture, nullptr, &post);
    // The length of 3 sends only "abc" of the six characters, while -1 in the next request sends
    // the string up to its end.
    Http_Request(server.Url("/echo").c_str(), "PUT", "X-Test: yes\r\nContent-Type: text/csv\r\n", "abcdef", 3, Capture,
                 nullptr, &put);
    Http_Request(server.Url("/echo").c_str(), "POST", "", "as text", -1, Capture, nullptr, &text);
    Http_Request(server.Url("/missing").c_str(), "GET", nullptr, nullptr, 0, Capture, nullptr, &missing);
    ASSERT_TRUE(Pump([&] { return post.delivered && put.delivered && text.delivered && missing.delivered; }));

    EXPECT_EQ(post.body, "POST a=1&b=2");
    // Http_Post supplies this type itself; the PUT below gives its own in the header text.
    EXPECT_EQ(post.headers["X-Type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(put.body, "PUT abc");
    EXPECT_EQ(put.headers["X-Echo"], "yes");
    EXPECT_EQ(put.headers["X-Type"], "text/csv");
    EXPECT_EQ(text.body, "POST as text");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not found");
    EXPECT_FALSE(missing.failed);
}

TEST_F(HttpRequestTest, AddressCredentialsAndRequestStates)
{
    Outcome auth;
    const std::string url = server.Url("/auth").replace(0, 7, "http://user:secret@");
    Http_Get(url.c_str(), Capture, nullptr, &auth);

    // A generic request with another method than GET or POST keeps state 1
    // until its response arrives; a GET moves to 5 once sent.
    Outcome removed, fetched;
    HttpRequestContext* del = Http_Request(server.Url("/hold").c_str(), "DELETE", "", nullptr, 0, Capture, nullptr, &removed);
    HttpRequestContext* get = Http_Get(server.Url("/hold").c_str(), Capture, nullptr, &fetched);
    // Two held connections prove that both requests have reached the server; before that the GET
    // could still be in an earlier state.
    ASSERT_TRUE(Pump([&] { return server.HeldCount() == 2 && auth.delivered; }));
    EXPECT_EQ(del->state.load(), ASYNC_STATE_WORKING);
    EXPECT_EQ(get->state.load(), ASYNC_STATE_SENDING);
    server.Release();
    ASSERT_TRUE(Pump([&] { return removed.delivered && fetched.delivered; }));
    EXPECT_EQ(removed.body, "held");
    EXPECT_EQ(auth.body, "Basic dXNlcjpzZWNyZXQ=");
}

TEST_F(HttpRequestTest, LargeBodyGrowsTheBufferByHalfSteps)
{
    Outcome out;
    HttpRequestContext* context = Http_Get(server.Url("/big").c_str(), Capture, nullptr, &out);
    EXPECT_EQ(context->capacity, HTTP_INITIAL_BUFFER);
    ASSERT_TRUE(Pump([&] { return out.delivered; }));
    EXPECT_EQ(out.received, 300000);
    // Growing by half steps, 294912 bytes would fall just short of 300000, so one more step gives
    // 294912 * 1.5 = 442368.
    EXPECT_EQ(out.capacity, 442368);
    ASSERT_EQ(out.body.size(), 300000u);
    EXPECT_EQ(out.body[0], 'a');
    // The letter changes every 10,000 bytes. Byte 299999 lies in piece 29, and 29 % 26 = 3 gives
    // 'd'.
    EXPECT_EQ(out.body[299999], char('a' + 29 % 26));
    EXPECT_FALSE(out.failed);
}

TEST_F(HttpRequestTest, FailuresStillProduceTheirEvent)
{
    g_HttpUsed = true;
    DebugConsole_SetMemoryLog(true);
    // The result is dropped on purpose: this empties the log so that the later check sees only
    // lines from this test.
    DebugConsole_TakeMemoryLog();

    Outcome refused, cut, huge;
    const std::string closed = "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort()) + "/x";
    Http_Get(closed.c_str(), Capture, nullptr, &refused);
    Http_Get(server.Url("/cut").c_str(), Capture, nullptr, &cut);
    Http_Get(server.Url("/hugehead").c_str(), Capture, nullptr, &huge);
    ASSERT_TRUE(Pump([&] { return refused.delivered && cut.delivered && huge.delivered; }));

    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.received, 0);
    EXPECT_EQ(refused.status, 0);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(refused.error.rfind("InternetConnect: ", 0), 0u) << refused.error;

    EXPECT_TRUE(cut.failed);
    EXPECT_EQ(cut.status, 200);
    // The 10 bytes that arrived before the early close are kept, along with the status, although
    // 1000 were announced.
    EXPECT_EQ(cut.received, 10);
    EXPECT_EQ(cut.body, "0123456789");
    EXPECT_EQ(cut.error.rfind("InternetReadFile: ", 0), 0u) << cut.error;

    EXPECT_TRUE(huge.failed);
    EXPECT_EQ(huge.received, 0);
    // The server answers 200, but the oversized head fails the request before a status is
    // recorded.
    EXPECT_EQ(huge.status, 0);

    const std::string log = DebugConsole_TakeMemoryLog();
    EXPECT_NE(log.find("HttpError:" + refused.error + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("HttpError:" + cut.error + "\n"), std::string::npos) << log;
    DebugConsole_SetMemoryLog(false);
}

TEST_F(HttpRequestTest, NinthRequestWaitsAndWaitingRequestsStartOldestFirst)
{
    Outcome held[8], ninth, tenth;
    // These eight take all the thread slots, so the next two requests have to queue.
    for (Outcome& o : held) Http_Get(server.Url("/hold").c_str(), Capture, nullptr, &o);
    HttpRequestContext* nine = Http_Get(server.Url("/hold").c_str(), Capture, nullptr, &ninth);
    HttpRequestContext* ten = Http_Post(server.Url("/hold").c_str(), "x", Capture, nullptr, &tenth);
    EXPECT_EQ(Http_RunningThreads(), HTTP_MAX_THREADS);
    EXPECT_EQ(nine->state.load(), ASYNC_STATE_WAITING_GET);
    EXPECT_EQ(ten->state.load(), ASYNC_STATE_WAITING_POST);
    ASSERT_TRUE(Pump([&] { return server.HeldCount() == HTTP_MAX_THREADS; }));
    // With all eight held in the server no slot has come free, so pumping must not start the
    // ninth.
    EXPECT_EQ(nine->state.load(), ASYNC_STATE_WAITING_GET);

    // One permit ends one of the eight, and its slot goes to the ninth, which was queued before
    // the tenth.
    server.ReleaseOne();
    auto delivered = [&] {
        int n = 0;
        for (const Outcome& o : held) n += o.delivered;
        return n;
    };
    ASSERT_TRUE(Pump([&] { return delivered() == 1; }));
    // The ninth now has a thread and waits in the server; the tenth still waits for a slot.
    EXPECT_NE(nine->state.load(), ASYNC_STATE_WAITING_GET);
    EXPECT_EQ(ten->state.load(), ASYNC_STATE_WAITING_POST);
    // One request left and one started, so the number of threads is back at the limit.
    EXPECT_EQ(Http_RunningThreads(), HTTP_MAX_THREADS);

    server.Release();
    ASSERT_TRUE(Pump([&] { return delivered() == 8 && ninth.delivered && tenth.delivered; }));
    EXPECT_EQ(ninth.body, "held");
    EXPECT_EQ(tenth.body, "held");
    EXPECT_EQ(Http_RunningThreads(), 0);
}

} // namespace
