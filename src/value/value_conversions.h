// Conversions of script values to native numbers, booleans, pointers,
// hashes and text, with the error texts for kinds that do not convert, and
// the value printer ValueToString ("2.50" style numbers, "[ a,1 ]" arrays,
// structs through their "toString"), guarded against recursive containers.
// Float-to-integer conversions are written out: NaN and out-of-range values
// give the integer type's minimum (the hardware's "integer indefinite").
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

int64_t DoubleToInt64Trunc(double d);
int32_t DoubleToInt32Trunc(double d);

const char* ValueKindName(const RValue* value);
const char* KindName(uint32_t kind);

// Appends the text of value at *cursor in the growable buffer *buffer of
// *capacity bytes (both updated when the buffer grows).
void ValueToString(char** cursor, char** buffer, size_t* capacity, const RValue* value);
// A ValueToString buffer (16 bytes to start) that frees itself, also when a
// runtime error unwinds through its owner.
struct ValueText {
    char* buffer = nullptr;
    char* cursor = nullptr;
    size_t capacity = 0;

    ValueText();
    ~ValueText();
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;
    // Appends the text of value; returns the whole text.
    const char* Append(const RValue* value);
};

// Convenience: the text of value as a new string value in out.
void ValueToStringRValue(RValue* out, const RValue* value);

int32_t RecursionGuard_Add(const void* address);
void RecursionGuard_Remove(int32_t index, const void* address);
bool RecursionGuard_Contains(const void* address);
int32_t RecursionGuard_Count();

double RValueToReal(const RValue* value);
int32_t RValueToInt32(const RValue* value);
int64_t RValueToInt64(const RValue* value);
void* RValueToPtr(const RValue* value);
bool RValueToBool(const RValue* value);
uint32_t RValueToHash(const RValue* value);

double StringToReal(const char* text, bool report, bool* failed);
bool StringToReal(const char* text, double* out);
bool StringToBool(const char* text, bool* out);
bool StringToBool(const char* text, bool report, bool* failed);
int64_t StringToInt64(const char* text, bool report, bool* failed);
bool StringToInt32(const char* text, int32_t* out);
bool StringToInt64(const char* text, int64_t* out);

// A growable text whose formatting goes through one shared 16,384-byte buffer.
struct TextBuilder {
    char* text = nullptr;
    size_t capacity = 0;

    [[gnu::format(printf, 2, 3)]] const char* AppendFormat(const char* format, ...);
    void Free();
};
