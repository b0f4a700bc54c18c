// The system clipboard's text (UTF-8), through the window system.
#pragma once

#include <string>

bool Clipboard_HasText();
// Empty when the clipboard holds no text.
std::string Clipboard_GetText();
// An empty text empties the clipboard.
void Clipboard_SetText(const std::string& text);
