// Hooks of the branch and break handlers: the window message pump that
// every 4096th branch runs, and the debugger's breakpoint pause; and the
// with-block records of pushenv/popenv as the frame's stack holds them.
#pragma once

#include <cstdint>

struct VMExecContext;
class ScriptObject;

// Runs the window message pump; installed by the main loop.
extern void (*g_VMProcessMessages)();
// Called when a breakpoint word is reached: decides whether to stop, pauses
// and restores the original instruction word; installed by the debugger.
extern void (*g_VMBreakpointHit)(VMExecContext* ctx);
// The arrays that element references on the stack point into (made by
// pushac, kept by savearef): `add` is called for each one held.
void VM_HeldArrays(void (*add)(ScriptObject* array));

// The bytes of the with-block record that ends just under `end` (read from
// its end up) and the release of what it holds, for code that stops inside
// the block: the instances left to visit of a block over more than two.
int32_t VM_WithRecordWidth(const uint8_t* end);
void VM_ReleaseWithRecord(const uint8_t* end);
// The self and other that record saved when its block began.
void VM_WithRecordSaved(const uint8_t* end, ScriptObject** self, ScriptObject** other);
