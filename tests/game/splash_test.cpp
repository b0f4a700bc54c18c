// The splash image keeps its aspect ratio inside the window: a wider window
// gets bars left and right, a taller one bars at top and bottom.
#include <gtest/gtest.h>

#include "game/splash.h"

namespace {

TEST(Splash, FitsTheImageIntoTheWindowKeepingItsAspect)
{
    const struct {
        float w, h, tw, th;
        SplashRect expected;
    } cases[] = {
        {800, 400, 400, 400, {0.25f, 0.0f, 0.75f, 1.0f}},     // wider window: bars left and right
        {400, 800, 400, 400, {0.0f, 0.25f, 1.0f, 0.75f}},     // taller window: bars at top and bottom
        {640, 480, 320, 240, {0.0f, 0.0f, 1.0f, 1.0f}},       // same aspect fills the window
        {640, 480, 0, 0, {0.0f, 0.0f, 1.0f, 1.0f}},           // no image size: whole window
        {0, 0, 320, 240, {0.0f, 0.0f, 1.0f, 1.0f}},           // no window size: whole window
    };
    for (const auto& c : cases) {
        const SplashRect r = Splash_Fit(c.w, c.h, c.tw, c.th);
        EXPECT_FLOAT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
    }
}

} // namespace
