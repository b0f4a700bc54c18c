/*
 * Turns one slot of a built-in's argument array into a C++ value by switching on its kind. Kinds
 * that hold a number are read directly; the numeric fetchers then try digit-led strings and
 * objects through JS_ToNumber and fetch again from the converted temporary. What remains is
 * reported as an error naming the current built-in, followed by a fallback result such as 0, an
 * empty string or null.
 */
#include "value/arg_fetchers.h"

#include <cstring>

#include "core/memory_manager.h"
#include "value/builtin_function_table.h"
#include "value/js_conversions.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/scratch_string.h"
#include "value/script_object.h"
#include "value/value_conversions.h"

// ---------------------------------------------------------------------------
// Fetchers

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A string whose first byte is a digit, or any object: converted with ToNumber.
bool NumberLikeForConversion(const RValue* v, bool allowMinus)
{
    // Only the leading characters of a string are tested: "12abc" passes and is left to
    // JS_ToNumber, while an empty string, " 5" or ".5" is refused.
    const uint32_t k = KindOf(*v);
    if (k == VALUE_OBJECT) return true;
    if (k != VALUE_STRING || v->pRefString == nullptr || v->pRefString->text == nullptr) return false;
    const char* t = v->pRefString->text;
    if (IsDigit(t[0])) return true;
    return allowMinus && t[0] == '-' && t[1] != '\0' && IsDigit(t[1]);
}

// Converts a digit-led string or an object into `converted` through ToNumber.
bool ConvertForFetch(const RValue* v, RValue* converted, bool wantInt64)
{
    InitUndefined(*converted);
    const int32_t code = JS_ToNumber(converted, v, wantInt64);
    return code == 0;
}

void TypeError(int index, const RValue* v, const char* expecting)
{
    // Callers count arguments from 0 but this message counts from 1.
    RaiseRuntimeError("%s argument %d incorrect type (%s) expecting a %s", CurrentBuiltinName, index + 1,
                      ValueKindName(v), expecting);
}

} // namespace

double HVGetReal(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v->val;
    case VALUE_INT32:
    case VALUE_REF:
        return static_cast<double>(v->v32);
    case VALUE_INT64:
        return static_cast<double>(v->v64);
    default:
        break;
    }
    // A leading minus is not accepted here, so the string "-5" ends in the type error, though
    // HVGetFloat converts it.
    if (NumberLikeForConversion(v, false)) {
        RValue converted;
        if (ConvertForFetch(v, &converted, false)) {
            // The temporary is a single value, hence index 0, and it must be read before
            // FreeRValue releases it.
            const double d = HVGetReal(&converted, 0);
            FreeRValue(&converted);
            return d;
        }
    }
    TypeError(index, v, "Number (HVKR)");
    return 0.0;
}

float HVGetFloat(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return static_cast<float>(v->val);
    case VALUE_INT32:
    case VALUE_REF:
        return static_cast<float>(v->v32);
    case VALUE_INT64:
        return static_cast<float>(v->v64);
    default:
        break;
    }
    if (NumberLikeForConversion(v, true)) {
        RValue converted;
        if (ConvertForFetch(v, &converted, false)) {
            const float f = HVGetFloat(&converted, 0);
            FreeRValue(&converted);
            return f;
        }
    }
    TypeError(index, v, "Number (HVKF)");
    return 0.0f;
}

int32_t HVGetInt32(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // Going through 64 bits keeps the low 32 bits of a large number: 4294967301.0 becomes 5.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64Trunc(v->val))));
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
        return v->v32;
    default:
        break;
    }
    if (NumberLikeForConversion(v, false)) {
        RValue converted;
        if (ConvertForFetch(v, &converted, false)) {
            const int32_t i = HVGetInt32(&converted, 0);
            FreeRValue(&converted);
            return i;
        }
    }
    TypeError(index, v, "Number (HVKI32)");
    return 0;
}

uint32_t HVGetUint32(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // Negative reals go through int32, so -1.0 becomes 4294967295; the others go through
        // int64, so 3000000000.0, too large for int32, arrives unchanged.
        if (v->val < 0.0) return static_cast<uint32_t>(DoubleToInt32Trunc(v->val));
        return static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64Trunc(v->val)));
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
        return static_cast<uint32_t>(v->v32);
    default:
        break;
    }
    if (NumberLikeForConversion(v, false)) {
        RValue converted;
        if (ConvertForFetch(v, &converted, false)) {
            const uint32_t u = HVGetUint32(&converted, 0);
            FreeRValue(&converted);
            return u;
        }
    }
    TypeError(index, v, "Number (HVKU32)");
    return 0;
}

int64_t HVGetInt64(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return DoubleToInt64Trunc(v->val);
    case VALUE_INT32:
    case VALUE_REF:
        return v->v32;
    case VALUE_INT64:
        return v->v64;
    default:
        break;
    }
    if (NumberLikeForConversion(v, false)) {
        RValue converted;
        // Unlike the other numeric fetchers, this one asks JS_ToNumber for an int64, to match its
        // own result.
        if (ConvertForFetch(v, &converted, true)) {
            const int64_t i = HVGetInt64(&converted, 0);
            FreeRValue(&converted);
            return i;
        }
    }
    TypeError(index, v, "Number");
    return 0;
}

// Tests truth without converting: a string raises the type error, while undefined is simply false.
// The threshold depends on the kind: a real must exceed 0.5 (0.5 is false, 0.6 true), an integer
// must exceed 0, so -1 is false, and a bool only has to differ from 0.
bool HVGetBool(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (KindOf(*v)) {
    case VALUE_REAL:
        return v->val > 0.5;
    case VALUE_PTR:
    case VALUE_OBJECT:
        return v->ptr != nullptr;
    case VALUE_INT32:
    case VALUE_REF:
        return v->v32 > 0;
    case VALUE_INT64:
        return v->v64 > 0;
    case VALUE_BOOL:
        return v->val != 0.0;
    case VALUE_UNDEFINED:
        return false;
    default:
        break;
    }
    TypeError(index, v, "Boolean (HVKB)");
    return false;
}

void* HVGetPtr(RValue* args, int index)
{
    RValue* v = &args[index];
    if (KindOf(*v) == VALUE_PTR) return v->ptr;
    TypeError(index, v, "Pointer");
    return nullptr;
}

// A pointer comes back as its 64 bits, read through v64. Bools and strings, even digit-led ones,
// are refused, and the failure value is -1, not the 0 of the numeric fetchers.
int64_t HVGetPtrOrInt(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (KindOf(*v)) {
    case VALUE_REAL:
        return DoubleToInt64Trunc(v->val);
    case VALUE_PTR:
    case VALUE_INT64:
        return v->v64;
    case VALUE_INT32:
    case VALUE_REF:
        return v->v32;
    default:
        break;
    }
    TypeError(index, v, "Number or Pointer");
    return -1;
}

// A string argument yields its own text, not a copy, so the pointer is good only while that string
// lives.
const char* HVGetString(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (KindOf(*v)) {
    case VALUE_STRING:
        if (v->pRefString == nullptr || v->pRefString->text == nullptr) return "";
        return v->pRefString->text;
    case VALUE_REAL:
    case VALUE_ARRAY:
    case VALUE_UNDEFINED:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: {
        ValueText converted;
        converted.Append(v);
        // The converted text belongs to a local and cannot be handed out, so its whole buffer is
        // copied into the arena.
        char* text = static_cast<char*>(ScratchString_Alloc(converted.capacity));
        if (text == nullptr || converted.buffer == nullptr) return "";
        std::memcpy(text, converted.buffer, converted.capacity);
        return text;
    }
    default:
        break;
    }
    TypeError(index, v, "String (HVKS)");
    return "";
}

// Returns the argument's own array, not a copy. The result can be null without an error when the
// value is of array kind but holds no array. Both messages print the index counted from 0, unlike
// TypeError.
RefArray* HVGetArray(RValue* args, int index, bool writable)
{
    RValue* v = &args[index];
    if (KindOf(*v) != VALUE_ARRAY) {
        RaiseRuntimeError("%s :: argument %d is not an array", CurrentBuiltinName, index);
        return nullptr;
    }
    if (writable && v->pRefArray != nullptr && (v->pRefArray->arrayFlags & ARRAY_IMMUTABLE) != 0) {
        RaiseRuntimeError("%s :: argument %d cannot be an immutable array", CurrentBuiltinName, index);
        return nullptr;
    }
    return v->pRefArray;
}

ScriptObject* HVGetStruct(RValue* args, int index)
{
    RValue* v = &args[index];
    // Objects of the instance kind share VALUE_OBJECT with structs, so the kind alone is not
    // enough.
    if (KindOf(*v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind != OBJECT_KIND_INSTANCE) return v->pObj;
    RaiseRuntimeError("%s argument %d incorrect type (%s) needs to be a struct", CurrentBuiltinName, index + 1,
                      ValueKindName(v));
    return nullptr;
}

// Hands back the argument slot itself, not a resolved function: a number passes without a check
// that it is a known function id. With report false a mismatch just gives null, so a caller can
// probe.
RValue* HVGetMethodOrFunction(RValue* args, int index, bool report)
{
    RValue* v = &args[index];
    const uint32_t k = KindOf(*v);
    if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64) return v;
    if (k == VALUE_OBJECT && JS_IsCallable(v)) return v;
    if (report) RaiseRuntimeError("%s :: argument %d is neither a method or a function", CurrentBuiltinName, index);
    return nullptr;
}
