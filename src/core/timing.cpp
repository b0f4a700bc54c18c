/*
 * Measures time from a stored origin and puts the calling thread to sleep, either wholly in the
 * kernel or with a polled last stretch. The origin, the sleep margin and the pump are independent
 * atomics, so relaxed access is enough. Until Timing_Init stores an origin it is 0, and
 * Timing_Time then counts from the OS clock's own zero.
 */
#include "core/timing.h"

#include <atomic>

#include "platform/clock/os_clock.h"

namespace {

constexpr int64_t kMaxSleepMicroseconds = 3000000;

std::atomic<int64_t> OriginNanoseconds{0};
std::atomic<uint32_t> SleepMarginMs{10};
std::atomic<void (*)()> MessagePump{nullptr};

}  // namespace

void Timing_Init() {
    OriginNanoseconds.store(OsClock_Nanoseconds(), std::memory_order_relaxed);
}

int64_t Timing_Time() {
    return (OsClock_Nanoseconds() - OriginNanoseconds.load(std::memory_order_relaxed)) / 1000;
}

int64_t Timing_Origin() {
    return OriginNanoseconds.load(std::memory_order_relaxed) / 1000;
}

void Timing_SetSleepMargin(uint32_t milliseconds) {
    SleepMarginMs.store(milliseconds, std::memory_order_relaxed);
}

uint32_t Timing_SleepMargin() {
    return SleepMarginMs.load(std::memory_order_relaxed);
}

void Timing_SetMessagePump(void (*pump)()) {
    MessagePump.store(pump, std::memory_order_relaxed);
}

void Timing_PumpMessages() {
    void (*pump)() = MessagePump.load(std::memory_order_relaxed);
    if (pump != nullptr) {
        pump();
    }
}

void Timing_Sleep(int64_t microseconds, bool precise) {
    if (microseconds <= 0) {
        return;
    }
    if (microseconds > kMaxSleepMicroseconds) {
        microseconds = kMaxSleepMicroseconds;
    }
    if (!precise) {
        OsClock_Sleep(microseconds * 1000);
        return;
    }
    // Counted in nanoseconds so that the truncation to whole microseconds
    // never ends the sleep early.
    const int64_t start = OsClock_Nanoseconds();
    const int64_t end = start + microseconds * 1000;
    // With a margin of 10, a sleep of 25500 us gives (25500 - 10000) / 1000 = 15 ms in the kernel
    // and leaves about 10.5 ms to the loop. At or below the margin the result is not positive and
    // the loop does all the waiting.
    const int64_t coarseMs = (microseconds - int64_t{Timing_SleepMargin()} * 1000) / 1000;
    if (coarseMs > 0) {
        OsClock_Sleep(coarseMs * 1000000);
    }
    void (*pump)() = MessagePump.load(std::memory_order_relaxed);
    int64_t now;
    // The pump runs at least once, even when the kernel sleep overran the deadline. A clock
    // reading before start also ends the wait.
    do {
        if (pump != nullptr) {
            pump();
        }
        now = OsClock_Nanoseconds();
    } while (now >= start && now < end);
}
