// Native libraries named by the game's build settings.
#pragma once

// Loads the library `file` and calls its "PreGraphicsInitialisation" export
// with `argument`, before the window and graphics exist.
void Extension_PreGraphicsInit(const char* file, const char* argument);
