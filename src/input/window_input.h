// The main window as the runner drives it: window creation at start-up, its
// client size, the legacy joysticks and the input recording file.
// The window carries the OpenGL context the graphics device draws through;
// without a window system none is opened and the game runs without drawing.
// The legacy joysticks are the connected gamepads, in slot order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "input/input_state.h"

// A legacy joystick's axes (0..65535, centre 32768, y growing downwards) and
// its button bits (1 << n for button n + 1).
struct JoystickPosition {
    uint32_t x = 32768, y = 32768;
    uint32_t buttons = 0;
};
// Device n is the n-th connected gamepad: its left stick and first eight
// buttons (on a standard controller A, B, X, Y, the shoulders, back, start).
// False when there is no such device.
bool Joystick_GetPosition(int32_t device, JoystickPosition* position);

// Window flags of the game's header.
enum : uint32_t {
    kWindowStartFullscreen = 0x1,
    kWindowKeepAspect = 0x10,
    kWindowSizeable = 0x40,
    kWindowBorderlessFlag = 0x4000,
};
// Creates the main window (hidden until the first frame is presented) with
// the given client size, shrunk to fit the screen (keeping the aspect ratio
// when the flags ask for it), sizeable, borderless or fullscreen as the
// flags say; false when no window could be opened (GLWindow_LastError says
// why). As the desktop background (`desktopBackground`) the window has no
// frame and covers the primary monitor, whose size replaces the given one.
bool CreateMainWindow(int32_t width, int32_t height, uint32_t windowFlags, bool desktopBackground);
// Whether the main window was made as the desktop background; such a window
// stays where it is (moving and centring it are ignored).
bool Window_IsDesktopBackground();
// Client size of the main window; 0 by 0 without one.
void Window_GetClientSize(int32_t* width, int32_t* height);

// The raw frame file of "-record" or "-playback": a file left open is closed
// first; the file is unbuffered. Playback mode holds even when the file
// cannot be opened (the game then gets no input).
bool InputRecording_Open(const std::string& path, bool playback);
bool InputRecording_IsPlayback();
std::FILE* InputRecording_File();
// Closes the recording file, forgets the input recorder, releases the input
// devices and closes the main window.
void IO_Finish();
