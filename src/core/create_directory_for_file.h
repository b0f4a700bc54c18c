// Makes sure that the folder of a file path exists.
#pragma once

// Creates every missing folder of the part of `path` before its last
// separator ('/' or '\'); a path without a separator needs nothing. True when
// the folder exists afterwards.
bool CreateDirectoryForFile(const char* path);
