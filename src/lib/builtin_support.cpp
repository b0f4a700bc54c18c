#include "lib/builtin_support.h"

#include "value/js_conversions.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/value_conversions.h"
#include "vm/vm_exec.h"

#include <string>

void SetResultString(RValue& result, std::string_view text)
{
    // Texts never hold a zero byte: a zero in the data ends the text, as for every string.
    const std::string copy(text.substr(0, text.find('\0')));
    FreeRValue(&result);
    InitUndefined(result);
    CreateStringRValue(&result, copy.c_str());
}

RefArray* SetResultNewArray(RValue& result)
{
    FreeRValue(&result);
    RefArray* array = CreateRefArray();
    array->owner = ArrayOwnerToken;
    CreateArrayRValue(&result, array);
    return array;
}

bool IsCallbackValue(const RValue& v)
{
    switch (KindOf(v)) {
    case VALUE_OBJECT: return JS_IsCallable(&v);
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: return true;
    default: return false;
    }
}

bool CallCallback(CInstance* self, CInstance* other, RValue& result, const RValue& fn, int argc, RValue* args)
{
    // A built-in given as the callback reads as many arguments as it was registered with,
    // which may be more than the call passes: those read as undefined, never past the array.
    constexpr int kMinArgumentSlots = 16;
    RValue padded[kMinArgumentSlots];
    if (argc < kMinArgumentSlots) {
        for (int i = 0; i < kMinArgumentSlots; ++i) {
            if (i < argc)
                padded[i] = args[i];
            else
                InitUndefined(padded[i]);
        }
        args = padded;
    }
    if (IsMethodValue(&fn)) {
        // Method values run with their bound self (or the caller's), native or script alike.
        FreeRValue(&result);
        InitUndefined(result);
        CallMethod(self, other, &result, fn.pObj, argc, args);
        return !ScriptUnwindPending;
    }
    // A function index given as a real is truncated here; NaN and numbers outside the index
    // range become the invalid index -1 instead of reaching a float-to-integer conversion.
    RValue callee = fn;
    if (KindOf(fn) == VALUE_REAL) {
        const bool inRange = fn.val > -2.0 && fn.val < 2147483648.0;
        InitInt32(callee, inRange ? DoubleToInt32Trunc(fn.val) : -1);
    }
    CallFunctionByIndex(AsObject(self), AsObject(other), &result, argc, &callee, args);
    return !ScriptUnwindPending;
}
