/*
 * Applies a timer period by lowering the sleep margin, and remembers the earlier margin so that
 * the next call can restore it first.
 */
#include "game/scheduler_resolution.h"

#include <algorithm>

#include "core/debug_console.h"
#include "core/timing.h"

namespace {

bool s_PeriodSet = false;
int32_t s_Period = 0;
uint32_t s_SavedSleepMargin = 0;

} // namespace

void SetSchedulerResolution(int32_t period)
{
    // Restored before the margin is read again below; otherwise the lowered margin would be saved
    // and the original lost.
    if (s_PeriodSet) {
        s_PeriodSet = false;
        MainConsole->Output("Unsetting previous scheduler resolution of %d\n", s_Period);
        Timing_SetSleepMargin(s_SavedSleepMargin);
    }
    if (period <= 0) return;
    period = std::max(std::min(period, kSchedulerPeriodMax), kSchedulerPeriodMin);
    s_Period = period;
    s_PeriodSet = true;
    MainConsole->Output("Setting scheduler resolution to %d\n", period);
    s_SavedSleepMargin = Timing_SleepMargin();
    Timing_SetSleepMargin(std::min(s_SavedSleepMargin, static_cast<uint32_t>(period)));
}

int32_t GetSchedulerResolution()
{
    return s_PeriodSet ? s_Period : -1;
}
