// Record writing and reading over a typed buffer: one number, flag or text
// item at a time in a buffer value type. The reader never reads past the
// buffer: once nothing is left it marks itself failed and gives zeros, and
// counts are checked against the bytes left before anything is allocated
// for them.
#pragma once

#include <cstdint>

#include "value/typed_buffer.h"

struct TypedWriter {
    ITypedBuffer* b;
    void Num(int32_t type, double v);
    void I32(int32_t v) { Num(BUFFER_S32, v); }
    void U32(uint32_t v) { Num(BUFFER_U32, v); }
    void F32(float v) { Num(BUFFER_F32, v); }
    void F64(double v) { Num(BUFFER_F64, v); }
    // Flags are s32 0 or 1.
    void Bool(bool v) { I32(v ? 1 : 0); }
    // A null text is written as "".
    void Text(const char* text);
};

struct TypedReader {
    ITypedBuffer* b;
    bool failed = false;
    double Num(int32_t type);
    int32_t I32();
    uint32_t U32();
    float F32() { return static_cast<float>(Num(BUFFER_F32)); }
    double F64() { return Num(BUFFER_F64); }
    bool Bool() { return I32() != 0; }
    // An owned copy of the text (MemoryManager block), null for an empty text.
    char* Text();
    // A count that cannot describe more records of recordBytes than the
    // buffer holds; false (and nothing stored) otherwise.
    bool Count(int32_t* out, int64_t recordBytes);
};
