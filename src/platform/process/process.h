// Process-level services of the host: the executable's path, absolute paths,
// file probes and the current directory's listing.
#pragma once

#include <string>
#include <vector>

// Full path of the running executable ("" when it cannot be read).
const std::string& Process_ExecutablePath();

// Directory of the running executable, with a trailing separator.
std::string Process_ExecutableDirectory();

// Absolute, lexically normalised form of `path` (relative to the current directory).
std::string Process_AbsolutePath(const std::string& path);

// True when `path` names a regular file that can be opened for reading.
bool Process_FileReadable(const std::string& path);

// Plain, visible, writable files of the current directory whose names hold
// `marker` (no directories, no hidden files, no read-only files). Only the
// names that hold it are looked up, so a large directory costs its listing.
std::vector<std::string> Process_ListMovableFiles(char marker);

// Creates one directory (an existing one is fine). Returns false on failure.
bool Process_MakeDirectory(const std::string& path);

// Renames `from` to `to` unless `to` already exists. Returns false on failure.
bool Process_RenameNoReplace(const std::string& from, const std::string& to);

// Opens a URL or file URI in the user's default browser through "xdg-open"
// (looked up on PATH; the URL is passed as one argument, never through a
// shell). True when the opener was started; it is not waited for.
bool Process_OpenUrl(const std::string& url);

// Stops in a native debugger that traces the process (a trap it catches);
// false, with nothing done, when no debugger is attached.
bool Process_BreakIntoDebugger();
