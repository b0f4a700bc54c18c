// The engine's thread object with a cooperative stop request.
//
//   Thread* t = new Thread();
//   t->Start(Body, argument, 1);     // 0 below normal, 1 normal, 2 time critical
//   ...
//   t->RequestStop();                // the body polls StopRequested()
//   t->Wait();                       // returns the body's exit code
//   Thread::Delete(t);
// A body polls StopRequested() at the top of each pass of its loop and
// returns when it is set. A Thread is started once.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/mutex.h"

class Thread;
using ThreadBody = uint32_t (*)(Thread* thread);

class Thread {
public:
    Thread() = default;
    // Waits for a started thread that was not waited for yet.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when the OS thread could not be created (LastError holds why).
    bool Start(ThreadBody body, void* argument, int priority);
    void RequestStop();
    bool StopRequested();
    // Waits for the body to return; returns its exit code (0 if never started).
    uint32_t Wait();
    static void Delete(Thread* thread);

    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    uint32_t LastError() const { return lastError_; }
    void* Argument() const { return argument_; }

private:
    static void StartRoutine(void* self);

    uintptr_t handle_ = 0;
    uint32_t lastError_ = 0;
    bool stopRequested_ = false;
    std::atomic<bool> running_{false};
    void* argument_ = nullptr;
    ThreadBody body_ = nullptr;
    Mutex lock_;
    uint32_t exitCode_ = 0;
    bool joinable_ = false;
};
