// The main window's procedure: window-system events become the input
// state's event side (read after the frame's latch), focus and close
// notices, and fullscreen requests; and the key numbers of the window
// system's key codes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "../core/capture_console.h"
#include "input/input_state.h"
#include "input/input_update.h"
#include "input/main_window.h"

namespace {

// Builds a key event; the other fields of the event keep their defaults.
OsEvent Key(OsEventKind kind, int32_t key, bool extended = false, bool alt = false)
{
    OsEvent e;
    e.kind = kind;
    e.key = key;
    e.extended = extended;
    e.alt = alt;
    return e;
}

// Counts calls of the lostFocus option. It sits outside the fixture because the callback captures
// nothing, and SetUp sets it back to 0 for each test.
int g_LostFocus = 0;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IO_Init();
        IO_Update();  // the first frame, which drops earlier input
        MainWindowOptions options;
        options.lostFocus = [] { ++g_LostFocus; };
        MainWindow_SetOptions(options);
        g_LostFocus = 0;
    }
    void TearDown() override
    {
        // Fullscreen and the options are global and would otherwise carry over into the next test.
        Window_SetFullscreen(false);
        MainWindow_SetOptions(MainWindowOptions{});
    }
};

TEST_F(MainWindowTest, AltAndCtrlAreRecordedWithTheirSideShiftOnlyGenerically)
{
    // The extended mark picks the side: with it Alt also sets right Alt (0xA5), and without it
    // Ctrl also sets left Ctrl (0xA2).
    MainWindowProc(Key(OsEventKind::KeyDown, 0x12, true));
    MainWindowProc(Key(OsEventKind::KeyDown, 0x11, false));
    MainWindowProc(Key(OsEventKind::KeyDown, 0x10));
    IO_Update();
    EXPECT_TRUE(IO_KeyCheck(0x12));
    EXPECT_TRUE(IO_KeyCheck(0xA5)) << "right Alt";
    EXPECT_FALSE(IO_KeyCheck(0xA4));
    EXPECT_TRUE(IO_KeyCheck(0xA2)) << "left Ctrl";
    EXPECT_TRUE(IO_KeyCheck(0x10));
    MainWindowProc(Key(OsEventKind::KeyUp, 0x12, true));
    IO_Update();
    // One release event has to clear both the generic code and the side code, or right Alt would
    // stay held.
    EXPECT_FALSE(IO_KeyCheck(0x12));
    EXPECT_FALSE(IO_KeyCheck(0xA5));
}

TEST_F(MainWindowTest, MouseWheelTypingAndControlKeys)
{
    OsEvent move;
    move.kind = OsEventKind::MouseMove;
    move.x = 30;
    move.y = 40;
    MainWindowProc(move);
    OsEvent press;
    press.kind = OsEventKind::ButtonDown;
    press.button = 2;
    MainWindowProc(press);
    OsEvent wheel;
    wheel.kind = OsEventKind::Wheel;
    wheel.delta = 120;
    MainWindowProc(wheel);
    for (uint32_t c : {uint32_t('h'), uint32_t('i'), uint32_t('!')}) {
        OsEvent typed;
        typed.kind = OsEventKind::Char;
        typed.codePoint = c;
        MainWindowProc(typed);
    }
    // No character event comes with this key, so the procedure itself must pass the deletion on:
    // "hi!" becomes "hi", with length 2 and i at index 1.
    MainWindowProc(Key(OsEventKind::KeyDown, 0x08));  // backspace types a deletion too
    IO_Update();
    EXPECT_EQ(g_InputVariables.mouseX, 30);
    EXPECT_EQ(g_InputVariables.mouseY, 40);
    EXPECT_TRUE(IO_MouseButtonCheckPressed(2, 0));
    EXPECT_TRUE(IO_WheelUpCheck());
    EXPECT_EQ(g_InputVariables.keyboardStringLength, 2);
    EXPECT_EQ(g_InputVariables.keyboardString[1], uint32_t('i'));
}

TEST_F(MainWindowTest, FocusCloseAndFullscreenRequests)
{
    // The press is not latched before the focus goes, so this checks that the loss also reaches
    // keys still waiting on the event side.
    MainWindowProc(Key(OsEventKind::KeyDown, 'A'));
    OsEvent lost;
    lost.kind = OsEventKind::FocusLost;
    EXPECT_FALSE(MainWindowProc(lost));
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck('A')) << "losing the focus releases the keyboard";
    EXPECT_FALSE(Window_HasFocus());
    EXPECT_EQ(g_LostFocus, 1);

    // The last argument marks Alt as held. Enter with Alt becomes a fullscreen request, which is
    // visible at once without a frame update.
    MainWindowProc(Key(OsEventKind::KeyDown, 0x0D, false, true));
    EXPECT_TRUE(Window_GetFullscreen()) << "Alt+Enter";
    MainWindowProc(Key(OsEventKind::KeyDown, 0x73, false, true));
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck(0x73)) << "Alt+F4 is the window system's";

    CaptureConsole console;
    IDebugConsole* previous = MainConsole;
    // The close notice is written to the main console, so that is swapped for the capture. It is
    // put back before the text is checked, as the capture is a local object.
    MainConsole = &console;
    OsEvent close;
    close.kind = OsEventKind::Close;
    // Close is answered with true, while losing the focus above gave false.
    EXPECT_TRUE(MainWindowProc(close));
    MainConsole = previous;
    EXPECT_EQ(console.text, "###game_end###254\n");
}

TEST(WindowSystemKeys, KeyCodesTranslateToVirtualKeys)
{
    // Each row gives the window system's code, the expected key number and the expected extended
    // mark. An unknown code must give key 0 and no extended mark.
    const struct {
        int32_t system;
        int32_t key;
        bool extended;
    } cases[] = {
        {SDLK_a, 'A', false},      {SDLK_7, '7', false},        {SDLK_F5, 0x74, false},
        {SDLK_RALT, 0x12, true},   {SDLK_LCTRL, 0x11, false},   {SDLK_LEFT, 0x25, true},
        {SDLK_KP_5, 0x65, false},  {SDLK_SEMICOLON, 0xBA, false}, {SDLK_UNKNOWN, 0, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a row passes only if the function
        // really writes the mark, also when it is false.
        bool extended = !c.extended;
        EXPECT_EQ(OsEvents_VirtualKey(c.system, &extended), c.key) << c.system;
        EXPECT_EQ(extended, c.extended) << c.system;
    }
}

} // namespace
