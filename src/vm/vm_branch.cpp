// b, bt, bf (with the message-pump counter), pushenv/popenv (with-blocks)
// and the break sub-operations.
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "value/element_ref.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/debugger_hooks.h"
#include "vm/element_index.h"
#include "vm/instance_access.h"
#include "vm/vm_branch.h"
#include "vm/stack_verify.h"
#include "vm/vm_error.h"
#include "vm/vm_handlers.h"
#include "vm/vm_stack_items.h"

// Handlers here move the program counter, run the body of a with-block once per instance, and
// carry out the array, static and debugger steps packed into the break opcode. Each handler takes
// the stack pointer and returns the new one; operands are popped by raising it. pushenv stores the
// old self and other in a record on the stack, and popenv either switches self to the next
// instance and jumps back or restores the saved pair. Nested array writes share two globals:
// pushac sets the current array, popaf uses and clears it, and savearef and restorearef park it in
// between.
uint32_t g_BranchCounter = 0;
void (*g_VMProcessMessages)() = nullptr;
void (*g_VMBreakpointHit)(VMExecContext* ctx) = nullptr;

namespace {

// Property slot on a code's static object that marks its static initialisation as done; isstaticok
// reads it and setstatic writes it, so both must use the same number.
constexpr int32_t kStaticDoneSlot = 99999;
constexpr int32_t kMaxArrayIndex = 32000;

// Set by pushac to the array it made an element reference into; popaf makes it the owner for its
// store and then clears it.
RefArray* g_CurrentArray = nullptr;
RefArray* g_SavedArray = nullptr;

inline void CountBranch() {
  // The low 12 bits are zero at 4096, 8192 and so on, and this spacing survives the counter
  // wrapping, since 2^32 is a multiple of 4096.
  if ((++g_BranchCounter & 0xFFF) == 0 && g_VMProcessMessages) g_VMProcessMessages();
}

inline void Jump(uint32_t word, VMExecContext* ctx) {
  // pc has already moved past the 4-byte branch word, while offsets count from the branch itself.
  // A branch at byte 100 with offset 20 runs with pc 104 and lands on 104 + 20 - 4 = 120.
  ctx->pc += Instr_BranchOffset(word) - 4;
  // The decoded instruction index must follow every change of pc; the table has one entry per
  // 4-byte word, so byte 120 looks up entry 30.
  ctx->nextIndex = ctx->pcTable[ctx->pc >> 2];
}

// With-block records: 8-byte words from the stack top upwards. A chain
// record is {0, saved other, saved self}, with the second instance of a
// block over two on top of it and its first word 1 until that instance is
// taken; a list record is {-1, cursor, instance array, saved other, saved
// self}. Read from its end, the third word tells them apart.
constexpr int64_t kChainEnd = 0, kChainSecondAbove = 1, kListRecord = -1;

inline void PutWord(uint8_t* p, int64_t w) { Item_Store(p, w); }
inline int64_t GetWord(const uint8_t* p) { return Item_Load<int64_t>(p); }
inline int64_t Ref(ScriptObject* o) { return int64_t(reinterpret_cast<intptr_t>(o)); }
inline ScriptObject* Obj(int64_t w) { return reinterpret_cast<ScriptObject*>(intptr_t(w)); }

// Pushes the chain record {0, saved other, saved self} (plus a second
// instance to visit when given).
uint8_t* PushChain(uint8_t* sp, VMExecContext* ctx, ScriptObject* second) {
  // Stores self and other as they are now, so callers must push the record before they change
  // either one.
  sp -= 24;
  PutWord(sp, second ? kChainSecondAbove : kChainEnd);
  PutWord(sp + 8, Ref(ctx->other));
  PutWord(sp + 16, Ref(ctx->self));
  if (second) {
    sp -= 8;
    PutWord(sp, Ref(second));
  }
  return sp;
}

// Starts a block over a collected list of instances.
uint8_t* VisitList(uint32_t word, uint8_t* sp, VMExecContext* ctx, std::vector<ScriptObject*>& list) {
  size_t n = list.size();
  // Even an empty block gets a record, because the jump leads to the popenv, which expects one to
  // remove.
  if (n == 0) {
    sp = PushChain(sp, ctx, nullptr);
    Jump(word, ctx);
    return sp;
  }
  if (n <= 2) {
    sp = PushChain(sp, ctx, n == 2 ? list[1] : nullptr);
    ctx->other = ctx->self;
    ctx->self = list[0];
    return sp;
  }
  // Slot 0 holds a zero that stops popenv's backward walk, and the last instance needs no slot
  // because it becomes self at once. For three instances the array is {0, list[0], list[1]} and
  // the visits run list[2], list[1], list[0].
  auto* refs = static_cast<int64_t*>(MemoryManager::Alloc(n * sizeof(int64_t), false));
  refs[0] = 0;
  for (size_t i = 0; i + 1 < n; ++i) refs[i + 1] = Ref(list[i]);
  sp -= 40;
  PutWord(sp, kListRecord);
  // The cursor starts one past the last slot because popenv steps it down before reading.
  PutWord(sp + 8, int64_t(reinterpret_cast<intptr_t>(refs + n)));
  PutWord(sp + 16, int64_t(reinterpret_cast<intptr_t>(refs)));
  PutWord(sp + 24, Ref(ctx->other));
  PutWord(sp + 32, Ref(ctx->self));
  ctx->other = ctx->self;
  ctx->self = list[n - 1];
  return sp;
}

bool IsActive(ScriptObject* inst) { return !(Instances_Flags(inst) & kInstanceInactiveMask); }

}  // namespace

int32_t VM_WithRecordWidth(const uint8_t* end) {
  // The word 24 bytes below the end is the first word of a chain record but the array pointer of a
  // list record, and that pointer is never 0 or 1. The extra 8 bytes in the 32-byte case are the
  // second instance still waiting on top.
  switch (GetWord(end - 24)) {
    case kChainEnd: return 24;
    case kChainSecondAbove: return 32;
    default: return 40;
  }
}

void VM_ReleaseWithRecord(const uint8_t* end) {
  // Only the 40-byte list record owns memory; chain records hold plain pointers to instances and
  // need no release.
  if (VM_WithRecordWidth(end) == 40) MemoryManager::Free(reinterpret_cast<int64_t*>(intptr_t(GetWord(end - 24))));
}

void VM_WithRecordSaved(const uint8_t* end, ScriptObject** self, ScriptObject** other) {
  *other = Obj(GetWord(end - 16));
  *self = Obj(GetWord(end - 8));
}

void VM_HeldArrays(void (*add)(ScriptObject* array)) {
  // Both globals may hold the same array between savearef and the next change, so the callback can
  // be called twice with one array.
  if (g_CurrentArray) add(g_CurrentArray);
  if (g_SavedArray) add(g_SavedArray);
}

ZK_VM_HANDLER(DoBranch) {
  (void)operand;
  (void)sp;
  CountBranch();
  Jump(word, ctx);
  return sp;
}

ZK_VM_HANDLER(DoBranchTrue) {
  (void)operand;
  // Branches that are not taken count too, so a loop reaches the message pump whichever way its
  // condition goes.
  CountBranch();
  if (!Stack_Has(sp, 4, ctx)) return VM_StackUnderflow(sp, ctx);
  if (Item_Load<int32_t>(sp) != 0) Jump(word, ctx);
  return sp + 4;
}

ZK_VM_HANDLER(DoBranchFalse) {
  (void)operand;
  CountBranch();
  if (!Stack_Has(sp, 4, ctx)) return VM_StackUnderflow(sp, ctx);
  if (Item_Load<int32_t>(sp) == 0) Jump(word, ctx);
  return sp + 4;
}

ZK_VM_HANDLER(DoPushEnv) {
  (void)operand;
  // This form takes its target straight from a 16-byte value on the stack, which must be a
  // non-null object, and has no integer selector above it.
  if (word & 0x800000) {
    if (!Stack_Has(sp, 16, ctx)) return VM_StackUnderflow(sp, ctx);
    RValue v = Item_LoadRV(sp);
    if (KindOf(v) != VALUE_OBJECT || !v.pObj) {
      FreeRValue(&v);
      VMError(ctx, "FOo");
      return sp;
    }
    sp = PushChain(sp + 16, ctx, nullptr);
    ctx->other = ctx->self;
    ctx->self = v.pObj;
    return sp;
  }
  if (!Stack_Has(sp, 4, ctx)) return VM_StackUnderflow(sp, ctx);
  int32_t target = Item_Load<int32_t>(sp);
  sp += 4;
  // Only the form whose code pushed the constant -9 has a value below it; a
  // computed -9 names no instance.
  if (target == INSTANCE_STACKTOP &&
      !StackVerify_PushEnvTakesValue(reinterpret_cast<const uint8_t*>(ctx->words), ctx->curPc))
    target = INSTANCE_NOONE;
  // The selector only says that the real target is the value below it. Numeric kinds are converted
  // and go on to the switch further down; the other kinds finish here.
  if (target == INSTANCE_STACKTOP) {
    if (!Stack_Has(sp, 16, ctx)) return VM_StackUnderflow(sp, ctx);
    RValue v = Item_LoadRV(sp);
    sp += 16;
    switch (KindOf(v)) {
      case VALUE_REAL: case VALUE_STRING: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: case VALUE_REF:
        // The result is not tested for -9 again, so a value that converts to -9 matches no later
        // case and ends as an empty block.
        target = RValueToInt32(&v);
        FreeRValue(&v);
        break;
      case VALUE_UNDEFINED:
        sp = PushChain(sp, ctx, nullptr);
        Jump(word, ctx);
        return sp;
      case VALUE_OBJECT:
        sp = PushChain(sp, ctx, nullptr);
        ctx->other = ctx->self;
        ctx->self = v.pObj;
        return sp;
      default:
        FreeRValue(&v);
        RaiseRuntimeError("invalid with reference");
        // Should the raise return, the record and the jump still leave the stack as popenv expects
        // it.
        sp = PushChain(sp, ctx, nullptr);
        Jump(word, ctx);
        return sp;
    }
  }
  switch (target) {
    case INSTANCE_SELF:
    case INSTANCE_BUILTIN:
      sp = PushChain(sp, ctx, nullptr);
      // Self stays as it is, so inside the block self and other are the same object.
      ctx->other = ctx->self;
      return sp;
    case INSTANCE_OTHER: {
      sp = PushChain(sp, ctx, nullptr);
      // Self and other trade places, and the temporary keeps the old self from being overwritten
      // first.
      ScriptObject* s = ctx->self;
      ctx->self = ctx->other;
      ctx->other = s;
      return sp;
    }
    case INSTANCE_GLOBAL:
      VMError(ctx, "Cannot use global in with statement");
      return sp;
    case INSTANCE_LOCAL:
      VMError(ctx, "Cannot use local in with statement");
      return sp;
    default:
      break;
  }
  // Values from 100000 up are single instance ids; smaller non-negative ones select a group that
  // is collected below.
  if (target >= 100000) {
    ScriptObject* inst = Instances_FindById(target);
    sp = PushChain(sp, ctx, nullptr);
    if (!inst || !IsActive(inst)) {
      Jump(word, ctx);
      return sp;
    }
    ctx->other = ctx->self;
    ctx->self = inst;
    return sp;
  }
  if (target == INSTANCE_ALL || target >= 0) {
    // The collected instances are the active ones already.
    static std::vector<ScriptObject*> list;
    list.clear();
    Instances_Collect(target, list);
    sp = VisitList(word, sp, ctx, list);
    list.clear();
    return sp;
  }
  // Remaining negative selectors, the computed -9 among them, match nothing and skip the body.
  sp = PushChain(sp, ctx, nullptr);
  Jump(word, ctx);
  return sp;
}

ZK_VM_HANDLER(DoPopEnv) {
  (void)operand;
  // The exit form abandons the block: it drops the record and restores self and other without
  // visiting what is left or jumping back.
  bool exitForm = Instr_IsPopEnvExit(word);
  if (!Stack_Has(sp, 8, ctx)) return VM_StackUnderflow(sp, ctx);
  int64_t w = GetWord(sp);
  if (w == kListRecord) {
    if (!Stack_Has(sp, 40, ctx)) return VM_StackUnderflow(sp, ctx);
    auto* cursor = reinterpret_cast<int64_t*>(intptr_t(GetWord(sp + 8)));
    auto* refs = reinterpret_cast<int64_t*>(intptr_t(GetWord(sp + 16)));
    if (!exitForm) {
      // Other is left alone on each pass, since it was set to the outer self when the block began.
      --cursor;
      w = *cursor;
      if (w != 0) {
        PutWord(sp + 8, int64_t(reinterpret_cast<intptr_t>(cursor)));
        ctx->self = Obj(w);
        Jump(word, ctx);
        return sp;
      }
    }
    // Reached after the last instance or by the exit form, so the array is freed once. Skipping 24
    // bytes then leaves sp at the saved other and self.
    MemoryManager::Free(refs);
    sp += 24;
  } else if (exitForm) {
    // A waiting second instance lies above the marker word, so the walk steps over it. With
    // {instance, 1, other, self} it moves 8 bytes, finds the 1 and stops.
    while (w != kChainEnd && w != kChainSecondAbove) {
      sp += 8;
      if (!Stack_Has(sp, 8, ctx)) return VM_StackUnderflow(sp, ctx);
      w = GetWord(sp);
    }
    sp += 8;
  } else {
    sp += 8;
    if (w != kChainEnd) {
      // The second instance: the chain ends under it now.
      if (!Stack_Has(sp, 8, ctx)) return VM_StackUnderflow(sp, ctx);
      // Changing the 1 to 0 makes the next popenv end the block, and keeps VM_WithRecordWidth
      // right now that the record is 24 bytes.
      PutWord(sp, kChainEnd);
      ctx->self = Obj(w);
      Jump(word, ctx);
      return sp;
    }
  }
  // All ways of ending a block meet here with sp at the saved pair, other first and self 8 bytes
  // higher.
  if (!Stack_Has(sp, 16, ctx)) return VM_StackUnderflow(sp, ctx);
  ctx->other = Obj(GetWord(sp));
  ctx->self = Obj(GetWord(sp + 8));
  return sp + 16;
}

namespace {

// The array or element reference a break operation took off the stack,
// released however the operation ends (an element reference owns nothing).
struct HeldArrayRef {
  // Points at the handler's local copy, which must be declared before this guard so that it is
  // still alive when the guard is destroyed.
  RValue* ref;
  ~HeldArrayRef() {
    if (KindOf(*ref) != VALUE_PTR) FreeRValue(ref);
  }
};

}  // namespace

ZK_VM_HANDLER(DoBreak) {
  (void)operand;
  int16_t code = Instr_Imm16(word);
  switch (code) {
    case BREAK_CHKINDEX: {
      if (!Stack_Has(sp, 4, ctx)) return VM_StackUnderflow(sp, ctx);
      // The index is only looked at and stays on the stack for the instruction that uses it; 0 to
      // 31999 pass.
      int32_t index = Item_Load<int32_t>(sp);
      if (index < 0) VMError(ctx, "Array index must be positive");
      else if (index >= kMaxArrayIndex) VMError(ctx, "Array index must be < %d", kMaxArrayIndex);
      return sp;
    }
    case BREAK_PUSHAF: {
      if (!Stack_Has(sp, 20, ctx)) return VM_StackUnderflow(sp, ctx);
      const int32_t given = Item_Load<int32_t>(sp), index = VM_ElementIndex(given);
      sp += 4;
      RValue ref = Item_LoadRV(sp);
      const HeldArrayRef heldRef{&ref};
      // The item is either an element reference, which is followed to the value it names, or the
      // array value itself. A reference that no longer resolves gives null and reads as undefined.
      RValue* holder = IsElementRef(ref) ? ElementOfRef(ref) : &ref;
      RValue out;
      InitUnset(out);
      bool ok = holder && GetArrayElement(&out, holder, nullptr, index, false, false);
      VM_NameElementIndex(given, index);
      if (!ok && ArrayIndexErrorState.raised) {
        ArrayIndexErrorState.raised = false;
        RaiseRuntimeError("Variable Index [%d] out of range [%d]", ArrayIndexErrorState.index, ArrayIndexErrorState.length);
      }
      if (KindOf(out) == VALUE_UNSET) InitUndefined(out);
      // Overwrites the slot the reference came from. That slot needs no release, because the guard
      // holds the loaded copy and frees it on return.
      Item_StoreRV(sp, out);
      return sp;
    }
    case BREAK_POPAF: {
      // From the top down: a 4-byte index, the 16-byte reference at offset 4 and the 16-byte value
      // at offset 20, 36 bytes in all.
      if (!Stack_Has(sp, 36, ctx)) return VM_StackUnderflow(sp, ctx);
      const int32_t given = Item_Load<int32_t>(sp), index = VM_ElementIndex(given);
      RValue ref = Item_LoadRV(sp + 4);
      RValue value = Item_LoadRV(sp + 20);
      const HeldArrayRef heldRef{&ref};
      const HeldValues heldValue{&value};
      sp += 36;
      RValue* target = IsElementRef(ref) ? ElementOfRef(ref) : nullptr;
      if (!target) {
        RaiseRuntimeError("Array setup incorrect");
        return sp;
      }
      // Cleared first so that the test after the store reports only an error from this store.
      ArrayIndexErrorState.raised = false;
      if (g_CurrentArray) {
        GCOwnerScope owner(g_CurrentArray);
        SetArrayElement(target, &value, nullptr, index);
      } else {
        SetArrayElement(target, &value, nullptr, index);
      }
      g_CurrentArray = nullptr;
      VM_NameElementIndex(given, index);
      if (ArrayIndexErrorState.raised) {
        ArrayIndexErrorState.raised = false;
        RaiseRuntimeError("Variable Index [%d] out of range [%d]", ArrayIndexErrorState.index, ArrayIndexErrorState.length);
      }
      return sp;
    }
    case BREAK_PUSHAC: {
      if (!Stack_Has(sp, 20, ctx)) return VM_StackUnderflow(sp, ctx);
      int32_t index = Item_Load<int32_t>(sp);
      sp += 4;
      RValue ref = Item_LoadRV(sp);
      const HeldArrayRef heldRef{&ref};
      // Until the element reference takes its place the item holds nothing.
      Item_StoreRV(sp, RV_Undefined());
      RValue* holder = IsElementRef(ref) ? ElementOfRef(ref) : &ref;
      if (!holder || KindOf(*holder) != VALUE_ARRAY || !holder->pRefArray) {
        RaiseRuntimeError("variable is not an array");
        return sp;
      }
      RefArray* a = holder->pRefArray;
      // An array nobody owns yet takes the current owner token before it is grown or written
      // through.
      if (a->owner == 0) a->owner = ArrayOwnerToken;
      if (index < 0) {
        RaiseRuntimeError("Variable Index [%d] out of range [%d]", index, a->length);
        return sp;
      }
      if (!a->GrowToHold(index)) return sp;
      if (index >= ARRAY_ELEMENT_REF_LIMIT) {
        RaiseRuntimeError("Variable Index [%d] out of range [%d]", index, ARRAY_ELEMENT_REF_LIMIT);
        return sp;
      }
      RValue out;
      InitElementRef(out, a, index);
      // The reference is resolved once before it is published; if that fails the slot keeps the
      // undefined value stored above.
      if (!ElementOfRef(out)) return sp;
      Item_StoreRV(sp, out);
      // Remembered for the popaf that ends this chain of indexes, and for VM_HeldArrays while the
      // reference is on the stack.
      g_CurrentArray = a;
      return sp;
    }
    case BREAK_SETOWNER:
      if (!Stack_Has(sp, 4, ctx)) return VM_StackUnderflow(sp, ctx);
      ArrayOwnerToken = int64_t(Item_Load<int32_t>(sp));
      return sp + 4;
    case BREAK_ISSTATICOK: {
      // A missing code, static object or marker all count as not initialised, and the lookup
      // creates nothing.
      ScriptObject* holder = ctx->code ? ctx->code->m_pStatic : nullptr;
      RValue* marker = holder ? holder->FindOwnProperty(kStaticDoneSlot) : nullptr;
      bool done = marker && KindOf(*marker) != VALUE_UNSET;
      sp -= 4;
      Item_Store(sp, int32_t(done ? 1 : 0));
      return sp;
    }
    case BREAK_SETSTATIC: {
      if (!ctx->code) return sp;
      if (!ctx->code->m_pStatic) {
        ctx->code->m_pStatic = CreatePrototypeObject();
        AddToObjectContainer(ctx->code->m_pStatic);
      }
      RValue* marker = ctx->code->m_pStatic->GetOrCreateProperty(kStaticDoneSlot);
      if (marker) {
        FreeRValue(marker);
        InitReal(*marker, 1.0);
      }
      return sp;
    }
    case BREAK_SAVEAREF:
      // There is one slot for a saved array; restorearef moves it back and empties the slot.
      g_SavedArray = g_CurrentArray;
      return sp;
    case BREAK_RESTOREAREF:
      g_CurrentArray = g_SavedArray;
      g_SavedArray = nullptr;
      return sp;
    case BREAK_ISNULLISH: {
      if (!Stack_Has(sp, 16, ctx)) return VM_StackUnderflow(sp, ctx);
      RValue v = Item_LoadRV(sp);
      bool nullish = KindOf(v) == VALUE_UNDEFINED || (KindOf(v) == VALUE_PTR && !v.ptr);
      // The tested value stays on the stack and a 4-byte 1 or 0 goes on top of it.
      sp -= 4;
      Item_Store(sp, int32_t(nullish ? 1 : 0));
      return sp;
    }
    case BREAK_DEBUGGER: {
      // Step back to the patched instruction, give the debugger its pause,
      // then run the instruction that is now at pc and re-arm.
      ctx->pc = ctx->curPc;
      if (g_VMBreakpointHit) g_VMBreakpointHit(ctx);
      // Read again after the hook, which may have put the original instruction back. If the
      // breakpoint word is still there, it is stepped over as a plain 4-byte instruction.
      uint32_t real = Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(ctx->words) + ctx->pc);
      if (Instr_Opcode(real) == OP_BREAK && Instr_Imm16(real) == BREAK_DEBUGGER) {
        ctx->pc += 4;
        return sp;
      }
      // pc and nextIndex are set as the main loop would leave them before the handler runs, since
      // a branch handler measures its jump from pc and replaces both.
      ctx->pc += int32_t(Bytecode_InstructionSize(real));
      ctx->nextIndex = ctx->pcTable[ctx->curPc >> 2] + 1;
      const uint32_t* op = ctx->words + (ctx->curPc >> 2) + 1;
      sp = g_HandlerTable[Instr_Slot(real)](real, sp, op, ctx);
      g_CurrentContext = ctx;
      // The restored instruction has run: the breakpoints are armed again,
      // so one inside a loop stops again on the next pass.
      RearmBreakpoints();
      return sp;
    }
    default:
      VMError(ctx, "Unhandled break instruction %08x", word);
      return sp;
  }
}
