// The file-name built-ins' texts. Both '\' and '/' separate folders. Only
// filename_path and filename_dir of a bare name look at the disk: they give
// the folder where that file is found (save area first).
#pragma once

#include <string>

// After the last separator; the whole text when there is none.
std::string FileName_Name(const char* path);
// Up to and including the last separator; for a bare name the folder of the
// file found, ending in a backslash; "" when there is nothing to give.
std::string FileName_Path(const char* path);
// As FileName_Path without the final separator.
std::string FileName_Dir(const char* path);
// "X:" when the path starts with a drive letter and colon, else "".
std::string FileName_Drive(const char* path);
// From the last '.' (wherever it is) to the end; "" without one.
std::string FileName_Ext(const char* path);
// The text before the last '.' followed by ext; without a '.', the path and
// ext joined by a '.' unless ext is empty or starts with one.
std::string FileName_ChangeExt(const char* path, const char* ext);
