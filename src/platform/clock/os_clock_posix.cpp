/*
 * Waits against an absolute deadline on the same monotonic clock that it reads for the time, so
 * both methods share one time base.
 */
#include "platform/clock/os_clock.h"

#include <cerrno>
#include <ctime>

int64_t OsClock_Nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void OsClock_Sleep(int64_t nanoseconds) {
    if (nanoseconds <= 0) {
        return;
    }
    // An absolute deadline keeps the total wait right across interruptions.
    const int64_t deadline = OsClock_Nanoseconds() + nanoseconds;
    // tv_nsec must stay below one second: a deadline of 5250000000 becomes 5 s and 250000000 ns.
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadline / 1000000000);
    until.tv_nsec = static_cast<long>(deadline % 1000000000);
    // The call returns its error instead of setting errno; EINTR simply waits again for the same
    // deadline.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
