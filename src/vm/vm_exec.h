// Running compiled code: ExecuteCode (entry from native code), the fast and
// the debugger run loops, script calls inside a context (CallScript and
// PopCallFrame) and native-to-script calls (CallFunctionByIndex).
//
// Each ExecuteCode call owns one value-stack chunk and one VMExecContext;
// contexts nest when native code runs script code while script code runs.
// Script-to-script calls push frames in the same context, so deep
// script recursion grows the chunk (bounded, see vm_stack.h), never the
// native stack. Nested ExecuteCode calls check the remaining native stack on
// entry and raise a script error instead of overflowing it.
#pragma once

#include <cstdint>

#include "value/runtime_error.h"
#include "vm/code.h"
#include "vm/vm_context.h"

struct CScript;

// Runs a code object to completion and leaves its value in result (when
// result is not null). self/other may be null; locals may be supplied (it is
// then not freed); args holds argc values and receives stores into arguments.
void ExecuteCode(CCode* code, ScriptObject* self, ScriptObject* other, RValue* result, ScriptObject* locals,
                 int32_t argc, RValue* args);

// Runs code after code on one context, each as ExecuteCode runs it with no
// Locals and the current arguments, for callers that run many short codes
// in a row (an event pass): the context, its stack chunk and the native
// stack check are made once, at the first code, which must be run at the
// native stack depth of all the others. Code with arguments to take, or
// run under a debugger, call tracing or the profiler, goes through
// ExecuteCode. Close (or the runner's end) returns the chunk.
struct VMRunner {
  VMExecContext ctx;
  // The code the runner last entered at its verified entry, and the index
  // of that entry's instruction in the tables the context then took.
  const CCode* entered = nullptr;
  int32_t entryIndex = 0;
  VMRunner() = default;
  VMRunner(const VMRunner&) = delete;
  VMRunner& operator=(const VMRunner&) = delete;
  ~VMRunner();
};
void VMRunner_Run(VMRunner* runner, CCode* code, ScriptObject* self, ScriptObject* other, RValue* result);
void VMRunner_Close(VMRunner* runner);
inline VMRunner::~VMRunner() { VMRunner_Close(this); }

// Runs a code object (kinds 1 and 2), or copies its constant (kind 3) into
// result. Always true. Without a runner, bytecode runs with `argc` values
// at `args`; with one, on the runner's context (VMRunner_Run) with the
// arguments of the innermost running call.
inline bool Code_ExecuteWith(CInstance* self, CInstance* other, CCode* code, RValue* result, VMRunner* runner,
                             int32_t argc, RValue* args) {
  if (!g_CodeExecutionEnabled || !code) return true;
  RuntimeErrorRaised = false;
  if (code->m_kind == CODE_KIND_BYTECODE || code->m_kind == CODE_KIND_BYTECODE2) {
    if (!code->m_pVM || code->m_pVM->m_size <= 0) return true;
    if (runner)
      VMRunner_Run(runner, code, reinterpret_cast<ScriptObject*>(self), reinterpret_cast<ScriptObject*>(other), result);
    else
      ExecuteCode(code, reinterpret_cast<ScriptObject*>(self), reinterpret_cast<ScriptObject*>(other), result, nullptr,
                  argc, args);
  } else if (code->m_kind == CODE_KIND_CONSTANT && result) {
    AssignRValue(result, &code->m_value);
  }
  return true;
}

// The same with the arguments of the innermost running call.
inline bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, VMRunner* runner = nullptr) {
  return Code_ExecuteWith(self, other, code, result, runner, VM_CurrentArgCount(), VM_CurrentArgs());
}

// Pushes a frame for a call of a script record inside the running context.
uint8_t* CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExecContext* ctx, ScriptObject* locals);
// Same for a code object (scripts and method values end here).
uint8_t* CallCode(CCode* code, int32_t argc, uint8_t* sp, VMExecContext* ctx, ScriptObject* locals);
// Returns from the current frame; returns the stack top just above the
// popped argument area.
uint8_t* PopCallFrame(uint8_t* sp, VMExecContext* ctx);

// Calls a function index (built-in, script id, method value) from native
// code with argc values; the result lands in result.
RValue* CallFunctionByIndex(ScriptObject* self, ScriptObject* other, RValue* result, int32_t argc,
                            const RValue* callee, RValue* args);

// Run loops.
void RunLoopFast(VMExecContext* ctx, RValue* result);
void RunLoopDebug(VMExecContext* ctx, RValue* result, bool freeLocalsOnExit);

// Set when a debugger is attached: ExecuteCode then uses the debugger loop.
extern bool g_DebuggerAttached;
// Set to run every code on the debugger loop's way without a debugger: each
// instruction is decoded as it comes and run by its general handler, so no
// pre-decoded handler, inline case or cached slot of the fast loop is used.
// A wrong result that changes with it comes from a fast path.
extern bool g_VMFastPathsOff;
// The debugger's per-instruction hook (step check, breakpoint requests); it
// returns true to stop at the instruction about to run.
extern bool (*g_DebuggerStepCheck)(VMExecContext* ctx);

// The remote debugger's service tick. Once the game has started, the
// debugger loop counts instructions and, every 20001 of them, runs the tick
// when at least 0.5 s have passed since the debugger was last serviced.
// The tick is null while no debugger side is installed.
extern void (*g_DebuggerTick)();
extern int64_t g_DebuggerLastServiceTime;  // microseconds (Timing_Time)
extern bool g_VMGameStarted;               // set once the game's main loop starts
inline constexpr uint32_t kDebuggerTickInstructions = 20000;
inline constexpr int64_t kDebuggerTickInterval = 500000;

// Bytes of native stack that must remain for a nested ExecuteCode.
inline constexpr size_t kNativeStackReserve = 256 * 1024;
// Notes the calling thread's native stack bounds, which the guard of nested
// code reads; a thread's first code run notes them otherwise. On the main
// thread the system finds them in its list of the process's mappings, whose
// reading grows with every library loaded.
void VM_NoteNativeStack();
// The calling thread's native stack: its lowest usable address and the
// address just past its top (both 0 when the system does not tell).
struct VMNativeStack {
  uintptr_t low = 0;
  uintptr_t high = 0;
};
VMNativeStack VM_NativeStack();
