// The keyboard, mouse, touch and typed-text state: events fed through the
// window entry points, latched by the frame update, read from the frame half.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/gesture_screen.h"
#include "input/input_state.h"
#include "input/input_update.h"
#include "value/typed_buffer.h"
#include "value/value_conversions.h"

namespace {

constexpr int32_t kA = 65, kB = 66, kLeft = 1, kRight = 2;

class InputStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IO_Init();
        GestureScreen_Set(GestureScreen{});
        // Without this update the first events of a test would be thrown away, as
        // InputBeforeTheFirstFrameIsLost shows.
        IO_Update();   // the first frame, which drops earlier input
    }
    void TearDown() override
    {
        IO_Init();
        GestureScreen_Set(GestureScreen{});
    }

    // The three flags of a key or button in one value, so that a single comparison checks all of
    // them and a failure can't hide in a flag nobody looked at.
    struct KeyFlags {
        bool down, pressed, released;
        bool operator==(const KeyFlags&) const = default;
    };
    static KeyFlags Key(int32_t k) { return {IO_KeyCheck(k), IO_KeyCheckPressed(k), IO_KeyCheckReleased(k)}; }
    static KeyFlags Button(int32_t b, int32_t device = 0)
    {
        return {IO_MouseButtonCheck(b, device), IO_MouseButtonCheckPressed(b, device),
                IO_MouseButtonCheckReleased(b, device)};
    }
    // The frame half's typed text.
    static std::u32string Typed()
    {
        const InputVariableState& v = g_InputVariables;
        std::u32string text;
        // Stops at the stored length or at a zero code point, whichever comes first, so text
        // cleared either way reads as empty.
        for (int32_t i = 0; i < v.keyboardStringLength && v.keyboardString[i] != 0; ++i)
            text += static_cast<char32_t>(v.keyboardString[i]);
        return text;
    }
    static void Type(const std::u32string& text)
    {
        for (const char32_t c : text) IO_AddChar(static_cast<int32_t>(c));
    }
};

TEST_F(InputStateTest, KeyFlagsFollowTheFramesInWhichEventsArrived)
{
    const KeyFlags none{false, false, false};
    // Down and up between two frames: pressed and released, not down.
    IO_KeyDown(kA, false);
    IO_KeyUp(kA);
    EXPECT_EQ(Key(kA), none) << "nothing shows before the frame update";
    IO_Update();
    EXPECT_EQ(Key(kA), (KeyFlags{false, true, true}));
    // An update with no new events drops the pressed and released flags, which last one frame.
    IO_Update();
    EXPECT_EQ(Key(kA), none);

    // Held with auto-repeat: pressed only in the first frame.
    IO_KeyDown(kA, false);
    IO_Update();
    EXPECT_EQ(Key(kA), (KeyFlags{true, true, false}));
    IO_KeyDown(kA, true);
    // A second down without the repeat mark, while A is already held, must not count as a new
    // press either.
    IO_KeyDown(kA, false);
    IO_Update();
    EXPECT_EQ(Key(kA), (KeyFlags{true, false, false}));
    EXPECT_EQ(g_InputVariables.keyHeld, kA);
    EXPECT_EQ(g_InputVariables.lastKey, kA);
    IO_KeyUp(kA);
    IO_Update();
    EXPECT_EQ(Key(kA), (KeyFlags{false, false, true}));
    EXPECT_EQ(g_InputVariables.keyHeld, 0);
    // The last key survives the release, unlike the held key, which went back to 0.
    EXPECT_EQ(g_InputVariables.lastKey, kA);

    // Out-of-range codes are ignored everywhere.
    IO_KeyDown(300, false);
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck(300));
    EXPECT_FALSE(IO_KeyCheck(-1));
    EXPECT_EQ(g_InputVariables.lastKey, kA);
}

TEST_F(InputStateTest, CurrentKeyFallsBackToTheKeyStillHeld)
{
    IO_KeyDown(kA, false);
    IO_KeyDown(kB, false);
    IO_Update();
    // The newest key wins while both are down. Releasing B hands the role back to A, and releasing
    // A leaves 0.
    EXPECT_EQ(g_InputVariables.keyHeld, kB);
    IO_KeyUp(kB);
    IO_Update();
    EXPECT_EQ(g_InputVariables.keyHeld, kA);
    IO_KeyUp(kA);
    IO_Update();
    EXPECT_EQ(g_InputVariables.keyHeld, 0);
    // Falling back to A was not a new key press, so the last key is still B.
    EXPECT_EQ(g_InputVariables.lastKey, kB);
}

TEST_F(InputStateTest, ScriptSetKeyLastsOneFrameAndSetLastKeyClearsTheHeldKey)
{
    InputVariableState& v = g_InputVariables;
    IO_KeyDown(kA, false);
    IO_Update();
    v.keyHeld = kB;   // keyboard_key set by a script: the frame half only
    // The update copies the event side over the frame half again, and there A is still held, so
    // the script's value is gone after this frame.
    IO_Update();
    EXPECT_EQ(v.keyHeld, kA);

    // keyboard_lastkey set by a script: both halves, and the held key is
    // forgotten on the event side.
    v.lastKey = v.lastKeyCopy = kB;
    // Clears the held key on the event side. With A left there, the next update would bring it
    // back into keyHeld.
    v.keyDown = 0;
    IO_Update();
    EXPECT_EQ(v.lastKey, kB);
    EXPECT_EQ(v.keyHeld, 0);
}

TEST_F(InputStateTest, InputBeforeTheFirstFrameIsLost)
{
    // Starts over, because SetUp has already run the first frame and input would be kept from then
    // on.
    IO_Init();
    IO_KeyDown(kA, false);
    IO_MouseButtonDown(kLeft, 1, 2);
    IO_AddChar('x');
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck(kA));
    EXPECT_FALSE(IO_KeyCheckPressed(kA));
    EXPECT_FALSE(IO_MouseButtonCheck(kLeft, 0));
    EXPECT_EQ(Typed(), U"");
    EXPECT_EQ(g_InputVariables.lastChar, 0);
}

TEST_F(InputStateTest, KeyMapRemapsIncomingCodes)
{
    IO_SetKeyMap(kA, kB);
    EXPECT_EQ(IO_GetKeyMap(kA), kB);
    // A code outside the table is returned unchanged.
    EXPECT_EQ(IO_GetKeyMap(400), 400);
    IO_SetKeyMap(400, kA);   // ignored
    IO_KeyDown(kA, false);
    IO_Update();
    EXPECT_TRUE(IO_KeyCheck(kB));
    EXPECT_FALSE(IO_KeyCheck(kA));
    EXPECT_EQ(g_InputVariables.lastKey, kB);
    // The release is sent while A still maps to B, the mapping it was pressed under, before the
    // next step changes the map.
    IO_KeyUp(kA);

    // A key mapped beyond 255 is ignored.
    IO_SetKeyMap(kA, 999);
    IO_KeyDown(kA, false);
    IO_Update();
    // The press had no effect at all: the last key is still B from the earlier press.
    EXPECT_EQ(g_InputVariables.lastKey, kB);

    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap(kA), kA);
}

TEST_F(InputStateTest, ClearsReachBothHalves)
{
    IO_KeyDown(kA, false);
    IO_KeyDown(kB, false);
    IO_MouseButtonDown(kLeft, 0, 0);
    IO_Update();
    IO_ClearKey(kA);
    // Read before any update, so this checks the frame half. The same check after the update
    // covers the event side, from which a key that was still down there would return.
    EXPECT_FALSE(IO_KeyCheck(kA));
    IO_ClearMouseButton(kLeft);
    EXPECT_FALSE(IO_MouseButtonCheck(kLeft, 0));
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck(kA)) << "the event side was cleared too";
    EXPECT_TRUE(IO_KeyCheck(kB));
    EXPECT_FALSE(IO_MouseButtonCheck(kLeft, 0));

    Type(U"hi");
    IO_Update();
    // The text and B are already latched into the frame half here, so the clear has to empty that
    // half at once as well as the event side.
    IO_Clear();
    EXPECT_FALSE(IO_KeyCheck(kB));
    EXPECT_EQ(g_InputVariables.keyHeld, 0);
    EXPECT_EQ(Typed(), U"");
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck(kB));
    EXPECT_EQ(Typed(), U"");
    EXPECT_EQ(g_InputVariables.mouseButton, 0);
    EXPECT_EQ(g_InputVariables.mouseLastButton, 0);
}

TEST_F(InputStateTest, TypedTextEditsAndLimits)
{
    // Backspace on an empty string and control characters add nothing.
    IO_AddChar(8);
    IO_AddChar(9);
    IO_Update();
    EXPECT_EQ(Typed(), U"");
    // The tab adds no text, yet it is still recorded as the last character.
    EXPECT_EQ(g_InputVariables.lastChar, 9);

    Type(U"ab\u00e9\U0001F600");
    IO_AddChar(8);
    IO_Update();
    EXPECT_EQ(Typed(), U"ab\u00e9");
    EXPECT_EQ(g_InputVariables.lastChar, 8);

    // At 1023 code points the string restarts from its first character and
    // what follows is appended.
    IO_ClearInputString();
    // The 1023 characters fill the string. Typing y then cuts it back to its first x and appends,
    // giving "xy", and z makes it "xyz" with length 3.
    Type(std::u32string(1023, U'x'));
    Type(U"yz");
    IO_Update();
    EXPECT_EQ(Typed(), U"xyz");
    EXPECT_EQ(g_InputVariables.keyboardStringLength, 3);
}

TEST_F(InputStateTest, MouseButtonsAndWheel)
{
    // A click between two frames shows only as released.
    IO_MouseButtonDown(kLeft, 5, 6);
    IO_MouseButtonUp(kLeft, 5, 6);
    IO_Update();
    // This differs from keys, where a down and up between two frames shows as both pressed and
    // released.
    EXPECT_EQ(Button(kLeft), (KeyFlags{false, false, true}));
    EXPECT_EQ(g_InputVariables.mouseLastButton, kLeft);
    EXPECT_EQ(g_InputVariables.mouseButton, 0);

    IO_MouseButtonDown(kRight, 0, 0);
    IO_MouseMove(30, 40);
    IO_Update();
    EXPECT_EQ(Button(kRight), (KeyFlags{true, true, false}));
    EXPECT_EQ(g_InputVariables.mouseButton, kRight);
    EXPECT_EQ(g_InputVariables.mouseX, 30);
    EXPECT_EQ(g_InputVariables.mouseY, 40);
    IO_Update();
    EXPECT_EQ(Button(kRight), (KeyFlags{true, false, false}));
    // A button number or device number out of range reads as not held instead of failing; devices
    // run from 0 to 9.
    EXPECT_FALSE(IO_MouseButtonCheck(6, 0));
    EXPECT_FALSE(IO_MouseButtonCheck(kRight, 10));

    EXPECT_FALSE(IO_MouseWheel(120));
    // A wheel step of 0 is answered with true, the others with false, and it does not disturb the
    // upward step still waiting for the update.
    EXPECT_TRUE(IO_MouseWheel(0));
    IO_Update();
    EXPECT_TRUE(IO_WheelUpCheck());
    EXPECT_FALSE(IO_WheelDownCheck());
    EXPECT_FALSE(IO_MouseWheel(-120));
    IO_Update();
    // Each direction lasts one frame, so the earlier upward step no longer shows next to the new
    // downward one.
    EXPECT_FALSE(IO_WheelUpCheck());
    EXPECT_TRUE(IO_WheelDownCheck());
    IO_Update();
    EXPECT_FALSE(IO_WheelDownCheck());
}

TEST_F(InputStateTest, ShiftSidesFollowShiftAndThePhysicalSide)
{
    constexpr int32_t kShift = 16, kLShift = 160, kRShift = 161;
    // The arguments are the physical state of the left and right side. The generic Shift event
    // carries no side, so this state decides which side key changes, and it is set before the
    // event.
    IO_SetShiftSides(true, false);
    IO_KeyDown(kShift, false);
    IO_Update();
    EXPECT_EQ(Key(kLShift), (KeyFlags{true, true, false}));
    EXPECT_EQ(Key(kRShift), (KeyFlags{false, false, false}));
    IO_Update();
    EXPECT_EQ(Key(kLShift), (KeyFlags{true, false, false}));
    // Both sides are up before the release arrives, and the update then reports the left one as
    // released.
    IO_SetShiftSides(false, false);
    IO_KeyUp(kShift);
    IO_Update();
    EXPECT_EQ(Key(kLShift), (KeyFlags{false, false, true}));
}

TEST_F(InputStateTest, PointersDriveTouchDevicesOneToNine)
{
    IO_PointerDown(7, 100, 100);   // slot 0
    IO_PointerDown(8, 11, 22);     // slot 1: device 1
    IO_Update();
    // The second pointer sits in slot 1 and so acts as the left button of device 1, with the same
    // one-frame flags as a real button.
    EXPECT_EQ(Button(kLeft, 1), (KeyFlags{true, true, false}));
    EXPECT_EQ(g_InputFrame.mouseX[1], 11);
    EXPECT_EQ(g_InputFrame.mouseY[1], 22);
    IO_PointerUpdate(8, 12, 23);
    IO_Update();
    EXPECT_EQ(Button(kLeft, 1), (KeyFlags{true, false, false}));
    EXPECT_EQ(g_InputFrame.mouseX[1], 12);
    IO_PointerUp(8, 12, 23);
    IO_Update();
    EXPECT_EQ(Button(kLeft, 1), (KeyFlags{false, false, true}));
    EXPECT_EQ(Button(kLeft, 0), (KeyFlags{false, false, false})) << "pointers leave the mouse alone";
    IO_PointerUp(7, 0, 0);

    // Pointer id 0 (also the id of every free slot) finds only its own slot.
    IO_PointerUpdate(0, 5, 5);
    IO_CopyTouchTable();
    EXPECT_EQ(g_InputFrame.touches[0].state, 0) << "an update of no active pointer revives nothing";
    IO_PointerDown(0, 11, 22);   // slot 0
    IO_PointerDown(3, 11, 22);   // slot 1: device 1
    // Both pointers are down at the same place, so a lookup that took the wrong slot would show as
    // a moved or released touch in slot 1 below.
    IO_PointerUpdate(0, 13, 24);
    IO_PointerUp(0, 13, 24);
    IO_CopyTouchTable();
    EXPECT_EQ(g_InputFrame.touches[0].state, 0);
    EXPECT_EQ(g_InputFrame.touches[1].state, kTouchDown);
    EXPECT_EQ(g_InputFrame.touches[1].x, 11);
    IO_PointerUp(3, 0, 0);
}

TEST_F(InputStateTest, TouchesOnVirtualKeysBecomeKeyAndButtonEvents)
{
    // Places a 20 by 20 key at (10, 10). Right and bottom hold left plus width and top plus
    // height, 10 + 20 = 30, and have to be kept in step with them by hand.
    auto add = [](int32_t slot, int32_t key, int32_t button) {
        VirtualKey& k = g_InputFrame.virtualKeys[slot];
        k.flags = kVirtualKeyInUse | kVirtualKeyShown;
        k.left = 10;
        k.top = 10;
        k.width = k.height = 20;
        k.right = 30;
        k.bottom = 30;
        k.keyCode = key;
        k.mouseButton = button;
    };
    add(0, kA, 0);
    add(1, 0, kRight);
    add(40, kB, 0);   // beyond the 32-bit hit mask: never reports
    // Slots 0 and 1 are taken, so the lowest free one is 2, even though slot 40 is in use as well.
    EXPECT_EQ(IO_FindFreeVirtualKey(), 2);

    // The order matters: the touch table is copied before the update so that the update sees the
    // touch. The pointer goes up afterwards, which reaches the frame half with the next copy. The
    // fixed y of 15 lies inside the keys' rows from 10 to 30.
    const auto frameWithTouch = [](bool touching, int32_t x) {
        if (touching) IO_PointerDown(1, x, 15);
        IO_CopyTouchTable();
        IO_Update();
        if (touching) IO_PointerUp(1, x, 15);
    };
    frameWithTouch(true, 10);
    // In the first frame of a touch the key shows as pressed but not yet as down; the down flag
    // follows one frame later.
    EXPECT_EQ(Key(kA), (KeyFlags{false, true, false}));
    EXPECT_EQ(Button(kRight), (KeyFlags{false, true, false}));
    EXPECT_FALSE(IO_KeyCheckPressed(kB));
    // x = 29 is the last column inside the key. The touch was lifted and put down again between
    // the frames, yet the key counts as held on, with no new press.
    frameWithTouch(true, 29);
    EXPECT_EQ(Key(kA), (KeyFlags{true, false, false}));
    EXPECT_EQ(Button(kRight), (KeyFlags{true, false, false}));
    frameWithTouch(true, 30);   // right edge excluded
    EXPECT_EQ(Key(kA), (KeyFlags{false, false, true}));
    EXPECT_EQ(Button(kRight), (KeyFlags{false, false, true}));
    EXPECT_FALSE(IO_KeyCheck(kB));

    // The window-to-GUI transform maps the touch first.
    GestureScreen halfSize;
    halfSize.windowToGui = [](float m[6]) {
        // Halves both axes: the touch at (40, 15) becomes (20, 7.5). Its x is now inside the key,
        // but its y is above the top edge at 10.
        const float half[6] = {0.5f, 0, 0, 0.5f, 0, 0};
        std::copy(half, half + 6, m);
    };
    GestureScreen_Set(halfSize);
    frameWithTouch(true, 40);
    EXPECT_EQ(Key(kA), (KeyFlags{false, false, false})) << "(20, 7) is above the key";
    IO_DeleteAllVirtualKeys();
    EXPECT_EQ(IO_FindFreeVirtualKey(), 0);
}

// Items in order with their types; a read past the end gives 0.
class ItemBuffer : public ITypedBuffer {
public:
    // Values are stored as doubles whatever their type, so the test can compare and build items
    // without caring about their width.
    void WriteItem(int32_t type, const RValue* value) override { items.push_back({type, RValueToReal(value)}); }
    // A type that differs from the written one fails the test but still gives the value, so one
    // mismatch does not stop the rest of the read.
    void ReadItem(int32_t type, RValue* out) override
    {
        if (at >= items.size()) {
            // The position stays at the end here, which keeps the count in BytesLeft from going
            // below zero.
            InitReal(*out, 0);
            return;
        }
        EXPECT_EQ(items[at].first, type) << "item " << at;
        InitReal(*out, items[at++].second);
    }
    // Counts four bytes for each item regardless of its type. It tells a reader whether anything
    // is left, not the true size of the block.
    int64_t BytesLeft() const override { return static_cast<int64_t>(items.size() - at) * 4; }
    std::vector<std::pair<int32_t, double>> items;
    size_t at = 0;
};

TEST_F(InputStateTest, SaveBlockKeepsTheVirtualKeysAndRefusesBadBlocks)
{
    g_InputFrame.virtualKeys[3].flags = kVirtualKeyInUse;
    g_InputFrame.virtualKeys[3].keyCode = kA;
    g_InputFrame.virtualKeys[3].right = 77;
    ItemBuffer saved;
    SaveState_WriteIOBlock(&saved);
    // Two header items, the tag 852 and the key count, are followed by twelve fields for each of
    // the 128 keys: 2 + 128 * 12 = 1538 items. Free slots are written too.
    ASSERT_EQ(saved.items.size(), 2u + 128u * 12u);
    EXPECT_EQ(saved.items[0].second, 852);
    EXPECT_EQ(saved.items[2].first, BUFFER_S16);

    IO_DeleteAllVirtualKeys();
    // Reset by hand so that the 77 expected below must come from the block.
    g_InputFrame.virtualKeys[3].right = 0;
    ASSERT_TRUE(SaveState_ReadIOBlock(&saved));
    EXPECT_EQ(g_InputFrame.virtualKeys[3].flags, kVirtualKeyInUse);
    EXPECT_EQ(g_InputFrame.virtualKeys[3].keyCode, kA);
    EXPECT_EQ(g_InputFrame.virtualKeys[3].right, 77);
    // The test never sets the index itself; after a read it must match the key's slot.
    EXPECT_EQ(g_InputFrame.virtualKeys[3].index, 3);

    IO_DeleteAllVirtualKeys();
    const struct {
        const char* name;
        // Each list breaks one rule: a tag one above 852, a count one above the 128 slots, and a
        // count of 4 keys, which needs 48 fields, followed by a single one.
        std::vector<std::pair<int32_t, double>> items;
    } bad[] = {
        {"other tag", {{BUFFER_S32, 853}, {BUFFER_S32, 0}}},
        {"count beyond the table", {{BUFFER_S32, 852}, {BUFFER_S32, 129}}},
        {"short block", {{BUFFER_S32, 852}, {BUFFER_S32, 4}, {BUFFER_S16, 1}}},
    };
    for (const auto& b : bad) {
        ItemBuffer buffer;
        buffer.items = b.items;
        EXPECT_FALSE(SaveState_ReadIOBlock(&buffer)) << b.name;
        // A refused block must leave the table as it was. The short block is the telling case, as
        // its one field belongs to key 0.
        EXPECT_EQ(g_InputFrame.virtualKeys[0].flags, 0) << b.name;
        EXPECT_EQ(g_InputFrame.virtualKeyCount, 128) << b.name;
    }
}

} // namespace
