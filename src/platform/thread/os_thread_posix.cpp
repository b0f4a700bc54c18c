// POSIX threads. Priorities map to the thread's nice value (raising it above
// the process's own needs privileges; a refusal keeps the default).
#include "platform/thread/os_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Carries the start arguments to the new thread, since pthread_create passes just one pointer.
struct StartRecord {
    OsThreadEntry entry;
    void* argument;
    int priority;
};

void ApplyPriority(int priority) {
    int step;
    switch (priority) {
        // A higher nice value means a lower priority: from 0, code 0 gives 1 and code 2 gives -10.
        case 0: step = 1; break;
        case 1: return;
        case 2: step = -10; break;
        default: return;
    }
    // Linux keeps a nice value per thread, so the kernel's thread id limits the change to this
    // thread.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // getpriority can return -1 as a valid nice value, so only errno, cleared first, tells a
    // failure apart.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, tid, current + step);
    }
}

void* Trampoline(void* raw) {
    StartRecord record = *static_cast<StartRecord*>(raw);
    // The record is copied and freed before the entry runs, so nothing leaks however long the
    // entry takes.
    std::free(raw);
    ApplyPriority(record.priority);
    record.entry(record.argument);
    return nullptr;
}

}  // namespace

int OsThread_Start(OsThreadEntry entry, void* argument, int priority, uintptr_t* handle) {
    auto* record = static_cast<StartRecord*>(std::malloc(sizeof(StartRecord)));
    if (record == nullptr) {
        return ENOMEM;
    }
    *record = {entry, argument, priority};
    pthread_t thread;
    const int error = pthread_create(&thread, nullptr, Trampoline, record);
    if (error != 0) {
        // Without a thread to free the record, it still belongs to this function.
        std::free(record);
        return error;
    }
    *handle = static_cast<uintptr_t>(thread);
    return 0;
}

void OsThread_MakeBackground() {
#ifdef SCHED_BATCH
    sched_param param{};
    // SCHED_BATCH accepts no static priority but 0; the nice value stays in force.
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

void OsThread_Join(uintptr_t handle) {
    pthread_join(static_cast<pthread_t>(handle), nullptr);
}

int OsThread_ProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell, which becomes 1.
    return count > 0 ? static_cast<int>(count) : 1;
}
