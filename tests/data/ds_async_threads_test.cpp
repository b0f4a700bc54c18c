// Extensions and loader threads build asynchronous event maps and post them
// from their own threads while the game thread runs scripts; run under
// ThreadSanitizer this shows that the builders share nothing unguarded with
// the game thread (the collector's owner stack above all).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "data/async_request.h"
#include "data/ds_async_maps.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "ds_test_util.h"
#include "value/gc_barrier.h"

namespace {

constexpr int kThreads = 4;
constexpr int kEventsPerThread = 50;
constexpr int32_t kSubtype = 70;

int g_Delivered = 0;
int g_Complete = 0;

// What the game's asynchronous event sees of one posted map.
void CountEvent(int32_t subtype)
{
    if (subtype != kSubtype) return;
    ++g_Delivered;
    DsMap* map = DsMap_Get(g_AsyncLoadMapIndex);
    if (map == nullptr) return;
    RValue key;
    CreateStringRValue(&key, "status");
    const DsMapNode* status = map->Find(&key);
    FreeRValue(&key);
    if (map->Count() == 4 && status != nullptr && status->value.kind == VALUE_STRING) ++g_Complete;
}

} // namespace

TEST(DsAsyncThreads, ExtensionThreadsPostEventMapsWhileTheGameRuns)
{
    EnsureDsRegistered();
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&running, t] {
            for (int i = 0; i < kEventsPerThread; ++i) {
                const int32_t map = DsMap_CreateFromTriples(2, "id", double(t * 1000 + i),
                                                            static_cast<const char*>(nullptr), "status", 0.0, "ok");
                DsMap_AddString(map, "thread", "worker");
                Ext_DsMapAddReal(map, "index", i);
                PostAsyncMapEvent(map, kSubtype);
            }
            --running;
        });
    }
    // The game thread meanwhile calls scripts, which push and pop collector
    // owners, and delivers the events posted so far.
    g_Delivered = g_Complete = 0;
    while (running.load() > 0) {
        for (int i = 0; i < 100; ++i) {
            GCOwnerScope owner(nullptr);
            (void)GCOwnerTop();
        }
        AsyncRequests_Dispatch(CountEvent);
    }
    for (std::thread& thread : threads) thread.join();
    AsyncRequests_Dispatch(CountEvent);
    EXPECT_EQ(g_Delivered, kThreads * kEventsPerThread);
    EXPECT_EQ(g_Complete, kThreads * kEventsPerThread);
}

// A built-in that calls back into script holds the data-structure lock for
// the whole callback and takes it again inside; a thread adding to a map
// meanwhile waits for the last release.
TEST(DsAsyncThreads, AThreadWaitsWhileTheGameThreadHoldsTheLockNested)
{
    EnsureDsRegistered();
    const int32_t index = DsMap_CreateFromTriples(0);
    std::thread worker;
    {
        DsLockGuard outer;
        worker = std::thread([index] { DsMap_AddString(index, "from", "worker"); });
        for (int i = 0; i < 1000; ++i) {
            DsLockGuard inner;
            EXPECT_EQ(DsMap_Get(index)->Count(), 0);
            std::this_thread::yield();
        }
    }
    worker.join();
    DsLockGuard lock;
    EXPECT_EQ(DsMap_Get(index)->Count(), 1);
}
