// The input passes of the update stage: this frame's keyboard and mouse
// state (and the legacy joysticks) become keyboard, key press, key release
// and mouse events. Local mouse events reach only the instances under the
// mouse; mouse enter and leave follow each instance's mouse-over state.
#pragma once

void HandleKeyboard();
void HandleMouse();
void HandleJoystick();
// Notes which of the two legacy joysticks are there (nothing when no
// object has a joystick event).
void DetectJoysticks();
