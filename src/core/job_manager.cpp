/*
 * Spreads jobs over worker threads, each draining its own queue. Submit compares queue lengths and
 * pushes to the chosen worker; Push stores the job in that worker's ring buffer and wakes it, and
 * Loop pops, runs and frees it. A worker's lock guards its ring, positions and start flags, while
 * the count is atomic so that lengths can be read without the lock. Threads start only once
 * StartWorkers has been called, either there or from a later Push.
 */
#include "core/job_manager.h"

#include <climits>
#include <cstdlib>

#include "core/memory_manager.h"
#include "core/thread.h"
#include "core/timing.h"
#include "platform/thread/os_thread.h"

JobManager* g_JobManager = nullptr;

namespace {

constexpr int32_t kInitialRing = 8;
constexpr int32_t kMaxExamined = 8;

// One counter serves all workers, so ids differ across the pool and start at 0, leaving -1 free to
// mean failure.
std::atomic<int64_t> NextJobId{0};

}  // namespace

JobWorker::JobWorker(int32_t workerIndex) : index(workerIndex) {
    ring = static_cast<Job**>(MemoryManager::Alloc(sizeof(Job*) * kInitialRing, true));
    capacity = ring != nullptr ? kInitialRing : 0;
    thread = new Thread();
}

JobWorker::~JobWorker() {
    if (thread != nullptr) {
        thread->RequestStop();
        // Taking the lock orders the request before the worker's next look
        // at its queue, so the wake-up cannot be missed.
        { std::lock_guard<std::mutex> hold(lock); }
        wake.notify_one();
        thread->Wait();
        Thread::Delete(thread);
    }
    // This comes after the wait for the thread; jobs still queued are freed without being run.
    while (Job* job = Pop()) {
        MemoryManager::Free(job);
    }
    MemoryManager::Free(ring);
}

int32_t JobWorker::Capacity() {
    std::lock_guard<std::mutex> scope(lock);
    return capacity;
}

int64_t JobWorker::Push(JobFunction run, void* argument) {
    if (run == nullptr) {
        return -1;
    }
    auto* job = static_cast<Job*>(MemoryManager::Alloc(sizeof(Job), true));
    if (job == nullptr) {
        return -1;
    }
    job->id = NextJobId.fetch_add(1, std::memory_order_relaxed);
    job->run = run;
    job->argument = argument;

    std::unique_lock<std::mutex> scope(lock);
    // One slot stays free, so equal positions mean an empty queue and a tail below head means the
    // jobs wrap.
    if (count.load(std::memory_order_relaxed) >= capacity - 1) {
        const int32_t oldCapacity = capacity;
        const int32_t newCapacity = oldCapacity == 0 ? 2 : oldCapacity * 2;
        auto* grown = static_cast<Job**>(MemoryManager::Realloc(ring, sizeof(Job*) * static_cast<uint64_t>(newCapacity)));
        if (grown == nullptr) {
            MemoryManager::Free(job);
            return -1;
        }
        ring = grown;
        capacity = newCapacity;
        // Queued jobs that wrapped past the old end move behind it, so head
        // to tail is one run again.
        if (tail < head) {
            // With old capacity 8, head 5 and tail 4, slots 0 to 3 move to 8 to 11 and tail
            // becomes 12.
            for (int32_t i = 0; i < tail; ++i) {
                ring[oldCapacity + i] = ring[i];
            }
            tail += oldCapacity;
        }
    }
    // Read before unlocking: once the lock is released, the worker may run and free the job.
    const int64_t id = job->id;
    ring[tail] = job;
    tail = (tail + 1) % capacity;
    count.fetch_add(1, std::memory_order_release);
    wake.notify_one();
    // Decided under the lock so that only one caller can win, but acted on after the unlock, so
    // the lock is not held while the thread starts.
    const bool start = ClaimThreadStart();
    scope.unlock();
    if (start) thread->Start(Loop, this, 1);
    return id;
}

bool JobWorker::ClaimThreadStart() {
    const bool start = ready && !threadStarted && count.load(std::memory_order_relaxed) > 0;
    threadStarted = threadStarted || start;
    return start;
}

Job* JobWorker::Pop() {
    std::lock_guard<std::mutex> scope(lock);
    if (count.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    Job* job = ring[head];
    head = (head + 1) % capacity;
    count.fetch_sub(1, std::memory_order_release);
    return job;
}

uint32_t JobWorker::Loop(Thread* thread) {
    auto* worker = static_cast<JobWorker*>(thread->Argument());
    while (!thread->StopRequested()) {
        {
            std::unique_lock<std::mutex> hold(worker->lock);
            // The condition is checked before sleeping and after each wake-up, which covers jobs
            // queued earlier and spurious wake-ups. The lock is released before Pop, which takes
            // it itself.
            worker->wake.wait(hold, [&] { return worker->Count() > 0 || thread->StopRequested(); });
        }
        Job* job = worker->Pop();
        if (job == nullptr) continue;
        // The lock is not held here, so jobs can be queued meanwhile, even by this one.
        job->run(job->argument);
        MemoryManager::Free(job);
    }
    return 0;
}

int32_t JobManager::DefaultWorkerCount(int32_t processors) {
    return processors - 2 > 1 ? processors - 2 : 1;
}

JobManager::JobManager() : JobManager(DefaultWorkerCount(OsThread_ProcessorCount())) {}

JobManager::JobManager(int32_t count) {
    workers = static_cast<JobWorker**>(MemoryManager::Alloc(sizeof(JobWorker*) * static_cast<uint64_t>(count > 0 ? count : 1), true));
    if (workers == nullptr) {
        return;
    }
    workerCount = count > 0 ? count : 0;
    for (int32_t i = 0; i < workerCount; ++i) {
        workers[i] = new JobWorker(i);
    }
}

JobManager::~JobManager() {
    for (int32_t i = 0; i < workerCount; ++i) {
        delete workers[i];
    }
    MemoryManager::Free(workers);
}

void JobManager::StartWorkers() {
    for (int32_t i = 0; i < workerCount; ++i) {
        JobWorker* worker = workers[i];
        std::unique_lock<std::mutex> hold(worker->lock);
        worker->ready = true;
        const bool start = worker->ClaimThreadStart();
        hold.unlock();
        if (start) worker->thread->Start(JobWorker::Loop, worker, 1);
    }
}

int64_t JobManager::Submit(JobFunction run, void* argument) {
    const int32_t n = workerCount;
    if (n <= 0 || run == nullptr) {
        return -1;
    }
    const int32_t picks = n < kMaxExamined ? n : kMaxExamined;
    int32_t best = INT_MAX;
    int32_t chosen = -1;
    for (int32_t i = 0; i < picks; ++i) {
        const int32_t k = picks == n ? i : std::rand() % n;
        // The count covers waiting jobs only, since Pop lowers it before the job runs, so a busy
        // worker can look empty.
        const int32_t queued = workers[k]->Count();
        if (queued == 0) {
            return workers[k]->Push(run, argument);
        }
        // The strict comparison keeps the first of equals: lengths 3, 1, 1 choose the second
        // worker.
        if (queued < best) {
            best = queued;
            chosen = k;
        }
    }
    return workers[chosen]->Push(run, argument);
}

int64_t JobManager::RunIdleWork(int64_t budgetMicroseconds) {
    const int64_t before = Timing_Time();
    const int64_t after = Timing_Time();
    // A budget of 500 with 3 elapsed leaves 497; a budget of 2 would leave 0.
    const int64_t left = budgetMicroseconds - (after - before);
    return left > 0 ? left : 0;
}
