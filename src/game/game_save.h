// Saving and loading the whole running game: the run globals, every global
// variable, the cameras, every live room with its instances and the input
// state, written into a script buffer one typed item after the other.
// A save is written at once; a load is only queued, and applied at the start
// of the next frame step, before input and the update. A damaged save stops
// the load where it is found; the state read before that point stays.
#pragma once

#include <cstdint>

inline constexpr int32_t kGameSaveTag = 852;

// Writes the state at the buffer's position; false for an index that names
// no buffer.
bool SaveGameState(int32_t bufferIndex);
// The state written into a new grow buffer and its bytes to the save area
// (through a temporary file, so a failed write leaves the old save whole).
// A failure is reported on the console and returns false.
bool SaveGameToFile(const char* fileName);
// Queues the load of a buffer; false (with a warning) when a file load is
// already queued or the index names no buffer.
bool QueueLoadGame(int32_t bufferIndex);
// Copies a file (save area first, then the game's files) into a new buffer
// and queues it; the buffer goes once the load is applied or refused.
bool LoadGameFromFile(const char* fileName);
// Applies a queued load; true when it succeeded.
bool ApplyQueuedLoadGame();
