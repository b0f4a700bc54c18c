/*
 * Pins exact results of the math helpers and of the array range normaliser at their edge inputs.
 * The first two tests call the Math functions directly, nearly always comparing by exact equality.
 * The third runs a table of lengths, offsets and counts through NormaliseArrayRange.
 */
#include "lib/array_range.h"
#include "lib/math_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MathOps, RoundingRules)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Ties go to the even neighbour: 0.5 gives 0 and 2.5 gives 2, while 3.5 gives 4. The fraction
    // keeps the sign of its input, and 1e300 rounds to 0.
    struct { double x, round, sign, frac; } cases[] = {
        {0.5, 0, 1, 0.5}, {1.5, 2, 1, 0.5}, {2.5, 2, 1, 0.5}, {3.5, 4, 1, 0.5},
        {-2.5, -2, -1, -0.5}, {-1.25, -1, -1, -0.25}, {1e300, 0, 1, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(MathRound(c.x), c.round) << c.x;
        EXPECT_EQ(MathSign(c.x), c.sign) << c.x;
        EXPECT_EQ(MathFrac(c.x), c.frac) << c.x;
    }
    // EXPECT_EQ treats -0.0 and 0 as equal, so the sign bit needs its own check.
    EXPECT_FALSE(std::signbit(MathRound(-0.5)));
    EXPECT_EQ(MathRound(nan), 0);
    EXPECT_EQ(MathRound(inf), 0);
    EXPECT_EQ(MathSign(nan), -1);
    EXPECT_EQ(MathSign(-0.0), 0);
    EXPECT_EQ(MathSnap(1e-6, 1e-5), 0);
    EXPECT_EQ(MathSnap(1e-6, 1e-11), 1e-6);
}

TEST(MathOps, VectorHelpers)
{
    // Y grows downwards, so a target 10 below the origin lies at 270 degrees.
    EXPECT_EQ(MathPointDirection(0, 0, 0, 10), 270.0f);
    EXPECT_EQ(MathPointDirection(0, 0, 0, -10), 90.0f);
    EXPECT_EQ(MathPointDirection(0, 0, -1, 0), 180.0f);
    EXPECT_EQ(MathPointDirection(0, 0, 0, 0), 0.0f);
    EXPECT_EQ(MathPointDirection(0, 0, 1, 0), 0.0f);
    EXPECT_NEAR(MathPointDirection(0, 0, 1, -1), 45.0f, 1e-4);
    EXPECT_EQ(MathLengthdirX(10, 90), 0.0f);
    EXPECT_EQ(MathLengthdirY(10, 90), -10.0f);
    EXPECT_EQ(MathLengthdirX(10, 0), 10.0f);
    EXPECT_EQ(MathLengthdirX(10, 45), 10.0f * std::cos(45.0f * 3.14159274f / 180.0f));
    EXPECT_EQ(MathAngleDifference(10, 350), 20.0f);
    // A half turn gives -180 in both directions, never +180.
    EXPECT_EQ(MathAngleDifference(0, 180), -180.0f);
    EXPECT_EQ(MathAngleDifference(180, 0), -180.0f);
    double stored = 0;
    EXPECT_TRUE(MathEpsilonAccepts(0, &stored));
    EXPECT_EQ(stored, 0.00000000001);
    EXPECT_FALSE(MathEpsilonAccepts(1, &stored));
    EXPECT_FALSE(MathEpsilonAccepts(-0.5, &stored));
    EXPECT_FALSE(MathEpsilonAccepts(std::nan(""), &stored));
}

TEST(ArrayRangeRule, NormalisesOffsetAndLength)
{
    const double nan = std::nan("");
    // A negative offset counts from the end, so -1 in 5 elements starts at 4. A NaN offset becomes
    // 0, and a NaN length takes the rest.
    struct { int32_t L; double off, len; int32_t start, count, dir; } cases[] = {
        {5, 0, 5, 0, 5, 1},
        {5, -1, 5, 4, 1, 1},
        {5, -1, -2, 4, 2, -1},
        {5, 0, 0, 0, 0, 1},
        {3, 100, -10, 2, 3, -1},
        {3, -100, 2, 0, 2, 1},
        {5, 1, 2.7, 1, 2, 1},
        {5, nan, 2, 0, 2, 1},
        {5, 2, nan, 2, 3, 1},
        {5, 4, -5, 4, 5, -1},
        {5, 4, -2, 4, 2, -1},
        {0, 0, 5, 0, 0, 1},
        {0, -1, -3, 0, 0, 1},
        {3, 1, 1e300, 1, 2, 1},
    };
    for (auto& c : cases) {
        ArrayRange r = NormaliseArrayRange(c.L, c.off, c.len);
        EXPECT_EQ(r.count, c.count) << c.L << " " << c.off << " " << c.len;
        // An empty range has no meaningful start or direction.
        if (c.count > 0) {
            EXPECT_EQ(r.start, c.start) << c.L << " " << c.off << " " << c.len;
            EXPECT_EQ(r.direction, c.dir) << c.L << " " << c.off << " " << c.len;
        }
    }
    // The walk visits 4, then 3; First is the lowest index touched.
    ArrayRange back = NormaliseArrayRange(5, 4, -2);
    EXPECT_EQ(back.First(), 3);
    EXPECT_EQ(back.At(1), 3);
}
