// Script built-ins: existence and name of a function id, and calls of a
// built-in or script by id with the arguments given or spread from an array.
// Function ids below 100000 name built-ins, 100000 + i script i.
#include <algorithm>
#include <vector>

#include "lib/builtin_support.h"
#include "lib/type_builtins.h"
#include "resource/resource_builtins.h"
#include "value/arg_fetchers.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

bool IsBuiltinId(int32_t id)
{
    return id >= 0 && id < FUNCTION_ID_SCRIPT_BASE && id < BuiltinFunctionCount;
}

// Arguments copied (references taken) for one call, released when the call
// ends, also when a script error unwinds through it. A built-in reads as many
// arguments as it was registered with, so the array holds at least that many
// (the missing ones undefined) and never lets it read past its end.
class CallArguments {
public:
    CallArguments(const RValue* source, int32_t count, int32_t minimum)
        : values_(static_cast<size_t>(std::max(count, minimum)))
    {
        for (size_t i = 0; i < values_.size(); ++i) {
            if (static_cast<int32_t>(i) < count)
                CopyRValueWhole(&values_[i], &source[i]);
            else
                InitUndefined(values_[i]);
        }
    }
    ~CallArguments()
    {
        for (RValue& v : values_) FreeRValue(&v);
    }
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;

    RValue* Data() { return values_.data(); }

private:
    std::vector<RValue> values_;
};

// Calls function id with count arguments copied from source.
void CallById(RValue& result, CInstance* self, CInstance* other, int32_t id, const RValue* source, int32_t count)
{
    if (IsBuiltinId(id)) {
        const RFunction& f = BuiltinFunctions[id];
        CallArguments call(source, count, f.argCount);
        f.function(result, self, other, count, call.Data());
        return;
    }
    // Ids of 200000 and above are reduced twice: the call is handed id -
    // 100000, which the run reduces once more.
    const int32_t callId = id - FUNCTION_ID_SCRIPT_BASE;
    const int32_t index = id >= 2 * FUNCTION_ID_SCRIPT_BASE ? callId - FUNCTION_ID_SCRIPT_BASE : callId;
    if (index < 0 || index >= Script_Main_number || !g_ppScripts[index]) {
        RaiseRuntimeError("Trying to execute non-existing script.");
        return;
    }
    CallArguments call(source, count, 0);
    ScopedValue value;
    Script_Run(callId, self, other, count, &value.v, call.Data());
    SetResultCopy(result, value.v);
}

} // namespace

ZK_RESOURCE_BUILTIN(script_exists)
{
    int32_t id = HVGetInt32(args, 0);
    if (id >= FUNCTION_ID_SCRIPT_BASE) id -= FUNCTION_ID_SCRIPT_BASE;
    SetResultReal(result, id >= 0 && id < Script_Main_number && g_ppScripts[id] ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(script_get_name)
{
    if (JS_IsCallable(&args[0])) {
        // A method answers with the name it carries; an unnamed one around a
        // built-in's native function with that built-in's name; any other
        // gives no result.
        const ScriptObject* object = KindOf(args[0]) == VALUE_OBJECT ? args[0].pObj : nullptr;
        if (object && object->objectKind == OBJECT_KIND_METHOD) {
            const auto* method = static_cast<const MethodObject*>(object);
            if (method->name) {
                SetResultString(result, method->name);
            } else if (method->script == nullptr && method->nativeFunction != nullptr) {
                const int32_t id = GetMethodFunctionIndex(&args[0]);
                if (IsBuiltinId(id)) SetResultString(result, BuiltinFunctions[id].name);
            }
        }
        return;
    }
    const int32_t id = HVGetInt32(args, 0);
    if (id < 0)
        SetResultString(result, "<undefined>");
    else if (id >= FUNCTION_ID_SCRIPT_BASE)
        SetResultString(result, Script_GetName(id));
    else if (id < BuiltinFunctionCount)
        SetResultString(result, BuiltinFunctions[id].name);
    else
        SetResultString(result, "<unknown>");
}

ZK_RESOURCE_BUILTIN(script_execute)
{
    if (argc < 1) {
        RaiseRuntimeError("Trying to execute non-existing script.");
        return;
    }
    CallById(result, self, other, HVGetInt32(args, 0), args + 1, argc - 1);
}

ZK_RESOURCE_BUILTIN(script_execute_ext)
{
    if (argc < 1) {
        RaiseRuntimeError("Trying to execute non-existing script.");
        return;
    }
    const int32_t id = HVGetInt32(args, 0);
    const RValue* source = nullptr;
    bool hasSource = false;
    int32_t n = 0;
    if (argc >= 2 && KindOf(args[1]) == VALUE_ARRAY && args[1].pRefArray) {
        const RefArray* array = args[1].pRefArray;
        hasSource = true;
        source = array->items;
        n = array->items ? array->length : 0;
    }
    if (argc >= 3) {
        const int32_t offset = HVGetInt32(args, 2);
        if (offset < 0 || offset > n) {
            RaiseRuntimeError("array base offset %d is out of range 0..%d", offset, n);
            return;
        }
        if (source) source += offset;
        n -= offset;
    }
    // A negative count passes no arguments at all.
    if (argc >= 4) n = std::clamp(HVGetInt32(args, 3), 0, n);
    if (!hasSource) {
        RaiseRuntimeError("script_execute_ext : argument 2 is not an array");
        return;
    }
    CallById(result, self, other, id, source, n);
}
