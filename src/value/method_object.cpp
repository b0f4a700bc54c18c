/*
 * Implements the collector-managed objects behind functions, weak references and pinned globals.
 * Each constructor sets its object kind before it registers the object, and clean-up that has to
 * happen on every way of freeing sits in the destructors. Function objects take their prototype
 * from a global at construction time. AddToObjectContainer ties an object to the single container,
 * whose Mark then passes every member to the collector; without a container, adding and removing
 * members do nothing.
 */
#include "value/method_object.h"

#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "value/gc_barrier.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

ObjectContainer* TheObjectContainer = nullptr;
ScriptObject* FunctionPrototype = nullptr;
void (*DestroyInstancePhysicsBody)(ScriptObject* instance) = nullptr;

// ---------------------------------------------------------------------------
// MethodObject

MethodObject::MethodObject() : ScriptObject(VariSlotCount, VALUE_UNSET)
{
    objectKind = OBJECT_KIND_METHOD;
    InitUnset(staticStruct);
    InitUnset(boundSelf);
    RegisterNewObject(this);
    // The prototype is whatever the global holds at this moment, so a function object made while
    // FunctionPrototype is still null starts without one.
    prototype = FunctionPrototype;
    GCWriteBarrier(this, FunctionPrototype);
}

MethodObject::~MethodObject()
{
    // Released here and not in Free, because FreeScriptObject deletes a method object without
    // calling Free; both ways end in this destructor.
    FreeRValue(&staticStruct);
    FreeRValue(&boundSelf);
}

bool MethodObject::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    // The base class cannot know of these fields, so a struct held only by a method's static
    // struct or bound self is reached through these calls alone.
    QueueValue(&staticStruct);
    QueueValue(&boundSelf);
    if (constructorPrototype != nullptr) GCAddToRememberedSet(constructorPrototype, false);
    return true;
}

void MethodObject::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

void MethodObject::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

void MethodToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ScriptObject* o = AsObject(self);
    const char* name = nullptr;
    if (o != nullptr && o->objectKind == OBJECT_KIND_METHOD) name = static_cast<MethodObject*>(o)->name;
    if (name == nullptr) {
        SetStringRValue(&result, "function");
        return;
    }
    // The 10 extra bytes are the 9 characters of "function " and the terminating zero: the name
    // "foo" needs 13 bytes. If the allocation fails, result is left as it was.
    const size_t n = std::strlen(name) + 10;
    char* text = static_cast<char*>(MemoryManager::Alloc(n, false));
    if (text == nullptr) return;
    std::snprintf(text, n, "function %s", name);
    SetStringRValue(&result, text);
    MemoryManager::Free(text);
}

ScriptObject* CreatePrototypeObject()
{
    ScriptObject* o = AllocScriptObject(VariSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    o->prototype = nullptr;
    o->flags = OBJ_EXTENSIBLE;
    o->className = "[[Method]]";
    o->propertyHooks = HOOKS_READ;
    o->AddObject("toString", CreateFunctionObject(DefaultStructToString, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    // Pins the new prototype for the collector. This has no effect while TheObjectContainer is
    // null, so the container has to exist first.
    AddToObjectContainer(o);
    return o;
}

// ---------------------------------------------------------------------------
// WeakRef

namespace {

void WeakRefGetter(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    const int64_t index = args[0]->v64;
    // Only a read of the whole member is accepted; an indexed read raises the error and leaves
    // result untouched.
    if (index != ARRAY_INDEX_WHOLE) {
        RaiseRuntimeError("trying to index a property which is not an array");
        return;
    }
    ScriptObject* target = nullptr;
    if (self != nullptr && self->objectKind == OBJECT_KIND_WEAKREF) target = static_cast<WeakRef*>(self)->target;
    FreeRValue(result);
    if (target == nullptr) {
        InitUndefined(*result);
        return;
    }
    result->pObj = target;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

} // namespace

void InitWeakRefObject(ScriptObject* object)
{
    RValue holder;
    holder.pObj = object;
    holder.flags = 0;
    holder.kind = VALUE_OBJECT;
    InitPlainObject(&holder);
    object->className = "WeakRef";
    // Without a setter and with no attribute flags, "ref" can be read but is not writable,
    // enumerable or configurable.
    object->AddObject("ref", CreatePropertyObject(nullptr, reinterpret_cast<void*>(&WeakRefGetter), nullptr), 0);
}

WeakRef::WeakRef() : ScriptObject(0, VALUE_UNSET)
{
    objectKind = OBJECT_KIND_WEAKREF;
    RegisterNewObject(this);
    InitWeakRefObject(this);
}

WeakRef::~WeakRef()
{
    // After PreFree the target is already null and this does nothing; otherwise it keeps the
    // target from listing a deleted object.
    if (target != nullptr) target->RemoveWeakRef(this);
    target = nullptr;
}

void WeakRef::SetTarget(ScriptObject* newTarget)
{
    if (newTarget == target) return;
    if (target != nullptr) target->RemoveWeakRef(this);
    target = newTarget;
    // The target's list receives the address of this field, so the entry must be removed before
    // the weak reference goes away.
    if (newTarget != nullptr) newTarget->AddWeakRef(this, &target);
}

void WeakRef::PreFree()
{
    if (target != nullptr) target->RemoveWeakRef(this);
    target = nullptr;
    ClearWeakRefs();
}

void WeakRef::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

void WeakRef::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

// ---------------------------------------------------------------------------
// ObjectContainer

ObjectContainer::ObjectContainer() : ScriptObject(0, VALUE_UNSET)
{
    objectKind = OBJECT_KIND_CONTAINER;
    RegisterNewObject(this);
}

ObjectContainer::~ObjectContainer()
{
    members.Clear();
    if (TheObjectContainer == this) TheObjectContainer = nullptr;
}

bool ObjectContainer::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    int32_t cursor = 0;
    while (auto* slot = members.Next(cursor)) GCAddToRememberedSet(slot->value, false);
    return true;
}

void ObjectContainer::Free(bool deferred)
{
    FreeProperties(deferred, nullptr);
    delete this;
}

void ObjectContainer::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

bool IsScriptReference(const RValue* v)
{
    // Only the kind is tested, not the range: a negative or too large number passes as well, so an
    // index still needs its own check.
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return true;
    case VALUE_OBJECT:
        return v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_METHOD;
    default:
        return false;
    }
}

void AddToObjectContainer(ScriptObject* object)
{
    if (TheObjectContainer == nullptr || object == nullptr) return;
    TheObjectContainer->members.Insert(object, object);
    GCWriteBarrier(TheObjectContainer, object);
}

void RemoveFromObjectContainerOnly(ScriptObject* object)
{
    if (TheObjectContainer == nullptr) return;
    TheObjectContainer->members.Remove(object);
    TheObjectContainer->members.Shrink();
}

void RemoveFromObjectContainer(ScriptObject* object)
{
    // Runs before the instance loses its pin; RemoveFromObjectContainerOnly is the way to unpin
    // without touching physics.
    if (object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE && DestroyInstancePhysicsBody != nullptr)
        DestroyInstancePhysicsBody(object);
    RemoveFromObjectContainerOnly(object);
}
