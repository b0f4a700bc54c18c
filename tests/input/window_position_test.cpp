/*
 * Runs the window position, output query and display reset functions against a real window from
 * the platform layer. The fixture opens that window once, reads the rectangle of output 0 into a
 * member, and the tests derive their expected edges from it, so they hold for differing screen
 * sizes. Window and reset state is global, so the fixture's teardown leaves fullscreen and ticks
 * the reset countdown down to zero before the next test. Tests that need exact placement first
 * move the window and skip if the driver did not obey.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "input/main_window.h"
#include "input/window_geometry.h"
#include "platform/window/gl_window.h"

namespace {

// The offscreen video driver: one output, and a window that keeps the
// position it is given. The window stays open for the whole run (the
// OpenGL driver keeps allocations of its own across an open and close).
class WindowPosition : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A function-local static runs the lambda once, so later tests reuse both the window and
        // the result of opening it. The last argument of setenv is 0, which leaves a driver
        // already chosen in the environment in place.
        static const bool open = [] {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            return GLWindow_Open(64, 48);
        }();
        if (!open) GTEST_SKIP() << "no window on this machine";
        ASSERT_GE(GLWindow_GetDisplayCount(), 1);
        ASSERT_TRUE(GLWindow_GetDisplayRect(0, screen));
    }
    void TearDown() override
    {
        // A test may stop early, so the shared state is restored here rather than in the test
        // body. A countdown left running would show up in the next test's reset request.
        Window_SetFullscreen(false);
        while (Window_GetDisplayReset().countdown != 0) Window_TickDisplayReset();
    }
    // Left, top, width and height of output 0; the right and bottom edges have to be computed by
    // adding.
    int32_t screen[4] = {};
};

TEST_F(WindowPosition, OutputsReportTheirStrictOverlapWithTheQuery)
{
    // Right and bottom edges of the output, as the overlap and desktop rectangles hold edges
    // rather than sizes.
    const double R = static_cast<double>(screen[0]) + screen[2], B = static_cast<double>(screen[1]) + screen[3];
    const struct {
        double l, t, r, b;
        double overlap[4];
    } cases[] = {
        {screen[0] - 100.0, screen[1] - 100.0, screen[0] + 50.0, screen[1] + 60.0,
         {double(screen[0]), double(screen[1]), screen[0] + 50.0, screen[1] + 60.0}},
        {R - 10, B - 20, R + 30, B + 40, {R - 10, B - 20, R, B}},
        {R, screen[1] + 0.0, R + 50, screen[1] + 50.0, {0, 0, 0, 0}},  // touches the right edge only
        {R + 10, B + 10, R + 20, B + 20, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<DisplayOutputRect> list;
        ASSERT_EQ(GetDisplayOutputRects(c.l, c.t, c.r, c.b, list), GLWindow_GetDisplayCount());
        ASSERT_EQ(list.size(), static_cast<size_t>(GLWindow_GetDisplayCount()));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(list[0].overlap[i], c.overlap[i]) << c.l << "," << c.t << " " << i;
        EXPECT_EQ(list[0].desktop[0], screen[0]);
        EXPECT_EQ(list[0].desktop[1], screen[1]);
        EXPECT_EQ(list[0].desktop[2], R);
        EXPECT_EQ(list[0].desktop[3], B);
    }
}

TEST_F(WindowPosition, PositionRoundTripsAndIsIgnoredInFullscreen)
{
    // Setting and reading back doubles as the probe for whether the driver keeps positions.
    Window_SetPosition(40, 30);
    if (Window_GetClientX() != 40) GTEST_SKIP() << "the video driver places windows itself";
    EXPECT_EQ(Window_GetClientY(), 30);

    Window_SetRectangle(12, 14, 100, 80);
    EXPECT_EQ(Window_GetClientX(), 12);
    EXPECT_EQ(Window_GetClientY(), 14);
    const DisplayResetRequest r = Window_GetDisplayReset();
    EXPECT_EQ(r.pendingWidth, 100);
    EXPECT_EQ(r.pendingHeight, 80);
    EXPECT_EQ(r.countdown, 10) << "the size waits for the display reset";

    Window_SetFullscreen(true);
    // This position must be dropped, so the readings below still give 12 and 14 from the rectangle
    // set before fullscreen.
    Window_SetPosition(90, 70);
    EXPECT_EQ(Window_GetClientX(), 12);
    EXPECT_EQ(Window_GetClientY(), 14);
}

TEST_F(WindowPosition, AWindowOffEveryOutputMovesOntoTheNearestEdge)
{
    const int32_t R = screen[0] + screen[2];
    Window_SetPosition(R + 500, screen[1] + 10);
    if (Window_GetClientX() != R + 500) GTEST_SKIP() << "the video driver places windows itself";
    // With a width of 64 the left edge has to land at R - 64. The vertical position already lies
    // within the output and is kept.
    Window_KeepOnVisibleOutput(64, 48);
    EXPECT_EQ(Window_GetClientX(), R - 64) << "the right edge meets the output's right edge";
    EXPECT_EQ(Window_GetClientY(), screen[1] + 10);

    // A window already on an output stays where it is.
    Window_SetPosition(screen[0] + 5, screen[1] + 6);
    Window_KeepOnVisibleOutput(64, 48);
    EXPECT_EQ(Window_GetClientX(), screen[0] + 5);
    EXPECT_EQ(Window_GetClientY(), screen[1] + 6);
}

TEST(DisplayReset, ARequestIsDueInTheNextFrame)
{
    Window_RequestDisplayReset();
    EXPECT_EQ(Window_GetDisplayReset().countdown, 1);
    // Ticking returns the request as it stood before the decrement: the caller sees 1, meaning
    // due, while the stored countdown has already dropped to 0.
    EXPECT_EQ(Window_TickDisplayReset().countdown, 1);
    EXPECT_EQ(Window_GetDisplayReset().countdown, 0);
}

} // namespace
