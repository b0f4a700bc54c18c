// The numbered files of the file built-ins: 31 binary files and 31 text files
// open at once, in two separate tables addressed by handles 1 to 31 (0 is
// never a handle). Every file is held whole in memory (LoadSaveFile); the
// disk is written only when a file opened for writing is closed, or, for
// binary files, rewritten or still open at shutdown.
//
// Names are resolved by the save sandbox: reading prefers the save area (a
// file the game wrote shadows the shipped one), writing always goes to the
// save area. A name the sandbox refuses resolves to an empty path, which
// never opens.
//
// The open functions take a handle found free by the matching FreeHandle
// function; they return that handle, or -1 after writing their console line.
// Runtime errors (bad handles, no free handle) are the bindings' to raise.
#pragma once

#include <cstdint>
#include <string>

#include "core/load_save_file.h"

// Handles run from 1 to kFileSlotCount - 1.
constexpr int32_t kFileSlotCount = 32;

struct BinaryFileSlot {
    bool inUse = false;
    std::string name;            // resolved full path
    int32_t mode = 0;            // as the script gave it: 0 read, 1 write, 2 read and write
    LoadSaveFile* file = nullptr;
};

enum TextFileState : int32_t { TEXT_FILE_CLOSED = 0, TEXT_FILE_READING = 1, TEXT_FILE_WRITING = 2 };

struct TextFileSlot {
    int32_t state = TEXT_FILE_CLOSED;
    std::string name;            // resolved full path, or "FileFromString"
    LoadSaveFile* file = nullptr;
};

// Empties both tables. Files still held are released without being written.
void FileTables_Reset();

// ---- Binary files ----

// The lowest free binary handle, or -1 when all 31 are open.
int32_t FileBin_FreeHandle();
// Opens `name` in the free slot `handle`: mode 0 reads the file, mode 1
// starts it empty, any other mode reads it when it exists; every mode but 0
// writes it back at close. Logs "Error opening binary file %s\n" on failure.
int32_t FileBin_Open(int32_t handle, const char* name, int32_t mode);
// The slot of an open binary file, or null for a handle outside 1..31 or free.
BinaryFileSlot* FileBin_Slot(int32_t handle);
// Writes the file back and reopens it empty for writing at position 0 (mode 1).
void FileBin_Rewrite(BinaryFileSlot& slot);
// Writes the file back when it was opened for writing and frees the slot.
void FileBin_Close(BinaryFileSlot& slot);
// Positions beyond the end are allowed; negative ones become 0.
void FileBin_Seek(BinaryFileSlot& slot, int64_t position);
int64_t FileBin_Position(const BinaryFileSlot& slot);
int64_t FileBin_Size(const BinaryFileSlot& slot);
// Reads the byte at the position (modes 0 and 2); false at the end of the
// contents or in a mode that does not read.
bool FileBin_ReadByte(BinaryFileSlot& slot, int32_t* byte);
// Writes the low 8 bits at the position in modes 1 and 2; other modes ignore it.
void FileBin_WriteByte(BinaryFileSlot& slot, int32_t value);
// Shutdown: closes every binary file still open as FileBin_Close does.
void CloseAllBinaryFiles();

// ---- Text files ----

// The lowest closed text handle, or -1 when all 31 are open.
int32_t FileText_FreeHandle();
// A file for reading over the text's bytes, named "FileFromString".
int32_t FileText_OpenFromString(int32_t handle, const char* text);
// Opens for reading (a UTF-8 byte order mark is skipped); logs
// "ERROR!!! :: Failed to open file: %s\n" when it exists nowhere or fails.
int32_t FileText_OpenRead(int32_t handle, const char* name);
// Opens empty for writing in the save area.
int32_t FileText_OpenWrite(int32_t handle, const char* name);
// Opens for writing at the end of the existing contents; a file shipped only
// in the game's directory is first copied into the save area.
int32_t FileText_OpenAppend(int32_t handle, const char* name);
// The slot of a text handle in the given state, or null.
TextFileSlot* FileText_Slot(int32_t handle, int32_t state);
// Closes a text handle (written back when open for writing); a handle in
// range that is not open is left as it is. False for a handle outside 1..31.
bool FileText_Close(int32_t handle);
