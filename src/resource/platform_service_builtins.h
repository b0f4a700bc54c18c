// The miscellaneous registrar's pieces that bind host services: the window
// and graphics-context handles, and the clipboard built-ins.
#pragma once

void RegisterWindowHandleFunctions();
void RegisterClipboardFunctions();
