/*
 * Turns clock readings handed in by the caller into frame lengths, waits and rates.
 * FrameTimer_SetTarget or FrameTimer_Reset sets the starting point, each FrameTimer_Tick moves it
 * on, and FrameTimer_CurrentRate reads what the last tick left. The wait and vertical-blank
 * functions keep no state.
 */
#include "core/frame_timing.h"

#include <algorithm>
#include <cmath>

FrameTimer g_FrameTimer;

void FrameTimer_Reset(FrameTimer& timer, int64_t now)
{
    timer.idealFrameTime = timer.targetFrameRate > 0.0 ? now : 0;
    timer.frameLength = 0;
}

void FrameTimer_SetTarget(FrameTimer& timer, double rate, int64_t now)
{
    timer.targetFrameRate = rate;
    FrameTimer_Reset(timer, now);
}

int64_t FrameTimer_Tick(FrameTimer& timer, int64_t now)
{
    const int64_t old = timer.idealFrameTime;
    if (timer.targetFrameRate > 0.0) {
        // The step is the truncation toward zero of 1e6 / target, taken from
        // the negated quotient so that 60 gives exactly 16666 every frame.
        const double step = -std::trunc(-1.0 / timer.targetFrameRate * 1000000.0);
        // With a target, now is ignored: game time advances by the fixed step however late the
        // frame is.
        timer.idealFrameTime += static_cast<int64_t>(step);
    } else {
        timer.idealFrameTime = now;
    }
    timer.frameLength = timer.idealFrameTime - old;
    return timer.frameLength;
}

double FrameTimer_CurrentRate(const FrameTimer& timer)
{
    if (timer.targetFrameRate > 0.0) return timer.targetFrameRate;
    // A length of 20000 gives 50; the test above 0 also keeps the division from a zero length.
    if (timer.frameLength > 0) return 1000000.0 / static_cast<double>(timer.frameLength);
    return 30.0;
}

int64_t Frame_ComputeWait(int32_t rate, bool pacing, int64_t elapsed)
{
    if (!pacing || rate < 1) return 0;
    const float due = 1000000.0f / static_cast<float>(rate) - static_cast<float>(elapsed);
    // At rate 60 with 10000 elapsed, 6666.67 is cut to 6666; a late frame gives 0.
    const float wait = std::trunc(std::max(0.0f, due));
    return std::min<int64_t>(static_cast<int64_t>(std::min(wait, 1000000.0f)), 1000000);
}

VsyncPacing Frame_VsyncPacing(float refreshRate, int32_t rate, int32_t presentInterval)
{
    VsyncPacing out{presentInterval, false};
    if (rate < 1) return out;
    const float q = refreshRate / static_cast<float>(rate);
    const float whole = std::floor(q);
    // Rounds to the nearest whole: 59.94 / 60 = 0.999 gives 1, while 144 / 60 = 2.4 gives 2 and
    // misses the 0.1 tolerance.
    const float n = (q - whole) <= 0.5f ? whole : whole + 1.0f;
    if (std::fabs(q - n) < 0.1f && n < 5.0f) {
        out.presentInterval = std::max(presentInterval, static_cast<int32_t>(n));
        out.presentPaces = true;
    }
    return out;
}

void FpsCounter_Reset(FpsCounter& counter, int64_t now)
{
    counter.fps = 0;
    counter.framesThisSecond = 0;
    counter.secondStart = now;
}

void FpsCounter_FrameStarted(FpsCounter& counter, int64_t now)
{
    // If the clock stepped back, the start follows it; otherwise no new second would be seen until
    // the clock caught up.
    if (counter.secondStart > now) counter.secondStart = now;
    if (now / 1000000 > counter.secondStart / 1000000) {
        counter.fps = counter.framesThisSecond;
        counter.framesThisSecond = 0;
        counter.secondStart = now;
    }
    // Counted after the rollover, so the frame that opens a second belongs to that second.
    ++counter.framesThisSecond;
}
