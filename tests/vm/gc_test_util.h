// A small heap for collector tests: a global object and an object container
// made as the loader makes them (generation 4, the global object in
// generation 4's entry set), plain structs linked through numbered members,
// and a liveness test that reads the object slot table.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <vector>

#include "gc_test_heap.h"
#include "value/object_free.h"
#include "value/variable_names.h"

inline constexpr int32_t kGCTestSlotBase = 100000;

class GCHeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedGlobal_ = GlobalObject;
        savedContainer_ = TheObjectContainer;
        GCStopWorker();
        FillSlotsBelowEarlierObjects();
        GCReset();
        Variable_InitNameTables(0, 64);
        GCSetEnabled(true);
        GCSetMultithreaded(true);
        GCSetTargetFrameTime(1000000);
        GC_SetRootSource(GCRootSource{});
        GCTestHeap_MakeRoots();
    }

    void TearDown() override
    {
        GCStopWorker();
        GC_SetRootSource(GCRootSource{});
        GCTestHeap_FreeRoots();
        GCReset();
        GCSetTargetFrameTime(100);
        for (ScriptObject* placeholder : placeholders_) FreeScriptObject(placeholder, false);
        placeholders_.clear();
        Variable_FreeNameTables();
        GlobalObject = savedGlobal_;
        TheObjectContainer = savedContainer_;
    }

    static ScriptObject* NewStruct() { return AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT); }

    // Stores `to` (or undefined for null) in member n of `from`.
    static void Link(ScriptObject* from, int32_t n, ScriptObject* to) { GCTestHeap_Link(from, kGCTestSlotBase + n, to); }

    // Valid until the next allocation: freed objects return to the pools.
    // Looks for the object in the slot table without reading it: a swept
    // object may be the collector's worker's by now.
    static bool Alive(const ScriptObject* object)
    {
        const ObjectSlotView table = ObjectSlotTable_View();
        return std::find(table.objects, table.objects + table.capacity, object) != table.objects + table.capacity;
    }

    // The objects the slot table holds now, sorted, for checking many
    // objects at once with Holds (same rule as Alive).
    static std::vector<const ScriptObject*> SlotTableObjects()
    {
        const ObjectSlotView table = ObjectSlotTable_View();
        std::vector<const ScriptObject*> held(table.objects, table.objects + table.capacity);
        std::sort(held.begin(), held.end());
        return held;
    }
    static bool Holds(const std::vector<const ScriptObject*>& held, const ScriptObject* object)
    {
        return std::binary_search(held.begin(), held.end(), object);
    }

    // Hangs a chain of `length` new structs off the global object, each linked
    // through member 0 of the one before; returns them in chain order.
    static std::vector<ScriptObject*> LinkChain(int length)
    {
        std::vector<ScriptObject*> chain;
        ScriptObject* previous = GlobalObject;
        for (int i = 0; i < length; ++i) {
            ScriptObject* next = NewStruct();
            Link(previous, 0, next);
            chain.push_back(next);
            previous = next;
        }
        return chain;
    }

    // Runs one frame with a zero budget: over a long chain, marking is left
    // in progress after it.
    static void StepWithZeroBudget()
    {
        GCSetTargetFrameTime(0);
        GCCollectFrame(-1);
    }

    // Runs frames until the current cycle has completed.
    static void FinishCycle()
    {
        GCCollectFrame(-1);
        for (int i = 0; i < 100000 && GCCycleInProgress(); ++i) GCCollectFrame(-1);
    }

private:
    // The objects earlier tests left in the slot table (kept by the engine's
    // own pointers, or garbage nobody collected) stay out of this test's
    // cycles: the empty slots among them are filled with placeholders the
    // collector's reset then forgets, so that everything the test makes lies
    // above them, outside every handle range its cycles cover. Where the
    // test's objects land then depends on nothing an earlier test did.
    void FillSlotsBelowEarlierObjects()
    {
        const ObjectSlotView table = ObjectSlotTable_View();
        int32_t highest = -1;
        int32_t empty = 0;
        for (int32_t h = 0; h < table.capacity; ++h) {
            if (table.objects[h] == nullptr) ++empty;
            else highest = h;
        }
        empty -= table.capacity - 1 - highest;
        ObjectSlotTable_ClearFreeStack();
        std::vector<ScriptObject*> above;
        while (empty > 0) {
            ScriptObject* placeholder = NewStruct();
            if (placeholder->handle < highest) {
                placeholders_.push_back(placeholder);
                --empty;
            } else {
                above.push_back(placeholder);
            }
        }
        // Freed highest first: the lowest of them is handed out first.
        for (auto o = above.rbegin(); o != above.rend(); ++o) FreeScriptObject(*o, false);
    }

    std::vector<ScriptObject*> placeholders_;
    ScriptObject* savedGlobal_ = nullptr;
    ObjectContainer* savedContainer_ = nullptr;
};
