// The microsecond clock and the sleep.
//
// Timing_Time counts microseconds since Timing_Init on a monotonic clock
// kept in 64-bit nanoseconds, so it neither overflows nor goes backwards.
// Timing_Sleep(us, precise): nothing for us <= 0, capped at three seconds.
// Plain mode sleeps in the kernel. Precise mode sleeps the part that lies
// beyond the sleep margin (milliseconds, 10 by default) and spends the rest
// pumping window messages and re-reading the clock, so it wakes close to its
// deadline. Any thread may read the clock or sleep.
#pragma once

#include <cstdint>

void Timing_Init();
int64_t Timing_Time();
void Timing_Sleep(int64_t microseconds, bool precise);

// The clock origin in microseconds; randomize adds it when it seeds.
int64_t Timing_Origin();

void Timing_SetSleepMargin(uint32_t milliseconds);
uint32_t Timing_SleepMargin();

// The window layer's message pump, run on each turn of the precise wait
// (it does nothing on threads other than the main one).
void Timing_SetMessagePump(void (*pump)());
// Runs that pump once, when one is set.
void Timing_PumpMessages();
