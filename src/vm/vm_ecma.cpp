/*
 * Carries out the ECMAScript variants of the arithmetic, bitwise, unary, comparison and conversion
 * instructions. A handler pops its operands as whole RValues, holds them, rejects unset variables
 * with a reference error, converts through the JS_ functions and pushes the result. Conversions
 * can run script, so their status steers the flow: JS_EXCEPTION leaves at once with the operands
 * popped and no result pushed, while JS_FAILED, where it is checked, reports an error. Truth
 * values are pushed as int32 items, numbers and joined strings as variables.
 */
#include "vm/vm_ecma.h"

#include <cmath>
#include <cstring>

#include "value/js_conversions.h"
#include "value/property_model.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/bytecode.h"
#include "vm/vm_error.h"
#include "vm/vm_exception.h"
#include "vm/vm_numeric.h"
#include "vm/vm_operands.h"
#include "vm/vm_stack_items.h"

// Throws, and when no unwind is pending afterwards ends the running code by moving its pc to the
// end. Control can come back here, so callers must return right after the call and push nothing.
void VM_ThrowReferenceError(const char* message) {
  ThrowReferenceError(message);
  // Returning means errors are suppressed: the handler stops half way, so
  // the running code ends as after an execution error.
  if (!ScriptUnwindPending && g_CurrentContext) {
    g_CurrentContext->pc = g_CurrentContext->length;
    g_CurrentContext->endedByError = true;
  }
}

namespace {

// Pops R then L as whole values; false (after the underflow error) when the
// stack holds too little.
bool PopPair(uint8_t*& sp, uint32_t word, RValue& l, RValue& r, VMExecContext* ctx) {
  // Checking both widths before the first pop leaves sp untouched on failure, so the callers can
  // return their saved top.
  if (!Stack_Has(sp, Item_Width(Instr_Type1(word)) + Item_Width(Instr_Type2(word)), ctx)) {
    VM_StackUnderflow(sp, ctx);
    return false;
  }
  // R lies on top with Type1 and L beneath it with Type2; the order matters for operators such as
  // - and <.
  sp = PopTypedValue(&r, Instr_Type1(word), sp);
  sp = PopTypedValue(&l, Instr_Type2(word), sp);
  return true;
}

// Unset is a kind apart from undefined: undefined goes on to the conversions, unset raises the
// reference error.
bool IsUnset(const RValue& v) { return KindOf(v) == VALUE_UNSET; }

// Converts with JS_ToNumber; on status 1 reports `text`. Returns the status.
int32_t ToNumber(RValue* out, const RValue* v, const char* text) {
  int32_t st = JS_ToNumber(out, v, false);
  // The text is passed through "%s" because one of the messages contains a percent sign, which
  // would otherwise be read as a format.
  if (st == JS_FAILED) RaiseRuntimeError("%s", text);
  return st;
}

// The four messages of one arithmetic operator: operand unset, then conversion failed, each for
// left and right.
struct EcmaTexts {
  const char* unsetL;
  const char* unsetR;
  const char* convL;
  const char* convR;
};

}  // namespace

// Brings both sides to primitives, left first, and only then chooses: if either is a string both
// are joined as text, else both are added as numbers. So "1" + 2 gives "12" and 1 + 2 gives 3.
uint8_t* VM_EcmaAdd(uint8_t* sp, uint32_t word, VMExecContext* ctx) {
  uint8_t* top = sp;
  RValue l, r;
  if (!PopPair(sp, word, l, r, ctx)) return top;
  // Built from the old top, since sp has already moved past the operands that it must find.
  const HeldOperands held(top, Instr_Type1(word), Instr_Type2(word));
  if (IsUnset(l)) {
    VM_ThrowReferenceError("could not find variable before '+' operator");
    return sp;
  }
  if (IsUnset(r)) {
    VM_ThrowReferenceError("could not find variable after '+' operator");
    return sp;
  }
  RValue pl, pr;
  // Both start as undefined because heldPrimitives covers the two of them from here on, even when
  // the left conversion leaves before pr is made.
  InitUndefined(pl);
  InitUndefined(pr);
  // The primitives made so far go also when a later conversion's script throws.
  const HeldValues heldPrimitives{&pl, &pr};
  int32_t st = F_JS_ToPrimitive(&pl, &l, -1);
  if (st == JS_FAILED) RaiseRuntimeError("Could not convert left-hand-side of add operator to a primitive");
  if (st == JS_EXCEPTION) return sp;
  st = F_JS_ToPrimitive(&pr, &r, -1);
  if (st == JS_FAILED) RaiseRuntimeError("Could not convert right-hand-side of add operator to a primitive");
  if (st == JS_EXCEPTION) return sp;
  RValue result;
  if (KindOf(pl) == VALUE_STRING || KindOf(pr) == VALUE_STRING) {
    RValue sl, sr;
    InitUndefined(sl);
    InitUndefined(sr);
    const HeldValues heldTexts{&sl, &sr};
    // The || stops after a left conversion that throws, so the right one is not run.
    if (JS_ToString(&sl, &pl) == JS_EXCEPTION || JS_ToString(&sr, &pr) == JS_EXCEPTION) return sp;
    result.pRefString = RefString::Join(KindOf(sl) == VALUE_STRING ? sl.pRefString : nullptr,
                                        KindOf(sr) == VALUE_STRING ? sr.pRefString : nullptr);
    result.flags = 0;
    result.kind = VALUE_STRING;
  } else {
    RValue nl, nr;
    InitReal(nl, 0.0);
    InitReal(nr, 0.0);
    st = ToNumber(&nl, &pl, "Could not convert left-hand-side of add operator to a number");
    if (st == JS_EXCEPTION) return sp;
    st = ToNumber(&nr, &pr, "Could not convert right-hand-side of add operator to a number");
    if (st == JS_EXCEPTION) return sp;
    result = RV_Real(nl.val + nr.val);
  }
  return Item_PushRV(sp, result);
}

// Adds without the string case of VM_EcmaAdd: both sides go straight to numbers, so "1" and 2 give
// 3.
uint8_t* VM_EcmaAddNumeric(uint8_t* sp, uint32_t word, VMExecContext* ctx) {
  uint8_t* top = sp;
  RValue l, r;
  if (!PopPair(sp, word, l, r, ctx)) return top;
  const HeldOperands held(top, Instr_Type1(word), Instr_Type2(word));
  if (IsUnset(l)) {
    VM_ThrowReferenceError("could not find variable before '+'");
    return sp;
  }
  if (IsUnset(r)) {
    VM_ThrowReferenceError("could not find variable after '+'");
    return sp;
  }
  // Starting from 0 keeps both sides initialized for the sum should a failed conversion report its
  // error and return.
  RValue nl = RV_Real(0.0), nr = RV_Real(0.0);
  if (ToNumber(&nl, &l, "Could not convert left-hand-side of add operator to a number # 2") == JS_EXCEPTION) return sp;
  if (ToNumber(&nr, &r, "Could not convert right-hand-side of add operator to a number # 2") == JS_EXCEPTION) return sp;
  return Item_PushRV(sp, RV_Real(nl.val + nr.val));
}

uint8_t* VM_EcmaArith(uint8_t* sp, uint32_t word, VMExecContext* ctx, EcmaArithOp op) {
  // Rows are picked by the value of op, so their order, -, *, / and %, must follow EcmaArithOp.
  static const EcmaTexts kTexts[] = {
      {"could not find variable before '-'", "could not find variable after '-'",
       "Could not convert left-hand-side of subtraction operator to a number",
       "Could not convert right-hand-side of subtraction operator to a number"},
      {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
       "Could not convert left-hand-side of '*' operator to a number",
       "Could not convert right-hand-side of '*' operator to a number"},
      {"could not find lhs variable on div", "could not find lhs variable on div",
       "Could not convert left-hand-side of '*' operator to a number",
       "Could not convert right-hand-side of '*' operator to a number"},
      {"could not find lhs variable on mod", "could not find lhs variable on mod",
       "Could not convert left-hand-side of '%' operator to a number",
       "Could not convert right-hand-side of '%' operator to a number"},
  };
  const EcmaTexts& t = kTexts[int(op)];
  uint8_t* top = sp;
  RValue l, r;
  if (!PopPair(sp, word, l, r, ctx)) return top;
  const HeldOperands held(top, Instr_Type1(word), Instr_Type2(word));
  if (IsUnset(l)) {
    VM_ThrowReferenceError(t.unsetL);
    return sp;
  }
  if (IsUnset(r)) {
    VM_ThrowReferenceError(t.unsetR);
    return sp;
  }
  RValue nl = RV_Real(0.0), nr = RV_Real(0.0);
  if (ToNumber(&nl, &l, t.convL) == JS_EXCEPTION) return sp;
  if (ToNumber(&nr, &r, t.convR) == JS_EXCEPTION) return sp;
  double a = nl.val, b = nr.val, v;
  switch (op) {
    case EcmaArithOp::Sub: v = a - b; break;
    case EcmaArithOp::Mul: v = a * b; break;
    case EcmaArithOp::Div: v = a / b; break;
    default:
      // The order of the tests matters: 0 % 0 must become NaN before the a == 0 case returns a. An
      // infinite divisor leaves a as it is, so 5 % infinity is 5, and fmod takes the sign of the
      // dividend, so -7 % 3 is -1.
      if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0.0) v = VM_NaN();
      else if (std::isinf(b) || a == 0.0) v = a;
      else v = std::fmod(a, b);
      break;
  }
  return Item_PushRV(sp, RV_Real(v));
}

// Works on 32-bit integers and pushes the result as a real. Bit 0x8000 of the word turns the right
// shift into the logical one, which reads its left side as unsigned; both message tables are
// indexed by op, then by side.
uint8_t* VM_EcmaBitwise(uint8_t* sp, uint32_t word, VMExecContext* ctx, EcmaBitOp op) {
  bool logical = op == EcmaBitOp::Shr && (word & 0x8000) != 0;
  const char* unset[5][2] = {
      {"could not find variable before '&'", "could not find variable after '&'"},
      {"could not find variable before '|'", "could not find variable after '|'"},
      {"could not find variable before '^'", "could not find variable after '^'"},
      {"could not find variable before '<<'", "could not find variable after '<<'"},
      {"could not find variable before '>>'", "could not find variable after '>>'"},
  };
  const char* conv[5][2] = {
      {"DoAdd - could not convert lhs expr to a number", "DoAdd - could not convert rhs expr to a number"},
      {"DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"},
      {"DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"},
      {"DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"},
      {logical ? "DoOr - could not convert lhs expr to a number #1" : "DoOr - could not convert lhs expr to a number #2",
       logical ? "DoOr - could not convert rhs expr to a number #1" : "DoOr - could not convert rhs expr to a number #2"},
  };
  int k = int(op);
  uint8_t* top = sp;
  RValue l, r;
  if (!PopPair(sp, word, l, r, ctx)) return top;
  const HeldOperands held(top, Instr_Type1(word), Instr_Type2(word));
  if (IsUnset(l)) {
    VM_ThrowReferenceError(unset[k][0]);
    return sp;
  }
  if (IsUnset(r)) {
    VM_ThrowReferenceError(unset[k][1]);
    return sp;
  }
  RValue nl = RV_Real(0.0), nr = RV_Real(0.0);
  int32_t st = logical ? JS_ToUint32(&nl, &l) : JS_ToInt32(&nl, &l);
  if (st == JS_FAILED) RaiseRuntimeError("%s", conv[k][0]);
  if (st == JS_EXCEPTION) return sp;
  st = op == EcmaBitOp::Shr ? JS_ToUint32(&nr, &r) : JS_ToInt32(&nr, &r);
  if (st == JS_FAILED) RaiseRuntimeError("%s", conv[k][1]);
  if (st == JS_EXCEPTION) return sp;
  // Passes through int64 because an unsigned operand, up to 4294967295, does not fit an int32.
  int64_t a = VM_TruncToInt64(nl.val), b = VM_TruncToInt64(nr.val);
  double v;
  switch (op) {
    case EcmaBitOp::And: v = double(int32_t(a) & int32_t(b)); break;
    case EcmaBitOp::Or: v = double(int32_t(a) | int32_t(b)); break;
    case EcmaBitOp::Xor: v = double(int32_t(a) ^ int32_t(b)); break;
    // Only the low five bits of the count are used, so 1 << 33 is 1 << 1 = 2.
    case EcmaBitOp::Shl: v = double(VM_Shl32(int32_t(a), b & 31)); break;
    default:
      // The two right shifts differ for negative values: -8 by 28 gives 4294967288 >> 28 = 15 when
      // logical and -1 when arithmetic.
      v = logical ? double(uint32_t(a) >> (b & 31)) : double(VM_Sar32(int32_t(a), b & 31));
      break;
  }
  return Item_PushRV(sp, RV_Real(v));
}

// Truth by ECMAScript rules: zero, NaN, empty text, undefined and null are false. Text is not
// parsed, so "0" is true. Kinds without a case raise an error, and otherResult is what the caller
// gets if that returns.
bool VM_ToBoolean(const RValue& v, bool otherResult) {
  switch (KindOf(v)) {
    case VALUE_REAL: return !(v.val == 0.0 || std::isnan(v.val));
    case VALUE_BOOL: return v.val != 0.0;
    case VALUE_INT32: case VALUE_REF: return v.v32 != 0;
    case VALUE_INT64: return v.v64 != 0;
    case VALUE_STRING: {
      const char* t = GetStringOrEmpty(&v);
      return t && t[0] != '\0';
    }
    case VALUE_OBJECT: return true;
    case VALUE_UNDEFINED: case VALUE_NULL: return false;
    default:
      RaiseRuntimeError("unhandled type (%d) for JS_ToBoolean", int(KindOf(v)));
      return otherResult;
  }
}

// Serves four operations: with isNot, mode 1 is logical not and other modes are bitwise not;
// without it, mode 1 negates and other modes push the converted number unchanged.
uint8_t* VM_EcmaUnary(uint8_t* sp, uint32_t word, VMExecContext* ctx, bool isNot) {
  int mode = Instr_Mode(word);
  int type = Instr_Type1(word);
  if (!Stack_Has(sp, Item_Width(type), ctx)) return VM_StackUnderflow(sp, ctx);
  const HeldOperands held(sp, type);
  RValue v;
  InitUndefined(v);
  sp = PopTypedValue(&v, type, sp);
  // Logical not needs only the truth of the value, so it skips the number conversion and pushes an
  // int32 instead of a variable.
  if (isNot && mode == 1) {
    if (IsUnset(v)) {
      VM_ThrowReferenceError("could not find lhs variable in logical not");
      return sp;
    }
    bool falsy = !VM_ToBoolean(v, false);
    sp -= 4;
    Item_Store(sp, int32_t(falsy ? 1 : 0));
    return sp;
  }
  const char* unsetText = isNot ? "could not find lhs variable in binary not"
                          : mode == 1 ? "could not find lhs variable in unary-"
                                      : "could not find lhs variable in unary - #2";
  if (IsUnset(v)) {
    VM_ThrowReferenceError(unsetText);
    return sp;
  }
  RValue n = RV_Real(0.0);
  int32_t st = isNot ? JS_ToInt32(&n, &v) : JS_ToNumber(&n, &v, false);
  if (st == JS_FAILED)
    RaiseRuntimeError("%s", isNot ? "Unary ~ could not convert expr to a number" : "Unary - could not convert expr to a number");
  if (st == JS_EXCEPTION) return sp;
  double d = n.val;
  // Bitwise not works on the 32-bit integer and goes back to a double: 5 becomes -6.
  if (isNot) d = double(~VM_TruncToInt32(d));
  else if (mode == 1) d = std::isnan(d) ? VM_NaN() : -d;
  return Item_PushRV(sp, RV_Real(d));
}

// Kinds 7 to 10 are <, >, <= and >=, 11 is the in operator, 12 and 13 are loose equality and its
// negation, 14 is strict equality and anything above it strict inequality. DoSet sends only kinds
// from 7 up.
uint8_t* VM_EcmaCompare(uint8_t* sp, uint32_t word, VMExecContext* ctx, int kind) {
  uint8_t* top = sp;
  RValue l, r;
  if (!PopPair(sp, word, l, r, ctx)) return top;
  const HeldOperands held(top, Instr_Type1(word), Instr_Type2(word));
  bool result = false;
  if (kind <= 10) {
    if (IsUnset(l) || IsUnset(r)) {
      VM_ThrowReferenceError("could not find lhs variable on assignment");
      return sp;
    }
    RValue out;
    InitUndefined(out);
    // The helper answers whether its first value is less than its second. Kinds 7 and 10 ask l <
    // r; 8 and 9 ask r < l with the operands swapped.
    int32_t st = (kind == 7 || kind == 10) ? JS_RelationalCompare(&out, &l, &r, true)
                                           : JS_RelationalCompare(&out, &r, &l, false);
    if (st == JS_EXCEPTION) return sp;
    bool defined = KindOf(out) != VALUE_UNDEFINED;
    bool yielded = defined && out.val != 0.0;
    // Kinds 9 and 10 negate the answer, but only a defined one: for 3 and 3, l < r is false, so >=
    // is true. With a NaN operand the answer is undefined and all four kinds are false.
    result = (kind == 7 || kind == 8) ? yielded : (defined && !yielded);
  } else if (kind == 11) {
    if (IsUnset(l)) {
      VM_ThrowReferenceError("could not find variable before 'in'");
      return sp;
    }
    if (IsUnset(r)) {
      VM_ThrowReferenceError("could not find variable after 'in'");
      return sp;
    }
    if (KindOf(r) != VALUE_OBJECT || !r.pObj) {
      VMError(ctx, "right-hand side of in operator must be an object");
      return sp;
    }
    RValue name;
    InitUndefined(name);
    int32_t st = JS_ToString(&name, &l);
    if (st == JS_FAILED) RaiseRuntimeError("could not convert left-hand side of in operator to a string");
    if (st == JS_EXCEPTION) return sp;
    RValue found;  // borrowed from the object
    // Only VALUE_UNSET counts as absent, so a property that holds undefined is still found.
    result = JS_GetProperty(r.pObj, &found, GetStringOrEmpty(&name)) != VALUE_UNSET;
    // The name is a converted string made here, outside what held covers, so it is freed by hand;
    // found is not.
    FreeRValue(&name);
  } else if (kind == 12 || kind == 13) {
    if (IsUnset(l)) {
      VM_ThrowReferenceError("could not find variable before comparison");
      return sp;
    }
    if (IsUnset(r)) {
      VM_ThrowReferenceError("could not find variable after comparison");
      return sp;
    }
    double eq = 0.0;
    if (JS_LooseEquals(&eq, &l, &r) == JS_EXCEPTION) return sp;
    // Kind 12 keeps the answer and 13 inverts it: eq = 0 with kind 13 compares false with false
    // and gives true.
    result = (eq != 0.0) == (kind == 12);
  } else {
    if (IsUnset(l)) {
      VM_ThrowReferenceError("could not find variable before '==='/'!=='");
      return sp;
    }
    if (IsUnset(r)) {
      VM_ThrowReferenceError("could not find variable after '==='/'!=='");
      return sp;
    }
    auto numeric = [](uint32_t k) {
      return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_REF;
    };
    auto asReal = [](const RValue& v) {
      switch (KindOf(v)) {
        case VALUE_INT32: case VALUE_REF: return double(v.v32);
        case VALUE_INT64: return double(v.v64);
        default: return v.val;
      }
    };
    uint32_t kl = KindOf(l), kr = KindOf(r);
    bool equal = false;
    // Numeric kinds compare by value, so int32 3 equals real 3.0. The match is exact, without the
    // tolerance that DoSet applies to kinds 1 to 6.
    if (numeric(kl) && numeric(kr)) {
      double a = asReal(l), b = asReal(r);
      equal = !std::isnan(a) && !std::isnan(b) && a == b;
    } else if (kl == kr) {
      // Strings compare by text and objects by identity. Two different kinds that are not both
      // numeric skip this branch and stay unequal, as undefined and null do.
      switch (kl) {
        case VALUE_UNDEFINED: case VALUE_NULL: equal = true; break;
        case VALUE_STRING: equal = std::strcmp(GetStringOrEmpty(&l), GetStringOrEmpty(&r)) == 0; break;
        case VALUE_OBJECT: equal = l.pObj == r.pObj; break;
        default: equal = false; break;
      }
    }
    result = (kind == 14) ? equal : !equal;
  }
  sp -= 4;
  Item_Store(sp, int32_t(result ? 1 : 0));
  return sp;
}

// Mode bit 1 asks for a boolean, pushed as an int32; otherwise the value becomes a number, pushed
// as a variable. The target type in the word is not consulted, so the mode alone decides the width
// of the result.
uint8_t* VM_EcmaConv(uint8_t* sp, uint32_t word, VMExecContext* ctx) {
  int type = Instr_Type1(word);
  if (!Stack_Has(sp, Item_Width(type), ctx)) return VM_StackUnderflow(sp, ctx);
  const HeldOperands held(sp, type);
  RValue v;
  InitUndefined(v);
  sp = PopTypedValue(&v, type, sp);
  if (IsUnset(v)) {
    VM_ThrowReferenceError("could not find lhs variable on conv");
    return sp;
  }
  if (Instr_Mode(word) & 1) {
    bool b = VM_ToBoolean(v, false);
    sp -= 4;
    Item_Store(sp, int32_t(b ? 1 : 0));
    return sp;
  }
  RValue n = RV_Real(0.0);
  int32_t st = JS_ToNumber(&n, &v, false);
  // Unlike the operators above, a failed conversion here goes through VMError and returns without
  // pushing a result.
  if (st == JS_FAILED) {
    VMError(ctx, "DoConv - could not convert expr to a number");
    return sp;
  }
  if (st == JS_EXCEPTION) return sp;
  return Item_PushRV(sp, n);
}
