/*
 * Drives the asynchronous request queue from the test thread: each case posts events or creates
 * request records, calls AsyncRequests_Dispatch and checks what the callbacks noted. Perform
 * copies the current event's map into g_performed as text during the event, because the map is
 * gone once the dispatch returns. Which entries are copied depends on g_keys, which the fixture
 * resets along with g_performed before each test. Records made directly stay queued until their
 * state is set to finished, so the tests finish them before they end.
 */
#include "data/async_request.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Performed {
    int32_t subtype;
    int32_t mapIndex;
    std::string text; // "key=value;" of the map's entries that the test asks for
};

std::vector<Performed> g_performed;
std::vector<std::string> g_keys;

std::string MapText(int32_t index)
{
    // Held for the lookup and for reading the entries, since node refers to data owned by the map.
    DsLockGuard hold;
    DsMap* map = DsMap_Get(index);
    if (map == nullptr) return "<none>";
    std::string out;
    for (const std::string& key : g_keys) {
        RValue k;
        CreateStringRValue(&k, key.c_str());
        const DsMapNode* node = map->Find(&k);
        FreeRValue(&k);
        out += key + "=";
        // A missing key gives "<absent>", which differs from an empty string. Numbers lose their
        // fraction: 2.5 becomes "2".
        if (node == nullptr) out += "<absent>";
        else if (KindOf(node->value) == VALUE_STRING) out += GetStringOrEmpty(&node->value);
        else out += std::to_string(int64_t(node->value.val));
        out += ";";
    }
    return out;
}

void Perform(int32_t subtype)
{
    // The index is valid only while the event runs; outside a dispatch it is -1.
    g_performed.push_back({subtype, g_AsyncLoadMapIndex, MapText(g_AsyncLoadMapIndex)});
}

int32_t NewMap(const char* key, const char* value)
{
    DsLockGuard hold;
    auto* map = new DsMap();
    map->AddByName(key, 0, value);
    // The new index names the map only after Put, so both steps stay under the one guard.
    const int32_t index = DsMap_AllocIndex();
    DsMapTable.Put(index, map);
    return index;
}

bool MapExists(int32_t index)
{
    DsLockGuard hold;
    return DsMap_Get(index) != nullptr;
}

class AsyncRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AsyncRequests_Dispatch(Perform); // deliver anything an earlier test left
        // Cleared after the dispatch, because leftover events delivered there are appended too.
        g_performed.clear();
        g_keys = {"k"};
    }
};

TEST_F(AsyncRequestTest, PostedEventsArriveInOrderAndTheirMapsGoAfterwards)
{
    const int32_t first = NewMap("k", "network");
    const int32_t second = NewMap("k", "system");
    PostAsyncMapEvent(first, 68);
    PostAsyncMapEvent(second, 75);
    // Posting only queues: no event runs and no map is current until the dispatch.
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);
    EXPECT_TRUE(g_performed.empty());

    AsyncRequests_Dispatch(Perform);
    ASSERT_EQ(g_performed.size(), 2u);
    EXPECT_EQ(g_performed[0].subtype, 68);
    EXPECT_EQ(g_performed[0].mapIndex, first);
    EXPECT_EQ(g_performed[0].text, "k=network;");
    EXPECT_EQ(g_performed[1].subtype, 75);
    EXPECT_EQ(g_performed[1].mapIndex, second);
    EXPECT_EQ(g_performed[1].text, "k=system;");
    EXPECT_FALSE(MapExists(first));
    EXPECT_FALSE(MapExists(second));
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);

    // A second dispatch finds nothing, so each event is delivered once.
    AsyncRequests_Dispatch(Perform);
    EXPECT_EQ(g_performed.size(), 2u);
}

// -100 differs from both buffer indices used below, so a deleter called with -1 would show.
int32_t g_deleted = -100;

TEST_F(AsyncRequestTest, BufferEventsDeleteTheirBuffer)
{
    AsyncRequests_SetBufferDeleter([](int32_t index) { g_deleted = index; });
    PostAsyncMapBufferEvent(NewMap("k", "saved"), 4, 72);
    AsyncRequests_Dispatch(Perform);
    EXPECT_EQ(g_deleted, 4);
    g_deleted = -100;
    PostAsyncMapBufferEvent(NewMap("k", "none"), -1, 72);
    AsyncRequests_Dispatch(Perform);
    EXPECT_EQ(g_deleted, -100);
    ASSERT_EQ(g_performed.size(), 2u);
    EXPECT_EQ(g_performed[1].text, "k=none;");
    // The deleter is global state, so it is removed before other tests run.
    AsyncRequests_SetBufferDeleter(nullptr);
}

struct Counter {
    int processed = 0;
    int released = 0;
};

TEST_F(AsyncRequestTest, ProcessDecidesTheEventAndTheRecordIsReleased)
{
    // Static, so the address handed to the record stays valid even if the record is processed
    // after this test body ends.
    static Counter counter;
    counter = {};
    auto quiet = [](AsyncRequestContext*, void* user, int32_t*) -> int32_t {
        ++static_cast<Counter*>(user)->processed;
        return 0;
    };
    auto release = [](AsyncRequestContext* c) { ++static_cast<Counter*>(c->user)->released; };
    auto* context = new AsyncRequestContext("http://x/", 16, quiet, release, &counter, false);
    ASSERT_NE(context->data, nullptr);
    // The last byte of a fresh 16-byte buffer reads 0xFF, not zero.
    EXPECT_EQ(context->data[15], 0xFF);
    EXPECT_EQ(context->capacity, 16);
    const int32_t ownMap = context->mapIndex;
    EXPECT_TRUE(MapExists(ownMap));

    AsyncRequests_Dispatch(Perform);
    EXPECT_EQ(counter.processed, 0); // still working
    context->state = ASYNC_STATE_FINISHED;
    AsyncRequests_Dispatch(Perform);
    EXPECT_EQ(counter.processed, 1);
    EXPECT_EQ(counter.released, 1);
    // The process callback returned 0, so no event is performed, yet the record is released and
    // its map destroyed.
    EXPECT_TRUE(g_performed.empty());
    EXPECT_FALSE(MapExists(ownMap));
}

TEST_F(AsyncRequestTest, IdentifiersAreConsecutiveAcrossKinds)
{
    // Posted events and plain requests draw from one counter: starting at 7, the three get 7, 8
    // and 9 and the counter ends at 10.
    const int32_t n = g_AsyncRequestCounter;
    auto* a = PostAsyncMapEvent(NewMap("k", "a"), 75);
    auto* b = new AsyncRequestContext(nullptr, 0, nullptr, nullptr, nullptr, false);
    auto* c = PostAsyncMapEvent(NewMap("k", "c"), 75);
    EXPECT_EQ(a->id, n);
    EXPECT_EQ(b->id, n + 1);
    EXPECT_EQ(c->id, n + 2);
    EXPECT_EQ(g_AsyncRequestCounter, n + 3);
    b->state = ASYNC_STATE_FINISHED;
    AsyncRequests_Dispatch(Perform);
    // Only the two posted maps cause events; b has no process callback and ends silently.
    EXPECT_EQ(g_performed.size(), 2u);
}

TEST_F(AsyncRequestTest, ReceivingRecordsReportProgressOncePerDispatch)
{
    g_keys = {"id", "status", "url", "contentLength", "sizeDownloaded"};
    static int polls = 0;
    polls = 0;
    // Returning 0 means these records cause no completion event, so the events they do cause are
    // progress reports.
    auto never = [](AsyncRequestContext*, void*, int32_t*) -> int32_t { return 0; };
    auto* receiving = new AsyncRequestContext("http://host/file", 0, never, nullptr, nullptr, false);
    receiving->poll = [](AsyncRequestContext*) { ++polls; };
    receiving->state = ASYNC_STATE_RECEIVING;
    receiving->contentLength = 1000;
    receiving->received = 250;
    // Two finished records behind it restart the walk twice.
    PostAsyncMapEvent(NewMap("id", "x"), 75);
    PostAsyncMapEvent(NewMap("id", "y"), 75);
    auto* inactive = new AsyncRequestContext("http://host/other", 0, never, nullptr, nullptr, false);
    inactive->state = ASYNC_STATE_RECEIVING;
    inactive->active = false;

    AsyncRequests_Dispatch(Perform);
    // One progress event and the two posted ones; the inactive record reports nothing.
    ASSERT_EQ(g_performed.size(), 3u);
    EXPECT_EQ(g_performed[0].subtype, 62);
    EXPECT_EQ(g_performed[0].text, "id=" + std::to_string(receiving->id) +
                                       ";status=1;url=http://host/file;contentLength=1000;sizeDownloaded=250;");
    EXPECT_FALSE(MapExists(g_performed[0].mapIndex));
    // The restarted walk must not poll or report the same record again.
    EXPECT_EQ(polls, 1);

    AsyncRequests_Dispatch(Perform);
    // Only the receiving record is left to report, so the count goes from 3 to 4.
    EXPECT_EQ(g_performed.size(), 4u);
    EXPECT_EQ(polls, 2);

    receiving->state = ASYNC_STATE_FINISHED;
    inactive->active = true;
    inactive->state = ASYNC_STATE_FINISHED;
    AsyncRequests_Dispatch(Perform);
    // Both records finish here, and as their callback returns 0 the count stays at 4.
    EXPECT_EQ(g_performed.size(), 4u);
}

TEST_F(AsyncRequestTest, EventsPostedDuringAnEventArriveInTheSameDispatch)
{
    // Static so that the lambda can use it without a capture, which keeps it convertible to a
    // plain function pointer.
    static int32_t chained = -1;
    chained = NewMap("k", "second");
    auto perform = [](int32_t subtype) {
        Perform(subtype);
        // The size check limits this to the first event; posting on each event would keep the same
        // dispatch going.
        if (g_performed.size() == 1) PostAsyncMapEvent(chained, 70);
    };
    PostAsyncMapEvent(NewMap("k", "first"), 69);
    AsyncRequests_Dispatch(perform);
    ASSERT_EQ(g_performed.size(), 2u);
    EXPECT_EQ(g_performed[1].subtype, 70);
    EXPECT_EQ(g_performed[1].text, "k=second;");
}

} // namespace
