/*
 * Drives the HTTP built-ins against a local test server and checks the events that a script would
 * receive. A request call returns its id at once; WaitForEvents then polls the transfers and
 * dispatches finished requests to Perform, which copies each event map into g_events. That list is
 * emptied only in SetUp, so a test with several requests waits for a running total, not for a
 * count per request. Work on the shared maps is done under DsLockGuard.
 */
#include "misc_test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "../core/files_test_env.h"
#include "../files/http_test_server.h"
#include "data/async_request.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/http_request.h"
#include "lib/http_builtins.h"

namespace {

// The contents of one event map, values as text ("%g" for numbers).
using EventMap = std::map<std::string, std::string>;

std::vector<EventMap> g_events;

// Numbers go through default stream formatting, which keeps six significant digits: 200 becomes
// "200", but an id of 1000000 would become "1e+06". Ids are compared as such texts, so both sides
// must be made here.
std::string ValueText(const RValue& v)
{
    if (KindOf(v) == VALUE_STRING) return GetStringOrEmpty(&v);
    std::ostringstream out;
    out << v.val;
    return out.str();
}

// Dispatch callback. It copies the current event map to text, so tests need no access to the map
// afterwards. Indexing "status" adds an empty entry when the event has none, and such an event is
// then recorded as an outcome.
void Perform(int32_t subtype)
{
    if (subtype != ASYNC_EVENT_HTTP) return;
    DsLockGuard hold;
    const DsMap* map = DsMap_Get(g_AsyncLoadMapIndex);
    if (!map) return;
    EventMap event;
    for (const DsMapNode* n = map->First(); n; n = map->Next(n)) event[ValueText(n->key)] = ValueText(n->value);
    // Progress events (status 1) are not the outcome.
    if (event["status"] != "1") g_events.push_back(event);
}

class HttpBuiltins : public FileAreaTest {
protected:
    // This fixture does not derive from LibTest, so it has to prepare the variable name tables
    // itself.
    void SetUp() override
    {
        FileAreaTest::SetUp();
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        g_events.clear();
    }

    static Val Run(const char* name, std::initializer_list<Val> args) { return Call(MiscFn(name), args); }

    // Runs the asynchronous step until `count` outcome events have arrived (20 s at most).
    static bool WaitForEvents(size_t count)
    {
        // The deadline turns a lost event into a false result, which the tests assert on, instead
        // of an endless loop. The steady clock is not affected by changes to the system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_events.size() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            Http_PollThreads();
            AsyncRequests_Dispatch(Perform);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The index belongs to the caller, who removes the map with DsMap_Destroy.
    static int32_t NewMap()
    {
        DsLockGuard hold;
        return DsMapTable.Insert(new DsMap());
    }

    // Adds an entry through Add and then frees its own key and value. A test that changes an
    // existing entry calls Replace instead.
    static void MapSet(int32_t index, const char* key, const char* value)
    {
        DsLockGuard hold;
        RValue k, v;
        CreateStringRValue(&k, key);
        CreateStringRValue(&v, value);
        DsMap_Get(index)->Add(&k, &v);
        FreeRValue(&k);
        FreeRValue(&v);
    }

    HttpTestServer server;
};

TEST_F(HttpBuiltins, OnlyHttpAndHttpsUrlsStartRequests)
{
    // The flag is cleared first so that the check below proves that even refused calls set it.
    g_HttpUsed = false;
    const int32_t before = g_AsyncRequestCounter;
    for (const char* url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/x", "file:///etc/passwd", "", "http:/x"}) {
        EXPECT_EQ(Run("http_get", {Str(url)}).Real(), -1) << url;
        EXPECT_EQ(Run("http_post_string", {Str(url), Str("a")}).Real(), -1) << url;
        EXPECT_EQ(Run("http_get_file", {Str(url), Str("f.txt")}).Real(), -1) << url;
        EXPECT_EQ(Run("http_request", {Str(url), Str("GET"), Num(-1), Str("")}).Real(), -1) << url;
    }
    // A refused call must not use up an id.
    EXPECT_EQ(g_AsyncRequestCounter, before);
    EXPECT_TRUE(g_HttpUsed);
    Run("http_set_request_crossorigin", {Str("use-credentials")});
    EXPECT_EQ(Run("http_get_request_crossorigin", {}).Text(), "");
}

TEST_F(HttpBuiltins, GetAndPostDeliverTextEventsWithConsecutiveIds)
{
    const double a = Run("http_get", {Str(server.Url("/hello").c_str())}).Real();
    const double b = Run("http_post_string", {Str(server.Url("/echo").c_str()), Str("name=zk")}).Real();
    EXPECT_EQ(b, a + 1);
    ASSERT_TRUE(WaitForEvents(2));
    std::map<std::string, EventMap> byId;
    // The two transfers may finish in either order, so events are matched by id and not by their
    // place in the list.
    for (const EventMap& e : g_events) byId[e.at("id")] = e;
    const EventMap& get = byId[ValueText(Num(a).v)];
    EXPECT_EQ(get.at("result"), "hello");
    EXPECT_EQ(get.at("http_status"), "200");
    EXPECT_EQ(get.at("status"), "0");
    EXPECT_EQ(get.at("url"), server.Url("/hello"));
    EXPECT_TRUE(get.count("response_headers"));
    const EventMap& post = byId[ValueText(Num(b).v)];
    EXPECT_EQ(post.at("result"), "POST name=zk");
}

TEST_F(HttpBuiltins, RequestSendsHeaderMapAndTextBody)
{
    const int32_t headers = NewMap();
    MapSet(headers, "X-Test", "checked");
    MapSet(headers, "Content-Type", "text/plain");
    Run("http_request", {Str(server.Url("/echo").c_str()), Str("PUT"), Num(headers), Str("payload")});
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(g_events[0].at("result"), "PUT payload");
    EXPECT_EQ(g_events[0].at("http_status"), "200");

    // A Content-Length entry shortens a text body and its line tells the real length;
    // a larger one cannot announce bytes that are never sent.
    MapSet(headers, "Content-Length", "3");
    Run("http_request", {Str(server.Url("/echo").c_str()), Str("PUT"), Num(headers), Str("payload")});
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(g_events[1].at("result"), "PUT pay");
    {
        // The inner block gives the lock back before the next request is started and waited for.
        DsLockGuard hold;
        RValue k, v;
        CreateStringRValue(&k, "Content-Length");
        CreateStringRValue(&v, "500");
        DsMap_Get(headers)->Replace(&k, &v);
        FreeRValue(&k);
        FreeRValue(&v);
    }
    Run("http_request", {Str(server.Url("/echo").c_str()), Str("PUT"), Num(headers), Str("payload")});
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(g_events[2].at("result"), "PUT payload");
    DsLockGuard hold;
    DsMap_Destroy(headers);
}

TEST_F(HttpBuiltins, HeaderTextFollowsTheContentLengthRules)
{
    const int32_t map = NewMap();
    MapSet(map, "content-length", "3");
    MapSet(map, "Cookie", "a=b");
    // NewMap and MapSet take the lock again further down while this guard still holds it, so the
    // lock must allow repeated locking by one thread.
    DsLockGuard hold;
    // The length goes in as the body size and comes out as the number of bytes to send: here 10 is
    // lowered to 3.
    int32_t length = 10;
    bool cookie = false;
    std::string text = Http_HeaderText(DsMap_Get(map), &length, &cookie);
    // Any spelling lowers the body length; only the exact spelling has its line rewritten.
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(cookie);
    EXPECT_NE(text.find("content-length: 3\r\n"), std::string::npos);
    EXPECT_NE(text.find("Cookie: a=b\r\n"), std::string::npos);
    DsMap_Destroy(map);

    const int32_t exact = NewMap();
    MapSet(exact, "Content-Length", "999");
    // The entry says 999 but the body has 4 bytes, so the length stays 4 and the header line is
    // rewritten to match it.
    length = 4;
    text = Http_HeaderText(DsMap_Get(exact), &length, &cookie);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(text, "Content-Length: 4\r\n");
    // With a length of -1 there is no body size to compare with, and the line keeps the 999 from
    // the map.
    length = -1;
    text = Http_HeaderText(DsMap_Get(exact), &length, &cookie);
    EXPECT_EQ(text, "Content-Length: 999\r\n");
    DsMap_Destroy(exact);
}

TEST_F(HttpBuiltins, BufferBodiesAreSentAndEmptyBuffersReceive)
{
    const int32_t sent = CreateBuffer(16, buffer_grow, 1);
    IBuffer* body = GetBuffer(sent);
    // The array has 14 bytes with its closing zero; only the 13 characters are copied, and
    // usedSize is set by hand to that count.
    const char data[] = "buffered-body";
    CopyFromMemory(body, data, 13, 0, 13, 0, true, false, false);
    body->usedSize = 13;
    const int32_t lowerCase = NewMap();
    // Eight bytes of "buffered-body" are exactly "buffered".
    MapSet(lowerCase, "content-length", "8");
    Run("http_request", {Str(server.Url("/echo").c_str()), Str("POST"), Num(lowerCase), Num(sent)});
    ASSERT_TRUE(WaitForEvents(1));
    // The lower-case length limits the body.
    EXPECT_EQ(g_events[0].at("result"), "POST buffered");

    // An empty buffer passed as the body receives the response instead of being sent. It starts
    // with 4 bytes, so it must grow to hold the 5 of "hello".
    const int32_t target = CreateBuffer(4, buffer_grow, 1);
    IBuffer* into = GetBuffer(target);
    Run("http_request", {Str(server.Url("/hello").c_str()), Str("GET"), Num(-1), Num(target)});
    // The count marks the buffer as in use by a pending request. It is back at 0 once the event
    // has arrived, and only then is the buffer deleted.
    EXPECT_EQ(into->asyncUseCount, 1);
    ASSERT_TRUE(WaitForEvents(2));
    const EventMap& e = g_events[1];
    // For a buffer target the result is the number of bytes received, not the response text.
    EXPECT_EQ(e.at("result"), "5");
    EXPECT_EQ(e.at("contentLength"), "5");
    EXPECT_EQ(e.at("sizeDownloaded"), "5");
    EXPECT_EQ(e.at("status"), "0");
    EXPECT_EQ(into->position, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(into->data), 5), "hello");
    EXPECT_EQ(into->asyncUseCount, 0);

    DeleteBuffer(sent);
    DeleteBuffer(target);
    DsLockGuard hold;
    DsMap_Destroy(lowerCase);
}

TEST_F(HttpBuiltins, FailedTransfersReportStatusMinusOne)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort()) + "/x";
    Run("http_get", {Str(url.c_str())});
    const int32_t target = CreateBuffer(4, buffer_fixed, 1);
    Run("http_request", {Str(url.c_str()), Str("GET"), Num(-1), Num(target)});
    ASSERT_TRUE(WaitForEvents(2));
    // The events may come in either order. Only the buffer request's event has "sizeDownloaded",
    // which selects the expected result: "0" for the buffer, an empty text for http_get.
    for (const EventMap& e : g_events) {
        EXPECT_EQ(e.at("status"), "-1");
        EXPECT_EQ(e.at("result"), e.count("sizeDownloaded") ? "0" : "");
    }
    // A failed transfer must release its hold on the buffer as well.
    EXPECT_EQ(GetBuffer(target)->asyncUseCount, 0);
    DeleteBuffer(target);
}

TEST_F(HttpBuiltins, GetFileSavesIntoTheSaveAreaOnly)
{
    const double id = Run("http_get_file", {Str(server.Url("/hello").c_str()), Str("downloads/new/hello.txt")}).Real();
    EXPECT_GE(id, 0);
    // The folder exists as soon as the request starts.
    EXPECT_TRUE(std::filesystem::is_directory(save + "downloads/new"));
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(g_events[0].at("status"), "0");
    // For a file download the result is the full path of the saved file, not its content.
    EXPECT_EQ(g_events[0].at("result"), save + "downloads/new/hello.txt");
    std::ifstream in(save + "downloads/new/hello.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "hello");

    // A name that leaves the save area starts no request.
    EXPECT_EQ(Run("http_get_file", {Str(server.Url("/hello").c_str()), Str("/etc/zk_http_test")}).Real(), -1);
    EXPECT_EQ(Run("http_get_file", {Str(server.Url("/hello").c_str()), Str("../../outside.txt")}).Real(), -1);
}

} // namespace
