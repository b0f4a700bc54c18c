/*
 * Checks the numeric built-ins, from random draws and rounding to trigonometry, aggregates,
 * conversions and vectors. Random results are compared with ReferenceWell, a separate generator
 * that has to advance in step: each word a built-in draws needs one Next call here. The seed, its
 * read-only flag and the comparison epsilon are shared by the whole process. Tests therefore set a
 * seed before comparing draws and restore the flag and the epsilon themselves.
 */
#include "lib/math_builtins.h"
#include "lib_test_support.h"

#include "core/random_well512.h"
#include "vm/vm_context.h"

#include <cmath>
#include <limits>

namespace {

// WELL512 written out from its definition, to check the built-ins' draws against.
struct ReferenceWell {
    uint32_t s[16];
    uint32_t i = 0;
    explicit ReferenceWell(uint32_t seed)
    {
        uint32_t x = seed;
        for (uint32_t& w : s) {
            // The product wraps at 32 bits and the shift keeps its upper half, so each seeded word
            // is below 65536. The shifted value also feeds the next step.
            x = (x * 214013u + 2531011u) >> 16;
            w = x;
        }
    }
    uint32_t Next()
    {
        uint32_t a = s[i], b = s[(i + 13) & 15], c = s[(i + 9) & 15];
        uint32_t z1 = a ^ b ^ (((2 * a) ^ b) << 15);
        uint32_t z2 = c ^ (c >> 11);
        uint32_t v = z1 ^ z2;
        s[i] = v;
        // Adding 15 modulo 16 moves the index back by one, from 0 to 15 for example. The word
        // stored at the new place is the one returned, and the next call reads it as its first
        // input.
        i = (i + 15) & 15;
        uint32_t w = s[i];
        s[i] = w ^ z2 ^ ((w ^ ((z1 ^ (z2 << 10)) << 16)) << 2) ^ ((v & 0xFED22169u) << 5);
        return s[i];
    }
};

class MathBuiltins : public LibTest {};

} // namespace

TEST_F(MathBuiltins, RandomDrawsFollowTheGeneratorFromAFixedSeed)
{
    Call(F_random_set_seed, {Num(12345)});
    ReferenceWell ref(12345);
    // One 32-bit word u gives u / 2^32 * 10, so the upper bound is not reached.
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(Call(F_random, {Num(10)}).Real(), ref.Next() / 4294967296.0 * 10);
    for (int64_t n : {0, 1, 6, 1000000}) {
        // irandom takes two words, the first as the low half. The top bit is cleared and the
        // remainder by n + 1 includes n itself. Separate variables fix the order of the draws,
        // which two calls within one expression would not.
        const uint64_t u0 = ref.Next(), u1 = ref.Next();
        const uint64_t v = ((u1 << 32) | u0) & 0x7FFFFFFFFFFFFFFFull;
        EXPECT_EQ(Call(F_irandom, {Num(static_cast<double>(n))}).Real(), static_cast<double>(v % (n + 1))) << n;
    }
    // choose takes one value: the argument at u mod count.
    const uint32_t u = ref.Next();
    EXPECT_EQ(Call(F_choose, {Num(10), Num(11), Num(12)}).Real(), 10 + u % 3);

    // Seed 0 fills the state with the shifted congruence: 38, 162, 567, ...
    Call(F_random_set_seed, {Num(0)});
    uint8_t state[RandomWell512::kStateSize];
    RandomWell512::SaveState(state);
    // Two bytes per word are enough, because freshly seeded words are below 65536; the words start
    // four bytes apart.
    const uint32_t w0 = state[0] | state[1] << 8, w1 = state[4] | state[5] << 8, w2 = state[8] | state[9] << 8;
    EXPECT_EQ(w0, 38u);
    EXPECT_EQ(w1, 162u);
    EXPECT_EQ(w2, 567u);

    // The same seed reproduces random, irandom and choose.
    auto run = [] {
        std::vector<double> out;
        Call(F_random_set_seed, {Num(777)});
        for (int k = 0; k < 4; ++k) {
            out.push_back(Call(F_random, {Num(1)}).Real());
            out.push_back(Call(F_irandom, {Num(-3)}).Real());
            out.push_back(Call(F_choose, {Num(1), Num(2), Num(3)}).Real());
        }
        return out;
    };
    EXPECT_EQ(run(), run());
}

TEST_F(MathBuiltins, RandomRangesAndSeedBookkeeping)
{
    // The seed is kept as an unsigned 32-bit number, so -1 reads back as 4294967295.
    Call(F_random_set_seed, {Num(-1)});
    EXPECT_EQ(Call(F_random_get_seed, {}).Real(), 4294967295.0);
    for (int k = 0; k < 200; ++k) {
        // Bounds may come in either order. The integer forms include both ends, so irandom(-3)
        // lies in -3..0 and the range 5, 2 in 2..5, while random_range leaves out its upper end. A
        // bound of 2.9 loses its fraction first.
        const double a = Call(F_irandom, {Num(-3)}).Real();
        EXPECT_TRUE(a >= -3 && a <= 0 && a == std::trunc(a)) << a;
        const double b = Call(F_irandom_range, {Num(5), Num(2)}).Real();
        EXPECT_TRUE(b >= 2 && b <= 5 && b == std::trunc(b)) << b;
        EXPECT_LE(Call(F_irandom, {Num(2.9)}).Real(), 2);
        const double r = Call(F_random_range, {Num(3), Num(-1)}).Real();
        EXPECT_TRUE(r >= -1 && r < 3) << r;
    }
    EXPECT_EQ(Call(F_random_range, {Num(4), Num(4)}).Real(), 4);
    // irandom(0) is 0 and takes two values from the stream.
    Call(F_random_set_seed, {Num(9)});
    ReferenceWell ref(9);
    EXPECT_EQ(Call(F_irandom, {Num(0)}).Real(), 0);
    ref.Next();
    ref.Next();
    EXPECT_DOUBLE_EQ(Call(F_random, {Num(1)}).Real(), ref.Next() / 4294967296.0);
    // Bounds at the ends of the 64-bit range draw without overflow.
    const double lo = -9.2233720368547758e18, hi = 9.2233720368547758e18;
    const double x = Call(F_irandom_range, {I64(std::numeric_limits<int64_t>::min()), I64(std::numeric_limits<int64_t>::max())}).Real();
    EXPECT_TRUE(x >= lo && x <= hi);
    EXPECT_GE(Call(F_irandom, {I64(std::numeric_limits<int64_t>::max())}).Real(), 0);
    EXPECT_LE(Call(F_irandom, {I64(std::numeric_limits<int64_t>::min())}).Real(), 0);

    RandomSeedReadOnly = true;
    EXPECT_EQ(CallError(F_random_set_seed, {Num(1)}), "The random number seed is set to be read-only");
    EXPECT_EQ(CallError(F_randomize, {}), "The random number seed is set to be read-only");
    // The flag must be off again before the later randomize call, which would otherwise raise the
    // same error, and before other tests seed the generator.
    RandomSeedReadOnly = false;
    // Clock seed: (hi + lo) XOR (lo >> 16) XOR (lo << 16) of the 64-bit reading.
    EXPECT_EQ(RandomClockSeed(0x0000000100000002LL), 3u ^ (2u << 16));
    EXPECT_EQ(RandomClockSeed(0x12345678LL), 0x12345678u ^ 0x1234u ^ 0x56780000u);
    const double seed = Call(F_randomize, {}).Real();
    EXPECT_EQ(Call(F_random_get_seed, {}).Real(), seed);
}

TEST_F(MathBuiltins, RoundingAndElementaryFunctions)
{
    const double nan = std::nan("");
    // Halves round to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. NaN has
    // fixed answers, 0 for round and -1 for sign, and frac keeps the sign of its input.
    struct { TRoutine f; double x, expected; } cases[] = {
        {F_round, 0.5, 0}, {F_round, 1.5, 2}, {F_round, 2.5, 2}, {F_round, -2.5, -2}, {F_round, nan, 0},
        {F_floor, -1.5, -2}, {F_ceil, -1.5, -1}, {F_sign, nan, -1}, {F_sign, -0.0, 0}, {F_frac, -1.25, -0.25},
        {F_abs, -3, 3}, {F_sqr, -3, 9}, {F_sqrt, 9, 3}, {F_log2, 8, 3}, {F_log10, 1000, 3},
        {F_degtorad, 180, 3.141592653589793}, {F_radtodeg, 3.141592653589793, 180},
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(Call(c.f, {Num(c.x)}).Real(), c.expected) << c.x;
    // A plain comparison treats -0.0 and 0.0 as equal, so the sign bit is tested directly.
    EXPECT_TRUE(std::signbit(Call(F_sqrt, {Num(-0.0)}).Real()));
    EXPECT_EQ(Call(F_ln, {Num(0)}).Real(), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(Call(F_logn, {Num(2), Num(1024)}).Real(), 10);
    EXPECT_EQ(Call(F_power, {Num(2), Num(10)}).Real(), 1024);
    EXPECT_EQ(CallError(F_sqrt, {Num(-1)}), "Cannot apply sqrt to negative number.");
    EXPECT_EQ(CallError(F_sqrt, {Num(nan)}), "Cannot apply sqrt to NaN");
    EXPECT_EQ(CallError(F_abs, {Arr({})}), "abs argument 1 incorrect type (array) expecting a Number (HVKR)");
}

TEST_F(MathBuiltins, TrigonometrySnapsBelowTheEpsilon)
{
    const double pi = 3.141592653589793;
    // In floating point the cosine of 90 degrees is about 6e-17; results within the epsilon become
    // exactly 0. The tangent below is huge instead of small, so it is left alone.
    EXPECT_EQ(Call(F_dcos, {Num(90)}).Real(), 0);
    EXPECT_EQ(Call(F_dsin, {Num(180)}).Real(), 0);
    EXPECT_EQ(Call(F_sin, {Num(pi)}).Real(), 0);
    EXPECT_EQ(Call(F_sin, {Num(0.000001)}).Real(), 0);
    EXPECT_GT(Call(F_dtan, {Num(90)}).Real(), 1e10);
    // An input beyond 1 by no more than the epsilon counts as 1, while 1.1 is an error. The degree
    // versions raise the text of the radian ones.
    EXPECT_DOUBLE_EQ(Call(F_arcsin, {Num(1.000001)}).Real(), pi / 2);
    EXPECT_EQ(CallError(F_arcsin, {Num(1.1)}), "Error in function arcsin().");
    EXPECT_EQ(CallError(F_darcsin, {Num(std::nan(""))}), "Error in function arcsin().");
    EXPECT_EQ(CallError(F_darccos, {Num(-2)}), "Error in function arccos().");
    EXPECT_DOUBLE_EQ(Call(F_darccos, {Num(0)}).Real(), 90);
    EXPECT_DOUBLE_EQ(Call(F_darctan2, {Num(1), Num(1)}).Real(), 45);

    // Zero is raised to the smallest tolerance, 0.00000000001. With that in force, sin(0.000001)
    // is no longer turned into 0.
    Call(F_math_set_epsilon, {Num(0)});
    EXPECT_EQ(Call(F_math_get_epsilon, {}).Real(), 0.00000000001);
    EXPECT_EQ(g_CompareEpsilon, 0.00000000001); // the interpreter compares with the same tolerance
    EXPECT_NE(Call(F_sin, {Num(0.000001)}).Real(), 0);
    // Both 1 and -0.5 are ignored, so the tolerance set before them stays.
    Call(F_math_set_epsilon, {Num(1)});
    Call(F_math_set_epsilon, {Num(-0.5)});
    EXPECT_EQ(Call(F_math_get_epsilon, {}).Real(), 0.00000000001);
    // Later tests rely on this tolerance, so it is put back here.
    Call(F_math_set_epsilon, {Num(0.00001)});
}

TEST_F(MathBuiltins, AggregatesKeepTheChosenArgument)
{
    // Arguments are compared as numbers, but the winner is returned with its own kind, as the
    // int64 from max shows below.
    Val m = Call(F_min, {Str("3"), Num(2)});
    EXPECT_EQ(KindOf(m.v), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(m.Real(), 2);
    m = Call(F_min, {Num(2), Str("3")});
    EXPECT_EQ(m.Real(), 2);
    m = Call(F_max, {I64(5), Num(4)});
    EXPECT_EQ(KindOf(m.v), static_cast<uint32_t>(VALUE_INT64));
    EXPECT_EQ(m.v.v64, 5);
    m = Call(F_max, {Num(std::nan("")), Num(4)});
    EXPECT_TRUE(std::isnan(m.Real()));
    EXPECT_EQ(Call(F_min, {}).Real(), 0);
    EXPECT_EQ(Call(F_max, {}).Real(), 0);
    EXPECT_EQ(Call(F_mean, {Num(1), Num(2), Num(3), Num(4)}).Real(), 2.5);
    // With an even count the upper of the two middle values is taken: 1, 2, 3, 4 gives 3. The NaN
    // case fits an order that puts NaN last: 1, 2, NaN gives 2.
    EXPECT_EQ(Call(F_median, {Num(4), Num(1), Num(3), Num(2)}).Real(), 3);
    EXPECT_EQ(Call(F_median, {Num(5)}).Real(), 5);
    EXPECT_EQ(Call(F_median, {Num(std::nan("")), Num(1), Num(2)}).Real(), 2);
    EXPECT_EQ(Call(F_median, {}).Real(), 0);
    EXPECT_EQ(CallError(F_mean, {Num(1), Arr({})}), "mean argument 2 incorrect type (array) expecting a Number (HVKR)");
    EXPECT_EQ(Call(F_choose, {}).Real(), 0);
    Val picked = Call(F_choose, {Arr({Num(1)})});
    EXPECT_EQ(picked.Length(), 1);
    // With the bounds reversed the lower one is applied first and the upper one last: 5 becomes
    // 10, then 0.
    EXPECT_EQ(Call(F_clamp, {Num(5), Num(10), Num(0)}).Real(), 0);
    // The amount is not limited to 0..1: 0 + (10 - 0) * 1.5 = 15.
    EXPECT_EQ(Call(F_lerp, {Num(0), Num(10), Num(1.5)}).Real(), 15);
}

TEST_F(MathBuiltins, ConversionsAndVectors)
{
    struct { const char* text; double value; } parses[] = {{"2.5", 2.5}, {"-3", -3}, {"1e3", 1000}, {" 7", 7}};
    for (auto& p : parses) EXPECT_EQ(Call(F_real, {Str(p.text)}).Real(), p.value) << p.text;
    EXPECT_EQ(CallError(F_real, {Str("abc")}), "unable to convert string \"abc\" to number");
    EXPECT_EQ(Call(F_real, {I32(4)}).Real(), 4);
    Val b = Call(F_bool, {Num(0.7)});
    EXPECT_EQ(KindOf(b.v), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(b.Real(), 1);
    // The fraction is cut towards zero; rounding down would give -8.
    Val i = Call(F_int64, {Num(-7.9)});
    EXPECT_EQ(KindOf(i.v), static_cast<uint32_t>(VALUE_INT64));
    EXPECT_EQ(i.v.v64, -7);

    // The y axis points down, so a target at y = 10 lies at 270 degrees, and lengthdir_y at 90
    // degrees is negative.
    EXPECT_EQ(Call(F_point_direction, {Num(0), Num(0), Num(0), Num(10)}).Real(), 270);
    EXPECT_EQ(Call(F_point_direction, {Num(0), Num(0), Num(-1), Num(0)}).Real(), 180);
    EXPECT_EQ(Call(F_point_distance, {Num(0), Num(0), Num(3), Num(4)}).Real(), 5);
    EXPECT_EQ(Call(F_point_distance_3d, {Num(0), Num(0), Num(0), Num(2), Num(3), Num(6)}).Real(), 7);
    EXPECT_EQ(Call(F_lengthdir_x, {Num(10), Num(90)}).Real(), 0);
    EXPECT_EQ(Call(F_lengthdir_y, {Num(10), Num(90)}).Real(), -10);
    EXPECT_EQ(Call(F_dot_product, {Num(1), Num(2), Num(3), Num(4)}).Real(), 11);
    // The first vector has length 0, so normalising divides 0 by 0 and gives NaN.
    EXPECT_TRUE(std::isnan(Call(F_dot_product_normalised, {Num(0), Num(0), Num(1), Num(0)}).Real()));
    // The difference is wrapped into -180 up to but not including 180: 10 - 350 = -340 becomes 20,
    // and 0 - 180 stays -180. A missing second angle counts as 0.
    EXPECT_EQ(Call(F_angle_difference, {Num(10), Num(350)}).Real(), 20);
    EXPECT_EQ(Call(F_angle_difference, {Num(0), Num(180)}).Real(), -180);
    EXPECT_EQ(Call(F_angle_difference, {Num(90)}).Real(), 90);
}
