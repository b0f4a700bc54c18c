// Whole-file and directory operations of the file built-ins, archive
// extraction and environment variables.
//
// Every name passes through the save sandbox: the save-area path (relative
// names land in the per-user save area; a refused name gives an empty path)
// and the read path (relative names land in the game's directory). Operations
// that change the disk act on the save area only.
#pragma once

#include <cstdint>
#include <string>

// The path a name is read from: its save-area path when a file exists there,
// else its read path when a file exists there; otherwise the save-area path
// when `orSavePath`, else "".
std::string File_SourcePath(const char* name, bool orSavePath);

// True when a file opens for reading at the read path or the save-area path.
bool File_Exists(const char* name);
// Deletes the save-area file of the name; false when there is none or the
// delete fails. Files shipped in the game's directory are never touched.
bool File_Delete(const char* name);
// Moves a save-area file to another save-area name; false when the source is
// not there, the target already exists or the move fails.
bool File_Rename(const char* from, const char* to);
// Copies a file (looked up save area first) into the save area under `to`,
// replacing it. 0, or -1 after "Unable to open source file %s\n" or "Unable
// to open destination file %s\n" on the console.
int32_t File_Copy(const char* from, const char* to);

bool Directory_Exists(const char* name);
// Creates the save-area directory with its missing parents; true when it
// exists afterwards.
bool Directory_Create(const char* name);
// Removes the save-area directory and everything in it.
void Directory_Destroy(const char* name);

// The file attribute bits of an entry: 0x01 read-only (the owner may not
// write), 0x02 hidden (the name starts with a dot), 0x10 directory, 0x20
// archive (every entry that is not a directory); -1 when it does not exist.
int32_t File_AttributesOfPath(const char* path);
// attributes AND the bits of the name's save-area entry (else of its read
// entry) AND 0x37; 0 when it exists nowhere.
int32_t File_Attributes(const char* name, int32_t attributes);

// Extracts an archive (looked up save area first) into a save-area directory;
// the archive's entry count, 0 when it does not open.
int32_t File_ZipUnzip(const char* archive, const char* directory);

// "" when the variable is not set.
std::string Environment_GetVariable(const char* name);
