// The save sandbox: every file name that comes from the game is turned into a
// full path by one of two resolvers before it is opened.
//
// Reading is confined to the game's directory, writing to the per-user save
// directory ($XDG_DATA_HOME/<game name>/, or $XDG_CONFIG_HOME/<game name>/ for
// games that ask for the roaming folder). Two lists of extra locations, filled
// by extensions and the file dialogs, widen both; a game option switches the
// confinement off.
//
// Names are read with '\' as '/', made absolute against the current directory
// and normalised lexically ("." and ".." removed, repeated separators joined)
// before any test, so a ".." can never climb out of a directory that a prefix
// test accepted. A directory prefix matches only at a separator. A save path
// whose existing part leads out of the save directory through a symbolic link
// is refused. Results longer than LOADSAVE_PATH_MAX - 1 bytes are refused.
//
// A refused read gives an empty path quietly; a refused write gives an empty
// path and logs "Error! not allowing file operation with filename '%s'.\n".
#pragma once

#include <cstdint>
#include <string>

// Size of the destination buffers of the resolvers, terminator included.
constexpr int32_t LOADSAVE_PATH_MAX = 2048;

// ---- File-area settings, set by the game loader ----

// The game data file's path: fixes the game directory and the working
// directory (both the file's folder with a trailing '/').
void LoadSave_SetGameFile(const char* gameFilePath);
// The game's name, which names the save directory; empties the cached save
// directory so that the next use computes it again. `roaming` picks
// $XDG_CONFIG_HOME instead of $XDG_DATA_HOME (bit 0x2000 of the header flags).
void LoadSave_SetGameName(const char* gameName, bool roaming);
// The game option that switches the sandbox off (both resolvers accept any path).
void LoadSave_SetSandboxDisabled(bool disabled);

// The game directory with a trailing '/', or empty before the game file is set.
const std::string& GetGameDirectory();
// The value of `working_directory`: the same folder as the game directory.
const std::string& GetWorkingDirectory();
// The save directory with a trailing '/', computed on first use; empty while
// it cannot be determined (no game name, or no home folder).
const std::string& SavePrePend();

// ---- Extra locations ----

struct AllowedLocation {
    AllowedLocation* next;
    std::string path;   // normalised absolute path
    bool isDirectory;   // the directory and everything below it, or one file
};

// Adds a location at the head of the readable or writable list. Locations
// are never removed.
void LoadSave_AddReadableLocation(const char* path, bool isDirectory);
void LoadSave_AddWritableLocation(const char* path, bool isDirectory);
// The heads of the two lists (newest first).
const AllowedLocation* LoadSave_ReadableLocations();
const AllowedLocation* LoadSave_WritableLocations();
// Whether a location of the list covers the normalised absolute path: a
// directory the path itself and everything below it (a prefix counts only
// up to a separator), a file the same path. File names on this system are
// case-sensitive, and so is the match. With directoriesOnly, file
// locations are left out.
bool LoadSave_ListCovers(const AllowedLocation* head, const std::string& path, bool directoriesOnly);

// ---- Resolvers ----

// Full path for reading `name` into `destination` (LOADSAVE_PATH_MAX bytes);
// empty when reading there is not allowed. Returns -1 for a null name, else 0.
int32_t LoadSave_ResolveReadPath(char* destination, const char* name);
// Full path for writing `name` inside the save area; empty (and the error
// line) when writing there is not allowed. Returns -1 for a null or empty
// name, else 0.
int32_t LoadSave_ResolveSavePath(char* destination, const char* name);

// The same resolutions as texts.
std::string LoadSave_ReadPath(const char* name);
std::string LoadSave_SavePath(const char* name);

// Makes `path` absolute against the current directory and normalises it
// lexically ('\' read as '/'; "." and ".." and repeated separators removed;
// no trailing separator except for the root). Empty for an empty path.
std::string LoadSave_FullPath(const std::string& path);

// Forgets every setting, cache and extra location (a game switch in tests).
void LoadSave_Reset();
