/*
 * Drives the display, window and screenshot built-ins by name through BuiltinCalls, then checks
 * their effect through the matching getter, in g_D3DDisplay or in the pending display reset.
 * Settings are tested without a fixture; window placement and screenshots build on DeviceTest. The
 * settings and the reset request are process-wide and outlive a test, so several tests end by
 * putting a value back or by running the countdown out. Cases that depend on what the video driver
 * permits skip themselves.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "builtin_calls.h"
#include "core/load_save.h"
#include "input/main_window.h"
#include "platform/window/gl_window.h"
#include "platform/window/os_events.h"
#include "render/d3d_display.h"
#include "render_fixture.h"

namespace {

TEST(DisplayBuiltins, SettingsTheScriptsReadBack)
{
    BuiltinCalls b;
    // Count n is looked up as bit floor(log2 n) of the mask, so 0x6 has the bits of 2 (bit 1) and
    // 4 (bit 2).
    g_D3DDisplay.multisampleMask = 0x6; // sample counts 2 and 4
    // 3 + 0x100 is 259, whose low byte is 3. Bit 1 is set in the mask, so the level is kept as 3
    // and not rounded to 2.
    b.Call("display_reset", {Num(3 + 0x100), Num(0)});
    EXPECT_EQ(g_D3DDisplay.multisampleLevel, 3) << "3 shares the bit of 2; only the low 8 bits count";
    EXPECT_FALSE(g_D3DDisplay.vsync);
    // A count of 8 needs bit 3, which 0x6 lacks, so the level falls back to 0 while the vsync
    // argument still takes effect.
    b.Call("display_reset", {Num(8), Num(1)});
    EXPECT_EQ(g_D3DDisplay.multisampleLevel, 0);
    EXPECT_TRUE(g_D3DDisplay.vsync);

    b.Call("display_set_timing_method", {Num(0)});
    EXPECT_EQ(b.Real("display_get_timing_method", {}), 0);
    b.Call("display_set_timing_method", {Num(5)});
    EXPECT_EQ(b.Real("display_get_timing_method", {}), 0) << "other methods leave it unchanged";
    b.Call("display_set_timing_method", {Num(1)});
    EXPECT_EQ(b.Real("display_get_timing_method", {}), 1);

    b.Call("window_set_caption", {Str("Game")});
    EXPECT_STREQ(b.Call("window_get_caption", {}).pRefString->text, "Game");
    // An empty caption has to replace "Game"; if it were ignored, the old text would still be read
    // back.
    b.Call("window_set_caption", {Str("")});
    EXPECT_STREQ(b.Call("window_get_caption", {}).pRefString->text, "");

    // Set through the "colour" spelling and read through the "color" one, so both must reach the
    // same stored value.
    b.Call("window_set_colour", {Num(0x123456)});
    EXPECT_EQ(b.Real("window_get_color", {}), 0x123456);

    // The level is clamped to the range 0 to 1: 3 comes back as 1, and -2 below comes back as 0.
    b.Call("draw_set_swf_aa_level", {Num(3)});
    EXPECT_FLOAT_EQ(b.Real("draw_get_swf_aa_level", {}), 1.0f);
    b.Call("draw_set_swf_aa_level", {Num(-2)});
    EXPECT_FLOAT_EQ(b.Real("draw_get_swf_aa_level", {}), 0.0f);
    // Leaves the level at 1, so the 0 from the clamping check does not carry over into later
    // tests.
    b.Call("draw_set_swf_aa_level", {Num(1)});
}

TEST(DisplayBuiltins, FullscreenSavesTheWindowedSizeOnlyOnAChange)
{
    BuiltinCalls b;
    // The save happens only on the change from windowed to fullscreen, so the test means nothing
    // unless it starts windowed.
    ASSERT_FALSE(Window_GetFullscreen());
    // No window is -1 wide, so any save, even an unwanted one, would show.
    g_D3DDisplay.savedStartWidth = -1;
    b.Call("window_set_fullscreen", {Num(0)});
    EXPECT_EQ(g_D3DDisplay.savedStartWidth, -1);
    // A made-up width that the switch has to copy, which tells where the saved value comes from.
    g_D3DDisplay.backBufferWidth = 320;
    b.Call("window_set_fullscreen", {Num(1)});
    EXPECT_EQ(g_D3DDisplay.savedStartWidth, 320);
    EXPECT_EQ(b.Real("window_get_fullscreen", {}), 1);
    // Also returns to windowed mode for the tests that follow.
    b.Call("window_set_fullscreen", {Num(0)});
    EXPECT_EQ(b.Real("window_get_fullscreen", {}), 0);
}

TEST(DisplayBuiltins, DisplayResetIsDueInTheNextFrame)
{
    BuiltinCalls b;
    b.Call("display_reset", {Num(0), Num(1)});
    EXPECT_EQ(Window_GetDisplayReset().countdown, 1);
    // Ticks the request just made, so it is not left pending for later tests.
    Window_TickDisplayReset();
}

class WindowPlacementTest : public DeviceTest {};

// Every output contributes eight numbers: the part of the asked rectangle that lies on it, then
// the output's own rectangle, both as left, top, right and bottom.
TEST_F(WindowPlacementTest, VisibleRectsListEightNumbersPerOutput)
{
    BuiltinCalls b;
    const int32_t count = GLWindow_GetDisplayCount();
    ASSERT_GE(count, 1);
    // Filled as x, y, width and height, which is why the expected right and bottom edges below are
    // sums.
    int32_t r[4];
    ASSERT_TRUE(GLWindow_GetDisplayRect(0, r));
    // The left edge lies 10 outside the output and must be clipped; the top lies 5 inside and must
    // stay. With an output at 0, 0, the query -10, 5, 20, 30 becomes 0, 5, 20, 30.
    const double x1 = r[0] - 10.0, y1 = r[1] + 5.0;
    const std::vector<double> values =
        b.Values(b.Call("window_get_visible_rects", {Num(x1), Num(y1), Num(r[0] + 20.0), Num(r[1] + 30.0)}));
    ASSERT_EQ(values.size(), static_cast<size_t>(8 * count));
    // Only the first output is compared, because what the others overlap depends on how the
    // displays are arranged.
    const std::vector<double> first(values.begin(), values.begin() + 8);
    EXPECT_EQ(first, (std::vector<double>{double(r[0]), y1, r[0] + 20.0, r[1] + 30.0, double(r[0]), double(r[1]),
                                          double(r[0]) + r[2], double(r[1]) + r[3]}));
}

TEST_F(WindowPlacementTest, PositionAndMouseFollowTheScripts)
{
    BuiltinCalls b;
    b.Call("window_set_position", {Num(33), Num(21)});
    if (b.Real("window_get_x", {}) != 33) GTEST_SKIP() << "the video driver places windows itself";
    EXPECT_EQ(b.Real("window_get_y", {}), 21);
    // The size passed is the one the window already has, so only the position changes.
    b.Call("window_set_rectangle", {Num(7), Num(9), Num(kScreenWidth), Num(kScreenHeight)});
    EXPECT_EQ(b.Real("window_get_x", {}), 7);
    EXPECT_EQ(b.Real("window_get_y", {}), 9);

    // Screen coordinates of the mouse move with the client point it is set to.
    b.Call("window_mouse_set", {Num(5), Num(6)});
    // The client area's offset on the screen is unknown, so only differences are compared: from 5,
    // 6 to 8, 10 the mouse must move by 3 and 4.
    const double x0 = b.Real("display_mouse_get_x", {}), y0 = b.Real("display_mouse_get_y", {});
    b.Call("window_mouse_set", {Num(8), Num(10)});
    const double x1 = b.Real("display_mouse_get_x", {}), y1 = b.Real("display_mouse_get_y", {});
    if (x1 - x0 != 3 || y1 - y0 != 4) GTEST_SKIP() << "the video driver does not move the mouse";

    // Focus is switched by handing events straight to MainWindowProc, with no need for the window
    // system to take part.
    OsEvent focus;
    focus.kind = OsEventKind::FocusLost;
    MainWindowProc(focus);
    b.Call("window_mouse_set", {Num(20), Num(20)});
    b.Call("display_mouse_set", {Num(40), Num(40)});
    // Focus is given back before the mouse is read, so later tests do not run with an unfocused
    // window.
    focus.kind = OsEventKind::FocusGained;
    MainWindowProc(focus);
    EXPECT_EQ(b.Real("display_mouse_get_x", {}), x1) << "an unfocused window leaves the mouse alone";
    EXPECT_EQ(b.Real("display_mouse_get_y", {}), y1);
}

TEST_F(WindowPlacementTest, SizeWaitsForTheDisplayReset)
{
    BuiltinCalls b;
    // The two sizes grow by different amounts, so swapped dimensions would be noticed.
    b.Call("window_set_size", {Num(kScreenWidth + 40), Num(kScreenHeight + 20)});
    const DisplayResetRequest r = Window_GetDisplayReset();
    EXPECT_EQ(r.pendingWidth, kScreenWidth + 40);
    EXPECT_EQ(r.pendingHeight, kScreenHeight + 20);
    EXPECT_EQ(r.countdown, 10);
    EXPECT_EQ(b.Real("window_get_width", {}), kScreenWidth) << "not resized at once";

    // Back to the current size, then let the reset run out.
    b.Call("window_set_size", {Num(kScreenWidth), Num(kScreenHeight)});
    while (Window_GetDisplayReset().countdown > 0) Window_TickDisplayReset();
    EXPECT_EQ(b.Real("window_get_width", {}), kScreenWidth);
}

class ScreenSaveTest : public DeviceTest {};

// Width and height of a PNG file; 0 by 0 when it is not there.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A PNG starts with an 8-byte signature and the 8-byte length and type of its IHDR chunk, so
    // the width is in bytes 16 to 19 and the height in 20 to 23, both big-endian.
    unsigned char d[24] = {};
    if (!in.read(reinterpret_cast<char*>(d), sizeof d)) return {0, 0};
    // The bytes are widened to unsigned before shifting; as plain ints, a top byte of 0x80 or more
    // would overflow at the shift by 24.
    return {uint32_t{d[16]} << 24 | uint32_t{d[17]} << 16 | uint32_t{d[18]} << 8 | d[19],
            uint32_t{d[20]} << 24 | uint32_t{d[21]} << 16 | uint32_t{d[22]} << 8 | d[23]};
}

TEST_F(ScreenSaveTest, PartIsClippedToTheWindow)
{
    const std::string base = ::testing::TempDir() + "zk_draw_save";
    const std::string dir = base + "/screens/";
    // Points the save location at the temporary directory; the screenshots are then expected in a
    // folder named after the game, screens.
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    LoadSave_SetGameName("screens", false);
    // Files from an earlier run would otherwise satisfy the size checks, or fail the one that
    // expects no file.
    for (const char* name : {"part.png", "wide.png", "none.png"}) std::remove((dir + name).c_str());
    BuiltinCalls b;
    // Columns -10 up to 40 are asked for and 0 up to 40 are in the window, so the file is 40 wide
    // and keeps its 10 rows.
    b.Call("screen_save_part", {Str("part.png"), Num(-10), Num(0), Num(50), Num(10)});
    EXPECT_EQ(PngSize(dir + "part.png"), (std::pair<uint32_t, uint32_t>{40, 10}));
    // Only 5 columns are left before the right edge, and rows -20 up to 10 leave 10.
    b.Call("screen_save_part", {Str("wide.png"), Num(kScreenWidth - 5), Num(-20), Num(50), Num(30)});
    EXPECT_EQ(PngSize(dir + "wide.png"), (std::pair<uint32_t, uint32_t>{5, 10}));
    // Starting exactly at the right edge leaves no columns, and then no file is written at all.
    b.Call("screen_save_part", {Str("none.png"), Num(kScreenWidth), Num(0), Num(5), Num(5)});
    EXPECT_EQ(PngSize(dir + "none.png"), (std::pair<uint32_t, uint32_t>{0, 0}));
}

} // namespace
