/*
 * Runs a body on an OS thread and collects its exit code. Start hands the object itself to
 * StartRoutine, which stores the code and then clears running_; Wait joins before it reads the
 * code. The destructor waits too, so the object outlives its OS thread.
 */
#include "core/thread.h"

#include "platform/thread/os_thread.h"

Thread::~Thread() {
    Wait();
}

bool Thread::Start(ThreadBody body, void* argument, int priority) {
    argument_ = argument;
    body_ = body;
    // Set before the OS thread exists; set afterwards, it could overwrite the false stored by a
    // body that returns at once.
    running_.store(true, std::memory_order_release);
    const int error = OsThread_Start(StartRoutine, this, priority, &handle_);
    if (error != 0) {
        lastError_ = static_cast<uint32_t>(error);
        running_.store(false, std::memory_order_release);
        return false;
    }
    joinable_ = true;
    return true;
}

void Thread::StartRoutine(void* self) {
    auto* thread = static_cast<Thread*>(self);
    thread->exitCode_ = thread->body_(thread);
    thread->running_.store(false, std::memory_order_release);
}

void Thread::RequestStop() {
    MutexScope<Mutex> scope(lock_);
    stopRequested_ = true;
}

bool Thread::StopRequested() {
    MutexScope<Mutex> scope(lock_);
    return stopRequested_;
}

uint32_t Thread::Wait() {
    if (joinable_) {
        OsThread_Join(handle_);
        joinable_ = false;
    }
    return exitCode_;
}

void Thread::Delete(Thread* thread) {
    delete thread;
}
