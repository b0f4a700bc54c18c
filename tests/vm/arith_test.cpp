// Arithmetic instructions: typed pairs, ECMAScript modes and error texts.
#include <cmath>
#include <limits>

#include "vm/vm_handlers.h"
#include "vm/vm_numeric.h"
#include "vm_test_util.h"

namespace {

// One table row for a binary instruction. Rows that expect an error leave want empty, since there
// is no result to compare. In mode 0 the handlers go by the operand types; the nonzero modes
// select the ECMAScript forms.
struct ArithCase {
  const char* label;
  VMHandler handler;
  uint8_t opcode;
  Item l, r;
  int mode;
  Want want;
  const char* error;  // expected error text, or null
};

// Builds the instruction word for a row. The right operand's type goes in before the left one's,
// and the mode moves up into bits 8-15, so mode 2 becomes 0x0200. The items are used only for
// their types, never for their values.
uint32_t Word(uint8_t opcode, const Item& l, const Item& r, int mode) {
  return Instr_Make(opcode, r.type, l.type, uint16_t(mode << 8));
}

// The left operand is pushed first, so the right one is on top when the handler runs. Each row
// gets its own harness, so what a failing instruction leaves on the stack cannot affect the next
// row.
void RunCases(const std::vector<ArithCase>& cases) {
  for (const ArithCase& c : cases) {
    StackHarness h;
    h.Push(c.l);
    h.Push(c.r);
    std::string err = h.Run(c.handler, Word(c.opcode, c.l, c.r, c.mode));
    ExpectOutcome(h, err, c.error, c.want, c.label);
  }
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Text on the right is turned into a number that fits the left operand: 5 + "2.7" gives 7, because
// the text counts as 2, and 5 + "12abc" gives 17 from the leading digits. Text on the left with a
// number on the right is an error. In the operand errors, :1: marks the right operand and :2: the
// left. Mode 1 joins as text when a string takes part, while mode 2 adds as numbers, so "2" + 3
// gives 5.
TEST(Arithmetic, AddTypedPairs) {
  RunCases({
      {"int32 vars wrap", DoAdd, OP_ADD, VI(0x7FFFFFFF), VI(1), 0, WV(VALUE_INT32, 0, INT32_MIN), nullptr},
      {"double+double", DoAdd, OP_ADD, D(1.5), D(2.25), 0, WD(3.75), nullptr},
      {"int+int", DoAdd, OP_ADD, I(2), I(3), 0, WI(5), nullptr},
      {"int+int64", DoAdd, OP_ADD, I(-1), L(5), 0, WL(4), nullptr},
      {"int64 wraps", DoAdd, OP_ADD, L(INT64_MAX), L(1), 0, WL(INT64_MIN), nullptr},
      {"int+double", DoAdd, OP_ADD, I(2), D(0.5), 0, WD(2.5), nullptr},
      {"number var + string 2.7", DoAdd, OP_ADD, VD(5), S("2.7"), 0, WV(VALUE_REAL, 7), nullptr},
      {"int + string", DoAdd, OP_ADD, I(5), S("12abc"), 0, WI(17), nullptr},
      {"string + string", DoAdd, OP_ADD, S("ab"), S("cd"), 0, WS("abcd"), nullptr},
      {"string vars concat", DoAdd, OP_ADD, VS("x"), VS("y"), 0, WV(VALUE_STRING, 0, 0, "xy"), nullptr},
      {"bool var counts as double", DoAdd, OP_ADD, VB(true), I(1), 0, WV(VALUE_REAL, 2), nullptr},
      {"string + number", DoAdd, OP_ADD, S("a"), D(1), 0, {}, "DoAdd :: Execution Error"},
      {"float operand", DoAdd, OP_ADD, F(1), D(1), 0, {}, "DoAdd :: Execution Error"},
      {"array R", DoAdd, OP_ADD, D(1), VK(VALUE_ARRAY), 0, {}, "DoAdd :1: illegal array use"},
      {"undefined L", DoAdd, OP_ADD, VK(VALUE_UNDEFINED), D(1), 0, {}, "DoAdd :2: undefined value"},
      {"pointer L", DoAdd, OP_ADD, VK(VALUE_PTR), D(1), 0, {}, "DoAdd :2: illegal pointer use"},
      {"null R", DoAdd, OP_ADD, D(1), VK(VALUE_NULL), 0, {}, "DoAdd :1: Malformed variable"},
      {"ecma concat", DoAdd, OP_ADD, VS("n="), VD(3), 1, WV(VALUE_STRING, 0, 0, "n=3"), nullptr},
      {"ecma empty texts", DoAdd, OP_ADD, VS(""), VS(""), 1, WV(VALUE_STRING, 0, 0, ""), nullptr},
      {"ecma undefined joins as its name", DoAdd, OP_ADD, VK(VALUE_UNDEFINED), VS("x"), 1,
       WV(VALUE_STRING, 0, 0, "undefinedx"), nullptr},
      {"ecma numbers", DoAdd, OP_ADD, VD(3), VB(true), 1, WV(VALUE_REAL, 4), nullptr},
      {"ecma unset L", DoAdd, OP_ADD, VK(VALUE_UNSET), VD(3), 1, {}, kReferenceError},
      {"ecma numeric add", DoAdd, OP_ADD, VS("2"), VD(3), 2, WV(VALUE_REAL, 5), nullptr},
      {"ecma numeric unset R", DoAdd, OP_ADD, VD(3), VK(VALUE_UNSET), 2, {}, kReferenceError},
  });
}

TEST(Arithmetic, AddNumberAndBadText) {
  StackHarness h;
  h.Push(VD(5));
  h.Push(S("abc"));
  EXPECT_EQ(h.Run(DoAdd, Word(OP_ADD, VD(5), S("abc"), 0)), "unable to convert string \"abc\" to float");
  // With errors suppressed the instruction carries on: the unreadable text counts as 0 and the sum
  // stays 5.
  RuntimeErrorsSuppressed = true;
  StackHarness q;
  q.Push(VD(5));
  q.Push(S("abc"));
  EXPECT_EQ(q.Run(DoAdd, Word(OP_ADD, VD(5), S("abc"), 0)), "");
  // The flag is global, so it must be switched back here; left on, it would hide the error texts
  // that later tests wait for.
  RuntimeErrorsSuppressed = false;
  ExpectTop(q, WV(VALUE_REAL, 5), "adds 0 when errors are suppressed");
}

// A number times a string repeats the string, with the number on the left; a negative count gives
// an empty string, and an int64 count is refused. Integer products wrap: 0x10000 * 0x10000 is
// 2^32, whose low 32 bits are 0. Dividing the most negative integer by -1 has a result that does
// not fit and must give the dividend back, a division that traps on some processors. Only integer
// division by zero is an error; doubles give infinity.
TEST(Arithmetic, SubMulDivTyped) {
  RunCases({
      {"sub ref text", DoSub, OP_SUB, S("ref 12"), D(2), 0, WD(10), nullptr},
      {"sub int wrap", DoSub, OP_SUB, I(INT32_MIN), I(1), 0, WI(INT32_MAX), nullptr},
      {"sub bad text", DoSub, OP_SUB, S("zz"), D(2), 0, {}, "unable to convert string \"zz\" to float"},
      {"sub bool item", DoSub, OP_SUB, B(1), D(2), 0, {}, "DoSub:: Execution Error"},
      {"sub undefined R", DoSub, OP_SUB, D(1), VK(VALUE_UNDEFINED), 0, {}, "DoSub :1: undefined value"},
      {"mul repeat", DoMul, OP_MUL, D(3), S("ab"), 0, WS("ababab"), nullptr},
      {"mul repeat int var", DoMul, OP_MUL, VI(2), VS("xy"), 0, WV(VALUE_STRING, 0, 0, "xyxy"), nullptr},
      {"mul repeat negative", DoMul, OP_MUL, D(-1), S("ab"), 0, WS(""), nullptr},
      {"mul string left", DoMul, OP_MUL, S("ab"), D(3), 0, {}, "DoMul :: Execution Error"},
      {"mul int64 by string", DoMul, OP_MUL, L(3), S("ab"), 0, {}, "DoMul :: Execution Error"},
      {"mul array L", DoMul, OP_MUL, VK(VALUE_ARRAY), D(3), 0, {}, "Variable is malformed"},
      {"mul int wrap", DoMul, OP_MUL, I(0x10000), I(0x10000), 0, WI(0), nullptr},
      {"div ints", DoDiv, OP_DIV, I(7), I(2), 0, WI(3), nullptr},
      {"div doubles by zero", DoDiv, OP_DIV, D(7), D(0), 0, WD(kInf), nullptr},
      {"div int by zero", DoDiv, OP_DIV, I(7), I(0), 0, {}, "DoDiv :: Divide by zero"},
      {"div INT_MIN by -1", DoDiv, OP_DIV, I(INT32_MIN), I(-1), 0, WI(INT32_MIN), nullptr},
      {"div INT64_MIN by -1", DoDiv, OP_DIV, L(INT64_MIN), I(-1), 0, WL(INT64_MIN), nullptr},
      {"div var text R", DoDiv, OP_DIV, D(1), VS("q"), 0, {}, "unable to convert string \"q\" to float"},
      {"ecma div", DoDiv, OP_DIV, VD(1), VD(4), 1, WV(VALUE_REAL, 0.25), nullptr},
      {"ecma sub unset", DoSub, OP_SUB, VD(1), VK(VALUE_UNSET), 1, {}, kReferenceError},
      {"ecma mul unset", DoMul, OP_MUL, VK(VALUE_UNSET), VD(1), 1, {}, kReferenceError},
  });
}

// Both operands are truncated before dividing, so 7.9 and 2.5 become 7 / 2 = 3, and a divisor of
// 0.5 becomes 0 and is refused. The quotient itself is cut towards zero: -7 / 2 gives -3. The
// result type follows the pair: 9.5 with an int gives a double, with an int64 an int64. NaN
// truncates to INT64_MIN, which is then halved.
TEST(Arithmetic, RemIsIntegerQuotient) {
  RunCases({
      {"7.9 div 2.5", DoRem, OP_REM, D(7.9), D(2.5), 0, WD(3), nullptr},
      {"by 0.5 is zero", DoRem, OP_REM, D(7), D(0.5), 0, {}, "DoRem :: Divide by zero"},
      {"ints", DoRem, OP_REM, I(-7), I(2), 0, WI(-3), nullptr},
      {"int by zero", DoRem, OP_REM, I(1), I(0), 0, {}, "DoRem :: Divide by zero"},
      {"double by int", DoRem, OP_REM, D(9.5), I(2), 0, WD(4), nullptr},
      {"double by int64 gives int64", DoRem, OP_REM, D(9.5), L(2), 0, WL(4), nullptr},
      {"int by double", DoRem, OP_REM, I(9), D(2.9), 0, WD(4), nullptr},
      {"INT_MIN by -1", DoRem, OP_REM, I(INT32_MIN), I(-1), 0, WI(INT32_MIN), nullptr},
      {"NaN dividend", DoRem, OP_REM, D(kNaN), D(2), 0, WD(double(INT64_MIN / 2)), nullptr},
      {"mode ignored", DoRem, OP_REM, I(7), I(2), 1, WI(3), nullptr},
      {"pointer R", DoRem, OP_REM, I(7), VK(VALUE_PTR), 0, {}, "DoRem :1: illegal pointer use"},
  });
}

// The remainder takes the sign of the dividend: -7 is -2 * 3 - 1, so the result is -1. Doubles
// keep their fraction, as in 5.5 mod 2 = 1.5, but a divisor as small as 1e-11 already counts as
// zero in mode 0. INT32_MIN mod -1 must give 0 although the matching quotient overflows. The
// ECMAScript form accepts infinity: 5 mod infinity stays 5, and infinity mod 2 is NaN.
TEST(Arithmetic, ModKeepsDividendSign) {
  RunCases({
      {"-7 mod 3", DoMod, OP_MOD, I(-7), I(3), 0, WI(-1), nullptr},
      {"5.5 mod 2", DoMod, OP_MOD, D(5.5), D(2), 0, WD(1.5), nullptr},
      {"tiny divisor", DoMod, OP_MOD, D(5.5), D(1e-11), 0, {}, "DoMod :: Divide by zero"},
      {"int by zero", DoMod, OP_MOD, I(5), I(0), 0, {}, "DoMod :: Divide by zero"},
      {"INT_MIN mod -1", DoMod, OP_MOD, I(INT32_MIN), I(-1), 0, WI(0), nullptr},
      {"int64 mod int", DoMod, OP_MOD, L(-9), I(4), 0, WL(-1), nullptr},
      {"double mod int", DoMod, OP_MOD, D(7.5), I(2), 0, WD(1.5), nullptr},
      {"ecma 5 mod inf", DoMod, OP_MOD, VD(5), VD(kInf), 1, WV(VALUE_REAL, 5), nullptr},
      {"ecma inf mod 2", DoMod, OP_MOD, VD(kInf), VD(2), 1, WV(VALUE_REAL, kNaN), nullptr},
      {"ecma unset", DoMod, OP_MOD, VK(VALUE_UNSET), VD(2), 1, {}, kReferenceError},
  });
}

// Truncation towards zero at the edges of each width: NaN and every double
// outside the range give the most negative integer.
TEST(Arithmetic, TruncationEdges) {
  // The rows sit on both sides of each limit. 2147483647.9 still fits 32 bits after truncation,
  // while 2147483648.0 does not. 9223372036854774784 is the largest double below 2^63, since
  // doubles there are 1024 apart. -2147483648.9 truncates to INT32_MIN as an ordinary in-range
  // result, yet the next row gives the same value because it is out of range.
  const struct {
    double d;
    int32_t i32;
    int64_t i64;
  } cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {2147483647.9, INT32_MAX, 2147483647},
      {2147483648.0, INT32_MIN, 2147483648LL},
      {-2147483648.9, INT32_MIN, -2147483648LL},
      {-2147483649.0, INT32_MIN, -2147483649LL},
      {9223372036854774784.0, INT32_MIN, 9223372036854774784LL},
      {9223372036854775808.0, INT32_MIN, INT64_MIN},
      {-9223372036854775808.0, INT32_MIN, INT64_MIN},
      {-9223372036854777856.0, INT32_MIN, INT64_MIN},
      {kInf, INT32_MIN, INT64_MIN},
      {-kInf, INT32_MIN, INT64_MIN},
      {kNaN, INT32_MIN, INT64_MIN},
      {-kNaN, INT32_MIN, INT64_MIN},
  };
  // The rows carry no label, so the input is printed to show which one failed.
  for (const auto& c : cases) {
    EXPECT_EQ(VM_TruncToInt32(c.d), c.i32) << c.d;
    EXPECT_EQ(VM_TruncToInt64(c.d), c.i64) << c.d;
  }
}

// One double is on the stack where the add needs two. The depth stays at 8 bytes, so the failed
// instruction has not consumed the operand that was there.
TEST(Arithmetic, StackUnderflowIsAnError) {
  StackHarness h;
  h.Push(D(1));
  EXPECT_EQ(h.Run(DoAdd, Word(OP_ADD, D(0), D(0), 0)), "Stack underflow in test");
  EXPECT_EQ(h.Depth(), 8u);
}

}  // namespace
