// Element indices a script computed. An index the instructions take from
// the stack is the script's number converted to 32 bits, which gives
// -2147483648 for NaN and for numbers outside the 32-bit range: the number
// the array routines take as "no index" (the whole value), which only an
// instruction's own reference may ask for. So an index from the stack is
// never the whole value: -2147483648 is accessed as the index above it,
// out of range alike, and an index error names it as the script gave it.
#pragma once

#include <cstdint>

#include "value/ref_array.h"

constexpr int32_t ARRAY_INDEX_OUTSIDE = ARRAY_INDEX_WHOLE + 1;

// The index to access for the index `given` taken from the stack.
inline int32_t VM_ElementIndex(int32_t given) { return given == ARRAY_INDEX_WHOLE ? ARRAY_INDEX_OUTSIDE : given; }

// After an access at `access` = VM_ElementIndex(given): the index error it
// left names `given`.
inline void VM_NameElementIndex(int32_t given, int32_t access) {
  if (access != given && ArrayIndexErrorState.index == access) ArrayIndexErrorState.index = given;
}
