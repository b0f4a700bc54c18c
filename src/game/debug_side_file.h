// The debug side file beside the game file (its name with ".hvdebug"): the
// source text and line table of each code entry and the names of instances
// with creation code. Every read checks the file's bounds; a missing or
// damaged file reads as none.
#pragma once

#include <cstdint>
#include <string>

// The side file's record of a code index, or null.
const uint8_t* DebugInfo_Find(int32_t codeIndex);
// The source text and line table (count of words, then the words) of a code
// index from the side file; null / false when it has none or they do not fit.
const char* DebugInfo_Source(int32_t codeIndex);
bool DebugInfo_LineTable(int32_t codeIndex, const uint8_t** words, uint32_t* count);
// The side file's bytes as loaded (false without one).
bool DebugInfo_Image(const uint8_t** bytes, uint32_t* size);
// The name of the n-th instance with creation code (the side file's INST
// list: an entry is the offset of a u32 that is the offset of the name);
// null without a side file, past the list, for a zero entry or an offset
// outside the file.
const char* DebugInfo_InstanceName(uint32_t n);
// Reads the side file named like the game file with ".hvdebug" (ignored when
// missing or damaged).
void GameData_LoadDebugSideFile(const std::string& gamePath);
// Frees the side file (with the rest of the game data).
void DebugInfo_Free();
