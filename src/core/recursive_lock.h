// RecursiveLock: a lock a thread may re-enter, for locks taken on hot paths.
// The holding thread re-enters it by a count alone; a free lock is taken by
// one compare-and-swap; a thread that finds it held by another sleeps on the
// state word until the holder's last Unlock wakes it. It excludes exactly as
// std::recursive_mutex does. A constant-initialised global needs no creation.
#pragma once

#include <atomic>
#include <cstdint>

class RecursiveLock {
public:
    constexpr RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void Lock()
    {
        const uintptr_t me = ThreadTag();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        uint32_t seen = kFree;
        if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            Wait(seen);
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }

    void Unlock()
    {
        if (--depth_ != 0) return;
        owner_.store(0, std::memory_order_relaxed);
        if (state_.exchange(kFree, std::memory_order_release) == kContended) state_.notify_one();
    }

private:
    static constexpr uint32_t kFree = 0, kHeld = 1, kContended = 2;

    // An address unique to the calling thread while it runs.
    static uintptr_t ThreadTag()
    {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }

    // Takes the lock another thread holds, marking it contended so that its
    // release wakes a sleeper; `seen` is the state the first attempt found.
    void Wait(uint32_t seen)
    {
        if (seen != kContended) seen = state_.exchange(kContended, std::memory_order_acquire);
        while (seen != kFree) {
            state_.wait(kContended, std::memory_order_relaxed);
            seen = state_.exchange(kContended, std::memory_order_acquire);
        }
    }

    std::atomic<uint32_t> state_{kFree};
    // The holder's ThreadTag, 0 when free; only the holder writes its own.
    std::atomic<uintptr_t> owner_{0};
    // Times the holder has taken the lock; only the holder reads or writes it.
    uint32_t depth_ = 0;
};

// Holds a RecursiveLock for the life of a scope.
class RecursiveLockScope {
public:
    explicit RecursiveLockScope(RecursiveLock& lock) : lock_(lock) { lock_.Lock(); }
    ~RecursiveLockScope() { lock_.Unlock(); }
    RecursiveLockScope(const RecursiveLockScope&) = delete;
    RecursiveLockScope& operator=(const RecursiveLockScope&) = delete;

private:
    RecursiveLock& lock_;
};
