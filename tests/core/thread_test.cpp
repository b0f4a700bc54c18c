/*
 * Runs real threads against the thread class, the recursive mutex and the mutex created on first
 * use. A thread body receives its Thread, takes its argument and the stop request from it, and its
 * return value comes back from Wait.
 */
#include "core/mutex.h"
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Thread, BodyResultIsTheExitCodeAndRunningClears) {
    for (int priority : {0, 1, 2, 3}) {
        Thread* t = new Thread();
        // Static, so that the lambda can use its address without a capture.
        static int argument = 0;
        // The body returns 1 if it gets a different argument, so 42 proves both the argument and
        // the exit code.
        ASSERT_TRUE(t->Start([](Thread* self) -> uint32_t { return self->Argument() == &argument ? 42u : 1u; },
                             &argument, priority))
            << priority;
        EXPECT_EQ(t->Wait(), 42u) << priority;
        EXPECT_FALSE(t->IsRunning());
        EXPECT_EQ(t->LastError(), 0u);
        Thread::Delete(t);
    }
}

TEST(Thread, StopRequestedBeforeTheFirstPollEndsAtTheFirstPoll) {
    struct State {
        std::atomic<bool> release{false};
        std::atomic<int> passes{0};
    } state;
    Thread t;
    ASSERT_TRUE(t.Start(
        [](Thread* self) -> uint32_t {
            auto* s = static_cast<State*>(self->Argument());
            while (!s->release.load()) std::this_thread::yield();
            while (!self->StopRequested()) ++s->passes;
            return 7;
        },
        &state, 1));
    EXPECT_TRUE(t.IsRunning());
    // The body is still held at release. Asking for the stop first means its counting loop sees
    // the request at the first poll, and passes stays 0.
    t.RequestStop();
    state.release = true;
    EXPECT_EQ(t.Wait(), 7u);
    EXPECT_EQ(state.passes.load(), 0);
}

TEST(Mutex, IsRecursiveAndExcludesOtherThreads) {
    Mutex m;
    m.Lock();
    m.Lock();  // re-entering does not block
    // One of two locks is given back, so this thread still holds the mutex.
    m.Unlock();
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        m.Lock();
        acquired = true;
        m.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    m.Unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(LazyMutex, FirstUseFromManyThreadsCreatesOneLock) {
    // Only the first use of a new object can race, so each round makes another one.
    for (int round = 0; round < 20; ++round) {
        auto* lazy = new LazyMutex();
        std::vector<Mutex*> seen(8);
        std::vector<std::thread> threads;
        long counter = 0;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                seen[i] = &lazy->Get();
                for (int k = 0; k < 1000; ++k) {
                    MutexScope scope(*lazy);
                    // A plain long: the total is right only if the scopes exclude each other.
                    ++counter;
                }
            });
        }
        for (auto& th : threads) th.join();
        for (Mutex* m : seen) EXPECT_EQ(m, seen[0]);
        EXPECT_EQ(counter, 8000);
        // Get needs the LazyMutex alive, so the lock it returns is deleted first.
        delete &lazy->Get();
        delete lazy;
    }
}

}  // namespace
