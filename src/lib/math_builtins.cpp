/*
 * Implements the number built-ins of the script language: random draws, rounding, trigonometry,
 * aggregates, conversions and vector helpers. Arguments are fetched by index and the answer is
 * stored in result. The random functions share the one RandomWell512 generator, so the number and
 * order of draws in each is part of the sequence a seed reproduces. Trigonometric results pass
 * through Snapped, which uses the script-settable MathEpsilon. The Number functions hold the plain
 * number form of some built-ins, return false when a number is refused, and are wrapped by the
 * built-ins.
 */
#include "lib/math_builtins.h"

#include "core/random_well512.h"
#include "core/timing.h"
#include "lib/builtin_support.h"
#include "lib/math_ops.h"
#include "value/arg_fetchers.h"
#include "value/value_conversions.h"
#include "value/runtime_error.h"
#include "vm/vm_context.h"

#include <algorithm>
#include <cmath>
#include <vector>

// A reference, not a copy: math_set_epsilon changes g_CompareEpsilon itself, and with it
// everything else that reads that variable.
double& MathEpsilon = g_CompareEpsilon;
bool RandomSeedReadOnly = false;

namespace {
// Scales a 32-bit draw into [0, 1): the largest draw, 4294967295, gives just under 1, so 1 itself
// is not reached.
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;

// The first draw forms the low half and the second the high half; they are separate statements
// because swapping them would change the numbers a seed gives. Clearing the top bit keeps the
// value non-negative as an int64_t.
uint64_t Draw63()
{
    const uint64_t u0 = RandomWell512::Next();
    const uint64_t u1 = RandomWell512::Next();
    return ((u1 << 32) | u0) & 0x7FFFFFFFFFFFFFFFull;
}

void SeedGenerator(uint32_t seed) { RandomWell512::SetSeed(seed); }

void CheckSeedWritable()
{
    if (RandomSeedReadOnly) RaiseRuntimeError("The random number seed is set to be read-only");
}

// Reads the epsilon at each call, so a change made by a script applies from the next result on.
double Snapped(double r) { return MathSnap(r, MathEpsilon); }
} // namespace

// Gives 0 to magnitude - 1, or the same range negated; magnitude 0 means the full 63-bit draw. The
// value never exceeds 2^63 - 1, so the negation cannot overflow.
int64_t RandomInt64(uint64_t magnitude, bool negative)
{
    const uint64_t v = Draw63();
    const uint64_t r = magnitude == 0 ? v : v % magnitude;
    return negative ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

// Folds both halves of the time into 32 bits, with the sum wrapping. For t = 0x100020003, lo is
// 0x00020003 and hi is 1: the sum 0x00020004 becomes 0x00020006 after the first xor and 0x00010006
// after the second. The low 16 bits, which change fastest, thus reach the upper half of the seed
// too.
uint32_t RandomClockSeed(int64_t t)
{
    const uint32_t lo = static_cast<uint32_t>(static_cast<uint64_t>(t));
    const uint32_t hi = static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32);
    return (hi + lo) ^ ((lo >> 16) & 0xFFFF) ^ (lo << 16);
}

// Random numbers.

ZK_BUILTIN(random)
{
    // For an argument of 10, a draw of 2147483648 gives 0.5 * 10 = 5. A negative argument gives
    // values from 0 down towards it.
    const uint32_t u = RandomWell512::Next();
    const double x = HVGetReal(args, 0);
    SetResultReal(result, u * kTwoPowMinus32 * x);
}

ZK_BUILTIN(random_range)
{
    const double b = HVGetReal(args, 1);
    const double a = HVGetReal(args, 0);
    // The bounds may come in either order: 5 and 2 give lo = 2 and span = 3, so the result starts
    // at 2 and stays below 5 apart from rounding.
    const double lo = a < b ? a : b;
    const double span = std::fabs(b - a);
    SetResultReal(result, lo + RandomWell512::Next() * kTwoPowMinus32 * span);
}

// Both ends are included. For n = 5 the magnitude is 6, giving 0 to 5; for n = -3 it is -(-2) + 2
// = 4, giving 0 to -3. Adding 1 before negating avoids overflow for the lowest int64_t, which has
// no positive counterpart.
ZK_BUILTIN(irandom)
{
    const int64_t n = HVGetInt64(args, 0);
    int64_t r;
    if (n >= 0)
        r = RandomInt64(static_cast<uint64_t>(n) + 1, false);
    else
        r = RandomInt64(static_cast<uint64_t>(-(n + 1)) + 2, true);
    SetResultReal(result, static_cast<double>(r));
}

ZK_BUILTIN(irandom_range)
{
    const int64_t a = HVGetInt64(args, 0);
    const int64_t b = HVGetInt64(args, 1);
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    // |b - a| + 1 in unsigned arithmetic; the whole 64-bit span wraps to 0, which draws
    // without a modulus (every 63-bit draw lies inside it).
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    const uint64_t r = static_cast<uint64_t>(RandomInt64(span, false));
    // For 3 and 7 the span is 5 and r is 0 to 4. The sum is made unsigned because a wide range
    // with a negative lo could overflow signed arithmetic; the wrapped bits read back as the right
    // signed value. Beyond 2^53 the conversion to double rounds.
    SetResultReal(result, static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(lo) + r)));
}

ZK_BUILTIN(random_set_seed)
{
    CheckSeedWritable();
    SetResultReal(result, 0);
    SeedGenerator(HVGetUint32(args, 0));
}

ZK_BUILTIN(random_get_seed) { SetResultReal(result, RandomWell512::GetSeed()); }

ZK_BUILTIN(randomize)
{
    CheckSeedWritable();
    // The seed is also the result, so a script can record it; a double holds every 32-bit value
    // exactly.
    const uint32_t seed = RandomClockSeed(Timing_Time() + Timing_Origin());
    SeedGenerator(seed);
    SetResultReal(result, seed);
}

// Rounding and elementary functions.

bool NumberAbs(double x, double& r)
{
    r = std::fabs(x);
    return true;
}
bool NumberFloor(double x, double& r)
{
    r = std::floor(x);
    return true;
}
bool NumberCeil(double x, double& r)
{
    r = std::ceil(x);
    return true;
}
bool NumberSqrt(double x, double& r)
{
    // NaN needs its own test because NaN < 0 is false. On refusal r is left untouched and the sqrt
    // built-in chooses the error; negative zero passes.
    if (std::isnan(x) || x < 0) return false;
    r = std::sqrt(x);
    return true;
}
bool NumberSqr(double x, double& r)
{
    r = x * x;
    return true;
}

namespace {
// The result of a built-in whose number form takes every number.
void SetFormResult(RValue& result, TNumberForm form, RValue* args)
{
    // The form's return value is ignored, so only forms that accept every number belong here; sqrt
    // therefore calls its form directly.
    double r = 0;
    form(HVGetReal(args, 0), r);
    SetResultReal(result, r);
}
} // namespace

ZK_BUILTIN(abs) { SetFormResult(result, NumberAbs, args); }
ZK_BUILTIN(round) { SetResultReal(result, MathRound(HVGetReal(args, 0))); }
ZK_BUILTIN(floor) { SetFormResult(result, NumberFloor, args); }
ZK_BUILTIN(ceil) { SetFormResult(result, NumberCeil, args); }
ZK_BUILTIN(sign) { SetResultReal(result, MathSign(HVGetReal(args, 0))); }
ZK_BUILTIN(frac) { SetResultReal(result, MathFrac(HVGetReal(args, 0))); }

ZK_BUILTIN(sqrt)
{
    const double x = HVGetReal(args, 0);
    double r = 0;
    if (NumberSqrt(x, r)) {
        SetResultReal(result, r);
        return;
    }
    if (std::isnan(x))
        RaiseRuntimeError("Cannot apply sqrt to NaN");
    else
        RaiseRuntimeError("Cannot apply sqrt to negative number.");
}

ZK_BUILTIN(sqr) { SetFormResult(result, NumberSqr, args); }
ZK_BUILTIN(exp) { SetResultReal(result, std::exp(HVGetReal(args, 0))); }
// Unlike sqrt, the logarithms raise no error: 0 gives minus infinity and a negative number gives
// NaN.
ZK_BUILTIN(ln) { SetResultReal(result, std::log(HVGetReal(args, 0))); }
// The quotient of two rounded logarithms can miss a whole number in the last place, even for an
// exact power of two.
ZK_BUILTIN(log2) { SetResultReal(result, std::log(HVGetReal(args, 0)) / std::log(2.0)); }
ZK_BUILTIN(log10) { SetResultReal(result, std::log10(HVGetReal(args, 0))); }

ZK_BUILTIN(power)
{
    const double x = HVGetReal(args, 0);
    const double n = HVGetReal(args, 1);
    SetResultReal(result, std::pow(x, n));
}

ZK_BUILTIN(logn)
{
    // The base comes first: arguments 2 and 8 give log(8) / log(2), about 3.
    const double n = HVGetReal(args, 0);
    const double x = HVGetReal(args, 1);
    SetResultReal(result, std::log(x) / std::log(n));
}

// Trigonometry.

bool NumberSin(double x, double& r)
{
    // Pi has no exact double, so sin at pi comes out near 1.2e-16 instead of 0; snapping is there
    // for such residues.
    r = Snapped(std::sin(x));
    return true;
}
bool NumberCos(double x, double& r)
{
    r = Snapped(std::cos(x));
    return true;
}

ZK_BUILTIN(sin) { SetFormResult(result, NumberSin, args); }
ZK_BUILTIN(cos) { SetFormResult(result, NumberCos, args); }
ZK_BUILTIN(tan) { SetResultReal(result, Snapped(std::tan(HVGetReal(args, 0)))); }
ZK_BUILTIN(dsin) { SetResultReal(result, Snapped(std::sin(MathDegToRad(HVGetReal(args, 0))))); }
ZK_BUILTIN(dcos) { SetResultReal(result, Snapped(std::cos(MathDegToRad(HVGetReal(args, 0))))); }
ZK_BUILTIN(dtan) { SetResultReal(result, Snapped(std::tan(MathDegToRad(HVGetReal(args, 0))))); }

namespace {
// Inverse sine or cosine of x when it lies within [-1 - eps, 1 + eps]; false otherwise.
bool InverseTrig(double x, bool cosine, bool degrees, double* out)
{
    const double eps = MathEpsilon;
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well.
    if (!(x >= -1 - eps && x <= 1 + eps)) return false;
    // Values let in by the tolerance must be pulled back first, as asin and acos give NaN outside
    // [-1, 1]. With an epsilon of 0.00001, 1.000005 is treated as 1.
    x = std::clamp(x, -1.0, 1.0);
    double r = cosine ? std::acos(x) : std::asin(x);
    if (degrees) r = MathRadToDeg(r);
    *out = Snapped(r);
    return true;
}
} // namespace

ZK_BUILTIN(arcsin)
{
    double r;
    // The argument is narrowed to float here, while darcsin and the arccos pair keep full double
    // precision, so the last digits can differ between them.
    if (!InverseTrig(static_cast<double>(HVGetFloat(args, 0)), false, false, &r)) {
        RaiseRuntimeError("Error in function arcsin().");
        return;
    }
    SetResultReal(result, r);
}

ZK_BUILTIN(darcsin)
{
    double r;
    if (!InverseTrig(HVGetReal(args, 0), false, true, &r)) {
        RaiseRuntimeError("Error in function arcsin().");
        return;
    }
    SetResultReal(result, r);
}

ZK_BUILTIN(arccos)
{
    // Stored first so that a refused argument leaves 0 as the result; the two arcsine built-ins
    // leave the result as it was.
    SetResultReal(result, 0);
    double r;
    if (!InverseTrig(HVGetReal(args, 0), true, false, &r)) {
        RaiseRuntimeError("Error in function arccos().");
        return;
    }
    SetResultReal(result, r);
}

ZK_BUILTIN(darccos)
{
    SetResultReal(result, 0);
    double r;
    if (!InverseTrig(HVGetReal(args, 0), true, true, &r)) {
        RaiseRuntimeError("Error in function arccos().");
        return;
    }
    SetResultReal(result, r);
}

ZK_BUILTIN(arctan) { SetResultReal(result, Snapped(std::atan(HVGetReal(args, 0)))); }
ZK_BUILTIN(darctan) { SetResultReal(result, Snapped(MathRadToDeg(std::atan(HVGetReal(args, 0))))); }

ZK_BUILTIN(arctan2)
{
    // The vertical part is the first argument, as in std::atan2: 1 and 0 give a quarter turn.
    const double y = HVGetReal(args, 0);
    const double x = HVGetReal(args, 1);
    SetResultReal(result, Snapped(std::atan2(y, x)));
}

ZK_BUILTIN(darctan2)
{
    const double y = HVGetReal(args, 0);
    const double x = HVGetReal(args, 1);
    SetResultReal(result, Snapped(MathRadToDeg(std::atan2(y, x))));
}

ZK_BUILTIN(degtorad) { SetResultReal(result, MathDegToRad(HVGetReal(args, 0))); }
ZK_BUILTIN(radtodeg) { SetResultReal(result, MathRadToDeg(HVGetReal(args, 0))); }

// Aggregates, clamping, interpolation and conversions.

namespace {
// Compares the arguments as numbers but returns a copy of the winning argument itself, so its kind
// is kept. The comparison is strict: on a tie the earlier argument stays. A NaN in first place is
// never replaced, and a later NaN never wins.
void PickExtreme(RValue& result, int argc, RValue* args, bool wantMax)
{
    if (argc <= 0) {
        SetResultReal(result, 0);
        return;
    }
    SetResultCopy(result, args[0]);
    double best = HVGetReal(args, 0);
    for (int i = 1; i < argc; ++i) {
        const double v = HVGetReal(args, i);
        if (wantMax ? v > best : v < best) {
            best = v;
            SetResultCopy(result, args[i]);
        }
    }
}
} // namespace

ZK_BUILTIN(min) { PickExtreme(result, argc, args, false); }
ZK_BUILTIN(max) { PickExtreme(result, argc, args, true); }

ZK_BUILTIN(mean)
{
    if (argc <= 0) {
        SetResultReal(result, 0);
        return;
    }
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += HVGetReal(args, i);
    SetResultReal(result, sum / argc);
}

ZK_BUILTIN(median)
{
    if (argc <= 0) {
        SetResultReal(result, 0);
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) values[static_cast<size_t>(i)] = HVGetReal(args, i);
    // NaN orders above every number, which keeps the ordering consistent for the sort.
    auto less = [](double a, double b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    };
    std::sort(values.begin(), values.end(), less);
    // With an even count this is the upper of the two middle values, not their average: 4, 1, 3, 2
    // sort to 1, 2, 3, 4 and index 2 gives 3.
    SetResultReal(result, values[static_cast<size_t>(argc / 2)]);
}

ZK_BUILTIN(choose)
{
    if (argc <= 0) {
        SetResultReal(result, 0);
        return;
    }
    // One draw is used even when there is a single argument, while a call without arguments uses
    // none; this matters for reproducible sequences.
    const uint32_t u = RandomWell512::Next();
    SetResultCopy(result, args[u % static_cast<uint32_t>(argc)]);
}

ZK_BUILTIN(clamp)
{
    const double v = HVGetReal(args, 0);
    const double lo = HVGetReal(args, 1);
    const double hi = HVGetReal(args, 2);
    // The upper bound is applied last and so wins when the bounds are crossed: 5 with bounds 10
    // and 3 becomes 10, then 3. A NaN value passes both tests and comes back as NaN.
    const double m = lo > v ? lo : v;
    SetResultReal(result, hi < m ? hi : m);
}

ZK_BUILTIN(lerp)
{
    const double a = HVGetReal(args, 0);
    const double b = HVGetReal(args, 1);
    const double t = HVGetReal(args, 2);
    // The amount is not limited to 0 to 1: from 10 to 20, an amount of 1.5 gives 25.
    SetResultReal(result, t * (b - a) + a);
}

ZK_BUILTIN(real)
{
    if (args[0].kind == VALUE_REAL) {
        SetResultReal(result, args[0].val);
        return;
    }
    SetResultReal(result, RValueToReal(&args[0]));
}

ZK_BUILTIN(bool) { SetResultBool(result, RValueToBool(&args[0])); }

ZK_BUILTIN(int64)
{
    // Converted before the old result is freed, so the argument is still intact even if both refer
    // to the same value; ptr keeps the same order.
    const int64_t v = RValueToInt64(&args[0]);
    FreeRValue(&result);
    InitInt64(result, v);
}

ZK_BUILTIN(ptr)
{
    void* p = RValueToPtr(&args[0]);
    FreeRValue(&result);
    InitPtr(result, p);
}

// Vector helpers.

ZK_BUILTIN(point_distance)
{
    // Works in single precision throughout, so whole coordinates beyond 2^24 may already be
    // rounded. Points (0, 0) and (3, 4) give sqrt(9 + 16) = 5.
    const float x1 = HVGetFloat(args, 0), y1 = HVGetFloat(args, 1);
    const float x2 = HVGetFloat(args, 2), y2 = HVGetFloat(args, 3);
    const float dx = x2 - x1, dy = y2 - y1;
    SetResultReal(result, std::sqrt(dx * dx + dy * dy));
}

ZK_BUILTIN(point_distance_3d)
{
    const float x1 = HVGetFloat(args, 0), y1 = HVGetFloat(args, 1), z1 = HVGetFloat(args, 2);
    const float x2 = HVGetFloat(args, 3), y2 = HVGetFloat(args, 4), z2 = HVGetFloat(args, 5);
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    SetResultReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

ZK_BUILTIN(point_direction)
{
    const float x1 = HVGetFloat(args, 0), y1 = HVGetFloat(args, 1);
    const float x2 = HVGetFloat(args, 2), y2 = HVGetFloat(args, 3);
    SetResultReal(result, MathPointDirection(x1, y1, x2, y2));
}

ZK_BUILTIN(lengthdir_x)
{
    const float len = HVGetFloat(args, 0), dir = HVGetFloat(args, 1);
    SetResultReal(result, MathLengthdirX(len, dir));
}

ZK_BUILTIN(lengthdir_y)
{
    const float len = HVGetFloat(args, 0), dir = HVGetFloat(args, 1);
    SetResultReal(result, MathLengthdirY(len, dir));
}

ZK_BUILTIN(dot_product)
{
    // Uses doubles, whereas the normalised variants below compute in float, so the two families
    // can differ in their last digits.
    const double x1 = HVGetReal(args, 0), y1 = HVGetReal(args, 1);
    const double x2 = HVGetReal(args, 2), y2 = HVGetReal(args, 3);
    SetResultReal(result, x1 * x2 + y1 * y2);
}

ZK_BUILTIN(dot_product_3d)
{
    const double x1 = HVGetReal(args, 0), y1 = HVGetReal(args, 1), z1 = HVGetReal(args, 2);
    const double x2 = HVGetReal(args, 3), y2 = HVGetReal(args, 4), z2 = HVGetReal(args, 5);
    SetResultReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}

ZK_BUILTIN(dot_product_normalised)
{
    const float x1 = HVGetFloat(args, 0), y1 = HVGetFloat(args, 1);
    const float x2 = HVGetFloat(args, 2), y2 = HVGetFloat(args, 3);
    const float dot = x1 * x2 + y1 * y2;
    // Divides by both lengths, leaving the cosine of the angle: (1, 0) and (3, 4) give 3 / (5 * 1)
    // = 0.6. A vector of length zero leads to 0 / 0, which is NaN.
    SetResultReal(result, dot / (std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1)));
}

ZK_BUILTIN(dot_product_3d_normalised)
{
    const float x1 = HVGetFloat(args, 0), y1 = HVGetFloat(args, 1), z1 = HVGetFloat(args, 2);
    const float x2 = HVGetFloat(args, 3), y2 = HVGetFloat(args, 4), z2 = HVGetFloat(args, 5);
    const float dot = x1 * x2 + y1 * y2 + z1 * z2;
    SetResultReal(result, dot / (std::sqrt(x2 * x2 + y2 * y2 + z2 * z2) * std::sqrt(x1 * x1 + y1 * y1 + z1 * z1)));
}

ZK_BUILTIN(angle_difference)
{
    // Registered with one argument but reads two: a missing second one counts as 0.
    const float a = HVGetFloat(args, 0), b = argc > 1 ? HVGetFloat(args, 1) : 0.0f;
    SetResultReal(result, MathAngleDifference(a, b));
}

ZK_BUILTIN(math_set_epsilon)
{
    double stored;
    // MathEpsilonAccepts both judges the number and supplies the value to store, so stored is read
    // only on success. A refused number keeps the old epsilon without raising an error.
    if (MathEpsilonAccepts(HVGetReal(args, 0), &stored)) MathEpsilon = stored;
}

ZK_BUILTIN(math_get_epsilon) { SetResultReal(result, MathEpsilon); }
