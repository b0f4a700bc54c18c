// The instruction handlers of the interpreter and the 32-slot handler table
// (slot = opcode & 0x1F). Every handler has the VMHandler signature: it gets
// the instruction word, the stack top, the first operand word and the
// context, and returns the new stack top.
#pragma once

#include "vm/vm_context.h"

#define ZK_VM_HANDLER(name) uint8_t* name(uint32_t word, uint8_t* sp, const uint32_t* operand, VMExecContext* ctx)

// Variable push and pop.
ZK_VM_HANDLER(DoPush);
ZK_VM_HANDLER(DoPushLocal);
ZK_VM_HANDLER(DoPushGlobal);
ZK_VM_HANDLER(DoPushBuiltin);
ZK_VM_HANDLER(DoPushI);
ZK_VM_HANDLER(DoPop);
ZK_VM_HANDLER(DoPopNull);
ZK_VM_HANDLER(DoPopLocalFast);
ZK_VM_HANDLER(DoConvIntToVar);
// Reports what a variable store left behind as the pop handler does: an
// array index out of range, else a store that failed (`ok` false). Stores
// made outside the handler report through it too.
void VM_ReportStore(VMExecContext* ctx, int32_t instType, int32_t slot, int32_t index, bool ok);

// Compare, conversion and duplication.
ZK_VM_HANDLER(DoDup);
ZK_VM_HANDLER(DoConv);
ZK_VM_HANDLER(DoSet);

// Arithmetic.
ZK_VM_HANDLER(DoMul);
ZK_VM_HANDLER(DoDiv);
ZK_VM_HANDLER(DoRem);
ZK_VM_HANDLER(DoMod);
ZK_VM_HANDLER(DoAdd);
ZK_VM_HANDLER(DoSub);

// Bitwise and unary.
ZK_VM_HANDLER(DoAnd);
ZK_VM_HANDLER(DoOr);
ZK_VM_HANDLER(DoXor);
ZK_VM_HANDLER(DoNeg);
ZK_VM_HANDLER(DoNot);
ZK_VM_HANDLER(DoShl);
ZK_VM_HANDLER(DoShr);

// Branches, with-blocks and break operations.
ZK_VM_HANDLER(DoBranch);
ZK_VM_HANDLER(DoBranchTrue);
ZK_VM_HANDLER(DoBranchFalse);
ZK_VM_HANDLER(DoPushEnv);
ZK_VM_HANDLER(DoPopEnv);
ZK_VM_HANDLER(DoBreak);

// Calls and returns.
ZK_VM_HANDLER(DoCall);
ZK_VM_HANDLER(DoCallScriptFast);
ZK_VM_HANDLER(DoCallBuiltinFast);
// The call DoCallBuiltinFast makes of built-in `index`, whose entry holds a
// routine, while no profiler counts calls.
uint8_t* VM_CallBuiltinInPlace(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx);
// VM_CallBuiltinInPlace of a plain built-in (BuiltinIsPlain) whose arguments
// are all numbers or texts: it leaves the owner token and the running
// context alone, as such a call cannot change them.
uint8_t* VM_CallPlainBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx);
// DoCallBuiltinFast for a struct literal ("@@NewObject@@").
ZK_VM_HANDLER(DoCallStructLiteralFast);
ZK_VM_HANDLER(DoRet);
ZK_VM_HANDLER(DoExit);
// DoCall's entry for function indices from 500000 up (id counted from there);
// the extension package installs it, and while none is installed such a call
// is an error.
extern void (*g_VMExtensionCall)(ScriptObject* self, ScriptObject* other, int32_t id, int32_t argc, RValue* args,
                                 RValue* result);

extern const VMHandler g_HandlerTable[32];
