// Source lines and script call stacks from the debug side file: a code
// object's line table maps pcs (ascending) to code-point positions in its
// source text. LookupSourceLine gives the line number of a position
// (following "#line" directives), GetSourceLineText the line's text, and
// GetCallstackText / debug_get_callstack the call stack of every running
// context, innermost first.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct VMBuffer;

struct LineEntry {
    uint32_t pc;
    uint32_t position;
};

// The last pair of the table whose pc is at or below pc; false when none.
bool FindLineEntry(const VMBuffer* lineTable, int32_t pc, LineEntry* entry);

// Line number of an entry's position (-1 without an entry). When fileName is
// given and the line follows a "#line" directive, *fileName receives a heap
// copy of the directive's file name (freed with MemoryManager::Free).
int32_t LookupSourceLine(const LineEntry* entry, const char* source, char** fileName);
// The entry's source line as UTF-8 in a 256-byte buffer valid until the next
// call; "<unknown source line>" without an entry.
const char* GetSourceLineText(const LineEntry* entry, const char* source);
// Line of a pc in a line table and source text (-1 without a table or entry).
int32_t LineOfPc(const VMBuffer* lineTable, const char* source, int32_t pc);
// Drops the line indexes made of source texts, which are kept by the texts'
// addresses: their owner calls it before it frees or replaces the texts, so
// that another text at a reused address gets an index of its own.
void DebugLines_ForgetSources();

// The call stack as a new heap text (MemoryManager::Free).
char* GetCallstackText();

// The crash handler's view of the call stack: the code name of every
// position, innermost first, one a line, then "Failing function is" and the
// running code's name. Writes with write(2) only and allocates nothing, so a
// signal handler may call it.
void WriteCallstackNames(int fd);

// Frames over every running context: sum of (call depth + 1).
int32_t RunningFrameCount();

void F_debug_get_callstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
