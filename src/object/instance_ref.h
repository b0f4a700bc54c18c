// Instance reference values: the script value of an instance, kind 15 (ref)
// with the instance id as an unsigned 32-bit number in the low half of the
// payload and 0x7FF80000 in the high half.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

inline constexpr uint64_t kInstanceRefHigh = 0x7FF8000000000000ull;

inline void InitInstanceRef(RValue& v, int32_t id)
{
    v.v64 = static_cast<int64_t>(kInstanceRefHigh | static_cast<uint32_t>(id));
    v.flags = 0;
    v.kind = VALUE_REF;
}

inline void SetResultInstanceRef(RValue& result, int32_t id)
{
    FreeRValue(&result);
    InitInstanceRef(result, id);
}
