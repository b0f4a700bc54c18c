// The typed item access that value serialisation needs from a script
// buffer: write or read one item of a buffer value type through an RValue,
// and the number of unread bytes (so counts read from a save can be checked
// against what is there). Script buffers implement it.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

enum BufferValueType : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13,
};

class ITypedBuffer {
public:
    virtual ~ITypedBuffer() = default;
    // Writes value as one item of the type: numbers come as number values,
    // u64 items as int64 values, texts as string values (a null holder or
    // text is a null text).
    virtual void WriteItem(int32_t type, const RValue* value) = 0;
    // Reads one item of the type into out, which holds nothing counted: a
    // number value, an int64 value for u64 items, a string value for texts.
    virtual void ReadItem(int32_t type, RValue* out) = 0;
    virtual int64_t BytesLeft() const = 0;
};
