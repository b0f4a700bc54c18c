#include "vm/vm_exec.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/profiler.h"
#include "core/timing.h"
#include "value/builtin_function_table.h"
#include "value/gc_barrier.h"
#include "value/property_model.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/debugger_hooks.h"
#include "vm/gc_collector.h"
#include "vm/gc_script_roots.h"
#include "vm/predecode.h"
#include "vm/script.h"
#include "vm/stack_verify.h"
#include "vm/vm_branch.h"
#include "vm/vm_error.h"
#include "vm/vm_exception.h"
#include "vm/vm_fast_code.h"
#include "vm/vm_frames.h"
#include "vm/vm_handlers.h"
#include "vm/vm_locals.h"
#include "vm/vm_stack.h"
#include "vm/vm_stack_items.h"

VMExecContext* g_CurrentContext = nullptr;
bool g_VMTrace = false;

void VM_SetTrace(bool on) {
  g_VMTrace = on;
  Code_BumpEpoch();
}
bool g_DebuggerAttached = false;
bool g_VMFastPathsOff = false;
bool (*g_DebuggerStepCheck)(VMExecContext* ctx) = nullptr;
void (*g_DebuggerTick)() = nullptr;
int64_t g_DebuggerLastServiceTime = 0;
bool g_VMGameStarted = false;

VMNativeStack VM_NativeStack() {
  thread_local const VMNativeStack stack = [] {
    VMNativeStack bounds;
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    bounds.low = reinterpret_cast<uintptr_t>(addr);
    bounds.high = bounds.low + size;
    return bounds;
  }();
  return stack;
}

void VM_NoteNativeStack() { VM_NativeStack(); }

namespace {

bool NativeStackLow() {
  char probe;
  uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
  uintptr_t limit = VM_NativeStack().low;
  return limit != 0 && here - limit < kNativeStackReserve;
}

}  // namespace

uint8_t* CallCode(CCode* code, int32_t argc, uint8_t* sp, VMExecContext* ctx, ScriptObject* locals) {
  return Frames_Call(code, argc, sp, ctx, locals);
}

uint8_t* CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExecContext* ctx, ScriptObject* locals) {
  if (!script) {
    Frames_ReleaseItems(sp, argc);
    VMError(ctx, "call to non-existent script\n");
    return sp;
  }
  return CallCode(script->code, argc, sp, ctx, locals);
}

void Frames_TakeCode(VMExecContext* ctx) {
  Frames_SwitchToCode(ctx, ctx->code);
  Frames_TakeTables(ctx, ctx->code->m_pVM);
}

namespace {

// Releases the items of the current frame whose classes, from the bottom of
// its stack up, are `classes` and that begin below `keep`; returns the end
// of the outermost with-block record released, null for none.
const uint8_t* ReleaseClassedItems(VMExecContext* ctx, const std::vector<uint8_t>& classes, const uint8_t* keep) {
  const uint8_t* outermostWith = nullptr;
  uint8_t* at = ctx->fp;
  for (uint8_t cls : classes) {
    if (cls == kStackWith) {
      const int32_t width = VM_WithRecordWidth(at);
      if (at - width < keep) {
        VM_ReleaseWithRecord(at);
        if (!outermostWith) outermostWith = at;
      }
      at -= width;
      continue;
    }
    at -= StackItem_Width(cls);
    if (at >= keep) continue;
    if (cls == kStackText) {
      if (RefString* s = Item_Load<RefString*>(at)) RefString::Release(s);
    } else if (cls == kStackValue || cls == kStackElement) {
      Item_ReleaseRV(at);
    }
  }
  return outermostWith;
}

}  // namespace

const uint8_t* Frames_ReleaseHeldItems(VMExecContext* ctx, const uint8_t* keep) {
  std::vector<uint8_t> classes;
  if (!ctx->fp || !StackVerify_ItemsBelow(ctx->buffer, ctx->curPc, classes)) return nullptr;
  return ReleaseClassedItems(ctx, classes, keep);
}

void Frames_ReleaseItems(uint8_t* items, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    RValue v = Item_LoadRV(items + i * 16);
    FreeRValue(&v);
  }
}

int32_t Frame_ReturnPc(const VMCallFrame& f) { return f.returnOp ? f.returnOp->pc : f.returnPc; }

uint8_t* PopCallFrame(uint8_t* sp, VMExecContext* ctx) {
  (void)sp;
  return Frames_Return(ctx);
}

namespace {

// Copies the top item into result when the code ended normally with a whole
// value on top of the stack of the first frame.
bool TakeResult(VMExecContext* ctx, uint8_t* sp, RValue* result) {
  if (!result || sp + 16 > ctx->fp || ctx->endedByError) return false;
  if (!StackVerify_TopIsValue(reinterpret_cast<const uint8_t*>(ctx->words), ctx->curPc)) return false;
  FreeRValue(result);
  *result = Item_LoadRV(sp);
  return true;
}

// Releases what the current frame's code left on its stack at `sp` when it
// ran to its end (the top item excepted when it became the result): code
// that leaves items behind would otherwise keep what they hold for good.
// Nothing is released unless the verified stack fills exactly the space
// between the stack top and the frame.
void ReleaseLeftItems(VMExecContext* ctx, uint8_t* sp, bool tookTop) {
  if (!ctx->fp || sp == ctx->fp) return;
  std::vector<uint8_t> classes;
  if (!StackVerify_ItemsLeft(ctx->buffer, ctx->curPc, classes)) return;
  if (tookTop) {
    if (classes.empty()) return;
    classes.pop_back();
    sp += 16;
  }
  const uint8_t* at = ctx->fp;
  for (uint8_t cls : classes) at -= cls == kStackWith ? VM_WithRecordWidth(at) : StackItem_Width(cls);
  if (at != sp) return;
  ReleaseClassedItems(ctx, classes, ctx->fp);
}

// Releases what a code stopped by an execution error left on its stack: the
// items of every open frame and, returning from the frames above
// the first, their arguments, Locals and try records (the first frame's are
// released when the context ends).
void ReleaseStoppedStack(VMExecContext* ctx) {
  for (;;) {
    Frames_ReleaseHeldItems(ctx, ctx->fp);
    if (ctx->callDepth <= 0 || !ctx->fp) return;
    Frames_Return(ctx);
  }
}

// The debugger loop's instruction count and the service tick it drives.
void CountForDebugger() {
  if (!g_VMGameStarted || ++g_DebugInstructionCount <= kDebuggerTickInstructions) return;
  g_DebugInstructionCount = 0;
  int64_t now = Timing_Time();
  if (!g_DebuggerTick || now - g_DebuggerLastServiceTime < kDebuggerTickInterval) return;
  g_DebuggerLastServiceTime = now;
  g_DebuggerTick();
}

// The debugger loop's instructions: each word is fetched and dispatched
// through the handler table after the debugger's checks. Runs until the code
// of the current frame ends, the stack cannot grow or a script exception is
// pending; returns the stack top. (The fast loop is VM_RunFast.)
uint8_t* RunInstructionsDebug(VMExecContext* ctx, uint8_t* sp) {
  while (ctx->pc < ctx->length) {
    if (sp < ctx->chunkBase + kChunkLowWater) [[unlikely]] {
      uint8_t* grown = VMStack_Grow(sp, ctx, 0);
      if (!grown) break;
      sp = grown;
    }
    const uint32_t* at = ctx->words + (ctx->pc >> 2);
    uint32_t word = Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(at));
    if (g_DebuggerAttached) CountForDebugger();
    if (g_DebuggerStepCheck && g_DebuggerStepCheck(ctx)) word = 0xFF0F0000u;
    VMHandler h = g_HandlerTable[Instr_Slot(word)];
    ++ctx->nextIndex;
    ctx->curPc = ctx->pc;
    ctx->pc += Instr_Length(word);
    if (GCEventCollectionDue()) [[unlikely]] VM_CollectAtSafePoint(ctx, sp);
    sp = h(word, sp, at + 1, ctx);
    g_CurrentContext = ctx;
    if (ScriptUnwindPending) [[unlikely]] break;
  }
  return sp;
}

// Runs the context to its end. A script exception resumes this context at
// its handler, or stops it when an outer context holds the handler.
template <bool Debug>
void RunLoop(VMExecContext* ctx, RValue* result) {
  g_CurrentContext = ctx;
  uint8_t* sp = ctx->fp;
  for (;;) {
    try {
      sp = Debug ? RunInstructionsDebug(ctx, sp) : VM_RunFast(ctx, sp);
    } catch (const HVQESException& e) {
      g_CurrentContext = ctx;
      if (!IsInsideScriptTry()) {
        // Nothing catches it: it leaves this context, whose frames give back
        // what they hold first, as those of a stopped code do.
        VM_DropUnwinding();
        ReleaseStoppedStack(ctx);
        throw;
      }
      VM_TakeNativeException(ctx, e);
    }
    if (ScriptUnwindPending) [[unlikely]] {
      if (VM_UnwindTarget() != ctx) return;
      if (!StackVerify_ResumeFits(ctx->buffer, ctx->curPc, ctx->pc)) [[unlikely]] {
        // The code took items from below its try before throwing: resuming
        // would hand the handler a stack it was not verified with.
        ScriptUnwindPending = false;
        VM_FinishCatch();
        VMError(ctx, "Malformed bytecode in %s", ctx->name ? ctx->name : "<unknown>");
        ReleaseStoppedStack(ctx);
        break;
      }
      sp = VM_ResumeAtHandler(ctx);
      continue;
    }
    if (ctx->endedByError) {
      ReleaseStoppedStack(ctx);
      break;
    }
    if (ctx->callDepth <= 0) break;
    ReleaseLeftItems(ctx, sp, false);
    sp = PopCallFrame(sp, ctx);
    sp = Item_PushRV(sp, RV_Real(0.0));
  }
  if (!ctx->endedByError) ReleaseLeftItems(ctx, sp, TakeResult(ctx, sp, result));
}

// Ends a context: pops any frames still open (an error escaped), returns
// the chunk, unlinks the context, restores the caller's globals and gives
// back the exception of the context it began in (see VM_SetAsideException).
struct ContextGuard {
  VMExecContext* ctx;
  VMExecContext* prev;
  int64_t savedToken;
  bool keepChunk = false;  // a runner's context keeps its chunk for the next code
  bool done = false;
  SetAsideException* aside = g_ExceptionThrown ? VM_SetAsideException() : nullptr;

  void Finish(bool escaped) {
    if (done) return;
    done = true;
    if (escaped) {
      while (ctx->callDepth > 0 && ctx->fp) PopCallFrame(nullptr, ctx);
    }
    if (ctx->fp && Frame_TryList(ctx->fp)) VM_FreeTryRecords(ctx->fp);
    if (Locals_Freed(ctx)) VM_FreeLocals(ctx->locals);
    ctx->locals = nullptr;
    if (!keepChunk) VMStack_ReturnChunk(ctx->chunkBase);
    g_CurrentContext = prev;
    if (prev) prev->inner = nullptr;
    ArrayOwnerToken = savedToken;
    if (aside || g_ExceptionThrown) [[unlikely]] VM_EndContextException(aside);
  }
  ~ContextGuard() { Finish(true); }
};

// Writes the first frame of a context below its argument area of n values:
// no caller, its arguments just above it. The chunk top and the argument
// area are 16-byte multiples, so the frame is aligned. Returns the frame.
uint8_t* WriteFirstFrame(uint8_t* area, int32_t n) {
  uint8_t* frame = area - kFrameSize;
  auto* f = reinterpret_cast<VMCallFrame*>(frame);
  f->magic = kFrameMagic;
  f->prevFrame = 0;
  f->returnOp = nullptr;
  f->savedArgs = kFrameSize;
  f->savedArgCount = n;
  f->returnPc = 0;
  f->word = 0;
  f->probe = 0;
  f->savedLocalsKept = 0;
  f->argShift = 0;
  f->argsPlain = false;
  f->savedSelf = nullptr;
  f->savedOther = nullptr;
  f->savedCode = nullptr;
  f->tryList = nullptr;
  f->savedLocals = nullptr;
  f->savedProto = nullptr;
  return frame;
}

// Makes ctx the running context of `code` over its argument area of n
// values at `area`, with its first frame below it; arrays written there
// belong to `self`.
void OpenContext(VMExecContext& ctx, CCode* code, ScriptObject* self, uint8_t* area, int32_t n) {
  ctx.args = reinterpret_cast<RValue*>(area);
  ctx.argCount = n;
  ArrayOwnerToken = int64_t(reinterpret_cast<intptr_t>(self));
  ctx.fp = WriteFirstFrame(area, n);
  ctx.pc = code->m_entryOffset;
  ctx.callDepth = 0;
  ctx.outer = g_CurrentContext;
  if (ctx.outer) ctx.outer->inner = &ctx;
  ctx.inner = nullptr;
  g_CurrentContext = &ctx;
}

}  // namespace

void RunLoopFast(VMExecContext* ctx, RValue* result) { RunLoop<false>(ctx, result); }

void RunLoopDebug(VMExecContext* ctx, RValue* result, bool freeLocalsOnExit) {
  RunLoop<true>(ctx, result);
  if (freeLocalsOnExit && Locals_Freed(ctx)) {
    VM_FreeLocals(ctx->locals);
    ctx->locals = nullptr;
  }
}

void ExecuteCode(CCode* code, ScriptObject* self, ScriptObject* other, RValue* result, ScriptObject* locals,
                 int32_t argc, RValue* args) {
  // While a script exception unwinds to an outer handler no new code runs.
  if (!code || !code->m_pVM || ScriptUnwindPending) return;
  if (g_VMTrace) std::printf("script = %s\n", code->m_pName ? code->m_pName : "");
  if (NativeStackLow()) {
    RaiseRuntimeError("Stack overflow detected - %s", code->m_pName ? code->m_pName : "<unknown>");
    return;
  }
  argc = std::max(argc, 0);
  const ProfileProbe probe(kProfileCode, Code_ProfileId(code));

  VMExecContext ctx;
  ctx.self = self;
  ctx.other = other;
  Frames_SwitchToCode(&ctx, code);
  ctx.chunkBase = VMStack_TakeChunk();
  ctx.chunkSize = kChunkSize;

  ContextGuard guard{&ctx, g_CurrentContext, ArrayOwnerToken};

  int32_t n = std::max(argc, std::max(code->m_numArgs, 0));
  int64_t areaBytes = int64_t(n) * 16 + 16 + kFrameSize;
  if (areaBytes + kChunkLowWater > ctx.chunkSize) {
    if (!VMStack_Grow(ctx.ChunkTop(), &ctx, areaBytes)) return;
  }
  uint8_t* area = ctx.ChunkTop() - 16 - n * 16;
  if (argc > 0) std::memcpy(area, args, size_t(argc) * 16);
  for (int32_t i = argc; i < n; ++i) Item_StoreRV(area + i * 16, RV_Undefined());

  OpenContext(ctx, code, self, area, n);

  if (!Frames_Enter(&ctx, true)) {
    VMError(&ctx, "Malformed bytecode in %s", code->m_pName ? code->m_pName : "<unknown>");
    return;
  }

  ctx.locals = locals;
  ctx.localsKept = locals ? kLocalsKept : kLocalsLazy;

  if (g_DebuggerAttached || g_VMFastPathsOff)
    RunLoopDebug(&ctx, result, false);
  else
    RunLoop<false>(&ctx, result);

  // A context stopped for an outer handler leaves its arguments and frames to the unwinding.
  if (ScriptUnwindPending) return;
  if (argc > 0) std::memcpy(static_cast<void*>(args), ctx.ChunkTop() - 16 - n * 16, size_t(argc) * 16);
  guard.Finish(false);
}

void VMRunner_Run(VMRunner* runner, CCode* code, ScriptObject* self, ScriptObject* other, RValue* result) {
  // Arguments, a debugger, call tracing, a profile and the fast paths
  // switched off take the general way in.
  const int32_t argc = VM_CurrentArgCount();
  if (argc > 0 || code->m_numArgs > 0 || g_DebuggerAttached || g_VMTrace || g_ProfilerActive ||
      g_VMFastPathsOff) {
    ExecuteCode(code, self, other, result, nullptr, argc, VM_CurrentArgs());
    return;
  }
  if (!code->m_pVM || ScriptUnwindPending) return;
  VMExecContext& ctx = runner->ctx;
  if (!ctx.chunkBase) {
    // Every code the runner runs starts at this native stack depth.
    if (NativeStackLow()) {
      RaiseRuntimeError("Stack overflow detected - %s", code->m_pName ? code->m_pName : "<unknown>");
      return;
    }
    ctx.chunkBase = VMStack_TakeChunk();
    ctx.chunkSize = kChunkSize;
  }
  ctx.self = self;
  ctx.other = other;
  // The code the last run ended in keeps its fields and tables when its
  // block is the one they were taken from (see Frames_TakeLateCode).
  const VMBuffer* block = code->m_pVM;
  const bool sameCode = ctx.code == code && ctx.buffer == block && ctx.handlers &&
                        ctx.handlers == block->m_pConvertedBuffer && ctx.fastCode == block->m_pFastCode;
  if (!sameCode) Frames_SwitchToCode(&ctx, code);
  ContextGuard guard{&ctx, g_CurrentContext, ArrayOwnerToken, true};

  // The state the last code left: no error, no frames above the first, no
  // cached Locals slots (a new Locals object may take a freed one's address).
  ctx.endedByError = false;
  ctx.localsCacheOwner = nullptr;
  ctx.localSlotsOwner = nullptr;
  ctx.localSlotsCode = nullptr;
  OpenContext(ctx, code, self, ctx.ChunkTop() - 16, 0);

  if (sameCode && runner->entered == code) {
    ctx.nextIndex = runner->entryIndex;
  } else {
    runner->entered = nullptr;
    if (!(sameCode ? Frames_EnterAtPc(&ctx, true) : Frames_Enter(&ctx, true))) {
      VMError(&ctx, "Malformed bytecode in %s", code->m_pName ? code->m_pName : "<unknown>");
      return;
    }
    runner->entered = code;
    runner->entryIndex = ctx.nextIndex;
  }
  ctx.locals = nullptr;
  ctx.localsKept = kLocalsLazy;
  RunLoop<false>(&ctx, result);
  if (ScriptUnwindPending) return;
  guard.Finish(false);
}

void VMRunner_Close(VMRunner* runner) {
  if (!runner->ctx.chunkBase) return;
  VMStack_ReturnChunk(runner->ctx.chunkBase);
  runner->ctx.chunkBase = nullptr;
}

RValue* CallFunctionByIndex(ScriptObject* self, ScriptObject* other, RValue* result, int32_t argc,
                            const RValue* callee, RValue* args) {
  int32_t index = -1;
  switch (KindOf(*callee)) {
    case VALUE_REAL: case VALUE_BOOL: index = DoubleToInt32Trunc(callee->val); break;
    case VALUE_INT32: index = callee->v32; break;
    case VALUE_INT64: index = int32_t(callee->v64); break;
    default: break;
  }
  FreeRValue(result);
  InitUndefined(*result);
  if (index >= 0 && index < BuiltinFunctionCount) {
    BuiltinFunctions[index].function(*result, reinterpret_cast<CInstance*>(self),
                                     reinterpret_cast<CInstance*>(other), argc, args);
    return result;
  }
  CScript* script = Script_OfFunction(index);
  if (!script || !script->code) {
    RaiseRuntimeError("attempting to call invalid function with script index %d", index);
    return result;
  }
  ExecuteCode(script->code, self, other, result, nullptr, argc, args);
  return result;
}
