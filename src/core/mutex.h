// Recursive locks.
//
// Mutex wraps one recursive lock; a thread may re-enter a lock it holds.
// Locks that belong to an object are created with it. Global locks are
// LazyMutex objects, created on first use:
//   constinit LazyMutex DsMutex;
//   DsMutex.Lock(); ... DsMutex.Unlock();
// Creation on first use is safe even when two threads race to it.
#pragma once

#include <atomic>
#include <mutex>

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool Lock() {
        section_.lock();
        return true;
    }
    void Unlock() { section_.unlock(); }

private:
    std::recursive_mutex section_;
};

class LazyMutex {
public:
    constexpr LazyMutex() = default;
    LazyMutex(const LazyMutex&) = delete;
    LazyMutex& operator=(const LazyMutex&) = delete;

    bool Lock() { return Get().Lock(); }
    void Unlock() { Get().Unlock(); }
    Mutex& Get();

private:
    std::atomic<Mutex*> mutex_{nullptr};
};

// Holds a Mutex or LazyMutex for the life of a scope.
template <typename Lockable>
class MutexScope {
public:
    explicit MutexScope(Lockable& lock) : lock_(lock) { lock_.Lock(); }
    ~MutexScope() { lock_.Unlock(); }
    MutexScope(const MutexScope&) = delete;
    MutexScope& operator=(const MutexScope&) = delete;

private:
    Lockable& lock_;
};
