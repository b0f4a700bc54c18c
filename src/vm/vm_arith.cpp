// add, sub, mul, div, rem, mod: the typed operation on the static types of
// the word (variables resolved by kind) and the ECMAScript forms chosen by
// the operator mode in bits 8-11.
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "value/runtime_error.h"
#include "vm/bytecode.h"
#include "vm/vm_ecma.h"
#include "vm/vm_error.h"
#include "vm/vm_handlers.h"
#include "vm/vm_numeric.h"
#include "vm/vm_operands.h"
#include "vm/vm_stack_items.h"

namespace {

// Runs the arithmetic instructions on the two top stack items, with R on top and L below it. A
// handler first checks that the stack holds both items; add, sub, mul and div then try a short
// path for two doubles, and the mode decides whether an ECMAScript helper takes over where the
// handler has one. Everything else goes through Typed, which reads the operands, runs one
// operation and hands its Status to Finish. Finish places the result or reports an error, and an
// error leaves the stack pointer where it was.
struct ArithTexts {
  const char* r[4];
  const char* l[4];
  const char* stringR;      // a variable R holding a text that does not convert
  const char* stringOther;  // any other text that does not convert
  // Reported for Status::PairError, when an operation has no rule for the two operand types.
  const char* pair;
  // Null in kAdd, kSub and kMul, whose operations never return Status::Zero; an operation that
  // starts to return it needs a text here.
  const char* zero;
};

// The two string texts are null because DoAdd runs Typed without ConvertTexts, the one place that
// reads them.
const ArithTexts kAdd = {
    {"DoAdd :1: illegal array use", "DoAdd :1: illegal pointer use", "DoAdd :1: undefined value", "DoAdd :1: Malformed variable"},
    {"DoAdd :2: illegal array use", "DoAdd :2: illegal pointer use", "DoAdd :2: undefined value", "DoAdd :2: Malformed variable"},
    nullptr, nullptr, "DoAdd :: Execution Error", nullptr};
const ArithTexts kSub = {
    {"DoSub :1: illegal array use", "DoSub :1: illegal pointer use", "DoSub :1: undefined value", "DoSub :1: Malformed variable"},
    {"DoSub :2: illegal array use", "DoSub :2: illegal pointer use", "DoSub :2: undefined value", "DoSub :2: Malformed variable"},
    "DoSub :: Execution Engine - Cannot operate on string type", "DoSub :: Execution Engine - Cannot operate on string type",
    "DoSub:: Execution Error", nullptr};
const ArithTexts kMul = {
    {"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed"},
    {"Variable is malformed", "illegal pointer use", "undefined value", "Variable is malformed"},
    nullptr, nullptr, "DoMul :: Execution Error", nullptr};
const ArithTexts kDiv = {
    {"DoDiv :1: illegal array use", "DoDiv :1: illegal pointer use", "DoDiv :1: undefined value", "DoDiv :1: Malformed variable"},
    {"DoDiv :2: illegal array use", "DoDiv :2: illegal pointer use", "DoDiv :2: undefined value", "DoDiv :2: Malformed variable"},
    "DoDiv :1: Execution Engine - Cannot operate on string type", "DoDiv :: Execution Engine - Cannot operate on string type",
    "DoDiv :: Execution Error", "DoDiv :: Divide by zero"};
const ArithTexts kRem = {
    {"DoRem :1: illegal array use", "DoRem :1: illegal pointer use", "DoRem :1: undefined value", "DoRem :1: Malformed variable"},
    {"DoRem :2: illegal array use", "DoRem :2: illegal pointer use", "DoRem :2: undefined value", "DoRem :2: Malformed variable"},
    "DoRem :1: Execution Engine - Cannot operate on string type", "DoRem :: Execution Engine - Cannot operate on string type",
    "DoRem :: Execution Error", "DoRem :: Divide by zero"};
const ArithTexts kMod = {
    {"DoMod :1: illegal array use", "DoMod :1: illegal pointer use", "DoMod :1: undefined value", "DoMod :1: Malformed variable"},
    {"DoMod :2: illegal array use", "DoMod :2: illegal pointer use", "DoMod :2: undefined value", "DoMod :2: Malformed variable"},
    "DoMod :: Execution Engine - Cannot operate on string type", "DoMod :: Execution Engine - Cannot operate on string type",
    "DoMod :: Execution Error", "DoMod :: Divide by zero"};

// What an operation tells Finish. PairError and Zero pick the text that Finish reports, while Stop
// makes it report nothing more.
enum class Status { Ok, PairError, Zero, Stop };

// Reads R (top) and L (below) and checks their variable kinds; false when
// an error was reported.
bool ReadPair(uint32_t word, uint8_t* sp, Operand& l, Operand& r, VMExecContext* ctx, const ArithTexts& t) {
  r = Operand_Read(sp, Instr_Type1(word));
  // L starts where R ends, so R has to be read first: its width is what locates L.
  l = Operand_Read(sp + r.width, Instr_Type2(word));
  // R is checked first and a failure there skips L, so two bad variables give only the error for
  // R.
  return Operand_CheckVar(r, ctx, t.r) && Operand_CheckVar(l, ctx, t.l);
}

// The handlers that read texts as numbers convert them before the operation.
bool ConvertTexts(Operand& l, Operand& r, VMExecContext* ctx, const ArithTexts& t) {
  // Only R has a text of its own for variables. L uses the general text whether it is a variable
  // or a static item.
  if (r.type == ET_S && !Operand_StringToDouble(r, ctx, r.isVar ? t.stringR : t.stringOther)) return false;
  if (l.type == ET_S && !Operand_StringToDouble(l, ctx, t.stringOther)) return false;
  return true;
}

// An ET_B operand is not a number here, so each typed operation below answers it with PairError.
bool IsNum(uint8_t t) { return t == ET_D || t == ET_I || t == ET_L; }

// Meant for operands that passed IsNum, since any type other than ET_D and ET_I is read as an
// int64. An int64 beyond 2^53 may be rounded.
double AsDouble(const Operand& o) {
  switch (o.type) {
    case ET_D: return o.d;
    case ET_I: return double(o.i);
    default: return double(o.l);
  }
}

// Callers must rule out ET_D first, because a double would be read through the int64 field.
int64_t AsInt64(const Operand& o) { return o.type == ET_I ? int64_t(o.i) : o.l; }

// The numeric rule of add, sub, mul and div.
template <typename OpD, typename Op32, typename Op64>
void Numeric(const Operand& l, const Operand& r, Result& res, OpD opd, Op32 op32, Op64 op64) {
  // One double makes the result a double: int32 3 plus 0.5 gives 3.5. Two int32 stay int32 even
  // when the exact result would need more bits, and any other pair works in int64.
  if (l.type == ET_D || r.type == ET_D) {
    res.type = ET_D;
    res.d = opd(AsDouble(l), AsDouble(r));
  } else if (l.type == ET_I && r.type == ET_I) {
    res.type = ET_I;
    res.i = op32(l.i, r.i);
  } else {
    res.type = ET_L;
    res.l = op64(AsInt64(l), AsInt64(r));
  }
}

// Turns the status into a stack effect. Every status except Ok returns sp unchanged, with both
// items still in place.
uint8_t* Finish(uint8_t* sp, Operand& l, Operand& r, Status st, const Result& res, VMExecContext* ctx,
                const ArithTexts& t) {
  if (st == Status::PairError) {
    VMError(ctx, "%s", t.pair);
    return sp;
  }
  if (st == Status::Zero) {
    VMError(ctx, "%s", t.zero);
    return sp;
  }
  if (st == Status::Stop) return sp;
  return Result_Place(sp, l, r, res);
}

// Two texts are joined before this, by Item_TextPairAdd.
Status TypedAdd(Operand& l, Operand& r, Result& res, VMExecContext*) {
  if (IsNum(l.type) && IsNum(r.type)) {
    Numeric(l, r, res, [](double a, double b) { return a + b; }, VM_Add32, VM_Add64);
    return Status::Ok;
  }
  // A text is accepted only on the right. A text in L with a number in R ends as PairError.
  if (r.type != ET_S) return Status::PairError;
  const char* text = Operand_Text(r);
  switch (l.type) {
    case ET_D: {
      double d = 0.0;
      if (!VM_TextToDouble(text, &d)) RaiseRuntimeError("unable to convert string \"%s\" to float", text);
      res.type = ET_D;
      // The number read from the text loses its fraction but L keeps its own: 1.5 plus "2.7" gives
      // 1.5 + 2 = 3.5.
      res.d = l.d + double(VM_TruncToInt32(d));
      return Status::Ok;
    }
    case ET_I:
    case ET_L: {
      int64_t v = 0;
      if (!VM_TextToInt64(text, &v)) RaiseRuntimeError("unable to convert string \"%s\" to int64", text);
      if (l.type == ET_I) {
        res.type = ET_I;
        // Only the low 32 bits of the parsed value are added: the text "4294967301", which is 2^32
        // + 5, adds 5.
        res.i = VM_Add32(l.i, int32_t(uint32_t(uint64_t(v))));
      } else {
        res.type = ET_L;
        res.l = VM_Add64(l.l, v);
      }
      return Status::Ok;
    }
    default:
      return Status::PairError;
  }
}

Status TypedSub(Operand& l, Operand& r, Result& res, VMExecContext*) {
  if (!IsNum(l.type) || !IsNum(r.type)) return Status::PairError;
  Numeric(l, r, res, [](double a, double b) { return a - b; }, VM_Sub32, VM_Sub64);
  return Status::Ok;
}

Status TypedMul(Operand& l, Operand& r, Result& res, VMExecContext*) {
  if (IsNum(l.type) && IsNum(r.type)) {
    Numeric(l, r, res, [](double a, double b) { return a * b; }, VM_Mul32, VM_Mul64);
    return Status::Ok;
  }
  // A number times a text repeats the text, with the count in L and the text in R. An int64 count
  // or the reverse order is a PairError.
  if (r.type != ET_S || (l.type != ET_D && l.type != ET_I)) return Status::PairError;
  // A double count is truncated, so 2.9 times "ab" gives "abab".
  int64_t n = l.type == ET_D ? VM_TruncToInt32(l.d) : l.i;
  const char* text = Operand_Text(r);
  size_t len = std::strlen(text);
  // A zero or negative count and an empty text all give an empty string. Setting n to 0 also
  // spares the copy loop from running many times over an empty text.
  if (n <= 0 || len == 0) n = 0;
  // Caps the result at 0x7FFFFFFF bytes before anything is allocated; the product is formed in 64
  // bits so that the comparison sees its real size.
  if (n > 0 && uint64_t(n) * len > 0x7FFFFFFFull) return Status::PairError;
  size_t total = size_t(n) * len;
  RefString* s = RefString::New(total);
  char* out = const_cast<char*>(s->text);
  for (int64_t i = 0; i < n; ++i) std::memcpy(out + size_t(i) * len, text, len);
  // The copies leave out the terminator, so it is written here. For an empty result this is the
  // only byte written.
  out[total] = '\0';
  res.type = ET_S;
  res.s = s;
  return Status::Ok;
}

Status TypedDiv(Operand& l, Operand& r, Result& res, VMExecContext*) {
  if (!IsNum(l.type) || !IsNum(r.type)) return Status::PairError;
  // With a double on either side there is no zero check: 1.0 / 0 gives infinity and 0.0 / 0 gives
  // NaN. Only the integer branches return Status::Zero.
  if (l.type == ET_D || r.type == ET_D) {
    res.type = ET_D;
    res.d = AsDouble(l) / AsDouble(r);
  } else if (l.type == ET_I && r.type == ET_I) {
    if (r.i == 0) return Status::Zero;
    res.type = ET_I;
    res.i = VM_Div32(l.i, r.i);
  } else {
    if (AsInt64(r) == 0) return Status::Zero;
    res.type = ET_L;
    res.l = VM_Div64(AsInt64(l), AsInt64(r));
  }
  return Status::Ok;
}

// Integer quotient (the script language's div).
Status TypedRem(Operand& l, Operand& r, Result& res, VMExecContext*) {
  if (!IsNum(l.type) || !IsNum(r.type)) return Status::PairError;
  if (r.type == ET_D) {
    // The divisor counts as zero once its fraction is dropped, so dividing by 0.5 is a divide by
    // zero.
    if (VM_TruncToInt32(std::fabs(r.d)) == 0) return Status::Zero;
    res.type = ET_D;
    // Both operands are truncated before dividing: 7.9 by 2.5 becomes 7 by 2 and gives 3.0. An
    // int32 dividend divides in 32 bits, the others in 64.
    if (l.type == ET_I)
      res.d = double(VM_Div32(l.i, VM_TruncToInt32(r.d)));
    else
      res.d = double(VM_Div64(l.type == ET_D ? VM_TruncToInt64(l.d) : l.l, VM_TruncToInt64(r.d)));
    return Status::Ok;
  }
  if (l.type == ET_D) {
    int64_t divisor = AsInt64(r);
    if (divisor == 0) return Status::Zero;
    int64_t q = VM_Div64(VM_TruncToInt64(l.d), divisor);
    // For a double dividend the divisor's type picks the result type: 7.9 by int32 2 gives the
    // double 3.0, by int64 2 the int64 3.
    if (r.type == ET_I) {
      res.type = ET_D;
      res.d = double(q);
    } else {
      res.type = ET_L;
      res.l = q;
    }
    return Status::Ok;
  }
  if (l.type == ET_I && r.type == ET_I) {
    if (r.i == 0) return Status::Zero;
    res.type = ET_I;
    res.i = VM_Div32(l.i, r.i);
    return Status::Ok;
  }
  if (AsInt64(r) == 0) return Status::Zero;
  res.type = ET_L;
  res.l = VM_Div64(AsInt64(l), AsInt64(r));
  return Status::Ok;
}

// Remainder with the sign of the dividend.
Status TypedMod(Operand& l, Operand& r, Result& res, VMExecContext*) {
  if (!IsNum(l.type) || !IsNum(r.type)) return Status::PairError;
  if (r.type == ET_D) {
    // A divisor smaller than 1e-10 in size counts as zero. The negated comparison also catches
    // NaN, which a plain "less than" test would let through.
    if (!(std::fabs(r.d) >= 1e-10)) return Status::Zero;
    res.type = ET_D;
    // The fraction is kept, unlike in TypedRem: -7.5 by 2.0 gives -1.5.
    res.d = std::fmod(AsDouble(l), r.d);
    return Status::Ok;
  }
  if (l.type == ET_D) {
    if (AsInt64(r) == 0) return Status::Zero;
    res.type = ET_D;
    res.d = std::fmod(l.d, AsDouble(r));
    return Status::Ok;
  }
  if (l.type == ET_I && r.type == ET_I) {
    if (r.i == 0) return Status::Zero;
    res.type = ET_I;
    res.i = VM_Rem32(l.i, r.i);
    return Status::Ok;
  }
  if (AsInt64(r) == 0) return Status::Zero;
  res.type = ET_L;
  res.l = VM_Rem64(AsInt64(l), AsInt64(r));
  return Status::Ok;
}

using TypedOp = Status (*)(Operand&, Operand&, Result&, VMExecContext*);

// The common path of the typed forms. TextsAreNumbers is false for add and mul, which give a text
// operand a meaning of its own, and true for the other four.
template <TypedOp Op, bool TextsAreNumbers>
uint8_t* Typed(uint32_t word, uint8_t* sp, VMExecContext* ctx, const ArithTexts& t) {
  // Covers both items for the whole call, so it has to exist before the first early return.
  const HeldOperands held(sp, Instr_Type1(word), Instr_Type2(word));
  Operand l, r;
  if (!ReadPair(word, sp, l, r, ctx, t)) return sp;
  if constexpr (TextsAreNumbers) {
    if (!ConvertTexts(l, r, ctx, t)) return sp;
  }
  Result res;
  res.l = 0;
  Status st = Op(l, r, res, ctx);
  return Finish(sp, l, r, st, res, ctx, t);
}

// Fast path of the typed operation for two plain doubles; null when the
// operands are anything else.
template <typename F>
inline uint8_t* RealPairOp(uint32_t word, uint8_t* sp, F f) {
  double l, r;
  bool anyVar;
  uint8_t* end = Item_RealPair(word, sp, l, r, anyVar);
  if (!end) return nullptr;
  // If either operand was a variable the result is a 16-byte variable, otherwise an 8-byte double.
  // It is stored so that it ends where the pair ended: two static doubles at sp leave their result
  // at sp + 8.
  if (anyVar) {
    end -= 16;
    Item_StoreRV(end, RV_Real(f(l, r)));
  } else {
    end -= 8;
    Item_Store(end, f(l, r));
  }
  return end;
}

// The typed add of anything but two plain doubles or two texts, kept out of
// the handler so that its usual pairs need no room for it.
[[gnu::noinline]] uint8_t* TypedAddOther(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
  return Typed<TypedAdd, false>(word, sp, ctx, kAdd);
}

}  // namespace

ZK_VM_HANDLER(DoAdd) {
  (void)operand;
  // Has to come before any read, since both the fast path and Typed load the items without
  // checking the depth.
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  // The short path is open only when the mode bits are zero, so an ECMAScript add never bypasses
  // its helper.
  if ((word & 0xF00) == 0) {
    if (uint8_t* out = RealPairOp(word, sp, [](double a, double b) { return a + b; })) return out;
  }
  switch (Instr_Mode(word)) {
    case 1: return VM_EcmaAdd(sp, word, ctx);
    case 2: return VM_EcmaAddNumeric(sp, word, ctx);
    default:
      // Tried before TypedAdd, which has no rule for two texts and would answer PairError.
      if (uint8_t* out = Item_TextPairAdd(word, sp)) return out;
      return TypedAddOther(word, sp, ctx);
  }
}

ZK_VM_HANDLER(DoSub) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  if ((word & 0xF00) == 0) {
    if (uint8_t* out = RealPairOp(word, sp, [](double a, double b) { return a - b; })) return out;
  }
  // Only mode 1 selects the ECMAScript form here; any other mode gets the typed operation.
  if (Instr_Mode(word) == 1) return VM_EcmaArith(sp, word, ctx, EcmaArithOp::Sub);
  return Typed<TypedSub, true>(word, sp, ctx, kSub);
}

ZK_VM_HANDLER(DoMul) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  if ((word & 0xF00) == 0) {
    if (uint8_t* out = RealPairOp(word, sp, [](double a, double b) { return a * b; })) return out;
  }
  if (Instr_Mode(word) == 1) return VM_EcmaArith(sp, word, ctx, EcmaArithOp::Mul);
  return Typed<TypedMul, false>(word, sp, ctx, kMul);
}

ZK_VM_HANDLER(DoDiv) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  if ((word & 0xF00) == 0) {
    // Divides without a zero check, which agrees with the double branch of TypedDiv.
    if (uint8_t* out = RealPairOp(word, sp, [](double a, double b) { return a / b; })) return out;
  }
  if (Instr_Mode(word) == 1) return VM_EcmaArith(sp, word, ctx, EcmaArithOp::Div);
  return Typed<TypedDiv, true>(word, sp, ctx, kDiv);
}

ZK_VM_HANDLER(DoRem) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  // The mode is not looked at, so this instruction has the typed form only. Two doubles also go
  // through Typed, because TypedRem must truncate them and test the divisor.
  return Typed<TypedRem, true>(word, sp, ctx, kRem);
}

ZK_VM_HANDLER(DoMod) {
  (void)operand;
  if (!Stack_Has(sp, Item_PairWidth(word), ctx)) return VM_StackUnderflow(sp, ctx);
  if (Instr_Mode(word) == 1) return VM_EcmaArith(sp, word, ctx, EcmaArithOp::Mod);
  // There is no short path for doubles, as TypedMod has to test the divisor first.
  return Typed<TypedMod, true>(word, sp, ctx, kMod);
}
