#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "gc_test_util.h"
#include "object/instance.h"
#include "value/object_free.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "vm/gc_internal.h"

namespace {

class GCCollectorTest : public GCHeapTest {
protected:
    static void HoldWorkerOnAList();
};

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

TEST_F(GCCollectorTest, ReleasedRootsTakeTheInstancePrototypeWithThem)
{
    // The instances' shared prototype, which the object container keeps:
    // releasing the roots and collecting frees it.
    ASSERT_NE(Instance_Prototype(), nullptr);
    GCTestHeap_FreeRoots();
    GCTestHeap_MakeRoots();
    // Garbage that may take the freed prototype's memory; the next heap's
    // instances get a prototype of their own, which its container keeps.
    for (int i = 0; i < 64; ++i) NewStruct();
    ScriptObject* prototype = Instance_Prototype();
    ASSERT_TRUE(Alive(prototype));
    EXPECT_STREQ(prototype->className, "[[Instance]]");

    FinishCycle();
    FinishCycle();
    EXPECT_TRUE(Alive(prototype));
    EXPECT_EQ(Instance_Prototype(), prototype);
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

// A cycle the frames began covers only the objects made before it: a
// collection inside an event while it still marks starts it over, and one
// while it sweeps completes it and runs a cycle of its own; either way the
// collection takes the garbage made since, keeping what the event's code
// holds and all the frames' cycle had to mark.
TEST_F(GCCollectorTest, CollectionInsideAnEventTakesTheGarbageMadeWhileTheFramesCycleRan)
{
    for (const GCPhase phase : {GCPhase::Mark, GCPhase::Sweep}) {
        SCOPED_TRACE(phase == GCPhase::Mark ? "marking" : "sweeping");
        const std::vector<ScriptObject*> chain = LinkChain(3000);
        StepWithZeroBudget();
        while (GCCycleInProgress() && GCCtl.phase != phase) StepWithZeroBudget();
        ASSERT_TRUE(GCCycleInProgress());
        ASSERT_EQ(GCCtl.phase, phase);

        static ScriptObject* held;
        held = NewStruct();
        ScriptObject* garbage = NewStruct();
        ScriptObject* reached = NewStruct();
        Link(held, 0, reached);
        GCAllowEventCollection();
        GCCollectInEvent([] { GCAddToRememberedSet(held, false); });

        EXPECT_FALSE(GCCycleInProgress());
        EXPECT_FALSE(Alive(garbage));
        const std::vector<const ScriptObject*> live = SlotTableObjects();
        EXPECT_TRUE(Holds(live, held));
        EXPECT_TRUE(Holds(live, reached));
        EXPECT_TRUE(std::all_of(chain.begin(), chain.end(), [&live](const ScriptObject* o) { return Holds(live, o); }));
        held = nullptr;
    }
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
    // The disposed objects stay for a later cycle; the rest of the garbage
    // goes with this one.
    ASSERT_EQ(g_Disposed.size(), 2u);
    EXPECT_EQ(g_Disposed[0], first->handle < second->handle ? first : second);
    EXPECT_TRUE(Alive(first));
    EXPECT_TRUE(Alive(second));
    EXPECT_FALSE(Alive(plain));
    EXPECT_NE(first->flags & OBJ_DISPOSED, 0u);

    // Reachable again: marking clears the disposed flag.
    Link(GlobalObject, 1, second);
    FinishCycle();
    EXPECT_FALSE(Alive(first));
    EXPECT_TRUE(Alive(second));
    EXPECT_EQ(second->flags & OBJ_DISPOSED, 0u);
    EXPECT_EQ(g_Disposed.size(), 2u);
    Link(GlobalObject, 1, nullptr);
}

// A dispose member the struct got without a store of it: its map copied
// from a struct that has one, or direct slots reaching the member's id.
TEST_F(GCCollectorTest, DisposeMemberInACopiedMapOrInDirectSlotsRuns)
{
    Variable_InsertUserName("@@Dispose@@", kGCTestSlotBase + 60);
    g_Disposed.clear();
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    ScriptObject* source = NewStruct();
    Link(GlobalObject, 0, source);
    Link(source, 60, method);

    ScriptObject* copied = NewStruct();
    copied->CopyPropertiesFrom(source);
    ScriptObject* slotted = NewStruct();
    slotted->AllocSlots(kGCTestSlotBase + 61, VALUE_UNDEFINED);
    RValue& member = slotted->slots[kGCTestSlotBase + 60];
    member.pObj = method;
    member.flags = 0;
    member.kind = VALUE_OBJECT;
    GCWriteBarrier(slotted, method);

    FinishCycle();
    std::vector<ScriptObject*> disposed = g_Disposed;
    std::sort(disposed.begin(), disposed.end());
    std::vector<ScriptObject*> expected = {copied, slotted};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(disposed, expected);
    FinishCycle();
    EXPECT_EQ(g_Disposed.size(), 2u);
    EXPECT_FALSE(Alive(copied));
    EXPECT_FALSE(Alive(slotted));
    Link(GlobalObject, 0, nullptr);
}

// Disposable structs holding one another, and what they hold: each dispose
// method runs once, what a disposed struct reaches stays until the cycle
// after, and a struct disposed earlier that a newly disposed one reaches is
// not disposed again.
TEST_F(GCCollectorTest, ObjectsReachedFromDisposedOnesStayForALaterCycleAndAreDisposedOnce)
{
    Variable_InsertUserName("@@Dispose@@", kGCTestSlotBase + 60);
    g_Disposed.clear();
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    Link(GlobalObject, 0, method);

    // outer -> inner -> leaf, the first two disposable, plus a chain of
    // plain garbage reached from nothing.
    ScriptObject* outer = NewStruct();
    ScriptObject* inner = NewStruct();
    ScriptObject* leaf = NewStruct();
    Link(outer, 60, method);
    Link(inner, 60, method);
    Link(outer, 1, inner);
    Link(inner, 1, leaf);
    ScriptObject* garbage = NewStruct();
    Link(garbage, 1, NewStruct());

    FinishCycle();
    ASSERT_EQ(g_Disposed.size(), 2u);
    EXPECT_TRUE(Alive(outer));
    EXPECT_TRUE(Alive(inner));
    EXPECT_TRUE(Alive(leaf));
    EXPECT_FALSE(Alive(garbage));
    EXPECT_NE(outer->flags & OBJ_DISPOSED, 0u);
    EXPECT_NE(inner->flags & OBJ_DISPOSED, 0u);

    // A new disposable struct takes `inner` over before the next cycle.
    ScriptObject* late = NewStruct();
    Link(late, 60, method);
    Link(late, 1, inner);
    Link(outer, 1, nullptr);
    FinishCycle();
    ASSERT_EQ(g_Disposed.size(), 3u);
    EXPECT_EQ(g_Disposed[2], late);
    EXPECT_FALSE(Alive(outer));
    EXPECT_TRUE(Alive(late));
    EXPECT_TRUE(Alive(inner));
    EXPECT_TRUE(Alive(leaf));
    EXPECT_NE(inner->flags & OBJ_DISPOSED, 0u);

    FinishCycle();
    EXPECT_FALSE(Alive(late));
    EXPECT_FALSE(Alive(inner));
    EXPECT_FALSE(Alive(leaf));
    EXPECT_EQ(g_Disposed.size(), 3u);
}

// A game that collects inside every frame's events, each time while the
// frames' cycle still marks: a collection inside an event keeps an
// unreachable struct with a dispose method for the frames, and then leaves
// their cycle to end, so that the method runs and the struct goes. So too
// when the struct is older than the frames' own cycles would cover: the
// next one covers what the event's collection did.
TEST_F(GCCollectorTest, DisposeMethodsRunWhenEveryFrameCollectsInsideItsEvents)
{
    Variable_InsertUserName("@@Dispose@@", kGCTestSlotBase + 60);
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    Link(GlobalObject, 1, method);
    LinkChain(3000);
    GCAllowEventCollection();
    for (const int32_t generation : {0, 1}) {
        SCOPED_TRACE(generation);
        g_Disposed.clear();
        ScriptObject* disposable = NewStruct();
        Link(disposable, 60, method);
        ObjectSlotTable_SetGeneration(disposable, generation);
        int frames = 0;
        for (; frames < 1000 && Alive(disposable); ++frames) {
            GCCtl.nextGeneration = 0;
            StepWithZeroBudget();
            GCCtl.nextGeneration = generation;
            GCCollectInEvent([] {});
        }
        ASSERT_EQ(g_Disposed.size(), 1u);
        EXPECT_EQ(g_Disposed[0], disposable);
        EXPECT_FALSE(Alive(disposable));
        EXPECT_LT(frames, 1000);
    }
    Link(GlobalObject, 0, nullptr);
    Link(GlobalObject, 1, nullptr);
}

// A game making objects fast enough to collect inside its events does so
// after a few thousand in its first frame, and after a few thousand more in
// each frame that follows, up to a limit: the memory its collections reuse
// comes from the system over its first frames, not all in the first.
TEST_F(GCCollectorTest, CollectionsInsideEventsComeLaterInEachFrameUpToALimit)
{
    GCAllowEventCollection();
    std::vector<int> madeBeforeDue;
    for (int frame = 0; frame < 6; ++frame) {
        int made = 0;
        for (; made < 100000 && !GCEventCollectionDue(); ++made) NewStruct();
        madeBeforeDue.push_back(made);
        GCCollectInEvent([] {});
        GCCollectFrame(-1);
    }
    EXPECT_EQ(madeBeforeDue, (std::vector<int>{4096, 8192, 12288, 16384, 16384, 16384}));
}

// Past the least, a collection inside an event is due once the objects made
// since the last cycle ended reach a quarter of the live objects: the garbage
// an event leaves waiting stays within a quarter of what the game keeps.
TEST_F(GCCollectorTest, CollectionsInsideEventsComeOnceAQuarterOfTheLiveObjectsAreMade)
{
    LinkChain(90000);
    GCAllowEventCollection();
    GCCollectInEvent([] {});
    const int32_t live = ObjectSlotTable_Used();
    ASSERT_GT(live / 4, 16384);
    int made = 0;
    for (; made < 100000 && !GCEventCollectionDue(); ++made) NewStruct();
    EXPECT_EQ(made, live / 4);
    Link(GlobalObject, 0, nullptr);
}

// An older struct with a dispose method that a collection inside an event
// found unreachable waits for the frames: their next cycle covers its
// generation, even where their own choice stays with the youngest, and
// where that collection promoted it as well, so the method runs; a cycle
// that covers its generation then takes it.
TEST_F(GCCollectorTest, DisposeMethodOfAnOlderStructKeptByACollectionInsideAnEventRunsBetweenFrames)
{
    Variable_InsertUserName("@@Dispose@@", kGCTestSlotBase + 60);
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    Link(GlobalObject, 1, method);
    for (const int32_t eventGeneration : {1, 3}) {
        SCOPED_TRACE(eventGeneration);
        g_Disposed.clear();
        ScriptObject* disposable = NewStruct();
        Link(disposable, 60, method);
        Link(GlobalObject, 2, disposable);
        GCCollectFrame(0);
        GCCollectFrame(0);
        GCCollectFrame(2);
        ASSERT_EQ(disposable->generation, 1);
        Link(GlobalObject, 2, nullptr);
        LinkChain(3000);

        GCAllowEventCollection();
        GCCtl.nextGeneration = eventGeneration;
        GCCollectInEvent([] {});
        ASSERT_GE(GCCtl.keptForFrames, disposable->generation);
        ASSERT_TRUE(g_Disposed.empty());
        int frames = 0;
        for (; frames < 1000 && g_Disposed.empty(); ++frames) {
            GCCtl.nextGeneration = 0;
            StepWithZeroBudget();
            GCCollectInEvent([] {});
        }
        ASSERT_EQ(g_Disposed.size(), 1u);
        EXPECT_EQ(g_Disposed[0], disposable);
        EXPECT_LT(frames, 1000);
        GCCollectFrame(3);
        EXPECT_FALSE(Alive(disposable));
        Link(GlobalObject, 0, nullptr);
        GCCollectFrame(3);
    }
    Link(GlobalObject, 1, nullptr);
}

// Each reading of the collector's clock is 1 ms after the one before: with
// no budget, every step stops at its third or fourth look at the clock.
int64_t g_RacingNow = 0;
int64_t RacingClock()
{
    return g_RacingNow += 1000;
}

// Marking from the objects a survey disposed, spread over many steps, keeps
// every one of them and what they reach; the sweep then takes the rest.
TEST_F(GCCollectorTest, MarkingFromDisposedObjectsSpreadOverStepsKeepsAllTheyReach)
{
    Variable_InsertUserName("@@Dispose@@", kGCTestSlotBase + 60);
    g_Disposed.clear();
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    Link(GlobalObject, 0, method);
    constexpr int kCount = 2000;
    std::vector<ScriptObject*> kept;
    std::vector<ScriptObject*> garbage;
    for (int i = 0; i < kCount; ++i) {
        ScriptObject* s = NewStruct();
        Link(s, 60, method);
        ScriptObject* child = NewStruct();
        Link(s, 1, child);
        kept.push_back(s);
        kept.push_back(child);
        garbage.push_back(NewStruct());
    }

    struct RacingClockScope {
        RacingClockScope() { GC_SetClock(RacingClock); }
        ~RacingClockScope() { GC_SetClock(nullptr); }
    } clock;
    GCSetTargetFrameTime(0);
    int keepingSteps = 0;
    GCCollectFrame(-1);
    for (int i = 0; i < 100000 && GCCycleInProgress(); ++i) {
        if (GCCtl.phase == GCPhase::Survey && GCCtl.disposedKept > 0) ++keepingSteps;
        GCCollectFrame(-1);
    }
    ASSERT_FALSE(GCCycleInProgress());
    EXPECT_GT(keepingSteps, 1);
    EXPECT_EQ(g_Disposed.size(), static_cast<size_t>(kCount));
    const std::vector<const ScriptObject*> held = SlotTableObjects();
    EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [&](const ScriptObject* o) { return Holds(held, o); }));
    EXPECT_TRUE(std::none_of(garbage.begin(), garbage.end(), [&](const ScriptObject* o) { return Holds(held, o); }));
}

TEST_F(GCCollectorTest, DisposeQueueRunsInQueueOrder)
{
    g_Disposed.clear();
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    ScriptObject* objects[3];
    for (auto*& o : objects) {
        o = NewStruct();
        o->propertyHooks = HOOKS_READ;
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
    s->propertyHooks = HOOKS_READ;
    s->AddObject("dispose", method, 0);
    ASSERT_LT(method->handle, s->handle);
    FinishCycle();
    ASSERT_EQ(g_Disposed.size(), 1u);
    EXPECT_EQ(g_Disposed[0], s);
}

// A freed struct without direct slots looks its "dispose" member up as its
// get-own-property hooks would: through the first hook along its chain, on
// the struct itself, else on its prototype; only a method is called. The
// member's id is the one the name has in the tables of the moment.
TEST_F(GCCollectorTest, FreedStructFindsItsDisposeMemberAsItsHooksWould)
{
    struct Case {
        const char* name;
        void (*setUp)(ScriptObject* s, ScriptObject* prototype, MethodObject* method);
        size_t calls;
    };
    const Case cases[] = {
        {"own method", [](ScriptObject* s, ScriptObject*, MethodObject* m) { s->AddObject("dispose", m, 0); }, 1},
        {"own number", [](ScriptObject* s, ScriptObject*, MethodObject*) { s->AddReal("dispose", 1); }, 0},
        {"other members", [](ScriptObject* s, ScriptObject*, MethodObject* m) { s->AddObject("disposal", m, 0); }, 0},
        {"no members", [](ScriptObject*, ScriptObject*, MethodObject*) {}, 0},
        {"own method, the hook on the prototype",
         [](ScriptObject* s, ScriptObject*, MethodObject* m) {
             s->propertyHooks = HOOKS_NONE;
             s->AddObject("dispose", m, 0);
         },
         1},
        {"the prototype's method",
         [](ScriptObject* s, ScriptObject* p, MethodObject* m) {
             s->AddReal("speed", 1);
             p->AddObject("dispose", m, 0);
         },
         1},
        {"own method, no hook",
         [](ScriptObject* s, ScriptObject* p, MethodObject* m) {
             s->propertyHooks = HOOKS_NONE;
             p->propertyHooks = HOOKS_NONE;
             s->AddObject("dispose", m, 0);
         },
         0},
    };
    for (int tables = 0; tables < 2; ++tables) {
        if (tables == 1) {
            // New tables, in which another name takes the id "dispose" had.
            const int32_t before = Variable_GetSlotId("dispose");
            Variable_InitNameTables(0, 64);
            const int32_t first = Variable_GetSlotId("decoy");
            if (first != before) {
                Variable_InitNameTables(0, 64);
                for (int32_t k = 0; k < before - first; ++k) Variable_GetSlotId(("filler" + std::to_string(k)).c_str());
            }
            ASSERT_EQ(Variable_GetSlotId("decoy"), before);
        }
        for (const Case& c : cases) {
            g_Disposed.clear();
            MethodObject* method = CreateFunctionObject(RecordDispose, 0);
            ScriptObject* prototype = NewStruct();
            prototype->propertyHooks = HOOKS_READ;
            ScriptObject* s = NewStruct();
            s->propertyHooks = HOOKS_READ;
            s->prototype = prototype;
            if (tables == 1) s->AddObject("decoy", method, 0);
            c.setUp(s, prototype, method);
            FreeScriptObject(s, true);
            EXPECT_EQ(g_Disposed.size(), c.calls) << c.name << ", tables " << tables;
        }
    }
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

// Young cycles that mark thousands of structs that have lived through many
// cycles are followed by one that promotes them, after which the young
// cycles no longer mark them; a few such structs leave the young cycles as
// they are. Once promoted and let go of, the structs go within as many
// cycles as a game's frames would run, not whenever the statistics next
// choose an older cycle.
TEST_F(GCCollectorTest, LongLivedStructsArePromotedEarlyAndStillGoSoonOnceDropped)
{
    struct StoppedClock {
        StoppedClock() { GC_SetClock([] { return int64_t{0}; }); }
        ~StoppedClock() { GC_SetClock(nullptr); }
    } clock;
    for (const int length : {100, 6000}) {
        SCOPED_TRACE(length);
        const bool promoted = length > 1000;
        const std::vector<ScriptObject*> chain = LinkChain(length);
        for (int cycle = 0; cycle < 8; ++cycle) {
            GCCollectFrame(0);
            ASSERT_EQ(chain.front()->generation, 0);
        }
        EXPECT_EQ(GCCtl.nextGeneration == 2, promoted);
        if (promoted) FinishCycle();
        EXPECT_EQ(chain.front()->generation, promoted ? 1 : 0);
        EXPECT_EQ(chain.back()->generation, promoted ? 1 : 0);
        GCCollectFrame(0);
        if (promoted) {
            EXPECT_LT(GCGetStats().objectsTouched[0], 100);
        }
        EXPECT_TRUE(std::all_of(chain.begin(), chain.end(), [](const ScriptObject* o) { return Alive(o); }));

        Link(GlobalObject, 0, nullptr);
        int cycles = 0;
        for (; cycles < 100 && Alive(chain.back()); ++cycles) {
            GCCtl.nextGeneration = std::min(GCCtl.nextGeneration, 1);
            FinishCycle();
        }
        EXPECT_LE(cycles, 17);
        const std::vector<const ScriptObject*> held = SlotTableObjects();
        EXPECT_TRUE(std::none_of(chain.begin(), chain.end(), [&held](const ScriptObject* o) { return Holds(held, o); }));
        GCCollectFrame(4);
    }
}

// A struct a cycle between frames disposed is kept for a later cycle, and
// the next cycle between frames takes it, whichever generation the struct
// was in and whichever cycle disposed it: the cycle that disposed it does
// not promote it, and the next covers its generation even where the
// statistics choose the youngest.
TEST_F(GCCollectorTest, DisposedStructGoesWithTheNextCycleBetweenFrames)
{
    Variable_InsertUserName("@@Dispose@@", kGCTestSlotBase + 60);
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    Link(GlobalObject, 1, method);
    struct Case {
        bool promoted;            // the struct is in generation 1 when dropped
        int32_t disposingCycle;   // the generation of the cycle that disposes it
    };
    for (const Case c : {Case{false, 0}, Case{false, 3}, Case{true, 1}, Case{true, 3}}) {
        SCOPED_TRACE(testing::Message() << c.promoted << " " << c.disposingCycle);
        g_Disposed.clear();
        ScriptObject* disposable = NewStruct();
        Link(disposable, 60, method);
        Link(GlobalObject, 2, disposable);
        for (int cycle = 0; cycle < 3; ++cycle) GCCollectFrame(0);
        if (c.promoted) GCCollectFrame(2);
        ASSERT_EQ(disposable->generation, c.promoted ? 1 : 0);
        Link(GlobalObject, 2, nullptr);

        GCCollectFrame(c.disposingCycle);
        ASSERT_EQ(g_Disposed.size(), 1u);
        ASSERT_TRUE(Alive(disposable));
        EXPECT_EQ(disposable->generation, c.promoted ? 1 : 0);
        GCCtl.nextGeneration = 0;
        FinishCycle();
        EXPECT_FALSE(Alive(disposable));
        EXPECT_EQ(g_Disposed.size(), 1u);
        GCCollectFrame(4);
    }
    Link(GlobalObject, 1, nullptr);
}

// A promoted struct a weak reference points to is marked by young cycles
// as one of their roots. Once disposed, a young cycle that runs before the
// one that takes it (one an event began, say) leaves it disposed: the cycle
// that takes it runs its dispose method no second time.
TEST_F(GCCollectorTest, AnOldDisposedStructMarkedAsARootOfAYoungCycleIsNotDisposedAgain)
{
    Variable_InsertUserName("@@Dispose@@", kGCTestSlotBase + 60);
    MethodObject* method = CreateFunctionObject(RecordDispose, 0);
    Link(GlobalObject, 1, method);
    g_Disposed.clear();
    ScriptObject* disposable = NewStruct();
    Link(disposable, 60, method);
    Link(GlobalObject, 2, disposable);
    auto* weak = new WeakRef();
    weak->SetTarget(disposable);
    Link(GlobalObject, 3, weak);
    for (int cycle = 0; cycle < 3; ++cycle) GCCollectFrame(0);
    GCCollectFrame(2);
    ASSERT_EQ(disposable->generation, 1);
    Link(GlobalObject, 2, nullptr);

    GCCollectFrame(1);
    ASSERT_EQ(g_Disposed.size(), 1u);
    ASSERT_TRUE(Alive(disposable));
    GCCtl.disposedWaiting = -1;
    GCCtl.nextGeneration = 0;
    FinishCycle();
    ASSERT_TRUE(Alive(disposable));
    GCCollectFrame(1);
    EXPECT_FALSE(Alive(disposable));
    EXPECT_EQ(g_Disposed.size(), 1u);
    EXPECT_EQ(weak->target, nullptr);
    Link(GlobalObject, 3, nullptr);
    Link(GlobalObject, 1, nullptr);
    GCCollectFrame(4);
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
    // Survivors of generation 0 are promoted once they have lived through
    // three cycles; younger ones stay, also those only an older one keeps.
    GCCollectFrame(0);
    GCCollectFrame(0);
    ScriptObject* young = NewStruct();
    Link(kept.front(), 1, young);
    ScriptObject* youngChild = NewStruct();
    Link(young, 1, youngChild);
    GCCollectFrame(3);
    for (ScriptObject* o : kept) {
        EXPECT_TRUE(Alive(o));
        EXPECT_EQ(o->generation, 1);
    }
    EXPECT_EQ(young->generation, 0);
    EXPECT_EQ(youngChild->generation, 0);
    for (int i = 0; i < 100; ++i) NewStruct();
    GCCollectFrame(0);
    ASSERT_EQ(GCGetStats().generationCollected, 0);
    EXPECT_TRUE(Alive(young));
    EXPECT_TRUE(Alive(youngChild));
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

// A struct that compaction promotes out of generation 0 enters that
// generation's entry set only when it may refer to an object left there:
// one whose member is promoted with it (before or after it) stays out, one
// holding a struct too young to move goes in, and the young struct lives
// through the next young cycle.
TEST_F(GCCollectorTest, PromotedStructsEnterTheYoungEntrySetOnlyWhenTheyMayHoldYoungObjects)
{
    const std::vector<ScriptObject*> chain = LinkChain(40);
    GCCollectFrame(0);
    GCCollectFrame(0);
    ScriptObject* young = NewStruct();
    Link(chain[20], 1, young);
    GCCollectFrame(3);
    const auto& entrySet = GCState.generations[0].entrySet;
    for (size_t i = 0; i < chain.size(); ++i) {
        ASSERT_EQ(chain[i]->generation, 1) << i;
        EXPECT_EQ(entrySet.Find(chain[i]) != nullptr, i == 20) << i;
    }
    ASSERT_EQ(young->generation, 0);
    for (int i = 0; i < 100; ++i) NewStruct();
    GCCollectFrame(0);
    ASSERT_EQ(GCGetStats().generationCollected, 0);
    EXPECT_TRUE(Alive(young));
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

// The slot table's pages a burst of garbage left empty go back to the
// system and read as empty slots; a cycle whose marking was under way when
// they went back runs on over them, and their handles are handed out again
// to objects that live and die as any other.
TEST_F(GCCollectorTest, SlotTablePagesABurstLeftEmptyGoBackAndTheirHandlesAreHandedOutAgain)
{
    GCStartWorker();
    constexpr int kBurst = 40000;
    constexpr int kKeptEvery = 100;
    const int32_t usedAtStart = ObjectSlotTable_Used();
    ScriptObject* holder = NewStruct();
    Link(GlobalObject, 1, holder);
    std::vector<ScriptObject*> kept;
    int32_t burstLow = INT32_MAX;
    int32_t burstHigh = -1;
    for (int i = 0; i < kBurst; ++i) {
        ScriptObject* o = NewStruct();
        burstLow = std::min(burstLow, o->handle);
        burstHigh = std::max(burstHigh, o->handle);
        if (i % (kBurst / 4) != 0) continue;
        InitReal(*o->GetOrCreateProperty(kGCTestSlotBase + 1), i);
        Link(holder, static_cast<int32_t>(kept.size()), o);
        kept.push_back(o);
    }
    FinishCycle();
    GCWaitForWorker();
    GCFlushDecrefList();
    ASSERT_LT(ObjectSlotTable_Used() - usedAtStart, kBurst / 8);

    const std::vector<ScriptObject*> chain = LinkChain(3000);
    StepWithZeroBudget();
    ASSERT_TRUE(GCCycleInProgress());
    const int32_t capacity = ObjectSlotTable_Capacity();
    const ObjectSlotView view = ObjectSlotTable_View();
    EXPECT_GE(ObjectSlotTable_ReleaseEmptyPages(), (static_cast<size_t>(kBurst) * sizeof(ScriptObject*)) / 2);
    // Looked at before anything reads the table again: reading a page given
    // back maps it again.
    const auto size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<uintptr_t>(view.objects + burstLow) + size - 1) & ~(size - 1);
    const auto end = reinterpret_cast<uintptr_t>(view.objects + burstHigh) & ~(size - 1);
    int backed = 0;
    int pages = 0;
    for (uintptr_t page = first; page < end; page += size, ++pages) {
        unsigned char resident = 0;
        ASSERT_EQ(mincore(reinterpret_cast<void*>(page), size, &resident), 0);
        backed += resident & 1;
    }
    EXPECT_GT(pages, 0);
    EXPECT_LT(backed, pages / 4 + 1);
    int occupied = 0;
    for (int32_t h = burstLow; h <= burstHigh; ++h) occupied += (view.objects[h] != nullptr) + (view.meta[h] != 0);
    EXPECT_LE(occupied, 2 * (static_cast<int>(kept.size()) + 3000 + 1));
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(ObjectSlotTable_Get(kept[i]->handle), kept[i]);
        EXPECT_EQ(kept[i]->FindOwnProperty(kGCTestSlotBase + 1)->val, static_cast<double>(i * (kBurst / 4)));
    }

    // A second burst takes the handles given back; every hundredth struct is
    // kept, the rest is garbage.
    std::vector<ScriptObject*> second;
    int inGivenBack = 0;
    for (int i = 0; i < kBurst; ++i) {
        ScriptObject* o = NewStruct();
        inGivenBack += o->handle >= burstLow && o->handle <= burstHigh;
        if (i % kKeptEvery != 0) continue;
        InitReal(*o->GetOrCreateProperty(kGCTestSlotBase + 1), i);
        Link(holder, 4 + i / kKeptEvery, o);
        second.push_back(o);
    }
    EXPECT_EQ(ObjectSlotTable_Capacity(), capacity);
    EXPECT_GT(inGivenBack, kBurst / 2);

    GCSetTargetFrameTime(1000000);
    FinishCycle();
    FinishCycle();
    GCWaitForWorker();
    GCFlushDecrefList();
    const std::vector<const ScriptObject*> live = SlotTableObjects();
    EXPECT_TRUE(std::all_of(chain.begin(), chain.end(), [&live](const ScriptObject* o) { return Holds(live, o); }));
    EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [&live](const ScriptObject* o) { return Holds(live, o); }));
    for (size_t i = 0; i < second.size(); ++i) {
        ASSERT_TRUE(Holds(live, second[i]));
        EXPECT_EQ(second[i]->FindOwnProperty(kGCTestSlotBase + 1)->val, static_cast<double>(i * kKeptEvery));
    }
    EXPECT_LT(ObjectSlotTable_Used() - usedAtStart, static_cast<int32_t>(kept.size() + second.size()) + 3000 + kBurst / 8);
}

TEST_F(GCCollectorTest, StructsTheWorkerReleasedComeBackFromThePoolEmptyAndHoldNoOneElsesValues)
{
    // Free structs earlier tests left would be handed out first.
    TrimFreeObjectPools(INT64_MAX / 2);
    GCStartWorker();
    ASSERT_TRUE(GCWorkerRunning());
    FinishCycle();   // makes the worker active at its synchronisation point

    // Garbage structs with a number, a text the test shares with them, a
    // class name and, in every third, an array.
    RValue shared;
    SetStringRValue(&shared, "shared with the garbage");
    constexpr int kGarbage = 300;
    std::vector<ScriptObject*> garbage;
    for (int i = 0; i < kGarbage; ++i) {
        ScriptObject* o = NewStruct();
        o->className = "Released";
        InitReal(*o->GetOrCreateProperty(kGCTestSlotBase + 1), i);
        AssignRValue(o->GetOrCreateProperty(kGCTestSlotBase + 2), &shared);
        if (i % 3 == 0) CreateArrayRValue(o->GetOrCreateProperty(kGCTestSlotBase + 3), CreateRefArray());
        garbage.push_back(o);
    }
    EXPECT_EQ(shared.pRefString->refCount.load(), kGarbage + 1);

    FinishCycle();
    GCWaitForWorker();
    GCFlushDecrefList();
    EXPECT_EQ(shared.pRefString->refCount.load(), 1);

    // The pool hands the structs out again without members or class name,
    // and what new structs store stays theirs, also once the pool has
    // deleted the structs it still holds.
    std::vector<ScriptObject*> made;
    int reused = 0;
    for (int i = 0; i < kGarbage; ++i) {
        ScriptObject* o = NewStruct();
        if (std::find(garbage.begin(), garbage.end(), o) != garbage.end()) ++reused;
        EXPECT_EQ(o->className, nullptr);
        for (int m = 1; m <= 3; ++m) EXPECT_EQ(o->FindOwnProperty(kGCTestSlotBase + m), nullptr);
        InitReal(*o->GetOrCreateProperty(kGCTestSlotBase + 1), 1000 + i);
        SetStringRValue(o->GetOrCreateProperty(kGCTestSlotBase + 2), "made after the release");
        Link(GlobalObject, i, o);
        made.push_back(o);
    }
    EXPECT_GT(reused, 0);
    for (int i = 0; i < kGarbage; ++i) NewStruct()->AddString("text", "left for the pool");
    FinishCycle();
    GCWaitForWorker();
    GCFlushDecrefList();
    TrimFreeObjectPools(INT64_MAX / 2);
    for (int i = 0; i < kGarbage; ++i) {
        ASSERT_TRUE(Alive(made[i]));
        EXPECT_EQ(made[i]->FindOwnProperty(kGCTestSlotBase + 1)->val, 1000 + i);
        EXPECT_STREQ(GetStringOrEmpty(made[i]->FindOwnProperty(kGCTestSlotBase + 2)), "made after the release");
    }
    FreeRValue(&shared);
}

// An object whose finalising on the collector's worker waits until the test
// lets it go: while it waits, the worker stays a list behind.
class HeldByWorker : public ScriptObject {
public:
    HeldByWorker() : ScriptObject(0, VALUE_UNSET)
    {
        objectKind = OBJECT_KIND_CONTAINER;
        RegisterNewObject(this);
    }
    void Free(bool deferred) override
    {
        PreFree();
        FreeProperties(deferred, nullptr);
        delete this;
    }
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override
    {
        reached.store(true);
        while (!released.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        FreeProperties(deferred, decrefList);
        delete this;
    }

    static std::atomic<bool> reached;
    static std::atomic<bool> released;
};
std::atomic<bool> HeldByWorker::reached{false};
std::atomic<bool> HeldByWorker::released{false};

int64_t StoppedClock()
{
    return 0;
}

// For the test's length the collector's clock stands still; at its end the
// held object is let go whatever happened.
struct HeldWorkerScope {
    HeldWorkerScope()
    {
        HeldByWorker::reached.store(false);
        HeldByWorker::released.store(false);
        GC_SetClock(StoppedClock);
    }
    ~HeldWorkerScope()
    {
        HeldByWorker::released.store(true);
        GC_SetClock(nullptr);
    }
    HeldWorkerScope(const HeldWorkerScope&) = delete;
    HeldWorkerScope& operator=(const HeldWorkerScope&) = delete;
};

// Starts the worker and leaves it on a list of its own, finalising the held
// object (a list that is not all plain).
void GCCollectorTest::HoldWorkerOnAList()
{
    GCStartWorker();
    ASSERT_TRUE(GCWorkerRunning());
    FinishCycle();   // makes the worker active at its synchronisation point
    new HeldByWorker();
    FinishCycle();
    for (int i = 0; i < 10000 && !HeldByWorker::reached.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(HeldByWorker::reached.load());
}

// The first chunks of the list gathered for the lagging worker, once it
// holds `count` objects (within 20 frames).
std::vector<std::vector<ScriptObject*>> GatheredChunks(int32_t count)
{
    GCControl& c = GCCtl;
    for (int i = 0; i < 20 && c.workerGathered.count < count; ++i) GCCollectFrame(-1);
    std::vector<std::vector<ScriptObject*>> chunks;
    for (const GCWorkerChunk* chunk = c.workerGathered.head; chunk != nullptr; chunk = chunk->next)
        chunks.emplace_back(chunk->objects, chunk->objects + chunk->count);
    return chunks;
}

// Plain structs the main thread finalises in its share of the lagging
// worker's list release their members at once: the texts and arrays they
// shared with the game are counted down, and their maps are left empty.
TEST_F(GCCollectorTest, StructsTheMainThreadFinalisesForTheWorkerReleaseTheirMembersAtOnce)
{
    const HeldWorkerScope scope;
    ASSERT_NO_FATAL_FAILURE(HoldWorkerOnAList());

    RValue shared;
    SetStringRValue(&shared, "shared with the garbage");
    RValue* kept = GlobalObject->GetOrCreateProperty(kGCTestSlotBase + 5);
    RefArray* array = CreateRefArray();
    CreateArrayRValue(kept, array);
    GCWriteBarrier(GlobalObject, array);
    const int32_t textCount = shared.pRefString->refCount.load();
    const int32_t arrayCount = array->refCount.load();
    constexpr int32_t kStructs = GCWorkerChunk::kItems;
    std::vector<ScriptObject*> garbage;
    for (int32_t i = 0; i < kStructs; ++i) {
        ScriptObject* o = NewStruct();
        InitReal(*o->GetOrCreateProperty(kGCTestSlotBase + 1), i);
        AssignRValue(o->GetOrCreateProperty(kGCTestSlotBase + 2), &shared);
        if (i % 2 == 0) AssignRValue(o->GetOrCreateProperty(kGCTestSlotBase + 3), kept);
        garbage.push_back(o);
    }
    ASSERT_EQ(shared.pRefString->refCount.load(), textCount + kStructs);
    ASSERT_EQ(array->refCount.load(), arrayCount + kStructs / 2);
    GatheredChunks(kStructs);

    // The main thread takes a growing share of the plain chunks each frame.
    for (int frame = 0; frame < 5; ++frame) GCCollectFrame(-1);
    EXPECT_EQ(shared.pRefString->refCount.load(), textCount);
    EXPECT_EQ(array->refCount.load(), arrayCount);
    for (const ScriptObject* o : garbage) EXPECT_TRUE(o->propertyMap == nullptr || o->propertyMap->Count() == 0);
    FreeRValue(&shared);
    FreeRValue(kept);
    InitUndefined(*kept);
}

// The sweep does not wait for a lagging worker: the frame whose step ends
// marking sweeps the garbage into the list gathered for the worker, where
// allocation and the main thread's share take it, rather than leave the
// game to take fresh memory while the worker catches up.
TEST_F(GCCollectorTest, SweepGoesOnWhileTheWorkerLags)
{
    const HeldWorkerScope scope;
    ASSERT_NO_FATAL_FAILURE(HoldWorkerOnAList());
    constexpr int32_t kStructs = 1000;
    for (int32_t i = 0; i < kStructs; ++i) NewStruct();
    GCCollectFrame(-1);
    EXPECT_EQ(GCCtl.workerGathered.count, kStructs);
    EXPECT_FALSE(GCCycleInProgress());
}

TEST_F(GCCollectorTest, MainThreadTakesAGrowingShareOfAListTheWorkerLeavesWaiting)
{
    // The clock never reaches a step's limit: how much the main thread takes
    // depends on the frames the list has waited alone.
    const HeldWorkerScope scope;
    ASSERT_NO_FATAL_FAILURE(HoldWorkerOnAList());

    // Three chunks of swept structs gathered for the lagging worker, the
    // last ending with a struct the sweep took as not plain (a weak
    // reference leads to it): that chunk stays the worker's.
    constexpr int32_t kChunk = GCWorkerChunk::kItems;
    for (int32_t i = 0; i < 3 * kChunk - 1; ++i) NewStruct()->AddString("text", "released by the main thread");
    ScriptObject* watched = NewStruct();
    watched->AddString("text", "released by the worker");
    auto* weak = new WeakRef();
    weak->SetTarget(watched);
    Link(GlobalObject, 0, weak);
    GCControl& c = GCCtl;
    const std::vector<std::vector<ScriptObject*>> chunks = GatheredChunks(3 * kChunk);
    ASSERT_EQ(c.workerGathered.count, 3 * kChunk);
    ASSERT_EQ(c.framesWaited, 1);   // the sweep's frame: nothing taken yet
    ASSERT_EQ(chunks.size(), 3u);
    ASSERT_EQ(chunks[2].back(), watched);
    EXPECT_EQ(weak->target, nullptr);

    GCCollectFrame(-1);   // one chunk
    EXPECT_EQ(c.workerGathered.count, 2 * kChunk);
    GCCollectFrame(-1);   // two are due; the second is not all plain
    EXPECT_EQ(c.workerGathered.count, kChunk);
    GCCollectFrame(-1);
    EXPECT_EQ(c.workerGathered.count, kChunk);

    // The finalised structs went back to the pool with their handles
    // cleared and their members released (the worker leaves the handles to
    // the next taker).
    auto finalised = [](const ScriptObject* o) { return o->propertyMap == nullptr || o->propertyMap->Count() == 0; };
    for (size_t k = 0; k < 2; ++k) {
        for (const ScriptObject* o : chunks[k]) {
            EXPECT_TRUE(finalised(o)) << "chunk " << k;
            EXPECT_EQ(o->handle, -1) << "chunk " << k;
        }
    }
    for (const ScriptObject* o : chunks[2]) EXPECT_FALSE(finalised(o));
    ScriptObject* reused = NewStruct();
    Link(GlobalObject, 1, reused);
    EXPECT_TRUE(std::find(chunks[0].begin(), chunks[0].end(), reused) != chunks[0].end() ||
                std::find(chunks[1].begin(), chunks[1].end(), reused) != chunks[1].end());

    // The worker catches up: the rest goes to it at the next frame, and the
    // share stops.
    HeldByWorker::released.store(true);
    GCWaitForWorker();
    GCCollectFrame(-1);
    EXPECT_EQ(c.framesWaited, 0);
    EXPECT_EQ(c.workerGathered.count, 0);
    GCWaitForWorker();
    for (const ScriptObject* o : chunks[2]) EXPECT_TRUE(finalised(o));
}

TEST_F(GCCollectorTest, AllocationFinalisesAChunkOfTheGatheredListRatherThanTakeFreshMemory)
{
    // The worker's own list is not all plain: allocation takes nothing from it.
    const HeldWorkerScope scope;
    ASSERT_NO_FATAL_FAILURE(HoldWorkerOnAList());

    // Two chunks of swept structs gathered for the lagging worker.
    constexpr int32_t kChunk = GCWorkerChunk::kItems;
    for (int32_t i = 0; i < 2 * kChunk; ++i) NewStruct()->AddString("text", "released on allocation");
    GCControl& c = GCCtl;
    const std::vector<std::vector<ScriptObject*>> chunks = GatheredChunks(2 * kChunk);
    ASSERT_EQ(c.workerGathered.count, 2 * kChunk);
    ASSERT_EQ(chunks.size(), 2u);

    // Allocation spends the free list, then finalises the first chunk and
    // takes its structs instead of fresh memory.
    ScriptObject* made = nullptr;
    for (int i = 0; i < 1000000 && c.workerGathered.count == 2 * kChunk; ++i) made = NewStruct();
    EXPECT_EQ(c.workerGathered.count, kChunk);
    EXPECT_TRUE(std::find(chunks[0].begin(), chunks[0].end(), made) != chunks[0].end());
    auto finalised = [](const ScriptObject* o) { return o->propertyMap == nullptr || o->propertyMap->Count() == 0; };
    for (const ScriptObject* o : chunks[0]) EXPECT_TRUE(o == made || finalised(o));
    for (const ScriptObject* o : chunks[1]) EXPECT_FALSE(finalised(o));

    // The worker catches up and takes the rest.
    HeldByWorker::released.store(true);
    GCWaitForWorker();
    GCCollectFrame(-1);
    EXPECT_EQ(c.workerGathered.count, 0);
    GCWaitForWorker();
    for (const ScriptObject* o : chunks[1]) EXPECT_TRUE(finalised(o));
}

// The chunks of a burst's long lists go back once the lists handed to the
// worker are short again: the spares kept are no more than the last list
// handed over holds.
TEST_F(GCCollectorTest, SpareChunksOfABurstGoBackOnceTheWorkersListsAreShortAgain)
{
    GCStartWorker();
    ASSERT_TRUE(GCWorkerRunning());
    FinishCycle();   // makes the worker active at its synchronisation point
    GCControl& c = GCCtl;
    auto chunks = [](const GCWorkerChunk* chunk) {
        int32_t n = 0;
        for (; chunk != nullptr; chunk = chunk->next) ++n;
        return n;
    };
    constexpr int32_t kChunk = GCWorkerChunk::kItems;
    for (int32_t i = 0; i < 20 * kChunk; ++i) NewStruct();
    FinishCycle();
    GCWaitForWorker();
    ASSERT_GE(chunks(c.workerHanded.head) + chunks(c.spareChunks), 20);
    for (int round = 0; round < 4; ++round) {
        for (int32_t i = 0; i < 100; ++i) NewStruct();
        FinishCycle();
        GCWaitForWorker();
    }
    EXPECT_LE(chunks(c.spareChunks), 2);
    GCStopWorker();
}

} // namespace

namespace {

// A struct whose members are `width` new structs, linked from the global
// object's member 1: marking it holds them all on the remembered list at once.
ScriptObject* LinkWideStruct(int32_t width)
{
    ScriptObject* hub = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    for (int32_t i = 0; i < width; ++i)
        GCTestHeap_Link(hub, kGCTestSlotBase + 10 + i, AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    GCTestHeap_Link(GlobalObject, kGCTestSlotBase + 1, hub);
    return hub;
}

TEST_F(GCCollectorTest, RememberedListKeepsTheRoomItsCyclesUseAndGivesBackWhatTheyStopUsing)
{
    constexpr int32_t kWidth = 20000;
    ScriptObject* hub = LinkWideStruct(kWidth);
    GCCollectFrame(4);
    const int32_t room = GCState.rememberedCapacity;
    ASSERT_GE(room, kWidth);
    for (int cycle = 0; cycle < 8; ++cycle) {
        GCCollectFrame(4);
        EXPECT_EQ(GCState.rememberedCapacity, room) << "cycle " << cycle;
    }
    EXPECT_TRUE(Alive(hub));

    Link(GlobalObject, 1, nullptr);
    GCCollectFrame(4);
    EXPECT_FALSE(Alive(hub));
    ScriptObject* kept = LinkChain(100).back();
    for (int cycle = 0; cycle < 8; ++cycle) GCCollectFrame(4);
    EXPECT_LE(GCState.rememberedCapacity, 1024);
    EXPECT_TRUE(Alive(kept));

    // Room enough again for the next cycle that needs it.
    LinkWideStruct(kWidth);
    GCCollectFrame(4);
    EXPECT_GE(GCState.rememberedCapacity, kWidth);
}

} // namespace

namespace {

// Stores struct `value` as element `index` of `array`, through the write
// barrier as a script's store would.
void StoreElement(RefArray* array, int32_t index, ScriptObject* value)
{
    RValue item;
    item.pObj = value;
    item.flags = 0;
    item.kind = VALUE_OBJECT;
    if (index >= array->length) {
        array->Push(&item);
        return;
    }
    FreeRValue(&array->items[index]);
    InitUndefined(array->items[index]);
    GCOwnerScope owner(array);
    CopyRValueWhole(&array->items[index], &item);
}

// A full binary tree of structs of the given depth (members 0 and 1), its
// nodes gathered into `nodes`.
ScriptObject* BuildTree(int32_t depth, std::vector<ScriptObject*>& nodes)
{
    ScriptObject* node = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    nodes.push_back(node);
    if (depth > 0) {
        GCTestHeap_Link(node, kGCTestSlotBase, BuildTree(depth - 1, nodes));
        GCTestHeap_Link(node, kGCTestSlotBase + 1, BuildTree(depth - 1, nodes));
    }
    return node;
}

// Marking holds the children still to be marked of the objects on one path
// at a time: what it reaches needs room by its depth, not its width. Each
// shape is marked in steps with no budget (a large array a slice at a time),
// keeps all it reaches and goes once let go of; the list's room stays at its
// least for all but a struct with thousands of members.
TEST_F(GCCollectorTest, MarkingKeepsEveryShapeItReachesInRoomByItsDepth)
{
    struct Shape {
        const char* name;
        std::vector<ScriptObject*> (*build)();
    };
    const Shape shapes[] = {
        {"binary tree of depth 13",
         [] {
             std::vector<ScriptObject*> nodes;
             Link(GlobalObject, 1, BuildTree(13, nodes));
             return nodes;
         }},
        {"chain of 20000 closed into a ring",
         [] {
             std::vector<ScriptObject*> chain = LinkChain(20000);
             Link(chain.back(), 0, chain.front());
             Link(chain[10000], 1, chain[5]);
             return chain;
         }},
        {"array of 5000 structs each holding a chain of 3",
         [] {
             std::vector<ScriptObject*> reached;
             RefArray* array = CreateRefArray();
             reached.push_back(array);
             for (int32_t i = 0; i < 5000; ++i) {
                 ScriptObject* element = NewStruct();
                 ScriptObject* previous = element;
                 reached.push_back(element);
                 for (int32_t k = 0; k < 3; ++k) {
                     ScriptObject* next = NewStruct();
                     Link(previous, 0, next);
                     reached.push_back(next);
                     previous = next;
                 }
                 StoreElement(array, i, element);
             }
             Link(GlobalObject, 1, array);
             return reached;
         }},
        {"arrays nested three deep, 300 wide each",
         [] {
             std::vector<ScriptObject*> reached;
             RefArray* top = CreateRefArray();
             reached.push_back(top);
             for (int32_t i = 0; i < 300; ++i) {
                 RefArray* middle = CreateRefArray();
                 reached.push_back(middle);
                 StoreElement(top, i, middle);
                 if (i % 100 != 0) continue;
                 for (int32_t k = 0; k < 300; ++k) {
                     ScriptObject* leaf = NewStruct();
                     reached.push_back(leaf);
                     StoreElement(middle, k, leaf);
                 }
             }
             Link(GlobalObject, 1, top);
             return reached;
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<ScriptObject*> reached = shape.build();
        ScriptObject* garbage = NewStruct();
        Link(garbage, 0, NewStruct());
        StepWithZeroBudget();
        ASSERT_TRUE(GCCycleInProgress());
        for (int i = 0; i < 1000000 && GCCycleInProgress(); ++i) StepWithZeroBudget();
        GCSetTargetFrameTime(1000000);
        // A few more cycles let the list give back room earlier tests left.
        for (int cycle = 0; cycle < 5; ++cycle) GCCollectFrame(4);
        EXPECT_LE(GCState.rememberedCapacity, 1024);
        EXPECT_FALSE(Alive(garbage));
        const std::vector<const ScriptObject*> live = SlotTableObjects();
        EXPECT_TRUE(std::all_of(reached.begin(), reached.end(), [&live](const ScriptObject* o) { return Holds(live, o); }));

        Link(GlobalObject, 1, nullptr);
        Link(GlobalObject, 0, nullptr);
        GCCollectFrame(4);
        const std::vector<const ScriptObject*> after = SlotTableObjects();
        EXPECT_TRUE(std::none_of(reached.begin(), reached.end(), [&after](const ScriptObject* o) { return Holds(after, o); }));
    }
}

// An older array in the young entry set stays there while any slice of its
// elements holds a young object, whichever slice that is: marking takes its
// slices one after another, with what each reaches in between.
TEST_F(GCCollectorTest, OlderArrayStaysAnEntryWhileAnySliceOfItHoldsAYoungObject)
{
    for (const int32_t youngAt : {0, GC_ARRAY_SLICE + 7, 3 * GC_ARRAY_SLICE - 1}) {
        SCOPED_TRACE(youngAt);
        RefArray* array = CreateRefArray();
        for (int32_t i = 0; i < 3 * GC_ARRAY_SLICE; ++i) {
            ScriptObject* element = NewStruct();
            Link(element, 0, NewStruct());
            StoreElement(array, i, element);
        }
        Link(GlobalObject, 1, array);
        GCCollectFrame(0);
        GCCollectFrame(0);
        GCCollectFrame(3);
        ASSERT_GE(array->generation, 1);

        ScriptObject* young = NewStruct();
        StoreElement(array, youngAt, young);
        ASSERT_NE(GCState.generations[0].entrySet.Find(array), nullptr);
        for (int cycle = 0; cycle < 3; ++cycle) {
            for (int i = 0; i < 100; ++i) NewStruct();
            GCCollectFrame(0);
            ASSERT_EQ(GCGetStats().generationCollected, 0);
            EXPECT_NE(GCState.generations[0].entrySet.Find(array), nullptr) << "cycle " << cycle;
            EXPECT_TRUE(Alive(young)) << "cycle " << cycle;
        }
        Link(GlobalObject, 1, nullptr);
        GCCollectFrame(4);
    }
}

// A young object stored into a slice of an older array that marking has
// already queued, while the cycle's later slices are still to come, keeps
// the array in the young entry set even when the array lets go of the young
// object those later slices held: the next young cycles mark from it.
TEST_F(GCCollectorTest, YoungObjectStoredIntoAQueuedSliceKeepsTheArrayAnEntry)
{
    RefArray* array = CreateRefArray();
    for (int32_t i = 0; i < 3 * GC_ARRAY_SLICE; ++i) StoreElement(array, i, NewStruct());
    Link(GlobalObject, 1, array);
    GCCollectFrame(0);
    GCCollectFrame(0);
    GCCollectFrame(3);
    ASSERT_GE(array->generation, 1);
    ScriptObject* old = array->items[0].pObj;
    const int32_t lastSlice = 2 * GC_ARRAY_SLICE + 5;
    StoreElement(array, lastSlice, NewStruct());
    ASSERT_NE(GCState.generations[0].entrySet.Find(array), nullptr);

    struct RacingClockScope {
        RacingClockScope() { GC_SetClock(RacingClock); }
        ~RacingClockScope() { GC_SetClock(nullptr); }
    } clock;
    GCCtl.nextGeneration = 0;
    StepWithZeroBudget();
    ASSERT_TRUE(GCCycleInProgress());
    ASSERT_EQ(GCState.cycleGeneration, 0);
    ASSERT_EQ(GCCtl.phase, GCPhase::Mark);
    ScriptObject* young = NewStruct();
    StoreElement(array, 1, young);
    StoreElement(array, lastSlice, old);
    FinishCycle();
    EXPECT_NE(GCState.generations[0].entrySet.Find(array), nullptr);
    GCSetTargetFrameTime(1000000);
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int i = 0; i < 100; ++i) NewStruct();
        GCCollectFrame(0);
        ASSERT_EQ(GCGetStats().generationCollected, 0);
        EXPECT_TRUE(Alive(young)) << "cycle " << cycle;
    }
    Link(GlobalObject, 1, nullptr);
    GCCollectFrame(4);
}

} // namespace
