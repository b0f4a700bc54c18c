// Reading and writing the text of an in-memory file at its position, for the
// text-file built-ins. The file's size is its used byte count; reads never
// look past it. Positions may run past the end: a read there yields nothing
// and moves the position one byte further.
#pragma once

#include <string>

#include "core/load_save_file.h"

// True when the position is at or past the end.
bool TextFile_Eof(const LoadSaveFile& file);
// True at the end or when the next byte is a CR or an LF (not consumed).
bool TextFile_Eoln(const LoadSaveFile& file);
// The rest of the line without its line end, which stays unread; bytes 0xFF
// are dropped.
std::string TextFile_ReadString(LoadSaveFile& file);
// The rest of the line with its line end (up to and including an LF).
std::string TextFile_ReadLine(LoadSaveFile& file);
// Skips white space (line ends too) and parses a number in the "C" locale;
// 0 with the position after the white space when no number starts there.
double TextFile_ReadReal(LoadSaveFile& file);
// Writes the text with every bare LF written as CR LF.
void TextFile_WriteString(LoadSaveFile& file, const char* text);
// Writes the number as "%g " (six significant digits and a space).
void TextFile_WriteReal(LoadSaveFile& file, double value);
