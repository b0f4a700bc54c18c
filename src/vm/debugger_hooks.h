// The interpreter's side of the remote debugger: a table of at most 256
// breakpoints that patch code words with the break word (saving the words
// they replace), and the step check that the debugger run loop runs before
// each instruction. Breakpoints are accepted only at instruction starts of
// loaded code.
#pragma once

#include <cstdint>

struct VMExecContext;

inline constexpr int kBreakpointSlots = 256;
inline constexpr uint32_t kBreakpointWord = 0xFFFF0000u;

struct Breakpoint {
    uint32_t savedWord;
    uint32_t* address;  // all ones: a free entry
    int32_t conditionLength;
    const uint8_t* condition;
};

// Adds a breakpoint (an address already present is left unchanged); false
// when the address is not an instruction start of loaded code or no entry is free.
bool Breakpoints_Add(uint32_t* address, int32_t conditionLength, const uint8_t* condition);
Breakpoint* Breakpoints_Find(const uint32_t* address);
void Breakpoints_Remove(const uint32_t* address);
// Frees all entries and zeroes the debugger loop's instruction counter.
void Breakpoints_Clear();
// Writes the break word over every registered code word (unless suspended).
void RearmBreakpoints();
// Writes every registered entry's saved word back.
void Breakpoints_Restore();
extern bool g_BreakpointsSuspended;
// The debugger loop's instruction counter.
extern uint32_t g_DebugInstructionCount;

// Step modes: -1 none; 0 stop at the next new line; 1 step over (not
// deeper than where the step began); 2 step out of the current source.
struct StepState {
    int32_t mode = -1;
    const char* source = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
    bool breakRequested = false;
};
extern StepState g_StepState;

// Records the current line, source and depth and the mode.
void Debug_BeginStep(const VMExecContext* ctx, int32_t mode);
// True when the debugger loop should stop before the instruction at ctx->pc.
bool Debug_StepCheck(VMExecContext* ctx);
