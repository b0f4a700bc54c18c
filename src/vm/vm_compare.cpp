// set (comparison), conv (conversion) and dup (duplication and swap).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "value/gc_barrier.h"
#include "value/runtime_error.h"
#include "vm/bytecode.h"
#include "vm/vm_ecma.h"
#include "vm/vm_error.h"
#include "vm/vm_handlers.h"
#include "vm/vm_numeric.h"
#include "vm/vm_operands.h"
#include "vm/vm_stack.h"
#include "vm/vm_stack_items.h"

// Runs three stack instructions: comparing two items, converting one item to another type, and
// copying or reordering the items on top. DoSet tries a short path for pairs of reals, then reads
// both operands with ReadCmp and lets TypedCompare choose between numeric difference, text order
// and address order. DoConv first resolves its source to a row, then switches on the target type.
// The ECMAScript modes of both leave early for VM_EcmaCompare and VM_EcmaConv. Numeric comparisons
// here share this mutable global as their tolerance, so changing it alters later results.
double g_CompareEpsilon = 0.00001;

namespace {

// Effective types of a typed comparison.
enum CmpType : uint8_t { CT_D, CT_F, CT_I, CT_L, CT_B, CT_S, CT_REF, CT_ARRAY, CT_UNDEF, CT_NONE };

// An operand with its type settled: type tells which union member, or s, is valid. The width is
// that of the stack item and not of the value, so an int32 inside a variable has type CT_I but
// width 16.
struct CmpOperand {
  uint8_t type = CT_NONE;
  uint8_t width = 0;
  union {
    double d;
    float f;
    int32_t i;
    int64_t l;
    const void* p;
  };
  RefString* s = nullptr;
};

// Reads an operand; false when it is a variable of a kind with no effective type.
bool ReadCmp(const uint8_t* sp, int type, CmpOperand& o) {
  o.l = 0;
  switch (type) {
    case TYPE_DOUBLE: o.type = CT_D; o.width = 8; o.d = Item_Load<double>(sp); return true;
    case TYPE_FLOAT: o.type = CT_F; o.width = 4; o.f = Item_Load<float>(sp); return true;
    case TYPE_INT32: o.type = CT_I; o.width = 4; o.i = Item_Load<int32_t>(sp); return true;
    case TYPE_INT64: o.type = CT_L; o.width = 8; o.l = Item_Load<int64_t>(sp); return true;
    case TYPE_BOOL: o.type = CT_B; o.width = 4; o.i = Item_Load<int32_t>(sp); return true;
    case TYPE_STRING:
    case TYPE_DEBUG_STRING:
      o.type = CT_S; o.width = 8; o.s = Item_Load<RefString*>(sp); return true;
    case TYPE_VARIABLE: {
      RValue v = Item_LoadRV(sp);
      o.width = 16;
      switch (KindOf(v)) {
        // A boolean in a variable keeps its value in the double and compares as CT_D. A TYPE_BOOL
        // stack item becomes CT_B instead, which Difference treats specially.
        case VALUE_REAL: case VALUE_BOOL: o.type = CT_D; o.d = v.val; return true;
        case VALUE_STRING: o.type = CT_S; o.s = v.pRefString; return true;
        case VALUE_INT32: case VALUE_REF: o.type = CT_I; o.i = v.v32; return true;
        case VALUE_INT64: o.type = CT_L; o.l = v.v64; return true;
        case VALUE_PTR: case VALUE_OBJECT: o.type = CT_REF; o.p = v.ptr; return true;
        case VALUE_ARRAY: o.type = CT_ARRAY; o.p = v.ptr; return true;
        case VALUE_UNDEFINED: o.type = CT_UNDEF; return true;
        // Null and unset variables end up here, and DoSet reports them as malformed.
        default: return false;
      }
    }
    // Other stack types still get their real width, so DoSet steps over them correctly. With
    // CT_NONE on either side, TypedCompare is true for kind 4 alone.
    default: o.type = CT_NONE; o.width = uint8_t(Item_Width(type)); return true;
  }
}

const char* CmpText(const CmpOperand& o) { return (o.s && o.s->text) ? o.s->text : ""; }

// The comparison of a difference with the epsilon.
bool ByDifference(int kind, double d, double e) {
  // Kinds 1 to 6 are <, <=, ==, !=, >= and >, numbered as in ByOrder. Differences within the
  // tolerance count as equal: with e = 0.00001, d = 0.000005 satisfies <=, == and >= but neither <
  // nor >.
  switch (kind) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return d >= -e && d <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    case 6: return d > e;
    default: return false;
  }
}

bool ByOrder(int kind, int c) {
  switch (kind) {
    case 1: return c < 0;
    case 2: return c <= 0;
    case 3: return c == 0;
    case 4: return c != 0;
    case 5: return c >= 0;
    case 6: return c > 0;
    default: return false;
  }
}

bool IsNumeric(uint8_t t) { return t == CT_D || t == CT_I || t == CT_L || t == CT_F || t == CT_B; }

// Expects a type that IsNumeric accepts; CT_I and CT_B share the int32 member and take the default
// branch.
double NumValue(const CmpOperand& o) {
  switch (o.type) {
    case CT_D: return o.d;
    case CT_F: return double(o.f);
    case CT_L: return double(o.l);
    default: return double(o.i);
  }
}

// The difference L - R of two numeric operands, as the typed comparison
// defines it.
double Difference(const CmpOperand& l, const CmpOperand& r) {
  bool lInt = l.type == CT_I || l.type == CT_L || l.type == CT_B;
  bool rInt = r.type == CT_I || r.type == CT_L || r.type == CT_B;
  // Integers are subtracted in 64 bits before the conversion to double. So 9007199254740993 and
  // 9007199254740992 differ by 1, while as doubles both would be 9007199254740992.
  if (lInt && rInt) {
    int64_t a = l.type == CT_L ? l.l : int64_t(l.i);
    int64_t b = r.type == CT_L ? r.l : int64_t(r.i);
    return double(VM_Sub64(a, b));
  }
  double a = NumValue(l), b = NumValue(r);
  // Infinities of the same sign would subtract to NaN, which fails ==; returning 0 makes them
  // equal.
  if (std::isinf(a) && std::isinf(b) && (a > 0) == (b > 0)) return 0.0;
  // Twice the tolerance puts two NaNs just outside it, so == is false and != is true; a NaN
  // difference would fail both tests.
  if (l.type == CT_D && r.type == CT_D && std::isnan(a) && std::isnan(b)) return 2.0 * g_CompareEpsilon;
  double d = a - b;
  // A boolean against a double drops the fraction of the difference: true against 1.4 gives -0.4,
  // which becomes 0 and counts as equal.
  if ((l.type == CT_B && r.type == CT_D) || (l.type == CT_D && r.type == CT_B)) d = double(VM_TruncToInt32(d));
  return d;
}

// Converts the text of a string operand to the type of the numeric side;
// false when the text does not convert.
bool TextToSide(const CmpOperand& str, const CmpOperand& num, CmpOperand& out, int kind) {
  const char* text = CmpText(str);
  out = CmpOperand{};
  out.width = str.width;
  // The numeric side picks the parser: text becomes a double against a float or double, an int64
  // against either integer type, and a boolean otherwise. Failure raises an error for the ordering
  // kinds only.
  switch (num.type) {
    case CT_D:
    case CT_F: {
      double d = 0.0;
      bool ok = VM_TextToDouble(text, &d);
      out.type = CT_D;
      out.d = d;
      if (!ok && kind != 3 && kind != 4) RaiseRuntimeError("unable to convert string \"%s\" to float", text);
      return ok;
    }
    case CT_I:
    case CT_L: {
      int64_t v = 0;
      bool ok = VM_TextToInt64(text, &v);
      out.type = CT_L;
      out.l = v;
      if (!ok && kind != 3 && kind != 4) RaiseRuntimeError("unable to convert string \"%s\" to int64", text);
      return ok;
    }
    default: {
      int32_t b = 0;
      bool ok = VM_TextToBool(text, &b);
      out.type = CT_B;
      out.i = b;
      if (!ok && kind != 3 && kind != 4) RaiseRuntimeError("unable to convert string \"%s\" to bool", text);
      return ok;
    }
  }
}

// Tries the pairings in turn: two numbers, a number with text, two texts, two references, two
// undefined values. A pair that fits none of them is just unequal, so only kind 4 is true for it.
bool TypedCompare(int kind, const CmpOperand& l, const CmpOperand& r) {
  if (IsNumeric(l.type) && IsNumeric(r.type)) return ByDifference(kind, Difference(l, r), g_CompareEpsilon);
  if ((IsNumeric(l.type) && r.type == CT_S) || (l.type == CT_S && IsNumeric(r.type))) {
    bool leftIsText = l.type == CT_S;
    CmpOperand converted;
    bool ok = TextToSide(leftIsText ? l : r, leftIsText ? r : l, converted, kind);
    // Text that does not convert settles the answer by itself: "abc" == 5 is false and "abc" != 5
    // is true.
    if (!ok && (kind == 3 || kind == 4)) return kind == 4;
    // The operands keep their sides, because the sign of the difference decides the ordering
    // kinds: "3" < 5 needs 3 - 5 = -2, not 2.
    return leftIsText ? ByDifference(kind, Difference(converted, r), g_CompareEpsilon)
                      : ByDifference(kind, Difference(l, converted), g_CompareEpsilon);
  }
  if (l.type == CT_S && r.type == CT_S) {
    int c = std::strcmp(CmpText(l), CmpText(r));
    return ByOrder(kind, c);
  }
  bool lRef = l.type == CT_REF || l.type == CT_ARRAY;
  bool rRef = r.type == CT_REF || r.type == CT_ARRAY;
  if (lRef && rRef) {
    // The same address means equal. Ordering by address is reached for CT_REF pairs only, since
    // DoSet rejects the ordering kinds for arrays in such pairs.
    uintptr_t a = reinterpret_cast<uintptr_t>(l.p), b = reinterpret_cast<uintptr_t>(r.p);
    return ByOrder(kind, a < b ? -1 : a > b ? 1 : 0);
  }
  if (l.type == CT_UNDEF && r.type == CT_UNDEF) return kind == 2 || kind == 3 || kind == 5;
  return kind == 4;
}

}  // namespace

// Compares the left operand (Type2, the lower item) with the right one (Type1, on top) and
// replaces both with an int32 of 0 or 1. The mode is the comparison kind; 1 to 6 are decided here.
ZK_VM_HANDLER(DoSet) {
  (void)operand;
  int kind = int(Instr_Mode(word));
  if (!Stack_Has(sp, Item_Width(Instr_Type1(word)) + Item_Width(Instr_Type2(word)), ctx)) return VM_StackUnderflow(sp, ctx);
  if (kind >= 7) return VM_EcmaCompare(sp, word, ctx, kind);
  {
    double l, r;
    bool anyVar;
    uint8_t* end = Item_RealPair(word, sp, l, r, anyVar);
    // A NaN difference is left to the general path: infinity minus infinity is NaN here, while
    // Difference makes equal infinities compare as equal.
    if (end && !std::isnan(l - r)) {
      end -= 4;
      Item_Store(end, int32_t(ByDifference(kind, l - r, g_CompareEpsilon) ? 1 : 0));
      return end;
    }
  }
  const HeldOperands held(sp, Instr_Type1(word), Instr_Type2(word));
  CmpOperand r, l;
  if (!ReadCmp(sp, Instr_Type1(word), r)) {
    VMError(ctx, "DoSet :1: Malformed variable");
    return sp;
  }
  // The left item starts where the right one ends, so this read relies on the width set by the
  // first one.
  if (!ReadCmp(sp + r.width, Instr_Type2(word), l)) {
    VMError(ctx, "DoSet :2: Malformed variable");
    return sp;
  }
  bool equality = kind == 3 || kind == 4;
  // Arrays may be tested for equality but not ordered. An array on the left with undefined on the
  // right gets past this check, and TypedCompare then answers false for the ordering kinds.
  if ((r.type == CT_ARRAY && !equality) ||
      (l.type == CT_ARRAY && r.type != CT_ARRAY && r.type != CT_UNDEF && !equality)) {
    VMError(ctx, "illegal array use");
    return sp;
  }
  bool result = TypedCompare(kind, l, r);
  // The top once both operands are gone. The result takes the last 4 bytes of their space: for an
  // int32 above a double it lands at sp + 4 + 8 - 4 = sp + 8.
  uint8_t* end = sp + r.width + l.width;
  end -= 4;
  Item_Store(end, int32_t(result ? 1 : 0));
  return end;
}

namespace {

// Source of a typed conversion, resolved to a row of the conversion table.
struct ConvSource {
  uint8_t row = 0;  // data type code of the row
  uint8_t width = 0;
  union {
    double d;
    float f;
    int32_t i;
    int64_t l;
  };
  RefString* s = nullptr;
};

// Takes end by reference because the new item lowers the stack top. The text is copied into a
// RefString, so a caller may pass its local buffer.
void PushString(uint8_t*& end, const char* text, bool asVar) {
  end = Item_PushText(end, RefString::Copy(text, std::strlen(text)), asVar);
}

}  // namespace

// Converts the top item from Type1 to Type2 in two steps: the first switch loads it and reduces a
// variable to the row of its content, the second writes the value in the target type. Loading must
// finish first because the result can overlap the source. Type pairs without a case end in the
// execution error with sp unchanged.
ZK_VM_HANDLER(DoConv) {
  (void)operand;
  int mode = Instr_Mode(word);
  if (!Stack_Has(sp, Item_Width(Instr_Type1(word)), ctx)) return VM_StackUnderflow(sp, ctx);
  // Either of the two low mode bits selects the ECMAScript conversion. It holds its operand
  // itself, so it is called before held is built here.
  if (mode & 3) return VM_EcmaConv(sp, word, ctx);
  int from = Instr_Type1(word), to = Instr_Type2(word);
  HeldOperands held(sp, from);

  ConvSource src;
  src.l = 0;
  switch (from) {
    case TYPE_DOUBLE: src.row = TYPE_DOUBLE; src.width = 8; src.d = Item_Load<double>(sp); break;
    case TYPE_FLOAT: src.row = TYPE_FLOAT; src.width = 4; src.f = Item_Load<float>(sp); break;
    case TYPE_INT32: src.row = TYPE_INT32; src.width = 4; src.i = Item_Load<int32_t>(sp); break;
    case TYPE_INT64: src.row = TYPE_INT64; src.width = 8; src.l = Item_Load<int64_t>(sp); break;
    case TYPE_BOOL: src.row = TYPE_BOOL; src.width = 4; src.i = Item_Load<int32_t>(sp); break;
    case TYPE_STRING:
    case TYPE_DEBUG_STRING: src.row = TYPE_STRING; src.width = 8; src.s = Item_Load<RefString*>(sp); break;
    case TYPE_VARIABLE: {
      RValue v = Item_LoadRV(sp);
      src.width = 16;
      switch (KindOf(v)) {
        // A boolean variable converts as the number it stores, so 1 becomes the text "1", while a
        // TYPE_BOOL item gives "true".
        case VALUE_REAL: case VALUE_BOOL: src.row = TYPE_DOUBLE; src.d = v.val; break;
        case VALUE_STRING: src.row = TYPE_STRING; src.s = v.pRefString; break;
        case VALUE_INT32: case VALUE_REF: src.row = TYPE_INT32; src.i = v.v32; break;
        case VALUE_INT64: case VALUE_PTR: case VALUE_OBJECT: src.row = TYPE_INT64; src.l = v.v64; break;
        case VALUE_UNDEFINED: case VALUE_NULL:
          // Undefined and null convert to a boolean only, as false.
          if (to != TYPE_BOOL) {
            VMError(ctx, "DoConv :1: illegal undefined/null use");
            return sp;
          }
          src.row = TYPE_BOOL;
          src.i = 0;
          break;
        case VALUE_UNSET: VMError(ctx, "DoConv :1: Could not find variable"); return sp;
        case VALUE_ARRAY: VMError(ctx, "DoConv :1: illegal array use"); return sp;
        default: VMError(ctx, "DoConv :1: Malformed variable"); return sp;
      }
      break;
    }
    default: VMError(ctx, "DoConv :: Execution Error"); return sp;
  }

  // The result ends where the source ended. A wider one reaches below the old sp: an int32 made
  // into a variable lands at sp + 4 - 16 = sp - 12.
  uint8_t* end = sp + src.width;
  char buf[64];
  switch (src.row) {
    case TYPE_DOUBLE:
    case TYPE_FLOAT: {
      double d = src.row == TYPE_DOUBLE ? src.d : double(src.f);
      switch (to) {
        case TYPE_DOUBLE: end -= 8; Item_Store(end, d); return end;
        case TYPE_FLOAT: end -= 4; Item_Store(end, float(d)); return end;
        case TYPE_INT32: end -= 4; Item_Store(end, VM_TruncToInt32(d)); return end;
        case TYPE_INT64: end -= 8; Item_Store(end, VM_TruncToInt64(d)); return end;
        // Truth starts above one half: 0.5 and -3 give 0, 0.6 gives 1. VM_ToBoolean has a
        // different rule, under which all three are true.
        case TYPE_BOOL: end -= 4; Item_Store(end, int32_t(d > 0.5 ? 1 : 0)); return end;
        case TYPE_STRING: std::snprintf(buf, sizeof buf, "%g", d); PushString(end, buf, false); return end;
        case TYPE_VARIABLE: end -= 16; Item_StoreRV(end, RV_Real(d)); return end;
        default: break;
      }
      break;
    }
    case TYPE_INT32:
      switch (to) {
        case TYPE_DOUBLE: end -= 8; Item_Store(end, double(src.i)); return end;
        case TYPE_FLOAT: end -= 4; Item_Store(end, float(src.i)); return end;
        case TYPE_INT32: end -= 4; Item_Store(end, src.i); return end;
        case TYPE_INT64: end -= 8; Item_Store(end, int64_t(src.i)); return end;
        case TYPE_BOOL: end -= 4; Item_Store(end, int32_t(src.i > 0 ? 1 : 0)); return end;
        case TYPE_STRING: std::snprintf(buf, sizeof buf, "%d", src.i); PushString(end, buf, false); return end;
        case TYPE_VARIABLE: end -= 16; Item_StoreRV(end, RV_Real(double(src.i))); return end;
        default: break;
      }
      break;
    case TYPE_INT64:
      switch (to) {
        case TYPE_DOUBLE: end -= 8; Item_Store(end, double(src.l)); return end;
        case TYPE_FLOAT: end -= 4; Item_Store(end, float(src.l)); return end;
        // Keeps the low 32 bits instead of clamping: 4294967301 becomes 5.
        case TYPE_INT32: end -= 4; Item_Store(end, int32_t(uint32_t(uint64_t(src.l)))); return end;
        case TYPE_INT64: end -= 8; Item_Store(end, src.l); return end;
        case TYPE_BOOL: end -= 4; Item_Store(end, int32_t(src.l > 0 ? 1 : 0)); return end;
        case TYPE_STRING: std::snprintf(buf, sizeof buf, "%lld", (long long)src.l); PushString(end, buf, false); return end;
        case TYPE_VARIABLE: end -= 16; Item_StoreRV(end, RV_Int64(src.l)); return end;
        default: break;
      }
      break;
    case TYPE_BOOL: {
      int32_t b = src.i != 0 ? 1 : 0;
      switch (to) {
        case TYPE_DOUBLE: end -= 8; Item_Store(end, double(b)); return end;
        case TYPE_FLOAT: end -= 4; Item_Store(end, float(b)); return end;
        case TYPE_INT32: case TYPE_BOOL: end -= 4; Item_Store(end, b); return end;
        case TYPE_INT64: end -= 8; Item_Store(end, int64_t(b)); return end;
        case TYPE_STRING: PushString(end, b ? "true" : "false", false); return end;
        case TYPE_VARIABLE: end -= 16; Item_StoreRV(end, RV_Bool(b != 0)); return end;
        default: break;
      }
      break;
    }
    case TYPE_STRING: {
      const char* text = (src.s && src.s->text) ? src.s->text : "";
      if (to == TYPE_STRING) {
        // The result reuses the source's RefString rather than a copy, so held has to let go of
        // the operand.
        held.Pass();
        end -= 8;
        Item_Store(end, src.s);
        return end;
      }
      if (to == TYPE_VARIABLE) {
        held.Pass();
        RValue v;
        v.pRefString = src.s;
        v.flags = 0;
        v.kind = VALUE_STRING;
        end -= 16;
        Item_StoreRV(end, v);
        return end;
      }
      double d = 0.0;
      int64_t l = 0;
      int32_t b = 0;
      // Parsing comes before storing, so a target without a parser leaves with sp unchanged. Both
      // integer targets parse as int64, and int32 then keeps the low 32 bits.
      switch (to) {
        case TYPE_DOUBLE:
        case TYPE_FLOAT:
          if (!VM_TextToDouble(text, &d)) RaiseRuntimeError("unable to convert string \"%s\" to float", text);
          break;
        case TYPE_INT32:
        case TYPE_INT64:
          if (!VM_TextToInt64(text, &l)) RaiseRuntimeError("unable to convert string \"%s\" to int64", text);
          break;
        case TYPE_BOOL:
          if (!VM_TextToBool(text, &b)) RaiseRuntimeError("unable to convert string \"%s\" to bool", text);
          break;
        default:
          VMError(ctx, "DoConv :: Execution Error");
          return sp;
      }
      switch (to) {
        case TYPE_DOUBLE: end -= 8; Item_Store(end, d); return end;
        case TYPE_FLOAT: end -= 4; Item_Store(end, float(d)); return end;
        case TYPE_INT32: end -= 4; Item_Store(end, int32_t(uint32_t(uint64_t(l)))); return end;
        case TYPE_INT64: end -= 8; Item_Store(end, l); return end;
        default: end -= 4; Item_Store(end, b); return end;
      }
    }
    default: break;
  }
  VMError(ctx, "DoConv :: Execution Error");
  return sp;
}

// Bit 0x8000 of the word selects swap mode, which reorders the top items in place. Without it the
// top group is copied in the same order, so A, B on top becomes A, B, A, B.
ZK_VM_HANDLER(DoDup) {
  (void)operand;
  int type = Instr_Type1(word);
  if (word & 0x8000) {
    int unit = type == TYPE_INT32 ? 4 : type == TYPE_VARIABLE ? 16 : 0;
    if (!unit) {
      RaiseRuntimeError("Argument type %d currently unhandled by DoDup swap mode", type);
      return sp;
    }
    // Bits 0 to 10 count the units on top, bits 11 to 14 the units beneath them. For int32, low
    // word bits 0x9001 give one unit and two units, so n = 4 and m = 8 bytes.
    int n = int(word & 0x7FF) * unit;
    int m = int((word >> 11) & 0xF) * unit;
    if (!Stack_Has(sp, n + m, ctx)) return VM_StackUnderflow(sp, ctx);
    // Moves the top n bytes beneath the next m: A, B, C with one item and two becomes B, C, A.
    // Items only change places, so no reference is added or released.
    std::rotate(sp, sp + n, sp + n + m);
    return sp;
  }
  // The field holds one less than the count: 0 copies one item and 0x7FFF copies 32768.
  int64_t count = int64_t(word & 0x7FFF) + 1;
  int width = type == TYPE_DOUBLE || type == TYPE_INT64 ? 8
              : type == TYPE_FLOAT || type == TYPE_INT32 || type == TYPE_BOOL ? 4
              : type == TYPE_STRING ? 8 : type == TYPE_VARIABLE ? 16 : 0;
  if (!width) return sp;
  int64_t bytes = count * width;
  if (!Stack_Has(sp, bytes, ctx)) return VM_StackUnderflow(sp, ctx);
  // Room is made before anything is written. Growing can move the chunk, so sp must be replaced
  // before dst is derived from it.
  if (sp - bytes < ctx->chunkBase + kChunkLowWater) {
    uint8_t* grown = VMStack_Grow(sp, ctx, bytes);
    if (!grown) return sp;
    sp = grown;
  }
  uint8_t* dst = sp - bytes;
  if (type == TYPE_STRING) {
    // Each copied string gets a RefString of its own, so the copy does not share one with its
    // source.
    for (int64_t k = 0; k < count; ++k) {
      RefString* s = Item_Load<RefString*>(sp + k * 8);
      const char* text = s ? s->text : nullptr;
      Item_Store(dst + k * 8, text ? RefString::Copy(text, std::strlen(text)) : RefString::NewTextless());
    }
  } else if (type == TYPE_VARIABLE) {
    for (int64_t k = 0; k < count; ++k) {
      RValue v = Item_LoadRV(sp + k * 16);
      RValue c = v;
      CopyRValue(&c, &v);
      Item_StoreRV(dst + k * 16, c);
    }
  } else {
    // These types are plain numbers, and the destination ends exactly where the source begins, so
    // the ranges do not overlap.
    std::memcpy(dst, sp, size_t(bytes));
  }
  return dst;
}
