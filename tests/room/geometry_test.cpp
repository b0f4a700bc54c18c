// The geometry tests behind point_in_triangle, rectangle_in_rectangle,
// rectangle_in_triangle and rectangle_in_circle, on their boundary cases.
#include <gtest/gtest.h>

#include "game/game_builtins.h"

namespace {

TEST(Geometry, PointInTriangleExcludesOnlyTheSecondToThirdEdge)
{
    struct Case {
        float px, py;
        bool inside;
    };
    for (const Case& c : {Case{5, 5, false}, Case{5, 0, true}, Case{0, 5, true}, Case{1, 1, true}, Case{-1, 1, false},
                          Case{0, 0, true}, Case{6, 6, false}})
        EXPECT_EQ(PointInTriangle(c.px, c.py, 0, 0, 10, 0, 0, 10), c.inside) << c.px << "," << c.py;
    EXPECT_FALSE(PointInTriangle(1, 1, 0, 0, 5, 5, 10, 10));   // degenerate
}

TEST(Geometry, RectangleInRectangle)
{
    struct Case {
        float s[4], d[4];
        int result;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}, 1},      // itself
        {{2, 2, 4, 4}, {0, 0, 10, 10}, 1},        // inside
        {{4, 4, 2, 2}, {10, 10, 0, 0}, 1},        // corners in any order
        {{10, 0, 20, 10}, {0, 0, 10, 10}, 2},     // sharing an edge
        {{5, 5, 15, 15}, {0, 0, 10, 10}, 2},      // overlapping
        {{-5, 4, 15, 6}, {4, -5, 6, 15}, 2},      // a cross, no corner inside
        {{0, 0, 10, 10}, {2, 2, 4, 4}, 2},        // the destination inside the source
        {{20, 20, 30, 30}, {0, 0, 10, 10}, 0},    // apart
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectangleInRectangle(c.s[0], c.s[1], c.s[2], c.s[3], c.d[0], c.d[1], c.d[2], c.d[3]), c.result)
            << c.s[0] << "," << c.s[1] << "," << c.s[2] << "," << c.s[3];
}

TEST(Geometry, RectangleInTriangleAndCircle)
{
    // Triangle (0,0) (10,0) (0,10).
    EXPECT_EQ(RectangleInTriangle(1, 1, 2, 2, 0, 0, 10, 0, 0, 10), 1);
    EXPECT_EQ(RectangleInTriangle(-1, -1, 1, 1, 0, 0, 10, 0, 0, 10), 2);
    EXPECT_EQ(RectangleInTriangle(20, 20, 30, 30, 0, 0, 10, 0, 0, 10), 0);
    // Touching only along the second-to-third edge counts as apart.
    EXPECT_EQ(RectangleInTriangle(5, 5, 8, 8, 0, 0, 10, 0, 0, 10), 0);

    EXPECT_EQ(RectangleInCircle(-1, -1, 1, 1, 0, 0, 5), 1);
    EXPECT_EQ(RectangleInCircle(0, 0, 10, 10, 0, 0, 5), 2);
    EXPECT_EQ(RectangleInCircle(5, -1, 8, 1, 0, 0, 5), 2);   // nearest point on the circle
    EXPECT_EQ(RectangleInCircle(6, 6, 8, 8, 0, 0, 5), 0);
}

} // namespace
