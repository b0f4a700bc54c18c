#include "vm/method_call.h"

#include <algorithm>
#include <vector>

#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/object_free.h"
#include "value/property_model.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/script.h"
#include "vm/vm_exec.h"
#include "vm/vm_locals.h"

namespace {

// The largest argument count a call instruction carries; a larger "length"
// pads no further.
constexpr int32_t kMaxArguments = 0xFFFF;

// The method's "length" property when it is a number above argc, else argc.
int32_t PaddedCount(MethodObject* method, int32_t argc)
{
    VariableNameEntry entry;
    const int32_t id = Variable_FindName("length", &entry) ? entry.id : Variable_FindId("length", 0);
    const RValue* length = id >= 0 ? method->FindOwnProperty(id) : nullptr;
    if (length == nullptr) return argc;
    double wanted = 0;
    switch (KindOf(*length)) {
    case VALUE_REAL: wanted = length->val; break;
    case VALUE_INT32: wanted = length->v32; break;
    case VALUE_INT64: wanted = static_cast<double>(length->v64); break;
    default: return argc;
    }
    if (!(wanted > argc)) return argc;
    return static_cast<int32_t>(std::min(wanted, static_cast<double>(std::max(argc, kMaxArguments))));
}

// Runs the script code of a method for CallMethod (kind Method: arguments
// padded to the method's "length", the Locals object kept by code flags 1
// and 2) or for an accessor (no padding, kept by code flag 2 only).
int RunMethodScript(CInstance* self, CInstance* other, RValue* result, MethodObject* method, int argc, RValue* args,
                    MethodCallKind kind)
{
    auto* script = static_cast<CScript*>(method->script);
    CCode* code = script != nullptr ? script->code : nullptr;
    if (code == nullptr) return 0;
    argc = std::max(argc, 0);

    const uint32_t keepFlags = kind == MethodCallKind::Method ? (CODE_FLAG_ARGUMENTS | CODE_FLAG_KEEP_LOCALS)
                                                              : CODE_FLAG_KEEP_LOCALS;
    struct LocalsOwner {
        ScriptObject* locals;
        bool keep;
        ~LocalsOwner()
        {
            if (!keep) MethodLocals_Free(locals);
        }
    } owner{MethodLocals_Create(method, code, argc, args), (code->m_flags & keepFlags) != 0};

    const int32_t count = kind == MethodCallKind::Method ? PaddedCount(method, argc) : argc;
    if (count == argc) {
        ExecuteCode(code, AsObject(self), AsObject(other), result, owner.locals, argc, args);
        return ScriptUnwindPending ? 2 : 0;
    }
    // The padded list starts as a view of the caller's arguments; the code's
    // stores into them come back to the caller, the padding is released.
    std::vector<RValue> padded(static_cast<size_t>(count));
    std::copy(args, args + argc, padded.begin());
    for (int32_t i = argc; i < count; ++i) InitUndefined(padded[static_cast<size_t>(i)]);
    ExecuteCode(code, AsObject(self), AsObject(other), result, owner.locals, count, padded.data());
    if (ScriptUnwindPending) return 2;
    std::copy(padded.begin(), padded.begin() + argc, args);
    for (int32_t i = argc; i < count; ++i) FreeRValue(&padded[static_cast<size_t>(i)]);
    return 0;
}

const bool g_MethodRunnerInstalled = (SetMethodScriptRunner(RunMethodScript), true);

} // namespace

ScriptObject* MethodLocals_Create(MethodObject* method, CCode* code, int32_t argc, const RValue* args)
{
    ScriptObject* locals = AllocScriptObject(std::max(g_VMLocalsCapacity, 1), VALUE_UNSET, OBJECT_KIND_STRUCT);
    locals->className = "Locals";
    locals->linkB = KindOf(method->staticStruct) == VALUE_OBJECT ? method->staticStruct.pObj : nullptr;
    if ((code->m_flags & CODE_FLAG_ARGUMENTS) != 0) {
        GCOwnerScope ownerScope(locals);
        RValue arguments;
        MakeArgumentsObject(&arguments, method, argc, const_cast<RValue*>(args));
        RValue* slot = locals->GetOrCreateProperty(0);
        FreeRValue(slot);
        *slot = arguments;
        GCWriteBarrier(locals, arguments.pObj);
    }
    return locals;
}

void MethodLocals_Free(ScriptObject* locals)
{
    if (locals == nullptr) return;
    GCRemoveFromEntrySets(locals);
    FreeScriptObject(locals, false);
}
