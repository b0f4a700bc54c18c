#include "value/property_model.h"

#include "value/gc_barrier.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/variable_names.h"

bool ScriptUnwindPending = false;

static MethodScriptRunner ScriptRunner = nullptr;

void SetMethodScriptRunner(MethodScriptRunner runner)
{
    ScriptRunner = runner;
}

namespace {

bool IsAccessorProperty(const RValue* v)
{
    return KindOf(*v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_ACCESSOR;
}

GetOwnPropertyHook NearestGetOwn(ScriptObject* o)
{
    for (; o != nullptr; o = o->prototype)
        if (o->getOwnProperty != nullptr) return o->getOwnProperty;
    return nullptr;
}

DefineOwnPropertyHook NearestDefine(ScriptObject* o)
{
    for (; o != nullptr; o = o->prototype)
        if (o->defineOwnProperty != nullptr) return o->defineOwnProperty;
    return JS_DefineOwnProperty;
}

RValue* OwnSlot(ScriptObject* o, int32_t id)
{
    if (o->slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < o->slotCount) return &o->slots[id];
    return o->GetOrCreateProperty(id);
}

} // namespace

void JS_GetOwnProperty(ScriptObject* o, RValue* out, const char* name)
{
    InitUnset(*out);
    if (o->propertyMap == nullptr) return;
    const int32_t id = Variable_GetSlotId(name);
    if (id < 0) return;
    auto* slot = o->propertyMap->Find(static_cast<uint32_t>(id));
    if (slot != nullptr) *out = *slot->value;
}

void CallGetOwnProperty(ScriptObject* o, RValue* out, const char* name)
{
    GetOwnPropertyHook hook = NearestGetOwn(o);
    if (hook == nullptr) {
        InitUnset(*out);
        return;
    }
    hook(o, out, name);
}

uint32_t JS_GetProperty(ScriptObject* o, RValue* out, const char* name)
{
    for (ScriptObject* r = o; r != nullptr; r = r->prototype) {
        GetOwnPropertyHook hook = NearestGetOwn(r);
        if (hook == nullptr) break;
        hook(r, out, name);
        if (KindOf(*out) != VALUE_UNSET) return KindOf(*out);
    }
    InitUnset(*out);
    return VALUE_UNSET;
}

void JS_Get(ScriptObject* self, RValue* out, const char* name)
{
    RValue found;
    JS_GetProperty(self, &found, name);
    const uint32_t k = KindOf(found);
    if (k == VALUE_UNDEFINED || k == VALUE_UNSET) {
        *out = found;
        return;
    }
    if (IsAccessorProperty(&found)) {
        ScriptObject* accessor = found.pObj;
        const RValue* getter = accessor->FindOwnProperty(0);
        InitUndefined(*out);
        if (getter != nullptr && IsMethodValue(getter))
            CallMethod(AsInstance(self), AsInstance(self), out, getter->pObj, 0, nullptr);
        return;
    }
    CopyRValueWhole(out, &found);
}

int JS_DefineOwnProperty(ScriptObject* o, const char* name, RValue* v, bool throwFlag)
{
    GCOwnerScope owner(o);
    RValue current;
    CallGetOwnProperty(o, &current, name);
    const uint32_t ck = KindOf(current);
    const int reject = throwFlag ? 2 : 0;
    if (ck == VALUE_UNDEFINED || ck == VALUE_UNSET) {
        if (!o->IsExtensible()) return reject;
        const int32_t id = Variable_GetSlotId(name);
        if (id < 0) return reject;
        AssignRValue(OwnSlot(o, id), v);
        return 1;
    }
    if (KindOf(*v) == VALUE_UNSET) return 1;
    if (JS_SameValue(v, &current) && (v->flags & 7) == (current.flags & 7)) return 1;
    uint32_t storeFlags = v->flags;
    const bool currentConfigurable = (current.flags & RVF_CONFIGURABLE) != 0;
    if (!currentConfigurable) {
        if ((v->flags & RVF_CONFIGURABLE) != 0) return reject;
        if ((v->flags & RVF_ENUMERABLE) != 0 && (current.flags & RVF_ENUMERABLE) == 0) return reject;
    }
    const bool currentAccessor = IsAccessorProperty(&current);
    const bool newAccessor = IsAccessorProperty(v);
    if (currentAccessor != newAccessor) {
        if (!currentConfigurable) return reject;
        storeFlags &= ~(RVF_ENUMERABLE | RVF_CONFIGURABLE) | (current.flags & (RVF_ENUMERABLE | RVF_CONFIGURABLE));
    } else if (currentAccessor && newAccessor) {
        RaiseRuntimeError("these are both accessors i guess??");
    } else if (!currentConfigurable && (current.flags & RVF_WRITABLE) == 0) {
        if ((v->flags & RVF_WRITABLE) != 0 || !JS_SameValue(v, &current)) return reject;
    }
    VariableNameEntry entry;
    if (Variable_FindName(name, &entry)) {
        RValue* slot = OwnSlot(o, entry.id);
        AssignRValue(slot, v);
        slot->flags = storeFlags;
    } else {
        o->AddRValue(name, v, storeFlags);
    }
    return 1;
}

int CallDefineOwnProperty(ScriptObject* o, const char* name, RValue* v, bool throwFlag)
{
    return NearestDefine(o)(o, name, v, throwFlag);
}

void JS_DeleteProperty(ScriptObject* o, RValue* out, const char* name, bool strict)
{
    InitBool(*out, true);
    VariableNameEntry entry;
    int32_t id = -1;
    if (Variable_FindName(name, &entry)) id = entry.id;
    else id = Variable_FindId(name, 0);
    if (id < 0) return;
    RValue* slot = OwnSlot(o, id);
    if (KindOf(*slot) == VALUE_UNSET) return;
    if ((slot->flags & RVF_CONFIGURABLE) == 0) {
        if (strict) RaiseRuntimeError("Trying to delete a non-configurable variable in a strict mode script.");
        InitBool(*out, false);
        return;
    }
    FreeRValue(slot);
    InitUnset(*slot);
}

bool IsMethodValue(const RValue* v)
{
    return KindOf(*v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_METHOD;
}

int CallMethod(CInstance* self, CInstance* other, RValue* result, ScriptObject* methodObject, int argc, RValue* args)
{
    if (methodObject == nullptr || methodObject->objectKind != OBJECT_KIND_METHOD) return 0;
    auto* m = static_cast<MethodObject*>(methodObject);
    if (KindOf(m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj != nullptr) self = AsInstance(m->boundSelf.pObj);
    if (m->script != nullptr) {
        if (ScriptRunner == nullptr) return 0;
        return ScriptRunner(self, other, result, m, argc, args);
    }
    if (m->nativeFunction != nullptr) {
        GCOwnerScope owner(AsObject(self));
        m->nativeFunction(*result, self, other, argc, args);
    } else if (m->pointerArgFunction != nullptr) {
        GCOwnerScope owner(AsObject(self));
        RValue* small[16];
        RValue** pointers = argc <= 16 ? small : new RValue*[static_cast<size_t>(argc)];
        for (int i = 0; i < argc; ++i) pointers[i] = &args[i];
        m->pointerArgFunction(self, other, result, argc, pointers);
        if (pointers != small) delete[] pointers;
    }
    return ScriptUnwindPending ? 2 : 0;
}

MethodObject* CreateFunctionObject(TRoutine function, int32_t argCount)
{
    auto* m = new MethodObject();
    m->className = "Function";
    m->flags |= OBJ_EXTENSIBLE;
    m->getOwnProperty = JS_GetOwnProperty;
    m->deleteProperty = JS_DeleteProperty;
    m->defineOwnProperty = JS_DefineOwnProperty;
    m->nativeFunction = function;
    RValue length;
    InitReal(length, static_cast<double>(argCount));
    m->AddRValue("length", &length, 0);
    return m;
}
