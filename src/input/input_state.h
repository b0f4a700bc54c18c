// The keyboard, mouse, pointer-device, typed-text and virtual-key state.
// Two halves: the event side, written at any time by the entry points the
// window procedure calls for each input message, and the frame half that the
// game reads, rebuilt once per frame by IO_Update (IO_LatchInput). A key that
// goes down and up between two frames is still seen as pressed and released,
// and every script of a frame sees the same input.
// The keyboard scalars, typed text and device 0's button and position live in
// g_InputVariables (the built-in variables read them): keyHeld, lastKey,
// lastChar, keyboardString and mouseButton/mouseLastButton/mouseX/mouseY are
// the frame half; keyDown, lastKeyCopy, lastCharCopy and keyboardStringCopy
// are the event side; the string length is shared by both halves.
// Key codes 0-255, buttons 1-5, devices 0-9 (0 the mouse, 1-9 touch slots);
// anything outside is ignored by every operation.
#pragma once

#include <cstdint>

class ITypedBuffer;

constexpr int32_t kInputKeyCount = 256;
constexpr int32_t kInputDeviceCount = 10;
constexpr int32_t kInputButtonCount = 5;
constexpr int32_t kTouchSlotCount = 128;
constexpr int32_t kVirtualKeyCount = 128;

// One touch point; state bit 31 is set while active.
struct TouchSlot {
    int32_t state = 0;
    int32_t x = 0, y = 0;
    int32_t pointerId = 0;
};
constexpr int32_t kTouchDown = static_cast<int32_t>(0x80000003u);
constexpr int32_t kTouchMoved = static_cast<int32_t>(0x80000002u);

// One on-screen key; flags bit 0 in use, bit 1 shown. The rectangle is in GUI
// coordinates, right and bottom excluded. A key code of 0 reports the mouse
// button instead.
struct VirtualKey {
    int16_t flags = 0;
    int16_t index = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width = 0, height = 0;
    int32_t reserved0 = 0, reserved1 = 0;
    int32_t keyCode = 0;
    int32_t mouseButton = 0;
};
constexpr int16_t kVirtualKeyInUse = 1, kVirtualKeyShown = 2;

// The keyboard and mouse values the built-in variables read and write.
inline constexpr int32_t KEYBOARD_STRING_MAX = 1024;

struct InputVariableState {
    int32_t mouseX = 0;               // window coordinates
    int32_t mouseY = 0;
    int32_t mouseButton = 0;
    int32_t mouseLastButton = 0;
    int32_t keyHeld = 0;              // keyboard_key
    int32_t lastKey = 0;              // keyboard_lastkey
    int32_t lastKeyCopy = 0;          // the input unit's copy of the last key
    int32_t keyDown = 0;              // the input unit's record of the key held down
    int32_t lastChar = 0;
    int32_t lastCharCopy = 0;
    uint32_t keyboardString[KEYBOARD_STRING_MAX + 1] = {};
    int32_t keyboardStringLength = 0;
    uint32_t keyboardStringCopy[KEYBOARD_STRING_MAX + 1] = {};
};
extern InputVariableState g_InputVariables;

// The frame half (besides the values kept in g_InputVariables).
struct InputFrameState {
    uint8_t keyDown[kInputKeyCount] = {};
    uint8_t keyPressed[kInputKeyCount] = {};
    uint8_t keyReleased[kInputKeyCount] = {};
    // Force the "any key" keyboard events; only input playback sets them.
    uint8_t anyKeyDown = 0, anyKeyPressed = 0, anyKeyReleased = 0;
    uint8_t mouseDown[kInputDeviceCount][kInputButtonCount] = {};
    uint8_t mousePressed[kInputDeviceCount][kInputButtonCount] = {};
    uint8_t mouseReleased[kInputDeviceCount][kInputButtonCount] = {};
    uint8_t wheelUp[kInputDeviceCount] = {};
    uint8_t wheelDown[kInputDeviceCount] = {};
    // Per device position in window client pixels (device 0 again in
    // g_InputVariables.mouseX/mouseY).
    int32_t mouseX[kInputDeviceCount] = {};
    int32_t mouseY[kInputDeviceCount] = {};
    int32_t keyMap[kInputKeyCount] = {};
    TouchSlot touches[kTouchSlotCount];
    uint32_t previousHitMask = 0;
    int32_t virtualKeyCount = kVirtualKeyCount;
    VirtualKey virtualKeys[kVirtualKeyCount];
};
extern InputFrameState g_InputFrame;

// Life cycle, and the per-frame steps that IO_Update (input/input_update.h) runs.
// Zeroes the touch tables, clears the input, identity key map, fresh
// virtual-key table and the first-latch flag set.
void IO_Init();
// Clears keyboard, mouse and typed text in both halves.
void IO_Clear();
// Clears the frame half's pressed, released and wheel flags.
void IO_ClearOneFrameFlags();
// Copies the event side into the frame half; the first latch drops what
// arrived before it.
void IO_LatchInput();
// Turns touches on virtual keys into key and button events; `toGui` maps a
// touch's window point to the GUI coordinates the keys are placed in.
using WindowToGuiFn = void (*)(float x, float y, float* guiX, float* guiY);
void IO_UpdateVirtualKeys(WindowToGuiFn toGui);
// Copies the event-side touch table into the frame copy (once per main-loop
// pass, before the frame).
void IO_CopyTouchTable();

// Event entry points (the window procedure).
void IO_KeyDown(int32_t virtualKey, bool wasDown);
void IO_KeyUp(int32_t virtualKey);
void IO_AddChar(int32_t codePoint);
void IO_MouseMove(int32_t x, int32_t y);
void IO_MouseButtonDown(int32_t button, int32_t x, int32_t y);
void IO_MouseButtonUp(int32_t button, int32_t x, int32_t y);
// Positive delta sets wheel up, negative wheel down (false: handled); zero
// returns true (not handled).
bool IO_MouseWheel(int32_t delta);
// The physical state of the left and right shift keys (the latch derives
// their key codes 160 and 161 from it while shift is down).
void IO_SetShiftSides(bool leftDown, bool rightDown);
// Pointer messages: the first free slot takes a new pointer; update and up
// find the slot by pointer id. Slots 1-9 also drive input devices 1-9.
void IO_PointerDown(int32_t pointerId, int32_t x, int32_t y);
void IO_PointerUpdate(int32_t pointerId, int32_t x, int32_t y);
void IO_PointerUp(int32_t pointerId, int32_t x, int32_t y);
// The keyboard's Num Lock state, read from and set in the window system.
void IO_SetNumLock(bool on);
bool IO_GetNumLock();

// Readers and writers of the built-ins (frame half unless said). The
// keyboard and mouse variables read and write g_InputVariables themselves.
bool IO_KeyCheck(int32_t key);
bool IO_KeyCheckPressed(int32_t key);
bool IO_KeyCheckReleased(int32_t key);
// Whether the system holds the key down now: the key as pressed, not as the
// key map turns it, and still held after the clears (not waiting for a frame).
bool IO_KeyCheckDirect(int32_t key);
void IO_ClearKey(int32_t key);
void IO_ClearKeyboard();
void IO_ClearInputString();
bool IO_MouseButtonCheck(int32_t button, int32_t device);
// Whether the button is down now, with the pointer's window position, on
// the event side (not waiting for a frame).
bool IO_MouseButtonDirect(int32_t button, int32_t* windowX, int32_t* windowY);
bool IO_MouseButtonCheckPressed(int32_t button, int32_t device);
bool IO_MouseButtonCheckReleased(int32_t button, int32_t device);
void IO_ClearMouseButton(int32_t button);
void IO_ClearMouse();
bool IO_WheelUpCheck();
bool IO_WheelDownCheck();
int32_t IO_GetKeyMap(int32_t code);
void IO_SetKeyMap(int32_t code, int32_t key);
void IO_ResetKeyMap();
// Slot of the first unused virtual key, -1 when all are in use.
int32_t IO_FindFreeVirtualKey();
void IO_DeleteVirtualKey(int32_t slot);
void IO_DeleteAllVirtualKeys();

// The input block of game saves: tag 852, the virtual-key count, then each
// record. Reading refuses another tag, a count beyond the table or a short
// block (false) and then leaves the table unchanged.
void SaveState_WriteIOBlock(ITypedBuffer* buffer);
bool SaveState_ReadIOBlock(ITypedBuffer* buffer);
