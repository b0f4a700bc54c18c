// ECMAScript (edition 5) abstract operations on script values: ToBoolean,
// ToNumber, ToInteger, ToInt32, ToUint32, ToPrimitive, DefaultValue,
// ToString, IsCallable and the relational and loose equality comparisons,
// with the engine's differences from the standard.
// Converting operations return 0 done, 1 failed (reported where stated),
// 2 a script exception became pending while a method ran.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

constexpr int32_t JS_DONE = 0;
constexpr int32_t JS_FAILED = 1;
constexpr int32_t JS_EXCEPTION = 2;

bool JS_ToBoolean(const RValue* value);
int32_t JS_ToNumber(RValue* out, const RValue* value, bool wantInt64);
int32_t JS_ToInt32(RValue* out, const RValue* value);
int32_t JS_ToUint32(RValue* out, const RValue* value);
double JS_ToInteger(const RValue* value);
int32_t F_JS_ToPrimitive(RValue* out, const RValue* value, int32_t preferredKind);
int32_t JS_DefaultValue(ScriptObject* object, RValue* out, int32_t preferredKind);
int32_t JS_ToString(RValue* out, const RValue* value);
bool JS_IsCallable(const RValue* value);
bool JS_IsWhiteSpace(uint32_t codePoint);
bool IsHexDigit(char c);
int32_t JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
int32_t JS_LooseEquals(double* out, const RValue* x, const RValue* y);

// The id of an instance (object kind 1), installed by the instance layer.
extern int32_t (*InstanceIdOf)(ScriptObject* instance);

// UTF-8 code point iteration as the conversions read texts: a lead byte
// 11110xxx starts 4 bytes, one with bit 5 set 3 bytes, any other byte of
// 0x80 and above 2 bytes; never reads past the terminating zero.
uint32_t Utf8NextCodePoint(const char*& cursor);
// Encodes a code point as one UTF-16 unit or a surrogate pair; returns the unit count.
int Utf16Encode(uint32_t codePoint, uint16_t* units);
