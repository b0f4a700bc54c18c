/*
 * Tests how events reach instances: recursion limits, errors, pending room changes, inheritance,
 * and the iterator that turns a target number into instances. A test describes objects and their
 * event code in a GameBuilder, loads them, spawns instances and then performs events. The event
 * code calls trace, so the order and the receiver of each event can be compared with a list. Much
 * of the state is global, such as the current event, the pending room code and the changed-object
 * list, so tests set it before a call and often put it back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "data/async_request.h"
#include "game/run_globals.h"
#include "game/variable_registrar.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object_fixture.h"
#include "value/builtin_function_table.h"
#include "value/object_free.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/builtin_variables.h"
#include "vm/instance_access.h"

namespace {

using DispatchTest = ObjectGameTest;

TEST_F(DispatchTest, RecursionStopsAtTheThirtyThirdLevelAndStateIsRestored)
{
    GameBuilder b;
    // Arguments are pushed last first, so 10 and then 7 make event_perform(7, 10), the very event
    // that is running. Each level therefore starts the next until the limit stops it.
    b.AddCode("again", R"(
        push.s "in"
        conv.s.v
        call.i trace 1
        popz.v
        push.i 10
        conv.i.v
        push.i 7
        conv.i.v
        call.i event_perform 2
        popz.v
        exit.i
    )");
    b.objects = {Obj("loop", -1, {{7, 10, "again"}})};
    LoadOrFail(b);
    CInstance* i = Spawn(0);
    // These arbitrary values stand for an outer event and must be back once the whole chain has
    // unwound.
    Current_Event_Object = 77;
    Current_Event_Type = 3;
    Current_Event_Number = 2;
    const auto saved = HandleUncaughtException;
    // The replacement records the error in the trace, where its position relative to the events
    // can be checked. It is put back right after the call.
    HandleUncaughtException = [](const HVQESException& e) { trace.push_back(std::string("uncaught: ") + e.message); };
    PerformInstanceEvent(i, i, 0, 7, 10);
    HandleUncaughtException = saved;
    // The nested event_perform calls go through DispatchEvent, which hands the
    // error of the 33rd level to the uncaught-exception handler.
    ASSERT_EQ(trace.size(), 33u);
    // Indices 0 to 31 are the 32 levels that ran. The 33rd entry is the error, so the refused
    // level traced nothing itself.
    EXPECT_EQ(trace[31], "in@" + std::to_string(i->i_id));
    EXPECT_EQ(trace[32],
              "uncaught: PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(Event_Depth, 0);
    EXPECT_EQ(Current_Event_Object, 77);
    EXPECT_EQ(Current_Event_Type, 3);
    EXPECT_EQ(Current_Event_Number, 2);
}

TEST_F(DispatchTest, DepthAndEventStateSurviveAnExceptionLeavingAnEvent)
{
    GameBuilder b;
    b.AddCode("boom", "push.i 1\nconv.i.v\ncall.i fail_now 1\npopz.v\nexit.i\n");
    b.objects = {Obj("o", -1, {{3, 0, "boom"}})};
    AddBuiltinFunction("fail_now", [](RValue&, CInstance*, CInstance*, int, RValue*) {
        // These checks run inside the event, so they see the depth and type set for it and not
        // those of the caller.
        EXPECT_EQ(Event_Depth, 1);
        EXPECT_EQ(Current_Event_Type, 3);
        RaiseRuntimeError("boom");
    }, 1);
    LoadOrFail(b);
    CInstance* i = Spawn(0);
    Current_Event_Type = 8;
    // PerformEvent lets the exception through to its caller but must still restore depth and type
    // on the way out. DispatchEvent, called below, passes the same error to the handler instead.
    EXPECT_THROW(PerformEvent(i, i, 0, 3, 0), HVQESException);
    EXPECT_EQ(Event_Depth, 0);
    EXPECT_EQ(Current_Event_Type, 8);

    const auto saved = HandleUncaughtException;
    HandleUncaughtException = [](const HVQESException& e) { trace.push_back(std::string("uncaught ") + e.message); };
    DispatchEvent(i, i, 3, 0);
    HandleUncaughtException = saved;
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_NE(trace[0].find("boom"), std::string::npos);
    EXPECT_EQ(Event_Depth, 0);
    // With no self there is nothing to run, and the call only has to return.
    DispatchEvent(nullptr, i, 3, 0);
}

TEST_F(DispatchTest, PendingRoomChangeRules)
{
    GameBuilder b;
    TraceCode(b, "step", "step");
    TraceCode(b, "alarm", "alarm");
    TraceCode(b, "cleanup", "cleanup");
    ObjectDesc plain = Obj("plain", -1, {{3, 0, "step"}, {2, 0, "alarm"}, {12, 0, "cleanup"}});
    // Copying the description gives both objects the same events, so persistence is the only
    // difference between p and k.
    ObjectDesc kept = plain;
    kept.name = "kept";
    kept.persistent = true;
    b.objects = {plain, kept};
    LoadOrFail(b);
    CInstance* p = Spawn(0);
    CInstance* k = Spawn(1);

    struct Case {
        int32_t code;
        bool persistentRoom;
        bool errorFlag;
        CInstance* who;
        int32_t type;
        bool runs;
    };
    // Code -1 means that no change is pending. With a change to room 5 pending, step (3) is
    // skipped even for the persistent k, alarm (2) runs only for k or in a persistent room, and
    // clean up (12) still runs. A raised runtime error stops clean up with or without a pending
    // change.
    const Case cases[] = {
        {-1, false, false, p, 3, true},  {5, false, false, p, 3, false}, {5, false, false, k, 3, false},
        {5, false, false, p, 2, false},  {5, false, false, k, 2, true},  {5, true, false, p, 2, true},
        {5, false, false, p, 12, true},  {5, false, true, p, 12, false}, {-1, false, true, p, 12, false},
    };
    for (const Case& c : cases) {
        trace.clear();
        switchCode = c.code;
        roomPersistent = c.persistentRoom;
        RuntimeErrorRaised = c.errorFlag;
        PerformInstanceEvent(c.who, c.who, c.who->i_objectindex, c.type, 0);
        EXPECT_EQ(trace.size(), c.runs ? 1u : 0u)
            << "code " << c.code << " type " << c.type << " id " << c.who->i_id;
    }
    // The flags go back to the values of the first case, where step ran, so the empty trace below
    // can only come from the missing room.
    RuntimeErrorRaised = false;
    switchCode = -1;
    trace.clear();
    roomExists = false;
    PerformInstanceEvent(p, p, 0, 3, 0);
    EXPECT_TRUE(trace.empty());
}

TEST_F(DispatchTest, NonInstanceSelfIsRefused)
{
    GameBuilder b;
    TraceCode(b, "step", "step");
    b.objects = {Obj("o", -1, {{3, 0, "step"}})};
    LoadOrFail(b);
    ScriptObject* plain = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    try {
        PerformInstanceEvent(AsInstance(plain), nullptr, 0, 3, 0);
        // Reaching this line means that nothing was thrown, which must count as a failure.
        ADD_FAILURE() << "no error";
    } catch (const HVQESException& e) {
        EXPECT_STREQ(e.message, "Attempt to dispatch event on non-instance object");
    }
    // With errors suppressed the call returns normally, so it must still refuse to run the event
    // on the struct.
    RuntimeErrorsSuppressed = true;
    PerformInstanceEvent(AsInstance(plain), nullptr, 0, 3, 0);
    RuntimeErrorsSuppressed = false;
    EXPECT_TRUE(trace.empty());
    FreeScriptObject(plain, false);
}

TEST_F(DispatchTest, DispatchToAllSkipsInactiveAndSurvivesSelfRemoval)
{
    GameBuilder b;
    b.AddCode("user", R"(
        push.s "user"
        conv.s.v
        call.i trace 1
        popz.v
        call.i leave_room 0
        popz.v
        exit.i
    )");
    AddBuiltinFunction("leave_room", [](RValue&, CInstance* self, CInstance*, int, RValue*) {
        self->i_roomnext = nullptr;   // unlinking clears the link, as the room's removal does
    }, 0);
    b.objects = {Obj("o", -1, {{7, 10, "user"}})};
    LoadOrFail(b);
    CInstance* a = Spawn(0);
    CInstance* dead = Spawn(0);
    CInstance* off = Spawn(0);
    CInstance* pending = Spawn(0);
    CInstance* last = Spawn(0);
    dead->m_Instflags |= INSTANCE_DEAD;
    off->m_Instflags |= INSTANCE_DEACTIVATED;
    pending->m_Instflags |= INSTANCE_PENDING_DESTROY;
    // A walk that read the room link only after running the event would end at the first instance,
    // whose event clears it. Seeing the last one in the trace shows that the walk goes on.
    DispatchEventToAll(7, 10);
    EXPECT_EQ(trace, (std::vector<std::string>{"user@" + std::to_string(a->i_id),
                                               "user@" + std::to_string(last->i_id)}));
    trace.clear();
    // A pending room change also holds back user events of instances that are not persistent.
    switchCode = 3;
    DispatchEventToAll(7, 10);
    EXPECT_TRUE(trace.empty());
}

// Setting lives below 1, or health to 0 or below, runs the other event of
// every instance once, when the value runs out, not while it stays out.
TEST_F(DispatchTest, LivesAndHealthRunTheirEventsOnlyWhenRunningOut)
{
    GameBuilder b;
    TraceCode(b, "no_lives", "no lives");
    TraceCode(b, "no_health", "no health");
    b.objects = {Obj("o", -1, {{7, 6, "no_lives"}, {7, 9, "no_health"}})};
    LoadOrFail(b);
    CInstance* i = Spawn(0);
    // The variables must be registered before the setter below can look them up by name.
    RegisterAllVariables();
    RunGlobals_Reset();
    const auto set = [](const char* name, double value) {
        RValue v;
        InitReal(v, value);
        EXPECT_TRUE(CallBuiltinSetter(nullptr, FindBuiltinVariable(name), BUILTIN_NO_INDEX, &v)) << name;
    };
    const std::string at = "@" + std::to_string(i->i_id);
    // 1 is still enough, 0 runs the event, and -1 finds the lives already gone, so one entry is
    // expected.
    for (double lives : {1.0, 0.0, -1.0}) set("lives", lives);
    EXPECT_EQ(trace, std::vector<std::string>{"no lives" + at});
    trace.clear();
    // Health behaves alike: 10 is fine, 0 runs the event, -5 adds nothing.
    for (double health : {10.0, 0.0, -5.0}) set("health", health);
    EXPECT_EQ(trace, std::vector<std::string>{"no health" + at});
    RunGlobals_Reset();
    FreeBuiltinVariables();
}

TEST_F(DispatchTest, InheritedEventsAndUserEventsRunOnSelf)
{
    // C's create calls event_inherited: B has no create of its own, so the
    // create B inherited from A runs; then A's user event 0 via event_user,
    // then event_perform_object runs B2's step on C.
    GameBuilder b;
    TraceCode(b, "a_create", "A create");
    TraceCode(b, "a_user0", "A user0");
    TraceCode(b, "b2_step", "B2 step");
    // The last call again pushes its arguments in reverse, giving event_perform_object(3, 3, 0):
    // object 3, which is B2, event type 3, number 0.
    b.AddCode("c_create", R"(
        push.s "C create"
        conv.s.v
        call.i trace 1
        popz.v
        call.i event_inherited 0
        popz.v
        push.i 0
        conv.i.v
        call.i event_user 1
        popz.v
        push.i 0
        conv.i.v
        push.i 3
        conv.i.v
        push.i 3
        conv.i.v
        call.i event_perform_object 3
        popz.v
        exit.i
    )");
    // Object indices follow the order of this list: A is 0, B is 1, C is 2 and B2 is 3. The second
    // argument of Obj is the parent's index.
    b.objects = {Obj("A", -1, {{0, 0, "a_create"}, {7, 10, "a_user0"}}), Obj("B", 0, {}),
                 Obj("C", 1, {{0, 0, "c_create"}}), Obj("B2", -1, {{3, 0, "b2_step"}})};
    LoadOrFail(b);
    CInstance* c = Spawn(2);
    const std::string at = "@" + std::to_string(c->i_id);
    DispatchEvent(c, c, 0, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"C create" + at, "A create" + at, "A user0" + at, "B2 step" + at}));

    // In an object without a parent, event_inherited runs nothing and raises nothing.
    trace.clear();
    // The function is called directly below, so the current event that dispatch would have set is
    // filled in by hand: A's create.
    Current_Event_Object = 0;
    Current_Event_Type = 0;
    Current_Event_Number = 0;
    int32_t index = -1;
    ASSERT_TRUE(FindFunctionIndex("event_inherited", &index));
    RValue result;
    InitUndefined(result);
    BuiltinFunctions[index].function(result, c, c, 0, nullptr);
    EXPECT_TRUE(trace.empty());
    // No object 99 is loaded, and unlike a missing parent this is an error.
    Current_Event_Object = 99;
    EXPECT_THROW(BuiltinFunctions[index].function(result, c, c, 0, nullptr), HVQESException);
}

TEST_F(DispatchTest, IteratorTargets)
{
    GameBuilder b;
    b.objects = {Obj("A", -1, {}), Obj("B", 0, {}), Obj("Other", -1, {})};
    LoadOrFail(b);
    CInstance* a = Spawn(0);
    CInstance* b1 = Spawn(1);
    CInstance* b2 = Spawn(1);
    CInstance* o = Spawn(2);

    auto walk = [](int32_t target, CInstance* self, CInstance* other) {
        std::vector<CInstance*> out;
        InstanceIterator it;
        it.Init(target, self, other, false);
        // Init comes first, then Get until it returns null, with Next between. The limit of 10
        // keeps a list that loops from hanging the test.
        for (CInstance* i = it.Get(); i && out.size() < 10; it.Next(), i = it.Get())
            out.push_back(i);
        return out;
    };
    using V = std::vector<CInstance*>;
    EXPECT_EQ(walk(TARGET_SELF, a, o), (V{a}));
    EXPECT_EQ(walk(TARGET_OTHER, a, o), (V{o}));
    EXPECT_EQ(walk(TARGET_SELF, nullptr, o), V{});
    EXPECT_EQ(walk(TARGET_ALL, a, o), (V{a, b1, b2, o}));
    EXPECT_EQ(walk(TARGET_NOONE, a, o), V{});
    // An object index also covers the instances of its descendants, so B's two follow A's own.
    EXPECT_EQ(walk(0, a, o), (V{a, b1, b2}));
    EXPECT_EQ(walk(1, a, o), (V{b1, b2}));
    EXPECT_EQ(walk(2, a, o), (V{o}));
    EXPECT_EQ(walk(57, a, o), V{});
    EXPECT_EQ(walk(-9, a, o), V{});
    EXPECT_EQ(walk(b2->i_id, a, o), (V{b2}));
    EXPECT_EQ(walk(b2->i_id + 100, a, o), V{});
    // The global struct, and a struct as self, are no instances.
    EXPECT_EQ(walk(TARGET_GLOBAL, a, o), V{});
    EXPECT_EQ(walk(TARGET_SELF, AsInstance(GlobalObject), o), V{});
    roomExists = false;
    EXPECT_EQ(walk(TARGET_ALL, a, o), V{});
    roomExists = true;

    // An instance that changed object is found through the changed-object list.
    a->ChangeObject(2);
    // Until the change is committed, the instance is reached through g_ChangedObjectList, after
    // those in the object's own list.
    EXPECT_EQ(walk(2, a, o), (V{o, a}));
    a->CommitObjectChange();
    // With the list emptied, the next walks can find the instance only through the lists that
    // CommitObjectChange updated.
    g_ChangedObjectList.clear();
    EXPECT_EQ(walk(2, a, o), (V{o, a}));
    EXPECT_EQ(walk(0, a, o), (V{b1, b2}));
}

} // namespace

namespace {

TEST_F(DispatchTest, InterpreterCollectVisitsAChangedInstanceOnce)
{
    GameBuilder b;
    b.objects = {Obj("A", -1, {}), Obj("B", 0, {})};
    LoadOrFail(b);
    CInstance* b1 = Spawn(1);
    CInstance* a1 = Spawn(0);
    // The instance now belongs to A but its change is not committed, so both B's list, as a
    // descendant of A, and the changed-object list could yield it.
    b1->ChangeObject(0);
    std::vector<ScriptObject*> found;
    Instances_Collect(0, found);
    EXPECT_EQ(found, (std::vector<ScriptObject*>{AsObject(b1), AsObject(a1)}));
    found.clear();
    a1->m_Instflags |= INSTANCE_DEACTIVATED;
    Instances_Collect(-3, found);
    EXPECT_EQ(found, (std::vector<ScriptObject*>{AsObject(b1)}));
    // Lookup by id still finds the deactivated instance that the collection above left out.
    EXPECT_EQ(Instances_FindById(a1->i_id), AsObject(a1));
    EXPECT_STREQ(Instances_ObjectName(1), "B");
    EXPECT_EQ(Instances_ObjectName(5), nullptr);
    g_ChangedObjectList.clear();
}

} // namespace

namespace {

// Kept at namespace scope so that the lambda passed to AsyncRequests_Dispatch can reach it without
// a capture.
std::vector<int32_t> g_AsyncDelivered;

TEST_F(DispatchTest, EventPerformAsyncQueuesTheEventWithItsMap)
{
    int32_t index = -1;
    ASSERT_TRUE(FindFunctionIndex("event_perform_async", &index));
    RValue args[2];
    InitReal(args[0], 62);
    InitReal(args[1], 12345);
    RValue result;
    InitUndefined(result);
    // This only queues the event. It is delivered by AsyncRequests_Dispatch below, with the map
    // index in g_AsyncLoadMapIndex at that time.
    BuiltinFunctions[index].function(result, nullptr, nullptr, 2, args);
    g_AsyncDelivered.clear();
    // Subtype and map index are packed into one number, so both are checked at once: 62 and 12345
    // give 6212345.
    AsyncRequests_Dispatch([](int32_t subtype) { g_AsyncDelivered.push_back(subtype * 100000 + g_AsyncLoadMapIndex); });
    EXPECT_EQ(g_AsyncDelivered, (std::vector<int32_t>{62 * 100000 + 12345}));
}

} // namespace

namespace {

TEST_F(DispatchTest, IteratorReachesPendingAndDeactivatedInstancesWhenAsked)
{
    GameBuilder b;
    b.objects = {Obj("A", -1, {}), Obj("B", 0, {}), Obj("C", -1, {})};
    LoadOrFail(b);
    CInstance* a = Spawn(0);
    // Held in the deactivated list (so out of its object's lists) and waiting
    // to be activated: found through the pending list.
    CInstance* waking = Spawn(1);
    // Taken out of its object's lists, the instance can be found for its object only through
    // g_PendingActivationList.
    waking->i_object->RemoveInstance(waking);
    waking->m_Instflags |= INSTANCE_IN_DEACTIVATED_LIST;
    g_PendingActivationList.push_back(waking);
    // Deactivated, in the room's deactivated list only.
    CInstance* asleep = CInstance::Create(0, 0, m_nextId++, 1, false);
    CInstance* otherAsleep = CInstance::Create(0, 0, m_nextId++, 2, false);
    deactivated = {otherAsleep, asleep};
    room.erase(std::find(room.begin(), room.end(), waking));
    // Now it is in both the pending and the deactivated list, but no longer in the room.
    deactivated.push_back(waking);

    auto walk = [](int32_t target, bool includeDeactivated) {
        std::vector<CInstance*> out;
        InstanceIterator it;
        it.Init(target, nullptr, nullptr, includeDeactivated);
        for (CInstance* i = it.Get(); i && out.size() < 10; it.Next(), i = it.Get())
            out.push_back(i);
        return out;
    };
    using V = std::vector<CInstance*>;
    EXPECT_EQ(walk(0, false), (V{a, waking}));
    // The deactivated list comes last and is not checked against earlier results, so waking
    // appears twice. otherAsleep is left out because object 2 does not descend from object 0.
    EXPECT_EQ(walk(0, true), (V{a, waking, asleep, waking}));
    EXPECT_EQ(walk(2, true), (V{otherAsleep}));
    // The list is global and would otherwise keep a pointer to this test's instance.
    g_PendingActivationList.clear();
}

} // namespace
