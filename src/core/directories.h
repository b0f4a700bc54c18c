// Directory operations, the current directory and environment variables.
// Paths are UTF-8 with '/' separators. Returned texts are blocks of the
// memory manager that the caller releases with MemoryManager::Free.
// Nothing here reports errors; results say what happened.
#pragma once

// True when the path names an existing directory.
bool DirectoryExists(const char* path);
// True when the path names an existing entry that is neither a directory
// nor a device.
bool FileExists(const char* path);
// Nonzero when the one directory was created (its parent must exist).
int CreateDirectoryUTF8(const char* path);
// Creates the directory with every missing parent. A trailing '/' is removed
// from the caller's text. A relative path without any separator fails.
bool CreateDirectoryTree(char* path);
// Removes the directory and everything below it, read-only entries too.
// Symbolic links are removed, never followed (a link given as the path is
// refused). Stops at the first entry that cannot be removed and returns 0.
int DeleteDirectoryTree(const char* path);
// 0 on success.
int RenameFileUTF8(const char* oldPath, const char* newPath);

char* GetCurrentDirectoryUTF8();
// Null when the variable is not set.
char* GetEnvironmentVariableUTF8(const char* name);

// The temporary directory: $TMPDIR, else $TMP, else $TEMP, else "/tmp"
// (unset and empty variables are skipped); no separator is appended.
void InitTempDirectory();
// The text InitTempDirectory chose ("" before it ran); temp_directory reads it.
const char* GetTempDirectory();
