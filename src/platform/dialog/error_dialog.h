// The runtime error dialog: caption "Code Error", the error text, and the
// buttons "Copy" (puts the text on the clipboard), "Clear" (empties the text),
// "Abort" and "Ignore" (offered only when the error can be ignored).
// ErrorDialog_Show returns true when the player chose Abort.
// The SDL back-end shows a message box; the headless back-end writes the
// text to standard error and answers with the default button (Ignore when
// offered, else Abort).
#pragma once

bool ErrorDialog_Show(const char* text, bool canIgnore);
bool ErrorDialog_ShowHeadless(const char* text, bool canIgnore);
