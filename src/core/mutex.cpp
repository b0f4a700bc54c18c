/*
 * Publishes a lazily built lock through one atomic pointer.
 */
#include "core/mutex.h"

Mutex& LazyMutex::Get() {
    Mutex* existing = mutex_.load(std::memory_order_acquire);
    if (existing != nullptr) {
        return *existing;
    }
    auto* created = new Mutex();
    if (mutex_.compare_exchange_strong(existing, created, std::memory_order_acq_rel)) {
        return *created;
    }
    // The failed exchange has loaded the winner's pointer into existing.
    delete created;
    return *existing;
}
