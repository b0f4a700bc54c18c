// Modal dialogs the engine draws in the game window, for what a button box
// cannot ask: a line of text, a user name and password, and the open and
// save file dialogs (a folder's entries under the first filter's patterns
// and a name field). Each dialog runs its own loop until it is answered: it
// takes the window system's events (typed text, Backspace, Tab to the next
// field, Up and Down in the file list, Return for OK, Escape for Cancel,
// clicks on fields, entries and buttons), draws itself over the last frame
// and presents. Closing the window cancels the dialog and reports it.
#pragma once

#include "platform/dialog/modal_dialog.h"

// The dialogs of a run with a window: the system's button boxes for
// messages and questions, the drawn dialogs for the rest. Without a
// graphics device nothing can be drawn, and a drawn dialog answers as a
// headless one does. `windowClosed` runs when the window is closed while a
// drawn dialog is up.
const DialogBackend& DialogBackend_Windowed(void (*windowClosed)());
