// Trace log, fatal consistency checks and the small host services of the
// rollback library.
//
// The trace is off unless the environment variable "ggpo_log" is set (a
// non-zero number or "true" in any case); with "ggpo_log_file" also set the
// lines go to "log-<pid>.log" in the current directory, else to standard
// output. Every line starts with "<seconds>.<milliseconds> : " counted from
// the first line.
//
// A failed check (ROLLBACK_ASSERT) logs "Assertion: <condition> @ <unit>:<line>
// (pid:<pid>)", shows it in a message box titled "GGPO Assertion Failed" and
// ends the process with a failure status. Checks guard the library's own
// bookkeeping only: nothing received from the network reaches them.
#pragma once

#include <cstdint>

void RollbackLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void RollbackAssert(const char* condition, const char* unit, int line);

#define ROLLBACK_ASSERT(cond)                                   \
    do {                                                        \
        if (!(cond)) RollbackAssert(#cond, __FILE__, __LINE__); \
    } while (0)

// The library's millisecond clock (32-bit, wrapping); 0 means "never" to its
// callers, so the clock never returns 0.
uint32_t RollbackTime();
// Replaces the clock (null restores the system clock); for tests that step time.
void RollbackTime_SetSource(uint32_t (*source)());

int RollbackProcessId();

// The environment variable as a decimal integer; 0 when absent or not a number.
int GetEnvInt(const char* name);
// True when the variable exists and is a non-zero number or "true" in any case.
bool GetEnvBool(const char* name);
// Seeds the C library generator with the clock plus the process id; returns 1.
int SeedRandom();
