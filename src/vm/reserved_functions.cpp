/*
 * Implements the reserved built-in functions that scripts use for construction, self, other and
 * global, exceptions, type tests and error reports. The functions share one signature, give their
 * answer through result, and release its old value before replacing it. Construction from a script
 * id goes through ScriptOfId and MethodForScript, and the exception functions hand their work to
 * the VM's try records and pending exception. A single table ties names to functions, some under
 * several names, and RegisterInternalFunctions adds it as a whole.
 */
#include "vm/reserved_functions.h"

#include <cstring>
#include <string>

#include "core/debug_console.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/gc_barrier.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/debug_lines.h"
#include "vm/instance_access.h"
#include "vm/script.h"
#include "vm/struct_literal.h"
#include "vm/vm_context.h"
#include "vm/vm_exception.h"

namespace {

#define ZK_RESERVED(name)                                                                                      \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

constexpr size_t kScriptPrefixLength = 11;  // "qes_Script_"

// A null object is accepted and gives a value of object kind with a null pointer, which is what
// F_NullObject returns. F_Null gives the separate null kind.
void SetObject(RValue& result, ScriptObject* object)
{
    FreeRValue(&result);
    result.pObj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

void SetBool(RValue& result, bool b)
{
    FreeRValue(&result);
    InitBool(result, b);
}

// VALUE_REF is left out, although F_TypeOf answers "number" for it, so a reference does not pass
// as a script id in F_NewQESObject.
bool IsNumberKind(uint32_t k)
{
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// Takes a script id or a plain script index: FUNCTION_ID_SCRIPT_BASE + 3 and 3 both give script 3,
// and a number out of range gives null. Callers for which a small number must not mean a script
// test against the base first.
CScript* ScriptOfId(int32_t id)
{
    const int32_t n = id >= FUNCTION_ID_SCRIPT_BASE ? id - FUNCTION_ID_SCRIPT_BASE : id;
    return (n >= 0 && n < Script_Main_number) ? g_ppScripts[n] : nullptr;
}

// A method for a script with no bound self, as the `method` built-in makes it.
MethodObject* MethodForScript(CScript* script)
{
    auto* m = new MethodObject();
    m->className = "method";
    ScriptObject* proto = script->code != nullptr ? Code_PrototypeOf(script->code, script->name) : nullptr;
    // Without a prototype from the script's code, the method gets a fresh one named after the
    // script.
    if (proto == nullptr) {
        proto = CreatePrototypeObject();
        proto->className = script->name;
    }
    m->constructorPrototype = proto;
    GCWriteBarrier(m, proto);
    m->name = script->name;
    // The top bit of codeIndex marks a constructor script. F_NewQESObject refuses a method that
    // lacks the flag set here.
    if (script->codeIndex & 0x80000000u) m->flags |= OBJ_CONSTRUCTOR;
    m->script = script;
    return m;
}

// The text of a value as the value printer writes it.
std::string TextOf(const RValue* value)
{
    ValueText text;
    return text.Append(value);
}

ZK_RESERVED(F_NewQESObject)
{
    // The object is made before the constructor is examined, so result already holds it on the
    // error paths below.
    NewPlainObject(&result);
    ScriptObject* created = result.pObj;
    if (argc < 1) {
        RaiseRuntimeError("Trying to construct something that isn't a function");
        return;
    }
    const uint32_t k = KindOf(args[0]);
    if (k == VALUE_UNSET) {
        ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    ScriptObject* constructor = nullptr;
    if (k == VALUE_OBJECT) {
        constructor = args[0].pObj;
    } else if (IsNumberKind(k)) {
        const int32_t id = HVGetInt32(args, 0);
        // A number below the script base leaves script null, and so ends in the "isn't a function"
        // error.
        CScript* script = id >= FUNCTION_ID_SCRIPT_BASE ? ScriptOfId(id) : nullptr;
        if (script != nullptr && script->name != nullptr && GlobalObject != nullptr) {
            const char* name = script->name;
            // The global member is looked up without the prefix: "qes_Script_Foo" becomes "Foo". A
            // name that is nothing but the prefix stays whole, since the rest would be empty.
            if (std::strlen(name) > kScriptPrefixLength && std::strncmp(name, "qes_Script_", kScriptPrefixLength) == 0)
                name += kScriptPrefixLength;
            RValue member;
            JS_GetOwnProperty(GlobalObject, &member, name);
            // An object already stored under the name is used as it is, and must pass the method
            // test below. Otherwise the new method is stored there, so the next construction finds
            // the same one and its prototype.
            if (KindOf(member) == VALUE_OBJECT && member.pObj != nullptr) {
                constructor = member.pObj;
            } else {
                constructor = MethodForScript(script);
                GlobalObject->AddObject(name, constructor, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
            }
        }
    }
    if (constructor == nullptr || constructor->objectKind != OBJECT_KIND_METHOD) {
        RaiseRuntimeError("Trying to construct something that isn't a function");
        return;
    }
    auto* m = static_cast<MethodObject*>(constructor);
    // The prototype and class name are set before the constructor's code runs, so that code
    // already sees a linked object.
    created->prototype = m->constructorPrototype;
    if (created->prototype != nullptr) GCWriteBarrier(created, created->prototype);
    if (m->script != nullptr) {
        const char* scriptName = static_cast<CScript*>(m->script)->name;
        created->className = scriptName;
        if (m->constructorPrototype != nullptr) m->constructorPrototype->className = scriptName;
    }
    // This test comes after the linking, so a refusal skips only the constructor's code and leaves
    // result with a linked and named object.
    if ((m->flags & OBJ_CONSTRUCTOR) == 0) {
        RaiseRuntimeError("target function for 'new' must be a constructor");
        return;
    }
    RValue discarded;
    InitUndefined(discarded);
    GCOwnerScope owner(created);
    // The new object runs as self and the caller's self becomes other. The constructor itself is
    // dropped from the list: arguments (constructor, 5, 6) arrive as two arguments, 5 and 6. The
    // return value is thrown away so that result remains the new object.
    CallMethod(AsInstance(created), self, &discarded, m, argc - 1, args + 1);
    FreeRValue(&discarded);
}

ZK_RESERVED(F_NewQESArray)
{
    RefArray* array = CreateRefArray();
    GCOwnerScope owner(array);
    // Arguments are pushed in order, so their positions become the element indices, and a call
    // without arguments gives an empty array.
    for (int i = 0; i < argc; ++i) array->Push(&args[i]);
    FreeRValue(&result);
    CreateArrayRValue(&result, array);
}

ZK_RESERVED(F_This)
{
    SetObject(result, AsObject(self));
}

ZK_RESERVED(F_Global)
{
    SetObject(result, GlobalObject);
}

ZK_RESERVED(F_TryHook)
{
    VMExecContext* ctx = g_CurrentContext;
    // Without a running context, both numbers and the argument base there is nothing to record,
    // and no try record is pushed.
    if (ctx == nullptr || argc < 2 || g_BuiltinCallArgs == nullptr) return;
    // The last value is the address just past this call's own arguments, counted at 16 for each:
    // two arguments give an offset of 32.
    VM_PushTryRecord(ctx, HVGetInt32(args, 0), HVGetInt32(args, 1), g_BuiltinCallArgs + 16 * argc);
}

ZK_RESERVED(F_TryUnhook)
{
    VM_PopTryRecord(g_CurrentContext);
}

ZK_RESERVED(F_Throw)
{
    RValue undefined;
    // A throw without an argument still throws, with undefined as its value.
    InitUndefined(undefined);
    ThrowScriptValue(argc > 0 ? &args[0] : &undefined);
}

ZK_RESERVED(F_FinishCatch)
{
    VM_FinishCatch();
}

ZK_RESERVED(F_FinishFinally)
{
    // When this returns false, result is left untouched. Otherwise it receives a copy of the
    // pending exception, which itself stays in place.
    if (!VM_FinishFinally()) return;
    FreeRValue(&result);
    CopyRValueWhole(&result, &g_PendingException);
}

ZK_RESERVED(F_Print)
{
    // The text is passed as data to a fixed format, so a percent sign in it prints as it stands.
    // F_Fail does the same.
    if (argc > 0) MainConsole->Output("%s", TextOf(&args[0]).c_str());
}

ZK_RESERVED(F_Fail)
{
    RaiseRuntimeError("%s", argc > 0 ? TextOf(&args[0]).c_str() : "");
}

ZK_RESERVED(F_TypeOf)
{
    const char* name = "undefined";
    if (argc > 0) {
        // The answers follow JavaScript's typeof: null counts as "object", a method value as
        // "function", and an unset value as "undefined", where most operations here would raise a
        // reference error. A kind without a case gives "[[unknown]]".
        switch (KindOf(args[0])) {
        case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: case VALUE_REF: name = "number"; break;
        case VALUE_STRING: name = "string"; break;
        case VALUE_UNDEFINED: case VALUE_UNSET: name = "undefined"; break;
        case VALUE_OBJECT: name = IsMethodValue(&args[0]) ? "function" : "object"; break;
        case VALUE_NULL: name = "object"; break;
        case VALUE_BOOL: name = "boolean"; break;
        default: name = "[[unknown]]"; break;
        }
    }
    FreeRValue(&result);
    CreateStringRValue(&result, name);
}

// Unlike F_NewQESObject, this makes no object itself: the method's constructHook fills result from
// the arguments after the first. An unset first argument is a reference error, while a number, a
// null object or no argument reaches the last error.
ZK_RESERVED(F_New)
{
    if (argc >= 1 && KindOf(args[0]) == VALUE_OBJECT && args[0].pObj != nullptr) {
        ScriptObject* target = args[0].pObj;
        if (target->objectKind != OBJECT_KIND_METHOD) {
            RaiseRuntimeError("Trying to construct something that isn't a function");
            return;
        }
        auto* m = static_cast<MethodObject*>(target);
        if (m->constructHook == nullptr) {
            RaiseRuntimeError("Trying to construct something that does not have a constructor");
            return;
        }
        GCOwnerScope owner(m);
        FreeRValue(&result);
        m->constructHook(&result, m, other, argc - 1, args + 1);
        return;
    }
    if (argc >= 1 && KindOf(args[0]) == VALUE_UNSET) {
        ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    RaiseRuntimeError("Trying to construct something which isn't an object");
}

ZK_RESERVED(F_Delete)
{
    if (argc > 0) {
        // Releases the value in the argument slot and then marks the slot undefined, so that the
        // list does not keep a value already released.
        FreeRValue(&args[0]);
        InitUndefined(args[0]);
    }
    FreeRValue(&result);
    InitUndefined(result);
}

ZK_RESERVED(F_ExceptionUnhandledHandler)
{
    RValue handler;
    InitUndefined(handler);
    if (argc > 0) {
        const uint32_t k = KindOf(args[0]);
        if (k == VALUE_REAL || k == VALUE_BOOL) {
            const int32_t id = HVGetInt32(args, 0);
            // The built-in table is tried first, then the scripts from their base upward. An id
            // that falls in neither range is an error, and the installed handler stays as it was.
            if (id >= 0 && id < BuiltinFunctionCount) {
                MethodObject* f = CreateFunctionObject(BuiltinFunctions[id].function, BuiltinFunctions[id].argCount);
                handler.pObj = f;
                handler.kind = VALUE_OBJECT;
            } else if (CScript* script = id >= FUNCTION_ID_SCRIPT_BASE ? ScriptOfId(id) : nullptr) {
                handler.pObj = MethodForScript(script);
                handler.kind = VALUE_OBJECT;
            } else {
                RaiseRuntimeError("attempting to call invalid function with script index %d", id);
                return;
            }
        } else if (k != VALUE_UNDEFINED && !JS_IsCallable(&args[0])) {
            RaiseRuntimeError("argument needs to be callable");
            return;
        } else {
            CopyRValueWhole(&handler, &args[0]);
        }
    }
    // The old handler leaves the container before the new one enters. In the other order,
    // installing the same object again would add it and then take it straight out.
    if (KindOf(g_UnhandledExceptionHandler) == VALUE_OBJECT && g_UnhandledExceptionHandler.pObj != nullptr)
        RemoveFromObjectContainer(g_UnhandledExceptionHandler.pObj);
    if (KindOf(handler) == VALUE_OBJECT && handler.pObj != nullptr && TheObjectContainer != nullptr) {
        AddToObjectContainer(handler.pObj);
        GCWriteBarrier(TheObjectContainer, handler.pObj);
    }
    FreeRValue(&result);
    // The old handler moves into result without a copy, so it is not released here, and a script
    // can keep it and install it again later.
    result = g_UnhandledExceptionHandler;
    g_UnhandledExceptionHandler = handler;
}

ZK_RESERVED(F_InstanceOf)
{
    // False is written first so that the early returns below leave a proper boolean. The
    // constructor is the first argument and the tested value the second, the reverse of how
    // instanceof reads in a script.
    SetBool(result, false);
    if (argc < 2) return;
    RValue& constructor = args[0];
    RValue& value = args[1];
    if (KindOf(value) == VALUE_UNSET) {
        ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (KindOf(constructor) == VALUE_UNSET) {
        ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    if (KindOf(constructor) != VALUE_OBJECT) {
        RaiseRuntimeError("Trying to look for instances of something which isn't an object");
        return;
    }
    // A null constructor object is no error and answers false.
    if (constructor.pObj == nullptr) return;
    if (constructor.pObj->objectKind != OBJECT_KIND_METHOD) {
        RaiseRuntimeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* m = static_cast<MethodObject*>(constructor.pObj);
    if (m->hasInstance == nullptr) {
        RaiseRuntimeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The hook answers 1 for an instance and 2 for a left-hand value that is not an object; other
    // answers count as false.
    const int answer = m->hasInstance(m, &value);
    if (answer == 2) {
        RaiseRuntimeError("Left-hand side of instanceof is not an object");
        return;
    }
    SetBool(result, answer == 1);
}

ZK_RESERVED(F_Null)
{
    FreeRValue(&result);
    InitNull(result);
}

ZK_RESERVED(F_NullObject)
{
    SetObject(result, nullptr);
}

ZK_RESERVED(F_Other)
{
    SetObject(result, AsObject(other));
}

ZK_RESERVED(F_GetInstance)
{
    // Without an argument the target is -4, which Instances_Denoted does not resolve itself but
    // hands to firstOfAny. When nothing is found, result is an object value with a null pointer.
    SetObject(result, Instances_Denoted(argc > 0 ? HVGetInt32(args, 0) : -4, AsObject(self), AsObject(other)));
}

ZK_RESERVED(F_NewProperty)
{
    ScriptObject* accessor = AllocScriptObject(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
    for (int32_t slot = 0; slot < 2; ++slot) {
        const int arg = slot == 0 ? 1 : 0;  // (setter, getter): the getter goes to slot 0
        // An argument that is missing or not an object leaves its slot uncreated, so an accessor
        // can have a getter alone, a setter alone or neither.
        if (arg >= argc || KindOf(args[arg]) != VALUE_OBJECT || args[arg].pObj == nullptr) continue;
        RValue* s = accessor->GetOrCreateProperty(slot);
        s->pObj = args[arg].pObj;
        s->flags = 0;
        s->kind = VALUE_ACCESSOR;
        GCWriteBarrier(accessor, args[arg].pObj);
    }
    SetObject(result, accessor);
}

ZK_RESERVED(F_CopyStatic)
{
    // Puts the script's statics behind the prototype of self, so a lookup goes from self to its
    // prototype and then to the statics. The link is made on the prototype, so other structs that
    // share it see the statics too.
    if (argc < 1 || self == nullptr) return;
    CScript* script = ScriptOfId(HVGetInt32(args, 0));
    if (script == nullptr || script->code == nullptr) return;
    ScriptObject* proto = AsObject(self)->prototype;
    if (proto == nullptr) return;
    // The static struct is made on first use: the first construction links
    // it before the constructor's static initialisation fills it.
    ScriptObject* statics = Code_StaticObjectOf(script->code);
    // A constructor's structs have its statics as their prototype already:
    // linking that object to itself would make the chain endless.
    if (statics == proto) return;
    proto->prototype = statics;
    GCWriteBarrier(proto, statics);
}

// The functions defined here do not rely on the number in their entry but test argc themselves:
// "@@NewProperty@@" has 0, yet it reads up to two arguments.
const BuiltinEntry kReserved[] = {
    {"@@NewQESObject@@", F_NewQESObject, 0},
    {"@@NewQESArray@@", F_NewQESArray, 0},
    {"@@This@@", F_This, 0},
    {"@@Global@@", F_Global, 0},
    {"@@try_hook@@", F_TryHook, 2},
    {"@@try_unhook@@", F_TryUnhook, 0},
    {"@@throw@@", F_Throw, 1},
    {"@@finish_catch@@", F_FinishCatch, 0},
    {"@@finish_finally@@", F_FinishFinally, 0},
    {"$PRINT", F_Print, 1},
    {"$FAIL", F_Fail, 1},
    {"$ERROR", F_Fail, 1},
    {"ERROR", F_Fail, 1},
    {"testFailed", F_Fail, 1},
    {"@@typeof@@", F_TypeOf, 1},
    {"@@new@@", F_New, 1},
    {"@@delete@@", F_Delete, 1},
    {"exception_unhandled_handler", F_ExceptionUnhandledHandler, 1},
    {"@@instanceof@@", F_InstanceOf, 2},
    {"@@Null@@", F_Null, 0},
    {"@@NullObject@@", F_NullObject, 0},
    {"@@Other@@", F_Other, 0},
    {"@@GetInstance@@", F_GetInstance, 1},
    {"@@GlobalScope@@", F_Global, 0},
    {"@@NewObject@@", StructLiteral_Routine(), 0},
    {"@@NewProperty@@", F_NewProperty, 0},
    {"@@CopyStatic@@", F_CopyStatic, 1},
};

} // namespace

void RegisterInternalFunctions()
{
    AddBuiltinFunctions(kReserved);
}

void RegisterDebugCallstackFunction()
{
    AddBuiltinFunction("debug_get_callstack", F_debug_get_callstack, 0);
}
