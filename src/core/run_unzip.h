// Run_Unzip: extracts every file of a ZIP archive into a destination folder
// through the save area (missing folders are created). Entries are written
// only inside the destination: a name that is absolute, names a drive or
// climbs with ".." is refused, and so is an entry larger than
// kUnzipMaxEntryBytes or one that cannot be read in full. Empty entries and
// folder entries write nothing. The result is the archive's entry count (0
// when it does not open).
#pragma once

#include <cstdint>

inline constexpr uint64_t kUnzipMaxEntryBytes = 256ull * 1024 * 1024;

int32_t Run_Unzip(const char* archivePath, const char* destination);
