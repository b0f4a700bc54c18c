// The stored bytes of buffer value types (internal to the buffer units).
#pragma once

#include <cstdint>

#include "data/buffer.h"

// A value turned into its bytes: up to 8 bytes in `bytes`, or a text (its
// terminator counted in `length` for type 11).
struct EncodedValue {
    uint8_t bytes[8];
    const uint8_t* text;
    int32_t length;

    const uint8_t* Data() const { return text != nullptr ? text : bytes; }
};

// Converts a value by the value-type table; false for a type outside 1..13.
// `fillConversions` selects the fill forms (u16 and u32 through the signed
// fetch). Texts stay valid until the next frame's scratch reset.
bool EncodeBufferValue(int32_t type, const RValue* value, bool fillConversions, EncodedValue* out);
// Sets `out` (holding nothing counted) from the stored bytes of a
// fixed-size type; the number 0 for other codes.
void DecodeBufferValue(int32_t type, const uint8_t* bytes, RValue* out);
// Sets `out` (holding nothing counted) to a new string of `length` bytes.
void SetTextValue(RValue* out, const uint8_t* start, int32_t length);
