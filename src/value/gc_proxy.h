// OwnerGCProxy<Owner, MarkHeld>: the collected object through which the
// collector sees the objects held by something it does not collect itself (a
// camera's scripts, a layer's scripts and effect). The owner creates its proxy
// at the first object it stores and detaches it when it goes; the collector
// then frees the proxy like any unreachable object. Marking the proxy calls
// MarkHeld(owner), the function the owner's side names with its proxy.
#pragma once

#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/script_object.h"

// Puts the object a value holds (array, struct, method, accessor) on the
// collector's remembered list.
inline void GCProxy_MarkValue(const RValue* value)
{
    const uint32_t kind = KindOf(*value);
    if ((kind == VALUE_ARRAY || kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value->pObj)
        GCAddToRememberedSet(value->pObj, false);
}

template <typename Owner, void (*MarkHeld)(const Owner*)>
class OwnerGCProxy : public ScriptObject {
public:
    explicit OwnerGCProxy(Owner* o) : owner(o)
    {
        objectKind = OBJECT_KIND_CONTAINER;
        RegisterNewObject(this);
        AddToObjectContainer(this);
    }
    bool Mark(uint32_t* bitset, int32_t bitCount) override
    {
        if (!ScriptObject::Mark(bitset, bitCount)) return false;
        if (owner) MarkHeld(owner);
        return true;
    }
    void Free(bool deferred) override
    {
        PreFree();
        FreeProperties(deferred, nullptr);
        delete this;
    }
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override
    {
        FreeProperties(deferred, decrefList);
        delete this;
    }
    // Forgets the owner and leaves the object container.
    void Detach()
    {
        owner = nullptr;
        RemoveFromObjectContainer(this);
    }

    Owner* owner;
};
