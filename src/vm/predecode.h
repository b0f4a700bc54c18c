// Pre-decoding of word blocks for the fast run loop: one handler per
// instruction (with the specialised handlers for int-to-variable conversion,
// stores into locals and direct calls) and a pc-to-instruction table with -1
// for operand words. Tables are built once per word block and shared by all
// code objects that run in it; only the holder that built them frees them.
//
// Pre-decoding also validates the block, since its words come from outside:
// every opcode must be one the interpreter knows, every instruction with its
// operand words must lie inside the block, operands that handlers read must
// be present, and every branch must land on an instruction start or on the
// block end. A block that fails is never run.
#pragma once

#include <cstdint>

struct VMBuffer;

// Makes sure the block's tables exist and are attached to this holder.
// Returns false (building nothing) when the block is malformed.
bool PredecodeCode(VMBuffer* buffer);

// The holder that built the tables of a word block, or null.
VMBuffer* FindPredecodedCode(const uint8_t* block);

// Number of word blocks pre-decoded so far (for tests of the sharing rule).
int32_t Predecode_BlockCount();
