// The open and save file dialogs of the scripts. The filter is a "|"-separated
// list of description and pattern pairs ("Images|*.png|All files|*.*"); any
// argument may be null. The default file name is kept to 259 bytes. The save
// dialog proposes as extension the text after the first "." that follows the
// first "|" of the filter, up to the next "|". Each returns the chosen path,
// or an empty text when the dialog was cancelled.
#pragma once

#include <string>

std::string ShowOpenFileDialog(const char* filter, const char* fileName, const char* directory, const char* title);
std::string ShowSaveFileDialog(const char* filter, const char* fileName, const char* directory, const char* title);
