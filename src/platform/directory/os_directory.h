// File-system entries and directories, for the engine's directory helpers.
// Paths are UTF-8 and passed to the system unchanged.
#pragma once

#include <string>
#include <vector>

enum class OsEntryKind { None, Directory, File, Device, Link };

// Kind of the entry at `path`; with followLinks false a symbolic link is
// reported as Link instead of what it points at.
OsEntryKind OsDirectory_EntryKind(const char* path, bool followLinks);

bool OsDirectory_Create(const char* path);
bool OsDirectory_Remove(const char* path);
bool OsDirectory_RemoveFile(const char* path);
// Gives the owner write permission (and search permission for directories).
bool OsDirectory_MakeWritable(const char* path);
// True when the entry exists and its owner may not write to it.
bool OsDirectory_IsReadOnly(const char* path);
// 0 on success, like the C library's rename.
int OsDirectory_Rename(const char* from, const char* to);
// Empty when it cannot be read.
std::string OsDirectory_Current();
// Names of the entries of a directory, without "." and "..". False when the
// directory cannot be listed or the listing fails part-way.
bool OsDirectory_List(const char* path, std::vector<std::string>& names);
