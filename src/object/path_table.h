// The path table: every path of the game by index, with its name. Slots may
// be empty (deleted paths, or no record in the game data); indices are never
// reused, new paths always go at the end. Main thread only.
//
// The PATH chunk: u32 count, then one u32 file offset per slot (0: empty);
// a record holds the name's file offset, the kind, the closed flag, the
// precision, the point count and the points {x, y, speed}.
#pragma once

#include <cstdint>
#include <string>

class CPath;

// Replaces the table with the chunk's paths. False with a message in
// `error` when a record lies outside the file (the table is then empty).
bool Path_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
               std::string* error);
int32_t Path_Count();
int32_t Path_CountLive();
bool Path_Exists(int32_t index);
CPath* Path_Get(int32_t index);
// "<undefined>" for an index without a path.
const char* Path_GetName(int32_t index);
int32_t Path_Find(const char* name);
// A new empty path named "__newpath<index>"; returns its index.
int32_t Path_Add();
int32_t Path_Duplicate(int32_t index);
// Copies source into target (a new path in an empty target slot); false for
// a bad index. A path assigned to itself raises
// "ERROR: Can not assign a path to itself!".
bool Path_Assign(int32_t target, int32_t source);
bool Path_Delete(int32_t index);
void Path_FreeAll();
