// The main window's caption as the runner keeps it: UTF-8, empty until set.
// Dialogs opened by scripts take it as their title.
#pragma once

// Stores a copy of text (empty for null).
void Window_SetCaption(const char* text);
const char* Window_GetCaption();
