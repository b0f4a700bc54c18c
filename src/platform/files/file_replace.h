// Durable whole-file replacement.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes `size` bytes to a new temporary file in the folder of `path`,
// flushes it to the disk and renames it over `path`. On any failure the
// temporary file is removed, whatever was at `path` stays as it was, and the
// result is false. An existing file's permission bits are kept; a new file
// gets the default ones.
bool PlatformFile_Replace(const char* path, const uint8_t* data, size_t size);

// Removes, anywhere below `folder`, the temporaries that replacements by
// processes no longer running left behind (an interrupted write). Files of
// other names, and temporaries of running processes, are kept.
void PlatformFile_RemoveStaleTemporaries(const char* folder);
