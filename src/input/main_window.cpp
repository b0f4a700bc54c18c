/*
 * Turns window events into calls on the input state and keeps the focus, the requested fullscreen
 * state and the pending display reset in g_Window. MainWindowProc dispatches each event, and a key
 * event fans out to the generic key, its side-specific twin, the shift tracking and the typed
 * characters. Resize and fullscreen requests only arm a countdown. Window_TickDisplayReset, run
 * once a frame, counts it down, resizes the window on the way and hands the request back to its
 * caller.
 */
#include "input/main_window.h"

#include "core/debug_console.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "input/window_size_limits.h"
#include "platform/window/gl_window.h"

PauseNotice g_PauseNotice;

namespace {

constexpr int32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
constexpr int32_t kVkLControl = 0xA2, kVkRControl = 0xA3, kVkLMenu = 0xA4, kVkRMenu = 0xA5;
constexpr int32_t kVkReturn = 0x0D, kVkF4 = 0x73;
constexpr int32_t kResetFrames = 10;

struct MainWindowState {
    bool hasFocus = true;
    bool requestedFullscreen = false;
    DisplayResetRequest reset;
    MainWindowOptions options;
};

MainWindowState g_Window;

// Which shift keys are physically down: the latch derives the left and right
// shift key codes from them.
bool g_ShiftSides[2] = {};

// Both sides send the same key code, so each is kept apart: letting go of the left shift while the
// right one is held must leave the right one down.
void TrackShiftSide(const OsEvent& e, bool down)
{
    if (e.key != kVkShift) return;
    g_ShiftSides[e.extended ? 1 : 0] = down;
    IO_SetShiftSides(g_ShiftSides[0], g_ShiftSides[1]);
}

// The side-specific key of Alt and Ctrl, recorded beside the generic one.
int32_t SideKey(int32_t key, bool extended)
{
    if (key == kVkMenu) return extended ? kVkRMenu : kVkLMenu;
    if (key == kVkControl) return extended ? kVkRControl : kVkLControl;
    return 0;
}

// Keys that also type a control character.
bool TypesControlCharacter(int32_t key)
{
    // KeyDown passes the key code on unchanged as the character, so a key belongs here only if the
    // two numbers are equal.
    return key == 0x08 || key == 0x09 || key == kVkReturn || key == 0x1B;
}

void KeyDown(const OsEvent& e)
{
    IO_KeyDown(e.key, e.repeat);
    if (const int32_t side = SideKey(e.key, e.extended)) IO_KeyDown(side, e.repeat);
    TrackShiftSide(e, true);
    if (TypesControlCharacter(e.key)) IO_AddChar(e.key);
    // Repeats are left out, or holding Alt+Enter would flip fullscreen back and forth.
    if (e.alt && e.key == kVkReturn && !e.repeat && g_Window.options.altEnterFullscreen)
        Window_SetFullscreen(!g_Window.requestedFullscreen);
}

void KeyUp(const OsEvent& e)
{
    IO_KeyUp(e.key);
    if (const int32_t side = SideKey(e.key, e.extended)) IO_KeyUp(side);
    TrackShiftSide(e, false);
}

void RequestResize(int32_t width, int32_t height)
{
    // Sizes reported during a countdown are dropped, so an event caused by the tick's own
    // GLWindow_SetSize cannot replace the pending size or restart the wait.
    if (g_Window.requestedFullscreen || g_Window.reset.countdown > 0) return;
    // Both dimensions must be positive or both become -1: 800 by 0 stores -1 and -1, and the tick
    // then counts down without resizing the window.
    g_Window.reset.pendingWidth = width > 0 && height > 0 ? width : -1;
    g_Window.reset.pendingHeight = width > 0 && height > 0 ? height : -1;
    g_Window.reset.countdown = kResetFrames;
}

} // namespace

bool MainWindowProc(const OsEvent& e)
{
    switch (e.kind) {
    case OsEventKind::Quit: return true;
    case OsEventKind::Close:
        MainConsole->Output("###game_end###254\n");
        return true;
    case OsEventKind::KeyDown:
        // Alt+F4 belongs to the window system (it closes the window).
        if (!(e.alt && e.key == kVkF4)) KeyDown(e);
        return false;
    case OsEventKind::KeyUp: KeyUp(e); return false;
    case OsEventKind::Char: IO_AddChar(static_cast<int32_t>(e.codePoint)); return false;
    case OsEventKind::MouseMove: IO_MouseMove(e.x, e.y); return false;
    case OsEventKind::ButtonDown: IO_MouseButtonDown(e.button, e.x, e.y); return false;
    case OsEventKind::ButtonUp: IO_MouseButtonUp(e.button, e.x, e.y); return false;
    case OsEventKind::Wheel: IO_MouseWheel(e.delta); return false;
    case OsEventKind::FocusGained:
    case OsEventKind::FocusLost:
        // Input is cleared on gaining the focus as well as on losing it, since a key let go while
        // another window had the focus may send no release here and would stay held.
        IO_ClearKeyboard();
        IO_ClearMouse();
        g_ShiftSides[0] = g_ShiftSides[1] = false;
        IO_SetShiftSides(false, false);
        g_Window.hasFocus = e.kind == OsEventKind::FocusGained;
        if (!g_Window.hasFocus && g_Window.options.lostFocus) g_Window.options.lostFocus();
        return false;
    case OsEventKind::Resized: RequestResize(e.width, e.height); return false;
    case OsEventKind::PointerDown: IO_PointerDown(e.pointerId, e.x, e.y); return false;
    case OsEventKind::PointerMove: IO_PointerUpdate(e.pointerId, e.x, e.y); return false;
    case OsEventKind::PointerUp: IO_PointerUp(e.pointerId, e.x, e.y); return false;
    }
    return false;
}

void MainWindow_SetOptions(const MainWindowOptions& options)
{
    g_Window.options = options;
}

void Window_SetFullscreen(bool on)
{
    if (on == g_Window.requestedFullscreen) return;
    g_Window.requestedFullscreen = on;
    g_Window.reset.countdown = kResetFrames;
}

bool Window_GetFullscreen()
{
    return g_Window.requestedFullscreen;
}

bool Window_HasFocus()
{
    return g_Window.hasFocus;
}

bool Window_IsActive()
{
    return !GLWindow_IsOpen() || Window_HasFocus();
}

void Window_BringForward()
{
    if (!g_Window.requestedFullscreen && GLWindow_IsOpen()) GLWindow_BringForward();
}

DisplayResetRequest Window_TickDisplayReset()
{
    DisplayResetRequest& r = g_Window.reset;
    // The copy is taken before any change. A countdown of 10 is returned as 10, 9 and so on down
    // to 1, so the caller still sees the due frame and its pending size although the stored
    // request is already cleared.
    const DisplayResetRequest before = r;
    if (r.countdown > 1) {
        if (!g_Window.requestedFullscreen && r.pendingWidth > 0 && r.pendingHeight > 0 && GLWindow_IsOpen())
            GLWindow_SetSize(r.pendingWidth, r.pendingHeight);
        --r.countdown;
    } else if (r.countdown == 1) {
        r = DisplayResetRequest{};
    }
    return before;
}

void Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return;
    // The window system keeps the window within its size limits: the display
    // takes the size the window will have.
    Window_KeepWithinSizeLimits(&width, &height);
    DisplayResetRequest& r = g_Window.reset;
    r.pendingWidth = width;
    r.pendingHeight = height;
    int32_t clientWidth = 0, clientHeight = 0;
    Window_GetClientSize(&clientWidth, &clientHeight);
    // The pending size is stored by now even if no countdown starts. The comparison uses the
    // limited size, so asking for more than the limit in a window already at the limit starts
    // nothing.
    if ((width == clientWidth && height == clientHeight) || g_Window.requestedFullscreen) return;
    // A reset due this frame stays due; a longer wait is not shortened.
    if (r.countdown <= kResetFrames && r.countdown != 1) r.countdown = kResetFrames;
}

void Window_RequestDisplayReset()
{
    // This cuts a longer countdown short: with 6 frames left, the next tick returns 1 and skips
    // the resize step.
    g_Window.reset.countdown = 1;
}

DisplayResetRequest Window_GetDisplayReset()
{
    return g_Window.reset;
}

void Window_InitFullscreen(bool on)
{
    g_Window.requestedFullscreen = on;
}
