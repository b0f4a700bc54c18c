// Numeric rules of the mathematics built-ins: rounding, snapping of trigonometric results,
// the single-precision vector helpers and the aggregate helpers. Pure functions.
#pragma once
#include <cstdint>

// Nearest integer, halves to even, through a signed 64-bit integer: NaN, infinities and
// values outside the 64-bit range give 0.
double MathRound(double x);
// 1 above zero, 0 for either zero, -1 below zero and for NaN.
double MathSign(double x);
// x minus its integer part towards zero, with the sign of x.
double MathFrac(double x);
// r, or 0 when |r| is strictly below epsilon.
double MathSnap(double r, double epsilon);
// Radians of degrees and back (multiply first, divide second).
double MathDegToRad(double deg);
double MathRadToDeg(double rad);

// Screen direction in degrees [0, 360) from (x1, y1) to (x2, y2), y pointing down.
float MathPointDirection(float x1, float y1, float x2, float y2);
// Components of a vector of length len in direction dir (degrees), with values just beyond
// an integer (away from zero) snapped to it.
float MathLengthdirX(float len, float dir);
float MathLengthdirY(float len, float dir);
// Signed difference a - b folded into [-180, 180).
float MathAngleDifference(float a, float b);

// Accepted tolerance for math_set_epsilon: false when e is outside [0, 1) or NaN.
bool MathEpsilonAccepts(double e, double* stored);
