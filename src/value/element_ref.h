// Element references: a pointer value (kind 3) that names an array and the
// index of one of its elements, not the element's address, which moves when
// the array grows. GetArrayElement's reference mode and the interpreter's
// array instructions make them; a flag marks them, which a pointer value from
// script never carries. They hold indices below ARRAY_ELEMENT_REF_LIMIT.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct RefArray;

constexpr uint32_t ARRAY_ELEMENT_REF_FLAG = 0x40000000u;
constexpr int32_t ARRAY_ELEMENT_REF_LIMIT = 1 << 26;

void InitElementRef(RValue& ref, RefArray* array, int32_t index);
bool IsElementRef(const RValue& value);
// The element a reference names, the array grown to hold it and the element
// made an array when it no longer holds one; null when the array cannot hold it.
RValue* ElementOfRef(const RValue& ref);
