/*
 * Keeps no speed of its own: both script functions work on the frame timer's target rate, held in
 * frames per second, and convert only when the caller uses microseconds per frame.
 */
#include "game/game_speed.h"

#include <cmath>

#include "core/frame_timing.h"
#include "core/main_loop_state.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const double speed = HVGetReal(args, 0);
    const int32_t type = HVGetInt32(args, 1);
    // A speed that is not a number would leave the frame timer without a usable target.
    if (std::isnan(speed)) return;
    if (speed < 0.0) {
        RaiseRuntimeError("game_set_speed() - game time can't run backwards");
        return;
    }
    // Zero is handled before the type is looked at, so the division below never sees it. A speed
    // of 20000 microseconds gives 1000000 / 20000 = 50 frames per second; an unknown type changes
    // nothing.
    if (speed == 0.0)
        SetTargetFrameRate(0.0);
    else if (type == GAME_SPEED_FPS)
        SetTargetFrameRate(speed);
    else if (type == GAME_SPEED_MICROSECONDS)
        SetTargetFrameRate(1000000.0 / speed);
}

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double target = g_FrameTimer.targetFrameRate;
    // Written as a negation so that a NaN target also reads as 0.
    if (!(target > 0.0)) {
        InitReal(result, 0.0);
        return;
    }
    InitReal(result, HVGetInt32(args, 0) == GAME_SPEED_FPS ? target : 1000000.0 / target);
}

} // namespace

void RegisterGameSpeedFunctions()
{
    AddBuiltinFunction("game_set_speed", F_GameSetSpeed, 2);
    AddBuiltinFunction("game_get_speed", F_GameGetSpeed, 2);
}
