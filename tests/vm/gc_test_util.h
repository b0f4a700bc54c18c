// A small heap for collector tests: a global object and an object container
// made as the loader makes them (generation 4, the global object in
// generation 4's entry set), plain structs linked through numbered members,
// and a liveness test that reads the object slot table.
#pragma once

#include <gtest/gtest.h>

#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/gc_collector.h"

inline constexpr int32_t kGCTestSlotBase = 100000;

class GCHeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedGlobal_ = GlobalObject;
        savedContainer_ = TheObjectContainer;
        GCStopWorker();
        GCReset();
        Variable_InitNameTables(0, 64);
        GCSetEnabled(true);
        GCSetMultithreaded(true);
        GCSetTargetFrameTime(1000000);
        GC_SetRootSource(GCRootSource{});
        GCState.allocationGeneration = 4;
        GlobalObject = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        GCState.generations[4].entrySet.Insert(GlobalObject, GlobalObject);
        TheObjectContainer = new ObjectContainer();
        TheObjectContainer->className = "ObjectContainer";
        GCState.allocationGeneration = 0;
    }

    void TearDown() override
    {
        GCStopWorker();
        GC_SetRootSource(GCRootSource{});
        ScriptObject* global = GlobalObject;
        ObjectContainer* container = TheObjectContainer;
        GlobalObject = nullptr;
        TheObjectContainer = nullptr;
        GCRemoveFromEntrySets(global);
        ObjectSlotTable_Release(global);
        global->handle = -1;
        ObjectSlotTable_Release(container);
        container->members.Clear();
        delete container;
        // Everything the test made is garbage now.
        GCCollectAll();
        FreeScriptObject(global, false);
        GCReset();
        GCSetTargetFrameTime(100);
        Variable_FreeNameTables();
        GlobalObject = savedGlobal_;
        TheObjectContainer = savedContainer_;
    }

    static ScriptObject* NewStruct() { return AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT); }

    // Stores `to` (or undefined for null) in member n of `from`.
    static void Link(ScriptObject* from, int32_t n, ScriptObject* to)
    {
        RValue* slot = from->GetOrCreateProperty(kGCTestSlotBase + n);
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

    // Valid until the next allocation: freed objects return to the pools.
    static bool Alive(const ScriptObject* object)
    {
        return object->handle >= 0 && ObjectSlotTable_Get(object->handle) == object;
    }

    // Runs frames until the current cycle has completed.
    static void FinishCycle()
    {
        GCCollectFrame(-1);
        for (int i = 0; i < 100000 && GCCycleInProgress(); ++i) GCCollectFrame(-1);
    }

private:
    ScriptObject* savedGlobal_ = nullptr;
    ObjectContainer* savedContainer_ = nullptr;
};
