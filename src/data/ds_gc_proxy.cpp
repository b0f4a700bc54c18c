/*
 * Lets the collector reach the values of a data structure through one object: the constructor
 * registers and pins it, Mark() passes on to the structure, and Release() cuts that link and
 * unpins it.
 */
#include "data/ds_gc_proxy.h"

#include "value/gc_barrier.h"
#include "value/method_object.h"

DsGcProxy::DsGcProxy(DsKind k, void* s) : ScriptObject(), kind(k), structure(s)
{
    objectKind = OBJECT_KIND_DS_PROXY;
    RegisterNewObject(this);
    AddToObjectContainer(this);
}

bool DsGcProxy::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    if (kind != DS_KIND_NONE && structure != nullptr) DsMarkStructure(kind, structure);
    return true;
}

void DsGcProxy::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

void DsGcProxy::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

void DsGcProxy::Release()
{
    // Both fields are cleared before unpinning, so a later Mark() no longer follows a pointer to a
    // structure that may be gone.
    kind = DS_KIND_NONE;
    structure = nullptr;
    RemoveFromObjectContainer(this);
}

void DsMarkValue(const RValue* value)
{
    if (DsIsCollectable(value) && value->pObj != nullptr) GCAddToRememberedSet(value->pObj, false);
}
