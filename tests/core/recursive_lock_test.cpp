#include "core/recursive_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(RecursiveLock, ThreadsTakingItNestedNeverOverlap)
{
    RecursiveLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                RecursiveLockScope outer(lock);
                RecursiveLockScope inner(lock);
                const long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 8 * 5000);
}

TEST(RecursiveLock, AnotherThreadWaitsForTheHoldersLastUnlock)
{
    RecursiveLock lock;
    int value = 0;
    std::atomic<int> seen{-1};
    lock.Lock();
    lock.Lock();
    std::thread other([&] {
        lock.Lock();
        seen = value;
        lock.Unlock();
    });
    lock.Unlock();
    // Still held once: the other thread, however often it runs meanwhile,
    // cannot take the lock before the value below is in place.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    value = 1;
    lock.Unlock();
    other.join();
    EXPECT_EQ(seen.load(), 1);
    // Free again: this thread takes it at once.
    lock.Lock();
    lock.Unlock();
}

}  // namespace
