/*
 * Runs the instance functions by name through CallBuiltin, as a script would, and compares their
 * results as text. The lookups have to pass over dead and deactivated instances, and the destroy
 * and change tests follow the order of events through the trace that the fixture's event code
 * fills. Flags are often set by hand to get an inactive instance without running its events.
 */
#include <gtest/gtest.h>

#include "builtin_call.h"
#include "game/instance_builtins.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_ref.h"
#include "object_fixture.h"
#include "value/runtime_error.h"

namespace {

class InstanceBuiltinsTest : public ObjectGameTest {
protected:
    void SetUp() override
    {
        ObjectGameTest::SetUp();
        RegisterInstanceFunctions();
    }

    // Wraps a number as a real value, the form in which the functions receive their arguments.
    static RValue N(double d)
    {
        RValue v;
        InitReal(v, d);
        return v;
    }
};

TEST_F(InstanceBuiltinsTest, FindExistsAndNumberSkipInactiveInstances)
{
    GameBuilder b;
    // B has object 0 as its parent, so lookups for A also find instances of B; C stays without
    // instances.
    b.objects = {Obj("A"), Obj("B", 0), Obj("C")};
    LoadOrFail(b);
    CInstance* dead = Spawn(0);
    CInstance* a = Spawn(0);
    CInstance* off = Spawn(1);
    CInstance* b1 = Spawn(1);
    // Setting the flags directly leaves both instances in the room, so the functions themselves
    // have to skip them.
    dead->m_Instflags |= INSTANCE_DEAD;
    off->m_Instflags |= INSTANCE_DEACTIVATED;

    struct Case {
        const char* name;
        std::vector<double> args;
        std::string expected;
    };
    // With two instances inactive, object 0 yields a and then b1, and a third request gives -4,
    // meaning no instance. As targets, -1 is self, -3 is all and -4 is none. instance_id_get
    // differs from the rest: it indexes the room's instances as they stand, so index 0 is the dead
    // one, and 4 is past the four spawned. It also returns a plain number instead of a reference.
    const std::vector<Case> cases = {
        {"instance_find", {0, 0}, RefText(a)},    {"instance_find", {0, 1}, RefText(b1)},
        {"instance_find", {0, 2}, "-4"},      {"instance_find", {2, 0}, "-4"},
        {"instance_find", {-3, 1}, RefText(b1)},  {"instance_exists", {1}, "1"},
        {"instance_exists", {2}, "0"},        {"instance_exists", {static_cast<double>(dead->i_id)}, "0"},
        {"instance_exists", {-4}, "0"},       {"instance_number", {0}, "2"},
        {"instance_number", {1}, "1"},        {"instance_number", {-3}, "2"},
        {"instance_number", {static_cast<double>(a->i_id)}, "1"}, {"instance_number", {-1}, "1"},
        {"instance_id_get", {0}, std::to_string(dead->i_id)},      {"instance_id_get", {4}, "-4"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args)
            args.push_back(N(d));
        EXPECT_EQ(ResultText(CallBuiltin(c.name, args, a, b1)), c.expected) << c.name << " " << c.args[0];
    }
    // An undefined argument counts as no instance and raises no error.
    RValue undefined;
    InitUndefined(undefined);
    EXPECT_EQ(ResultText(CallBuiltin("instance_exists", {undefined}, a)), "0");
    // -2 means other, and with no other instance the count is 0.
    EXPECT_EQ(ResultText(CallBuiltin("instance_number", {N(-2)}, a, nullptr)), "0");
    roomExists = false;
    EXPECT_EQ(ResultText(CallBuiltin("instance_number", {N(0)})), "0");
}

TEST_F(InstanceBuiltinsTest, NearestAndFurthest)
{
    GameBuilder b;
    b.objects = {Obj("A"), Obj("B", 0)};
    LoadOrFail(b);
    CInstance* self = Spawn(0, 10, 10);
    CInstance* near1 = Spawn(1, 13, 14);   // distance 5
    CInstance* near2 = Spawn(1, 7, 6);     // distance 5, later in the list
    CInstance* far = Spawn(1, 100, 10);
    // Both candidates lie at distance 5, from offsets (3, 4) and (-3, -4); on a tie the earlier
    // one is kept.
    EXPECT_EQ(ResultText(CallBuiltin("instance_nearest", {N(10), N(10), N(1)})), RefText(near1));
    // Self is not left out of the search: at distance 0 it wins, because object 0 also covers its
    // own instances.
    EXPECT_EQ(ResultText(CallBuiltin("instance_nearest", {N(10), N(10), N(0)})), RefText(self));
    EXPECT_EQ(ResultText(CallBuiltin("instance_furthest", {N(10), N(10), N(-3)})), RefText(far));
    // These functions search by object or all; a single instance id, or -1 for self below, finds
    // nothing.
    EXPECT_EQ(ResultText(CallBuiltin("instance_nearest", {N(10), N(10), N(static_cast<double>(far->i_id))})), "-4");
    EXPECT_EQ(ResultText(CallBuiltin("instance_nearest", {N(10), N(10), N(-1)}, self)), "-4");
    far->m_Instflags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(ResultText(CallBuiltin("instance_furthest", {N(10), N(10), N(1)})), RefText(near1));
    (void)near2;
}

TEST_F(InstanceBuiltinsTest, DestroyRunsItsEventsOnceAndChangeRunsTheCreateEvents)
{
    GameBuilder b;
    TraceCode(b, "a_destroy", "A destroy");
    TraceCode(b, "a_cleanup", "A cleanup");
    TraceCode(b, "b_precreate", "B precreate");
    TraceCode(b, "b_create", "B create");
    // Event entries are type, number and code name: 1 is destroy, 12 cleanup, 14 precreate and 0
    // create.
    b.objects = {Obj("A", -1, {{1, 0, "a_destroy"}, {12, 0, "a_cleanup"}}),
                 Obj("B", -1, {{14, 0, "b_precreate"}, {0, 0, "b_create"}})};
    LoadOrFail(b);
    CInstance* a1 = Spawn(0);
    CInstance* a2 = Spawn(0);
    CInstance* a3 = Spawn(0);
    const std::string at1 = "@" + std::to_string(a1->i_id);
    const std::string at2 = "@" + std::to_string(a2->i_id);
    const std::string at3 = "@" + std::to_string(a3->i_id);

    CallBuiltin("instance_destroy", {}, a1);
    // The repeated call finds the instance already dead, so the trace must not grow.
    CallBuiltin("instance_destroy", {}, a1);
    EXPECT_EQ(trace, (std::vector<std::string>{"A destroy" + at1, "A cleanup" + at1}));
    EXPECT_TRUE(a1->m_Instflags & INSTANCE_DEAD);

    trace.clear();
    // False as the second argument skips the destroy event, but cleanup still runs.
    RValue no;
    InitBool(no, false);
    CallBuiltin("instance_destroy", {N(static_cast<double>(a2->i_id)), no}, a1);
    EXPECT_EQ(trace, (std::vector<std::string>{"A cleanup" + at2}));

    trace.clear();
    // True lets the change run A's destroy and cleanup before B's precreate and create, all on the
    // same instance id.
    RValue yes;
    InitBool(yes, true);
    CallBuiltin("instance_change", {N(1), yes}, a3);
    EXPECT_EQ(trace, (std::vector<std::string>{"A destroy" + at3, "A cleanup" + at3, "B precreate" + at3,
                                               "B create" + at3}));
    EXPECT_EQ(a3->i_objectindex, 1);
    // The list is global, so the pending change is dropped here instead of being carried into a
    // later test.
    g_ChangedObjectList.clear();

    trace.clear();
    CallBuiltin("instance_destroy", {N(0)}, a3);   // every A is dead already
    EXPECT_TRUE(trace.empty());
}

} // namespace
