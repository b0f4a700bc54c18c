// Whole-file input and output on resolved paths, existence tests, deletion,
// the in-memory file that the text and binary file built-ins work on, and a
// whole-file read that runs on the worker pool.
//
// Reads accept a case-insensitive match of the file name in the same folder
// when the exact name is not found (games made on Windows get case wrong).
// Whole-file writes go to a temporary file in the same folder that replaces
// the old file only once every byte has been written and flushed, so a failed
// or short write leaves the previous file as it was and reports false.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads the whole file at a resolved path into a new MemoryManager block of
// size + 1 bytes ending in a NUL; the size (without the NUL) goes to `size`
// when given. Null when the file does not open or is larger than 2 GB - 2.
// The caller releases the block with MemoryManager::Free.
uint8_t* LoadSave_ReadFile(const char* path, int32_t* size = nullptr);

// Writes `size` bytes under `name` (unresolved; the save resolution applies),
// creating the missing folders. True only when every byte reached the file.
bool LoadSave_WriteFile(const char* name, const void* data, int32_t size);

// True when the resolved path opens for reading.
bool LoadSave_Exists(const char* path);
// LoadSave_Exists of the read resolution / of the save resolution of a name.
bool LoadSave_ExistsForRead(const char* name);
bool LoadSave_ExistsInSaveArea(const char* name);
// Deletes the file at the save resolution of `name`; true when it was deleted.
bool LoadSave_Delete(const char* name);

// fopen of a UTF-8 path; modes that read accept a case-insensitive match.
FILE* fopen_utf8(const char* path, const char* mode);

// The in-memory file: the whole contents, a position and the used size.
struct LoadSaveFile {
    std::vector<uint8_t> bytes; // the buffer; its size is the buffer size
    size_t position = 0;
    size_t used = 0;            // bytes that belong to the file
    bool textMode = false;      // the mode held 't'
    bool writeBack = false;     // written back under writeBackName on close
    char* writeBackName = nullptr;
};

// Opens `name` (unresolved) with a stdio-like mode: 'r' or 'a' read the file
// (read resolution first, then the save area), 'w', 'a' or '+' write it back
// on close, 'a' starts at the end, 't' skips a UTF-8 byte order mark.
// Null when nothing was read and the mode does not write.
LoadSaveFile* LoadSave_fopen(const char* name, const char* mode);
// Writes the file back when it was opened for writing, then frees it.
// Returns false when the write-back failed.
bool LoadSave_fclose(LoadSaveFile* file);
// Writes `count` bytes at the position, growing the buffer; returns count.
size_t LoadSave_fwrite(LoadSaveFile* file, const void* data, size_t count);
// Writes a text at the position with every line feed that has no carriage
// return before it written as CR LF; returns the number of bytes written.
size_t LoadSave_fputs(LoadSaveFile* file, const char* text);

// A whole-file read handed to the worker pool: the submitter resolves the
// name, creates the record with `new` and submits Run with the record
// (JobManager::Submit); a refused submission leaves the record to it.
struct ReadFileJob {
    std::string path; // a resolved path
    void (*callback)(uint8_t* data, int32_t size, void* user);
    void* user;

    // The job body: reads the file and calls callback(data or null, size,
    // user); the size is 0 when the file did not open and the callback owns
    // the data. Then deletes the record.
    static void Run(void* job);
};
