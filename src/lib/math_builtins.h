// Native functions of the mathematics and random-number built-ins and the global state
// they share (the comparison tolerance and the read-only seed switch).
#pragma once
#include <cstdint>

#include "value/builtin_function_table.h"
#include "value/rvalue.h"

// Tolerance of trigonometric snapping, of the array built-ins' comparisons and of the
// interpreter's number comparisons (the same variable the interpreter reads). Initially 0.00001.
extern double& MathEpsilon;
// Set while another layer owns the generator's state: seeding reports an error.
extern bool RandomSeedReadOnly;

// Integer draw in [0, n - 1] for n > 0 and [n + 1, 0] for n < 0 from two generator values;
// the bound is taken as a magnitude so that bounds at the ends of the 64-bit range work.
int64_t RandomInt64(uint64_t magnitude, bool negative);
// The seed randomize derives from a clock reading.
uint32_t RandomClockSeed(int64_t t);

// Number forms of one-argument built-ins (see SetBuiltinNumberForm).
bool NumberAbs(double x, double& r);
bool NumberFloor(double x, double& r);
bool NumberCeil(double x, double& r);
bool NumberSqrt(double x, double& r);
bool NumberSqr(double x, double& r);
bool NumberSin(double x, double& r);
bool NumberCos(double x, double& r);

// Declares or defines the native function F_<script name> of a built-in.
#define ZK_BUILTIN(name)                                                                                  \
    void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                      \
                  [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

ZK_BUILTIN(random); ZK_BUILTIN(random_range); ZK_BUILTIN(irandom); ZK_BUILTIN(irandom_range);
ZK_BUILTIN(random_set_seed); ZK_BUILTIN(random_get_seed); ZK_BUILTIN(randomize);
ZK_BUILTIN(abs); ZK_BUILTIN(round); ZK_BUILTIN(floor); ZK_BUILTIN(ceil); ZK_BUILTIN(sign); ZK_BUILTIN(frac);
ZK_BUILTIN(sqrt); ZK_BUILTIN(sqr); ZK_BUILTIN(exp); ZK_BUILTIN(ln); ZK_BUILTIN(log2); ZK_BUILTIN(log10);
ZK_BUILTIN(sin); ZK_BUILTIN(cos); ZK_BUILTIN(tan); ZK_BUILTIN(arcsin); ZK_BUILTIN(arccos); ZK_BUILTIN(arctan);
ZK_BUILTIN(arctan2); ZK_BUILTIN(dsin); ZK_BUILTIN(dcos); ZK_BUILTIN(dtan); ZK_BUILTIN(darcsin);
ZK_BUILTIN(darccos); ZK_BUILTIN(darctan); ZK_BUILTIN(darctan2); ZK_BUILTIN(degtorad); ZK_BUILTIN(radtodeg);
ZK_BUILTIN(power); ZK_BUILTIN(logn); ZK_BUILTIN(min); ZK_BUILTIN(max); ZK_BUILTIN(mean); ZK_BUILTIN(median);
ZK_BUILTIN(choose); ZK_BUILTIN(clamp); ZK_BUILTIN(lerp); ZK_BUILTIN(real); ZK_BUILTIN(bool); ZK_BUILTIN(int64);
ZK_BUILTIN(ptr);
ZK_BUILTIN(point_distance); ZK_BUILTIN(point_direction); ZK_BUILTIN(lengthdir_x); ZK_BUILTIN(lengthdir_y);
ZK_BUILTIN(point_distance_3d); ZK_BUILTIN(dot_product); ZK_BUILTIN(dot_product_normalised);
ZK_BUILTIN(dot_product_3d); ZK_BUILTIN(dot_product_3d_normalised); ZK_BUILTIN(math_set_epsilon);
ZK_BUILTIN(math_get_epsilon); ZK_BUILTIN(angle_difference);
