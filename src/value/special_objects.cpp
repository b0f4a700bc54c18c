// Plain objects, function objects without code, constructors and instanceof,
// property descriptors, native accessors, and the error and arguments objects.
#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "value/gc_barrier.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

// Null until SetCallstackTextSource installs a source; MakeErrorObject then stores an empty
// callstack text. The text a source returns belongs to the caller, which hands it to
// MemoryManager::Free.
CallstackTextSource CallstackText = nullptr;

void UseDefaultHooks(ScriptObject* o)
{
    o->propertyHooks = HOOKS_DEFAULT;
}

// Writes the flags into the caller's own value before defining it, so callers pass a local they
// can afford to have changed. The false asks the define hook not to throw.
void DefineWithFlags(ScriptObject* o, const char* name, RValue* value, uint32_t flags)
{
    value->flags = flags;
    CallDefineOwnProperty(o, name, value, false);
}

void DefineBool(ScriptObject* o, const char* name, bool b)
{
    RValue v;
    InitBool(v, b);
    DefineWithFlags(o, name, &v, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
}

// Works on a local copy because DefineWithFlags overwrites the flags of the value it is given, and
// the source is const.
void DefineCopy(ScriptObject* o, const char* name, const RValue* source)
{
    RValue v = *source;
    DefineWithFlags(o, name, &v, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
}

// A getter or setter of a descriptor: callable or undefined.
bool ValidAccessorPart(const RValue& v)
{
    return KindOf(v) == VALUE_UNDEFINED || JS_IsCallable(&v);
}

// Stores the function under slot 0 (getter) or slot 1 (setter) without releasing what the slot
// held, so it suits a newly made accessor. The fields are written directly, hence the explicit
// write barrier.
void StoreAccessorPart(ScriptObject* accessor, int32_t slot, ScriptObject* function)
{
    RValue* s = accessor->GetOrCreateProperty(slot);
    s->pObj = function;
    s->flags = 0;
    s->kind = VALUE_ACCESSOR;
    GCWriteBarrier(accessor, function);
}

// An accessor object (two slots, object kind 2).
ScriptObject* NewAccessorObject()
{
    return AllocScriptObject(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
}

// Accepts both kinds because a function read from a script's descriptor arrives as VALUE_OBJECT,
// while one read back from an accessor's slot has the kind VALUE_ACCESSOR that StoreAccessorPart
// gave it.
ScriptObject* ObjectOrNull(const RValue& v)
{
    const uint32_t k = KindOf(v);
    return (k == VALUE_OBJECT || k == VALUE_ACCESSOR) ? v.pObj : nullptr;
}

// Own-property read of an arguments object: a decimal name is looked up in the elements object
// held under slot 1, and any other name, or an index past the elements, goes to the default read.
void ArgumentsGetOwnProperty(ScriptObject* o, RValue* out, const char* name)
{
    const RValue* held = o->FindOwnProperty(1);
    ScriptObject* elements = held != nullptr && KindOf(*held) == VALUE_OBJECT ? held->pObj : nullptr;
    int64_t index = -1;
    if (name != nullptr && *name != '\0') {
        index = 0;
        // Builds the index digit by digit, "12" giving 1 and then 12. One non-digit makes it -1,
        // which ends the loop. The bound is tested before multiplying, so the 64-bit index cannot
        // overflow however long the name is.
        for (const char* c = name; *c != '\0' && index >= 0; ++c) {
            if (*c < '0' || *c > '9' || index > 0x7FFFFFFF) index = -1;
            else index = index * 10 + (*c - '0');
        }
    }
    if (elements != nullptr && elements->slots != nullptr && index >= 0 && index < elements->slotCount) {
        *out = elements->slots[index];
        return;
    }
    JS_GetOwnProperty(o, out, name);
}

// Releases the old result first, since MakeErrorObject writes a new object over it without freeing
// anything.
void ErrorConstructor(const char* name, RValue& result, int argc, RValue* args)
{
    FreeRValue(&result);
    MakeErrorObject(name, &result, argc, args);
}

} // namespace

// Indexed by an object's propertyHooks byte, so the rows must stay in the order of the
// PropertyHookSet values: none, read, default, arguments.
const PropertyHooks PropertyHookSets[PROPERTY_HOOK_SET_COUNT] = {
    {nullptr, nullptr, nullptr},
    {JS_GetOwnProperty, nullptr, nullptr},
    {JS_GetOwnProperty, JS_DeleteProperty, JS_DefineOwnProperty},
    {ArgumentsGetOwnProperty, JS_DeleteProperty, JS_DefineOwnProperty},
};

void SetCallstackTextSource(CallstackTextSource source)
{
    CallstackText = source;
}

// Overwrites all of out without releasing its former value; a caller whose out may hold something
// must free it first.
void NewPlainObject(RValue* out)
{
    ScriptObject* o = AllocPlainObject();
    out->pObj = o;
    out->flags = 0;
    out->kind = VALUE_OBJECT;
}

// Like NewPlainObject, overwrites out without releasing it. The two hooks set here lead instanceof
// and construction of this object to JS_HasInstance and JS_Construct.
void NewFunctionObject(RValue* out)
{
    auto* m = new MethodObject();
    m->className = "Function";
    m->flags |= OBJ_EXTENSIBLE;
    UseDefaultHooks(m);
    m->hasInstance = JS_HasInstance;
    m->constructHook = JS_Construct;
    out->pObj = m;
    out->flags = 0;
    out->kind = VALUE_OBJECT;
}

// Returns 1 when the function's prototype object, held under slot 0, is on the value's prototype
// chain, 0 when it is not or the value is no object, and 2 when the function has no prototype
// object to compare with.
int JS_HasInstance(ScriptObject* function, RValue* value)
{
    if (KindOf(*value) != VALUE_OBJECT || value->pObj == nullptr) return 0;
    const RValue* proto = function->FindOwnProperty(0);
    if (proto == nullptr || KindOf(*proto) != VALUE_OBJECT || proto->pObj == nullptr) return 2;
    // The walk starts at the value's prototype, not at the value itself, so a function's own
    // prototype object does not count as an instance of it merely by being that object.
    for (ScriptObject* p = value->pObj->prototype; p != nullptr; p = p->prototype)
        if (p == proto->pObj) return 1;
    return 0;
}

// Leaves a new object in out in every case. For a method, the object's prototype is replaced by
// the one under the method's slot 0, or by null when that is no object; the script, if there is
// one, then runs with the new object as self.
void JS_Construct(RValue* out, ScriptObject* function, CInstance* other, int argc, RValue* args)
{
    NewPlainObject(out);
    if (function == nullptr || function->objectKind != OBJECT_KIND_METHOD) return;
    auto* m = static_cast<MethodObject*>(function);
    const RValue* proto = m->FindOwnProperty(0);
    out->pObj->prototype = proto != nullptr && KindOf(*proto) == VALUE_OBJECT ? proto->pObj : nullptr;
    if (out->pObj->prototype != nullptr) GCWriteBarrier(out->pObj, out->pObj->prototype);
    if (m->script == nullptr) return;
    // The script's return value goes to a scratch value and is dropped, so the result of
    // construction stays the new object whatever the script returns.
    RValue scratch;
    InitUndefined(scratch);
    CallMethod(AsInstance(out->pObj), other, &scratch, m, argc, args);
    FreeRValue(&scratch);
}

// Turns a script's descriptor object into a value whose flags are the attributes, returning 0, or
// returns 1 with out undefined when the descriptor is unusable. An accessor pair comes out as
// VALUE_OBJECT pointing to an accessor object.
int ToPropertyDescriptor(RValue* out, const RValue* descriptor)
{
    InitUndefined(*out);
    if (KindOf(*descriptor) != VALUE_OBJECT || descriptor->pObj == nullptr) return 1;
    ScriptObject* d = descriptor->pObj;
    uint32_t flags = 0;
    RValue v;
    if (JS_HasProperty(d, "value")) {
        JS_Get(d, out, "value");
        out->flags = 0;
    }
    const struct {
        const char* name;
        uint32_t flag;
    } attributes[] = {{"enumerable", RVF_ENUMERABLE}, {"configurable", RVF_CONFIGURABLE}, {"writable", RVF_WRITABLE}};
    // An attribute the descriptor lacks leaves its flag clear: {value: 5, enumerable: true} yields
    // 5 with RVF_ENUMERABLE alone.
    for (const auto& a : attributes) {
        if (!JS_HasProperty(d, a.name)) continue;
        JS_Get(d, &v, a.name);
        if (JS_ToBoolean(&v)) flags |= a.flag;
        FreeRValue(&v);
    }
    const bool hasGet = JS_HasProperty(d, "get");
    const bool hasSet = JS_HasProperty(d, "set");
    if (hasGet || hasSet) {
        RValue getter, setter;
        InitUndefined(getter);
        InitUndefined(setter);
        if (hasGet) JS_Get(d, &getter, "get");
        if (hasSet) JS_Get(d, &setter, "set");
        // A getter or setter excludes "value" and "writable", even when those are present but
        // undefined or false.
        const bool valid = ValidAccessorPart(getter) && ValidAccessorPart(setter) && !JS_HasProperty(d, "value") &&
                           !JS_HasProperty(d, "writable");
        if (!valid) {
            FreeRValue(&getter);
            FreeRValue(&setter);
            // out may already hold the "value" read above, which has to be released before it is
            // reset.
            FreeRValue(out);
            InitUndefined(*out);
            return 1;
        }
        FreeRValue(out);
        ScriptObject* accessor = NewAccessorObject();
        // An undefined part is not stored, so {get: f, set: undefined} fills slot 0 only.
        if (ScriptObject* g = ObjectOrNull(getter)) StoreAccessorPart(accessor, 0, g);
        if (ScriptObject* s = ObjectOrNull(setter)) StoreAccessorPart(accessor, 1, s);
        FreeRValue(&getter);
        FreeRValue(&setter);
        out->pObj = accessor;
        out->kind = VALUE_OBJECT;
    }
    // Set last, because reading "value" cleared the flags and the accessor branch does not write
    // them.
    out->flags = flags;
    return 0;
}

// The reverse of ToPropertyDescriptor: undefined or unset gives undefined, an accessor gives get
// and set, and anything else gives value and writable. Both forms end with enumerable and
// configurable.
void FromPropertyDescriptor(RValue* out, const RValue* value)
{
    if (KindOf(*value) == VALUE_UNDEFINED || KindOf(*value) == VALUE_UNSET) {
        InitUndefined(*out);
        return;
    }
    NewPlainObject(out);
    ScriptObject* d = out->pObj;
    GCOwnerScope owner(d);
    if (IsAccessorProperty(value)) {
        for (int32_t slot = 0; slot < 2; ++slot) {
            const RValue* part = value->pObj->FindOwnProperty(slot);
            RValue v;
            InitUndefined(v);
            // A missing part is still defined, as undefined. One that is present changes from
            // VALUE_ACCESSOR to VALUE_OBJECT, so that scripts see an ordinary function object.
            if (part != nullptr && KindOf(*part) != VALUE_UNSET && ObjectOrNull(*part) != nullptr) {
                v.pObj = part->pObj;
                v.kind = VALUE_OBJECT;
            }
            DefineCopy(d, slot == 0 ? "get" : "set", &v);
        }
    } else {
        RValue v = *value;
        v.flags = 0;
        DefineCopy(d, "value", &v);
        DefineBool(d, "writable", (value->flags & RVF_WRITABLE) != 0);
    }
    DefineBool(d, "enumerable", (value->flags & RVF_ENUMERABLE) != 0);
    DefineBool(d, "configurable", (value->flags & RVF_CONFIGURABLE) != 0);
}

// Wraps both routines in function objects, so a native property has the same slot layout as an
// accessor built from a script's descriptor.
ScriptObject* MakeNativeAccessor(TRoutine getter, TRoutine setter)
{
    ScriptObject* accessor = NewAccessorObject();
    StoreAccessorPart(accessor, 0, CreateFunctionObject(getter, 0));
    StoreAccessorPart(accessor, 1, CreateFunctionObject(setter, 0));
    return accessor;
}

// Builds the error with message, name and callstack members. Without an argument, or when the
// conversion does not give a string, the message is empty.
void MakeErrorObject(const char* errorName, RValue* out, int argc, RValue* args)
{
    RValue message;
    InitUndefined(message);
    if (argc >= 1) JS_ToString(&message, &args[0]);
    NewPlainObject(out);
    ScriptObject* error = out->pObj;
    error->className = "Error";
    error->prototype = nullptr;
    GCOwnerScope owner(error);
    error->AddString("message", KindOf(message) == VALUE_STRING ? GetStringOrEmpty(&message) : "");
    FreeRValue(&message);
    error->AddString("name", errorName);
    char* stack = CallstackText != nullptr ? CallstackText() : nullptr;
    error->AddString("callstack", stack != nullptr ? stack : "");
    MemoryManager::Free(stack);

    // The companion's "constructor" refers back to the error, and the error holds the companion
    // under slot 0, the slot JS_HasInstance and JS_Construct read a prototype from.
    RValue companion;
    NewPlainObject(&companion);
    RValue back = *out;
    back.flags = RVF_CONFIGURABLE | RVF_WRITABLE;
    companion.pObj->AddRValue("constructor", &back, RVF_CONFIGURABLE | RVF_WRITABLE);
    RValue* slot0 = error->GetOrCreateProperty(0);
    FreeRValue(slot0);
    slot0->pObj = companion.pObj;
    slot0->kind = VALUE_OBJECT;
    slot0->flags = RVF_CONFIGURABLE | RVF_WRITABLE;
    GCWriteBarrier(error, companion.pObj);
}

// The arguments go into a separate elements object under slot 1, where ArgumentsGetOwnProperty
// finds them; "length" and "callee" are ordinary members of the outer object.
void MakeArgumentsObject(RValue* out, ScriptObject* function, int argc, RValue* args)
{
    NewPlainObject(out);
    ScriptObject* o = out->pObj;
    o->className = "Arguments";
    o->propertyHooks = HOOKS_ARGUMENTS;
    GCOwnerScope owner(o);
    RValue length;
    InitReal(length, argc);
    o->AddRValue("length", &length, RVF_CONFIGURABLE | RVF_WRITABLE);

    int32_t declared = 0;
    if (function != nullptr) {
        RValue declaredLength;
        JS_GetOwnProperty(function, &declaredLength, "length");
        if (KindOf(declaredLength) == VALUE_REAL) declared = static_cast<int32_t>(declaredLength.val);
    }
    // Room for the declared parameters too: a function of length 3 called with 1 argument gets 3
    // elements, the last two undefined, while "length" stays 1. The 0 guards against negative
    // counts.
    const int32_t count = std::max(std::max(argc, declared), 0);
    ScriptObject* elements = AllocScriptObject(count, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    elements->AllocSlots(count, VALUE_UNDEFINED);
    {
        GCOwnerScope elementOwner(elements);
        for (int32_t i = 0; i < argc; ++i) {
            CopyRValueWhole(&elements->slots[i], &args[i]);
            elements->slots[i].flags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
        }
    }
    RValue* slot1 = o->GetOrCreateProperty(1);
    slot1->pObj = elements;
    slot1->kind = VALUE_OBJECT;
    slot1->flags = 0;
    // The slot was written directly, so the collector is told here that the outer object now
    // refers to the elements.
    GCWriteBarrier(o, elements);
    if (function != nullptr) {
        RValue callee;
        callee.pObj = function;
        callee.kind = VALUE_OBJECT;
        DefineWithFlags(o, "callee", &callee, RVF_CONFIGURABLE | RVF_WRITABLE);
    }
}

// This and the constructors below ignore both instances and differ only in the text stored as
// "name"; the class name is "Error" for them all.
void Error_RangeError(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ErrorConstructor("RangeError", result, argc, args);
}

void Error_ReferenceError(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ErrorConstructor("ReferenceError", result, argc, args);
}

void Error_SyntaxError(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ErrorConstructor("SyntaxError", result, argc, args);
}

void Error_TypeError(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ErrorConstructor("TypeError", result, argc, args);
}

void Error_URIError(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ErrorConstructor("URIError", result, argc, args);
}
