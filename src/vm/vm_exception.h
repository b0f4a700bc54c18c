// Script exceptions: try records on call frames, the pending exception and
// the unwinding search that finds the catching try across nested running
// contexts, resumption of the target context's run loop at its catch or
// finally code, the exception object made for runtime errors, and the last
// stop of an exception that no try caught.
//
// A try record belongs to the frame that was current when "@@try_hook@@"
// ran; "@@try_unhook@@" or returning from that frame frees it. A handler
// never catches its own throw: resuming at a catch leaves the record with
// only its finally, resuming at a finally leaves it spent, until the
// handler's code unhooks it.
//
// A try that begins while an exception unwinds (inside finally code)
// suspends that exception: nothing is pending while the try runs, so a
// finally of its own that the body reaches normally does not rethrow it.
// When the try is over the suspended exception is pending again for the
// enclosing finally code to go on with: after its catch, at its unhook (a
// try without finally), at the end of its finally code, or when its frame
// returns. An exception thrown out of the try replaces it.
#pragma once

#include <cstdint>

#include "value/rvalue.h"
#include "vm/vm_context.h"

struct HVQESException;

struct TryRecord {
    TryRecord* next;
    ScriptObject* self;
    ScriptObject* other;
    int32_t stackPosition;  // offset from the chunk top
    int32_t catchPc;
    int32_t finallyPc;
    int32_t argCount;
    int32_t argsPosition;   // offset from the chunk top
    bool hasFinally;        // the try has finally code
    bool awaitsFinally;     // unhooked, its finally code runs: kept for the suspended exception
    int32_t finallysInside; // while it awaits: tries with finally code begun in its finally code whose
                            // ends are still to come (their "@@finish_finally@@" is not this one's)
    bool holdsSuspended;    // an exception was unwinding when the try began
    RValue suspended;       // that exception
};

// The value being thrown and the thrown flag (set by a throw, cleared by
// "@@finish_catch@@"); the pending-unwind flag is ScriptUnwindPending.
extern RValue g_PendingException;
extern bool g_ExceptionThrown;

// Pushes a try record on the current frame; stackTop is where the stack top
// stands once the hook's arguments are popped, so that the value a handler
// receives takes the place of the hook's result.
void VM_PushTryRecord(VMExecContext* ctx, int32_t catchPc, int32_t finallyPc, const uint8_t* stackTop);
// Pops the newest record of the current frame, restoring self and other.
void VM_PopTryRecord(VMExecContext* ctx);
// Frees every record of the frame at fp (the frame returns).
void VM_FreeTryRecords(uint8_t* fp);
// The end of finally code ("@@finish_finally@@"): true when an exception
// was thrown and the unwinding goes on; otherwise a suspended exception of
// the try whose finally this is becomes pending again.
bool VM_FinishFinally();

// Value-stack position of the arguments of the built-in being called by the interpreter.
extern uint8_t* g_BuiltinCallArgs;

// Makes value the pending exception and runs the unwinding search.
void ThrowScriptValue(const RValue* value);
// Runs the unwinding search again for the pending exception.
void VM_Unwind();
// Throws an error object named errorName ("ReferenceError", ...) with a message.
void ThrowReferenceError(const char* message);
void ThrowSyntaxError(const char* message);
void ThrowRangeError();
// Clears the thrown flag and the target and releases the pending value (a
// catch block has taken it); the exception a catching try without finally
// suspended is pending again.
void VM_FinishCatch();

bool IsInsideScriptTry();
// The context the search chose (null when none is pending).
VMExecContext* VM_UnwindTarget();
// Resumes the target context at its handler: releases the items its frame
// holds above the try's stack top and returns the new stack top, with a copy
// of the pending value pushed. A handler verified with an empty stack gets
// the frame's stack emptied instead, with nothing pushed.
uint8_t* VM_ResumeAtHandler(VMExecContext* ctx);
// A running context that begins in the catch or finally code of an outer
// one, that context's exception thrown, begins with none: the exception
// belongs to the outer context, and is set aside until the inner one ends.
// Then what the inner context left thrown (an error stopped its own catch or
// finally code) is released and the outer exception comes back, unless an
// exception of the inner context is unwinding to an outer handler: that one
// replaces it. Set aside only while g_ExceptionThrown is set.
struct SetAsideException;
SetAsideException* VM_SetAsideException();
void VM_EndContextException(SetAsideException* aside);
// Calls visit with every exception value the unwind state holds (pending,
// suspended by the catching try, set aside), for the collector.
void VM_ExceptionValues(void (*visit)(const RValue& value));
// A native exception no script try catches leaves the interpreter: the
// exception that was unwinding (thrown before it, in finally code) and those
// suspended by the tries it leaves are released.
void VM_DropUnwinding();
// Run loop step when an HVQESException reaches the loop of ctx, the current
// context, and a script try can take it: throws its value into script.
void VM_TakeNativeException(VMExecContext* ctx, const HVQESException& exception);

// The exception object of runtime errors; stackLines are heap texts
// (MemoryManager) that are taken over and freed.
void MakeExceptionObject(RValue* result, const char* message, const char* longMessage, const char* scriptName,
                         int32_t line, char** stackLines, int32_t lineCount);
bool IsExceptionObject(const RValue* value);

// The handler that "exception_unhandled_handler" installs (undefined when none).
extern RValue g_UnhandledExceptionHandler;
// Forgets the shared exception prototype when the global roots go (shutdown).
void Exception_ForgetPrototype();
