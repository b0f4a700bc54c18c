// The worker job pool: a fixed set of worker threads, each with its own FIFO
// queue. A job is a function and one argument; it reports its outcome
// through the argument. Submit picks a worker by queue length: with up to 8
// workers the first empty queue in worker order, else the shortest (first
// of equals); with more, 8 random picks. Jobs of one worker run one at a
// time in submission order; different workers run in parallel. An idle
// worker sleeps until a job is queued for it or it is asked to stop.
//
// The runner creates the pool once (g_JobManager = new JobManager();
// g_JobManager->StartWorkers()) and never tears it down while it runs. A
// worker's thread is made when it first has a job once the pool is started,
// so a pool that gets few jobs costs few threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Thread;

using JobFunction = void (*)(void* argument);

struct Job {
    int64_t id;
    JobFunction run;
    JobFunction second;  // never set by Submit
    void* argument;
};

class JobWorker {
public:
    explicit JobWorker(int32_t index);
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // Queues a job; its id, or -1 for a null function.
    int64_t Push(JobFunction run, void* argument);
    int32_t Count() const { return count.load(std::memory_order_acquire); }
    int32_t Capacity();

    Thread* thread = nullptr;
    Job** ring = nullptr;
    int32_t head = 0;
    int32_t tail = 0;
    std::atomic<int32_t> count{0};
    int32_t capacity = 0;
    int32_t index = 0;
    // Under `lock`: the pool was started, so a queued job starts the thread;
    // the thread was started.
    bool ready = false;
    bool threadStarted = false;
    std::mutex lock;
    std::condition_variable wake;  // signalled when a job is queued or the worker must stop

    // The body of the worker's thread.
    static uint32_t Loop(Thread* thread);
    // Under `lock`: true once, when the pool is started and a job is queued;
    // the caller then starts the thread.
    bool ClaimThreadStart();

private:
    Job* Pop();
};

class JobManager {
public:
    // max(logical processors - 2, 1) workers.
    JobManager();
    explicit JobManager(int32_t workerCount);
    // Stops and waits for the workers; queued jobs that did not run are dropped.
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    static int32_t DefaultWorkerCount(int32_t processors);

    // Lets the workers run: each worker's thread starts (at normal priority)
    // now when jobs are queued for it, else with its first job.
    void StartWorkers();
    // The job's id, or -1 when there is no worker or run is null.
    int64_t Submit(JobFunction run, void* argument);
    // The frame loop's idle time offer: returns the budget less the time the
    // (empty) idle work took, not below 0.
    int64_t RunIdleWork(int64_t budgetMicroseconds);

    JobWorker** workers = nullptr;
    int32_t workerCount = 0;
};

extern JobManager* g_JobManager;
