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

// Names for the instruction listing of loaded code.
ListingNames GameData_ListingNames();

// Frees everything the load made from the image, then the image itself.
void FreeGameData();
