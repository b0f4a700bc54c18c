// Code the tool sends to run in the game (watch expressions and breakpoint
// conditions): read from a request, linked against the runner's variable
// and function tables, and run in the context of the paused script (or,
// when no script runs, with a stand-alone instance as self and fresh locals).
//
// Every offset in a block is checked against the block: a fix-up outside it
// makes the block unusable, and the bytecode is verified before it runs
// like any loaded code.
#pragma once

#include <string>
#include <vector>

#include "net/debug_request.h"
#include "value/rvalue.h"

struct DebugCodeBlock {
    std::vector<uint8_t> code;
    std::vector<std::string> strings;
    bool valid = false;
};

// Reads one block (name, code, variable fix-ups, function fix-ups, strings,
// operand patches) and links it. Returns false, with `block.valid` clear,
// when the request is cut short or a fix-up falls outside the code.
bool Debug_ReadCodeBlock(DebugRequest& in, DebugCodeBlock& block);
// Runs a linked block (runtime errors are recorded, not shown); false, with
// the string "Unable to evaluate" as the result, when the block is not
// usable or its run raised an error.
bool Debug_RunCodeBlock(const DebugCodeBlock& block, RValue* result);
// Reads, links and runs the block at the reader (a breakpoint condition).
void Debug_ExecuteCode(DebugRequest& in, RValue* result, bool* failed);
