// Bitwise and unary instructions, comparisons, conversions and dup.
#include <cmath>
#include <limits>

#include "vm/vm_handlers.h"
#include "vm_test_util.h"

namespace {

// Unlike a row with a separate mode number, this one holds the low 16 bits ready for the
// instruction word, because shifts need the extra flag in bit 15 and comparisons put their kind
// where other instructions have the mode.
struct BinCase {
  const char* label;
  VMHandler handler;
  uint8_t opcode;
  Item l, r;
  uint16_t imm;  // bits 0-15 of the word (mode, comparison kind, shift flag)
  Want want;
  const char* error;
};

// The immediate goes into the word unshifted, so rows must build it with Ecma or Kind; a bare 1
// would land in bit 0 and leave the mode at 0. The left operand is pushed first, and the right
// one's type comes first in the word.
void RunBinary(const std::vector<BinCase>& cases) {
  for (const BinCase& c : cases) {
    StackHarness h;
    h.Push(c.l);
    h.Push(c.r);
    std::string err = h.Run(c.handler, Instr_Make(c.opcode, c.r.type, c.l.type, c.imm));
    ExpectOutcome(h, err, c.error, c.want, c.label);
  }
}

constexpr uint16_t Ecma = 1 << 8;
// Places a comparison kind in the same bits as the mode: Kind(3) is 0x0300.
constexpr uint16_t Kind(int k) { return uint16_t(k << 8); }
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Doubles are truncated to integers, combined, and turned back: 6.9 and 3.2 become 6 & 3 = 2. Or
// accepts a double with a bool, but xor refuses that pair. Shift counts wrap at the operand's
// width: an int shifted by 33 moves by 1, by -1 it moves by 31, and an int64 shifted by 64 does
// not move. A double shifts as 64 bits, so 1 by 33 gives 8589934592. With 0x8000 set, the right
// shift is unsigned on 32 bits: -8 is read as 4294967288 and gives 2147483644.
TEST(Bitwise, TypedAndEcmaForms) {
  RunBinary({
      {"and doubles truncate", DoAnd, OP_AND, D(6.9), D(3.2), 0, WD(2), nullptr},
      {"or double and bool", DoOr, OP_OR, D(4), B(1), 0, WD(5), nullptr},
      {"xor double and bool", DoXor, OP_XOR, D(4), B(1), 0, {}, "DoXor :: Execution Error"},
      {"xor bools", DoXor, OP_XOR, B(1), B(1), 0, WB(0), nullptr},
      {"and int int64", DoAnd, OP_AND, I(-1), L(0x1234567890), 0, WL(0x1234567890), nullptr},
      {"and NaN", DoAnd, OP_AND, D(kNaN), D(-1), 0, WD(double(INT64_MIN)), nullptr},
      {"or string text", DoOr, OP_OR, S("8"), I(1), 0, WD(9), nullptr},
      {"or bad text", DoOr, OP_OR, S("x"), I(1), 0, {}, "unable to convert string \"x\" to float"},
      {"and array R", DoAnd, OP_AND, I(1), VK(VALUE_ARRAY), 0, {}, "DoAnd :1: illegal array use"},
      {"shl int by 33", DoShl, OP_SHL, I(1), I(33), 0, WI(2), nullptr},
      {"shl double by 33", DoShl, OP_SHL, D(1), I(33), 0, WD(8589934592.0), nullptr},
      {"shl int64 by 64", DoShl, OP_SHL, L(1), L(64), 0, WL(1), nullptr},
      {"shl negative count", DoShl, OP_SHL, I(1), I(-1), 0, WI(INT32_MIN), nullptr},
      {"shr double -8", DoShr, OP_SHR, D(-8), I(1), 0, WD(-4), nullptr},
      {"shr int64 by int low byte", DoShr, OP_SHR, L(256), I(0x108), 0, WL(1), nullptr},
      {"shr undefined L", DoShr, OP_SHR, VK(VALUE_UNDEFINED), I(1), 0, {}, "DoShr :2: undefined value"},
      {"shl pointer R", DoShl, OP_SHL, I(1), VK(VALUE_PTR), 0, {}, "DoShl :: illegal pointer use"},
      {"ecma and", DoAnd, OP_AND, VD(12), VD(10), Ecma, WV(VALUE_REAL, 8), nullptr},
      {"ecma unsigned shr -1", DoShr, OP_SHR, VD(-1), VD(0), uint16_t(Ecma | 0x8000), WV(VALUE_REAL, 4294967295.0), nullptr},
      {"ecma unsigned shr -8", DoShr, OP_SHR, VD(-8), VD(1), uint16_t(Ecma | 0x8000), WV(VALUE_REAL, 2147483644.0), nullptr},
      {"ecma signed shr -8", DoShr, OP_SHR, VD(-8), VD(1), Ecma, WV(VALUE_REAL, -4), nullptr},
      {"ecma unset", DoXor, OP_XOR, VD(1), VK(VALUE_UNSET), Ecma, {}, kReferenceError},
  });
}

// Row for an instruction with one operand. Here mode is the plain number; the test shifts it into
// place.
struct UnaryCase {
  const char* label;
  VMHandler handler;
  uint8_t opcode;
  Item v;
  int mode;
  Want want;
  const char* error;
};

// The mode means something different for each instruction. For neg, 1 is unary minus and 2 is
// unary plus; for not, 1 is the logical form, which yields a bool item, and 2 the ECMAScript
// bitwise form. A bool variable keeps its kind but not a 0 or 1 value: negating true stores -1 and
// inverting it stores -2, whereas a bool item flips to 0. Negating INT32_MIN wraps back to itself.
TEST(Bitwise, NegAndNot) {
  std::vector<UnaryCase> cases = {
      {"neg int", DoNeg, OP_NEG, I(5), 0, WI(-5), nullptr},
      {"neg INT_MIN wraps", DoNeg, OP_NEG, I(INT32_MIN), 0, WI(INT32_MIN), nullptr},
      {"neg string literal", DoNeg, OP_NEG, S("5"), 0, WV(VALUE_REAL, -5), nullptr},
      {"neg bool var keeps kind", DoNeg, OP_NEG, VB(true), 0, WV(VALUE_BOOL, -1), nullptr},
      {"neg undefined", DoNeg, OP_NEG, VK(VALUE_UNDEFINED), 0, {}, "DoNeg :1: undefined value"},
      {"ecma unary minus NaN", DoNeg, OP_NEG, VD(kNaN), 1, WV(VALUE_REAL, kNaN), nullptr},
      {"ecma unary plus", DoNeg, OP_NEG, VS("7"), 2, WV(VALUE_REAL, 7), nullptr},
      {"not int 0", DoNot, OP_NOT, I(0), 0, WI(-1), nullptr},
      {"not bool", DoNot, OP_NOT, B(1), 0, WB(0), nullptr},
      {"not bool var", DoNot, OP_NOT, VB(true), 0, WV(VALUE_BOOL, -2), nullptr},
      {"not array", DoNot, OP_NOT, VK(VALUE_ARRAY), 0, {}, "DoNot :: illegal array use"},
      {"logical not empty string", DoNot, OP_NOT, VS(""), 1, WB(1), nullptr},
      {"logical not undefined", DoNot, OP_NOT, VK(VALUE_UNDEFINED), 1, WB(1), nullptr},
      {"logical not unset", DoNot, OP_NOT, VK(VALUE_UNSET), 1, {}, kReferenceError},
      {"bitwise not", DoNot, OP_NOT, VD(5), 2, WV(VALUE_REAL, -6), nullptr},
  };
  for (const UnaryCase& c : cases) {
    StackHarness h;
    h.Push(c.v);
    // With a single operand, its type fills both type fields of the word.
    std::string err = h.Run(c.handler, Instr_Make(c.opcode, c.v.type, c.v.type, uint16_t(c.mode << 8)));
    ExpectOutcome(h, err, c.error, c.want, c.label);
  }
}

// Kinds 1, 3, 4 and 6 are the typed <, ==, != and >, 7 to 10 the ECMAScript <, >, <= and >=, and
// 14 and 15 the strict pair. Typed comparison works within a tolerance: 1 and 1.000001 are equal,
// so < is false. Infinity equals itself although the difference of two infinities is NaN. Text
// that is no number is simply unequal under == and !=, but an error under <. NaN > NaN is true in
// the typed form, while the ECMAScript orderings with NaN are false. Strict equality ignores
// whether a number is stored as int or real.
TEST(Compare, TypedWithEpsilon) {
  RunBinary({
      {"0.1+0.2 == 0.3", DoSet, OP_SET, D(0.1 + 0.2), D(0.3), Kind(3), WB(1), nullptr},
      {"1 == 1.000001", DoSet, OP_SET, D(1), D(1.000001), Kind(3), WB(1), nullptr},
      {"1 < 1.000001", DoSet, OP_SET, D(1), D(1.000001), Kind(1), WB(0), nullptr},
      {"int 3 == 3.000001", DoSet, OP_SET, I(3), D(3.000001), Kind(3), WB(1), nullptr},
      {"int 3 != int 4", DoSet, OP_SET, I(3), I(4), Kind(4), WB(1), nullptr},
      {"0.4 == bool false", DoSet, OP_SET, D(0.4), B(0), Kind(3), WB(1), nullptr},
      {"number == text abc", DoSet, OP_SET, D(1), S("abc"), Kind(3), WB(0), nullptr},
      {"number != text abc", DoSet, OP_SET, D(1), S("abc"), Kind(4), WB(1), nullptr},
      {"number < text abc", DoSet, OP_SET, D(1), S("abc"), Kind(1), {}, "unable to convert string \"abc\" to float"},
      {"int == text", DoSet, OP_SET, I(12), S("12"), Kind(3), WB(1), nullptr},
      {"strings order", DoSet, OP_SET, S("abc"), S("abd"), Kind(1), WB(1), nullptr},
      {"undefined == undefined", DoSet, OP_SET, VK(VALUE_UNDEFINED), VK(VALUE_UNDEFINED), Kind(3), WB(1), nullptr},
      {"undefined == 0", DoSet, OP_SET, VK(VALUE_UNDEFINED), D(0), Kind(3), WB(0), nullptr},
      {"undefined != 0", DoSet, OP_SET, VK(VALUE_UNDEFINED), D(0), Kind(4), WB(1), nullptr},
      {"NaN == NaN", DoSet, OP_SET, D(kNaN), D(kNaN), Kind(3), WB(0), nullptr},
      {"NaN > NaN", DoSet, OP_SET, D(kNaN), D(kNaN), Kind(6), WB(1), nullptr},
      {"inf == inf", DoSet, OP_SET, D(kInf), D(kInf), Kind(3), WB(1), nullptr},
      {"array < number", DoSet, OP_SET, VK(VALUE_ARRAY), D(1), Kind(1), {}, "illegal array use"},
      {"malformed R", DoSet, OP_SET, D(1), VK(VALUE_VEC3), Kind(3), {}, "DoSet :1: Malformed variable"},
      {"ecma <= with NaN", DoSet, OP_SET, VD(kNaN), VD(1), Kind(9), WB(0), nullptr},
      {"ecma >= with NaN", DoSet, OP_SET, VD(1), VD(kNaN), Kind(10), WB(0), nullptr},
      {"ecma <", DoSet, OP_SET, VD(1), VD(2), Kind(7), WB(1), nullptr},
      {"ecma >", DoSet, OP_SET, VD(1), VD(2), Kind(8), WB(0), nullptr},
      {"strict 5 === int 5", DoSet, OP_SET, VD(5), VI(5), Kind(14), WB(1), nullptr},
      {"strict int 5 === 5", DoSet, OP_SET, VI(5), VD(5), Kind(14), WB(1), nullptr},
      {"strict '5' !== 5", DoSet, OP_SET, VS("5"), VD(5), Kind(15), WB(1), nullptr},
      {"loose 1 == true", DoSet, OP_SET, VD(1), VB(true), Kind(12), WB(1), nullptr},
      {"loose unset", DoSet, OP_SET, VK(VALUE_UNSET), VD(1), Kind(13), {}, kReferenceError},
  });
}

TEST(Compare, EpsilonIsProcessWide) {
  double saved = g_CompareEpsilon;
  // 1e-11 is far below the 1e-6 gap between the operands, so both results are the opposite of
  // those for the same pairs in the typed comparison test.
  g_CompareEpsilon = 0.00000000001;
  RunBinary({
      {"1 == 1.000001 tight", DoSet, OP_SET, D(1), D(1.000001), Kind(3), WB(0), nullptr},
      {"1 < 1.000001 tight", DoSet, OP_SET, D(1), D(1.000001), Kind(1), WB(1), nullptr},
  });
  // The tolerance is a global, so the old value must go back or later comparisons would run with
  // the tighter one.
  g_CompareEpsilon = saved;
}

// Row for a conversion: the operand's own type is the source and to is the target. They fill the
// two type fields of the word in that order.
struct ConvCase {
  const char* label;
  Item v;
  int to;
  int mode;
  Want want;
  const char* error;
};

// A typed number is true only above 0.5, so 0.5 and -1 are both false while 0.51 is true.
// Conversion to int truncates towards zero, and NaN or a value out of range gives the most
// negative integer. Text is read up to the first character that does not fit, so "12abc" gives 12,
// but "abc" is an error. Undefined may become a bool but not an int. An int32 variable converted
// to a variable comes out as a real, while an int64 keeps its kind. Mode 1 is ToBoolean and mode 2
// is ToNumber.
TEST(Conversion, TypedAndEcma) {
  std::vector<ConvCase> cases = {
      {"0.5 to bool", D(0.5), TYPE_BOOL, 0, WB(0), nullptr},
      {"0.51 to bool", D(0.51), TYPE_BOOL, 0, WB(1), nullptr},
      {"-1 to bool", I(-1), TYPE_BOOL, 0, WB(0), nullptr},
      {"bool to string", B(1), TYPE_STRING, 0, WS("true"), nullptr},
      {"3.99 to int", D(3.99), TYPE_INT32, 0, WI(3), nullptr},
      {"-3.99 to int", D(-3.99), TYPE_INT32, 0, WI(-3), nullptr},
      {"NaN to int", D(kNaN), TYPE_INT32, 0, WI(INT32_MIN), nullptr},
      {"1e300 to int64", D(1e300), TYPE_INT64, 0, WL(INT64_MIN), nullptr},
      {"12abc to int", S("12abc"), TYPE_INT32, 0, WI(12), nullptr},
      {"abc to int", S("abc"), TYPE_INT32, 0, {}, "unable to convert string \"abc\" to int64"},
      {"TRUE to bool", S("TRUE"), TYPE_BOOL, 0, WB(1), nullptr},
      {"double to string", D(2.5), TYPE_STRING, 0, WS("2.5"), nullptr},
      {"int64 to var", L(7), TYPE_VARIABLE, 0, WV(VALUE_INT64, 0, 7), nullptr},
      {"int32 var to var", VI(9), TYPE_VARIABLE, 0, WV(VALUE_REAL, 9), nullptr},
      {"undefined to bool", VK(VALUE_UNDEFINED), TYPE_BOOL, 0, WB(0), nullptr},
      {"undefined to int", VK(VALUE_UNDEFINED), TYPE_INT32, 0, {}, "DoConv :1: illegal undefined/null use"},
      {"unset", VK(VALUE_UNSET), TYPE_INT32, 0, {}, "DoConv :1: Could not find variable"},
      {"array", VK(VALUE_ARRAY), TYPE_INT32, 0, {}, "DoConv :1: illegal array use"},
      {"ecma ToBoolean NaN", VD(kNaN), TYPE_BOOL, 1, WB(0), nullptr},
      {"ecma ToBoolean string", VS("x"), TYPE_BOOL, 1, WB(1), nullptr},
      {"ecma ToNumber", VS("42"), TYPE_VARIABLE, 2, WV(VALUE_REAL, 42), nullptr},
  };
  for (const ConvCase& c : cases) {
    StackHarness h;
    h.Push(c.v);
    std::string err = h.Run(DoConv, Instr_Make(OP_CONV, c.v.type, c.to, uint16_t(c.mode << 8)));
    ExpectOutcome(h, err, c.error, c.want, c.label);
  }
}

TEST(Dup, CopiesAndSwaps) {
  StackHarness h;
  h.Push(VS("a"));
  h.Push(VD(2));
  // The immediate is one less than the number of items copied: 1 duplicates both variables. At 16
  // bytes each, the stack grows from 32 to 64 bytes.
  ASSERT_EQ(h.Run(DoDup, Instr_Make(OP_DUP, TYPE_VARIABLE, 0, 1)), "");
  ASSERT_EQ(h.Depth(), 64u);
  RValue top = Item_LoadRV(h.sp), second = Item_LoadRV(h.sp + 16);
  EXPECT_EQ(top.val, 2.0);
  EXPECT_STREQ(GetStringOrEmpty(&second), "a");
  // The copy shares the string and adds a reference to it; one count belongs to each stack slot.
  // Without the extra count, dropping one slot would free text the other still uses.
  EXPECT_EQ(second.pRefString->refCount.load(), 2);

  StackHarness s;
  s.Push(I(3));  // C
  s.Push(I(2));  // B
  s.Push(I(1));  // A (top)
  // Bit 15 selects swap mode. With 2 from bit 11 up and 1 in the low bits, the word's immediate is
  // 0x9001, and the top item goes beneath the two below it: from the top, 1, 2, 3 becomes 2, 3, 1.
  // Each int takes 4 bytes, hence the offsets.
  ASSERT_EQ(s.Run(DoDup, Instr_Make(OP_DUP, TYPE_INT32, 0, uint16_t(0x8000 | (2 << 11) | 1))), "");
  EXPECT_EQ(Item_Load<int32_t>(s.sp), 2);
  EXPECT_EQ(Item_Load<int32_t>(s.sp + 4), 3);
  EXPECT_EQ(Item_Load<int32_t>(s.sp + 8), 1);

  StackHarness u;
  u.Push(D(1));
  // Immediate 1 asks for two doubles, but only one was pushed.
  EXPECT_EQ(u.Run(DoDup, Instr_Make(OP_DUP, TYPE_DOUBLE, 0, 1)), "Stack underflow in test");
  // Bit 15 is set but the field from bit 11 up is 0, a swap form that must be reported as an
  // error.
  EXPECT_EQ(u.Run(DoDup, Instr_Make(OP_DUP, TYPE_DOUBLE, 0, 0x8001)),
            "Argument type 0 currently unhandled by DoDup swap mode");
}

}  // namespace
