// The one ini document the ini built-ins work on. Opening another closes the
// current one first; closing writes a changed document that has a file into
// the save area. A document still open at shutdown is not written.
#pragma once

#include <string>

#include "core/ini_file.h"

// The current document, or null.
IniFile* Ini_Current();
// Closes the current document and reads `name` (save area first; a missing
// file gives an empty document). An empty name changes nothing.
void Ini_Open(const char* name);
// Closes the current document and parses the text into one that has no file.
void Ini_OpenFromString(const char* text);
// Closes the current document; its rendered text, or "" when none was open.
std::string Ini_Close();
// The value text "%f" gives for a number, at full length.
std::string Ini_RealText(double value);
