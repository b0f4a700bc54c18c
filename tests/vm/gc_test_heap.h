// The roots of a small heap for collector tests and benchmarks: a global
// object and an object container made as the loader makes them (generation 4,
// the global object in generation 4's entry set), and member links between
// objects that pass the write barrier.
#pragma once

#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/object_free.h"
#include "value/script_object.h"
#include "vm/gc_collector.h"

// Makes GlobalObject and TheObjectContainer; later allocations go to generation 0.
inline void GCTestHeap_MakeRoots()
{
    GCState.allocationGeneration = 4;
    GlobalObject = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    GCState.generations[4].entrySet.Insert(GlobalObject, GlobalObject);
    TheObjectContainer = new ObjectContainer();
    TheObjectContainer->className = "ObjectContainer";
    GCState.allocationGeneration = 0;
}

// Drops both roots and frees everything made since: with no roots left, all of
// it is garbage. The collector's worker must be stopped.
inline void GCTestHeap_FreeRoots()
{
    ScriptObject* global = GlobalObject;
    ObjectContainer* container = TheObjectContainer;
    // As between games: the cached prototypes the container kept go too.
    GCReleaseGlobalRoots();
    ObjectSlotTable_Release(global);
    global->handle = -1;
    ObjectSlotTable_Release(container);
    // Freed outside a sweep: it leaves the entry sets as a swept object does.
    GCRemoveFromEntrySets(container);
    container->members.Clear();
    delete container;
    // A collection whose dispose pass called methods sweeps nothing: the
    // second one frees those objects too.
    GCCollectAll();
    GCCollectAll();
    FreeScriptObject(global, false);
}

// Stores `to` (or undefined for null) in member id of `from`.
inline void GCTestHeap_Link(ScriptObject* from, int32_t id, ScriptObject* to)
{
    RValue* slot = from->GetOrCreateProperty(id);
    FreeRValue(slot);
    if (to == nullptr) {
        InitUndefined(*slot);
        return;
    }
    slot->pObj = to;
    slot->flags = 0;
    slot->kind = VALUE_OBJECT;
    GCWriteBarrier(from, to);
}
