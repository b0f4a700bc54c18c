#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "gc_test_util.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "vm/gc_internal.h"

namespace {

using GCCollectorTest = GCHeapTest;

TEST_F(GCCollectorTest, UnreachableCycleIsCollectedAndRootedChainKept)
{
    ScriptObject* a = NewStruct();
    ScriptObject* b = NewStruct();
    Link(a, 0, b);
    Link(b, 0, a);
    ScriptObject* c = NewStruct();
    ScriptObject* d = NewStruct();
    Link(GlobalObject, 0, c);
    Link(c, 0, d);
    Link(d, 0, c);

    FinishCycle();

    EXPECT_FALSE(Alive(a));
    EXPECT_FALSE(Alive(b));
    EXPECT_TRUE(Alive(c));
    EXPECT_TRUE(Alive(d));
    EXPECT_EQ(GCState.generations[0].objectsCollected, 2);
}

TEST_F(GCCollectorTest, EachKindOfRootKeepsItsObjectsAlive)
{
    ScriptObject* viaGlobal = NewStruct();
    Link(GlobalObject, 1, viaGlobal);

    ScriptObject* pinned = NewStruct();
    AddToObjectContainer(pinned);

    // A generation-4 struct that is not the global object: the barrier puts
    // its young member in generation 0's entry set.
    GCState.allocationGeneration = 4;
    ScriptObject* old = NewStruct();
    GCState.allocationGeneration = 0;
    ScriptObject* viaOld = NewStruct();
    Link(old, 0, viaOld);

    ScriptObject* viaPrototype = NewStruct();
    ScriptObject* child = NewStruct();
    child->prototype = viaPrototype;
    Link(GlobalObject, 2, child);

    static ScriptObject* engineRoot;
    engineRoot = NewStruct();
    ScriptObject* viaEngineRoot = NewStruct();
    Link(engineRoot, 0, viaEngineRoot);
    GC_SetRootSource(GCRootSource{[] { return true; }, [](void (*add)(ScriptObject*)) { add(engineRoot); }});

    ScriptObject* garbage = NewStruct();

    FinishCycle();

    EXPECT_TRUE(Alive(viaGlobal));
    EXPECT_TRUE(Alive(pinned));
    EXPECT_TRUE(Alive(viaOld));
    EXPECT_TRUE(Alive(viaPrototype));
    EXPECT_TRUE(Alive(child));
    EXPECT_TRUE(Alive(engineRoot));
    EXPECT_TRUE(Alive(viaEngineRoot));
    EXPECT_FALSE(Alive(garbage));

    // A full collection keeps the same set: the global object and the
    // container are roots of the generation-4 cycle too.
    GC_SetRootSource(GCRootSource{});
    GCCollectAll();
    EXPECT_TRUE(Alive(viaGlobal));
    EXPECT_TRUE(Alive(pinned));
    EXPECT_TRUE(Alive(child));
    EXPECT_TRUE(Alive(viaPrototype));
    EXPECT_FALSE(Alive(engineRoot));
    EXPECT_FALSE(Alive(old));
}

TEST_F(GCCollectorTest, UnpinnedObjectIsCollected)
{
    ScriptObject* pinned = NewStruct();
    AddToObjectContainer(pinned);
    FinishCycle();
    ASSERT_TRUE(Alive(pinned));
    RemoveFromObjectContainer(pinned);
    // Still in generation 0's entry set from the barrier: a cycle that covers
    // generation 1 no longer treats it as a root.
    GCCollectAll();
    EXPECT_FALSE(Alive(pinned));
}

TEST_F(GCCollectorTest, WeakReferenceDoesNotKeepItsTargetAndIsCleared)
{
    ScriptObject* target = NewStruct();
    auto* weak = new WeakRef();
    weak->SetTarget(target);
    Link(GlobalObject, 0, weak);

    ScriptObject* kept = NewStruct();
    auto* weakToKept = new WeakRef();
    weakToKept->SetTarget(kept);
    Link(GlobalObject, 1, weakToKept);
    Link(GlobalObject, 2, kept);

    FinishCycle();

    EXPECT_FALSE(Alive(target));
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_TRUE(Alive(weak));
    EXPECT_EQ(weakToKept->target, kept);
    EXPECT_TRUE(Alive(kept));
}

TEST_F(GCCollectorTest, ReleasedRootsTakeTheSharedPrototypesWithThem)
{
    // The first weak reference makes the shared plain prototype, which the
    // object container keeps; releasing the roots and collecting frees it.
    new WeakRef();
    GCTestHeap_FreeRoots();
    GCTestHeap_MakeRoots();
    // Garbage that may take the freed prototype's memory, then a weak
    // reference that must get a prototype of its own heap.
    for (int i = 0; i < 64; ++i) NewStruct();
    auto* weak = new WeakRef();
    Link(GlobalObject, 0, weak);
    ScriptObject* prototype = weak->prototype;
    ASSERT_NE(prototype, nullptr);
    ASSERT_TRUE(Alive(prototype));
    EXPECT_STREQ(prototype->className, "[[Object]]");

    FinishCycle();
    FinishCycle();
    EXPECT_TRUE(Alive(prototype));
    EXPECT_EQ(GCGetStats().objectsCollected[0], 0);
}

TEST_F(GCCollectorTest, ObjectBornDuringAnIncrementalCycleSurvivesIt)
{
    // A long chain makes marking span many frames with a zero budget.
    LinkChain(3000);
    StepWithZeroBudget();
    ASSERT_TRUE(GCCycleInProgress());
    const int32_t low = GCState.rangeLow;
    const int32_t high = GCState.rangeHigh;

    ScriptObject* bornDuring = NewStruct();
    EXPECT_TRUE(bornDuring->handle < low || bornDuring->handle >= high);
    // Linked into the marked part of the graph, then unlinked again: garbage
    // that this cycle must still not free.
    ScriptObject* movedDuring = NewStruct();
    Link(GlobalObject, 1, movedDuring);
    Link(GlobalObject, 1, nullptr);

    FinishCycle();
    EXPECT_TRUE(Alive(bornDuring));
    EXPECT_TRUE(Alive(movedDuring));

    GCSetTargetFrameTime(1000000);
    FinishCycle();
    EXPECT_FALSE(Alive(bornDuring));
    EXPECT_FALSE(Alive(movedDuring));
}

TEST_F(GCCollectorTest, StoreIntoMarkedObjectDuringCycleKeepsValue)
{
    const std::vector<ScriptObject*> chain = LinkChain(3000);
    // The tail is reachable only from the end of the chain.
    ScriptObject* tail = NewStruct();
    Link(chain.back(), 1, tail);

    StepWithZeroBudget();
    ASSERT_TRUE(GCCycleInProgress());
    // Move the tail from the unmarked end of the chain to the (marked) global object.
    Link(GlobalObject, 5, tail);
    Link(chain.back(), 1, nullptr);
    FinishCycle();
    EXPECT_TRUE(Alive(tail));
}

void RecordDispose(RValue& result, CInstance* self, CInstance*, int, RValue*);
std::vector<ScriptObject*> g_Disposed;
void RecordDispose(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    g_Disposed.push_back(AsObject(self));
    InitUndefined(result);
}

TEST_F(GCCollectorTest, DisposeRunsOnceAndTheObjectIsFreedByALaterCycle)
{
    Variable_InsertUserName("@@Dispose@@", kGCTestSlotBase + 60);
    g_Disposed.clear();
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    Link(GlobalObject, 0, method);

    ScriptObject* first = NewStruct();
    ScriptObject* second = NewStruct();
    Link(first, 60, method);
    Link(second, 60, method);
    ScriptObject* plain = NewStruct();

    FinishCycle();
    // The dispose pass ends the cycle: nothing is swept in it.
    ASSERT_EQ(g_Disposed.size(), 2u);
    EXPECT_EQ(g_Disposed[0], first->handle < second->handle ? first : second);
    EXPECT_TRUE(Alive(first));
    EXPECT_TRUE(Alive(second));
    EXPECT_TRUE(Alive(plain));
    EXPECT_NE(first->flags & OBJ_DISPOSED, 0u);

    // Reachable again: marking clears the disposed flag.
    Link(GlobalObject, 1, second);
    FinishCycle();
    EXPECT_FALSE(Alive(first));
    EXPECT_FALSE(Alive(plain));
    EXPECT_TRUE(Alive(second));
    EXPECT_EQ(second->flags & OBJ_DISPOSED, 0u);
    EXPECT_EQ(g_Disposed.size(), 2u);
    Link(GlobalObject, 1, nullptr);
}

TEST_F(GCCollectorTest, DisposeQueueRunsInQueueOrder)
{
    g_Disposed.clear();
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    ScriptObject* objects[3];
    for (auto*& o : objects) {
        o = NewStruct();
        o->getOwnProperty = JS_GetOwnProperty;
        o->AddObject("dispose", method, 0);
    }
    GCQueueDispose(objects[2]);
    GCQueueDispose(objects[0]);
    GCQueueDispose(objects[1]);
    CallDisposeMethods();
    ASSERT_EQ(g_Disposed.size(), 3u);
    EXPECT_EQ(g_Disposed[0], objects[2]);
    EXPECT_EQ(g_Disposed[1], objects[0]);
    EXPECT_EQ(g_Disposed[2], objects[1]);
    for (auto* o : objects) EXPECT_NE(o->flags & OBJ_DISPOSED, 0u);
    CallDisposeMethods();
    EXPECT_EQ(g_Disposed.size(), 3u);
}

TEST_F(GCCollectorTest, SweptStructMeetsItsDisposeMethodAliveEvenWhenTheMethodIsGarbageToo)
{
    g_Disposed.clear();
    // The method gets the lower handle, so the sweep reaches it first: with
    // the free-index stack emptied, new handles are found scanning upwards.
    ObjectSlotTable_ClearFreeStack();
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    ScriptObject* s = NewStruct();
    s->getOwnProperty = JS_GetOwnProperty;
    s->AddObject("dispose", method, 0);
    ASSERT_LT(method->handle, s->handle);
    FinishCycle();
    ASSERT_EQ(g_Disposed.size(), 1u);
    EXPECT_EQ(g_Disposed[0], s);
}

TEST_F(GCCollectorTest, RequestedCollectionCompletesWithinOneFrameWhateverTheBudget)
{
    LinkChain(3000);
    StepWithZeroBudget();
    ASSERT_TRUE(GCCycleInProgress());
    GCRequestCollect();
    GCCollectFrame(-1);
    EXPECT_FALSE(GCCycleInProgress());
    EXPECT_EQ(GCGetStats().generationCollected, 3);
}

TEST_F(GCCollectorTest, DisabledCollectorDoesNothingUntilAsked)
{
    ScriptObject* garbage = NewStruct();
    GCSetEnabled(false);
    GCCollectFrame(-1);
    EXPECT_FALSE(GCCycleInProgress());
    EXPECT_TRUE(Alive(garbage));
    GCRequestCollect();
    GCCollectFrame(-1);
    EXPECT_FALSE(Alive(garbage));
}

TEST_F(GCCollectorTest, SmallCheapCycleOfGenerationZeroKeepsGenerationZero)
{
    // A stopped clock: the cycles take no time however loaded the machine is.
    struct StoppedClock {
        StoppedClock() { GC_SetClock([] { return int64_t{0}; }); }
        ~StoppedClock() { GC_SetClock(nullptr); }
    } clock;
    for (int i = 0; i < 50; ++i) Link(GlobalObject, i, NewStruct());
    FinishCycle();
    FinishCycle();
    const GCStats stats = GCGetStats();
    EXPECT_EQ(stats.generationCollected, 0);
    EXPECT_LE(stats.objectsTouched[0], 200);
    FinishCycle();
    EXPECT_EQ(GCGetStats().generationCollected, 0);
}

TEST_F(GCCollectorTest, SurvivorsArePromotedAndCompactedByOlderCycles)
{
    std::vector<ScriptObject*> kept;
    for (int i = 0; i < 40; ++i) {
        ScriptObject* garbage = NewStruct();
        (void)garbage;
        ScriptObject* live = NewStruct();
        Link(GlobalObject, i, live);
        kept.push_back(live);
    }
    GCCollectFrame(3);
    for (ScriptObject* o : kept) {
        EXPECT_TRUE(Alive(o));
        EXPECT_EQ(o->generation, 1);
    }
    // Compaction leaves the survivors packed without holes.
    int32_t low = INT32_MAX, high = -1;
    for (ScriptObject* o : kept) {
        low = std::min(low, o->handle);
        high = std::max(high, o->handle);
    }
    for (int32_t h = low; h <= high; ++h) EXPECT_NE(ObjectSlotTable_Get(h), nullptr) << h;
    EXPECT_LE(GCState.generations[1].lowestHandle, low);
    EXPECT_GE(GCState.generations[1].highestHandle, high);
}

TEST_F(GCCollectorTest, MultithreadedSwitchTakesEffectAtTheSynchronisationPoint)
{
    GCStartWorker();
    ASSERT_TRUE(GCWorkerRunning());
    GCSetMultithreaded(false);
    FinishCycle();
    EXPECT_FALSE(GCCtl.multithreadedActive);

    LinkChain(3000);
    StepWithZeroBudget();
    ASSERT_TRUE(GCCycleInProgress());
    GCSetMultithreaded(true);
    EXPECT_FALSE(GCCtl.multithreadedActive);
    FinishCycle();
    EXPECT_TRUE(GCCtl.multithreadedActive);
}

TEST_F(GCCollectorTest, WorkerFinalisesSweptObjectsOneFrameBehind)
{
    GCStartWorker();
    ASSERT_TRUE(GCWorkerRunning());
    FinishCycle();   // makes the worker active at its synchronisation point

    std::vector<ScriptObject*> garbage;
    for (int i = 0; i < 500; ++i) {
        ScriptObject* o = NewStruct();
        o->AddString("text", "worker-released text");
        RValue* slot = o->GetOrCreateProperty(kGCTestSlotBase + 1);
        FreeRValue(slot);
        CreateArrayRValue(slot, CreateRefArray());
        garbage.push_back(o);
    }
    ScriptObject* live = NewStruct();
    live->AddString("text", "kept");
    Link(GlobalObject, 0, live);

    FinishCycle();
    for (ScriptObject* o : garbage) EXPECT_FALSE(Alive(o));
    EXPECT_TRUE(Alive(live));
    GCWaitForWorker();
    EXPECT_GT(GCCtl.decref.count, 0);
    GCFlushDecrefList();
    EXPECT_EQ(GCCtl.decref.count, 0);
    RValue* text = live->GetPropertyByName("text");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(GetStringOrEmpty(text), "kept");
    GCStopWorker();
    EXPECT_FALSE(GCWorkerRunning());
}

TEST_F(GCCollectorTest, MainThreadTakesAGrowingShareOfAListTheWorkerLeavesWaiting)
{
    // Three chunks of swept structs gathered for a worker that is one list
    // behind (no thread runs: its counters say so), the last ending with a
    // struct the sweep took as not plain: that chunk stays the worker's.
    constexpr int32_t kChunk = GCWorkerChunk::kItems;
    std::vector<ScriptObject*> swept;
    for (int32_t i = 0; i < 3 * kChunk; ++i) {
        ScriptObject* o = NewStruct();
        o->AddString("text", "released by the main thread");
        swept.push_back(o);
    }
    GCControl& c = GCCtl;
    std::vector<int32_t> handles;
    for (size_t i = 0; i < swept.size(); ++i) {
        ScriptObject* o = swept[i];
        const int32_t handle = o->handle;
        ObjectSlotTable_EmptyHandle(handle);
        handles.push_back(handle);
        if (i + 1 == swept.size()) o->handle = -1;
        c.workerGathered.Append(o, i + 1 == swept.size() ? -1 : handle, c.spareChunks);
    }
    ObjectSlotTable_OfferFree(handles.data(), static_cast<int32_t>(handles.size()));
    c.framesPosted.fetch_add(1);
    c.limit = INT64_MAX;

    GCShareWithWorker();   // the first frame of waiting: nothing yet
    EXPECT_EQ(c.workerGathered.count, 3 * kChunk);
    GCShareWithWorker();   // one chunk
    EXPECT_EQ(c.workerGathered.count, 2 * kChunk);
    GCShareWithWorker();   // two are due; the second is not all plain
    EXPECT_EQ(c.workerGathered.count, kChunk);
    GCShareWithWorker();
    EXPECT_EQ(c.workerGathered.count, kChunk);

    // The finalised structs went back to the pool with their handles
    // cleared and their members released.
    for (int32_t i = 0; i < 2 * kChunk; ++i) {
        EXPECT_EQ(swept[static_cast<size_t>(i)]->handle, -1);
        EXPECT_EQ(swept[static_cast<size_t>(i)]->propertyMap == nullptr ? 0 : swept[static_cast<size_t>(i)]->propertyMap->Count(), 0);
    }
    ScriptObject* reused = NewStruct();
    EXPECT_NE(std::find(swept.begin(), swept.begin() + 2 * kChunk, reused), swept.begin() + 2 * kChunk);

    // The worker catches up: the rest is its to finalise, and the share
    // stops.
    c.framesDone.store(c.framesPosted.load());
    GCShareWithWorker();
    EXPECT_EQ(c.framesWaited, 0);
    EXPECT_EQ(c.workerGathered.count, kChunk);
    for (GCWorkerChunk* chunk = c.workerGathered.head; chunk != nullptr; chunk = chunk->next)
        for (int32_t i = 0; i < chunk->count; ++i) GCFinaliseSwept(chunk->objects[i], chunk->handles[i], nullptr);
    c.workerGathered.Release(c.spareChunks);
}

} // namespace
