/*
 * Computes rounding, sign, snapping and angle results for the mathematics built-ins without
 * keeping state, the vector helpers working in single precision with screen y pointing down.
 */
#include "lib/math_ops.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.14159274f;
constexpr double kTwo63 = 9223372036854775808.0;

float SnapNearInteger(float v)
{
    // modf cuts towards zero, so 3.00005 becomes 3 while 2.99995 has the fraction 0.99995 and
    // stays.
    float ip;
    float fp = std::modf(v, &ip);
    return std::fabs(fp) < 0.0001f ? ip : v;
}
} // namespace

double MathRound(double x)
{
    if (!std::isfinite(x)) return 0;
    double r = std::nearbyint(x);
    // Tested before the cast because converting an out-of-range double to int64_t is undefined;
    // 2^63 itself no longer fits, hence >=.
    if (r < -kTwo63 || r >= kTwo63) return 0;
    return static_cast<double>(static_cast<int64_t>(r));
}

double MathSign(double x)
{
    if (x > 0) return 1;
    if (x == 0) return 0;
    return -1;
}

double MathFrac(double x) { return x - std::trunc(x); }

double MathSnap(double r, double epsilon) { return std::fabs(r) < epsilon ? 0.0 : r; }

double MathDegToRad(double deg) { return (deg * kPi) / 180.0; }
double MathRadToDeg(double rad) { return (rad * 180.0) / kPi; }

float MathPointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0.0f) {
        if (dy > 0) return 270.0f;
        if (dy < 0) return 90.0f;
        return 0.0f;
    }
    const float a = std::atan2(dy, dx) * 180.0f / kPiF;
    return a <= 0.0f ? -a : 360.0f - a;
}

float MathLengthdirX(float len, float dir)
{
    const float r = (dir * kPiF) / 180.0f;
    return SnapNearInteger(len * std::cos(r));
}

float MathLengthdirY(float len, float dir)
{
    const float r = (dir * kPiF) / 180.0f;
    return SnapNearInteger(-(len * std::sin(r)));
}

float MathAngleDifference(float a, float b)
{
    // Adding 540 makes the value positive before the second fmod: 350 - 0 gives 890, then 170,
    // then -10.
    return std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f;
}

bool MathEpsilonAccepts(double e, double* stored)
{
    if (!(e >= 0.0 && e < 1.0)) return false;
    *stored = e == 0.0 ? 0.00000000001 : e;
    return true;
}
