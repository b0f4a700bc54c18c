// The sweep takes unreachable objects out of the slot table at once; without
// the worker, the main thread finalises them within the step's budget, but
// never fewer than twice the smoothed number the sweeps take out per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "gc_test_util.h"
#include "value/ref_array.h"
#include "vm/gc_internal.h"

namespace {

using GCSweepTest = GCHeapTest;

int64_t g_ClockNow = 0;
int64_t g_ClockStep = 0;

int64_t TestClock()
{
    const int64_t now = g_ClockNow;
    g_ClockNow += g_ClockStep;
    return now;
}

// The collector reads a clock that moves on by `step` microseconds at each
// reading: 0 keeps every step within its budget, a large step ends a step's
// work at the first look at the clock.
struct TestClockScope {
    explicit TestClockScope(int64_t step)
    {
        g_ClockNow = 0;
        g_ClockStep = step;
        GC_SetClock(TestClock);
    }
    ~TestClockScope() { GC_SetClock(nullptr); }
    TestClockScope(const TestClockScope&) = delete;
    TestClockScope& operator=(const TestClockScope&) = delete;
};

// Unreachable structs, each with a number member.
std::vector<ScriptObject*> MakeGarbage(int count)
{
    std::vector<ScriptObject*> garbage;
    for (int i = 0; i < count; ++i) {
        ScriptObject* o = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        InitReal(*o->GetOrCreateProperty(kGCTestSlotBase + 1), i);
        garbage.push_back(o);
    }
    return garbage;
}

// A weak reference kept in member n of the global object, to an array
// nothing else reaches.
WeakRef* WeakRefToGarbageArray(int32_t n)
{
    auto* weak = new WeakRef();
    weak->SetTarget(CreateRefArray());
    GCTestHeap_Link(GlobalObject, kGCTestSlotBase + n, weak);
    return weak;
}

int32_t RegisteredObjects()
{
    int32_t count = 0;
    for (int32_t h = 0; h < ObjectSlotTable_Capacity(); ++h)
        if (ObjectSlotTable_Get(h) != nullptr) ++count;
    return count;
}

bool IsPending(const ScriptObject* object)
{
    for (const GCPendingList* list : {&GCCtl.pendingPooled, &GCCtl.pendingOther, &GCCtl.pendingArrays, &GCCtl.emptiedArrays})
        for (int32_t i = list->head; i < list->count; ++i)
            if (list->items[i] == object) return true;
    return false;
}

TEST_F(GCSweepTest, SweptObjectsLeaveAtOnceAndAreFinalisedOverTheFollowingFrames)
{
    const std::vector<ScriptObject*> garbage = MakeGarbage(1000);
    ScriptObject* live = NewStruct();
    Link(GlobalObject, 0, live);
    GCSetTargetFrameTime(100);
    TestClockScope clock(1000);

    // Objects an earlier test left unreachable are swept with this garbage.
    const int32_t registered = RegisteredObjects();
    GCCollectFrame(-1);
    const int32_t swept = registered - RegisteredObjects();
    ASSERT_FALSE(GCCycleInProgress());
    EXPECT_EQ(GCGetStats().objectsCollected[0], swept);
    for (const ScriptObject* o : garbage) EXPECT_FALSE(Alive(o));
    EXPECT_TRUE(Alive(live));
    // Past the deadline at once: twice the smoothed sweep rate (2 x 0.2 x
    // 1000 = 400), finished at the next look at the clock (every 32 objects),
    // were finalised in this frame.
    EXPECT_GE(swept, 1000);
    EXPECT_EQ(GCPendingFinalisations(), swept - 416);

    // A new struct is never one still waiting to be finalised.
    ScriptObject* fresh = NewStruct();
    EXPECT_FALSE(IsPending(fresh));
    EXPECT_TRUE(std::find(garbage.begin(), garbage.end(), fresh) != garbage.end());

    int frames = 0;
    for (int32_t before = GCPendingFinalisations(); before > 0 && frames < 20; ++frames) {
        GCCollectFrame(-1);
        const int32_t after = GCPendingFinalisations();
        EXPECT_LE(after, before - 64);
        before = after;
    }
    EXPECT_EQ(GCPendingFinalisations(), 0);
    EXPECT_LE(frames, 3);
}

TEST_F(GCSweepTest, FinalisingStopsAtTheBudgetAndForcedCollectionsFinishIt)
{
    struct Case {
        const char* name;
        int64_t clockStep;
        bool forced;
        bool allFinalised;
    };
    const Case cases[] = {
        {"clock within the budget", 0, false, true},
        {"clock past the budget", 1000, false, false},
        {"clock past the budget, gc_collect", 1000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fewer than a sweep visits in its first step whatever the clock.
        MakeGarbage(1000);
        GCSetTargetFrameTime(100);
        TestClockScope clock(c.clockStep);
        if (c.forced) GCRequestCollect();
        GCCollectFrame(-1);
        EXPECT_FALSE(GCCycleInProgress());
        if (c.allFinalised) {
            EXPECT_EQ(GCPendingFinalisations(), 0);
        } else {
            EXPECT_GT(GCPendingFinalisations(), 0);
            EXPECT_LT(GCPendingFinalisations(), 1000);
        }
        GCCollectAll();
        EXPECT_EQ(GCPendingFinalisations(), 0);
    }
}

TEST_F(GCSweepTest, WeakReferenceReadsNothingOnceItsTargetIsSwept)
{
    MakeGarbage(1000);
    // An array is finalised after the pooled structs: it is still pending
    // after the first frame.
    WeakRef* weak = WeakRefToGarbageArray(0);
    ScriptObject* target = weak->target;
    GCSetTargetFrameTime(100);
    TestClockScope clock(1000);

    GCCollectFrame(-1);
    ASSERT_TRUE(IsPending(target));
    EXPECT_FALSE(Alive(target));
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_TRUE(Alive(weak));
}

// The object member n of `from` holds, or null.
ScriptObject* Member(ScriptObject* from, int n)
{
    const RValue* v = from->FindOwnProperty(kGCTestSlotBase + n);
    return v != nullptr && KindOf(*v) == VALUE_OBJECT ? v->pObj : nullptr;
}

TEST_F(GCSweepTest, SweepSpreadOverFramesKeepsWhatIsLiveAndWhatIsMadeMeanwhile)
{
    // Live structs among 8,000 garbage ones, and an array only a weak
    // reference leads to.
    std::vector<ScriptObject*> garbage;
    std::vector<ScriptObject*> live;
    for (int i = 0; i < 20; ++i) {
        const std::vector<ScriptObject*> more = MakeGarbage(400);
        garbage.insert(garbage.end(), more.begin(), more.end());
        live.push_back(NewStruct());
        Link(GlobalObject, i, live.back());
    }
    WeakRef* weak = WeakRefToGarbageArray(30);
    ScriptObject* target = weak->target;
    GCSetTargetFrameTime(100);
    TestClockScope clock(1000);

    // Marking completes, then the survey of the range takes a few frames (the
    // clock is past the limit at its third reading), the weak reference still
    // reading its target meanwhile. Once the
    // sweep begins, what is not plain has left at once: the weak reference
    // reads nothing from then on.
    int surveyFrames = 0;
    do {
        ASSERT_EQ(weak->target, target);
        GCCollectFrame(-1);
        ASSERT_TRUE(GCCycleInProgress());
        ++surveyFrames;
    } while (GCCtl.phase != GCPhase::Sweep && surveyFrames < 20);
    ASSERT_EQ(GCCtl.phase, GCPhase::Sweep);
    EXPECT_GE(surveyFrames, 3);
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_FALSE(Alive(target));

    // The game runs between the sweep's steps: each frame makes a struct it
    // drops and one it keeps in a live struct.
    std::vector<ScriptObject*> dropped;
    std::vector<ScriptObject*> kept;
    int frames = 1;
    for (; GCCycleInProgress() && frames < 20; ++frames) {
        dropped.push_back(NewStruct());
        kept.push_back(NewStruct());
        Link(live[static_cast<size_t>(frames)], 1, kept.back());
        for (ScriptObject* o : live) ASSERT_TRUE(Alive(o));
        GCCollectFrame(-1);
    }
    // Past the budget at every look at the clock, and past the limit by the
    // time the survey is complete: 1,024 handles a step, the first one (which
    // surveyed) too, as the game makes only two objects a frame.
    EXPECT_GE(frames, 6);
    EXPECT_LE(frames, 10);
    // A swept struct's memory may have been handed out again meanwhile.
    auto madeMeanwhile = [&](const ScriptObject* o) {
        return std::find(dropped.begin(), dropped.end(), o) != dropped.end() ||
               std::find(kept.begin(), kept.end(), o) != kept.end();
    };
    for (const ScriptObject* o : garbage) EXPECT_TRUE(!Alive(o) || madeMeanwhile(o));
    for (const ScriptObject* o : dropped) EXPECT_TRUE(Alive(o));
    for (ScriptObject* o : live) EXPECT_TRUE(Alive(o));
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(Alive(kept[i]));
        EXPECT_EQ(Member(live[i + 1], 1), kept[i]);
    }

    // The next cycle takes what the game dropped and keeps what it kept.
    GCSetTargetFrameTime(1000000);
    GC_SetClock(nullptr);
    FinishCycle();
    for (const ScriptObject* o : dropped) EXPECT_FALSE(Alive(o));
    for (const ScriptObject* o : kept) EXPECT_TRUE(Alive(o));
}

TEST_F(GCSweepTest, StoreIntoAContainerTheCompactionHasNotReachedYetSurvivesTheNextYoungCycle)
{
    // Young containers the global object keeps, among garbage: the
    // compaction of a generation-2 cycle spans several frames.
    std::vector<ScriptObject*> containers;
    for (int i = 0; i < 40; ++i) {
        MakeGarbage(300);
        containers.push_back(NewStruct());
        Link(GlobalObject, i, containers.back());
    }
    // Old enough to be promoted.
    for (int i = 0; i < 3; ++i) {
        GCCtl.nextGeneration = 0;
        FinishCycle();
    }
    GCCtl.nextGeneration = 2;
    GCSetTargetFrameTime(100);
    ScriptObject* container = nullptr;
    ScriptObject* value = nullptr;
    {
        TestClockScope clock(1000);
        for (int frame = 0; frame < 50 && GCCtl.phase != GCPhase::Compact; ++frame) GCCollectFrame(-1);
        ASSERT_EQ(GCCtl.phase, GCPhase::Compact);
        // A container still of generation 0, about to be promoted: what is
        // stored into it now must be found by young cycles after that.
        for (ScriptObject* c : containers)
            if (c->generation == 0 && c->handle > GCState.promoteLow) container = c;
        ASSERT_NE(container, nullptr);
        value = NewStruct();
        Link(container, 1, value);
        int frames = 0;
        while (GCCycleInProgress() && frames++ < 50) GCCollectFrame(-1);
        EXPECT_GE(frames, 2);
    }
    EXPECT_EQ(container->generation, 1);
    EXPECT_EQ(value->generation, 0);

    GCCtl.nextGeneration = 0;
    GCSetTargetFrameTime(1000000);
    FinishCycle();
    EXPECT_EQ(GCGetStats().generationCollected, 0);
    EXPECT_TRUE(Alive(value));
    EXPECT_EQ(Member(container, 1), value);
}

TEST_F(GCSweepTest, ArrayOutlivesTheGarbageThatCountsReferencesToIt)
{
    // The inner array gets the lower handle, so the sweep takes it first.
    RefArray* first = CreateRefArray();
    RefArray* second = CreateRefArray();
    RefArray* inner = first->handle < second->handle ? first : second;
    RefArray* outer = first->handle < second->handle ? second : first;
    RValue value;
    CreateArrayRValue(&value, inner);
    outer->Push(&value);
    FreeRValue(&value);
    MakeGarbage(100);
    GCSetTargetFrameTime(100);
    TestClockScope clock(1000);

    // Releasing the outer array's element counts down the inner array, which
    // must still be there, whatever the frame the inner array is emptied in.
    for (int frame = 0; frame < 10 && (frame == 0 || GCPendingFinalisations() > 0); ++frame) GCCollectFrame(-1);
    EXPECT_EQ(GCPendingFinalisations(), 0);
}

TEST_F(GCSweepTest, ObjectWhoseHandleDisagreesWithItsSlotLeavesThatSlot)
{
    ScriptObject* misplaced = NewStruct();
    const int32_t slot = misplaced->handle;
    misplaced->handle = slot + 100000;
    FinishCycle();
    EXPECT_EQ(ObjectSlotTable_Get(slot), nullptr);
    EXPECT_EQ(misplaced->handle, -1);
}

// Lowest and highest handle of the objects.
std::pair<int32_t, int32_t> HandleSpan(const std::vector<ScriptObject*>& objects)
{
    int32_t low = INT32_MAX;
    int32_t high = -1;
    for (const ScriptObject* o : objects) {
        low = std::min(low, o->handle);
        high = std::max(high, o->handle);
    }
    return {low, high};
}

TEST_F(GCSweepTest, SweepNarrowsTheGenerationRangeToTheSurvivors)
{
    // The chain is all that survives in generation 0.
    const std::vector<ScriptObject*> chain = LinkChain(3000);
    MakeGarbage(3000);
    FinishCycle();
    ASSERT_EQ(GCGetStats().generationCollected, 0);
    const auto [low, high] = HandleSpan(chain);
    EXPECT_EQ(GCState.generations[0].lowestHandle, low);
    EXPECT_EQ(GCState.generations[0].highestHandle, high);

    // Objects born during a cycle lie outside its range; the narrowed range
    // still covers them, so a later cycle collects them.
    StepWithZeroBudget();
    ASSERT_TRUE(GCCycleInProgress());
    const std::vector<ScriptObject*> bornDuring = MakeGarbage(500);
    GCSetTargetFrameTime(1000000);
    FinishCycle();
    for (const ScriptObject* o : bornDuring) {
        ASSERT_TRUE(Alive(o));
        EXPECT_GE(o->handle, GCState.generations[0].lowestHandle);
        EXPECT_LE(o->handle, GCState.generations[0].highestHandle);
    }
    FinishCycle();
    for (const ScriptObject* o : bornDuring) EXPECT_FALSE(Alive(o));
    for (const ScriptObject* o : chain) EXPECT_TRUE(Alive(o));
}

class GCNodeReturnTest : public GCHeapTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GCNodeReturnTest, EveryNodeOfTheFinalisedObjectsReturnsToThePool)
{
    const bool useWorker = GetParam();
    if (useWorker) {
        GCStartWorker();
        ASSERT_TRUE(GCWorkerRunning());
        FinishCycle();   // the worker becomes active at the synchronisation point
    }
    constexpr int kObjects = 300;
    constexpr int kMembers = 4;
    for (int i = 0; i < kObjects; ++i) {
        ScriptObject* o = NewStruct();
        for (int m = 0; m < kMembers - 1; ++m) InitReal(*o->GetOrCreateProperty(kGCTestSlotBase + 1 + m), m);
        o->AddString("text", "released with the node");
    }
    const uint64_t freeBefore = PropertyNode_FreeBytes();

    FinishCycle();
    if (useWorker) {
        GCWaitForWorker();
        GCFlushDecrefList();
    } else {
        GCCollectAll();
    }
    EXPECT_EQ(GCPendingFinalisations(), 0);
    EXPECT_EQ(PropertyNode_FreeBytes() - freeBefore, uint64_t{kObjects} * kMembers * sizeof(RValue));
}

INSTANTIATE_TEST_SUITE_P(MainThreadAndWorker, GCNodeReturnTest, ::testing::Values(false, true));

// A collection requested while the survey is spread over frames drops that
// cycle and runs one of its own to its end within the frame.
TEST_F(GCSweepTest, CollectionRequestedDuringTheSurveyCompletesWithinTheFrame)
{
    const std::vector<ScriptObject*> garbage = MakeGarbage(8000);
    ScriptObject* live = NewStruct();
    Link(GlobalObject, 0, live);
    GCSetTargetFrameTime(100);
    TestClockScope clock(1000);

    GCCollectFrame(-1);
    ASSERT_EQ(GCCtl.phase, GCPhase::Survey);
    GCRequestCollect();
    GCCollectFrame(-1);
    EXPECT_FALSE(GCCycleInProgress());
    const std::vector<const ScriptObject*> held = SlotTableObjects();
    for (const ScriptObject* o : garbage) EXPECT_FALSE(Holds(held, o));
    EXPECT_TRUE(Holds(held, live));
}

// A weak reference in member n of the global object to `target`.
WeakRef* KeepWeakRef(int32_t n, ScriptObject* target)
{
    auto* weak = new WeakRef();
    weak->SetTarget(target);
    GCTestHeap_Link(GlobalObject, kGCTestSlotBase + n, weak);
    return weak;
}

// Between the survey's steps the game may reach unreachable objects through
// weak references: a struct it stores again is kept with what it holds, and
// a struct it only gives a weak reference of its own (one the survey may
// have passed while it was plain) is kept by this cycle and goes with the
// next, its weak reference reading nothing then.
TEST_F(GCSweepTest, ObjectsTheGameReachesThroughWeakReferencesDuringTheSurveyAreKept)
{
    // Below the garbage: the survey's first step passes them.
    ScriptObject* w = NewStruct();
    ScriptObject* x = NewStruct();
    Link(w, 1, x);
    ScriptObject* v = NewStruct();
    ScriptObject* z = NewStruct();
    Link(v, 1, z);
    MakeGarbage(8000);
    WeakRef* weakW = KeepWeakRef(30, w);
    WeakRef* weakV = KeepWeakRef(31, v);
    GCSetTargetFrameTime(100);
    TestClockScope clock(1000);

    GCCollectFrame(-1);
    ASSERT_EQ(GCCtl.phase, GCPhase::Survey);
    Link(GlobalObject, 32, weakW->target);
    WeakRef* weakZ = KeepWeakRef(33, Member(weakV->target, 1));
    for (int frames = 0; GCCycleInProgress() && frames < 100; ++frames) GCCollectFrame(-1);
    ASSERT_FALSE(GCCycleInProgress());
    EXPECT_EQ(weakW->target, w);
    EXPECT_TRUE(Alive(w));
    EXPECT_TRUE(Alive(x));
    EXPECT_EQ(Member(w, 1), x);
    EXPECT_EQ(weakV->target, nullptr);
    EXPECT_FALSE(Alive(v));
    EXPECT_TRUE(Alive(z));
    EXPECT_EQ(weakZ->target, z);

    FinishCycle();
    EXPECT_FALSE(Alive(z));
    EXPECT_EQ(weakZ->target, nullptr);
    EXPECT_TRUE(Alive(w));
}

} // namespace
