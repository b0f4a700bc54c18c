// call (built-ins, scripts, extension functions, method values), ret and exit.
#include <cstring>

#include "value/arg_fetchers.h"
#include "core/profiler.h"
#include "value/builtin_function_table.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/instance_access.h"
#include "vm/method_call.h"
#include "vm/script.h"
#include "vm/struct_literal.h"
#include "vm/vm_ecma.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_frames.h"
#include "vm/vm_handlers.h"
#include "vm/vm_operands.h"
#include "vm/vm_stack.h"
#include "vm/vm_stack_items.h"

uint8_t* g_BuiltinCallArgs = nullptr;

void (*g_VMExtensionCall)(ScriptObject* self, ScriptObject* other, int32_t id, int32_t argc, RValue* args,
                          RValue* result) = nullptr;

namespace {

// Calls a native routine with the argc values at sp as its arguments. The
// arguments are handed over 8-byte aligned (copied, and copied back
// afterwards, when the stack items are only 4-byte aligned).
template <typename Call>
void WithAlignedArgs(uint8_t* sp, int32_t argc, Call call) {
  if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) {
    call(reinterpret_cast<RValue*>(sp));
    return;
  }
  RValue small[8];
  RValue* args = argc <= 8 ? small : new RValue[size_t(argc)];
  std::memcpy(static_cast<void*>(args), sp, size_t(argc) * 16);
  struct Back {
    RValue* args;
    uint8_t* sp;
    int32_t argc;
    RValue* small;
    ~Back() {
      std::memcpy(sp, static_cast<const void*>(args), size_t(argc) * 16);
      if (args != small) delete[] args;
    }
  } back{args, sp, argc, small};
  call(args);
}

// Releases the arguments of a native call as the fast path leaves them: only
// the kinds that own text or storage. Numbers and constant texts, the usual
// arguments, are told by their kind word and holder alone.
[[gnu::always_inline]] inline void ReleaseFastArgs(uint8_t* sp, int32_t argc) {
  for (int32_t i = 0; i < argc; ++i) {
    const uint8_t* item = sp + i * 16;
    const uint32_t kind = Item_Kind(item);
    if (kind < VALUE_STRING || kind > VALUE_VEC3) [[likely]] continue;
    if (kind == VALUE_STRING) {
      RefString* holder = Item_Load<RefString*>(item);
      if (holder == nullptr || holder->refCount.load(std::memory_order_relaxed) == RefString::kLastingCount) continue;
    }
    RValue v = Item_LoadRV(item);
    FreeRValue(&v);
  }
}

// Releases the arguments of a native call (all of them, or with resetArgs
// clear as the fast path leaves them).
void ReleaseArgs(uint8_t* sp, int32_t argc, bool resetArgs) {
  if (!resetArgs) {
    ReleaseFastArgs(sp, argc);
    return;
  }
  for (int32_t i = 0; i < argc; ++i) Item_ReleaseRV(sp + i * 16);
}

// Releases the arguments and writes the result in their place (or pushes it
// when there were none). While a script exception unwinds the arguments are
// released and nothing is pushed: the handler's context sets its own stack.
// A call that runs no script (kPlain) cannot have started one.
template <bool kPlain = false>
[[gnu::always_inline]] inline uint8_t* ReplaceArgs(uint8_t* sp, int32_t argc, const RValue& result, bool resetArgs) {
  if (!kPlain && ScriptUnwindPending) [[unlikely]] {
    ReleaseArgs(sp, argc, true);
    RValue discarded = result;
    FreeRValue(&discarded);
    return sp;
  }
  if (resetArgs) ReleaseArgs(sp, argc, true);
  else ReleaseFastArgs(sp, argc);
  uint8_t* out = sp + 16 * argc - 16;
  Item_StoreRV(out, result);
  return out;
}

// Calls `fn` with the argc arguments at sp when they are not 8-byte aligned.
[[gnu::noinline]] void CallUnaligned(const RFunction& fn, RValue& result, CInstance* self, CInstance* other,
                                     int32_t argc, uint8_t* sp) {
  WithAlignedArgs(sp, argc, [&](RValue* args) { fn.function(result, self, other, argc, args); });
}

// Runs the built-in `fn` on the argc arguments at sp and replaces them with
// its result. While it runs, the error texts name it, and on the fast path
// what it makes is owned by no container (an empty owner goes on the owner
// stack unless its top is empty already); its arguments are released also
// when it raises an error. A plain built-in (kPlain: BuiltinIsPlain, given
// numbers and texts) runs no script, so the owner token, the running context
// and the arguments' place for a re-entered call are left as they are, and
// no script exception can be pending after it.
template <bool kPlain = false>
[[gnu::always_inline]] inline uint8_t* RunBuiltin(const RFunction& fn, int32_t argc, uint8_t* sp, VMExecContext* ctx,
                                                  bool fast) {
  RValue result;
  InitUndefined(result);
  struct Restore {
    const char* name;
    int64_t token;
    bool owned;
    VMExecContext* ctx;
    [[gnu::always_inline]] ~Restore() {
      if (owned) PopGCOwner();
      CurrentBuiltinName = name;
      if constexpr (!kPlain) {
        ArrayOwnerToken = token;
        g_CurrentContext = ctx;
      }
    }
  } restore{CurrentBuiltinName, kPlain ? 0 : ArrayOwnerToken, fast && GCOwnerTop() != nullptr, ctx};
  CurrentBuiltinName = fn.name;
  if (restore.owned) PushGCOwner(nullptr);
  if constexpr (!kPlain) g_BuiltinCallArgs = sp;
  try {
    CInstance* self = AsInstance(ctx->self);
    CInstance* other = AsInstance(ctx->other);
    if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) [[likely]]
      fn.function(result, self, other, argc, reinterpret_cast<RValue*>(sp));
    else
      CallUnaligned(fn, result, self, other, argc, sp);
  } catch (const HVQESException&) {
    // The stack below a handler is dropped: the arguments are released here.
    ReleaseArgs(sp, argc, !fast);
    throw;
  }
  return ReplaceArgs<kPlain>(sp, argc, result, !fast);
}

uint8_t* CallBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx, bool fast) {
  if (index < 0 || index >= BuiltinFunctionCount || !BuiltinFunctions[index].function) {
    ReleaseArgs(sp, argc, true);
    VMError(ctx, "call to non-existent function %d", index);
    return sp;
  }
  const ProfileProbe probe(kProfileBuiltin, uint32_t(index));
  return RunBuiltin(BuiltinFunctions[index], argc, sp, ctx, fast);
}

uint8_t* CallExtension(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
  RValue result;
  InitUndefined(result);
  if (!g_VMExtensionCall) {
    ReleaseArgs(sp, argc, true);
    VMError(ctx, "call to non-existent function %d", index);
    return sp;
  }
  try {
    WithAlignedArgs(sp, argc, [&](RValue* args) {
      g_VMExtensionCall(ctx->self, ctx->other, index - FUNCTION_EXTENSION_BASE, argc, args, &result);
    });
  } catch (const HVQESException&) {
    ReleaseArgs(sp, argc, true);
    throw;
  }
  g_CurrentContext = ctx;
  return ReplaceArgs(sp, argc, result, true);
}

// Index 499999: the first argument holds the script's function id.
uint8_t* CallByFirstArgument(int32_t argc, uint8_t* sp, VMExecContext* ctx) {
  if (argc < 1) {
    VMError(ctx, "call to non-existent script\n");
    return sp;
  }
  RValue first = Item_LoadRV(sp);
  int32_t id = 0;
  try {
    id = HVGetInt32(&first, 0);
  } catch (const HVQESException&) {
    ReleaseArgs(sp, argc, true);
    throw;
  }
  FreeRValue(&first);
  return CallScript(Script_OfFunction(id), argc - 1, sp + 16, ctx, nullptr);
}

// The slot id of a name a method call looks up, kept between calls while
// the name tables stay as they were: tables made again (a new game) or a
// name inserted since may give the name another id, or one where it had none.
struct NameId {
  const char* name;
  int32_t id = -1;
  uint32_t epoch = 0;
  bool known = false;
};

int32_t IdOf(NameId& n) {
  const uint32_t epoch = Variable_NamesEpoch();
  if (n.known && n.epoch == epoch) return n.id;
  VariableNameEntry entry;
  n.id = Variable_FindName(n.name, &entry) ? entry.id : Variable_FindId(n.name, 0);
  n.epoch = epoch;
  n.known = true;
  return n.id;
}

// An own property of a method object by name (no slot is created).
const RValue* MethodProperty(MethodObject* method, NameId& name) {
  int32_t id = IdOf(name);
  return id >= 0 ? method->FindOwnProperty(id) : nullptr;
}

NameId g_BoundArgsName{"[[BoundArgs]]"};
NameId g_LengthName{"length"};

// Makes room for `extra` more argument slots in front of the `argc` at args
// and returns the new argument area; null when the stack cannot grow.
uint8_t* OpenArgumentSlots(uint8_t* args, int64_t extra, VMExecContext* ctx) {
  int64_t need = extra * 16 + kFrameSize + 8;
  if (args - need < ctx->chunkBase + kChunkLowWater) {
    int64_t offset = ctx->ChunkTop() - args;
    if (!VMStack_Grow(args, ctx, need)) return nullptr;
    args = ctx->ChunkTop() - offset;
  }
  return args - extra * 16;
}

// Bound arguments (the method's "[[BoundArgs]]" array) go in front of the
// given ones, the first bound argument on top.
uint8_t* PushBoundArguments(MethodObject* method, uint8_t* args, int32_t& argc, VMExecContext* ctx) {
  const RValue* bound = MethodProperty(method, g_BoundArgsName);
  if (!bound || KindOf(*bound) != VALUE_ARRAY || !bound->pRefArray || bound->pRefArray->length <= 0) return args;
  RefArray* a = bound->pRefArray;
  int32_t n = a->length;
  uint8_t* area = OpenArgumentSlots(args, n, ctx);
  if (!area) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    RValue copy;
    CopyRValueWhole(&copy, &a->items[i]);
    copy.flags = 0;
    Item_StoreRV(area + i * 16, copy);
  }
  argc += n;
  return area;
}

// A script method whose "length" is a number above the argument count gets
// undefined arguments appended up to it.
uint8_t* PadToLength(MethodObject* method, uint8_t* args, int32_t& argc, VMExecContext* ctx) {
  const RValue* length = MethodProperty(method, g_LengthName);
  if (!length) return args;
  uint32_t kind = KindOf(*length);
  if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64) return args;
  RValue copy = *length;
  double wanted = kind == VALUE_REAL ? copy.val : kind == VALUE_INT32 ? double(copy.v32) : double(copy.v64);
  if (!(wanted > double(argc))) return args;
  int64_t missing = wanted >= double(kMaxChunkSize) ? int64_t(kMaxChunkSize) : int64_t(wanted) - argc;
  if (missing <= 0) return args;
  uint8_t* area = OpenArgumentSlots(args, missing, ctx);
  if (!area) return nullptr;
  std::memmove(area, args, size_t(argc) * 16);
  for (int64_t i = argc; i < argc + missing; ++i) Item_StoreRV(area + i * 16, RV_Undefined());
  argc += int32_t(missing);
  return area;
}

uint8_t* CallMethodValue(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
  int32_t argc = int32_t(word & 0xFFFF);
  if (!Stack_Has(sp, 32 + int64_t(argc) * 16, ctx)) return VM_StackUnderflow(sp, ctx);
  RValue callee = Item_LoadRV(sp);
  RValue selfValue = Item_LoadRV(sp + 16);
  uint8_t* args = sp + 32;

  uint32_t kind = KindOf(callee);
  if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
    int32_t index = HVGetInt32(&callee, 0);
    if (index >= 0 && index < BuiltinFunctionCount) {
      FreeRValue(&selfValue);
      return CallBuiltin(index, argc, args, ctx, false);
    }
    CScript* script = Script_OfFunction(index);
    if (!script) {
      ReleaseArgs(sp + 16, argc + 1, true);
      VMError(ctx, "attempting to call invalid function with script index %d", index);
      return sp;
    }
    FreeRValue(&selfValue);
    return CallScript(script, argc, args, ctx, nullptr);
  }
  if (kind != VALUE_OBJECT || !callee.pObj || callee.pObj->objectKind != OBJECT_KIND_METHOD) {
    if (kind == VALUE_UNSET || !g_VMBadRefsIgnore) {
      ReleaseArgs(sp, argc + 2, true);
      if (kind == VALUE_UNSET) VM_ThrowReferenceError("Invalid callv target");
      else VMError(ctx, "Invalid callv target #2");
      return sp;
    }
    // Ignored bad reference: the call yields undefined in place of its
    // callee, self and arguments, so the stack keeps the call's shape.
    for (int32_t i = 0; i < argc + 2; ++i) Item_ReleaseRV(sp + i * 16);
    uint8_t* out = sp + 16 * (argc + 1);
    Item_StoreRV(out, RV_Undefined());
    return out;
  }
  auto* method = static_cast<MethodObject*>(callee.pObj);

  ScriptObject* self = ctx->self;
  if (KindOf(method->boundSelf) == VALUE_OBJECT && method->boundSelf.pObj) {
    self = method->boundSelf.pObj;
  } else if (KindOf(selfValue) == VALUE_OBJECT || KindOf(selfValue) == VALUE_PTR) {
    if (selfValue.ptr) self = static_cast<ScriptObject*>(selfValue.ptr);
  } else if (KindOf(selfValue) != VALUE_UNDEFINED && KindOf(selfValue) != VALUE_UNSET) {
    int32_t id = HVGetInt32(&selfValue, 0);
    ScriptObject* inst = id >= 100000 ? Instances_FindById(id) : nullptr;
    if (inst) self = inst;
  }
  FreeRValue(&selfValue);

  const int64_t spOffset = ctx->ChunkTop() - sp;  // the stack may move while arguments are added
  args = PushBoundArguments(method, args, argc, ctx);
  if (args && method->script) args = PadToLength(method, args, argc, ctx);
  if (!args) return ctx->ChunkTop() - spOffset;

  if (method->script) {
    auto* script = static_cast<CScript*>(method->script);
    CCode* code = script->code;
    ScriptObject* locals = nullptr;
    bool runnable = code && code->m_pVM && code->m_pVM->m_size > 0;
    // A method without an enclosing scope whose code neither reads its
    // arguments object nor keeps its locals starts with an empty Locals
    // object: the call makes it when it first reaches a local.
    bool emptyLocals = runnable && KindOf(method->staticStruct) != VALUE_OBJECT &&
                       !(code->m_flags & (CODE_FLAG_ARGUMENTS | CODE_FLAG_KEEP_LOCALS));
    if (runnable && !(code->m_flags & CODE_FLAG_NO_LOCALS) && !emptyLocals) {
      WithAlignedArgs(args, argc, [&](RValue* a) { locals = MethodLocals_Create(method, code, argc, a); });
    }
    uint8_t* frame = CallScript(script, argc, args, ctx, locals);
    if (runnable && frame && frame == ctx->fp && ctx->callDepth > 0) {
      if (locals && !(code->m_flags & CODE_FLAG_KEEP_LOCALS)) ctx->localsKept = kLocalsCollected;
      ctx->self = self;
      ArrayOwnerToken = int64_t(reinterpret_cast<intptr_t>(self));
    }
    return frame;
  }
  if (method->nativeFunction) {
    RValue result;
    InitUndefined(result);
    try {
      GCOwnerScope owner(nullptr);
      WithAlignedArgs(args, argc, [&](RValue* a) {
        method->nativeFunction(result, AsInstance(self), AsInstance(ctx->other), argc, a);
      });
    } catch (const HVQESException&) {
      ReleaseArgs(args, argc, true);
      throw;
    }
    g_CurrentContext = ctx;
    return ReplaceArgs(args, argc, result, true);
  }
  ReleaseArgs(args, argc, true);
  VMError(ctx, "Invalid callv target #1");
  return ctx->ChunkTop() - spOffset;
}

}  // namespace

uint8_t* VM_CallBuiltinInPlace(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
  return RunBuiltin(BuiltinFunctions[index], argc, sp, ctx, true);
}

uint8_t* VM_CallPlainBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
  return RunBuiltin<true>(BuiltinFunctions[index], argc, sp, ctx, true);
}

ZK_VM_HANDLER(DoCall) {
  int type = Instr_Type1(word);
  if (type == TYPE_VARIABLE && !Instr_HasOperand(word)) return CallMethodValue(word, sp, ctx);
  if (type != TYPE_INT32 || !Instr_HasOperand(word)) {
    VMError(ctx, "DoCall :: Execution Engine type error");
    return sp;
  }
  int32_t index = Item_Load<int32_t>(reinterpret_cast<const uint8_t*>(operand));
  int32_t argc = int32_t(word & 0xFFFF);
  if (!Stack_Has(sp, int64_t(argc) * 16, ctx)) return VM_StackUnderflow(sp, ctx);
  if (index < FUNCTION_SCRIPT_BASE) return CallBuiltin(index, argc, sp, ctx, false);
  if (index >= FUNCTION_EXTENSION_BASE) return CallExtension(index, argc, sp, ctx);
  if (index == FUNCTION_CALL_ARGUMENT) return CallByFirstArgument(argc, sp, ctx);
  return CallScript(Script_OfFunction(index), argc, sp, ctx, nullptr);
}

ZK_VM_HANDLER(DoCallScriptFast) {
  int32_t argc = int32_t(word & 0xFFFF);
  if (!Stack_Has(sp, int64_t(argc) * 16, ctx)) return VM_StackUnderflow(sp, ctx);
  int32_t index = Item_Load<int32_t>(reinterpret_cast<const uint8_t*>(operand));
  return CallScript(Script_OfFunction(index), argc, sp, ctx, nullptr);
}

ZK_VM_HANDLER(DoCallBuiltinFast) {
  int32_t argc = int32_t(word & 0xFFFF);
  if (!Stack_Has(sp, int64_t(argc) * 16, ctx)) return VM_StackUnderflow(sp, ctx);
  int32_t index = Item_Load<int32_t>(reinterpret_cast<const uint8_t*>(operand));
  return CallBuiltin(index, argc, sp, ctx, true);
}

ZK_VM_HANDLER(DoCallStructLiteralFast) {
  int32_t argc = int32_t(word & 0xFFFF);
  if (!Stack_Has(sp, int64_t(argc) * 16, ctx)) return VM_StackUnderflow(sp, ctx);
  int32_t index = Item_Load<int32_t>(reinterpret_cast<const uint8_t*>(operand));
  // Taken while the function is still the literal routine and its call needs
  // nothing a built-in call provides: no profiler to count it, and arguments
  // it can read in place.
  const TRoutine literal = StructLiteral_Routine();
  if (index < 0 || index >= BuiltinFunctionCount || BuiltinFunctions[index].function != literal ||
      g_ProfilerActive || (reinterpret_cast<uintptr_t>(sp) & 7) != 0) [[unlikely]]
    return CallBuiltin(index, argc, sp, ctx, true);
  RValue result;
  InitUndefined(result);
  literal(result, nullptr, nullptr, argc, reinterpret_cast<RValue*>(sp));
  return ReplaceArgs(sp, argc, result, false);
}

ZK_VM_HANDLER(DoRet) {
  (void)operand;
  int type = Instr_Type1(word);
  RValue value;
  InitUndefined(value);
  if (type != TYPE_IMMEDIATE) {
    if (!Stack_Has(sp, Item_Width(type), ctx)) return VM_StackUnderflow(sp, ctx);
    sp = PopTypedValue(&value, type, sp);
  }
  // Items the code left under its result go with its frame.
  if (sp != ctx->fp) [[unlikely]] Frames_ReleaseHeldItems(ctx, ctx->fp);
  if (ctx->callDepth == 0) {
    ctx->pc = ctx->length;
    return Item_PushRV(sp, value);
  }
  sp = PopCallFrame(sp, ctx);
  return Item_PushRV(sp, value);
}

ZK_VM_HANDLER(DoExit) {
  (void)word;
  (void)operand;
  if (ctx->callDepth == 0) {
    ctx->pc = ctx->length;
    return sp;
  }
  // Items the call left on its stack go with its frame.
  if (sp != ctx->fp) [[unlikely]] Frames_ReleaseHeldItems(ctx, ctx->fp);
  sp = PopCallFrame(sp, ctx);
  return Item_PushRV(sp, RV_Undefined());
}
