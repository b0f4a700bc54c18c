// Timer resolution of the process in milliseconds: the precise sleep's margin
// is lowered to the period while one is set. A period of 0 or below only
// ends the current one. The host's timers allow 1 to 1,000,000 ms.
#pragma once

#include <cstdint>

inline constexpr int32_t kSchedulerPeriodMin = 1;
inline constexpr int32_t kSchedulerPeriodMax = 1000000;

void SetSchedulerResolution(int32_t period);
// The period now set, or -1.
int32_t GetSchedulerResolution();
