// The ECMAScript forms of the operator handlers (operator mode 1 and 2 of
// add, sub, mul, div, mod, the bitwise operators, neg and not, the
// comparison kinds 7-15 and the ToBoolean/ToNumber conversions). Each pops
// its typed operands as whole values (PopTypedValue), throws a reference
// error for unset operands, converts through the object model's ECMAScript
// conversions and pushes the result.
#pragma once

#include <cstdint>

#include "vm/vm_context.h"

enum class EcmaArithOp { Sub, Mul, Div, Mod };
enum class EcmaBitOp { And, Or, Xor, Shl, Shr };

uint8_t* VM_EcmaAdd(uint8_t* sp, uint32_t word, VMExecContext* ctx);
uint8_t* VM_EcmaAddNumeric(uint8_t* sp, uint32_t word, VMExecContext* ctx);
uint8_t* VM_EcmaArith(uint8_t* sp, uint32_t word, VMExecContext* ctx, EcmaArithOp op);
uint8_t* VM_EcmaBitwise(uint8_t* sp, uint32_t word, VMExecContext* ctx, EcmaBitOp op);
uint8_t* VM_EcmaUnary(uint8_t* sp, uint32_t word, VMExecContext* ctx, bool isNot);
uint8_t* VM_EcmaCompare(uint8_t* sp, uint32_t word, VMExecContext* ctx, int kind);
uint8_t* VM_EcmaConv(uint8_t* sp, uint32_t word, VMExecContext* ctx);

// ECMAScript ToBoolean of a value; other kinds report "unhandled type (%d)
// for JS_ToBoolean" and give `otherResult`.
bool VM_ToBoolean(const RValue& v, bool otherResult);

// Throws the reference error of the ECMAScript forms with a message (it
// returns only while runtime errors are suppressed).
void VM_ThrowReferenceError(const char* message);
