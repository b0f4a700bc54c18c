// Value records for game-state saves: the kind word (u32), then by kind the
// f64 payload (number, bool), the text (string), an s32 count and one record
// per element (array), the u64 payload (ptr, int64, ref) or the s32 payload
// (int32); every other kind (objects, methods, undefined, ...) is the kind
// word alone, and reads back as undefined (null and unset stay as they are).
// Flags are not saved.
#pragma once

#include "value/rvalue.h"

class ITypedBuffer;

void SerialiseRValue(const RValue* value, ITypedBuffer* buffer);
void DeserialiseRValue(RValue* destination, ITypedBuffer* buffer);
