// The keyboard and mouse built-in variables (mouse_x, mouse_y, mouse_button,
// mouse_lastbutton, keyboard_key, keyboard_lastkey, keyboard_lastchar,
// keyboard_string): they read and write the input values the input state
// keeps (g_InputVariables, input_state.h).
#pragma once

// The mouse and keyboard variables, in order. mouse_x and mouse_y are in
// room coordinates while a room runs (through the host's window-to-room hook).
void RegisterInputVariables();
