/*
 * Checks how jobs are shared out among workers, how a worker's ring keeps their order, and when
 * threads start. Submit chooses a worker's queue, while Push addresses one worker directly. Until
 * StartWorkers is called jobs just stay queued, so many tests can read queue lengths without a
 * race. Tests that run jobs wait on counts raised by the jobs themselves, and whatever those jobs
 * touch must outlive the pool, whose end joins the threads.
 */
#include "core/job_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/thread.h"

namespace {

// Queues refuse a null function, so tests that only count jobs need a real one that does nothing.
void Nothing(void*) {}

void QueueJobs(JobWorker* worker, int n) {
    for (int i = 0; i < n; ++i) worker->Push(Nothing, nullptr);
}

TEST(JobManager, WorkerCountFromProcessors) {
    EXPECT_EQ(JobManager::DefaultWorkerCount(1), 1);
    EXPECT_EQ(JobManager::DefaultWorkerCount(2), 1);
    EXPECT_EQ(JobManager::DefaultWorkerCount(3), 1);
    // Two processors are left free, but the count never drops below one: 4 gives 2, 16 gives 14,
    // and 1 still gives 1.
    EXPECT_EQ(JobManager::DefaultWorkerCount(4), 2);
    EXPECT_EQ(JobManager::DefaultWorkerCount(16), 14);
    JobManager pool;
    EXPECT_GE(pool.workerCount, 1);
}

// The queues are filled by hand on workers whose threads are not started.
TEST(JobManager, ChoosesFirstEmptyElseShortestQueue) {
    struct Case {
        std::vector<int> queued;
        int expected;
    };
    // An empty queue wins at once, the first one if there are several: {3,0,0,1} picks 1.
    // Otherwise the shortest wins, and ties go to the lower index: {3,2,2,5} picks 1, {4,4,4}
    // picks 0.
    const Case cases[] = {
        {{5}, 0},
        {{3, 0, 0, 1}, 1},
        {{3, 2, 2, 5}, 1},
        {{4, 4, 4}, 0},
        {{2, 3, 1}, 2},
    };
    for (const Case& c : cases) {
        JobManager pool(static_cast<int32_t>(c.queued.size()));
        for (size_t i = 0; i < c.queued.size(); ++i) QueueJobs(pool.workers[i], c.queued[i]);
        ASSERT_NE(pool.Submit(Nothing, nullptr), -1);
        for (size_t i = 0; i < c.queued.size(); ++i) {
            // The chosen queue must grow by exactly one and the others must stay as they were.
            const int extra = static_cast<int>(i) == c.expected ? 1 : 0;
            EXPECT_EQ(pool.workers[i]->Count(), c.queued[i] + extra) << "worker " << i;
        }
    }
}

TEST(JobManager, ManyWorkersStillFindAQueue) {
    JobManager pool(12);
    // No queue starts empty, so the search must settle on a filled one. The total is checked, not
    // the spread: 36 + 50 = 86.
    for (int i = 0; i < 12; ++i) QueueJobs(pool.workers[i], 3);
    for (int i = 0; i < 50; ++i) ASSERT_NE(pool.Submit(Nothing, nullptr), -1);
    int total = 0;
    for (int i = 0; i < 12; ++i) total += pool.workers[i]->Count();
    EXPECT_EQ(total, 12 * 3 + 50);
}

TEST(JobManager, RefusesNullFunctionsAndEmptyPools) {
    JobManager none(0);
    EXPECT_EQ(none.Submit(Nothing, nullptr), -1);
    JobManager pool(2);
    EXPECT_EQ(pool.Submit(nullptr, nullptr), -1);
    // A refused job must leave no trace in the queues.
    EXPECT_EQ(pool.workers[0]->Count() + pool.workers[1]->Count(), 0);
    EXPECT_EQ(pool.workers[0]->Push(nullptr, nullptr), -1);
}

TEST(JobManager, IdsAreUniqueAndIncreasing) {
    JobManager pool(3);
    // Starting from the failure result -1 makes a refused Submit fail the comparison too. The jobs
    // go to different workers, so increasing ids mean one numbering for the whole pool.
    int64_t last = -1;
    for (int i = 0; i < 30; ++i) {
        const int64_t id = pool.Submit(Nothing, nullptr);
        EXPECT_GT(id, last);
        last = id;
    }
}

TEST(JobWorker, RingGrowsBeforeItFillsAndKeepsOrderAcrossTheWrap) {
    JobManager pool(1);
    JobWorker* worker = pool.workers[0];
    // Jobs are plain function pointers, so their lambdas can capture nothing and reach shared data
    // through statics. Statics outlive a run of the test, hence the clear.
    static std::mutex orderLock;
    static std::vector<intptr_t> order;
    order.clear();
    // The pointer argument carries the number itself and is never dereferenced.
    auto record = [](void* a) {
        std::lock_guard<std::mutex> g(orderLock);
        order.push_back(reinterpret_cast<intptr_t>(a));
    };
    auto recorded = [] {
        std::lock_guard<std::mutex> g(orderLock);
        return order.size();
    };
    // Move head and tail to the middle of the ring so the queue wraps.
    for (int i = 0; i < 5; ++i) worker->Push(record, reinterpret_cast<void*>(intptr_t{-1}));
    // The five jobs marked -1 take up order[0] to order[4], which is why the final check starts at
    // index 5.
    pool.StartWorkers();
    // Wait for the last job to finish running before refilling.
    while (recorded() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A job that waits at a gate holds the worker off while jobs are queued.
    static std::atomic<bool> gateOpen;
    static std::atomic<bool> atGate;
    // Both flags are reset before the gate job is queued; left over from a repeated run, an open
    // gate would let the worker through.
    gateOpen = false;
    atGate = false;
    worker->Push(
        [](void*) {
            atGate = true;
            while (!gateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        nullptr);
    while (!atGate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Five jobs and the gate job have already passed through the ring of 8, so these seven run
    // past its end and continue at its start, leaving one slot free.
    for (intptr_t i = 0; i < 7; ++i) worker->Push(record, reinterpret_cast<void*>(i));
    EXPECT_EQ(worker->Capacity(), 8);
    EXPECT_LT(worker->tail, worker->head);
    // This job would take the last free slot, so the ring doubles first. The wrapped entries must
    // be carried over in queue order, not in slot order.
    worker->Push(record, reinterpret_cast<void*>(intptr_t{7}));
    EXPECT_EQ(worker->Capacity(), 16);
    for (intptr_t i = 8; i < 20; ++i) worker->Push(record, reinterpret_cast<void*>(i));
    // The gate job records nothing: 5 early entries and 20 numbered ones make the 25 waited for.
    gateOpen = true;
    while (recorded() < 25) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> g(orderLock);
    for (intptr_t i = 0; i < 20; ++i) EXPECT_EQ(order[5 + i], i);
}

TEST(JobManager, RunsEveryJobOncePerWorkerInOrder) {
    struct Record {
        std::mutex lock;
        // The braces give a count here, since an int does not convert implicitly to a vector:
        // three empty lists, one per worker.
        std::vector<std::vector<int>> seen{3};
        std::atomic<int> done{0};
    } record;
    struct Arg {
        Record* record;
        int worker;
        int sequence;
    };
    std::vector<Arg> args;
    args.reserve(300);
    // The pool goes first when the test ends (also on a failed assertion):
    // its workers are joined before the jobs' arguments go away.
    JobManager pool(3);
    pool.StartWorkers();
    // Jobs receive pointers into this vector, so it is filled completely before the first Push and
    // not resized afterwards.
    for (int i = 0; i < 300; ++i) {
        args.push_back({&record, 0, i});
    }
    for (Arg& a : args) {
        // Queue directly on a chosen worker so per-worker order can be checked.
        a.worker = a.sequence % 3;
        pool.workers[a.worker]->Push(
            [](void* p) {
                auto* arg = static_cast<Arg*>(p);
                {
                    std::lock_guard<std::mutex> g(arg->record->lock);
                    arg->record->seen[arg->worker].push_back(arg->sequence);
                }
                // The count rises after the entry is stored, so once it reads 300 the lists are
                // complete and can be read without the lock.
                arg->record->done++;
            },
            &a);
    }
    // The deadline turns a lost job into a failed assertion instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (record.done.load() < 300 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(record.done.load(), 300);
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(record.seen[w].size(), 100u);
        // Worker w receives w, w + 3, w + 6 and so on; the last entry of worker 2 is 99 * 3 + 2 =
        // 299.
        for (int i = 0; i < 100; ++i) EXPECT_EQ(record.seen[w][i], i * 3 + w);
    }
}

// A started pool makes a worker's thread only once that worker has a job:
// jobs queued before the start start their workers with it, later ones
// start the worker they go to, and the rest stay without a thread.
TEST(JobManager, WorkerThreadsStartWithTheirFirstJob) {
    static std::atomic<int> ran;
    ran = 0;
    auto count = [](void*) { ran++; };
    JobManager pool(4);
    pool.workers[2]->Push(count, nullptr);
    EXPECT_FALSE(pool.workers[2]->thread->IsRunning());
    pool.StartWorkers();
    const bool afterStart[] = {false, false, true, false};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pool.workers[i]->thread->IsRunning(), afterStart[i]) << "worker " << i;
    while (ran.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(pool.Submit(count, nullptr), -1);
    while (ran.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // With the queues empty again, Submit takes the first worker, and its thread starts. Worker 2
    // keeps running although it is idle.
    const bool afterSubmit[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pool.workers[i]->thread->IsRunning(), afterSubmit[i]) << "worker " << i;
}

TEST(JobManager, IdleWorkReturnsWhatIsLeftOfTheBudget) {
    JobManager pool(1);
    // No job is queued, so little of the budget is used; the margin of 1000 allows for a slow
    // machine. A zero or negative budget gives 0.
    const int64_t left = pool.RunIdleWork(10000);
    EXPECT_LE(left, 10000);
    EXPECT_GT(left, 9000);
    EXPECT_EQ(pool.RunIdleWork(0), 0);
    EXPECT_EQ(pool.RunIdleWork(-5), 0);
}

}  // namespace
