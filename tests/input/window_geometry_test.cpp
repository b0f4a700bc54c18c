#include "input/window_geometry.h"

#include <gtest/gtest.h>

#include "input/main_window.h"
#include "input/window_size_limits.h"

namespace {

DisplayOutputRect Output(double l, double t, double r, double b)
{
    return DisplayOutputRect{{0, 0, 0, 0}, {l, t, r, b}};
}

TEST(WindowGeometry, BestOutputIsTheLargestOverlapElseTheNearest)
{
    const DisplayOutputRect outputs[] = {Output(0, 0, 100, 100), Output(100, 0, 300, 100), Output(0, 200, 100, 300)};
    // Mostly on the second output.
    EXPECT_EQ(FindBestOutputRect(80, 10, 100, 50, 3, outputs, false), 1);
    // Touching the first output's right edge only: not an overlap.
    EXPECT_EQ(FindBestOutputRect(300, 0, 50, 50, 3, outputs, false), -1);
    EXPECT_EQ(FindBestOutputRect(300, 0, 50, 50, 3, outputs, true), 1);
    // Below everything, nearest to the third output.
    EXPECT_EQ(FindBestOutputRect(10, 400, 20, 20, 3, outputs, true), 2);
    EXPECT_EQ(FindBestOutputRect(10, 400, 20, 20, 0, outputs, true), -1);
}

TEST(WindowGeometry, CursorConstantsAreStoredAndPickTheirSlots)
{
    const struct {
        int32_t constant, slot;
    } cases[] = {{0, 0}, {-2, 0}, {-1, 1}, {-5, 1}, {-3, 2}, {-13, 11}, {-18, 11}, {-19, 12},
                 {-20, -1}, {-21, 10}, {-22, 14}, {-23, -1}, {1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Window_SetCursor(c.constant), c.slot) << c.constant;
        EXPECT_EQ(Window_GetCursor(), c.constant);
    }
    Window_SetCursor(0);
    Window_SetColour(0x123456);
    EXPECT_EQ(Window_GetColour(), 0x123456u);
}

TEST(WindowGeometry, SetSizeRecordsThePendingSizeAndKeepsADueReset)
{
    Window_SetSize(300, 200);
    DisplayResetRequest r = Window_GetDisplayReset();
    EXPECT_EQ(r.pendingWidth, 300);
    EXPECT_EQ(r.pendingHeight, 200);
    EXPECT_EQ(r.countdown, 10);
    for (int i = 0; i < 9; ++i) Window_TickDisplayReset();
    ASSERT_EQ(Window_GetDisplayReset().countdown, 1);
    // Due this frame: the new size is recorded, the reset stays due.
    Window_SetSize(400, 200);
    r = Window_GetDisplayReset();
    EXPECT_EQ(r.countdown, 1);
    EXPECT_EQ(r.pendingWidth, 400);
    // Sizes that are not positive are ignored.
    Window_SetSize(0, 100);
    EXPECT_EQ(Window_GetDisplayReset().pendingWidth, 400);
    EXPECT_EQ(Window_TickDisplayReset().pendingWidth, 400) << "the due reset hands over the pending size";
}

// The window system keeps the window within its limits, so the size asked
// for is kept within them before the display takes it: raised to the
// minimum, lowered to the maximum; limits of 0 or below do not count.
TEST(WindowGeometry, SetSizeKeepsThePendingSizeWithinTheLimits)
{
    Window_SetMinWidth(200);
    Window_SetMaxWidth(400);
    Window_SetMinHeight(150);
    Window_SetMaxHeight(0);
    Window_SetSize(500, 100);
    EXPECT_EQ(Window_GetDisplayReset().pendingWidth, 400);
    EXPECT_EQ(Window_GetDisplayReset().pendingHeight, 150);
    Window_SetSize(100, 900);
    EXPECT_EQ(Window_GetDisplayReset().pendingWidth, 200);
    EXPECT_EQ(Window_GetDisplayReset().pendingHeight, 900);
    for (void (*reset)(int32_t) : {Window_SetMinWidth, Window_SetMaxWidth, Window_SetMinHeight, Window_SetMaxHeight})
        reset(-1);
    Window_SetSize(500, 100);
    EXPECT_EQ(Window_GetDisplayReset().pendingWidth, 500);
    EXPECT_EQ(Window_GetDisplayReset().pendingHeight, 100);
    while (Window_GetDisplayReset().countdown != 0) Window_TickDisplayReset();
}

} // namespace
