// Building the fast loop's instruction records from a validated block. Each
// record names an inline kind only where the handler the pre-decoder chose
// would take the same common case; the rest stay generic.
#include "vm/vm_fast_code.h"

#include <cstdlib>
#include <cstring>

#include "vm/builtin_variables.h"
#include "vm/bytecode.h"
#include "vm/struct_literal.h"
#include "vm/vm_handlers.h"
#include "vm/vm_locals.h"

namespace {

// Assigns cache entries to the distinct local slot ids of a block.
struct LocalIndex {
  int32_t ids[kFastLocalSlots];
  int32_t count = 0;

  // The entry of a slot id, or -1 when the cache is full.
  int Of(int32_t id) {
    for (int32_t i = 0; i < count; ++i)
      if (ids[i] == id) return i;
    if (count == kFastLocalSlots) return -1;
    ids[count] = id;
    return count++;
  }
};

// A whole-value reference with the instance type in the word: no index and
// no instance are popped, and the slot access gets no flag.
bool IsPlainWholeRef(uint32_t v) {
  constexpr uint32_t kMask = VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD | VARREF_FLAG | VARREF_INSTANCE_ID;
  return (v & kMask) == (VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD);
}

// Layout index of a two-type operation on doubles and variables (0 VV,
// 1 VD, 2 DV, 3 DD), or -1.
int PairLayout(uint32_t w) {
  switch ((w >> 16) & 0xFF) {
    case 0x55: return 0;
    case 0x05: return 1;
    case 0x50: return 2;
    case 0x00: return 3;
    default: return -1;
  }
}

// Layout index of a two-type operation with an int32 item (0 IV, 1 VI,
// 2 II), or -1.
int IntPairLayout(uint32_t w) {
  switch ((w >> 16) & 0xFF) {
    case 0x52: return 0;
    case 0x25: return 1;
    case 0x22: return 2;
    default: return -1;
  }
}

// True when both items of a two-type operation are texts or variables, and
// at least one is a text.
bool IsTextPair(uint32_t w) {
  const auto text = [](uint8_t t) { return t == TYPE_STRING || t == TYPE_DEBUG_STRING; };
  const uint8_t a = Instr_Type1(w), b = Instr_Type2(w);
  return (text(a) || a == TYPE_VARIABLE) && (text(b) || b == TYPE_VARIABLE) && (text(a) || text(b));
}

// True when a slot id names an instance built-in (on an instance owner).
bool IsInstanceBuiltinId(int32_t slot) { return slot < BuiltinFirstGlobalId(); }

// A whole variable of self or other: picks the record's kind, `user` for a
// script variable (of self too only when `selfUser`), `builtin` for an
// instance built-in; -1 leaves the record generic.
void SetInstanceAccess(VMFastOp& op, uint32_t w, uint32_t v, bool selfUser, int user, int builtin, uint8_t flags) {
  constexpr uint32_t kMask = VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD | VARREF_FLAG | VARREF_INSTANCE_ID;
  int32_t slot = int32_t(v & VARREF_SLOT_MASK);
  if ((v & kMask) != (VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD)) return;
  int32_t type = Instr_Imm16(w);
  if (type != INSTANCE_SELF && type != INSTANCE_OTHER) return;
  int kind = IsInstanceBuiltinId(slot) ? builtin : (type == INSTANCE_OTHER || selfUser) ? user : -1;
  if (kind < 0) return;
  op.kind = uint8_t(kind);
  op.slot = slot;
  op.cmp = uint8_t(flags | (type == INSTANCE_OTHER ? kInstOther : 0));
}

// A whole variable of the instance that a target number denotes, the target
// in the word (an object index or an instance id) or popped from the stack.
void SetTargetAccess(VMFastOp& op, uint32_t w, uint32_t v, FastKind kind) {
  constexpr uint32_t kMask = VARREF_NO_INDEX | VARREF_FLAG;
  int32_t slot = int32_t(v & VARREF_SLOT_MASK);
  if ((v & kMask) != VARREF_NO_INDEX || IsInstanceBuiltinId(slot)) return;
  if (v & VARREF_INSTANCE_IN_WORD) {
    int32_t target = Instr_Imm16(w) + ((v & VARREF_INSTANCE_ID) ? 100000 : 0);
    if (target < 0) return;
    op.k.i = target;
  } else {
    if (v & VARREF_INSTANCE_ID) return;
    op.cmp = kInstPopped;
  }
  op.kind = uint8_t(kind);
  op.slot = slot;
}

bool SetLocal(VMFastOp& op, LocalIndex& locals, int32_t slot, FastKind kind) {
  int entry = locals.Of(slot);
  if (entry < 0) return false;
  op.kind = kind;
  op.slot = slot;
  op.local = uint8_t(entry);
  return true;
}

void Decode(VMFastOp& op, const uint8_t* block, uint32_t o, uint32_t length, const int32_t* pcTable,
            VMHandler handler, LocalIndex& locals) {
  const uint32_t w = Bytecode_Word(block, o);
  const uint8_t* operand = block + o + 4;
  op.kind = FK_GENERIC;
  switch (Instr_Opcode(w)) {
    case OP_PUSH:
      if (handler != DoPush) return;
      // A constant's record keeps its data type; a variable's `cmp` belongs
      // to its kind (where its instance type and index are) and starts at 0.
      op.cmp = Instr_Type1(w) == TYPE_VARIABLE ? 0 : uint8_t(Instr_Type1(w));
      switch (Instr_Type1(w)) {
        case TYPE_DOUBLE:
        case TYPE_INT64:
          op.kind = FK_PUSH8;
          std::memcpy(&op.k, operand, 8);
          return;
        case TYPE_FLOAT:
        case TYPE_INT32:
        case TYPE_BOOL:
          op.kind = FK_PUSH4;
          std::memcpy(&op.k, operand, 4);
          return;
        case TYPE_IMMEDIATE:
          op.kind = FK_PUSH4;
          op.k.i = Instr_Imm16(w);
          return;
        case TYPE_STRING:
          op.kind = FK_PUSH_STR;
          std::memcpy(&op.k.i, operand, 4);
          return;
        case TYPE_VARIABLE: {
          uint32_t v = Bytecode_Word(operand, 0);
          constexpr uint32_t kElementMask = VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD | VARREF_FLAG | VARREF_INSTANCE_ID;
          if ((v & kElementMask) == VARREF_INSTANCE_IN_WORD && Instr_Imm16(w) == INSTANCE_LOCAL) {
            SetLocal(op, locals, int32_t(v & VARREF_SLOT_MASK), FK_PUSHV_LOCAL_ELEM);
            return;
          }
          if ((v & kElementMask) == 0) {
            // Index and instance type popped: a local's element when the instance type is -7.
            if (SetLocal(op, locals, int32_t(v & VARREF_SLOT_MASK), FK_PUSHV_LOCAL_ELEM)) op.cmp = kElemTypeLocal;
            return;
          }
          SetTargetAccess(op, w, v, FK_PUSHV_TARGET);
          if (op.kind != FK_GENERIC) return;
          SetInstanceAccess(op, w, v, false, FK_PUSHV_OTHER, FK_PUSHV_BUILTIN, 0);
          if (op.kind == FK_PUSHV_OTHER || op.kind == FK_PUSHV_BUILTIN) return;
          if (!IsPlainWholeRef(v)) return;
          int32_t slot = int32_t(v & VARREF_SLOT_MASK);
          switch (Instr_Imm16(w)) {
            case INSTANCE_LOCAL: SetLocal(op, locals, slot, FK_PUSHV_LOCAL); return;
            case INSTANCE_ARGUMENT:
              // Level 0 of the argument scope: the running call's argument.
              if (slot <= 0xFF) {
                op.kind = FK_PUSHV_ARG;
                op.slot = slot;
              }
              return;
            case INSTANCE_ARGUMENT_ARRAY: {
              // argument0 .. argument15 read whole.
              int32_t number = slot - BuiltinFirstGlobalId() - 2;
              if (BuiltinFirstGlobalId() > 0 && number >= 0 && number < 16) {
                op.kind = FK_PUSHV_ARG;
                op.slot = number;
              }
              return;
            }
            case INSTANCE_SELF: op.kind = FK_PUSHV_SELF; op.slot = slot; return;
            case INSTANCE_STACKTOP: op.kind = FK_PUSHV_STACKTOP; op.slot = slot; return;
            case INSTANCE_GLOBAL: op.kind = FK_PUSHV_GLOBAL; op.slot = slot; return;
            case INSTANCE_BUILTIN:
              if (slot < BUILTIN_VARIABLE_CAPACITY) {
                op.kind = FK_PUSHV_CONSTANT;
                op.slot = slot;
              }
              return;
            default: return;
          }
        }
        default:
          return;
      }
    case OP_PUSHI:
      if (handler != DoPushI) return;
      op.kind = FK_PUSH4;
      op.cmp = TYPE_INT32;
      op.k.i = Instr_Imm16(w);
      return;
    case OP_PUSHL:
      if (handler != DoPushLocal) return;
      SetLocal(op, locals, int32_t(Bytecode_Word(operand, 0) & VARREF_SLOT_MASK), FK_PUSH_LOCAL);
      return;
    case OP_CONV:
      if ((w & 0xF00) != 0) return;
      switch ((w >> 16) & 0xFF) {
        case 0x50: if (handler == DoConv) op.kind = FK_CONV_D_V; return;
        case 0x52: if (handler == DoConvIntToVar) op.kind = FK_CONV_I_V; return;
        case 0x25: if (handler == DoConv) op.kind = FK_CONV_V_I; return;
        case 0x45: if (handler == DoConv) op.kind = FK_CONV_V_B; return;
        case 0x56: if (handler == DoConv) op.kind = FK_CONV_S_V; return;
        default: return;
      }
    case OP_POP: {
      if (((w >> 16) & 0xFF) == 0x25) {
        uint32_t v = Bytecode_Word(operand, 0);
        if (handler == DoPop && IsPlainWholeRef(v) && Instr_Imm16(w) == INSTANCE_LOCAL)
          SetLocal(op, locals, int32_t(v & VARREF_SLOT_MASK), FK_POPI_LOCAL);
        else if (handler == DoPop)
          SetInstanceAccess(op, w, v, true, FK_POPI_INST, FK_POPV_BUILTIN, kInstInt);
        return;
      }
      if (((w >> 16) & 0xFF) != 0x55) return;
      uint32_t v = Bytecode_Word(operand, 0);
      int32_t slot = int32_t(v & VARREF_SLOT_MASK);
      // The fast store pops an index when bit 31 is clear and ignores the
      // other bits of the reference.
      if (handler == DoPopLocalFast && !(v & VARREF_NO_INDEX)) {
        if (SetLocal(op, locals, slot, FK_POPV_LOCAL_ELEM))
          op.cmp = (v & VARREF_INSTANCE_IN_WORD) ? kElemTypeInWord : kElemTypeSkipped;
        return;
      }
      constexpr uint32_t kRefMask = VARREF_NO_INDEX | VARREF_INSTANCE_IN_WORD | VARREF_FLAG | VARREF_INSTANCE_ID;
      if (handler == DoPop && (v & kRefMask) == 0) {
        // Index and instance type popped: a local's element when the instance type is -7.
        if (SetLocal(op, locals, slot, FK_POPV_LOCAL_ELEM)) op.cmp = kElemTypeLocal;
        return;
      }
      if (handler == DoPop) {
        SetTargetAccess(op, w, v, FK_POPV_TARGET);
        if (op.kind != FK_GENERIC) return;
        SetInstanceAccess(op, w, v, false, FK_POPV_OTHER, FK_POPV_BUILTIN, 0);
        if (op.kind == FK_POPV_OTHER || op.kind == FK_POPV_BUILTIN) return;
      }
      if (!IsPlainWholeRef(v)) return;
      if (handler == DoPopLocalFast && Instr_Imm16(w) == INSTANCE_LOCAL) SetLocal(op, locals, slot, FK_POPV_LOCAL);
      if (handler == DoPop && Instr_Imm16(w) == INSTANCE_SELF) {
        op.kind = FK_POPV_SELF;
        op.slot = slot;
      }
      if (handler == DoPop && Instr_Imm16(w) == INSTANCE_STACKTOP) {
        op.kind = FK_POPV_STACKTOP;
        op.slot = slot;
      }
      return;
    }
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: {
      int layout = PairLayout(w);
      int intLayout = IntPairLayout(w);
      if (Instr_Opcode(w) == OP_ADD && handler == DoAdd && (w & 0xF00) == 0 && IsTextPair(w)) {
        op.kind = FK_ADD_TEXT;
        op.cmp = uint8_t(w >> 16);
        return;
      }
      if ((w & 0xF00) != 0 || (layout < 0 && intLayout < 0)) return;
      static constexpr VMHandler kHandlers[4] = {DoAdd, DoSub, DoMul, DoDiv};
      static constexpr uint8_t kFirst[4] = {FK_ADD_VV, FK_SUB_VV, FK_MUL_VV, FK_DIV_VV};
      int which = Instr_Opcode(w) == OP_ADD ? 0 : Instr_Opcode(w) == OP_SUB ? 1 : Instr_Opcode(w) == OP_MUL ? 2 : 3;
      if (handler != kHandlers[which]) return;
      if (layout >= 0) {
        op.kind = uint8_t(kFirst[which] + layout);
      } else {
        op.kind = uint8_t(FK_ARITH_IV + intLayout);
        op.cmp = uint8_t(which);
      }
      return;
    }
    case OP_REM: case OP_MOD: {
      // rem has the typed operation alone, whatever the mode.
      const bool rem = Instr_Opcode(w) == OP_REM;
      int layout = PairLayout(w);
      int intLayout = IntPairLayout(w);
      if ((!rem && (w & 0xF00) != 0) || (layout < 0 && intLayout < 0) || handler != (rem ? DoRem : DoMod)) return;
      op.kind = uint8_t(layout >= 0 ? FK_NUM_VV + layout : FK_ARITH_IV + intLayout);
      op.cmp = rem ? kOperatorRem : kOperatorMod;
      return;
    }
    case OP_SET: {
      int layout = PairLayout(w);
      int intLayout = IntPairLayout(w);
      int kind = Instr_Mode(w);
      if (handler != DoSet || (layout < 0 && intLayout < 0) || kind < CMP_LT || kind > CMP_GT) return;
      op.kind = uint8_t(layout >= 0 ? FK_SET_VV + layout : FK_SET_IV + intLayout);
      op.cmp = uint8_t(kind);
      return;
    }
    case OP_B: case OP_BT: case OP_BF: {
      static constexpr VMHandler kHandlers[3] = {DoBranch, DoBranchTrue, DoBranchFalse};
      int which = Instr_Opcode(w) - OP_B;
      if (handler != kHandlers[which]) return;
      // A branch to the block end ends the code: the handler does that.
      int64_t target = int64_t(o) + Instr_BranchOffset(w);
      if (target < 0 || target >= int64_t(length) || pcTable[target / 4] < 0) return;
      op.kind = uint8_t(FK_B + which);
      op.target = pcTable[target / 4];
      return;
    }
    case OP_POPENV: {
      if (handler != DoPopEnv || Instr_IsPopEnvExit(w)) return;
      int64_t target = int64_t(o) + Instr_BranchOffset(w);
      if (target < 0 || target >= int64_t(length) || pcTable[target / 4] < 0) return;
      op.kind = FK_POPENV;
      op.target = pcTable[target / 4];
      return;
    }
    case OP_CALLV:
      if (handler == DoCall && Instr_Type1(w) == TYPE_VARIABLE && !Instr_HasOperand(w)) {
        op.kind = FK_CALL_V;
        op.target = int32_t(w & 0xFFFF);
      }
      return;
    case OP_CALL:
      if (handler == DoCallStructLiteralFast) {
        op.kind = FK_NEW_STRUCT;
        op.slot = int32_t(Bytecode_Word(operand, 0));
        op.target = int32_t(w & 0xFFFF);
        return;
      }
      if (handler == DoCallBuiltinFast) {
        const int32_t index = int32_t(Bytecode_Word(operand, 0));
        if (index < 0 || index >= BuiltinFunctionCount || !BuiltinFunctions[index].function) return;
        const TRoutine routine = BuiltinFunctions[index].function;
        const bool single = (w & 0xFFFF) == 1;
        const TNumberForm number = single ? BuiltinNumberForm(routine) : nullptr;
        const TValueForm value = single ? BuiltinValueForm(routine) : nullptr;
        op.kind = number                  ? FK_CALL_NUMBER
                  : value                   ? FK_CALL_VALUE
                  : BuiltinIsPlain(routine) ? FK_CALL_PLAIN
                                            : FK_CALL_BUILTIN;
        op.slot = index;
        op.target = int32_t(w & 0xFFFF);
        op.routine = routine;
        if (number) op.k.number = number;
        else if (value) op.k.value = value;
        return;
      }
      if (handler != DoCallScriptFast) return;
      op.kind = FK_CALL_SCRIPT;
      op.slot = int32_t(Bytecode_Word(operand, 0));
      op.target = int32_t(w & 0xFFFF);
      return;
    case OP_DUP:
      if (handler == DoDup && Instr_Type1(w) == TYPE_VARIABLE && (w & 0xFFFF) == 0) op.kind = FK_DUP_V;
      return;
    case OP_POPZ:
      if (handler == DoPopNull && Instr_Type1(w) == TYPE_VARIABLE) op.kind = FK_POPZ_V;
      return;
    case OP_RET:
      if (handler == DoRet && Instr_Type1(w) == TYPE_VARIABLE) op.kind = FK_RET_V;
      return;
    case OP_EXIT:
      if (handler == DoExit) op.kind = FK_EXIT;
      return;
    default:
      return;
  }
}

bool IsLocalRead(uint8_t kind) { return kind == FK_PUSH_LOCAL || kind == FK_PUSHV_LOCAL; }

// Whole reads the member-op-variable run takes its second operand from.
bool IsVariableRead(uint8_t kind) { return IsLocalRead(kind) || kind == FK_PUSHV_ARG || kind == FK_PUSHV_SELF; }

// Arithmetic operator (0 add, 1 sub, 2 mul, 3 div) of an inline kind of a
// given layout, or -1.
int ArithOf(uint8_t kind, int layout) {
  for (int op = 0; op < 4; ++op)
    if (kind == FK_ADD_VV + 4 * op + layout) return op;
  return -1;
}

constexpr int kVV = 0, kDV = 2;

bool PushesDouble(const VMFastOp& b) { return b.kind == FK_PUSH8 && b.cmp == TYPE_DOUBLE; }
bool PushesInt32(const VMFastOp& b) {
  return b.kind == FK_PUSH4 && (b.cmp == TYPE_INT32 || b.cmp == TYPE_IMMEDIATE);
}

// Operator (0 add .. 3 div) of `c` when `b` pushes a constant that `c`
// takes as R over a variable, else -1.
int ConstantOperator(const VMFastOp& b, const VMFastOp& c) {
  if (PushesDouble(b)) return ArithOf(c.kind, kDV);
  if (PushesInt32(b) && c.kind == FK_ARITH_IV && c.cmp <= kOperatorDiv) return c.cmp;
  return -1;
}

// True when `b` pushes a constant that the comparison `c` takes as R over a variable.
bool ConstantCompare(const VMFastOp& b, const VMFastOp& c) {
  return (PushesDouble(b) && c.kind == FK_SET_DV) || (PushesInt32(b) && c.kind == FK_SET_IV);
}

// The outcomes of a comparison by difference that make a branch jump, as
// bits by the difference's relation to the epsilon: bit 0 below -epsilon,
// bit 1 within it, bit 2 above it. A bf jumps on the other outcomes.
uint8_t TakenMask(uint8_t cmp, uint8_t branch) {
  static const uint8_t kTrue[7] = {0, 0b001, 0b011, 0b010, 0b101, 0b110, 0b100};
  const uint8_t mask = cmp < 7 ? kTrue[cmp] : 0;
  return branch == FK_BT ? mask : uint8_t(~mask & 0b111);
}

// True when record `n` starts an element access (`access`) of a local array
// at a local index that takes the instance type from the stack (a store
// may skip it): push.i -7, push local, conv.v.i and the access.
bool IsTypedElementAccess(const VMFastOp* ops, uint32_t n, uint32_t count, uint8_t access) {
  if (n + 3 >= count || !PushesInt32(ops[n]) || ops[n].k.i != INSTANCE_LOCAL) return false;
  return IsLocalRead(ops[n + 1].kind) && ops[n + 2].kind == FK_CONV_V_I && ops[n + 3].kind == access &&
         ops[n + 3].cmp != kElemTypeInWord;
}

// Offset from record `n` to the struct literal call of a literal-store run
// starting there (see FK_LITERAL_STORE), or 0.
int32_t LiteralStoreCall(const VMFastOp* ops, uint32_t n, uint32_t count) {
  uint32_t at = n;
  while (at + 2 < count && at - n < 3 * kStructLiteralMostMembers && IsLocalRead(ops[at].kind) &&
         ops[at + 1].kind == FK_PUSH_STR && ops[at + 2].kind == FK_CONV_S_V)
    at += 3;
  const int32_t members = int32_t(at - n) / 3;
  if (members == 0 || at + 1 >= count || ops[at].kind != FK_NEW_STRUCT || ops[at].target != 2 * members ||
      ops[at + 1].kind != FK_POPV_LOCAL)
    return 0;
  return int32_t(at - n);
}

// Marks the runs that start at each record (see FastKind).
void MarkRuns(VMFastOp* ops, uint32_t count) {
  for (uint32_t n = 0; n + 1 < count; ++n) {
    VMFastOp& a = ops[n];
    if (const int32_t call = IsLocalRead(a.kind) ? LiteralStoreCall(ops, n, count) : 0) {
      a.single = a.kind;
      a.kind = FK_LITERAL_STORE;
      a.target = call;
      a.cmp = uint8_t(call / 3);
      continue;
    }
    const VMFastOp& b = ops[n + 1];
    const VMFastOp& c = ops[n + 2];  // the end record when the block ends after b
    const uint8_t d = n + 3 < count ? ops[n + 3].kind : uint8_t(FK_END);
    uint8_t run = FK_GENERIC;
    int constOp = ConstantOperator(b, c);
    bool constCompare = ConstantCompare(b, c) && (d == FK_BT || d == FK_BF);
    // A member of a local's struct updated with a constant: the constant and
    // its operator follow the member read.
    int memberOp = n + 5 < count && b.kind == FK_PUSHV_STACKTOP && IsLocalRead(ops[n + 4].kind) &&
                           ops[n + 5].kind == FK_POPV_STACKTOP
                       ? ConstantOperator(c, ops[n + 3])
                       : -1;
    if (IsLocalRead(a.kind) && memberOp >= 0) {
      a.single = a.kind;
      a.kind = uint8_t(FK_LMK_STORE_ADD + memberOp);
      a.k.d = PushesDouble(c) ? c.k.d : double(c.k.i);
      continue;
    }
    if (IsLocalRead(a.kind)) {
      if (b.kind == FK_CALL_SCRIPT) run = FK_L_CALL;
      else if (IsLocalRead(b.kind) && c.kind == FK_CALL_SCRIPT) run = FK_LL_CALL;
      else if (IsLocalRead(b.kind) && IsLocalRead(c.kind) && d == FK_CALL_SCRIPT) run = FK_LLL_CALL;
      else if (b.kind == FK_CONV_V_I && c.kind == FK_PUSHV_LOCAL_ELEM && c.cmp == kElemTypeInWord) run = FK_ER_LOCAL;
      else if (IsLocalRead(b.kind) && c.kind == FK_CONV_V_I && d == FK_POPV_LOCAL_ELEM &&
               ops[n + 3].cmp == kElemTypeInWord)
        run = FK_EW_LOCAL;
      else if (constOp >= 0 && d == FK_POPV_LOCAL) run = uint8_t(FK_LK_STORE_ADD + constOp);
      else if (constOp >= 0) run = uint8_t(FK_LK_PUSH_ADD + constOp);
      else if (IsLocalRead(b.kind) && ArithOf(c.kind, kVV) >= 0 && ArithOf(d, kVV) >= 0)
        run = uint8_t(FK_XLL_ADD_ADD + 4 * ArithOf(d, kVV) + ArithOf(c.kind, kVV));
      else if (IsLocalRead(b.kind) && ArithOf(c.kind, kVV) >= 0)
        run = uint8_t((d == FK_POPV_LOCAL ? FK_LL_STORE_ADD : FK_LL_PUSH_ADD) + ArithOf(c.kind, kVV));
      else if (constCompare) run = FK_LK_BRANCH;
      else if (IsLocalRead(b.kind) && c.kind == FK_SET_VV && (d == FK_BT || d == FK_BF)) run = FK_LL_BRANCH;
      else if (b.kind == FK_PUSHV_STACKTOP) run = FK_LM_PUSH;
      else if (b.kind == FK_POPV_STACKTOP) run = FK_LM_POP;
      else if (IsTypedElementAccess(ops, n + 1, count, FK_POPV_LOCAL_ELEM)) run = FK_LEWT_LOCAL;
      else if (ArithOf(b.kind, kVV) >= 0) run = uint8_t(FK_XL_ADD + ArithOf(b.kind, kVV));
    } else if (IsTypedElementAccess(ops, n, count, FK_PUSHV_LOCAL_ELEM)) {
      if (n + 4 < count && ops[n + 4].kind == FK_POPV_LOCAL) run = FK_ERT_STORE;
      else if (IsTypedElementAccess(ops, n + 4, count, FK_POPV_LOCAL_ELEM)) run = FK_ERT_EWT;
      else run = FK_ERT_LOCAL;
    } else if (IsTypedElementAccess(ops, n, count, FK_POPV_LOCAL_ELEM)) {
      run = FK_EWT_LOCAL;
    } else if (ArithOf(a.kind, kVV) >= 0 && ArithOf(b.kind, kVV) >= 0) {
      run = uint8_t(FK_XVV_ADD_ADD + 4 * ArithOf(b.kind, kVV) + ArithOf(a.kind, kVV));
    } else if (PushesInt32(a) && b.kind == FK_ARITH_IV) {
      run = b.cmp <= kOperatorRem ? uint8_t(FK_TK_ADD + b.cmp) : uint8_t(FK_TK_ARITH);
    } else if (a.kind == FK_DUP_V) {
      if (b.kind == FK_PUSHV_STACKTOP && c.kind == FK_CALL_V) run = FK_MEMBER_CALL;
    } else if (a.kind == FK_PUSHV_SELF) {
      if (constOp >= 0 && d == FK_POPV_SELF) run = uint8_t(FK_SK_STORE_ADD + constOp);
      else if (IsVariableRead(b.kind) && ArithOf(c.kind, kVV) >= 0 && d == FK_POPV_SELF) {
        run = uint8_t(FK_SV_STORE_ADD + ArithOf(c.kind, kVV));
        a.cmp = b.kind;
      } else if (b.kind == FK_RET_V) run = FK_SELF_RET;
    } else if (a.kind == FK_PUSHV_OTHER) {
      if (constOp >= 0 && d == FK_POPV_OTHER) run = uint8_t(FK_OK_STORE_ADD + constOp);
      else if (IsVariableRead(b.kind) && ArithOf(c.kind, kVV) >= 0 && d == FK_POPV_OTHER) {
        run = uint8_t(FK_OV_STORE_ADD + ArithOf(c.kind, kVV));
        a.cmp = b.kind;
      }
    } else if (a.kind == FK_PUSHV_BUILTIN && d == FK_POPV_BUILTIN && !(ops[n + 3].cmp & kInstInt)) {
      if (constOp >= 0) run = uint8_t(FK_BK_STORE_ADD + constOp);
      else if (b.kind == FK_PUSHV_BUILTIN && ArithOf(c.kind, kVV) >= 0)
        run = uint8_t(FK_BV_STORE_ADD + ArithOf(c.kind, kVV));
    } else if (a.kind == FK_PUSHV_ARG) {
      if (b.kind == FK_RET_V) run = FK_ARG_RET;
      else if (constCompare) run = FK_AK_BRANCH;
      else if (constOp >= 0) run = uint8_t((d == FK_CALL_SCRIPT ? FK_AK_CALL_ADD : FK_AK_PUSH_ADD) + constOp);
      else if (b.kind == FK_PUSHV_ARG && ArithOf(c.kind, kVV) >= 0) run = uint8_t(FK_AA_PUSH_ADD + ArithOf(c.kind, kVV));
      else if (ArithOf(b.kind, kVV) >= 0) run = uint8_t(FK_XA_ADD + ArithOf(b.kind, kVV));
    }
    if (run != FK_GENERIC) {
      a.single = a.kind;
      a.kind = run;
      if (constOp >= 0 || constCompare) a.k.d = PushesDouble(b) ? b.k.d : double(b.k.i);
      if (run == FK_LK_BRANCH || run == FK_AK_BRANCH || run == FK_LL_BRANCH) ops[n + 3].cmp = TakenMask(c.cmp, d);
    }
  }
}

// Marks the branches that land on a compare-and-branch run of locals (after
// MarkRuns, which made the runs they land on).
void MarkBranchRuns(VMFastOp* ops, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    VMFastOp& a = ops[n];
    if (a.kind != FK_B) continue;
    const uint8_t test = ops[a.target].kind;
    if (test != FK_LK_BRANCH && test != FK_LL_BRANCH) continue;
    a.single = a.kind;
    a.kind = test == FK_LK_BRANCH ? FK_B_LK_BRANCH : FK_B_LL_BRANCH;
  }
}

// Marks the runs that store into the local they read first, and among
// them the steps of counted loops (after MarkBranchRuns, which made the
// branches back to the loops' tests).
void MarkUpdates(VMFastOp* ops, uint32_t count) {
  for (uint32_t n = 0; n + 3 < count; ++n) {
    VMFastOp& a = ops[n];
    const bool constant = a.kind >= FK_LK_STORE_ADD && a.kind <= FK_LK_STORE_DIV;
    const bool variable = a.kind >= FK_LL_STORE_ADD && a.kind <= FK_LL_STORE_DIV;
    if ((!constant && !variable) || ops[n + 3].local != a.local) continue;
    if (variable) {
      a.kind = uint8_t(FK_LL_UPDATE_ADD + (a.kind - FK_LL_STORE_ADD));
      continue;
    }
    const uint8_t op = uint8_t(a.kind - FK_LK_STORE_ADD);
    const bool step = n + 4 < count && ops[n + 4].kind == FK_B_LK_BRANCH && ops[ops[n + 4].target].local == a.local;
    a.kind = uint8_t((step ? FK_LK_STEP_ADD : FK_LK_UPDATE_ADD) + op);
    // The step lands on the test's run.
    if (step) a.jump = int32_t((ops[n + 4].target - int32_t(n)) * int32_t(sizeof(VMFastOp)));
  }
}

bool IsBranch(uint8_t kind) {
  return kind == FK_B || kind == FK_BT || kind == FK_BF || kind == FK_B_LK_BRANCH || kind == FK_B_LL_BRANCH;
}

bool IsReturnRun(uint8_t kind) { return kind == FK_ARG_RET || kind == FK_SELF_RET; }

// The kind a record runs by until its return is opened (FastCode_OpenReturn):
// a return's handler, and the run that ends in it by its first instruction.
uint8_t ClosedKind(const VMFastOp& op) {
  if (op.kind == FK_RET_V || op.kind == FK_EXIT) return FK_GENERIC;
  return IsReturnRun(op.kind) ? op.single : op.kind;
}

// True for the kinds Decode gives instructions that neither change the
// running call's arguments nor run other code, in their records and in
// their handlers alike.
bool LeavesArguments(uint8_t kind) {
  switch (kind) {
    case FK_PUSH4: case FK_PUSH8: case FK_CONV_D_V: case FK_CONV_I_V: case FK_CONV_V_I: case FK_CONV_V_B:
    case FK_PUSH_LOCAL: case FK_PUSHV_LOCAL: case FK_PUSHV_ARG: case FK_POPV_LOCAL: case FK_POPI_LOCAL:
    case FK_DUP_V: case FK_POPZ_V: case FK_B: case FK_BT: case FK_BF: case FK_RET_V:
      return true;
    default:
      return (kind >= FK_ADD_VV && kind <= FK_SET_DD) || (kind >= FK_ARITH_IV && kind <= FK_SET_II) ||
             (kind >= FK_NUM_VV && kind <= FK_NUM_DD);
  }
}

// Gives the branches their distances to the records they land on.
void MarkJumps(VMFastOp* ops, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n)
    if (IsBranch(ops[n].kind))
      ops[n].jump = int32_t((ops[n].target - int32_t(n)) * int32_t(sizeof(VMFastOp)));
}

}  // namespace

VMFastCode* FastCode_Build(const uint8_t* block, uint32_t length, const int32_t* pcTable,
                           const VMHandler* handlers, uint32_t count) {
  size_t bytes = sizeof(VMFastCode) + sizeof(VMFastOp) * count;
  auto* code = static_cast<VMFastCode*>(std::calloc(1, bytes));
  if (!code) return nullptr;
  code->length = int32_t(length);
  code->count = int32_t(count);
  LocalIndex locals;
  uint32_t n = 0;
  bool argumentsStay = true;
  for (uint32_t o = 0; o < length; o += Bytecode_InstructionSize(Bytecode_Word(block, o)), ++n) {
    VMFastOp& op = code->ops[n];
    op.pc = int32_t(o);
    Decode(op, block, o, length, pcTable, handlers[n], locals);
    argumentsStay = argumentsStay && LeavesArguments(op.kind);
  }
  code->argumentsStay = argumentsStay;
  MarkRuns(code->ops, count);
  MarkBranchRuns(code->ops, count);
  MarkUpdates(code->ops, count);
  MarkJumps(code->ops, count);
  code->ops[count].kind = FK_END;
  code->ops[count].pc = int32_t(length);
  const void* const* entries = VM_FastEntries();
  for (uint32_t i = 0; i <= count; ++i) code->ops[i].entry = entries[ClosedKind(code->ops[i])];
  code->localCount = locals.count;
  return code;
}

void FastCode_OpenReturn(VMFastCode* code, int32_t index) {
  const void* const* entries = VM_FastEntries();
  VMFastOp& op = code->ops[index];
  if (op.kind != FK_RET_V && op.kind != FK_EXIT) return;
  op.entry = entries[op.kind];
  if (index == 0) return;
  VMFastOp& run = code->ops[index - 1];
  if (IsReturnRun(run.kind)) run.entry = entries[run.kind];
}

void FastCode_Free(VMFastCode* code) {
  if (!code) return;
  VM_ReleaseLastLocals(code);
  for (int32_t i = 0; i < code->count; ++i)
    if (code->ops[i].kind == FK_NEW_STRUCT) StructLiteral_FreeSite(code->ops[i].k.site);
  std::free(code);
}
