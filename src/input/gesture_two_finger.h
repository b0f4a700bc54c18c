// Two-finger gestures: pairs of live touch records that qualify start a
// PinchRecogniser (the fingers move towards or away from each other: pinch
// start, in, out and end) or a RotateRecogniser (the line joining them turns
// far enough within the rotate time: rotate start, rotating and rotate end);
// both follow their two records until a finger lifts.
#pragma once

#include <cstdint>

// Start recognisers on the free pairs of live touches that qualify.
void DetectPinches(int64_t now);
void DetectRotations(int64_t now);
