// The call frames of the interpreter: pushing a frame for a script call and
// returning from it, with the switches of the context's code and tables they
// share with ExecuteCode. Inline so that the fast run loop does its calls
// and returns without a call layer; CallCode and PopCallFrame (vm_exec.h)
// are the out-of-line entries for everyone else.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "value/gc_barrier.h"
#include "value/script_object.h"
#include "core/profiler.h"
#include "vm/code.h"
#include "vm/predecode.h"
#include "vm/stack_verify.h"
#include "vm/vm_context.h"
#include "vm/vm_error.h"
#include "vm/vm_exception.h"
#include "vm/vm_fast_code.h"
#include "vm/vm_locals.h"
#include "vm/vm_stack.h"
#include "vm/vm_stack_items.h"

// Sets the next instruction from pc in the tables the context holds; false
// when the pc is not an instruction start. Entering code at its entry also
// verifies the stack types along its flow.
inline bool Frames_EnterAtPc(VMExecContext* ctx, bool atEntry) {
  if (ctx->pc < 0 || ctx->pc > ctx->length || (ctx->pc & 3) != 0) return false;
  ctx->nextIndex = ctx->pcTable[ctx->pc / 4];
  if (ctx->nextIndex < 0) return false;
  VMBuffer* b = ctx->buffer;
  return !atEntry || b->m_verifiedEntry == ctx->pc || StackVerify_Entry(b, ctx->pc);
}

// Takes the decoded tables of a decoded VMBuffer into the context.
inline void Frames_TakeTables(VMExecContext* ctx, const VMBuffer* b) {
  ctx->words = reinterpret_cast<const uint32_t*>(b->m_pBuffer);
  ctx->length = b->m_size;
  ctx->handlers = b->m_pConvertedBuffer;
  ctx->pcTable = b->m_pJumpBuffer;
  ctx->fastCode = b->m_pFastCode;
}

// Switches the context to the tables of its current VMBuffer; false when the
// block is malformed or the pc is not an instruction start.
inline bool Frames_Enter(VMExecContext* ctx, bool atEntry) {
  VMBuffer* b = ctx->buffer;
  if (!b->m_pConvertedBuffer && !PredecodeCode(b)) return false;
  Frames_TakeTables(ctx, b);
  return Frames_EnterAtPc(ctx, atEntry);
}

// The fast records of `code` when a call of it may take the fast loop's
// lean way in: its block decoded, its entry verified and not at the block
// end, not a constructor and no call tracing. Null when the call needs
// Frames_Call.
inline const VMFastCode* Frames_LeanCallee(const CCode* code) {
  const VMBuffer* b = code ? code->m_pVM : nullptr;
  if (!b || (code->m_flags & CODE_FLAG_CONSTRUCTOR) || g_VMTrace) return nullptr;
  const VMFastCode* fast = b->m_pFastCode;
  if (!fast || fast->length != b->m_size || b->m_verifiedEntry != code->m_entryOffset ||
      code->m_entryOffset >= b->m_size)
    return nullptr;
  return fast;
}

inline void Frames_SwitchToCode(VMExecContext* ctx, CCode* code) {
  ctx->code = code;
  ctx->buffer = code->m_pVM;
  ctx->lineTable = code->m_pVMDebugInfo;
  ctx->sourceText = code->m_pSource;
  ctx->name = code->m_pName;
}

// The switch of a lean call or return (kLean below): the context's code and
// its fast records only. The fast loop takes the code's other fields and
// tables (Frames_TakeLateCode) before anything outside it may read them.
inline void Frames_SwitchToCodeLean(VMExecContext* ctx, CCode* code) {
  ctx->code = code;
  ctx->fastCode = code->m_pVM->m_pFastCode;
}

// Takes the fields and tables of the context's code, whose block is decoded.
void Frames_TakeCode(VMExecContext* ctx);

// Takes them when a lean switch left them late: the context's VMBuffer is
// then another code's (every code object has a VMBuffer of its own).
inline void Frames_TakeLateCode(VMExecContext* ctx) {
  const CCode* code = ctx->code;
  if (code && ctx->buffer != code->m_pVM) [[unlikely]] Frames_TakeCode(ctx);
}

// Moves the top `bytes` of the stack (whole items) down by 4 when they are
// not 8-byte aligned, so that argument arrays handed to native code are
// aligned. An item at a time, the lowest first: each overlaps only where it
// was, so the move needs no call for the few items a call has.
inline int32_t Frames_AlignArguments(uint8_t*& sp, int32_t bytes) {
  if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) [[likely]] return 0;
  for (uint8_t *item = sp, *end = sp + bytes; item != end; item += 16) std::memmove(item - 4, item, 16);
  sp -= 4;
  return 4;
}

// Gives a call of argc arguments at sp that declares more, `declared`, the
// ones not given as undefined after them: the given ones move down to make
// room, which the stack has (first to last, each to below where it was).
// Returns the new stack top.
inline uint8_t* Frames_PadArguments(uint8_t* sp, int32_t argc, int32_t declared) {
  uint8_t* const to = sp - int64_t(declared - argc) * 16;
  for (int32_t i = 0; i < argc; ++i) Item_StoreRV(to + i * 16, Item_LoadRV(sp + i * 16));
  for (int32_t i = argc; i < declared; ++i) Item_StoreRV(to + i * 16, RV_Undefined());
  return to;
}

// The instruction index of the entry of `code`, whose block is decoded and
// whose entry is verified.
inline int32_t Frames_EntryIndex(const CCode* code) {
  return code->m_pVM->m_pJumpBuffer[code->m_entryOffset >> 2];
}

// Writes the frame of a call of `code` below its `padded` arguments at sp
// (moved down by `shift` bytes to align them, plain as `argsPlain` says)
// and makes the callee current:
// its arguments, code fields, frame and call depth. The frame keeps the
// caller's next pc `returnPc` and its context word `word`, the pc of the
// calling instruction, which the return makes the current instruction
// again. The Locals are left to the caller.
//
// A lean call (kLean, made by the fast loop for script code that is no
// constructor) passes `returnOp`, the caller's record of returnPc, whose
// record and the one before it give the return pc and the context word (the
// frame keeps the caller's fast records in the place of those two fields,
// and leaves the caller's argument link unwritten, as the caller's
// arguments lie above its frame), keeps the caller's local slots, and
// switches the code as Frames_SwitchToCodeLean does with the
// callee's fast records `fast`, which the call holds already; it leaves
// the context's pc to the fast loop,
// which enters the callee by its instruction index. Any other call passes
// null and gets the entry pc set, its tables left to the caller.
template <bool kLean = false>
[[gnu::always_inline]] inline uint8_t* Frames_Push(CCode* code, int32_t padded, int32_t shift, uint8_t* sp,
                                                   VMExecContext* ctx, int32_t returnPc, int32_t word,
                                                   const VMFastOp* returnOp, const VMFastCode* fast = nullptr,
                                                   bool argsPlain = false) {
  uint8_t* frame = sp - kFrameSize;
  auto* f = reinterpret_cast<VMCallFrame*>(frame);
  f->magic = kFrameMagic;
  f->returnOp = returnOp;
  // Code runs with its context's first frame at least, which a call from
  // the fast loop may take for granted.
  f->prevFrame = kLean || ctx->fp ? int32_t(ctx->fp - frame) : 0;
  if (!kLean) f->savedArgs = int32_t(reinterpret_cast<uint8_t*>(ctx->args) - frame);
  f->savedArgCount = ctx->argCount;
  f->savedLocalsKept = int16_t(ctx->localsKept);
  if (kLean) {
    f->savedFast = ctx->fastCode;
  } else {
    f->returnPc = returnPc;
    f->word = word;
  }
  f->probe = 0;
  if (g_ProfilerActive) [[unlikely]]
    f->probe = Profiler::OpenProbe(kProfileCode, Code_ProfileId(code)) + 1;
  // The shift and the plain mark in one store.
  const uint16_t shiftAndMark = uint16_t(uint16_t(shift) | uint16_t(argsPlain) << 8);
  std::memcpy(&f->argShift, &shiftAndMark, sizeof shiftAndMark);
  std::memcpy(&f->savedLocals, &ctx->locals, 4 * sizeof(void*));
  f->tryList = nullptr;
  if (kLean) {
    f->savedSlots = ctx->localSlots;
  } else {
    f->savedProto = (code->m_flags & CODE_FLAG_CONSTRUCTOR) && ctx->self ? ctx->self->prototype : nullptr;
    // A constructor runs with its statics as self's prototype (a parent
    // constructor called from a child's sees its own); the return restores
    // the link.
    if ((code->m_flags & CODE_FLAG_CONSTRUCTOR) && ctx->self) {
      ctx->self->prototype = Code_StaticObjectOf(code);
      GCWriteBarrier(ctx->self, ctx->self->prototype);
    }
  }

  ctx->args = reinterpret_cast<RValue*>(sp);
  ctx->argCount = padded;
  if (kLean) {
    ctx->code = code;
    ctx->fastCode = fast;
  } else if (code != ctx->code) {
    Frames_SwitchToCode(ctx, code);
  }
  if (!kLean) ctx->pc = code->m_entryOffset;
  ctx->fp = frame;
  // The slot cache names the Locals object of a running frame or none (every
  // return empties it), and a lean call's object is none of those: the
  // cache misses in the callee without being emptied.
  if (!kLean) Locals_ResetCache(ctx);
  ++ctx->callDepth;
  return frame;
}

// The Locals of a call that just started: none for code that uses none, the
// supplied object, one taken now for code that has locals (a kept one, which
// may still be the one whose slots the fast loop holds for this code), or
// one made on first access. Gives the object taken now, the call's own, or
// null when it took none.
inline CallLocals* Frames_StartLocals(const CCode* code, VMExecContext* ctx, ScriptObject* locals) {
  if (code->m_flags & CODE_FLAG_NO_LOCALS) {
    ctx->locals = nullptr;
    ctx->localsKept = kLocalsKept;
  } else if (locals) {
    ctx->locals = locals;
    ctx->localsKept = kLocalsKept;
  } else if (code->m_numLocals > 0) {
    auto* own = static_cast<CallLocals*>(VM_NewLocals(code->m_numLocals, code->m_pVM->m_pFastCode));
    ctx->locals = own;
    ctx->localsKept = kLocalsOwned;
    return own;
  } else {
    ctx->locals = nullptr;
    ctx->localsKept = kLocalsLazy;
  }
  return nullptr;
}

// The frame push of a script call (CallCode): see vm_exec.h.
[[gnu::always_inline]] inline uint8_t* Frames_Call(CCode* code, int32_t argc, uint8_t* sp, VMExecContext* ctx,
                                                   ScriptObject* locals) {
  if (!code || !code->m_pVM || code->m_pVM->m_size <= 0) {
    // Nothing to run: the call's value takes the place of its arguments, as
    // for every other call, so the caller's stack keeps its shape.
    for (int32_t i = 0; i < argc; ++i) Item_ReleaseRV(sp + i * 16);
    return Item_PushRV(sp + int64_t(argc) * 16, RV_Undefined());
  }
  if (g_VMTrace) std::printf("script call = %s\n", code->m_pName ? code->m_pName : "");

  int32_t declared = std::max(code->m_numArgs, 0);
  int32_t padded = std::max(argc, declared);
  int64_t need = int64_t(padded - argc) * 16 + kFrameSize + 8;
  if (sp - need < ctx->chunkBase + kChunkLowWater) {
    sp = VMStack_Grow(sp, ctx, need);
    if (!sp) return nullptr;
  }
  if (padded > argc) sp = Frames_PadArguments(sp, argc, padded);
  int32_t shift = Frames_AlignArguments(sp, padded * 16);

  // The arguments are 8-byte aligned, so the frame below them is too.
  // A script calling itself keeps the code fields and tables it has.
  const bool sameCode = code == ctx->code;
  uint8_t* frame = Frames_Push(code, padded, shift, sp, ctx, ctx->pc, ctx->curPc, nullptr);
  if (!(sameCode ? Frames_EnterAtPc(ctx, true) : Frames_Enter(ctx, true))) {
    // The callee owns no locals yet: the unwinding must not free the caller's.
    ctx->locals = nullptr;
    ctx->localsKept = kLocalsKept;
    VMError(ctx, "Malformed bytecode in %s", code->m_pName ? code->m_pName : "<unknown>");
    return frame;
  }
  ArrayOwnerToken = int64_t(reinterpret_cast<intptr_t>(ctx->self));
  Frames_StartLocals(code, ctx, locals);
  return frame;
}

// True for the kinds whose values hold something to release (texts, arrays
// and pointers that may own their pointee); structs are the collector's.
inline bool Frames_HoldsRelease(uint32_t kindWord) {
  return ((1u << (kindWord & 31)) & ((1u << VALUE_STRING) | (1u << VALUE_ARRAY) | (1u << VALUE_PTR))) != 0;
}

// Releases `count` value items from `items` on.
void Frames_ReleaseItems(uint8_t* items, int32_t count);

// Releases the items of the current frame that lie under the operands of
// the instruction at curPc (their classes come from the stack verification)
// and begin below `keep`: the frame's own address releases them all, the
// stack top a catching try left keeps the ones it holds. The operands are the
// instruction's own: its handler releases them. Returns the end of the
// outermost with-block record released (see vm_branch.h), null for none.
const uint8_t* Frames_ReleaseHeldItems(VMExecContext* ctx, const uint8_t* keep);

// The return from the current frame (PopCallFrame): see vm_exec.h. The
// return from a lean frame (returnOp set) takes back the caller's code and
// tables. With kLean (the fast loop's return from a frame it knows is lean)
// the caller's code is switched to as Frames_SwitchToCodeLean does, and the
// context's pcs and next index are left to the fast loop, which continues
// at the frame's returnOp.
template <bool kLean = false>
[[gnu::always_inline]] inline uint8_t* Frames_Return(VMExecContext* ctx) {
  uint8_t* frame = ctx->fp;
  const VMCallFrame& f = *reinterpret_cast<const VMCallFrame*>(frame);
  if (f.magic != kFrameMagic) {
    const char* name = ctx->code ? ctx->code->m_pName : nullptr;
    std::fprintf(stderr, "Interpreter call frame corrupted in %s\n", name ? name : "<unknown>");
    std::abort();
  }
  // A profiler probe and try records are rare: one test for both.
  if ((reinterpret_cast<uintptr_t>(f.tryList) | uint32_t(f.probe)) != 0) [[unlikely]] {
    if (f.probe != 0) Profiler::CloseProbes(f.probe - 1);
    if (f.tryList) VM_FreeTryRecords(frame);
  }
  --ctx->callDepth;
  CCode* code = ctx->code;
  const bool lean = kLean || f.returnOp;
  if (!lean) {
    if (!f.savedCode) return frame + kFrameSize;
    if ((code->m_flags & CODE_FLAG_CONSTRUCTOR) && ctx->self) ctx->self->prototype = f.savedProto;
  }
  Locals_EndCall<kLean>(ctx);

  const int32_t argc = ctx->argCount;
  uint8_t* argBytes = reinterpret_cast<uint8_t*>(ctx->args);
  // Returning into the same code (a script that called itself) keeps the
  // code fields and tables, which are the ones the frame saved.
  const bool sameCode = f.savedCode == code;
  // The caller's Locals object, self, other and code come back as one block;
  // the rest of the switch to the caller's code follows.
  std::memcpy(&ctx->locals, &f.savedLocals, 4 * sizeof(void*));
  if (kLean) {
    ctx->fastCode = f.savedFast;
  } else if (!sameCode) {
    Frames_SwitchToCode(ctx, f.savedCode);
    if (lean) Frames_TakeTables(ctx, f.savedCode->m_pVM);
  }
  uint8_t* const callerFrame = kLean ? frame + f.prevFrame : const_cast<uint8_t*>(Frame_Caller(frame, f));
  ctx->fp = callerFrame;
  ctx->localsKept = f.savedLocalsKept;
  Locals_ResetCache(ctx);
  if (!kLean) {
    if (lean) {
      ctx->pc = f.returnOp->pc;
      ctx->curPc = f.returnOp[-1].pc;
      ctx->nextIndex = int32_t(f.returnOp - ctx->fastCode->ops);
    } else {
      ctx->pc = f.returnPc;
      if (sameCode) Frames_EnterAtPc(ctx, false);
      else Frames_Enter(ctx, false);
      ctx->curPc = f.word;
    }
  }

  // The arguments are released; their slots are popped with the frame.
  // Few arguments hold anything to release: the release from the first that
  // does is left out of line. Those the frame knows plain need no look.
  uint8_t* const argEnd = argBytes + 16 * argc;
  if (!kLean || !f.argsPlain) {
    for (uint8_t* a = argBytes; a != argEnd; a += 16) {
      if (Frames_HoldsRelease(Item_Load<uint32_t>(a + 12))) [[unlikely]] {
        Frames_ReleaseItems(a, int32_t((argEnd - a) / 16));
        break;
      }
    }
  }

  RValue* args = reinterpret_cast<RValue*>(kLean ? callerFrame + kFrameSize : frame + Frame_CallerArgsOffset(f));
  ctx->args = args;
  ctx->argCount = f.savedArgCount;
  ArrayOwnerToken = int64_t(reinterpret_cast<intptr_t>(f.savedSelf));
  // The arguments lie just above the frame.
  return argEnd + f.argShift;
}
