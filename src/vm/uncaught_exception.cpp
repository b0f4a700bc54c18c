/*
 * Turns an exception into the end of the process. The exception's value, or its message as a
 * string, becomes the one argument of a callable handler, whose result gives the exit code. With
 * no callable handler the value is rendered as text, shown as a fatal error, and the exit code
 * stays 1.
 */
#include "vm/uncaught_exception.h"

#include <string>

#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "vm/runtime_error_text.h"
#include "vm/vm_exception.h"
#include "vm/vm_exec.h"

namespace {

// The text shown for an exception that nothing caught.
std::string UncaughtText(const RValue* value)
{
    if (IsExceptionObject(value)) {
        // An exception object prints as longMessage between two rules, then one line per
        // stacktrace element. No break is added after longMessage, so the closing rule follows its
        // last character directly.
        const std::string rule(92, '#');
        std::string text = rule + "\n";
        RValue member;
        JS_GetOwnProperty(value->pObj, &member, "longMessage");
        if (KindOf(member) == VALUE_STRING) text += GetStringOrEmpty(&member);
        text += rule + "\n";
        JS_GetOwnProperty(value->pObj, &member, "stacktrace");
        if (KindOf(member) == VALUE_ARRAY && member.pRefArray != nullptr) {
            for (int32_t i = 0; i < member.pRefArray->length; ++i) {
                RValue line;
                InitUndefined(line);
                JS_ToString(&line, &member.pRefArray->items[i]);
                // An element that does not convert to a string still gets its line break, as an
                // empty line.
                if (KindOf(line) == VALUE_STRING) text += GetStringOrEmpty(&line);
                FreeRValue(&line);
                text += "\n";
            }
        }
        return text;
    }
    RValue shown;
    InitUndefined(shown);
    JS_ToString(&shown, value);
    std::string text = KindOf(shown) == VALUE_STRING ? GetStringOrEmpty(&shown) : "";
    FreeRValue(&shown);
    return text + "\n";
}

} // namespace

void VM_HandleUncaughtException(const HVQESException& exception)
{
    RValue value;
    if (KindOf(exception.value) != VALUE_UNSET) CopyRValueWhole(&value, &exception.value);
    else CreateStringRValue(&value, exception.message);
    int32_t exitCode = 1;
    if (JS_IsCallable(&g_UnhandledExceptionHandler)) {
        RValue result;
        InitUndefined(result);
        if (IsMethodValue(&g_UnhandledExceptionHandler)) {
            CallMethod(AsInstance(GlobalObject), AsInstance(GlobalObject), &result, g_UnhandledExceptionHandler.pObj, 1,
                       &value);
        } else {
            CallFunctionByIndex(GlobalObject, GlobalObject, &result, 1, &g_UnhandledExceptionHandler, &value);
        }
        // Raised after the handler has returned, so it covers the conversion of the result and the
        // process end, but not the handler's own run.
        RuntimeErrorsSuppressed = true;
        exitCode = RValueToInt32(&result);
        FreeRValue(&result);
    } else {
        ShowRuntimeError(UncaughtText(&value).c_str(), true);
    }
    FreeRValue(&value);
    RuntimeError_EndProcess(exitCode);
}
