// Linked programs kept on disk between runs, in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache, then zandrik/programs): loading a
// driver's binary of a program skips its compiler, whose set-up on the first
// compile of a process costs more than a trivial game's whole first frame.
// A program is found by a key text that holds everything its binary depends
// on (driver, sources, bindings); an entry whose key differs is not used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The binary kept under `key` and its driver format; false when there is
// none or the cache folder cannot be found.
bool GpuProgramStore_Read(const std::string& key, uint32_t* format, std::vector<uint8_t>* binary);
// Keeps `binary` under `key`, replacing any entry of the same file; a failure
// leaves nothing behind and is not reported.
void GpuProgramStore_Write(const std::string& key, uint32_t format, const std::vector<uint8_t>& binary);
