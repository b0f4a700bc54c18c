/*
 * Checks where object code meets the garbage collector: the write barrier, the entry sets that
 * record older containers of younger values, and the freeing of objects and arrays on a worker.
 * The barrier tests set generations and GCState by hand, call the barrier directly and then look
 * at the remembered list or the entry sets. Those records are global and refer to objects by
 * pointer, so the tests take their objects out before freeing them.
 */
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/object_free.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value_test_support.h"

namespace {

// Looks only at entries from index `from` on, so whatever was queued before the test cannot
// satisfy the check.
bool Queued(const ScriptObject* o, int32_t from)
{
    for (int32_t i = from; i < GCState.rememberedCount; ++i)
        if (GCState.remembered[i].object == o) return true;
    return false;
}

// Cuts the list back to `to` entries. The queued flag is cleared first, while the entries can
// still be reached, so that flag and list keep agreeing.
void ResetRemembered(int32_t to)
{
    for (int32_t i = to; i < GCState.rememberedCount; ++i) GCState.remembered[i].object->flags &= ~OBJ_QUEUED;
    GCState.rememberedCount = to;
}

} // namespace

TEST_F(ValueTest, BarrierDuringACycleQueuesUnmarkedValuesInTheCollectedRange)
{
    ScriptObject* container = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ScriptObject* value = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Equal generations rule out the older-to-younger case, leaving only the rule for a running
    // cycle.
    container->generation = 0;
    value->generation = 0;
    const int32_t before = GCState.rememberedCount;
    // A new epoch leaves both objects unmarked, because an object counts as marked when its
    // markEpoch equals the current epoch.
    GCState.epoch += 1;
    GCState.marking = true;
    GCState.tracing = true;
    GCState.cycleGeneration = 0;
    GCState.highestGenerationToMark = 0;
    GCState.rangeLow = value->handle;
    GCState.rangeHigh = value->handle + 1;   // the container lies outside the range

    GCWriteBarrier(container, value);
    EXPECT_TRUE(Queued(value, before));
    EXPECT_NE(value->flags & OBJ_QUEUED, 0u);
    ResetRemembered(before);

    value->markEpoch = GCState.epoch;   // already marked: nothing to do
    GCWriteBarrier(container, value);
    EXPECT_FALSE(Queued(value, before));

    // The cycle state is taken down before the objects are freed, so the frees run outside a
    // cycle.
    GCState.marking = false;
    GCState.tracing = false;
    GCState.rangeLow = GCState.rangeHigh = 0;
    GCState.highestGenerationToMark = 5;
    FreeScriptObject(container, false);
    FreeScriptObject(value, false);
}

TEST_F(ValueTest, BarrierFromAnOlderContainerFillsTheEntrySets)
{
    ScriptObject* old = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ScriptObject* young = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // With the container in generation 4 and the value in 1, sets 1, 2 and 3 gain an entry, while
    // 0 and the container's own 4 do not.
    old->generation = 4;
    young->generation = 1;
    GCWriteBarrier(old, young);
    // The container enters the sets of the value's generation up to its own.
    EXPECT_EQ(GCState.generations[0].entrySet.Find(old), nullptr);
    EXPECT_NE(GCState.generations[1].entrySet.Find(old), nullptr);
    EXPECT_NE(GCState.generations[2].entrySet.Find(old), nullptr);
    EXPECT_NE(GCState.generations[3].entrySet.Find(old), nullptr);
    EXPECT_EQ(GCState.generations[4].entrySet.Find(old), nullptr);
    // The sets record the container that holds the reference, not the value it points to.
    EXPECT_EQ(GCState.generations[1].entrySet.Find(young), nullptr);
    GCWriteBarrier(young, old);   // older value in a younger container: nothing
    EXPECT_EQ(GCState.generations[0].entrySet.Find(young), nullptr);
    EXPECT_EQ(GCState.generations[4].entrySet.Find(old), nullptr);
    GCRemoveFromEntrySets(young);
    GCRemoveFromEntrySets(old);
    EXPECT_EQ(GCState.generations[1].entrySet.Find(old), nullptr);
    EXPECT_EQ(GCState.generations[3].entrySet.Find(old), nullptr);
    FreeScriptObject(old, false);
    FreeScriptObject(young, false);
}

TEST_F(ValueTest, WorkerFreeReleasesStringsAndHandsArraysToTheDecrefList)
{
    // The worker releases strings itself; arrays wait for the main thread.
    RValue text = Str("released by the worker");
    ScriptObject* o = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    o->AddRValue("text_gc", &text, 7);
    RValue arr;
    CreateArrayRValue(&arr, CreateRefArray());
    o->AddRValue("list_gc", &arr, 7);
    o->AddReal("number_gc", 1);
    // One reference belongs to the local variable and one to the property; the worker must drop
    // only the second.
    ASSERT_EQ(text.pRefString->refCount.load(), 2);
    GCDecrefList list;
    o->ThreadFree(true, &list);
    EXPECT_EQ(text.pRefString->refCount.load(), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(KindOf(*list.values[0]), VALUE_ARRAY);
    EXPECT_EQ(list.nodeFlags[0], 1);
    ASSERT_NE(o->propertyMap, nullptr);   // an 8-slot map stays attached for reuse
    EXPECT_EQ(o->propertyMap->Count(), 0);
    // The list hands over the property node along with its value, so the array is released first,
    // the node is blanked, and then the node itself is freed.
    FreeRValue(list.values[0]);
    InitUnset(*list.values[0]);
    PropertyNode_Free(list.values[0]);

    RefArray* a = CreateRefArray();
    a->Push(&text);
    a->Push(&arr);
    // Dropping the local reference leaves the element inside `a` as the holder of the inner array.
    FreeRValue(&arr);
    ObjectSlotTable_Release(a);   // the sweep takes the handle back before the worker runs
    // The handle was just given up, so the array must no longer name it.
    a->handle = -1;
    GCDecrefList arrays;
    a->ThreadFree(false, &arrays);
    EXPECT_EQ(text.pRefString->refCount.load(), 1);
    EXPECT_EQ(arrays.count, 1);
    // The array itself is listed besides its element, and is deleted below only after that element
    // has been released.
    EXPECT_EQ(arrays.arrayCount, 1);
    FreeRValue(arrays.values[0]);
    InitUnset(*arrays.values[0]);
    delete arrays.arrays[0];
    FreeRValue(&text);
    FreeScriptObject(o, false);
}
