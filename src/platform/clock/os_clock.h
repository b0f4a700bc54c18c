// The monotonic clock and the kernel sleep.
#pragma once

#include <cstdint>

// Nanoseconds of a clock that never goes backwards (arbitrary origin).
int64_t OsClock_Nanoseconds();

// Sleeps at least `nanoseconds` (resumed after signals); nothing for <= 0.
void OsClock_Sleep(int64_t nanoseconds);
