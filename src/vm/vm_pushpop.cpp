// push, pushv, push.i, push.l, push.g, push.b, pop, popv, popz and the
// pre-decoded store into a local and int-to-variable conversion.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "value/gc_barrier.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"
#include "vm/builtin_variables.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/element_index.h"
#include "vm/instance_access.h"
#include "vm/variable_access.h"
#include "vm/vm_ecma.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_handlers.h"
#include "vm/vm_locals.h"
#include "vm/vm_operands.h"
#include "vm/vm_stack_items.h"
#include "vm/vm_services.h"

// When set, a read through an unresolvable stack-top target gives undefined and a store through
// such a target is dropped, both without an error. Keyed stores follow it too.
bool g_VMBadRefsIgnore = false;

namespace {

// Slot ids of the argument variables: argument_relative, argument, argument0..15.
int32_t ArgumentId() { return BuiltinFirstGlobalId() + 1; }
int32_t Argument0Id() { return BuiltinFirstGlobalId() + 2; }

// `given` is the index as the code gave it, which error texts name;
// `index` is the one the access takes (VM_ElementIndex).
struct VarRef {
  int32_t index = ARRAY_INDEX_WHOLE;
  int32_t given = ARRAY_INDEX_WHOLE;
  int32_t instType = 0;
  // Stays -1 when the instruction has no operand word; NameOf then gives its placeholder text.
  int32_t slot = -1;
  bool createArray = false;
  bool growArray = false;
};

// Gives a non-null text in every case, so the result can go straight to a %s.
const char* NameOf(int32_t slot) {
  const char* n = slot >= 0 ? Variable_GetName(slot) : nullptr;
  return n ? n : "<unknown>";
}

// Throws the reference error for a variable whose target cannot be resolved.
void ThrowUnresolved(VMExecContext* ctx, const VarRef& ref) {
  char message[1024];
  // A long name is cut to the buffer size by snprintf rather than written past it.
  std::snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.",
                Variable_TargetName(ctx->self, ctx->other, ref.instType), NameOf(ref.slot), ref.slot, ref.given);
  VM_ThrowReferenceError(message);
}

// Decodes the variable reference of a push or pop, popping the index and
// the instance type the reference asks for. False on stack underflow.
bool DecodeRef(uint32_t word, const uint32_t* operand, bool hasOperand, uint8_t*& sp, VMExecContext* ctx, VarRef& ref) {
  // Without an operand word there is no slot and nothing to pop; the instance type alone comes
  // from the instruction word.
  if (!hasOperand) {
    ref.instType = Instr_Imm16(word);
    return true;
  }
  uint32_t v = Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand));
  // An index is on the stack unless VARREF_NO_INDEX stands alone. With VARREF_FLAG beside it the
  // index is popped after all, and that same pair sets growArray below.
  bool popIndex = !(v & VARREF_NO_INDEX) || ((v & VARREF_NO_INDEX) && (v & VARREF_FLAG));
  bool popInstance = !(v & VARREF_INSTANCE_IN_WORD);
  // Both items are checked together before either is popped, so an underflow leaves sp where it
  // was. An index and an instance type need 4 + 4 = 8 bytes.
  if (!Stack_Has(sp, (popIndex ? 4 : 0) + (popInstance ? 4 : 0), ctx)) {
    VM_StackUnderflow(sp, ctx);
    return false;
  }
  // The index lies above the instance type on the stack, so it has to be popped first.
  if (popIndex) {
    ref.given = Item_Load<int32_t>(sp);
    // Both forms are kept: the access takes the converted index, while the messages show the one
    // the code supplied.
    ref.index = VM_ElementIndex(ref.given);
    sp += 4;
  }
  if (popInstance) {
    ref.instType = Item_Load<int32_t>(sp);
    sp += 4;
  } else {
    ref.instType = Instr_Imm16(word);
  }
  // The immediate is too narrow for an instance id, so ids are stored less 100000: an immediate of
  // 5 means instance 100005. FirstInstanceOf splits ids from object indices at the same number.
  if (v & VARREF_INSTANCE_ID) ref.instType += 100000;
  ref.slot = int32_t(v & VARREF_SLOT_MASK);
  ref.createArray = (v & VARREF_FLAG) != 0;
  ref.growArray = (v & VARREF_NO_INDEX) && (v & VARREF_FLAG);
  // The stack-target forms pop further values; a computed instance type
  // cannot ask for them, since the stack below holds what the code put there.
  if (popInstance && (ref.instType == INSTANCE_STACKTOP || ref.instType == INSTANCE_ARRAY_STACK)) {
    VMError(ctx, "Variable references invalid object (%d).%s", ref.instType, NameOf(ref.slot));
    return false;
  }
  return true;
}

// The Locals slot for an id (direct slot or created map entry); null when
// there is no Locals object.
RValue* LocalSlot(VMExecContext* ctx, int32_t slot) { return Locals_Slot(ctx, slot, true); }

// The holder of static variables belongs to the code object and is created on first use, so later
// calls of the same code find the same values. Null when the context has no code.
ScriptObject* StaticHolder(VMExecContext* ctx) {
  CCode* code = ctx->code;
  if (!code) return nullptr;
  if (!code->m_pStatic) {
    code->m_pStatic = CreatePrototypeObject();
    AddToObjectContainer(code->m_pStatic);
  }
  return code->m_pStatic;
}

// Element `a` of the argument array of the call `level` scopes outward.
RValue* ArgumentScopeSlot(VMExecContext* ctx, int32_t slot) {
  // The low byte of the slot is the argument number and the next byte the scope level: 0x0203
  // means argument 3 of the call two scopes out.
  int32_t a = slot & 0xFF;
  int32_t level = (slot >> 8) & 0xFF;
  if (level == 0) return (a < ctx->argCount) ? &ctx->args[a] : nullptr;
  ScriptObject* o = ctx->locals;
  // Takes one linkB step for each level; a chain that ends early gives null.
  for (int32_t i = 0; i < level && o; ++i) o = o->linkB;
  if (!o) return nullptr;
  // An outer scope keeps its arguments two objects deep: own property 0 of the scope is an object,
  // whose property 1 is the object holding the arguments by number. A missing link or another kind
  // gives null, which the callers must handle.
  RValue* s0 = o->FindOwnProperty(0);
  if (!s0 || KindOf(*s0) != VALUE_OBJECT || !s0->pObj) return nullptr;
  RValue* s1 = s0->pObj->FindOwnProperty(1);
  if (!s1 || KindOf(*s1) != VALUE_OBJECT || !s1->pObj) return nullptr;
  return s1->pObj->FindOwnProperty(a);
}

// Argument number and element index of an argument variable; false when
// the id is not one.
bool ArgumentOf(const VarRef& ref, int32_t* number, int32_t* index) {
  if (ref.slot < ArgumentId()) return false;
  // For the array form the element index is itself the argument number: index 3 gives argument 3,
  // read whole. For a numbered variable the slot gives the number and the index stays an element
  // index, so argument2 with index 5 gives number 2, index 5. The number is not checked against
  // argCount here; both callers do that before using ctx->args.
  if (ref.slot == ArgumentId()) {
    *number = ref.index;
    *index = ARRAY_INDEX_WHOLE;
  } else {
    *number = ref.slot - Argument0Id();
    *index = ref.index;
  }
  return true;
}

ScriptObject* FirstInstanceOf(int32_t target, bool testFlags) {
  // Numbers from 100000 up are instance ids, smaller ones are looked up as a target's first
  // instance: 100005 finds one particular instance, 7 the first instance of target 7.
  if (target >= 100000) {
    ScriptObject* inst = Instances_FindById(target);
    if (inst && testFlags && (Instances_Flags(inst) & (kInstanceDeleted | kInstancePendingDelete))) return nullptr;
    return inst;
  }
  // The targets' instances are all active: none is deleted or pending deletion.
  return Instances_First(target);
}

// Reads through a stack-top target (instance type -9).
bool ReadStackTop(RValue& target, const VarRef& ref, RValue* result, VMExecContext* ctx) {
  switch (KindOf(target)) {
    case VALUE_UNSET:
      // After the error is raised, undefined is still stored and true returned, so PushVariable
      // does not add a second message for the same read.
      if (!g_VMBadRefsIgnore) ThrowUnresolved(ctx, ref);
      InitUndefined(*result);
      return true;
    case VALUE_UNDEFINED:
      if (!g_VMBadRefsIgnore)
        RaiseRuntimeError("Variable %s.%s(%d, %d) cannot be resolved.",
                          Variable_TargetName(ctx->self, ctx->other, ref.instType), NameOf(ref.slot), ref.slot, ref.given);
      InitUndefined(*result);
      return true;
    case VALUE_PTR:
    case VALUE_OBJECT:
      return Variable_GetSlot(static_cast<ScriptObject*>(target.ptr), ref.slot, ref.index, result, ref.createArray,
                              ref.growArray);
    case VALUE_REAL: case VALUE_STRING: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: case VALUE_REF: {
      // A plain number, or text converted to one, serves as an instance id or object index. Here
      // an instance that is deleted or pending deletion counts as not found; the default case
      // below does not test those flags.
      int32_t n = RValueToInt32(&target);
      ScriptObject* inst = FirstInstanceOf(n, true);
      if (!inst) {
        RaiseRuntimeError("Unable to find instance for object index %d", n);
        return false;
      }
      return Variable_GetSlot(inst, ref.slot, ref.index, result, ref.createArray, ref.growArray);
    }
    default: {
      int32_t n = RValueToInt32(&target);
      ScriptObject* inst = FirstInstanceOf(n, false);
      if (!inst) {
        RaiseRuntimeError("Unable to get object for index %d\n", n);
        return false;
      }
      return Variable_GetSlot(inst, ref.slot, ref.index, result, ref.createArray, ref.growArray);
    }
  }
}

// Reads element K of target T (instance type -10).
bool ReadKeyed(RValue& target, RValue& key, const VarRef& ref, RValue* result, VMExecContext* ctx) {
  uint32_t kind = KindOf(target);
  if (kind == VALUE_ARRAY) {
    // The key is converted to an integer first, and the unconverted form is kept for the error
    // text.
    const int32_t given = RValueToInt32(&key), access = VM_ElementIndex(given);
    const bool ok = GetArrayElement(result, &target, nullptr, access, false, false);
    VM_NameElementIndex(given, access);
    return ok;
  }
  if (kind == VALUE_UNSET) {
    ThrowUnresolved(ctx, ref);
    InitUndefined(*result);
    return true;
  }
  if (kind == VALUE_UNDEFINED) {
    RaiseRuntimeError("Variable %s.%s(%d, %d) cannot be resolved.",
                      Variable_TargetName(ctx->self, ctx->other, ref.instType), NameOf(ref.slot), ref.slot, ref.given);
    InitUndefined(*result);
    return true;
  }
  ScriptObject* o = nullptr;
  if (kind == VALUE_PTR || kind == VALUE_OBJECT) {
    o = static_cast<ScriptObject*>(target.ptr);
  } else {
    int32_t n = RValueToInt32(&target);
    o = FirstInstanceOf(n, false);
    if (!o) {
      RaiseRuntimeError("Unable to get object for index %d\n", n);
      // The error has been raised already, so the read ends as undefined with success and
      // PushVariable reports nothing more.
      InitUndefined(*result);
      return true;
    }
  }
  // A pointer or object value can hold null; the failed read is then reported by PushVariable.
  if (!o) return false;
  RValue name;
  InitUndefined(name);
  // Releases the converted key text on every way out, an error thrown by the property read
  // included.
  const HeldValues heldName{&name};
  if (JS_ToString(&name, &key) != JS_DONE) return false;
  JS_Get(o, result, GetStringOrEmpty(&name));
  // A missing property reads as undefined. Left unset, it would look like a variable that was read
  // before being set.
  if (KindOf(*result) == VALUE_UNSET) InitUndefined(*result);
  return true;
}

// Reads the variable a push instruction refers to and leaves it as a 16-byte item. The steps
// depend on their order: DecodeRef pops the index and instance type, the target and key are taken
// from what is then on top, the switch reads the value, and the item is stored before errors are
// reported. Returns the address of that item as the new stack top.
uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint32_t* operand, VMExecContext* ctx) {
  VarRef ref;
  // DecodeRef advances sp itself, so after a refused instance type the items it popped stay
  // popped.
  if (!DecodeRef(word, operand, Instr_HasOperand(word), sp, ctx, ref)) return sp;
  g_VariableNoInstance = false;

  RValue result;
  // Starts as unset so that a case which reads nothing can be recognised after the switch.
  InitUnset(result);
  RValue target, key;
  InitUnset(target);
  InitUnset(key);
  // The target and key are released however the read ends, an error thrown
  // in it included.
  const HeldValues held{&target, &key};
  uint8_t* slotItem;
  if (ref.instType == INSTANCE_STACKTOP) {
    if (!Stack_Has(sp, 16, ctx)) return VM_StackUnderflow(sp, ctx);
    target = Item_LoadRV(sp);
    // The result takes the place of the target, so the stack top does not move.
    slotItem = sp;
  } else if (ref.instType == INSTANCE_ARRAY_STACK) {
    if (!Stack_Has(sp, 32, ctx)) return VM_StackUnderflow(sp, ctx);
    target = Item_LoadRV(sp);
    key = Item_LoadRV(sp + 16);
    // The target lies at sp and the key 16 bytes above it. The result overwrites the key: from sp
    // = 1000 the handler consumes 32 bytes and returns 1016.
    slotItem = sp + 16;
  } else {
    slotItem = sp - 16;
  }

  bool ok = false;
  switch (ref.instType) {
    case INSTANCE_SELF:
      ok = Variable_GetSlot(ctx->self, ref.slot, ref.index, &result, ref.createArray, ref.growArray);
      break;
    case INSTANCE_OTHER:
      ok = Variable_GetSlot(ctx->other, ref.slot, ref.index, &result, ref.createArray, ref.growArray);
      break;
    case INSTANCE_NOONE:
      g_VariableNoInstance = true;
      break;
    case INSTANCE_GLOBAL:
      ok = Variable_GetGlobalSlot(ref.slot, ref.index, &result, ref.createArray, ref.growArray);
      break;
    case INSTANCE_BUILTIN:
      // The order decides who wins: a declared global comes before a builtin of the same id, and
      // self is tried last.
      if (IsGlobalDeclared(ref.slot))
        ok = Variable_GetGlobalSlot(ref.slot, ref.index, &result, ref.createArray, ref.growArray);
      else if (IsGlobalBuiltinId(ref.slot))
        ok = CallBuiltinGetter(AsInstance(ctx->self), ref.slot, ref.index, &result);
      else
        ok = Variable_GetSlot(ctx->self, ref.slot, ref.index, &result, ref.createArray, ref.growArray);
      break;
    case INSTANCE_LOCAL: {
      RValue* slot = LocalSlot(ctx, ref.slot);
      if (!slot) break;
      // A reference that asks for an array replaces any other value in the local. The old value is
      // freed first, and the write barrier then records that the locals object refers to the new
      // array.
      if (ref.createArray && KindOf(*slot) != VALUE_ARRAY) {
        FreeRValue(slot);
        CreateArrayRValue(slot, CreateRefArray());
        GCWriteBarrier(ctx->locals, slot->pRefArray);
      }
      {
        // Names the locals object as owner for the length of the access, which can create or grow
        // an array when the reference asks for it.
        GCOwnerScope owner(ctx->locals);
        ok = GetArrayElement(&result, slot, AsInstance(ctx->locals), ref.index, ref.createArray, ref.growArray);
      }
      break;
    }
    case INSTANCE_SELF_LOCALS:
      // User variables are looked for among the locals first, without creating an entry. A missing
      // or unset local, or a failed element read, falls through to self.
      if (ref.slot >= VARIABLE_USER_BASE && ctx->locals) {
        RValue* slot = ctx->locals->FindOwnProperty(ref.slot);
        if (slot && KindOf(*slot) != VALUE_UNSET) {
          ok = GetArrayElement(&result, slot, AsInstance(ctx->locals), ref.index, false, false);
          if (ok) break;
        }
      }
      ok = Variable_GetSlot(ctx->self, ref.slot, ref.index, &result, ref.createArray, ref.growArray);
      break;
    case INSTANCE_STACKTOP:
      ok = ReadStackTop(target, ref, &result, ctx);
      break;
    case INSTANCE_ARRAY_STACK:
      ok = ReadKeyed(target, key, ref, &result, ctx);
      // A failed key conversion leaves the result unset; making it undefined lets the failure be
      // reported as a failed get instead of an unset variable.
      if (KindOf(result) == VALUE_UNSET) InitUndefined(result);
      break;
    case INSTANCE_ARGUMENT: {
      RValue* a = ArgumentScopeSlot(ctx, ref.slot);
      if (a) {
        // Copies the argument as a whole; the element index of the reference plays no part in this
        // form.
        CopyRValueWhole(&result, a);
        ok = true;
      }
      break;
    }
    case INSTANCE_NONE_14:
      break;
    case INSTANCE_ARGUMENT_ARRAY: {
      int32_t number = 0, index = ARRAY_INDEX_WHOLE;
      if (!ArgumentOf(ref, &number, &index)) break;
      // An argument the caller did not pass reads as undefined without an error: with argCount 2,
      // argument3 gives undefined. The matching store in DoPop fails instead.
      if (number < 0 || number >= ctx->argCount) {
        InitUndefined(result);
        ok = true;
        break;
      }
      ok = GetArrayElement(&result, &ctx->args[number], nullptr, index, ref.createArray, ref.growArray);
      break;
    }
    case INSTANCE_STATIC: {
      ScriptObject* holder = StaticHolder(ctx);
      if (holder) ok = Variable_GetSlot(holder, ref.slot, ref.index, &result, ref.createArray, ref.growArray);
      break;
    }
    default:
      ok = Variable_GetFromTarget(ref.instType, ref.slot, ref.index, &result, ref.createArray, ref.growArray);
      break;
  }

  // Stored ahead of the reports below, so the item at the returned stack top is filled in even
  // when the read failed.
  Item_StoreRV(slotItem, result);
  VM_NameElementIndex(ref.given, ref.index);
  // At most one message is given. An unset result is tested first, whatever ok says, then an index
  // out of range, then a missing instance, then any other failure.
  if (KindOf(result) == VALUE_UNSET) {
    VMError(ctx, "Variable %s.%s(%d, %d) not set before reading it.",
            Variable_TargetName(ctx->self, ctx->other, ref.instType), NameOf(ref.slot), ref.slot, ref.given);
  } else if (!ok && ArrayIndexErrorState.raised) {
    // Cleared before reporting so that a later access does not report this index error again.
    ArrayIndexErrorState.raised = false;
    VMError(ctx, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
            ArrayIndexErrorState.index, ArrayIndexErrorState.length, ref.instType, NameOf(ref.slot), ref.slot, ref.given);
  } else if (!ok && g_VariableNoInstance) {
    const char* name = Instances_ObjectName(ref.instType);
    VMError(ctx, "Unable to find any instance for object index '%d' name '%s'", ref.instType, name ? name : "<undefined>");
  } else if (!ok) {
    VMError(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", ref.instType, NameOf(ref.slot), ref.slot,
            ref.given);
  }
  return slotItem;
}

// Whole reads that need no conversion: an argument of the running call, a
// local, or an own member of a self that is not an instance. Null when the
// read needs the general path (arrays, objects that may be property
// objects, unset values, indices, other targets).
inline uint8_t* PushPlainFast(uint32_t word, uint8_t* sp, const uint32_t* operand, VMExecContext* ctx) {
  uint32_t v = Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand));
  constexpr uint32_t kMask = VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD | VARREF_FLAG | VARREF_INSTANCE_ID;
  // Accepts just the references that pop neither index nor instance type. Nothing has been taken
  // from the stack when null is returned, so the general path can start over from the same sp.
  if ((v & kMask) != (VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD)) return nullptr;
  int32_t slot = int32_t(v & VARREF_SLOT_MASK);
  const RValue* src = nullptr;
  switch (Instr_Imm16(word)) {
    case INSTANCE_ARGUMENT:
      // An id with a scope level in its second byte, such as 0x0103 = 259, is not below an
      // argument count of 4 and goes on to ArgumentScopeSlot.
      if (slot < ctx->argCount) src = &ctx->args[slot];
      break;
    case INSTANCE_LOCAL:
      // Looks the local up without creating it, so a missing one is left to the general path and
      // its error.
      src = Locals_Slot(ctx, slot, false);
      break;
    case INSTANCE_SELF:
      if (ctx->self && !ctx->self->slots && ctx->self->objectKind != OBJECT_KIND_INSTANCE)
        src = ctx->self->FindOwnProperty(slot);
      break;
    default:
      break;
  }
  if (!src) return nullptr;
  uint32_t kind = KindOf(*src);
  if (kind == VALUE_UNSET || kind == VALUE_ARRAY || kind == VALUE_OBJECT) return nullptr;
  RValue copy;
  CopyRValueWhole(&copy, src);
  return Item_PushRV(sp, copy);
}

}  // namespace

ZK_VM_HANDLER(DoPush) {
  const uint8_t* op = reinterpret_cast<const uint8_t*>(operand);
  switch (Instr_Type1(word)) {
    case TYPE_DOUBLE:
    case TYPE_INT64:
      sp -= 8;
      // The operand stream is made of 32-bit words, so an 8-byte constant may not be 8-byte
      // aligned; memcpy reads it without needing that.
      std::memcpy(sp, op, 8);
      return sp;
    case TYPE_FLOAT:
    case TYPE_INT32:
    case TYPE_BOOL:
      sp -= 4;
      std::memcpy(sp, op, 4);
      return sp;
    case TYPE_STRING:
    case TYPE_DEBUG_STRING: {
      uint32_t index = Item_Load<uint32_t>(op);
      if (Instr_Type1(word) == TYPE_STRING) {
        // A table string is pushed as its existing holder, whereas a debug string below gets a new
        // RefString with each push.
        RefString* holder = VM_GameStringHolder(index);
        if (!holder) {
          VMError(ctx, "String index %u outside the string table in %s", index, ctx->name ? ctx->name : "<unknown>");
          // Nothing has been pushed at this point, so the stack top goes back unchanged.
          return sp;
        }
        sp -= 8;
        Item_Store(sp, holder);
        return sp;
      }
      const char* text = VM_DebugString(index);
      sp -= 8;
      // Null and empty texts are both pushed as a null pointer, which Operand_Text reads back as
      // an empty string.
      Item_Store(sp, text && *text ? RefString::Copy(text, std::strlen(text)) : nullptr);
      return sp;
    }
    case TYPE_IMMEDIATE:
      sp -= 4;
      Item_Store(sp, int32_t(Instr_Imm16(word)));
      return sp;
    case TYPE_VARIABLE: {
      if (Instr_HasOperand(word))
        if (uint8_t* out = PushPlainFast(word, sp, operand, ctx)) return out;
      // The general read starts with no owner set; the cases that work on the locals set their own
      // in an inner scope.
      GCOwnerScope owner(nullptr);
      return PushVariable(word, sp, operand, ctx);
    }
    default:
      return sp;
  }
}

ZK_VM_HANDLER(DoPushI) {
  (void)operand;
  (void)ctx;
  sp -= 4;
  Item_Store(sp, int32_t(Instr_Imm16(word)));
  return sp;
}

ZK_VM_HANDLER(DoPushLocal) {
  (void)word;
  // Only the slot bits are used. An index or a computed instance type would stay on the stack, so
  // this form suits whole reads of a local.
  int32_t slot = int32_t(Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand)) & VARREF_SLOT_MASK);
  RValue* s = Locals_Slot(ctx, slot, false);
  if (!s || KindOf(*s) == VALUE_UNSET) {
    VMError(ctx, "local variable %s(%d) not set before reading it.", NameOf(slot), slot);
    return sp;
  }
  RValue v;
  CopyRValueWhole(&v, s);
  return Item_PushRV(sp, v);
}

ZK_VM_HANDLER(DoPushGlobal) {
  (void)word;
  int32_t slot = int32_t(Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand)) & VARREF_SLOT_MASK);
  // The global object keeps its variables either in a slot array or as properties. The unsigned
  // comparison rejects a negative slot as well as one past slotCount.
  RValue* s = nullptr;
  if (GlobalObject)
    s = GlobalObject->slots ? (uint32_t(slot) < GlobalObject->slotCount ? &GlobalObject->slots[slot] : nullptr)
                            : GlobalObject->FindOwnProperty(slot);
  if (!s || KindOf(*s) == VALUE_UNSET) {
    VMError(ctx, "global variable name '%s' index (%d) not set before reading it.", NameOf(slot), slot);
    return sp;
  }
  RValue v;
  CopyRValueWhole(&v, s);
  return Item_PushRV(sp, v);
}

ZK_VM_HANDLER(DoPushBuiltin) {
  (void)word;
  int32_t slot = int32_t(Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand)) & VARREF_SLOT_MASK);
  int32_t count = VM_BuiltinVariableCount();
  if (slot >= count) {
    VMError(ctx, "DoPushBuiltin :: variable index is out of range %d max is %d", slot, count);
    return sp;
  }
  RValue v;
  // Gives the value a defined content before the getter runs.
  v.v64 = 0;
  v.flags = 0;
  v.kind = 0;
  VM_BuiltinVariableGet(slot, &v);
  return Item_PushRV(sp, v);
}

namespace {

// Stores into a keyed target (instance type -10). An array target is a value
// on the stack, not a variable that could keep a copy of its array, so the
// write goes into the array it refers to whoever owns that array. Returns
// false when the handler must end.
bool StoreKeyed(RValue& target, RValue& key, RValue* value, bool deleting, const VarRef& ref, uint8_t*& sp,
                VMExecContext* ctx) {
  uint32_t kind = KindOf(target);
  if (kind == VALUE_ARRAY) {
    const int32_t given = RValueToInt32(&key), access = VM_ElementIndex(given);
    SetArrayElementInPlace(&target, value, nullptr, access);
    VM_NameElementIndex(given, access);
    return true;
  }
  if (kind == VALUE_OBJECT && target.pObj) {
    RValue name;
    InitUndefined(name);
    const HeldValues heldName{&name};
    // A failed conversion raises an error here; any other result short of JS_DONE returns false
    // without one, and DoPop then ends.
    int32_t st = JS_ToString(&name, &key);
    if (st == JS_FAILED) RaiseRuntimeError("could not convert array-style access key to a string");
    if (st != JS_DONE) return false;
    if (deleting) {
      RValue out;
      InitUndefined(out);
      // Without a delete hook the result pushed is undefined. sp refers to the caller's stack
      // position, so DoPop can see from its change that a result was pushed.
      if (const DeletePropertyHook hook = target.pObj->DeleteHook()) hook(target.pObj, &out, GetStringOrEmpty(&name), false);
      sp = Item_PushRV(sp, out);
    } else {
      // An accessor under a known name stores through its setter; anything
      // else is an ordinary property store, which keeps the property's flags.
      const char* text = GetStringOrEmpty(&name);
      VariableNameEntry entry;
      // The name is looked up without creating the property, so an unknown name or a missing
      // member goes to JS_Put.
      RValue* slot = Variable_FindName(text, &entry) ? target.pObj->FindOwnProperty(entry.id) : nullptr;
      if (slot && KindOf(*slot) == VALUE_OBJECT && slot->pObj && slot->pObj->objectKind == OBJECT_KIND_ACCESSOR)
        CallAccessorSetter(target.pObj, value, slot);
      else
        JS_Put(target.pObj, value, text);
    }
    return true;
  }
  if (!g_VMBadRefsIgnore)
    RaiseRuntimeError("Variable %s[%s](%d, %d) cannot be resolved.",
                      Variable_TargetName(ctx->self, ctx->other, ref.instType), NameOf(ref.slot), ref.slot, ref.given);
  return true;
}

}  // namespace

namespace {

// A whole plain value or string stored into an existing member of a self
// that is not an instance, replacing a plain value: moved in directly.
// False when the store needs the general path.
inline bool PopPlainFast(uint32_t word, uint8_t* sp, const uint32_t* operand, VMExecContext* ctx) {
  if (((word >> 16) & 0xFF) != 0x55 || Instr_Imm16(word) != INSTANCE_SELF) return false;
  uint32_t v = Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand));
  constexpr uint32_t kMask = VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD | VARREF_FLAG | VARREF_INSTANCE_ID;
  if ((v & kMask) != (VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD)) return false;
  ScriptObject* self = ctx->self;
  // A short stack also returns false: DoPop then takes the general path, which does the underflow
  // report.
  if (!self || self->slots || self->objectKind == OBJECT_KIND_INSTANCE || !Stack_Has(sp, 16, ctx)) return false;
  RValue* slot = self->FindOwnProperty(int32_t(v & VARREF_SLOT_MASK));
  if (!slot) return false;
  // Only looks at the item; DoPop removes its 16 bytes once the store is done. On false it is
  // still on the stack for the general path.
  RValue value = Item_LoadRV(sp);
  uint32_t vk = KindOf(value), sk = KindOf(*slot);
  if (vk == VALUE_ARRAY || vk == VALUE_OBJECT || vk == VALUE_ACCESSOR || vk == VALUE_UNSET || sk == VALUE_ARRAY ||
      sk == VALUE_OBJECT || sk == VALUE_ACCESSOR)
    return false;
  // The old value is freed first and the new one copied in bitwise, so the reference the stack
  // held becomes the member's without a count change.
  FreeRValue(slot);
  *slot = value;
  return true;
}

}  // namespace

ZK_VM_HANDLER(DoPop) {
  int t1 = Instr_Type1(word), t2 = Instr_Type2(word);
  if (Instr_HasOperand(word) && PopPlainFast(word, sp, operand, ctx)) return sp + 16;
  // This form rearranges stack items and stores no variable. Both low bytes are signed counts of
  // 4-byte units: k places the second block, j moves the stack top. With a low byte of 4 and a
  // 16-byte type, k and w are both 16: the top item is saved, the next one moves down to sp, and
  // the saved one goes to sp + 16, which swaps the two.
  if (t1 == TYPE_IMMEDIATE) {
    int w = Item_Width(t2);
    int k = int(int8_t(word & 0xFF)) * 4;
    int j = int(int8_t((word >> 8) & 0xFF)) * 4;
    // The block move reads up to 2 * k and the final copy writes up to k + w, so the larger of the
    // two must be on the stack.
    if (k < 0 || !Stack_Has(sp, std::max(2 * k, k + w), ctx) || !Stack_Has(sp, j, ctx)) return VM_StackUnderflow(sp, ctx);
    uint8_t saved[16];
    std::memcpy(saved, sp, size_t(w));
    std::memmove(sp + k - w, sp + k, size_t(k));
    std::memcpy(sp + k, saved, size_t(w));
    return sp + j;
  }
  if (t1 != TYPE_INT32 && t1 != TYPE_VARIABLE) {
    VMError(ctx, "Pop :: Execution Error - Instruction malformed");
    return sp;
  }

  RValue value;
  // Undefined is what a delete carries through the store, since popValue takes no item for it.
  InitUndefined(value);
  auto popValue = [&](uint8_t*& p) -> bool {
    // Delete and undefined are stated by the instruction alone and have no item on the stack.
    int w = t2 == TYPE_DELETE || t2 == TYPE_UNDEFINED ? 0 : Item_Width(t2);
    if (!Stack_Has(p, w, ctx)) {
      VM_StackUnderflow(p, ctx);
      return false;
    }
    switch (t2) {
      case TYPE_VARIABLE: value = Item_LoadRV(p); p += 16; return true;
      case TYPE_BOOL:
        value.val = double(Item_Load<int32_t>(p));
        value.flags = 0;
        value.kind = VALUE_BOOL;
        p += 4;
        return true;
      case TYPE_DOUBLE: InitReal(value, Item_Load<double>(p)); p += 8; return true;
      case TYPE_INT32: InitReal(value, double(Item_Load<int32_t>(p))); p += 4; return true;
      case TYPE_INT64:
        // The two operand orders differ here: with TYPE_INT32 first the integer becomes a double,
        // with TYPE_VARIABLE first it stays an int64.
        if (t1 == TYPE_INT32) InitReal(value, double(Item_Load<int64_t>(p)));
        else InitInt64(value, Item_Load<int64_t>(p));
        p += 8;
        return true;
      case TYPE_STRING:
        value.pRefString = Item_Load<RefString*>(p);
        value.flags = 0;
        value.kind = VALUE_STRING;
        p += 8;
        return true;
      case TYPE_DELETE:
        // Leaves the switch and so ends in the error below; delete and undefined are accepted with
        // TYPE_VARIABLE as the first type alone.
        if (t1 == TYPE_INT32) break;
        return true;
      case TYPE_UNDEFINED:
        if (t1 == TYPE_INT32) break;
        InitUnset(value);
        return true;
      default:
        break;
    }
    VMError(ctx, "Pop :: Execution Engine");
    return false;
  };

  uint8_t* p = sp;
  // The first type tells where the value lies. For TYPE_INT32 it is on top, above the index,
  // instance type and target, so it is popped before the reference is decoded. For TYPE_VARIABLE
  // it lies beneath them and is popped last. Popping in the other order would read the wrong
  // items.
  if (t1 == TYPE_INT32 && !popValue(p)) return sp;
  VarRef ref;
  if (!DecodeRef(word, operand, Instr_HasOperand(word), p, ctx, ref)) return sp;
  if (ref.createArray && t1 == TYPE_INT32) value.flags &= ~2u;
  RValue target, key;
  InitUnset(target);
  // Unset marks that no target was loaded, and gives HeldValues defined contents to release.
  InitUnset(key);
  // What the store took from the stack is released however it ends, an
  // error thrown by a setter or a conversion included.
  const HeldValues held{&target, &key, &value};
  if (ref.instType == INSTANCE_STACKTOP || ref.instType == INSTANCE_ARRAY_STACK) {
    int need = ref.instType == INSTANCE_STACKTOP ? 16 : 32;
    if (!Stack_Has(p, need, ctx)) return VM_StackUnderflow(sp, ctx);
    // The target is popped before the key, the same layout that PushVariable reads.
    target = Item_LoadRV(p);
    p += 16;
    if (ref.instType == INSTANCE_ARRAY_STACK) {
      key = Item_LoadRV(p);
      p += 16;
    }
  }
  if (t1 == TYPE_VARIABLE && !popValue(p)) return sp;
  bool deleting = t2 == TYPE_DELETE;
  if (deleting && (ref.instType == INSTANCE_STACKTOP || ref.instType == INSTANCE_ARRAY_STACK) &&
      KindOf(target) == VALUE_UNSET) {
    VM_ThrowReferenceError("Cannot find variable to delete");
    return p;
  }

  // Must be cleared before the store: several stores below give no result, and this flag is how
  // their index errors reach VM_ReportStore.
  ArrayIndexErrorState.raised = false;
  bool ok = true;
  switch (ref.instType) {
    case INSTANCE_SELF:
      ok = Variable_SetSlot(ctx->self, ref.slot, ref.index, &value);
      break;
    case INSTANCE_OTHER:
      ok = Variable_SetSlot(ctx->other, ref.slot, ref.index, &value);
      break;
    case INSTANCE_GLOBAL:
      Variable_SetGlobalSlot(ref.slot, ref.index, &value);
      break;
    case INSTANCE_BUILTIN:
    case INSTANCE_SELF_LOCALS:
      // A declared global wins here as well. Both instance types share this chain, but the builtin
      // setter is open to INSTANCE_BUILTIN alone, and the locals are not consulted for a store.
      if (IsGlobalDeclared(ref.slot))
        Variable_SetGlobalSlot(ref.slot, ref.index, &value);
      else if (ref.instType == INSTANCE_BUILTIN && IsGlobalBuiltinId(ref.slot))
        ok = SetGlobalBuiltin(AsInstance(ctx->self), ref.slot, ref.index, &value);
      else
        ok = Variable_SetSlot(ctx->self, ref.slot, ref.index, &value);
      break;
    case INSTANCE_LOCAL: {
      RValue* slot = LocalSlot(ctx, ref.slot);
      if (deleting) {
        // Deleting a local removes nothing; the item pushed is true when the local already held
        // undefined, and false otherwise.
        bool wasUndefined = slot && KindOf(*slot) == VALUE_UNDEFINED;
        p = Item_PushRV(p, RV_Bool(wasUndefined));
        break;
      }
      // Without a Locals object the value is dropped and no failure is reported.
      if (!slot) break;
      {
        GCOwnerScope owner(ctx->locals);
        SetArrayElement(slot, &value, AsInstance(ctx->locals), ref.index);
      }
      break;
    }
    case INSTANCE_STACKTOP:
      switch (KindOf(target)) {
        case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: case VALUE_REF:
          // The number is an instance id or object index, as in ReadStackTop. Strings are not
          // accepted as a target for a store and go to the default case.
          ok = Variable_SetOnTarget(RValueToInt32(&target), ref.slot, ref.index, &value);
          break;
        case VALUE_PTR:
        case VALUE_OBJECT:
          ok = Variable_SetSlot(static_cast<ScriptObject*>(target.ptr), ref.slot, ref.index, &value);
          break;
        default:
          // The raised error ends the handler before VM_ReportStore. When bad references are
          // ignored, ok is still true and the store passes silently.
          if (!g_VMBadRefsIgnore) {
            RaiseRuntimeError("Variable %s.%s(%d, %d) cannot be resolved.",
                              Variable_TargetName(ctx->self, ctx->other, ref.instType), NameOf(ref.slot), ref.slot,
                              ref.given);
            return p;
          }
          break;
      }
      break;
    case INSTANCE_ARRAY_STACK: {
      // StoreKeyed pushes a delete result just for object targets. An unchanged p shows that none
      // was pushed, and false is pushed in its place, unless a script unwind is pending.
      uint8_t* before = p;
      bool stored = StoreKeyed(target, key, &value, deleting, ref, p, ctx);
      // A keyed delete always leaves a result, whatever the target was.
      if (deleting && p == before && !ScriptUnwindPending) p = Item_PushRV(p, RV_Bool(false));
      if (!stored) return p;
      break;
    }
    case INSTANCE_ARGUMENT: {
      if (deleting) {
        // Arguments cannot be deleted, which the pushed false tells the script.
        p = Item_PushRV(p, RV_Bool(false));
        break;
      }
      RValue* a = ArgumentScopeSlot(ctx, ref.slot);
      if (!a) {
        VMError(ctx, "Unable to find any instance for argument scope '%d / %d'", ref.slot & 0xFF, (ref.slot >> 8) & 0xFF);
        return p;
      }
      AssignRValue(a, &value);
      break;
    }
    case INSTANCE_ARGUMENT_ARRAY: {
      int32_t number = 0, index = ARRAY_INDEX_WHOLE;
      // A store to an argument that was not passed fails and is reported below; the argument array
      // is not extended.
      if (!ArgumentOf(ref, &number, &index) || number < 0 || number >= ctx->argCount) {
        ok = false;
        break;
      }
      SetArrayElement(&ctx->args[number], &value, nullptr, index);
      break;
    }
    case INSTANCE_STATIC: {
      ScriptObject* holder = StaticHolder(ctx);
      if (!holder) break;
      RValue* own = holder->FindOwnProperty(ref.slot);
      // An existing static is written in place with the holder as owner; a missing one goes
      // through Variable_SetSlot.
      if (own) {
        GCOwnerScope owner(holder);
        SetArrayElement(own, &value, AsInstance(holder), ref.index);
      } else {
        ok = Variable_SetSlot(holder, ref.slot, ref.index, &value);
      }
      break;
    }
    default:
      // Targets from 0 up are object indices or instance ids. A negative type without a case of
      // its own is refused.
      if (ref.instType >= 0) {
        ok = Variable_SetOnTarget(ref.instType, ref.slot, ref.index, &value);
      } else {
        VMError(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", ref.instType,
                NameOf(ref.slot));
        return p;
      }
      break;
  }

  // Runs between the store and the report, since the report names the index as the code gave it.
  VM_NameElementIndex(ref.given, ref.index);
  VM_ReportStore(ctx, ref.instType, ref.slot, ref.given, ok);
  return p;
}

void VM_ReportStore(VMExecContext* ctx, int32_t instType, int32_t slot, int32_t index, bool ok) {
  // The index error is tested before ok, because stores that return nothing arrive here with ok
  // true. Clearing the flag keeps the next store from reporting it again.
  if (ArrayIndexErrorState.raised) {
    ArrayIndexErrorState.raised = false;
    VMError(ctx, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
            ArrayIndexErrorState.index, ArrayIndexErrorState.length, instType, NameOf(slot), slot, index);
  } else if (!ok) {
    if (g_VariableWriteErrors > 0)
      VMError(ctx, "Pop :: Execution Error - Variable set failed %s. %s", NameOf(slot), g_VariableLastWriteError);
    else
      VMError(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?", NameOf(slot));
  }
}

ZK_VM_HANDLER(DoPopLocalFast) {
  uint32_t v = Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand));
  (void)word;
  // The value takes 16 bytes, with 4 more each for an index and an instance type on the stack: 16
  // when the operand word has both flags, 24 when it has neither.
  int need = 16 + ((v & VARREF_NO_INDEX) ? 0 : 4) + ((v & VARREF_INSTANCE_IN_WORD) ? 0 : 4);
  if (!Stack_Has(sp, need, ctx)) return VM_StackUnderflow(sp, ctx);
  int32_t given = ARRAY_INDEX_WHOLE, index = ARRAY_INDEX_WHOLE;
  if (!(v & VARREF_NO_INDEX)) {
    given = Item_Load<int32_t>(sp);
    index = VM_ElementIndex(given);
    sp += 4;
  }
  // The instance type is skipped unread, since the target of this handler is fixed to the locals.
  if (!(v & VARREF_INSTANCE_IN_WORD)) sp += 4;
  RValue value = Item_LoadRV(sp);
  ScriptObject* locals = Locals_Get(ctx);
  if (locals) {
    int32_t slot = int32_t(v & VARREF_SLOT_MASK);
    RValue* s = Locals_Slot(ctx, slot, true);
    if (s) {
      // A whole plain value or string replacing a plain value moves in
      // directly; arrays, objects and property slots take the full store.
      uint32_t vk = KindOf(value), sk = KindOf(*s);
      if (index == ARRAY_INDEX_WHOLE && vk != VALUE_ARRAY && vk != VALUE_OBJECT && vk != VALUE_ACCESSOR &&
          sk != VALUE_ARRAY && sk != VALUE_OBJECT) {
        // Ownership moves from the stack item to the local, so this path must return without
        // reaching the release at the end.
        FreeRValue(s);
        *s = value;
        return sp + 16;
      }
      // An index out of range is reported as the general store reports it.
      ArrayIndexErrorState.raised = false;
      {
        GCOwnerScope owner(locals);
        SetArrayElement(s, &value, AsInstance(locals), index);
      }
      if (ArrayIndexErrorState.raised) [[unlikely]] {
        // The general store leaves the stack's own reference to be released, here and on the
        // normal way out.
        FreeRValue(&value);
        VM_NameElementIndex(given, index);
        // ok is passed as true so that the index error alone is reported.
        VM_ReportStore(ctx, INSTANCE_LOCAL, slot, given, true);
        return sp + 16;
      }
    }
  }
  // Reached after a general store, and also when there is no Locals object or no slot; in those
  // cases the value is dropped.
  FreeRValue(&value);
  return sp + 16;
}

ZK_VM_HANDLER(DoConvIntToVar) {
  (void)word;
  (void)operand;
  if (!Stack_Has(sp, 4, ctx)) return VM_StackUnderflow(sp, ctx);
  // Read before the store, which overwrites these 4 bytes.
  int32_t i = Item_Load<int32_t>(sp);
  // A 4-byte item becomes a 16-byte one, so the top moves down by 16 - 4 = 12: from sp = 1000 the
  // new item covers 988 to 1003.
  sp -= 12;
  Item_StoreRV(sp, RV_Real(double(i)));
  return sp;
}

ZK_VM_HANDLER(DoPopNull) {
  // The break instruction also arrives at this handler; it is passed on before any item is
  // touched.
  if (Instr_Opcode(word) == OP_BREAK) return DoBreak(word, sp, operand, ctx);
  int type = Instr_Type1(word);
  int w = Item_Width(type);
  if (type == TYPE_IMMEDIATE || type == TYPE_DEBUG_STRING) w = type == TYPE_IMMEDIATE ? 0 : 8;
  if (!Stack_Has(sp, w, ctx)) return VM_StackUnderflow(sp, ctx);
  switch (type) {
    case TYPE_DOUBLE: case TYPE_INT64: return sp + 8;
    case TYPE_FLOAT: case TYPE_INT32: case TYPE_BOOL: return sp + 4;
    case TYPE_STRING: {
      RefString* s = Item_Load<RefString*>(sp);
      // The discarded item held a reference that nothing else will release.
      if (s) RefString::Release(s);
      return sp + 8;
    }
    case TYPE_VARIABLE: {
      RValue v = Item_LoadRV(sp);
      if (KindOf(v) == VALUE_UNSET) {
        VM_ThrowReferenceError("DoPopNull : Could not find variable");
        // The unset item is removed in spite of the error, so the stack top is the same as after a
        // normal discard.
        return sp + 16;
      }
      FreeRValue(&v);
      return sp + 16;
    }
    default: return sp;
  }
}
