// The keyboard and mouse built-in variables (mouse_x, mouse_y, mouse_button,
// mouse_lastbutton, keyboard_key, keyboard_lastkey, keyboard_lastchar,
// keyboard_string) and the input values behind them, which the input state
// keeps (input_state.h) and the variables read and write.
#pragma once

#include <cstdint>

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

// The mouse and keyboard variables, in order. mouse_x and mouse_y are in
// room coordinates while a room runs (through the host's window-to-room hook).
void RegisterInputVariables();
