/*
 * Exposes the shared g_GestureSettings to game scripts as pairs of setter and getter built-ins. A
 * setter stores its one argument in a field, and the matching getter returns that field as a real.
 * Times are seconds on the script side and whole microseconds in the struct, so they are converted
 * in both directions; distances, speeds and angles pass through in their own units. The
 * single-touch recognisers read the struct at each test, so a new value also applies to gestures
 * already under way.
 */
#include "input/gesture_builtins.h"

#include <cmath>

#include "input/gesture_events.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"

namespace {

#define ZK_GESTURE_BUILTIN(name) void F_##name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// Seconds to whole microseconds, truncated towards zero (held within range).
int64_t Microseconds(double seconds)
{
    // For example, 0.25 becomes 250000, and -0.0000015 becomes -1 rather than -2.
    const double us = std::trunc(seconds * 1000000.0);
    // NaN is the one value unequal to itself; casting it to an integer would be undefined, so it
    // becomes 0.
    if (!(us == us)) return 0;
    // The limits sit just inside the int64_t range (about 9.22e18), so whatever reaches the cast
    // fits; infinities end here too.
    if (us >= 9.2e18) return INT64_MAX;
    if (us <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(us);
}

void Real(RValue& result, double value)
{
    // The old value is released before the slot is reused, so a reference it may hold is not
    // dropped unreleased.
    FreeRValue(&result);
    InitReal(result, value);
}

GestureSettings& S()
{
    return g_GestureSettings;
}

// Setters leave the result as the interpreter put it.
ZK_GESTURE_BUILTIN(gesture_drag_time) { (void)result; S().dragTime = Microseconds(HVGetReal(args, 0)); }
// With 0, a single pixel of movement between two frames already counts as a drag, because DragTest
// compares with a strict greater-than.
ZK_GESTURE_BUILTIN(gesture_drag_distance) { (void)result; S().dragDistance = HVGetFloat(args, 0); }
ZK_GESTURE_BUILTIN(gesture_flick_speed) { (void)result; S().flickSpeed = HVGetFloat(args, 0); }
ZK_GESTURE_BUILTIN(gesture_double_tap_time) { (void)result; S().doubleTapTime = Microseconds(HVGetReal(args, 0)); }
ZK_GESTURE_BUILTIN(gesture_double_tap_distance) { (void)result; S().doubleTapDistance = HVGetFloat(args, 0); }
ZK_GESTURE_BUILTIN(gesture_pinch_distance) { (void)result; S().pinchDistance = HVGetFloat(args, 0); }
ZK_GESTURE_BUILTIN(gesture_pinch_angle_towards) { (void)result; S().pinchAngleTowards = HVGetFloat(args, 0); }
ZK_GESTURE_BUILTIN(gesture_pinch_angle_away) { (void)result; S().pinchAngleAway = HVGetFloat(args, 0); }
ZK_GESTURE_BUILTIN(gesture_rotate_time) { (void)result; S().rotateTime = Microseconds(HVGetReal(args, 0)); }
ZK_GESTURE_BUILTIN(gesture_rotate_angle) { (void)result; S().rotateAngle = HVGetFloat(args, 0); }
// Switches TapRecogniser between reporting every tap with a running count and holding a single tap
// back until a double tap is ruled out.
ZK_GESTURE_BUILTIN(gesture_tap_count) { (void)result; S().tapCount = HVGetBool(args, 0); }

// The divisor is a double to keep the fraction: 160000 gives 0.16, where integer division would
// give 0.
ZK_GESTURE_BUILTIN(gesture_get_drag_time) { (void)args; Real(result, S().dragTime / 1000000.0); }
// The float is widened to double, so a stored 0.1f reads back as roughly 0.1000000015.
ZK_GESTURE_BUILTIN(gesture_get_drag_distance) { (void)args; Real(result, S().dragDistance); }
ZK_GESTURE_BUILTIN(gesture_get_flick_speed) { (void)args; Real(result, S().flickSpeed); }
ZK_GESTURE_BUILTIN(gesture_get_double_tap_time) { (void)args; Real(result, S().doubleTapTime / 1000000.0); }
ZK_GESTURE_BUILTIN(gesture_get_double_tap_distance) { (void)args; Real(result, S().doubleTapDistance); }
ZK_GESTURE_BUILTIN(gesture_get_pinch_distance) { (void)args; Real(result, S().pinchDistance); }
ZK_GESTURE_BUILTIN(gesture_get_pinch_angle_towards) { (void)args; Real(result, S().pinchAngleTowards); }
ZK_GESTURE_BUILTIN(gesture_get_pinch_angle_away) { (void)args; Real(result, S().pinchAngleAway); }
ZK_GESTURE_BUILTIN(gesture_get_rotate_time) { (void)args; Real(result, S().rotateTime / 1000000.0); }
ZK_GESTURE_BUILTIN(gesture_get_rotate_angle) { (void)args; Real(result, S().rotateAngle); }
ZK_GESTURE_BUILTIN(gesture_get_tap_count) { (void)args; Real(result, S().tapCount ? 1.0 : 0.0); }

// Each row holds the script name, the function and its argument count; the count must cover what
// the function reads, which is args[0] in the setters and nothing in the getters.
const BuiltinEntry kGestureBuiltins[] = {
    {"gesture_drag_time", F_gesture_drag_time, 1},
    {"gesture_drag_distance", F_gesture_drag_distance, 1},
    {"gesture_flick_speed", F_gesture_flick_speed, 1},
    {"gesture_double_tap_time", F_gesture_double_tap_time, 1},
    {"gesture_double_tap_distance", F_gesture_double_tap_distance, 1},
    {"gesture_pinch_distance", F_gesture_pinch_distance, 1},
    {"gesture_pinch_angle_towards", F_gesture_pinch_angle_towards, 1},
    {"gesture_pinch_angle_away", F_gesture_pinch_angle_away, 1},
    {"gesture_rotate_time", F_gesture_rotate_time, 1},
    {"gesture_rotate_angle", F_gesture_rotate_angle, 1},
    {"gesture_tap_count", F_gesture_tap_count, 1},
    {"gesture_get_drag_time", F_gesture_get_drag_time, 0},
    {"gesture_get_drag_distance", F_gesture_get_drag_distance, 0},
    {"gesture_get_flick_speed", F_gesture_get_flick_speed, 0},
    {"gesture_get_double_tap_time", F_gesture_get_double_tap_time, 0},
    {"gesture_get_double_tap_distance", F_gesture_get_double_tap_distance, 0},
    {"gesture_get_pinch_distance", F_gesture_get_pinch_distance, 0},
    {"gesture_get_pinch_angle_towards", F_gesture_get_pinch_angle_towards, 0},
    {"gesture_get_pinch_angle_away", F_gesture_get_pinch_angle_away, 0},
    {"gesture_get_rotate_time", F_gesture_get_rotate_time, 0},
    {"gesture_get_rotate_angle", F_gesture_get_rotate_angle, 0},
    {"gesture_get_tap_count", F_gesture_get_tap_count, 0},
};

} // namespace

void RegisterGestureFunctions()
{
    AddBuiltinFunctions(kGestureBuiltins);
}
