#pragma once
// Loading the game data: the pre-scan (the chunks that the built-in
// registration and the bytecode depend on) and the processing of every chunk
// in file order, each handed to the reader of its owner. Chunks whose owner
// is not part of the runner yet are kept (tag, payload) for that owner.
//
// Both steps check the image before they read it; on bad data they print one
// message naming the chunk and what is wrong, keep it in GameData_LastError
// and return false.

#include <cstdint>
#include <string>

#include "game/game_file.h"
#include "vm/bytecode.h"

// The built-in registrars of every group, run by the header step of the
// pre-scan; installed by the runner's start-up (null: nothing to register).
extern void (*g_RegisterAllFunctions)();

bool WadPrescan();
bool ProcessChunks(uint8_t* image, uint32_t size);

// Reads the chunks whose readers need neither the window nor the graphics
// device on a job of the pool while the window opens; call it after the
// pre-scan, once the chunk readers are installed. ProcessChunks then writes
// their lines and reports their failure in file order, as if it had read
// them itself. Nothing without a job pool.
void GameData_StartReadAhead();
// Waits for a read-ahead that ProcessChunks did not take (a start-up that
// stopped before the chunks were processed) and drops what it found.
void GameData_FinishReadAhead();

// Readers of the chunks whose owners live outside this library (objects,
// rooms, sprites, sounds...), installed by the runner's start-up. A reader
// returns false with a message in `error` when the chunk is damaged; the load
// then fails naming the chunk. Chunks of such owners without a reader are
// kept for them.
using ChunkReaderFn = bool (*)(const GameChunk& chunk, std::string& error);
void GameData_SetChunkReader(uint32_t tag, ChunkReaderFn reader);

// Reader of the extension chunk (EXTN), run by the pre-scan when it meets the
// chunk so that extension functions are bound before code is linked;
// installed by the runner's start-up (null: the chunk is only kept).
extern ChunkReaderFn g_PrescanExtensionReader;

// A chunk kept for an owner that reads it later; null when the file has none.
const GameChunk* GameData_KeptChunk(uint32_t tag);

// Debug side file: the record of a code index, or null.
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

// Names for the instruction listing of loaded code.
ListingNames GameData_ListingNames();

// Frees everything the load made from the image, then the image itself.
void FreeGameData();
