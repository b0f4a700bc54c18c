// Dialogs the engine draws in the game window. Modal ones, for what a button
// box cannot ask: a line of text, a user name and password, and the open and
// save file dialogs (a folder's entries under the chosen file type's
// patterns, a name field and the file types offered; a save asks before it
// replaces a file). Each runs its own loop until it is answered: it takes
// the window system's events (typed text, Backspace, Tab to the next field,
// Up and Down in the file list or through the file types, Return for OK or
// Yes, Escape for Cancel or No, clicks on fields, entries, the file type and
// buttons), also those the game's pump gets while it runs, draws itself over
// the last frame and presents. Closing the window cancels the dialog and
// reports it.
// Modeless ones (a message, a question, a line of text, a login) stay on
// screen while the game runs: they take the keyboard and the clicks on them
// and are drawn over every frame until answered.
#pragma once

#include "platform/dialog/modal_dialog.h"

// The dialogs of a run with a window: the system's button boxes for
// messages and questions, the drawn dialogs for the rest. Without a
// graphics device nothing can be drawn, and a drawn dialog answers as a
// headless one does. `windowClosed` runs when the window is closed while a
// drawn dialog is up.
const DialogBackend& DialogBackend_Windowed(void (*windowClosed)());
