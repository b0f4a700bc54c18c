// Conversions shared by the getters and setters of the built-in variables.
#pragma once

#include <cmath>
#include <cstdint>

#include "value/rvalue.h"
#include "value/value_conversions.h"

// A setter's number: a real as it is, any other kind through RValueToReal.
inline double VarNumber(const RValue* value)
{
    return KindOf(*value) == VALUE_REAL ? value->val : RValueToReal(value);
}

// Rounded to the nearest integer, halves to even.
inline double VarRound(double d)
{
    return std::nearbyint(d);
}

inline int32_t VarRoundInt(double d)
{
    return DoubleToInt32Trunc(std::nearbyint(d));
}

// Narrowed to a 32-bit float, widened again and rounded.
inline int32_t VarRoundThroughFloat(double d)
{
    return DoubleToInt32Trunc(std::nearbyint(static_cast<double>(static_cast<float>(d))));
}

// Set as a flag: true when the rounded value is at least 1.
inline bool VarFlag(double d)
{
    return VarRound(d) > 0.5;
}

// Written non-zero: true when the value, rounded through float, is not 0.
inline bool VarNonZero(double d)
{
    return std::nearbyint(static_cast<double>(static_cast<float>(d))) != 0.0;
}

// Slot index rule of the array variables: 0..count-1, anything else slot 0.
inline int32_t VarSlot(int32_t arrayIndex, int32_t count)
{
    return static_cast<uint32_t>(arrayIndex) < static_cast<uint32_t>(count) ? arrayIndex : 0;
}

inline bool VarSetReal(RValue* result, double d)
{
    InitReal(*result, d);
    return true;
}

// Makes holder hold `with` (counted), releasing what it held.
inline void VarHoldText(RefString*& holder, RefString* with)
{
    if (with != nullptr) with->AddRef();
    if (holder != nullptr) RefString::Release(holder);
    holder = with;
}

// A held text as a string value sharing the holder; "" when none is held.
inline bool VarReadText(RValue* result, RefString* holder)
{
    if (holder == nullptr) {
        CreateStringRValue(result, "");
        return true;
    }
    holder->AddRef();
    result->pRefString = holder;
    result->flags = 0;
    result->kind = VALUE_STRING;
    return true;
}

// Only a string value replaces the held text.
inline bool VarWriteText(RefString*& holder, const RValue* value)
{
    if (KindOf(*value) == VALUE_STRING && value->pRefString != nullptr) VarHoldText(holder, value->pRefString);
    return true;
}
