// The main window and the input state as the runner drives them: window
// creation at start-up, the per-frame input update, the virtual keys drawn
// over the frame and the input recording file. This build opens no window
// and reads no devices yet: the input state stays empty.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class ITypedBuffer;

// Creates the main window with the given client size.
// This frame's keyboard and mouse state: per virtual key code down, pressed
// and released; the any-key bytes filled only by input playback; per mouse
// button (left, right, middle) down, pressed and released; the wheel.
struct InputState {
    uint8_t keyDown[256] = {};
    uint8_t keyPressed[256] = {};
    uint8_t keyReleased[256] = {};
    uint8_t anyKeyDown = 0, anyKeyPressed = 0, anyKeyReleased = 0;
    uint8_t mouseDown[3] = {};
    uint8_t mousePressed[3] = {};
    uint8_t mouseReleased[3] = {};
    uint8_t wheelUp = 0, wheelDown = 0;
};
extern InputState g_InputState;

// A legacy joystick's axes (0..65535, centre 32768) and its button bits.
struct JoystickPosition {
    uint32_t x = 32768, y = 32768;
    uint32_t buttons = 0;
};
// False when the device (0 or 1) is not there.
bool Joystick_GetPosition(int32_t device, JoystickPosition* position);

bool CreateMainWindow(int32_t width, int32_t height);
// Client size of the main window; 0 by 0 without one.
void Window_GetClientSize(int32_t* width, int32_t* height);
// Whether the main window is the active window; true while no window is open,
// as no other window of the game can hold the focus.
bool Window_IsActive();
// Clears the input state.
void IO_Clear();
void IO_Update();
void IO_DrawVirtualKeys();
// Clears the state word of every virtual key (at room end).
void IO_ClearVirtualKeys();

// Input recording ("-record") or playback ("-playback"): a file left open is
// closed first; playback wins over recording. The file is unbuffered.
bool InputRecording_Open(const std::string& path, bool playback);
bool InputRecording_IsPlayback();
std::FILE* InputRecording_File();
// The input block of game saves: the tag 852, then the input unit's
// records (none are kept yet). Reading is false when the tag differs.
void SaveState_WriteIOBlock(ITypedBuffer* buffer);
bool SaveState_ReadIOBlock(ITypedBuffer* buffer);

// Closes the recording file and releases the input devices.
void IO_Finish();
