#pragma once
// The string table (STRG): u32 count, then count file offsets of string
// records {u32 length, characters, 0}. String operands of the bytecode are
// indices into it. Every record is checked when the table is read.

#include <cstdint>

#include "game/game_file.h"

void GameStrings_Load(const GameChunk& chunk);
void GameStrings_Free();
uint32_t GameStrings_Count();
// Characters of string `index`; null when the index is outside the table.
const char* GameStrings_Get(uint32_t index);
