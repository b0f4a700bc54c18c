#include "value/object_free.h"

#include "value/property_model.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

// The member id of "dispose" as the default get-own-property hook finds it
// (the name is given an id on first use), kept while the name tables stay
// as they were; -1 before there is a table of user names.
int32_t DisposeNameId()
{
    static uint32_t epoch = 0;
    static int32_t id = -1;
    if (id < 0 || epoch != Variable_NamesEpoch()) {
        id = Variable_GetSlotId("dispose");
        epoch = Variable_NamesEpoch();
    }
    return id;
}

void CallDisposeMember(ScriptObject* object)
{
    RValue found;
    InitUnset(found);
    for (ScriptObject* o = object; o != nullptr; o = o->prototype) {
        const GetOwnPropertyHook hook = o->GetOwnHook();
        if (hook == JS_GetOwnProperty) {
            // The default hook's lookup, without hashing the name each time.
            if (object->propertyMap == nullptr) break;
            const int32_t id = DisposeNameId();
            if (id < 0) break;
            if (const auto* slot = object->propertyMap->Find(static_cast<uint32_t>(id))) found = *slot->value;
            break;
        }
        if (hook != nullptr) {
            hook(object, &found, "dispose");
            break;
        }
    }
    if (KindOf(found) == VALUE_UNSET && object->prototype != nullptr)
        JS_GetProperty(object->prototype, &found, "dispose");
    if (IsMethodValue(&found)) {
        RValue result;
        InitUndefined(result);
        CallMethod(AsInstance(object), AsInstance(object), &result, found.pObj, 0, nullptr);
        FreeRValue(&result);
    }
}

} // namespace

void FreeScriptObject(ScriptObject* object, bool deferred)
{
    if (object->objectKind == OBJECT_KIND_METHOD) {
        ObjectSlotTable_Release(object);
        object->handle = -1;
        object->PreFree();
        delete object;
        return;
    }
    if (object->handle >= 0) {
        ObjectSlotTable_Release(object);
        object->handle = -1;
    }
    object->generation = 0;
    if (object->objectKind == OBJECT_KIND_STRUCT && object->slots == nullptr) CallDisposeMember(object);
    object->className = nullptr;
    object->prototype = nullptr;
    object->flags = OBJ_EXTENSIBLE;
    const int32_t kind = object->objectKind;
    object->Free(deferred);
    if (IsPooledKind(kind)) ObjectPool_AddFreed(object);
}
