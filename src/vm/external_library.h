// Native libraries named by the game's build settings (options.ini).
#pragma once

// Takes the first of the '|'-separated library names in `file` that exists
// (game folder, then save area), loads it and calls its
// "PreGraphicsInitialisation" export with `argument`, before the window and
// graphics exist. The export is not entered in the external-function list.
void Extension_PreGraphicsInit(const char* file, const char* argument);
