// The regions views cover and the Outside View / Boundary View tests made
// with them: an unrotated view tests against its rounded rectangle; a turned
// one against its edges, so a box inside the bounds can still be outside.
#include <gtest/gtest.h>

#include "game/view_region.h"
#include "room/room.h"

namespace {

RoomView View(float x, float y, float w, float h, float angle)
{
    RoomView v;
    v.viewX = x;
    v.viewY = y;
    v.viewWidth = w;
    v.viewHeight = h;
    v.angle = angle;
    return v;
}

Extent Box(float l, float t, float r, float b)
{
    return Extent{true, l, t, r, b};
}

Extent Point(float x, float y)
{
    return Extent{false, x, y, x, y};
}

TEST(ViewRegion, UnrotatedViewsUseTheirRoundedRectangle)
{
    const ViewRegion v = ViewRegion_FromLegacyView(View(0.5f, 1.5f, 100, 100, -30));  // negative angles count as none
    EXPECT_FALSE(v.rotated);
    EXPECT_EQ(v.left, 0.0f);    // halves round to even
    EXPECT_EQ(v.top, 2.0f);
    EXPECT_EQ(v.right, 100.0f);
    EXPECT_EQ(v.bottom, 102.0f);

    const struct {
        Extent e;
        bool outside, boundary;
    } cases[] = {
        {Box(10, 10, 20, 20), false, false},     // inside
        {Box(-5, 10, 5, 20), false, true},       // across the left edge
        {Box(0, 10, 5, 20), false, true},        // touching the edge is not strictly inside
        {Box(101, 10, 120, 20), true, false},    // beside
        {Point(50, 50), false, false},
        {Point(-1, 50), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViewRegion_Outside(v, c.e), c.outside) << c.e.left << "," << c.e.top;
        EXPECT_EQ(ViewRegion_OnBoundary(v, c.e), c.boundary) << c.e.left << "," << c.e.top;
    }
}

TEST(ViewRegion, TurnedViewsTestAgainstTheirEdges)
{
    // A 100 x 100 view turned by 45 degrees about (50, 50): a diamond whose
    // bounds reach about 70.7 either side of the centre.
    const ViewRegion v = ViewRegion_FromLegacyView(View(0, 0, 100, 100, 45));
    ASSERT_TRUE(v.rotated);
    EXPECT_EQ(v.left, -20.0f);
    EXPECT_EQ(v.right, 120.0f);

    const struct {
        Extent e;
        bool outside, boundary;
    } cases[] = {
        {Box(45, 45, 55, 55), false, false},        // at the centre
        {Box(-15, -15, -10, -10), true, false},     // in the bounds' corner, beyond the diamond's edge
        {Box(40, -30, 60, -10), false, true},       // across the top point of the diamond
        {Box(200, 200, 210, 210), true, false},     // beside the bounds
        {Point(-15, -15), true, false},
        {Point(50, 50), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViewRegion_Outside(v, c.e), c.outside) << c.e.left << "," << c.e.top;
        EXPECT_EQ(ViewRegion_OnBoundary(v, c.e), c.boundary) << c.e.left << "," << c.e.top;
    }
}

TEST(ViewRegion, AViewWithoutItsCameraCoversNothing)
{
    const ViewRegion v = ViewRegion_FromCamera(12345);
    EXPECT_FALSE(v.rotated);
    EXPECT_EQ(v.left, 0.0f);
    EXPECT_EQ(v.right, 0.0f);
    EXPECT_TRUE(ViewRegion_Outside(v, Box(10, 10, 20, 20)));
}

} // namespace
