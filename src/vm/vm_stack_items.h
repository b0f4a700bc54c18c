// Reading and writing untagged value-stack items. The stack gives items only
// 4-byte alignment, so every access goes through memcpy (which compiles to a
// plain move). Item widths follow the data type of the instruction word.
#pragma once

#include <cstdint>
#include <cstring>

#include "value/rvalue.h"
#include "vm/bytecode.h"
#include "vm/vm_context.h"

template <typename T>
inline T Item_Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void Item_Store(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

inline RValue Item_LoadRV(const uint8_t* p) { return Item_Load<RValue>(p); }
inline void Item_StoreRV(uint8_t* p, const RValue& v) { Item_Store(p, v); }
inline uint32_t Item_Kind(const uint8_t* p) { return Item_Load<uint32_t>(p + 12) & KIND_MASK; }

// Width on the value stack of one item of a data type (0 for the types that
// occupy nothing).
inline int Item_Width(int type) {
  static constexpr int8_t kWidth[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};
  return kWidth[type & 0xF];
}

// Bytes taken by the instruction whose first word is w (the operand-size
// table of the encoding, inlined for the run loop).
inline int32_t Instr_Length(uint32_t w) {
  static constexpr int8_t kOperand[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  return 4 + ((w & INSTR_OPERAND_FLAG) ? kOperand[(w >> 16) & 0xF] : 0);
}

// Bytes of the two operands of a two-type instruction.
inline int Item_PairWidth(uint32_t word) { return Item_Width(Instr_Type1(word)) + Item_Width(Instr_Type2(word)); }

// Pushes a whole value (16 bytes) and returns the new stack top.
inline uint8_t* Item_PushRV(uint8_t* sp, const RValue& v) {
  sp -= 16;
  Item_StoreRV(sp, v);
  return sp;
}

// Pushes a string holder (its reference goes to the stack) as a string item,
// or as a whole value when `asVar`, and returns the new stack top.
inline uint8_t* Item_PushText(uint8_t* sp, RefString* s, bool asVar) {
  if (!asVar) {
    sp -= 8;
    Item_Store(sp, s);
    return sp;
  }
  RValue v;
  v.pRefString = s;
  v.flags = 0;
  v.kind = VALUE_STRING;
  return Item_PushRV(sp, v);
}

// The text item at p of static type `type` (a string, or a variable holding
// one); false for any other item.
inline bool Item_Text(const uint8_t* p, uint8_t type, RefString*& holder, int& width) {
  if (type == TYPE_STRING || type == TYPE_DEBUG_STRING) {
    holder = Item_Load<RefString*>(p);
    width = 8;
    return true;
  }
  if (type != TYPE_VARIABLE || Item_Load<uint32_t>(p + 12) != VALUE_STRING) return false;
  holder = Item_Load<RefString*>(p);
  width = 16;
  return true;
}

// The typed add of two texts (the item types of instruction word `word`),
// straight from the stack items: the joined text in their place, a whole
// value when either was one; null, with the items as they were, when the
// operands are anything else.
inline uint8_t* Item_TextPairAdd(uint32_t word, uint8_t* sp) {
  RefString *r, *l;
  int wr, wl;
  if (!Item_Text(sp, Instr_Type1(word), r, wr) || !Item_Text(sp + wr, Instr_Type2(word), l, wl)) return nullptr;
  return Item_PushText(sp + wr + wl, RefString::Concat(l, r), wr == 16 || wl == 16);
}

inline RValue RV_Real(double d) {
  RValue v;
  InitReal(v, d);
  return v;
}
inline RValue RV_Int32(int32_t i) {
  RValue v;
  InitInt32(v, i);
  return v;
}
inline RValue RV_Int64(int64_t i) {
  RValue v;
  InitInt64(v, i);
  return v;
}
inline RValue RV_Bool(bool b) {
  RValue v;
  InitBool(v, b);
  return v;
}
inline RValue RV_Undefined() {
  RValue v;
  InitUndefined(v);
  return v;
}
inline RValue RV_Unset() {
  RValue v;
  InitUnset(v);
  return v;
}

// Releases the payload of the value item at p and leaves it undefined.
inline void Item_ReleaseRV(uint8_t* p) {
  RValue v = Item_LoadRV(p);
  FreeRValue(&v);
  Item_StoreRV(p, RV_Undefined());
}

// What the item of static type `type` at p holds, as a whole value: a string
// item as a string value with its holder, a whole value as itself, anything
// else as undefined (it holds nothing).
inline RValue Item_HeldValue(const uint8_t* p, int type) {
  RValue v;
  switch (type) {
    case TYPE_STRING:
    case TYPE_DEBUG_STRING:
      v.pRefString = Item_Load<RefString*>(p);
      v.flags = 0;
      v.kind = VALUE_STRING;
      return v;
    case TYPE_VARIABLE: return Item_LoadRV(p);
    default: InitUndefined(v); return v;
  }
}

// The operands a handler reads from the stack at sp: the top one of static
// type `top` and, when `below` is given, the one under it. What they hold
// is released when the handler leaves, by a return or by an error unwinding
// it, unless the handler passed it on into its result (Pass). The handler
// may write its result over the operand items meanwhile.
class HeldOperands {
 public:
  HeldOperands(const uint8_t* sp, int top) : held_{Item_HeldValue(sp, top), RV_Undefined()} {}
  HeldOperands(const uint8_t* sp, int top, int below)
      : held_{Item_HeldValue(sp, top), Item_HeldValue(sp + Item_Width(top), below)} {}
  HeldOperands(const HeldOperands&) = delete;
  HeldOperands& operator=(const HeldOperands&) = delete;
  ~HeldOperands() {
    FreeRValue(&held_[0]);
    FreeRValue(&held_[1]);
  }
  void Pass() {
    InitUndefined(held_[0]);
    InitUndefined(held_[1]);
  }

 private:
  RValue held_[2];
};

// Values a handler took off the stack or made into locals of its own,
// released when it leaves, by a return or by an error unwinding it. The
// handler leaves a value it passed on undefined (or unset).
struct HeldValues {
  RValue* first;
  RValue* second = nullptr;
  RValue* third = nullptr;
  ~HeldValues() {
    FreeRValue(first);
    if (second) FreeRValue(second);
    if (third) FreeRValue(third);
  }
};

// True when at least `bytes` bytes of items of the current call lie between
// the stack top and the current frame. Handlers check this before popping so
// that malformed code cannot read or overwrite the frame above.
inline bool Stack_Has(const uint8_t* sp, int64_t bytes, const VMExecContext* ctx) {
  return bytes <= ctx->fp - sp;
}

// Reports a stack underflow through VMError and returns sp unchanged.
uint8_t* VM_StackUnderflow(uint8_t* sp, VMExecContext* ctx);

// The operands of a two-type instruction when both are plain doubles: static
// doubles or variables whose kind word is exactly 0 (a number). Returns the
// end of the operand area (0 when the operands are not such a pair) and
// whether either operand was a variable.
inline uint8_t* Item_RealPair(uint32_t word, uint8_t* sp, double& l, double& r, bool& anyVar) {
  switch ((word >> 16) & 0xFF) {
    case 0x55:
      if (Item_Load<uint32_t>(sp + 12) != VALUE_REAL || Item_Load<uint32_t>(sp + 28) != VALUE_REAL) return nullptr;
      r = Item_Load<double>(sp);
      l = Item_Load<double>(sp + 16);
      anyVar = true;
      return sp + 32;
    case 0x05:
      if (Item_Load<uint32_t>(sp + 12) != VALUE_REAL) return nullptr;
      r = Item_Load<double>(sp);
      l = Item_Load<double>(sp + 16);
      anyVar = true;
      return sp + 24;
    case 0x50:
      if (Item_Load<uint32_t>(sp + 20) != VALUE_REAL) return nullptr;
      r = Item_Load<double>(sp);
      l = Item_Load<double>(sp + 8);
      anyVar = true;
      return sp + 24;
    case 0x00:
      r = Item_Load<double>(sp);
      l = Item_Load<double>(sp + 8);
      anyVar = false;
      return sp + 16;
    default:
      return nullptr;
  }
}
