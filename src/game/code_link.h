#pragma once
// The code chunks of the game data: CODE (code entries and their word
// blocks), VARI (variable references) and FUNC (function references, then
// the code-locals table). Compiled code names variables and functions by
// name; each table entry gives the first place the name is used and every
// use holds the distance to the next one. Linking resolves each name to its
// id and writes the id over those words, in the image.
//
// CODE_Prepare runs before anything is linked: it checks every code entry
// and walks every word block, so that each instruction start, operand word
// and branch target is known. The chains are then followed only through
// instructions of the right kind that have not been patched yet; a chain
// that leaves the code, lands inside an instruction, meets another kind of
// instruction or comes back to a patched word fails the load.

#include <cstdint>

#include "game/game_file.h"

// Checks CODE (and the string operands against the string table, when
// `strings` is given) and publishes the entries in g_CodeChunk.
void CODE_Prepare(const GameChunk& code, int bytecodeVersion);
// Data versions below 15: rewrites every block to the current opcodes.
void RemapOldCodeChunk();

// VARI: creates the variable name tables and patches the variable references.
void LinkVariables(const GameChunk& vari);
// FUNC: patches the function references, then reads the code-locals table.
void LinkFunctions(const GameChunk& func);

// After linking: every call instruction must have received a function id
// (a call left out of every chain would call whatever its distance names).
void CODE_CheckCallsLinked();

// Counts from the VARI head.
struct VariableCounts {
    uint32_t globals = 0;
    uint32_t instances = 0;
    uint32_t locals = 0;
};
extern VariableCounts g_VariableCounts;

// Forgets the code description (the image is going away).
void CodeLink_Free();
