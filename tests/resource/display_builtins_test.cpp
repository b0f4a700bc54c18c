// The display, GUI-layer, application-surface, mouse-device and virtual-key
// built-ins.
#include <gtest/gtest.h>

#include "device_test_support.h"
#include "input/input_state.h"
#include "input/view_port_table.h"
#include "render/surface.h"
#include "room/gui_layer.h"
#include "room/room_draw.h"

namespace {

// The GUI settings, virtual keys, view ports and input frame are process-wide globals, so each
// test starts from defaults and hands defaults on to the next suite.
class DisplayBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDeviceFunctionsOnce();
        g_GuiSettings = GuiSettings{};
        // The virtual key test expects handles 1 and 2, which holds only when the key table starts
        // empty.
        IO_DeleteAllVirtualKeys();
    }
    void TearDown() override
    {
        g_GuiSettings = GuiSettings{};
        IO_DeleteAllVirtualKeys();
        ViewPortTable_Reset();
        // One test ends with drawing switched off and another leaves mouse device 0 at (12, 34),
        // so both are put back here.
        g_ApplicationSurfaceDrawEnabled = true;
        g_InputFrame.mouseX[0] = g_InputFrame.mouseY[0] = 0;
    }
};

TEST_F(DisplayBuiltins, GuiMaximiseTakesItsArgumentsInOrderExceptTwoDefaults)
{
    struct Case {
        std::vector<double> args;
        float scaleX, scaleY, offsetX, offsetY;
    };
    // A -1 counts as "default" only when both scales are -1: {-1, -1} gives 1 and 1, while {2, -1}
    // keeps scaleY at -1. Without arguments the scales are 1 and the offsets kGuiNoOffset.
    const Case cases[] = {
        {{-1, -1}, 1, 1, kGuiNoOffset, kGuiNoOffset},
        {{2, -1}, 2, -1, kGuiNoOffset, kGuiNoOffset},
        {{2, 3, 10, 20}, 2, 3, 10, 20},
        {{}, 1, 1, kGuiNoOffset, kGuiNoOffset},
    };
    for (const Case& c : cases) {
        // A width other than -1 is planted first, so the check below proves that the call itself
        // clears a size set earlier.
        g_GuiSettings.width = 100;
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Num(a));
        Call call("display_set_gui_maximise", args);
        EXPECT_EQ(call.error, "");
        EXPECT_TRUE(g_GuiSettings.maximise);
        EXPECT_EQ(g_GuiSettings.width, -1);
        EXPECT_EQ(g_GuiSettings.scaleX, c.scaleX);
        EXPECT_EQ(g_GuiSettings.scaleY, c.scaleY);
        EXPECT_EQ(g_GuiSettings.offsetX, c.offsetX);
        EXPECT_EQ(g_GuiSettings.offsetY, c.offsetY);
    }
    // A set size turns maximise off and resets scales and offsets.
    EXPECT_EQ(Call("display_set_gui_size", {Num(300), Num(200)}).Real(), 0);
    EXPECT_FALSE(g_GuiSettings.maximise);
    EXPECT_EQ(g_GuiSettings.scaleX, 1.0f);
    EXPECT_EQ(g_GuiSettings.offsetY, kGuiNoOffset);
    EXPECT_EQ(Call("display_get_gui_width").Real(), 300);
    EXPECT_EQ(Call("display_get_gui_height").Real(), 200);
    // A zero scale reads as 1; the GUI size divides by the scale.
    g_GuiSettings.scaleX = 0;
    // With a stored size of 300 by 200, the width is 300 / 1 because the zero scale reads as 1,
    // and the height is 200 / 4 = 50.
    g_GuiSettings.scaleY = 4;
    EXPECT_EQ(Call("display_get_gui_width").Real(), 300);
    EXPECT_EQ(Call("display_get_gui_height").Real(), 50);
}

TEST_F(DisplayBuiltins, ApplicationSurfaceSwitches)
{
    // The argument is a number read as a truth value: 0.4 counts as off and 0.6 as on, so the cut
    // lies between them and a plain non-zero test would fail here.
    Call("application_surface_enable", {Num(0.4)});
    EXPECT_EQ(Call("application_surface_is_enabled").Real(), 0);
    Call("application_surface_enable", {Num(0.6)});
    EXPECT_EQ(Call("application_surface_is_enabled").Real(), 1);
    Call("application_surface_draw_enable", {Num(0)});
    EXPECT_FALSE(g_ApplicationSurfaceDrawEnabled);
}

TEST_F(DisplayBuiltins, MouseDevicesOutsideTheTablesReadZero)
{
    g_InputFrame.mouseX[0] = 12;
    g_InputFrame.mouseY[0] = 34;
    EXPECT_EQ(Call("device_mouse_raw_x", {Num(0)}).Real(), 12);
    EXPECT_EQ(Call("Halvenor_MouseYRaw", {Num(0)}).Real(), 34);
    // Devices below and past the table give 0 from the raw and room queries, but undefined from
    // the GUI query.
    for (const double device : {-1.0, 10.0, 11.0}) {
        EXPECT_EQ(Call("device_mouse_raw_x", {Num(device)}).Real(), 0) << device;
        EXPECT_EQ(Call("device_mouse_x", {Num(device)}).Real(), 0) << device;
        EXPECT_EQ(KindOf(Call("device_mouse_x_to_gui", {Num(device)}).result), VALUE_UNDEFINED) << device;
    }
    // Without a room the room position is the window position.
    EXPECT_EQ(Call("device_mouse_y", {Num(0)}).Real(), 34);
}

TEST_F(DisplayBuiltins, VirtualKeysTakeTheFirstFreeSlotAndCheckHandles)
{
    // Handles are the slot index plus one, so slot 0 answers to handle 1.
    const double first = Call("virtual_key_add", {Num(10), Num(20), Num(30), Num(40), Num(65)}).Real();
    const double second = Call("Halvenor_AddVirtualKey", {Num(0), Num(0), Num(5), Num(5), Num(66)}).Real();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // A reference, not a copy, so the flag checks below see what each later call does to the slot.
    const VirtualKey& key = g_InputFrame.virtualKeys[0];
    // The arguments are a position and a size, stored as edges: right is 10 + 30 = 40 and bottom
    // is 20 + 40 = 60.
    EXPECT_EQ(key.right, 40);
    EXPECT_EQ(key.bottom, 60);
    EXPECT_EQ(key.keyCode, 65);
    // A new key is in use but hidden until virtual_key_show sets the second flag.
    EXPECT_EQ(key.flags, kVirtualKeyInUse);
    Call("virtual_key_show", {Num(1)});
    EXPECT_EQ(key.flags, kVirtualKeyInUse | kVirtualKeyShown);
    Call("virtual_key_hide", {Num(1)});
    EXPECT_EQ(key.flags, kVirtualKeyInUse);
    Call("virtual_key_delete", {Num(1)});
    // Handle 2 is still taken, so getting 1 again shows that the search starts at the lowest slot.
    EXPECT_EQ(Call("virtual_key_add", {Num(0), Num(0), Num(1), Num(1), Num(67)}).Real(), 1);
    // 0 and 129 lie just outside the valid handles 1 to 128.
    for (const double handle : {0.0, 129.0})
        EXPECT_EQ(Call("virtual_key_show", {Num(handle)}).error, "Illegal virtual key handle") << handle;
    // A handle in range need not name a key in use.
    EXPECT_EQ(Call("virtual_key_hide", {Num(128)}).error, "");
    // Some slots are already taken, so the table fills before the loop ends; the surplus calls
    // find no slot, and the call after the loop checks their result, -1.
    for (int i = 0; i < kVirtualKeyCount; ++i) Call("virtual_key_add", {Num(0), Num(0), Num(1), Num(1), Num(1)});
    EXPECT_EQ(Call("virtual_key_add", {Num(0), Num(0), Num(1), Num(1), Num(1)}).Real(), -1);
}

} // namespace
