// and, or, xor, shl, shr, neg, not: typed operations on the static types of
// the word and the ECMAScript forms chosen by the operator mode.
#include <cmath>

#include "value/runtime_error.h"
#include "vm/bytecode.h"
#include "vm/vm_ecma.h"
#include "vm/vm_error.h"
#include "vm/vm_handlers.h"
#include "vm/vm_numeric.h"
#include "vm/vm_operands.h"
#include "vm/vm_stack_items.h"

namespace {

// Runs the bitwise, shift and unary instructions on the top of the VM stack. The five binary
// handlers check the depth, give any non-zero mode to the ECMAScript helper and otherwise go
// through TypedLogic or TypedShift, which read the pair, turn texts into doubles, compute and let
// Place store the result. Neg and not work on one item and rewrite it where it lies, except that a
// static string becomes a wider variable. On failure the typed forms report through VMError and
// return the stack pointer they were given.
struct BitTexts {
  // Position alone tells which kind a text is for: array, pointer, undefined, malformed. All five
  // tables keep this order in both rows.
  const char* r[4];
  const char* l[4];
  // Used for either operand, static or variable, when its text does not convert.
  const char* string;
  const char* pair;
};

const BitTexts kAnd = {
    {"DoAnd :1: illegal array use", "DoAnd :1: illegal pointer use", "DoAnd :1: undefined value", "DoAnd :1: Malformed variable"},
    {"DoAnd :2: illegal array use", "DoAnd :2: illegal pointer use", "DoAnd :2: undefined value", "DoAnd :2: Malformed variable"},
    "DoAnd :: Execution Engine - Cannot operate on string type", "DoAnd :: Execution Error"};
const BitTexts kOr = {
    {"DoOr :1: illegal array use", "DoOr :1: illegal pointer use", "DoOr :1: undefined value", "DoOr :1: Malformed variable"},
    {"DoOr :2: illegal array use", "DoOr :2: illegal pointer use", "DoOr :2: undefined value", "DoOr :2: Malformed variable"},
    "DoOr :: Execution Engine - Cannot operate on string type", "DoOr :: Execution Error"};
const BitTexts kXor = {
    {"DoXor :1: illegal array use", "DoXor :1: illegal pointer use", "DoXor :1: undefined value", "DoXor :1: Malformed variable"},
    {"DoXor :2: illegal array use", "DoXor :2: illegal pointer use", "DoXor :2: undefined value", "DoXor :2: Malformed variable"},
    "DoXor :: Execution Engine - Cannot operate on string type", "DoXor :: Execution Error"};
const BitTexts kShl = {
    {"DoShl :: illegal array use", "DoShl :: illegal pointer use", "DoShl :: undefined value", "DoShl :: Malformed variable"},
    {"DoShl :2: illegal array use", "DoShl :2: illegal pointer use", "DoShl :2: undefined value", "DoShl :2: Malformed variable"},
    "DoShl :: Execution Engine - Cannot operate on string type", "DoShl :: Execution Error"};
const BitTexts kShr = {
    {"DoShr :1: illegal array use", "DoShr :1: illegal pointer use", "DoShr :1: undefined value", "DoShr :1: Malformed variable"},
    {"DoShr :2: illegal array use", "DoShr :2: illegal pointer use", "DoShr :2: undefined value", "DoShr :2: Malformed variable"},
    "DoShr :: Execution Engine - Cannot operate on string type", "DoShr :: Execution Error"};

enum class Bit { And, Or, Xor };

// The default branch stands for Xor, so a new Bit value would be computed as Xor until it gets its
// own case.
int64_t Apply(Bit op, int64_t a, int64_t b) {
  switch (op) {
    case Bit::And: return a & b;
    case Bit::Or: return a | b;
    default: return a ^ b;
  }
}

bool ReadPair(uint32_t word, uint8_t* sp, Operand& l, Operand& r, VMExecContext* ctx, const BitTexts& t) {
  // R is read first because its width gives the position of L.
  r = Operand_Read(sp, Instr_Type1(word));
  l = Operand_Read(sp + r.width, Instr_Type2(word));
  if (!Operand_CheckVar(r, ctx, t.r) || !Operand_CheckVar(l, ctx, t.l)) return false;
  // Texts are converted only after both variable kinds have passed, so a bad kind in L is reported
  // before a bad text in R. A converted text counts as a double: "6" and int32 3 give 2.0.
  if (r.type == ET_S && !Operand_StringToDouble(r, ctx, t.string)) return false;
  if (l.type == ET_S && !Operand_StringToDouble(l, ctx, t.string)) return false;
  return true;
}

// Typed and, or, xor.
bool Logic(Bit op, const Operand& l, const Operand& r, Result& res) {
  // All numbers are combined as int64, with doubles truncated: 6.9 and 3 becomes 6 & 3 = 2, stored
  // as 2.0 because one side was a double.
  auto asInt64 = [](const Operand& o) { return o.type == ET_D ? VM_TruncToInt64(o.d) : o.type == ET_I ? int64_t(o.i) : o.l; };
  uint8_t lt = l.type, rt = r.type;
  bool lNum = lt == ET_D || lt == ET_I || lt == ET_L;
  bool rNum = rt == ET_D || rt == ET_I || rt == ET_L;
  if (lNum && rNum) {
    int64_t v = Apply(op, asInt64(l), asInt64(r));
    if (lt == ET_D || rt == ET_D) {
      res.type = ET_D;
      res.d = double(v);
    } else if (lt == ET_I && rt == ET_I) {
      res.type = ET_I;
      // Narrowing loses nothing, since the upper halves of both inputs are copies of their sign
      // bits and the result's upper half is too.
      res.i = int32_t(v);
    } else {
      res.type = ET_L;
      res.l = v;
    }
    return true;
  }
  if (lt == ET_B && rt == ET_B) {
    // Any non-zero value counts as true, and the result is exactly 0 or 1. For two truth values
    // xor is the same as "not equal".
    bool a = l.i != 0, b = r.i != 0;
    res.type = ET_B;
    res.i = op == Bit::And ? (a && b) : op == Bit::Or ? (a || b) : (a != b);
    return true;
  }
  // A bool mixes only with a double, and only for and and or. A bool with an int32 or int64, or
  // any xor of a bool and a double, has no rule and returns false.
  if (op != Bit::Xor && ((lt == ET_D && rt == ET_B) || (lt == ET_B && rt == ET_D))) {
    const Operand& dbl = lt == ET_D ? l : r;
    const Operand& bl = lt == ET_B ? l : r;
    // And uses the bool's stored integer as the mask, while or treats exactly 1 as true. With
    // true, 6.0 gives 6 & 1 = 0.0 for and, 6 | 1 = 7.0 for or.
    int64_t b = op == Bit::And ? int64_t(bl.i) : (bl.i == 1 ? 1 : 0);
    res.type = ET_D;
    res.d = double(Apply(op, VM_TruncToInt64(dbl.d), b));
    return true;
  }
  return false;
}

// Typed shl and shr.
bool Shift(bool left, bool logical, const Operand& l, const Operand& r, Result& res) {
  uint8_t lt = l.type, rt = r.type;
  // The count must be a number. A bool count is refused here, and a bool value to be shifted by
  // the last branch below.
  if (!(rt == ET_D || rt == ET_I || rt == ET_L)) return false;
  int64_t count = rt == ET_D ? VM_TruncToInt64(r.d) : rt == ET_I ? int64_t(r.i) : r.l;
  // The lambdas capture count by reference, so the branch that changes count before calling s64
  // shifts by the new value. Capturing by value would break it.
  auto s64 = [&](int64_t v) { return left ? VM_Shl64(v, count) : logical ? VM_Shr64(v, count) : VM_Sar64(v, count); };
  auto s32 = [&](int32_t v) { return left ? VM_Shl32(v, count) : logical ? VM_Shr32(v, count) : VM_Sar32(v, count); };
  if (lt == ET_D) {
    res.type = ET_D;
    // A double is truncated and shifted in 64 bits: 5.9 shifted left by 1 gives 10.0.
    res.d = double(s64(VM_TruncToInt64(l.d)));
  } else if (lt == ET_L && rt == ET_D) {
    res.type = ET_D;
    res.d = double(s64(l.l));
  } else if (lt == ET_I && rt == ET_D) {
    res.type = ET_D;
    // A double count does not widen an int32. The shift stays in 32 bits and only its result
    // becomes a double.
    res.d = double(s32(l.i));
  } else if (lt == ET_I && rt == ET_I) {
    res.type = ET_I;
    res.i = s32(l.i);
  } else if (lt == ET_I && rt == ET_L) {
    res.type = ET_L;
    // An int64 count widens the value before the shift, so int32 1 shifted left by int64 40 gives
    // 2^40, not a 32-bit result.
    res.l = s64(int64_t(l.i));
  } else if (lt == ET_L && rt == ET_I) {
    // Only the low byte of an int32 count is used with an int64 value: 257 shifts by 1, and -1 is
    // passed on as 255.
    count = r.i & 0xFF;
    res.type = ET_L;
    res.l = s64(l.l);
  } else if (lt == ET_L && rt == ET_L) {
    res.type = ET_L;
    res.l = s64(l.l);
  } else {
    return false;
  }
  return true;
}

// Only a successful operation changes the stack. Otherwise the pair's error text is reported and
// both items stay.
uint8_t* Place(uint8_t* sp, Operand& l, Operand& r, bool ok, const Result& res, VMExecContext* ctx, const char* pair) {
  if (!ok) {
    VMError(ctx, "%s", pair);
    return sp;
  }
  return Result_Place(sp, l, r, res);
}

uint8_t* TypedLogic(Bit op, uint32_t word, uint8_t* sp, VMExecContext* ctx, const BitTexts& t) {
  // Set up before ReadPair so that the error returns below are covered as well.
  const HeldOperands held(sp, Instr_Type1(word), Instr_Type2(word));
  Operand l, r;
  if (!ReadPair(word, sp, l, r, ctx, t)) return sp;
  Result res;
  res.l = 0;
  bool ok = Logic(op, l, r, res);
  return Place(sp, l, r, ok, res, ctx, t.pair);
}

uint8_t* TypedShift(bool left, uint32_t word, uint8_t* sp, VMExecContext* ctx, const BitTexts& t) {
  const HeldOperands held(sp, Instr_Type1(word), Instr_Type2(word));
  Operand l, r;
  if (!ReadPair(word, sp, l, r, ctx, t)) return sp;
  Result res;
  res.l = 0;
  // Bit 0x8000 of the word picks the logical right shift, which fills with zeros; without it the
  // sign is kept, so -8 shifted by 1 gives -4. A left shift ignores the bit.
  bool ok = Shift(left, !left && (word & 0x8000) != 0, l, r, res);
  return Place(sp, l, r, ok, res, ctx, t.pair);
}

// Converts the text of a string item or variable to a double for neg/not
// (the item stays the handler's to release); false when the handler must
// stop.
bool TextOperand(const RValue& v, bool isVar, const uint8_t* sp, double* out, VMExecContext* ctx, const char* engineText) {
  // A static item has no RValue, so its callers pass an empty one and the pointer is loaded from
  // the stack instead.
  RefString* s = isVar ? v.pRefString : Item_Load<RefString*>(sp);
  // A null string or null text is read as an empty text, so the conversion and the error message
  // get a valid pointer.
  const char* text = (s && s->text) ? s->text : "";
  if (!VM_TextToDouble(text, out)) {
    RaiseRuntimeError("unable to convert string \"%s\" to float", text);
    VMError(ctx, "%s", engineText);
    return false;
  }
  return true;
}

// Replaces a string item (8 bytes) or string variable by a number variable.
uint8_t* StringToNumberItem(uint8_t* sp, bool isVar, double value) {
  // A variable takes 16 bytes and a string item 8, so the new item starts 8 bytes lower and ends
  // at the same place. A string variable already has the room and is overwritten where it is.
  uint8_t* at = isVar ? sp : sp - 8;
  Item_StoreRV(at, RV_Real(value));
  return at;
}

}  // namespace

ZK_VM_HANDLER(DoAnd) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  // Any non-zero mode goes to the ECMAScript form, unlike neg and not, which react only to modes 1
  // and 2.
  if (Instr_Mode(word)) return VM_EcmaBitwise(sp, word, ctx, EcmaBitOp::And);
  return TypedLogic(Bit::And, word, sp, ctx, kAnd);
}

ZK_VM_HANDLER(DoOr) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  if (Instr_Mode(word)) return VM_EcmaBitwise(sp, word, ctx, EcmaBitOp::Or);
  return TypedLogic(Bit::Or, word, sp, ctx, kOr);
}

ZK_VM_HANDLER(DoXor) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  if (Instr_Mode(word)) return VM_EcmaBitwise(sp, word, ctx, EcmaBitOp::Xor);
  return TypedLogic(Bit::Xor, word, sp, ctx, kXor);
}

ZK_VM_HANDLER(DoShl) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  if (Instr_Mode(word)) return VM_EcmaBitwise(sp, word, ctx, EcmaBitOp::Shl);
  return TypedShift(true, word, sp, ctx, kShl);
}

ZK_VM_HANDLER(DoShr) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  if (Instr_Mode(word)) return VM_EcmaBitwise(sp, word, ctx, EcmaBitOp::Shr);
  // The same call serves both right shifts; TypedShift tells them apart from the word.
  return TypedShift(false, word, sp, ctx, kShr);
}

ZK_VM_HANDLER(DoNeg) {
  (void)operand;
  if (!Stack_Has(sp, Item_Width(Instr_Type1(word)), ctx)) return VM_StackUnderflow(sp, ctx);
  int mode = Instr_Mode(word);
  if (mode == 1 || mode == 2) return VM_EcmaUnary(sp, word, ctx, false);
  // Created after the ECMAScript branch, so this guard covers the item in the typed form only.
  HeldOperands held(sp, Instr_Type1(word));
  switch (Instr_Type1(word)) {
    case TYPE_DOUBLE: Item_Store(sp, -Item_Load<double>(sp)); return sp;
    case TYPE_FLOAT: Item_Store(sp, -Item_Load<float>(sp)); return sp;
    case TYPE_INT32:
    // A static bool is negated as the int32 it is stored as, so true becomes -1.
    case TYPE_BOOL: Item_Store(sp, VM_Neg32(Item_Load<int32_t>(sp))); return sp;
    case TYPE_INT64: Item_Store(sp, VM_Neg64(Item_Load<int64_t>(sp))); return sp;
    case TYPE_STRING: {
      double d = 0.0;
      if (!TextOperand(RValue{}, false, sp, &d, ctx, "DoNeg :: Execution Engine - Cannot operate on string type")) return sp;
      // The result is a variable, not a double item: the string "3.5" leaves a real variable of
      // -3.5, and the returned pointer is 8 bytes below sp.
      return StringToNumberItem(sp, false, -d);
    }
    case TYPE_VARIABLE: {
      RValue v = Item_LoadRV(sp);
      switch (v.kind) {
        // A bool variable keeps its number in val, and its kind is not changed: a true of 1
        // becomes -1 and is still a bool.
        case VALUE_REAL: case VALUE_BOOL: v.val = -v.val; break;
        case VALUE_INT32: v.v32 = VM_Neg32(v.v32); break;
        case VALUE_INT64: v.v64 = VM_Neg64(v.v64); break;
        case VALUE_STRING: {
          double d = 0.0;
          if (!TextOperand(v, true, sp, &d, ctx, "DoNeg :: Execution Engine - Cannot operate on string type")) return sp;
          return StringToNumberItem(sp, true, -d);
        }
        case VALUE_ARRAY: VMError(ctx, "DoNeg :1: illegal array use"); return sp;
        case VALUE_PTR: VMError(ctx, "DoNeg :1: illegal pointer use"); return sp;
        case VALUE_UNDEFINED: VMError(ctx, "DoNeg :1: undefined value"); return sp;
        default: VMError(ctx, "DoNeg :1: Malformed variable"); return sp;
      }
      Item_StoreRV(sp, v);
      return sp;
    }
    default:
      // A type this form does not work on leaves its item as it is.
      held.Pass();
      return sp;
  }
}

ZK_VM_HANDLER(DoNot) {
  (void)operand;
  if (!Stack_Has(sp, Item_Width(Instr_Type1(word)), ctx)) return VM_StackUnderflow(sp, ctx);
  int mode = Instr_Mode(word);
  if (mode == 1 || mode == 2) return VM_EcmaUnary(sp, word, ctx, true);
  HeldOperands held(sp, Instr_Type1(word));
  switch (Instr_Type1(word)) {
    // The value is truncated to int64 before its bits are inverted: 5.9 becomes 5 and gives -6.0.
    // A float goes through int32 instead.
    case TYPE_DOUBLE: Item_Store(sp, double(~VM_TruncToInt64(Item_Load<double>(sp)))); return sp;
    case TYPE_FLOAT: Item_Store(sp, float(~VM_TruncToInt32(double(Item_Load<float>(sp))))); return sp;
    case TYPE_INT32: Item_Store(sp, ~Item_Load<int32_t>(sp)); return sp;
    case TYPE_INT64: Item_Store(sp, ~Item_Load<int64_t>(sp)); return sp;
    // For a static bool this is a logical not: 0 gives 1 and anything else gives 0.
    case TYPE_BOOL: Item_Store(sp, int32_t(Item_Load<int32_t>(sp) == 0 ? 1 : 0)); return sp;
    case TYPE_STRING: {
      double d = 0.0;
      if (!TextOperand(RValue{}, false, sp, &d, ctx, "DoNot :: Execution Engine - Cannot operate on string type")) return sp;
      return StringToNumberItem(sp, false, double(~VM_TruncToInt64(d)));
    }
    case TYPE_VARIABLE: {
      RValue v = Item_LoadRV(sp);
      switch (v.kind) {
        // A bool variable is inverted bit by bit like a real, so 1 becomes -2, whereas a static
        // bool of 1 becomes 0.
        case VALUE_REAL: case VALUE_BOOL: v.val = double(~VM_TruncToInt64(v.val)); break;
        case VALUE_INT32: v.v32 = ~v.v32; break;
        case VALUE_INT64: v.v64 = ~v.v64; break;
        case VALUE_STRING: {
          double d = 0.0;
          if (!TextOperand(v, true, sp, &d, ctx, "DoNot :: Execution Engine - Cannot operate on string type")) return sp;
          return StringToNumberItem(sp, true, double(~VM_TruncToInt64(d)));
        }
        case VALUE_ARRAY: VMError(ctx, "DoNot :: illegal array use"); return sp;
        // Pointers and undefined values also end here, since this form has no texts of their own
        // for them as neg does.
        default: VMError(ctx, "DoNot :: Malformed variable"); return sp;
      }
      Item_StoreRV(sp, v);
      return sp;
    }
    default:
      // A type this form does not work on leaves its item as it is.
      held.Pass();
      return sp;
  }
}
