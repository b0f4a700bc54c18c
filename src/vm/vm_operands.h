// Typed operands of the operator handlers. The static data types of the
// instruction word say how wide each stack item is; variable items (whole
// values) are resolved to an effective type by their kind. Helpers here read
// an operand, convert texts to numbers the way the typed operations do,
// place a result item over the consumed operands, and pop a typed item as a
// whole value for the ECMAScript forms (PopTypedValue).
#pragma once

#include <cstdint>

#include "value/rvalue.h"
#include "vm/vm_context.h"

enum EffType : uint8_t {
  ET_D,       // double
  ET_F,       // float
  ET_I,       // int32
  ET_L,       // int64
  ET_B,       // bool item (int32 0 or 1)
  ET_S,       // string (RefString reference)
  ET_NONE,    // a type with no operation
  ET_ARRAY,   // variable holding an array
  ET_PTR,     // variable holding a pointer
  ET_UNDEF,   // variable holding undefined
  ET_BADVAR,  // variable of any other kind
};

struct Operand {
  uint8_t type = ET_NONE;
  uint8_t width = 0;
  bool isVar = false;
  union {
    double d;
    float f;
    int32_t i;
    int64_t l;
  };
  RefString* s = nullptr;
  uint32_t kind = 0;  // kind of a variable operand
};

// Reads the item of static type `type` at p; a string operand (static or a
// variable holding a string) has type ET_S. The operand takes no reference:
// the handler's HeldOperands (vm_stack_items.h) releases what the item holds.
Operand Operand_Read(const uint8_t* p, int type);

const char* Operand_Text(const Operand& o);

// The text-to-number conversion of the typed operations: strtod, retried
// after a leading "ref "; true when at least one character was consumed.
bool VM_TextToDouble(const char* text, double* out);
// A number (> 0.5 is true), else "true"/"false" in any case; false when
// the text is neither.
bool VM_TextToBool(const char* text, int32_t* out);
// strtoll base 10; true when a digit was read.
bool VM_TextToInt64(const char* text, int64_t* out);

// Converts a string operand to a double operand (its string stays the
// handler's to release). On failure reports "unable to convert string ..."
// and then `engineText` through VMError; returns false when the handler must
// stop.
bool Operand_StringToDouble(Operand& o, VMExecContext* ctx, const char* engineText);

// Reports the texts for operands that have no effective type (array,
// pointer, undefined, other kind); false when one was reported.
bool Operand_CheckVar(const Operand& o, VMExecContext* ctx, const char* const texts[4]);

// A result item: kind of value and payload.
struct Result {
  uint8_t type = ET_D;  // ET_D, ET_I, ET_L, ET_B, ET_S
  union {
    double d;
    int32_t i;
    int64_t l;
  };
  RefString* s = nullptr;
  uint32_t varKind = 0;  // kind word when written as a variable item
};

// Writes the result over the two consumed operands (starting at sp) and
// returns the new stack top: a variable item when either operand was a
// variable, else a plain item of the result's width.
uint8_t* Result_Place(uint8_t* sp, const Operand& l, const Operand& r, const Result& res);

// Converts one typed item into a value; returns the stack top after it. A
// type with no stack item takes nothing and gives undefined.
uint8_t* PopTypedValue(RValue* out, int type, uint8_t* sp);

