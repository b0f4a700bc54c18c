// Gamepads: button, axis and hat reads with threshold and dead zone, the
// connection events, the two back-ends fed by fake devices, and the gamepad
// built-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/capture_console.h"
#include "../room/builtin_call.h"
#include "data/async_request.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "input/controller_mapping.h"
#include "input/gamepad.h"
#include "input/gamepad_backends.h"
#include "input/gamepad_builtins.h"
#include "input/window_input.h"
#include "platform/gamepad/gamepad_devices.h"

namespace {

// A global because the dispatch callback captures nothing and needs somewhere to append to.
std::vector<std::string> g_Events;

// Missing maps and keys come back as marker strings, so a faulty event shows up as a readable
// mismatch in the comparison instead of a crash. Numbers are cut to int, giving "1" rather than
// "1.000000".
std::string MapText(int32_t index, const char* key)
{
    DsMap* map = DsMap_Get(index);
    if (!map) return "<no map>";
    RValue k;
    CreateStringRValue(&k, key);
    const DsMapNode* node = map->Find(&k);
    // The key is just needed for the lookup and is freed before the early returns, so no path
    // leaks it.
    FreeRValue(&k);
    if (!node) return "<none>";
    if (KindOf(node->value) == VALUE_STRING) return GetStringOrEmpty(&node->value);
    return std::to_string(static_cast<int>(node->value.val));
}

// The system events posted since the last call, as "subtype:event_type:pad_index".
std::vector<std::string> TakeEvents()
{
    g_Events.clear();
    // g_AsyncLoadMapIndex is read inside the callback, while the event is being delivered.
    // Dispatching also empties the queue, which is why the fixture calls this function merely to
    // drop leftover events.
    AsyncRequests_Dispatch([](int32_t subtype) {
        g_Events.push_back(std::to_string(subtype) + ":" + MapText(g_AsyncLoadMapIndex, "event_type") + ":" +
                           MapText(g_AsyncLoadMapIndex, "pad_index"));
    });
    return g_Events;
}

// Captures the console and drains the event queue before and after a test, so a test that compares
// events sees its own and no others.
class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = MainConsole;
        MainConsole = &console;
        TakeEvents();
    }
    void TearDown() override
    {
        TakeEvents();
        MainConsole = previous;
    }

    CaptureConsole console;
    IDebugConsole* previous = nullptr;
};

TEST_F(GamepadTest, ButtonsThresholdAndAxisCodes)
{
    CGamepad pad(4, 2);
    const float axes[2] = {0, 0};
    // The threshold starts at 0.5, so 0.4 counts as up. The following update to 0.6 crosses it and
    // makes a press.
    float buttons[4] = {0, 0.4f, 0, 0};
    pad.UpdateValues(buttons, axes);
    buttons[1] = 0.6f;
    pad.UpdateValues(buttons, axes);
    EXPECT_TRUE(pad.ButtonPressed(1));
    EXPECT_TRUE(pad.ButtonDown(1));
    // Repeating the same values makes the old and new state equal: the press is over, while the
    // button is still down.
    pad.UpdateValues(buttons, axes);
    EXPECT_FALSE(pad.ButtonPressed(1));
    EXPECT_TRUE(pad.ButtonDown(1));
    buttons[1] = 0.1f;
    pad.UpdateValues(buttons, axes);
    // Dropping to 0.1 crosses the threshold downwards. The value itself is reported as given, not
    // rounded to up or down.
    EXPECT_TRUE(pad.ButtonReleased(1));
    EXPECT_FLOAT_EQ(pad.ButtonValue(1), 0.1f);

    // Axes used as buttons, in either direction past the dead zone.
    const float pushed[2] = {-0.7f, 0.3f};
    // The dead zone only decides whether an axis used as a button counts. The value is not
    // rescaled: -0.7 reads 0.7 here, unlike in AxisValue.
    pad.SetAxisDeadZone(0.25f);
    pad.UpdateValues(buttons, pushed);
    struct Case {
        int32_t code;
        bool down, pressed;
        float value;
    };
    // 0x1000 marks an axis used as a button, 0x2000 asks for its negative side and the low bits
    // hold the axis number. Axis 1 at 0.3 is past the dead zone of 0.25, so it has a value, but it
    // stays below the threshold of 0.5 and is not down. Numbers out of range read as 0 and up.
    const Case cases[] = {
        {0x1000 | 0x2000, true, true, 0.7f},    // axis 0 negative
        {0x1000, false, false, 0.0f},           // axis 0 positive
        {0x1000 | 1, false, false, 0.3f},       // axis 1 positive, below the threshold
        {0x1000 | 0x4000 | 0x2000 | 1, false, false, 0.0f},
        {0x1000 | 2, false, false, 0.0f},       // no axis 2
        {4, false, false, 0.0f},                // no button 4
        {-1, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pad.ButtonDown(c.code), c.down) << c.code;
        EXPECT_EQ(pad.ButtonPressed(c.code), c.pressed) << c.code;
        EXPECT_FLOAT_EQ(pad.ButtonValue(c.code), c.value) << c.code;
    }
}

TEST_F(GamepadTest, AxisDeadZoneScalesTheRest)
{
    CGamepad pad(2, 2);
    const float buttons[2] = {0, 0.8f};
    const float axes[2] = {0.5f, 0.2f};
    pad.UpdateValues(buttons, axes);
    // Without a dead zone set, the axis reads as it came in.
    EXPECT_FLOAT_EQ(pad.AxisValue(0), 0.5f);
    pad.SetAxisDeadZone(0.25f);
    // What lies beyond the dead zone is stretched back over the whole range: (0.5 - 0.25) / (1 -
    // 0.25) = 0.333. The bit 0x8000 in the next check flips the sign.
    EXPECT_NEAR(pad.AxisValue(0), 0.3333333f, 1e-6);
    EXPECT_NEAR(pad.AxisValue(0x8000), -0.3333333f, 1e-6);
    // 0.2 lies inside the dead zone of 0.25 and reads as exactly 0.
    EXPECT_FLOAT_EQ(pad.AxisValue(1), 0.0f);
    EXPECT_FLOAT_EQ(pad.AxisValue(0x1000 | 1), 0.8f);   // button 1 as an axis
    EXPECT_FLOAT_EQ(pad.AxisValue(0x1000 | 5), 0.0f);
    EXPECT_FLOAT_EQ(pad.AxisValue(2), 0.0f);
    EXPECT_FLOAT_EQ(pad.AxisValue(-3), 0.0f);
    // With a dead zone of 1 the scale would divide by 1 - 1 = 0. Half a push must read 0 and a
    // full push must still read -1, not an undefined number.
    pad.SetAxisDeadZone(1.0f);
    EXPECT_FLOAT_EQ(pad.AxisValue(0), 0.0f);
    const float full[2] = {-1.0f, 0};
    pad.UpdateValues(buttons, full);
    EXPECT_FLOAT_EQ(pad.AxisValue(0), -1.0f);
}

TEST_F(GamepadTest, ConnectionEventsAndReset)
{
    Gamepad_SetCount(2);
    CGamepad pad(2, 1);
    // The slot, not the pad, supplies the pad_index of the events. The slot table keeps a pointer
    // to this local object.
    Gamepad_SetSlot(1, &pad);
    pad.SetConnected(true);
    // Setting the same state twice posts nothing; the expected list below holds a single
    // discovered event for both calls.
    pad.SetConnected(true);
    const float buttons[2] = {1, 1}, axes[1] = {0.5f};
    pad.UpdateValues(buttons, axes);
    EXPECT_EQ(pad.ButtonCount(), 2);
    pad.SetConnected(false);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"75:gamepad discovered:1", "75:gamepad lost:1"}));
    // Losing the connection clears the values and the counts. The buttons were held at 1 at that
    // moment, yet no release is reported.
    EXPECT_FLOAT_EQ(pad.ButtonValue(0), 0.0f);
    EXPECT_EQ(pad.ButtonCount(), 0);
    EXPECT_FALSE(pad.ButtonReleased(0));

    // A pad that sits in no slot still posts its event, with index -1.
    CGamepad outside(1, 1);
    outside.SetConnected(true);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"75:gamepad discovered:-1"}));

    pad.SetConnected(true);
    // Goes through the slots, so the connected pad is announced again, while the other pad, also
    // connected but in no slot, is left out.
    Gamepad_ResendDiscovered();
    Gamepad_DisconnectAll();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"75:gamepad discovered:1", "75:gamepad discovered:1",
                                                      "75:gamepad lost:1"}));
    // Drops the slot that points at pad before pad goes out of scope.
    Gamepad_SetCount(0);
    EXPECT_NE(console.text.find("Attempting to set gamepadcount to 2\n"), std::string::npos);
}

TEST_F(GamepadTest, OptionsAndMappings)
{
    ControllerMappingDb_Clear();
    const char db[] = "03000000aa0000000100000000000000,Shared Pad,a:b0,platform:Windows,\n"
                      "ff00aabbccdd00000000000000000000,Linux Pad,a:b2,platform:Linux,\n"
                      "ff0011223344,Mac Pad,a:b5,platform:Mac OS X,";
    // The size minus 1 leaves out the terminating zero, and the last row ends at that length
    // without a newline.
    ControllerMapping_ParseBlock(db, sizeof db - 1);
    const uint8_t guid[16] = {3, 0, 0, 0, 0xaa, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    {
        // Two pads of one model share the database entry; neither frees it.
        CGamepad first(4, 2), second(4, 2);
        first.FindMappingByGUID(guid, "", "");
        // The Linux GUID passed here has a row of its own, but the Windows row found by the pad's
        // GUID takes precedence.
        second.FindMappingByGUID(guid, "ff00aabbccdd00000000000000000000", "");
        EXPECT_EQ(first.GetMapping()->name, "Shared Pad");
        // Equal pointers show that both pads refer to one database entry and not to copies.
        EXPECT_EQ(second.GetMapping(), first.GetMapping());
        EXPECT_STREQ(first.GetGUIDText(), "03000000aa0000000100000000000000");
        // A mapping from a string replaces the shared one for this pad alone.
        second.SetMappingFromString("x,Own,b:b1,");
        std::string text;
        ASSERT_TRUE(second.GetMappingString(&text));
        EXPECT_EQ(text, "x,Own,platform:Windows,b:b1,");
        second.SetMappingFromString("not a mapping");
        // A line that does not parse leaves the pad with no mapping; the previous one is not kept.
        EXPECT_FALSE(second.GetMappingString(&text));
    }
    // Both pads are destroyed by now, so an entry still at the head shows that they left the
    // database alone. The row parsed last is the head.
    ASSERT_NE(ControllerMappingDb_Head(), nullptr);
    EXPECT_EQ(ControllerMappingDb_Head()->name, "Mac Pad");

    // A pad no Windows row names takes a Linux row for the system's GUID,
    // else the system's own mapping line (its own copy), never a Mac row.
    CGamepad pad(1, 1);
    const uint8_t unknown[16] = {9};
    // The system's GUID matches the Linux row although the letter case differs, and that row wins
    // over the mapping line in the third argument.
    pad.FindMappingByGUID(unknown, "FF00AABBCCDD00000000000000000000", "ff0099,System Pad,a:b7,");
    ASSERT_NE(pad.GetMapping(), nullptr);
    EXPECT_EQ(pad.GetMapping()->name, "Linux Pad");
    // This GUID belongs to the Mac row, which must be passed over in favour of the system's line.
    // The pad parsed that line itself, so the mapping is not marked as owned by the database.
    pad.FindMappingByGUID(unknown, "ff0011223344", "ff0099,System Pad,a:b7,");
    ASSERT_NE(pad.GetMapping(), nullptr);
    EXPECT_EQ(pad.GetMapping()->name, "System Pad");
    EXPECT_FALSE(pad.GetMapping()->ownedByDatabase);
    pad.FindMappingByGUID(unknown, "", "");
    // With no row and no system line the pad ends up without a mapping, even though it had one
    // before the call, and the GUID is logged in its text form.
    EXPECT_EQ(pad.GetMapping(), nullptr);
    EXPECT_NE(console.text.find("No gamepad mapping found for GUID 09000000000000000000000000000000\n"),
              std::string::npos);

    CGamepad withOptions(1, 1, 2);
    RValue v;
    InitReal(v, 3);
    // SetOption changes existing options and reports false for an unknown one; creating an option
    // takes AddOption. Names match in any letter case, as the two calls below show.
    EXPECT_FALSE(withOptions.SetOption("Light", &v));
    ASSERT_NE(withOptions.AddOption("Light", &v), nullptr);
    InitReal(v, 7);
    EXPECT_TRUE(withOptions.SetOption("LIGHT", &v));
    EXPECT_DOUBLE_EQ(withOptions.FindOption("light")->value.val, 7);
    // The pad has to be connected first so that the next call is a real change of state; it is the
    // disconnection that drops the options.
    withOptions.SetConnected(true);
    withOptions.SetConnected(false);
    EXPECT_EQ(withOptions.FindOption("light"), nullptr);
    ControllerMappingDb_Clear();
}

TEST_F(GamepadTest, DescriptionIsCutToItsSize)
{
    CGamepad pad(1, 1);
    pad.SetDescription(std::string(600, 'x').c_str());
    // 511 characters and the terminating zero fill 512 bytes.
    EXPECT_EQ(std::string(pad.GetDescription()).size(), 511u);
    // A two-byte character across the limit is dropped whole.
    pad.SetDescription((std::string(510, 'x') + "\xC3\xA9").c_str());
    // 510 bytes plus the 2 of the last character make 512, one more than fits. Keeping just the
    // first of the two would leave a broken UTF-8 sequence.
    EXPECT_EQ(std::string(pad.GetDescription()).size(), 510u);
    pad.SetDescription(nullptr);
    // A null description leaves the old text in place.
    EXPECT_EQ(std::string(pad.GetDescription()).size(), 510u);
    pad.SetVibration(1.5f, -0.5f);
    // Vibration is held to the range 0 to 1, so 1.5 becomes 1 and -0.5 becomes 0.
    EXPECT_FLOAT_EQ(pad.GetVibrationLeft(), 1.0f);
    EXPECT_FLOAT_EQ(pad.GetVibrationRight(), 0.0f);
}

TEST(GamepadCodes, NamedConstantsBySlot)
{
    struct Case {
        int32_t slot, code, button, axis;
    };
    // Slots 0 to 3 hold standard pads and use their own button order, so d-pad down is 1 there and
    // 13 in slot 4. Vertical sticks on standard pads carry 0x8000, which negates the reading,
    // since those devices report up as positive. A constant that is not a button gives 0 in a low
    // slot and passes through unchanged in slot 4, and a plain number such as 7 passes through as
    // it is.
    const Case cases[] = {
        {0, 32769, 12, 32769 - 32769},   // face 1: A bit on a standard pad
        {0, 32782, 1, 0},                // d-pad down
        {4, 32782, 13, 32782},
        {0, 32785, 0, 0},                // left stick horizontal
        {0, 32786, 0, 0x8001},           // left stick vertical, negated
        {0, 32788, 0, 0x8003},
        {4, 32786, 32786, 1},
        {4, 32790, 32790, 32790},
        {0, 32790, 0, 0},
        {2, 7, 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GamepadButtonToIndex(c.slot, c.code), c.button) << c.slot << " " << c.code;
        // Named buttons are not looked up as axes, so the axis column of the first three rows is
        // not compared.
        if (c.code >= 32785 || c.code < 0x8000) {
            EXPECT_EQ(GamepadAxisToIndex(c.slot, c.code), c.axis) << c.slot << " " << c.code;
        }
    }
}

// Runs the back-ends on fake devices. The fakes are reset and installed before XInput_Load, and
// TearDown shuts the gamepads down before the system devices are put back, so the back-ends close
// the same layer they opened.
class GamepadBackendTest : public GamepadTest {
protected:
    void SetUp() override
    {
        GamepadTest::SetUp();
        ControllerMappingDb_Clear();
        GamepadFake_Reset();
        Gamepad_SetDevices(&GamepadDevices_Fake());
        XInput_Load();
    }
    void TearDown() override
    {
        ShutdownGamepads();
        Gamepad_SetDevices(&GamepadDevices_System());
        ControllerMappingDb_Clear();
        GamepadTest::TearDown();
    }
};

TEST_F(GamepadBackendTest, StandardControllersFillTheFirstSlots)
{
    // The first argument tells the two device families apart: true attaches a standard controller,
    // false a raw one.
    const int32_t id = GamepadFake_Attach(true, 0x045E, 0x028E, "Pad");
    // Starting with false leaves out the raw back-end and its slots, hence 4 pads instead of 12.
    // The second argument has each feature bit set, which lets gamepads run.
    Gamepads_Start(false, ~0ull);
    EXPECT_EQ(Gamepad_GetCount(), 4);
    CGamepad* pad = Gamepad_Get(0);
    ASSERT_TRUE(pad->IsConnected());
    EXPECT_STREQ(pad->GetDescription(), "XInput STANDARD GAMEPAD");
    // Standard pads have no GUID text; the pointer is null, not an empty string.
    EXPECT_EQ(pad->GetGUIDText(), nullptr);

    StandardPadState s;
    s.buttons = PAD_A | PAD_DPAD_DOWN;
    s.leftTrigger = 128;
    s.thumbLY = 16384;
    s.thumbRX = -32768;
    GamepadFake_SetStandard(id, s);
    pad->SetVibration(0.5f, 1.0f);
    Gamepads_Update();
    EXPECT_EQ(pad->ButtonCount(), 16);
    EXPECT_TRUE(pad->ButtonPressed(GamepadButtonToIndex(0, 32769)));
    EXPECT_TRUE(pad->ButtonDown(GamepadButtonToIndex(0, 32782)));
    // The left trigger's 128 must read exactly 0.5, that is 128 / 256; dividing by 255 would give
    // about 0.502.
    EXPECT_FLOAT_EQ(pad->ButtonValue(10), 0.5f);
    // The stick's 16384 is 0.5 of the range. The constant turns into 0x8001, axis 1 with its sign
    // flipped, which makes it -0.5.
    EXPECT_FLOAT_EQ(pad->AxisValue(GamepadAxisToIndex(0, 32786)), -0.5f);   // up reads negative
    EXPECT_FLOAT_EQ(pad->AxisValue(2), -1.0f);
    float left = 0, right = 0;
    ASSERT_TRUE(GamepadFake_Vibration(id, &left, &right));
    EXPECT_FLOAT_EQ(left, 0.5f);
    EXPECT_FLOAT_EQ(right, 1.0f);

    GamepadFake_Detach(id);
    // Detaching changes the fake device list; the pad learns of it during the next update.
    Gamepads_Update();
    EXPECT_FALSE(pad->IsConnected());
    EXPECT_STREQ(pad->GetDescription(), "");
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"75:gamepad discovered:0", "75:gamepad lost:0"}));

    // The game's feature flags can leave gamepads off.
    ShutdownGamepads();
    XInput_Load();
    GamepadFake_Attach(true, 1, 2, "Pad");
    Gamepads_Start(false, 0);
    // The device is attached, yet its slot stays unconnected. The pad object exists all the same,
    // so asking for slot 0 still works.
    EXPECT_FALSE(Gamepad_Get(0)->IsConnected());
}

TEST_F(GamepadBackendTest, RawControllersTakePadsAndMappings)
{
    const char db[] = "03000000341200007856000000000000,Mapped Stick,a:b2,b:b0,back:b11,leftx:a1,lefty:a0,"
                      "dpup:h0.1,x:b3,y:b4,leftshoulder:b5,rightshoulder:b6,start:b7,guide:b8,leftstick:b9,"
                      "platform:Windows,";
    ControllerMapping_ParseBlock(db, sizeof db - 1);
    // This vendor and product belong to a controller the standard back-end serves. The raw
    // back-end must skip it, or one device would take two slots.
    GamepadFake_Attach(false, 0x045E, 0x028E, "Xbox 360 read raw");
    const int32_t plain = GamepadFake_Attach(false, 0x1111, 0x2222, "Plain Stick");
    // The GUID holds vendor and product low byte first, so 0x1234 and 0x5678 become 3412 and 7856,
    // as in the row above. That is how this device finds its mapping.
    const int32_t mapped = GamepadFake_Attach(false, 0x1234, 0x5678, "Raw name");
    Gamepads_Start(true, ~0ull);
    // Four standard slots come first and eight raw ones follow, so the first raw controller lands
    // in slot 4.
    ASSERT_EQ(Gamepad_GetCount(), 12);

    RawPadState raw;
    raw.buttonCount = 12;
    raw.axisCount = 3;
    raw.hatCount = 1;
    raw.buttons[2] = 1;
    raw.buttons[10] = 1;
    raw.axes[0] = -0.5f;
    raw.axes[1] = 0.25f;
    raw.axes[2] = 0.75f;
    // Up and right are the bits 1 and 2, so the unmapped pad reports the hat as 3, and the mapped
    // one finds dpup in bit 1.
    raw.hats[0] = kHatUp | kHatRight;
    GamepadFake_SetRaw(plain, raw);
    GamepadFake_SetRaw(mapped, raw);
    Gamepads_Update();

    // The first raw controller takes slot 4; the Xbox 360 controller none.
    CGamepad* first = Gamepad_Get(4);
    ASSERT_TRUE(first->IsConnected());
    // Without a mapping the device's own name and its raw counts of buttons, axes and hats are
    // passed on.
    EXPECT_STREQ(first->GetDescription(), "Plain Stick");
    EXPECT_STREQ(first->GetGUIDText(), "03000000111100002222000000000000");
    EXPECT_EQ(first->ButtonCount(), 12);
    EXPECT_EQ(first->HatCount(), 1);
    EXPECT_EQ(first->HatValue(0), 3);
    EXPECT_TRUE(first->ButtonDown(GamepadButtonToIndex(4, 32771)));   // raw button 2

    CGamepad* second = Gamepad_Get(5);
    ASSERT_TRUE(second->IsConnected());
    // The name in the mapping replaces the device's own name.
    EXPECT_STREQ(second->GetDescription(), "Mapped Stick");
    // 12 raw buttons, 10 named by the mapping: 17 + 2.
    EXPECT_EQ(second->ButtonCount(), 19);
    // Four axes for the two mapped sticks, and after them raw axis 2, which no key names. The hat
    // is used up by the mapping, so none is left to report.
    EXPECT_EQ(second->AxisCount(), 5);
    EXPECT_EQ(second->HatCount(), 0);
    EXPECT_TRUE(second->ButtonDown(GamepadButtonToIndex(5, 32769)));    // a is raw button 2
    EXPECT_TRUE(second->ButtonDown(12));                                 // dpup from the hat
    // Buttons no key names follow from index 17 in rising order: raw button 1 at 17 and raw button
    // 10 at 18.
    EXPECT_FLOAT_EQ(second->ButtonValue(17), 0.0f);                      // raw button 1 unnamed
    EXPECT_FLOAT_EQ(second->ButtonValue(18), 1.0f);                      // raw button 10 unnamed
    EXPECT_FLOAT_EQ(second->AxisValue(0), 0.25f);                        // leftx is raw axis 1
    EXPECT_FLOAT_EQ(second->AxisValue(1), -0.5f);
    EXPECT_FLOAT_EQ(second->AxisValue(4), 0.75f);                        // raw axis 2 unnamed
    EXPECT_FALSE(Gamepad_Get(6)->IsConnected());

    // Unplugged, its pad goes back on the stack; plugged in again it takes
    // the pad on top, which may be another slot.
    GamepadFake_Detach(plain);
    Gamepads_Update();
    EXPECT_FALSE(first->IsConnected());
    EXPECT_STREQ(first->GetDescription(), "");
    const int32_t again = GamepadFake_Attach(false, 0x1111, 0x2222, "Plain Stick");
    GamepadFake_SetRaw(again, raw);
    Gamepads_Update();
    // The pad given back last lies on top of the stack, so here the device gets slot 4 again.
    EXPECT_TRUE(first->IsConnected());
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"75:gamepad discovered:4", "75:gamepad discovered:5",
                                                      "75:gamepad lost:4", "75:gamepad discovered:4"}));
}

TEST_F(GamepadBackendTest, LostRawDeviceIsLoggedAndPolledAgain)
{
    const int32_t id = GamepadFake_Attach(false, 1, 1, "Flaky");
    Gamepads_Start(true, ~0ull);
    Gamepads_Update();
    ASSERT_TRUE(Gamepad_Get(4)->IsConnected());
    // The device stops answering without a device change being seen.
    GamepadFake_Detach(id);
    // Polls the raw back-end directly. Gamepads_Update would notice the missing device in the list
    // and disconnect it by another route, without the failed read that this test is about.
    DInput_Poll();
    EXPECT_FALSE(Gamepad_Get(4)->IsConnected());
    EXPECT_NE(console.text.find("Lost device -> Flaky - 00000001\n"), std::string::npos);
}

TEST_F(GamepadBackendTest, LegacyJoysticksAreTheConnectedPads)
{
    const int32_t standard = GamepadFake_Attach(true, 1, 1, "Standard");
    const int32_t raw = GamepadFake_Attach(false, 2, 2, "Raw");
    Gamepads_Start(true, ~0ull);
    StandardPadState s;
    s.buttons = PAD_B | PAD_START;
    s.thumbLX = -32768;
    s.thumbLY = 32767;   // pushed up
    GamepadFake_SetStandard(standard, s);
    RawPadState r;
    r.buttonCount = 10;
    r.axisCount = 2;
    r.buttons[0] = r.buttons[9] = 1;
    r.axes[1] = 0.5f;    // pushed down
    GamepadFake_SetRaw(raw, r);
    Gamepads_Update();

    JoystickPosition p;
    // Joysticks are numbered by counting the connected pads, so the standard pad in slot 0 is
    // joystick 0 and the raw one in slot 4 is joystick 1.
    ASSERT_TRUE(Joystick_GetPosition(0, &p));
    EXPECT_EQ(p.x, 0u);
    // Positions run from 0 with 32768 as the centre. Up is 32767 / 32768 negated, which lands at
    // 1, one step short of the end.
    EXPECT_EQ(p.y, 1u);
    // The buttons follow the order A, B and so on, not the pad's internal order, giving bit 1 for
    // B and bit 7 for Start.
    EXPECT_EQ(p.buttons, (1u << 1) | (1u << 7));
    ASSERT_TRUE(Joystick_GetPosition(1, &p));
    EXPECT_EQ(p.x, 32768u);
    // Half a push down is 32768 + 0.5 * 32768 = 49152.
    EXPECT_EQ(p.y, 49152u);
    EXPECT_EQ(p.buttons, 1u);   // button 10 is beyond the eight
    EXPECT_FALSE(Joystick_GetPosition(2, &p));
    EXPECT_FALSE(Joystick_GetPosition(-1, &p));
}

TEST_F(GamepadBackendTest, Builtins)
{
    // The fixture has already loaded a working layer, so it is shut down before the fake is told
    // to fail and the start is repeated.
    ShutdownGamepads();
    GamepadFake_SetOpenFails(true);
    RegisterGamepadFunctions();
    Gamepads_Start(true, ~0ull);
    EXPECT_EQ(Call("gamepad_is_supported").Real(), 0);
    // The slots are created even when the device layer does not open, so the setters and getters
    // below have pads to work on.
    EXPECT_EQ(Call("gamepad_get_device_count").Real(), 12);

    // Without the device layer the first check warns once.
    EXPECT_EQ(Call("gamepad_button_check", {Num(0), Num(32769)}).Real(), 0);
    EXPECT_EQ(Call("gamepad_axis_value", {Num(0), Num(32785)}).Real(), 0);
    // The first and last occurrence are at the same place, so two checks in a row gave one
    // warning.
    EXPECT_EQ(console.text.find("!!!!! "), console.text.rfind("!!!!! "));
    EXPECT_NE(console.text.find("not found. Gamepad support disabled"), std::string::npos);

    Call bad("gamepad_set_button_threshold", {Num(0), Num(1.5)});
    EXPECT_EQ(bad.error, "Button threshold is outside the accepted range");
    // The refused 1.5 must leave the threshold at its default of 0.5. The limit itself, 1.0, is
    // accepted.
    EXPECT_EQ(Call("gamepad_get_button_threshold", {Num(0)}).Real(), 0.5);
    EXPECT_EQ(Call("gamepad_set_button_threshold", {Num(0), Num(1.0)}).error, "");
    EXPECT_EQ(Call("gamepad_get_button_threshold", {Num(0)}).Real(), 1.0);
    EXPECT_EQ(Call("gamepad_set_axis_deadzone", {Num(4), Num(-0.1)}).error,
              "Axis dead zone is outside the accepted range");
    // The value 5 is out of range as well, but the slot is looked at first, so no error is raised.
    EXPECT_EQ(Call("gamepad_set_axis_deadzone", {Num(99), Num(5)}).error, "");   // a bad slot does nothing

    const struct {
        const char* name;
        double slot;
        const char* text;
    } texts[] = {
        {"gamepad_get_mapping", 0, "no mapping"},
        {"gamepad_get_mapping", 99, "device index out of range"},
        {"gamepad_get_guid", 0, "none"},
        {"gamepad_get_guid", -1, "device index out of range"},
        {"gamepad_get_description", 99, ""},
    };
    // Slot 0 exists and has nothing to show, which must read differently from a slot number
    // outside the table.
    for (const auto& t : texts) {
        Call c(t.name, {Num(t.slot)});
        EXPECT_EQ(GetStringOrEmpty(&c.result), std::string(t.text)) << t.name << " " << t.slot;
    }

    {
        RValue line;
        CreateStringRValue(&line, "abc,Tested,a:b1,");
        Call set("gamepad_test_mapping", {Num(4), line});
    }
    Call mapping("gamepad_get_mapping", {Num(4)});
    // The text comes from the parsed mapping, not from the string passed in, so the default
    // Windows platform appears in it.
    EXPECT_STREQ(GetStringOrEmpty(&mapping.result), "abc,Tested,platform:Windows,a:b1,");
    Call("gamepad_remove_mapping", {Num(4)});
    Call removed("gamepad_get_mapping", {Num(4)});
    EXPECT_STREQ(GetStringOrEmpty(&removed.result), "no mapping");

    {
        RValue line;
        CreateStringRValue(&line, "ffff,Added,b:b3,");
        Call("gamepad_add_hardware_mapping_from_string", {line});
        CreateStringRValue(&line, "broken");
        Call("gamepad_add_hardware_mapping_from_string", {line});
    }
    EXPECT_NE(console.text.find("Unable to parse mapping string - broken\n"), std::string::npos);
    Call all("gamepad_get_hardware_mappings");
    const std::string text = GetStringOrEmpty(&all.result);
    // Searching backwards from position 0 matches the start of the text alone, so the added
    // mapping must be listed ahead of the built-in ones.
    EXPECT_EQ(text.rfind("ffff,Added,platform:Windows,b:b3,\n", 0), 0u) << text;
    EXPECT_NE(text.find("3 In 1 Conversion Box"), std::string::npos);

    RValue name;
    CreateStringRValue(&name, "light");
    Call option("gamepad_set_option", {Num(4), name, Num(1)});
    // The answer is a boolean false and not the number 0, so the kind is checked along with the
    // value.
    EXPECT_EQ(option.result.kind, VALUE_BOOL);
    EXPECT_EQ(option.result.val, 0);
    EXPECT_NE(console.text.find("Failed to set option 'light' for gamepad 4.\n"), std::string::npos);
    CreateStringRValue(&name, "light");
    Call got("gamepad_get_option", {Num(4), name});
    // An unknown option yields undefined, which a script can tell apart from an option whose value
    // is 0.
    EXPECT_EQ(got.result.kind, VALUE_UNDEFINED);
    EXPECT_NE(console.text.find("Could not get option 'light' for gamepad 4.\n"), std::string::npos);

    Call("gamepad_set_vibration", {Num(4), Num(2), Num(0.25)});
    // The built-in clamps as the pad does, and the value is stored although no device is connected
    // in this slot.
    EXPECT_FLOAT_EQ(Gamepad_Get(4)->GetVibrationLeft(), 1.0f);
    EXPECT_EQ(Call("gamepad_set_colour", {Num(4), Num(255)}).Real(), 0);
    EXPECT_EQ(Call("gamepad_hat_value", {Num(4), Num(0)}).Real(), 0);
    // The function table is global, so the gamepad entries are removed before another test fills
    // it.
    ClearBuiltinFunctions();
}

} // namespace

namespace {

// The system device layer starts and stops cleanly on a machine without
// controllers, and refuses ids it never gave out.
TEST(GamepadSystemDevices, StartsListsAndStops)
{
    const GamepadDevices& layer = GamepadDevices_System();
    // Opening can fail on a machine without joystick support; the test is then skipped, not
    // failed.
    if (!layer.open()) GTEST_SKIP() << "no joystick support on this machine";
    layer.refresh();
    for (const GamepadDeviceInfo& info : layer.list()) EXPECT_GE(info.id, 0);
    StandardPadState standard;
    RawPadState raw;
    // Listed ids are 0 or above, so -5 can never be a device. A result other than 0 means the read
    // failed.
    EXPECT_NE(layer.readStandard(-5, &standard), 0);
    EXPECT_NE(layer.readRaw(-5, &raw), 0);
    // Has no result to check; the call merely has to return for an unknown id.
    layer.setVibration(-5, 1, 1);
    layer.close();
    // A closed layer must answer false instead of listing devices again.
    EXPECT_FALSE(layer.refresh());
}

} // namespace
