/*
 * Calls the resource built-ins by name and checks their results, their error texts and the tables
 * they change, for paths, objects, scripts, rooms, asset names and the registration list. The
 * fixture registers the functions first; a test then loads a game put together in memory, because
 * the ids it uses refer to that game. Calls that must succeed and return a real go through Real,
 * while Call is used directly where an error or another kind of result is expected. Functions,
 * resources and the layer-model flag are shared between tests, so the fixture frees or resets them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../room/builtin_call.h"
#include "asset/sprite_table.h"
#include "game/event_pass.h"
#include "game/game_header.h"
#include "game/variable_registrar.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/path_table.h"
#include "resource/resource_registrar.h"
#include "room/room.h"
#include "room/room_table.h"
#include "sequence/timeline.h"
#include "sprite_instance_fixture.h"
#include "value/ref_array.h"
#include "vm/builtin_variables.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

// Global because Record is registered as a plain function and has no object to keep state in.
// SetUp empties it, and tests that make several calls empty it in between.
std::vector<double> g_Recorded;

// Records its arguments (reals as themselves, anything else as -1) and
// returns its argument count.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The -1 keeps a place for an argument that isn't a real, so the number and order of the
    // recorded values still match the call.
    for (int i = 0; i < argc; ++i) g_Recorded.push_back(KindOf(args[i]) == VALUE_REAL ? args[i].val : -1.0);
    // Returning the count lets a test see that the result also made its way back through
    // script_execute.
    InitReal(result, argc);
}

RValue Str(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

RValue Array(const std::vector<double>& items)
{
    RefArray* array = CreateRefArray();
    for (double d : items) {
        RValue v = Num(d);
        array->Push(&v);
    }
    RValue v;
    CreateArrayRValue(&v, array);
    return v;
}

// A result of another kind gives a marker text, so the comparison fails with a clear message and
// no wrong union member is read.
std::string StringOf(const Call& call)
{
    return KindOf(call.result) == VALUE_STRING ? call.result.pRefString->text : "<not a string>";
}

// Calls a built-in with real arguments and fails the test if it reports an error. Each bare
// Real(...) statement in the tests is therefore also a check that the call raised nothing.
double Real(const char* name, std::vector<double> numbers)
{
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(Num(d));
    Call call(name, std::move(args));
    EXPECT_EQ(call.error, "") << name;
    return call.Real();
}

class ResourceBuiltins : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        // The count -1 means any number of arguments, which the script_execute tests need.
        AddBuiltinFunction("record", Record, -1);
        RegisterResourceFunctions();
        g_Recorded.clear();
    }
    void TearDown() override
    {
        // The resources go before the base fixture takes down the game they were used with.
        Path_FreeAll();
        Room_Free();
        TimeLine_Free();
        Script_Free();
        SpriteInstanceTest::TearDown();
        // The flag decides which functions get registered. Left on, it would give the next test's
        // SetUp a different function table.
        UseLayerModel = false;
    }

    // Loads the game, with a sprite and an object when it has none.
    void LoadGame(GameBuilder& b)
    {
        // The defaults make sure that sprite 0 and object 0 exist, which tests such as the one for
        // placed instances rely on.
        if (b.sprites.empty()) b.sprites.push_back(MakeSprite("sprite_any", 1, 1, 0, 0, {"#"}));
        if (b.objects.empty()) b.objects.push_back(Obj("object_any"));
        // The variables outlive a single test, so one of them is looked up first and the set is
        // registered only when it is absent.
        if (FindBuiltinVariable("argument_count") < 0) RegisterAllVariables();
        LoadWithSprites(b);
        // Has to follow the load, because the scripts to prepare come with the game.
        ASSERT_TRUE(Script_Prepare());
    }

    void LoadPlain()
    {
        GameBuilder b;
        LoadGame(b);
    }
};

// ---- Paths ----

TEST_F(ResourceBuiltins, NewPathsHaveTheDefaultsAndInvalidIndicesTheirDefaults)
{
    LoadPlain();
    // Indices start at 0, and the default name carries the index.
    EXPECT_EQ(Real("path_add", {}), 0);
    EXPECT_EQ(StringOf(Call("path_get_name", {Num(0)})), "__newpath0");
    EXPECT_EQ(Real("path_get_kind", {0}), 0);
    EXPECT_EQ(Real("path_get_closed", {0}), 1);
    EXPECT_EQ(Real("path_get_precision", {0}), 4);
    EXPECT_EQ(Real("path_get_number", {0}), 0);
    EXPECT_EQ(Real("path_get_length", {0}), 0);
    EXPECT_EQ(Real("path_get_x", {0, 0.5}), 0);
    // A path without points has length 0 and position 0, yet its speed is 100 and not 0.
    EXPECT_EQ(Real("path_get_speed", {0, 0.5}), 100);

    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // A missing path answers -1, except that path_exists and path_get_closed answer 0. Index 7
    // lies past the end and -1 before the start. These calls go through Real, so they must not
    // raise an error either.
    const Case invalid[] = {
        {"path_exists", {7}, 0},          {"path_get_length", {7}, -1},    {"path_get_kind", {-1}, -1},
        {"path_get_closed", {7}, 0},      {"path_get_precision", {7}, -1}, {"path_get_number", {7}, -1},
        {"path_get_point_x", {7, 0}, -1}, {"path_get_point_speed", {7, 0}, -1},
        {"path_get_x", {7, 0.5}, -1},     {"path_get_y", {7, 0.5}, -1},     {"path_get_speed", {7, 0.5}, -1},
    };
    for (const Case& c : invalid) EXPECT_EQ(Real(c.name, c.args), c.expected) << c.name;
    EXPECT_EQ(StringOf(Call("path_get_name", {Num(7)})), "<undefined>");
    // Edits of a missing path do nothing.
    for (const char* edit : {"path_add_point", "path_set_kind", "path_clear_points", "path_rotate", "path_shift"})
        Real(edit, {7, 1, 1, 1});
    // Still the one path from the start: neither reading nor editing index 7 has created another.
    EXPECT_EQ(Path_Count(), 1);
}

TEST_F(ResourceBuiltins, PointEditsAndGettersFollowTheControlPoints)
{
    LoadPlain();
    const double p = Real("path_add", {});
    // New paths are closed. Left that way, the length checked below would include the way back
    // from the last point to the first, 40 in place of 20.
    Real("path_set_closed", {p, 0});
    Real("path_add_point", {p, 0, 0, 100});
    Real("path_add_point", {p, 20, 0, 50});
    // Inserting at 1 puts the point before the one now at 1, which gives (0,0), (10,5), (20,0).
    Real("path_insert_point", {p, 1, 10, 5, 80});
    Real("path_insert_point", {p, 9, 99, 99, 99});   // past the end: ignored
    EXPECT_EQ(Real("path_get_number", {p}), 3);
    EXPECT_EQ(Real("path_get_point_x", {p, 1}), 10);
    EXPECT_EQ(Real("path_get_point_y", {p, 1}), 5);
    EXPECT_EQ(Real("path_get_point_speed", {p, 1}), 80);
    // On an existing path, a point index out of range gives position 0 and speed 1. That differs
    // from the -1 for a path that doesn't exist.
    EXPECT_EQ(Real("path_get_point_x", {p, 99}), 0);
    EXPECT_EQ(Real("path_get_point_speed", {p, 99}), 1);

    // Moving the middle point to y 0 lays all three on a line, so the length is 10 + 10 = 20 and
    // the halfway position is x 10.
    Real("path_change_point", {p, 1, 10, 0, 100});
    EXPECT_EQ(Real("path_get_length", {p}), 20);
    EXPECT_EQ(Real("path_get_x", {p, 0.5}), 10);
    // Three points have the indices 0 to 2, so 3 is the first one out of range.
    Real("path_change_point", {p, 3, 1, 1, 1});   // out of range: ignored
    // This leaves x 10 and 20, in that order. The reversal below then makes them 20 and 10.
    Real("path_delete_point", {p, 0});
    EXPECT_EQ(Real("path_get_number", {p}), 2);
    EXPECT_EQ(Real("path_get_point_x", {p, 0}), 10);
    Real("path_reverse", {p});
    EXPECT_EQ(Real("path_get_point_x", {p, 0}), 20);

    // Precision is held to the range 0 to 8, so 20 becomes 8 and -3 becomes 0.
    Real("path_set_precision", {p, 20});
    EXPECT_EQ(Real("path_get_precision", {p}), 8);
    Real("path_set_precision", {p, -3});
    EXPECT_EQ(Real("path_get_precision", {p}), 0);
    // Only kind 1 shows up in the getter; after setting 2 it still reads 0.
    Real("path_set_kind", {p, 2});
    EXPECT_EQ(Real("path_get_kind", {p}), 0);
    Real("path_set_kind", {p, 1});
    EXPECT_EQ(Real("path_get_kind", {p}), 1);

    // Clearing removes the points and brings the length back to 0, but a setting such as the kind
    // stays.
    Real("path_clear_points", {p});
    EXPECT_EQ(Real("path_get_number", {p}), 0);
    EXPECT_EQ(Real("path_get_length", {p}), 0);
    EXPECT_EQ(Real("path_get_kind", {p}), 1);
}

TEST_F(ResourceBuiltins, WholePathTransformsWorkAboutTheCentre)
{
    LoadPlain();
    const double single = Real("path_add", {});
    Real("path_add_point", {single, 10, 0, 100});
    // A single point is its own centre, so a rotation must leave it where it is.
    Real("path_rotate", {single, 90});
    EXPECT_NEAR(Real("path_get_point_x", {single, 0}), 10, 1e-5);
    EXPECT_NEAR(Real("path_get_point_y", {single, 0}), 0, 1e-5);

    const double p = Real("path_add", {});
    Real("path_add_point", {p, 0, 0, 100});
    Real("path_add_point", {p, 2, 0, 100});
    // The centre is (1,0). With y pointing down, 90 degrees turns counter-clockwise on the screen:
    // the offset (-1,0) becomes (0,1), so the first point lands on (1,1) and the second on (1,-1).
    // The comparisons allow a small difference because sine and cosine aren't exact.
    Real("path_rotate", {p, 90});
    EXPECT_NEAR(Real("path_get_point_x", {p, 0}), 1, 1e-5);
    EXPECT_NEAR(Real("path_get_point_y", {p, 0}), 1, 1e-5);
    EXPECT_NEAR(Real("path_get_point_x", {p, 1}), 1, 1e-5);
    EXPECT_NEAR(Real("path_get_point_y", {p, 1}), -1, 1e-5);

    const double q = Real("path_add", {});
    Real("path_add_point", {q, 0, 0, 100});
    Real("path_add_point", {q, 4, 2, 100});
    // Mirroring swaps x about the centre x of 2, so 0 becomes 4. The flip below does the same for
    // y about 1, so 0 becomes 2, and the points are then (4,2) and (0,0).
    Real("path_mirror", {q});
    EXPECT_EQ(Real("path_get_point_x", {q, 0}), 4);
    Real("path_flip", {q});
    EXPECT_EQ(Real("path_get_point_y", {q, 0}), 2);
    Real("path_rescale", {q, 2, 3});   // centre (2, 1)
    // The first point is (2,1) away from the centre, scaled to (4,3), which gives (6,4). The
    // second goes from (0,0) to (-2,-2).
    EXPECT_EQ(Real("path_get_point_x", {q, 0}), 6);
    EXPECT_EQ(Real("path_get_point_y", {q, 0}), 4);
    // A shift adds to each point, so the second one goes from (-2,-2) to (-1,-3).
    Real("path_shift", {q, 1, -1});
    EXPECT_EQ(Real("path_get_point_x", {q, 1}), -1);
    EXPECT_EQ(Real("path_get_point_y", {q, 1}), -3);
}

TEST_F(ResourceBuiltins, PathCopiesAndTheirErrors)
{
    LoadPlain();
    const double a = Real("path_add", {});
    const double empty = Real("path_add", {});
    Real("path_add_point", {a, 1, 2, 100});
    Real("path_add_point", {a, 3, 4, 100});

    // Paths 0 and 1 are taken, so the copy becomes 2. It gets a name from its own index and
    // doesn't carry over the source's.
    EXPECT_EQ(Real("path_duplicate", {a}), 2);
    EXPECT_EQ(StringOf(Call("path_get_name", {Num(2)})), "__newpath2");
    EXPECT_EQ(Real("path_get_point_x", {2, 1}), 3);

    // Appending an empty path must leave the target as it was.
    Real("path_append", {a, empty});
    EXPECT_EQ(Real("path_get_number", {a}), 2);
    // Here source and target are the same path, so the copying has to stop at the original two
    // points while the list grows. The x values become 1, 3, 1, 3.
    Real("path_append", {a, a});
    EXPECT_EQ(Real("path_get_number", {a}), 4);
    EXPECT_EQ(Real("path_get_point_x", {a, 2}), 1);

    // Assigning copies the points but keeps the target's name, as the next checks show.
    Real("path_assign", {empty, 2});
    EXPECT_EQ(Real("path_get_number", {empty}), 2);
    EXPECT_EQ(StringOf(Call("path_get_name", {Num(empty)})), "__newpath1");

    // Called directly, without Real, because the kind of the result is part of the check: a bool
    // and not a real.
    Call deleted("path_delete", {Num(2)});
    EXPECT_EQ(KindOf(deleted.result), VALUE_BOOL);
    EXPECT_EQ(deleted.result.val, 1);
    EXPECT_EQ(Real("path_exists", {2}), 0);
    // A deleted slot may be assigned to again.
    Real("path_assign", {2, a});
    // The source had grown to four points by then, and the revived slot has all of them.
    EXPECT_EQ(Real("path_get_number", {2}), 4);

    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    // Index 9 was never given out. Unlike the deleted slot 2 it can't be assigned to, and a
    // missing source gives the same message as a missing target.
    const Case errors[] = {
        {"path_assign", {a, a}, "ERROR: Can not assign a path to itself!"},
        {"path_assign", {9, a}, "Error assigning a path."},
        {"path_assign", {a, 9}, "Error assigning a path."},
        {"path_append", {9, a}, "Appending to non-existing path."},
        {"path_duplicate", {9}, "Trying to duplicate non-existing path."},
        {"path_delete", {9}, "Trying to delete non-existing path."},
    };
    for (const Case& c : errors) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        Call call(c.name, std::move(args));
        EXPECT_EQ(call.error, c.error) << c.name;
    }
}

// ---- Objects ----

TEST_F(ResourceBuiltins, ObjectGettersAndSettersWorkOnTheDefinition)
{
    GameBuilder b;
    ObjectDesc o = Obj("object_wall");
    // Values that differ from a plain object's, so the getters below can't pass by returning
    // defaults.
    o.solid = true;
    o.sprite = 0;
    o.mask = 0;
    b.objects.push_back(o);
    LoadGame(b);

    EXPECT_EQ(Real("object_exists", {0}), 1);
    EXPECT_EQ(StringOf(Call("object_get_name", {Num(0)})), "object_wall");
    EXPECT_EQ(Real("object_get_sprite", {0}), 0);
    EXPECT_EQ(Real("object_get_mask", {0}), 0);
    EXPECT_EQ(Real("object_get_solid", {0}), 1);
    EXPECT_EQ(Real("object_get_visible", {0}), 1);
    EXPECT_EQ(Real("object_get_persistent", {0}), 0);
    EXPECT_EQ(Real("object_get_parent", {0}), -1);
    EXPECT_EQ(Real("object_get_physics", {0}), 0);

    Real("object_set_solid", {0, 0});
    Real("object_set_visible", {0, 0});
    Real("object_set_persistent", {0, 1});
    // No sprite 42 was loaded. The setter stores the number without looking it up, and the getter
    // returns it.
    Real("object_set_sprite", {0, 42});
    Real("object_set_mask", {0, -1});
    EXPECT_EQ(Real("object_get_solid", {0}), 0);
    EXPECT_EQ(Real("object_get_visible", {0}), 0);
    EXPECT_EQ(Real("object_get_persistent", {0}), 1);
    EXPECT_EQ(Real("object_get_sprite", {0}), 42);
    EXPECT_EQ(Real("object_get_mask", {0}), -1);

    // For a missing object, the getters for indices answer -1, those for flags answer 0, and the
    // name is a marker text.
    const double missing = 77;
    EXPECT_EQ(Real("object_exists", {missing}), 0);
    EXPECT_EQ(StringOf(Call("object_get_name", {Num(missing)})), "<undefined>");
    EXPECT_EQ(Real("object_get_sprite", {missing}), -1);
    EXPECT_EQ(Real("object_get_parent", {missing}), -1);
    EXPECT_EQ(Real("object_get_solid", {missing}), 0);

    const double added = Real("object_add", {});
    EXPECT_EQ(Real("object_exists", {added}), 1);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the generated name open.
    EXPECT_EQ(StringOf(Call("object_get_name", {Num(added)})).rfind("__HVInternalObject__", 0), 0u);
    Call deleted("object_delete", {Num(added)});
    EXPECT_EQ(deleted.result.val, 1);
    EXPECT_EQ(Real("object_exists", {added}), 0);
    // Deleting twice is an error, not a silent repeat of the first result.
    EXPECT_EQ(Call("object_delete", {Num(added)}).error, "Trying to delete non-existing object.");

    // A definition that instances still use stays.
    Spawn(0);
    EXPECT_EQ(Call("object_delete", {Num(0)}).error, "Trying to delete an object that still has instances.");
    EXPECT_EQ(Real("object_exists", {0}), 1);
}

// Event lookups include inherited events, and an event's owner is the index of the object that
// defines it. The owner therefore shows which ancestor an object's event currently comes from.
TEST_F(ResourceBuiltins, ReparentingInheritsEventsAndRefusesCycles)
{
    GameBuilder b;
    TraceCode(b, "base_step", "base");
    TraceCode(b, "other_step", "other");
    TraceCode(b, "child_draw", "child");
    b.objects.push_back(Obj("base", -1, {{3, 0, "base_step"}}));
    // Defines both events on purpose: the child should take over the step event (3) from it but
    // keep its own draw event (8).
    b.objects.push_back(Obj("other", -1, {{3, 0, "other_step"}, {8, 0, "other_step"}}));
    b.objects.push_back(Obj("child", 0, {{8, 0, "child_draw"}}));
    b.objects.push_back(Obj("grandchild", 2));
    LoadGame(b);
    CObject* child = ObjectTable_Find(2);
    CObject* grandchild = ObjectTable_Find(3);
    ASSERT_TRUE(child && grandchild);
    // The child has no step event of its own, so the lookup finds the one of object 0.
    EXPECT_EQ(child->FindEvent(3, 0)->owner, 0);

    EXPECT_EQ(Real("object_is_ancestor", {3, 0}), 1);
    EXPECT_EQ(Real("object_is_ancestor", {3, 2}), 1);
    EXPECT_EQ(Real("object_is_ancestor", {0, 3}), 0);
    // An object doesn't count as its own ancestor.
    EXPECT_EQ(Real("object_is_ancestor", {0, 0}), 0);

    // A cycle and a missing parent are refused and change nothing.
    EXPECT_EQ(Call("object_set_parent", {Num(0), Num(3)}).error, "Creating a cycle in the parent relation.");
    EXPECT_EQ(Call("object_set_parent", {Num(2), Num(50)}).error, "Setting a non-existing parent.");
    EXPECT_EQ(Real("object_get_parent", {0}), -1);
    EXPECT_EQ(Real("object_get_parent", {2}), 0);
    // The refused calls must leave the events alone as well, not just the parent index.
    EXPECT_EQ(child->FindEvent(3, 0)->owner, 0);

    // The child and its own heir take the new ancestor's events; own events win.
    Real("object_set_parent", {2, 1});
    EXPECT_EQ(Real("object_get_parent", {2}), 1);
    // The parent is held both as an index and as a pointer, and the two have to change together.
    EXPECT_EQ(child->m_pParent, ObjectTable_Find(1));
    EXPECT_EQ(child->FindEvent(3, 0)->owner, 1);
    EXPECT_EQ(child->FindEvent(8, 0)->owner, 2);
    // The grandchild's own parent didn't change. Its events must still be rebuilt, because they
    // come through the child.
    EXPECT_EQ(grandchild->FindEvent(3, 0)->owner, 1);
    EXPECT_EQ(grandchild->FindEvent(8, 0)->owner, 2);
    EXPECT_EQ(Real("object_is_ancestor", {3, 0}), 0);

    // Without a parent only the object's own events stay.
    Real("object_set_parent", {2, -1});
    EXPECT_EQ(Real("object_get_parent", {2}), -1);
    EXPECT_EQ(child->m_pParent, nullptr);
    EXPECT_EQ(child->FindEvent(3, 0), nullptr);
    EXPECT_EQ(grandchild->FindEvent(3, 0), nullptr);
    // The map holds inherited events too, so a count of 1 shows that they are gone and only the
    // draw event is left.
    EXPECT_EQ(child->m_eventsMap->count, 1);
}

// An object's recursive list also holds the instances of its descendants. Reparenting a class with
// live instances must therefore take them out of the old ancestor's list and put them into the new
// one's.
TEST_F(ResourceBuiltins, ReparentingMovesInstancesBetweenTheAncestorsLists)
{
    GameBuilder b;
    b.objects.push_back(Obj("old_parent"));
    b.objects.push_back(Obj("new_parent"));
    b.objects.push_back(Obj("child", 0));
    LoadGame(b);
    CInstance* i = Spawn(2);
    EXPECT_EQ(ObjectTable_Find(0)->m_instancesRecursive.count, 1);

    Real("object_set_parent", {2, 1});
    EXPECT_EQ(ObjectTable_Find(0)->m_instancesRecursive.count, 0);
    ASSERT_EQ(ObjectTable_Find(1)->m_instancesRecursive.count, 1);
    // The same instance has moved; it was not created anew.
    EXPECT_EQ(ObjectTable_Find(1)->m_instancesRecursive.first->item, i);
}

TEST_F(ResourceBuiltins, ReparentingDuringAnEventPassKeepsThePassOnTheRebuiltLists)
{
    // The hub's step event gives it six children with the step event it
    // defines, so the pass's object list grows (and moves) under the pass.
    GameBuilder b;
    // One call per leaf. Arguments are pushed last one first, so the parent 0 goes on the stack
    // before the child k.
    std::string adopt;
    for (int k = 1; k <= 6; ++k)
        adopt += "push.i 0\nconv.i.v\npush.i " + std::to_string(k) + "\nconv.i.v\ncall.i object_set_parent 2\npopz.v\n";
    // The trace comes after the six adoptions, so the hub's entry shows that its event ran on to
    // the end although the lists changed during it.
    b.AddCode("adopt", adopt + "push.s \"adopted\"\nconv.s.v\ncall.i trace 1\npopz.v\nexit.i\n");
    b.objects.push_back(Obj("hub", -1, {{3, 0, "adopt"}}));
    // The leaves take the object indices 1 to 6 to match the loop above, which leaves 7 for the
    // bystander.
    for (int k = 1; k <= 6; ++k) b.objects.push_back(Obj("leaf" + std::to_string(k)));
    TraceCode(b, "bystander_step", "bystander");
    b.objects.push_back(Obj("bystander", -1, {{3, 0, "bystander_step"}}));
    LoadGame(b);
    // Built from the loaded objects, of which only the hub and the bystander have a step event at
    // this point.
    BuildEventObjectLists();
    CInstance* hub = Spawn(0);
    CInstance* leaf = Spawn(6);
    CInstance* bystander = Spawn(7);
    DispatchPassIf(3, 0, [](CInstance*) { return true; });
    // The leaf gets its event in the middle of the pass and still runs in that same pass, through
    // the hub's code. The bystander must come up exactly once, neither skipped nor repeated after
    // the list has moved.
    EXPECT_EQ(trace, (std::vector<std::string>{"adopted@" + std::to_string(hub->i_id),
                                               "adopted@" + std::to_string(leaf->i_id),
                                               "bystander@" + std::to_string(bystander->i_id)}));
    // The hub, six leaves and the bystander make 8.
    EXPECT_EQ(EventObjectList_Count(3, 0), 8);
}

// ---- Scripts ----

TEST_F(ResourceBuiltins, ScriptIdsNameScriptsAndBuiltins)
{
    GameBuilder b;
    b.AddCode("qes_Script_first", "exit.i\n");
    b.AddScript("qes_Script_first", "qes_Script_first");
    // Takes up the id 100001, which must not count as an existing script.
    b.AddEmptyScriptSlot();
    LoadGame(b);

    // Script ids start at 100000; smaller ids are positions in the table of built-in functions.
    // That is why 0 exists as well.
    EXPECT_EQ(Real("script_exists", {100000}), 1);
    EXPECT_EQ(Real("script_exists", {0}), 1);
    EXPECT_EQ(Real("script_exists", {100001}), 0);
    EXPECT_EQ(Real("script_exists", {-5}), 0);
    // The name comes back without the "qes_Script_" that it has in the game data.
    EXPECT_EQ(StringOf(Call("script_get_name", {Num(100000)})), "first");
    EXPECT_EQ(StringOf(Call("script_get_name", {Num(-1)})), "<undefined>");
    // Below the script ids but past the last built-in, which gives a different marker from a
    // negative id.
    EXPECT_EQ(StringOf(Call("script_get_name", {Num(99999)})), "<unknown>");
    int32_t record = -1;
    ASSERT_TRUE(FindFunctionIndex("record", &record));
    EXPECT_EQ(StringOf(Call("script_get_name", {Num(record)})), "record");
}

TEST_F(ResourceBuiltins, ScriptExecuteCallsBuiltinsAndScriptsWithTheirArguments)
{
    GameBuilder b;
    // Records argument_count and argument1, returns argument0.
    b.AddCode("qes_Script_echo", "push.v builtin.argument_count\ncall.i record 1\npopz.v\n"
                                 "push.v builtin.argument1\ncall.i record 1\npopz.v\n"
                                 "push.v builtin.argument0\nret.v\n");
    // The code reads its arguments through the argument variables, so it tests that script_execute
    // sets up a proper call for a script.
    b.AddScript("qes_Script_echo", "qes_Script_echo");
    LoadGame(b);
    int32_t record = -1;
    ASSERT_TRUE(FindFunctionIndex("record", &record));

    // The first argument only selects the function and isn't passed on, so Record sees 1 and 2 and
    // returns the count 2.
    Call builtin("script_execute", {Num(record), Num(1), Num(2)});
    EXPECT_EQ(builtin.Real(), 2);
    EXPECT_EQ(g_Recorded, (std::vector<double>{1, 2}));

    g_Recorded.clear();
    // The script records its argument count 2 and its second argument 8, then returns its first,
    // 7.
    Call script("script_execute", {Num(100000), Num(7), Num(8)});
    EXPECT_EQ(script.error, "");
    EXPECT_EQ(script.Real(), 7);
    EXPECT_EQ(g_Recorded, (std::vector<double>{2, 8}));

    // An id past the last script, one that is neither script nor built-in, and no id at all give
    // the same message.
    EXPECT_EQ(Call("script_execute", {Num(100005)}).error, "Trying to execute non-existing script.");
    EXPECT_EQ(Call("script_execute", {Num(99999)}).error, "Trying to execute non-existing script.");
    EXPECT_EQ(Call("script_execute", {}).error, "Trying to execute non-existing script.");
}

TEST_F(ResourceBuiltins, ScriptExecuteExtSpreadsAnArray)
{
    LoadPlain();
    int32_t record = -1;
    ASSERT_TRUE(FindFunctionIndex("record", &record));
    struct Case {
        std::vector<double> array;
        std::vector<double> rest;   // offset, count
        std::vector<double> passed;
    };
    // Without an offset the whole array is passed. An offset equal to the length is still valid
    // and passes nothing. A count that is too large stops at the array's end, so 9 gives five
    // values, and a negative count gives none.
    const Case cases[] = {
        {{1, 2, 3}, {}, {1, 2, 3}},
        {{1, 2, 3}, {1}, {2, 3}},
        {{1, 2, 3}, {3}, {}},
        {{1, 2, 3, 4, 5}, {0, 2}, {1, 2}},
        {{1, 2, 3, 4, 5}, {0, 9}, {1, 2, 3, 4, 5}},
        {{1, 2, 3, 4, 5}, {1, -4}, {}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because Record only appends.
        g_Recorded.clear();
        std::vector<RValue> args{Num(record), Array(c.array)};
        for (double d : c.rest) args.push_back(Num(d));
        Call call("script_execute_ext", std::move(args));
        EXPECT_EQ(call.error, "");
        EXPECT_EQ(g_Recorded, c.passed);
        // Record returns how many arguments it got, so this must agree with the list checked
        // above.
        EXPECT_EQ(call.Real(), static_cast<double>(c.passed.size()));
    }
    // The offset may go up to the length, 3, and 4 is the first value refused. A bad offset is an
    // error, whereas a large count is just cut short.
    EXPECT_EQ(Call("script_execute_ext", {Num(record), Array({1, 2, 3}), Num(4)}).error,
              "array base offset 4 is out of range 0..3");
    EXPECT_EQ(Call("script_execute_ext", {Num(record), Num(5)}).error,
              "script_execute_ext : argument 2 is not an array");
    // The array is fine here; the call fails because no script was loaded under 100000.
    EXPECT_EQ(Call("script_execute_ext", {Num(100000), Array({1})}).error, "Trying to execute non-existing script.");
}

TEST_F(ResourceBuiltins, AShortCallOfAFixedCountBuiltinReadsUndefinedArguments)
{
    LoadPlain();
    int32_t addPoint = -1;
    ASSERT_TRUE(FindFunctionIndex("path_add_point", &addPoint));
    Real("path_add", {});
    // path_add_point takes four arguments: the missing ones read as undefined
    // (a type error), never past the arguments given.
    Call call("script_execute", {Num(addPoint), Num(0)});
    // Only part of the message is compared, which leaves the function name and the argument
    // position open.
    EXPECT_NE(call.error.find("incorrect type (undefined)"), std::string::npos) << call.error;
    // The error must come before the path is touched, so no half-filled point is left behind.
    EXPECT_EQ(Real("path_get_number", {0}), 0);
}

// ---- Rooms ----

TEST_F(ResourceBuiltins, RoomsAddedDuplicatedAndAssigned)
{
    LoadPlain();
    EXPECT_EQ(Real("room_add", {}), 0);
    EXPECT_EQ(StringOf(Call("room_get_name", {Num(0)})), "__newroom0");
    Real("room_set_width", {0, 320});
    Real("room_set_height", {0, 200});
    Real("room_set_persistent", {0, 1});
    // The last argument says whether the colour is drawn. With 0 the colour is stored all the
    // same.
    Real("room_set_background_colour", {0, 0x123456, 0});
    Real("room_set_view_enabled", {0, 1});
    Call("room_set_caption", {Num(0), Str("Level")});
    CRoom* room = Room_Get(0);
    EXPECT_EQ(room->width, 320);
    EXPECT_EQ(room->height, 200);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x123456u);
    EXPECT_FALSE(room->showColour);
    EXPECT_TRUE(room->viewsEnabled);
    EXPECT_STREQ(room->caption, "Level");
    // The other spelling writes the same field.
    Real("room_set_background_color", {0, 0xFF, 1});
    EXPECT_EQ(room->colour, 0xFFu);

    // The copy takes over the settings but is named after its own index.
    EXPECT_EQ(Real("room_duplicate", {0}), 1);
    EXPECT_EQ(StringOf(Call("room_get_name", {Num(1)})), "__newroom1");
    EXPECT_EQ(Room_Get(1)->width, 320);
    // Duplicating a missing room returns -1 without an error, while assigning from one, further
    // down, raises an error.
    EXPECT_EQ(Real("room_duplicate", {9}), -1);

    Real("room_add", {});
    // The target comes first and the source second. The target keeps its own name, as with paths.
    Call assigned("room_assign", {Num(2), Num(0)});
    EXPECT_EQ(assigned.error, "");
    EXPECT_EQ(Room_Get(2)->height, 200);
    EXPECT_EQ(StringOf(Call("room_get_name", {Num(2)})), "__newroom2");
    EXPECT_EQ(Call("room_assign", {Num(2), Num(9)}).error, "Error assigning a room.");

    EXPECT_EQ(Real("room_exists", {2}), 1);
    EXPECT_EQ(Real("room_exists", {3}), 0);
    EXPECT_EQ(StringOf(Call("room_get_name", {Num(3)})), "<undefined>");
    Real("room_set_width", {3, 1});   // no room: nothing happens
}

TEST_F(ResourceBuiltins, PlacedInstancesAreAddedWithFreshIdsAndCleared)
{
    LoadPlain();
    Real("room_add", {});
    // Read before the first instance is added, so the test can expect the next two numbers
    // whatever earlier tests used up.
    const int32_t last = LastInstanceId;
    Call first("room_instance_add", {Num(0), Num(10.7), Num(-3.9), Num(0)});
    Call second("room_instance_add", {Num(0), Num(5), Num(6), Num(0)});
    ASSERT_EQ(KindOf(first.result), VALUE_REF);
    // The result is a reference, and the instance id is in the lower 32 bits of its value.
    EXPECT_EQ(static_cast<int32_t>(first.result.v64 & 0xFFFFFFFF), last + 1);
    EXPECT_EQ(static_cast<int32_t>(second.result.v64 & 0xFFFFFFFF), last + 2);
    const CRoom* room = Room_Get(0);
    ASSERT_EQ(room->fileInstances.size(), 2u);
    // Fractions are cut off towards zero: 10.7 becomes 10 and -3.9 becomes -3, where rounding down
    // would give -4.
    EXPECT_EQ(room->fileInstances[0].x, 10);
    EXPECT_EQ(room->fileInstances[0].y, -3);
    EXPECT_EQ(room->fileInstances[1].id, last + 2);

    // Coordinates no record can hold are brought into its range.
    Call far("room_instance_add", {Num(0), Num(NAN), Num(1e30), Num(0)});
    // NaN has no nearest integer and becomes 0. The value 1e30 ends up near the top of the 32-bit
    // range, and the check below leaves a little room under the exact limit.
    EXPECT_EQ(room->fileInstances[2].x, 0);
    EXPECT_GT(room->fileInstances[2].y, 2147483000);

    Call none("room_instance_add", {Num(9), Num(0), Num(0), Num(0)});
    EXPECT_EQ(KindOf(none.result), VALUE_REF);
    // All 64 bits are compared here, so the reference to nothing is -1 as a whole and not just in
    // its id part.
    EXPECT_EQ(none.result.v64, -1);

    Real("room_instance_clear", {0});
    EXPECT_TRUE(room->fileInstances.empty());
    Real("room_instance_clear", {9});
}

TEST_F(ResourceBuiltins, ViewportsAndCamerasOfRoomViews)
{
    LoadPlain();
    // Version-2 game data registers the view built-ins.
    ASSERT_TRUE(UseLayerModel);
    // SetUp registered the functions before the game was loaded, when the flag was still off. The
    // table has to be emptied and filled again to get the view functions; registering on top would
    // add the others twice.
    ClearBuiltinFunctions();
    RegisterResourceFunctions();
    Real("room_add", {});
    // After the room and the view come the visible flag, x, y, width and height. The getter
    // returns those five in the same order.
    Real("room_set_viewport", {0, 2, 1, 10, 20, 300, 200});
    Call viewport("room_get_viewport", {Num(0), Num(2)});
    ASSERT_EQ(KindOf(viewport.result), VALUE_ARRAY);
    const RefArray* a = viewport.result.pRefArray;
    ASSERT_EQ(a->length, 5);
    const double expected[] = {1, 10, 20, 300, 200};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a->items[i].val, expected[i]) << i;

    // View 8 is out of range. The result is still an array, filled with zeros, so a script can
    // index it as usual.
    Call outside("room_get_viewport", {Num(0), Num(8)});
    ASSERT_EQ(KindOf(outside.result), VALUE_ARRAY);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(outside.result.pRefArray->items[i].val, 0) << i;

    Real("room_set_camera", {0, 3, 12});
    EXPECT_EQ(Real("room_get_camera", {0, 3}), 12);
    // A bad view and a missing room both give -1.
    EXPECT_EQ(Real("room_get_camera", {0, -1}), -1);
    EXPECT_EQ(Real("room_get_camera", {5, 0}), -1);
}

// ---- Asset lookup ----

TEST_F(ResourceBuiltins, AssetNamesResolveToIndexAndTypeInSearchOrder)
{
    GameBuilder b;
    b.sprites.push_back(MakeSprite("sprite_any", 1, 1, 0, 0, {"#"}));
    b.sprites.push_back(MakeSprite("shared", 1, 1, 0, 0, {"#"}));
    b.objects.push_back(Obj("object_a"));
    // The same name as sprite 1, and also at index 1. Only the type can show which of the two was
    // found, and the object has to win.
    b.objects.push_back(Obj("shared"));
    b.AddCode("qes_Script_scr", "exit.i\n");
    b.AddScript("qes_Script_scr", "qes_Script_scr");
    LoadGame(b);
    // Made after the load, since these names belong to resources created while the game runs.
    Real("path_add", {});
    Real("room_add", {});
    TimeLine_Add();

    struct Case {
        const char* name;
        double index;
        double type;
    };
    // The types are 0 for objects, 1 for sprites, 3 for rooms, 5 for paths, 6 for scripts and 8
    // for timelines. A script is found with or without its prefix and gives its id, not its slot.
    // Upper and lower case matter, and an empty or unknown name gives -1 for both answers.
    const Case cases[] = {
        {"object_a", 0, 0},         {"shared", 1, 0},     {"sprite_any", 0, 1},         {"__newpath0", 0, 5},
        {"__newtimeline0", 0, 8}, {"scr", 100000, 6}, {"qes_Script_scr", 100000, 6}, {"__newroom0", 0, 3},
        {"", -1, -1},            {"nothing", -1, -1}, {"OBJECT_A", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("asset_get_index", {Str(c.name)}).Real(), c.index) << c.name;
        EXPECT_EQ(Call("asset_get_type", {Str(c.name)}).Real(), c.type) << c.name;
    }
}

// ---- Registration ----

TEST_F(ResourceBuiltins, RegistrationFollowsTheListAndLeavesVersion2NamesOutForOlderData)
{
    // The full list in the order of registration. A built-in's id is its position in the table, so
    // a change of order changes ids. A new function has to be entered here at its exact place, and
    // also in version2Only if older data doesn't get it.
    const char* const order[] = {
        "sprite_exists", "sprite_get_name", "sprite_get_number", "sprite_get_width", "sprite_get_height",
        "sprite_get_xoffset", "sprite_get_yoffset", "sprite_get_bbox_mode", "sprite_get_bbox_left",
        "sprite_get_bbox_right", "sprite_get_bbox_top", "sprite_get_bbox_bottom", "sprite_collision_mask",
        "sprite_set_cache_size", "sprite_set_cache_size_ext", "font_set_cache_size", "sprite_get_tpe", "sprite_set_offset",
        "sprite_set_bbox_mode", "sprite_set_bbox", "sprite_set_alpha_from_sprite", "sprite_add",
        "sprite_create_from_surface", "sprite_add_from_surface", "sprite_replace", "sprite_save_strip", "sprite_delete",
        "sprite_duplicate", "sprite_assign", "sprite_merge", "sprite_save",
        "sprite_prefetch", "sprite_prefetch_multi", "sprite_flush", "sprite_flush_multi",
        "sprite_set_speed", "sprite_get_speed_type", "sprite_get_speed", "sprite_get_nineslice", "sprite_set_nineslice",
        "sprite_nineslice_create", "texture_is_ready", "texture_prefetch",
        "texture_flush", "texturegroup_get_textures", "texturegroup_get_sprites", "texturegroup_get_fonts",
        "texturegroup_get_tilesets", "texturegroup_load", "texturegroup_unload", "texturegroup_get_status",
        "texturegroup_set_mode", "texture_debug_messages", "font_exists", "font_get_name",
        "font_get_fontname", "font_get_size", "font_get_bold", "font_get_italic", "font_get_first", "font_get_last",
        "font_add_enable_aa", "font_add_get_enable_aa", "font_add", "font_add_sprite", "font_add_sprite_ext",
        "font_replace_sprite", "font_replace_sprite_ext", "font_delete", "script_exists", "script_get_name", "script_execute", "script_execute_ext", "path_exists", "path_get_name",
        "path_get_length", "path_get_kind", "path_get_closed", "path_get_precision", "path_get_number",
        "path_get_point_x", "path_get_point_y", "path_get_point_speed", "path_get_x", "path_get_y",
        "path_get_speed", "path_set_kind", "path_set_closed", "path_set_precision", "path_add", "path_duplicate",
        "path_assign", "path_append", "path_delete", "path_add_point", "path_insert_point", "path_change_point",
        "path_delete_point", "path_clear_points", "path_reverse", "path_mirror", "path_flip", "path_rotate",
        "path_rescale", "path_shift", "timeline_exists", "timeline_get_name", "timeline_add", "timeline_delete",
        "timeline_moment_clear", "timeline_clear", "timeline_moment_add", "timeline_moment_add_script",
        "timeline_size", "timeline_max_moment", "object_exists", "object_get_name", "object_get_sprite",
        "object_get_solid", "object_get_visible", "object_get_persistent", "object_get_mask", "object_get_parent",
        "object_get_physics", "object_is_ancestor", "object_set_sprite", "object_set_solid", "object_set_visible",
        "object_set_persistent", "object_set_mask", "object_set_parent", "object_add", "object_delete",
        "object_event_clear", "object_event_add", "room_exists", "room_get_name", "room_set_width",
        "room_set_height", "room_set_caption", "room_set_persistent", "room_set_background_color",
        "room_set_background_colour", "room_set_viewport", "room_get_viewport", "room_set_view_enabled",
        "room_add", "room_duplicate", "room_assign", "room_instance_add", "room_instance_clear", "room_get_camera",
        "room_set_camera", "asset_get_index", "asset_get_type", "sequence_length", "sequence_fps", "sequence_loopmode", "sequence_name", "sequence_get_length", "sequence_get_fps", "sequence_get_loopmode", "sequence_get_name", "sequence_get_tracks", "sequence_track_get_name", "sequence_track_get_type", "sequence_track_get_animcurves", "sequence_track_get_numkeyframes", "sequence_track_get_keyframe", "sequence_track_get_tracks", "animcurve_get", "animcurve_get_channel",
        "animcurve_get_channel_index", "animcurve_channel_evaluate", "sequence_create", "sequence_destroy", "sequence_get", "sequence_exists", "animcurve_create", "animcurve_destroy",
        "animcurve_exists", "animcurve_channel_new", "animcurve_point_new", "sequence_keyframe_new", "sequence_keyframedata_new", "sequence_track_new", "sequence_get_objects", "sequence_instance_override_object",
        "fx_create", "fx_get_name", "fx_get_parameter_names", "fx_get_parameter", "fx_get_parameters", "fx_get_single_layer", "fx_set_parameter", "fx_set_parameters", "fx_set_single_layer", "layer_set_fx", "layer_get_fx", "layer_clear_fx", "layer_enable_fx", "layer_fx_is_enabled",
        "tag_get_asset_ids", "tag_get_assets",
        "asset_get_tags", "asset_add_tags", "asset_remove_tags", "asset_has_tags", "asset_has_any_tag",
        "asset_clear_tags",
    };
    const std::vector<std::string> version2Only = {"sprite_set_speed", "sprite_get_speed_type", "sprite_get_speed",
                                                   "texture_is_ready", "texture_prefetch", "texture_flush",
                                                   "texturegroup_get_textures", "texturegroup_get_sprites",
                                                   "texturegroup_get_fonts", "texturegroup_get_tilesets",
                                                   "texturegroup_load", "texturegroup_unload",
                                                   "texturegroup_get_status", "texturegroup_set_mode",
                                                   "texture_debug_messages", "room_set_viewport", "room_get_viewport", "room_get_camera",
                                                   "room_set_camera", "animcurve_get", "animcurve_get_channel",
                                                   "animcurve_get_channel_index", "animcurve_channel_evaluate",
                                                   "animcurve_create", "animcurve_destroy", "animcurve_exists",
                                                   "animcurve_channel_new", "animcurve_point_new", "sequence_length", "sequence_fps", "sequence_loopmode", "sequence_name", "sequence_get_length", "sequence_get_fps", "sequence_get_loopmode", "sequence_get_name", "sequence_get_tracks", "sequence_track_get_name", "sequence_track_get_type", "sequence_track_get_animcurves", "sequence_track_get_numkeyframes", "sequence_track_get_keyframe", "sequence_track_get_tracks", "sequence_create", "sequence_destroy", "sequence_get", "sequence_exists", "sequence_keyframe_new", "sequence_keyframedata_new", "sequence_track_new", "sequence_get_objects", "sequence_instance_override_object",
                                                   "fx_create", "fx_get_name", "fx_get_parameter_names", "fx_get_parameter", "fx_get_parameters", "fx_get_single_layer", "fx_set_parameter", "fx_set_parameters", "fx_set_single_layer", "layer_set_fx", "layer_get_fx", "layer_clear_fx", "layer_enable_fx", "layer_fx_is_enabled"};
    // The flag is read during registration, so it is set first and the table emptied before each
    // round. The rounds end with older data, and the checks after the loop work on that smaller
    // table.
    for (const bool version2 : {true, false}) {
        UseLayerModel = version2;
        ClearBuiltinFunctions();
        RegisterResourceFunctions();
        std::vector<std::string> expected;
        for (const char* name : order)
            if (version2 || std::find(version2Only.begin(), version2Only.end(), name) == version2Only.end())
                expected.push_back(name);
        std::vector<std::string> registered;
        // Reads the table from 0 up to its count, so an extra, missing or misplaced entry makes
        // the comparison fail.
        for (int32_t i = 0; i < BuiltinFunctionCount; ++i) registered.push_back(BuiltinFunctions[i].name);
        EXPECT_EQ(registered, expected) << "version 2: " << version2;
    }
    int32_t color = -1, colour = -1, any = -1;
    ASSERT_TRUE(FindFunctionIndex("room_set_background_color", &color));
    ASSERT_TRUE(FindFunctionIndex("room_set_background_colour", &colour));
    // Both spellings lead to the same function, not to two copies that could drift apart.
    EXPECT_EQ(BuiltinFunctions[color].function, BuiltinFunctions[colour].function);
    ASSERT_TRUE(FindFunctionIndex("script_execute", &any));
    EXPECT_EQ(BuiltinFunctions[any].argCount, -1);
    // Fixed argument counts, against the -1 above that stands for any number. The names must not
    // be in version2Only, because the last round has left those functions out.
    const std::pair<const char*, int32_t> counts[] = {
        {"sprite_collision_mask", 9}, {"sprite_set_cache_size_ext", 3}, {"sprite_get_tpe", 2},
        {"sprite_set_bbox", 5},       {"sprite_assign", 2},             {"sprite_set_offset", 3},
        {"font_set_cache_size", 2},   {"font_add", 6},                  {"font_add_get_enable_aa", 0},
        {"font_replace_sprite_ext", 5}, {"sprite_flush_multi", 1},
        {"sprite_get_nineslice", 1}, {"sprite_set_nineslice", 2}, {"sprite_nineslice_create", 0},
    };
    for (const auto& [name, count] : counts) {
        int32_t id = -1;
        ASSERT_TRUE(FindFunctionIndex(name, &id)) << name;
        EXPECT_EQ(BuiltinFunctions[id].argCount, count) << name;
    }
}

} // namespace
