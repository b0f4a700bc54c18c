/*
 * Compares the clock and the sleep function with the standard steady clock. Lower bounds are
 * exact, since a sleep must not end early, while upper bounds leave room for scheduling delays.
 * The message pump is global, so the test that sets it also removes it.
 */
#include "core/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// The result is rounded down to whole microseconds, so reaching the request means the full time
// has passed.
int64_t MeasureMicroseconds(int64_t request, bool precise) {
    const auto start = std::chrono::steady_clock::now();
    Timing_Sleep(request, precise);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(Timing, ClockCountsMicrosecondsFromInit) {
    Timing_Init();
    const int64_t a = Timing_Time();
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 100000);
    const auto start = std::chrono::steady_clock::now();
    // Spins instead of sleeping, which keeps the clock check independent of the sleep function.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20)) {
    }
    const int64_t b = Timing_Time();
    EXPECT_GE(b - a, 20000);
    EXPECT_LT(b - a, 200000);
    EXPECT_GT(Timing_Origin(), 0);
}

TEST(Timing, NothingToSleep) {
    // Zero and negative requests return at once in either mode.
    EXPECT_LT(MeasureMicroseconds(0, false), 2000);
    EXPECT_LT(MeasureMicroseconds(-100, true), 2000);
}

// Sleeps never end early; a loaded machine may make them late, so the upper
// bounds are generous.
TEST(Timing, SleepsAtLeastTheRequestedTime) {
    for (bool precise : {false, true}) {
        for (int64_t request : {2000, 16667, 30000}) {
            const int64_t took = MeasureMicroseconds(request, precise);
            EXPECT_GE(took, request) << request << " precise " << precise;
            EXPECT_LT(took, request + 500000) << request << " precise " << precise;
        }
    }
}

std::atomic<int> PumpCalls{0};

TEST(Timing, PreciseSleepPumpsMessagesThroughTheMargin) {
    Timing_SetMessagePump([] { PumpCalls++; });
    PumpCalls = 0;
    Timing_Sleep(3000, true);  // shorter than the 10 ms margin: spent in the loop
    // Removed before the checks so that later sleeps do not call it.
    Timing_SetMessagePump(nullptr);
    EXPECT_GT(PumpCalls.load(), 1);
    EXPECT_EQ(Timing_SleepMargin(), 10u);
}

TEST(Timing, SleepIsCappedAtThreeSeconds) {
    // Five seconds are asked for, but the wait is cut to 3000000 microseconds.
    const int64_t took = MeasureMicroseconds(5000000, false);
    EXPECT_GE(took, 3000000);
    EXPECT_LT(took, 3500000);
}

}  // namespace
