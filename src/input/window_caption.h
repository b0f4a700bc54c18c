// The main window's caption as the runner keeps it: UTF-8, empty until set.
// Dialogs opened by scripts take it as their title.
#pragma once

// Stores a copy of text (empty for null) and shows it as the window's title.
void Window_SetCaption(const char* text);
// Shows the stored caption as the window's title (once the window exists).
void Window_UpdateCaption();
const char* Window_GetCaption();
