/*
 * Drives the physics built-ins by name and checks their registration, error texts, return values
 * and effect on the Box2D world. The fixture loads two objects but creates no world, so a test
 * that needs one calls physics_world_create first, then creates and binds fixtures to give
 * instances a body, and only then builds joints. Results come back from Call as a value together
 * with an error text. State shared between tests, such as the current room and the assert hook, is
 * put back by the test that changes it.
 */
#include <gtest/gtest.h>

#include <string>

#include "object/instance.h"
#include "physics/physics_assert.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joints.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "physics_fixture.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// These texts are compared whole, so a change in wording or punctuation fails the tests.
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoBody = "The instance does not have an associated physics representation";

// Object 0 collides with itself and object 1 has no collision pairs. Object 1 is also used as an
// object without instances, or as one whose instance has no body.
class BuiltinTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        GameBuilder b;
        b.objects = {CollidingObject(b, "thing", {{0, "thing"}}), CollidingObject(b, "lonely", {})};
        Load(b);
    }

    // Returns the id of a circle fixture that is not yet bound to an instance, so one id can be
    // bound several times, each bind adding to the body of its target.
    double Fixture(double radius)
    {
        const double id = Call("physics_fixture_create", {}).value;
        Call("physics_fixture_set_circle_shape", {id, radius});
        return id;
    }
};

TEST_F(BuiltinTest, RegistrationOrderAndCounts)
{
    // Positions count from 1, so the entry is at first + position - 1: position 98 is first + 97.
    const struct {
        int32_t position;
        const char* name;
        int32_t count;
    } rows[] = {{1, "physics_world_create", 1},          {24, "physics_fixture_bind_ext", 4},
                {41, "physics_set_restitution", 2},       {42, "physics_joint_distance_create", 7},
                {45, "physics_joint_prismatic_create", 13}, {54, "physics_joint_delete", 1},
                {55, "physics_particle_create", 8},       {63, "physics_particle_draw_ext", 9},
                {66, "physics_particle_get_data_particle", 2}, {68, "physics_particle_group_circle", 2},
                {86, "physics_particle_group_get_angle", 1}, {98, "physics_particle_set_gravity_scale", 1}};
    int32_t first = -1;
    ASSERT_TRUE(FindFunctionIndex("physics_world_create", &first));
    // Counting from the first physics function to the end of the table gives 98, so this also
    // fails if another group is registered after the physics functions.
    EXPECT_EQ(BuiltinFunctionCount - first, 98);
    for (const auto& r : rows) {
        EXPECT_STREQ(BuiltinFunctions[first + r.position - 1].name, r.name) << r.position;
        EXPECT_EQ(BuiltinFunctions[first + r.position - 1].argCount, r.count) << r.name;
    }
}

TEST_F(BuiltinTest, ChecksRaiseTheirTextsInOrder)
{
    // This instance calls the built-ins below. It never gets a body, and no world exists yet, so
    // each call stops at its first failing check.
    CInstance* bare = Spawn(0, 0, 0);
    // The rows for the distance joint show the order of its checks. Target 0 resolves to the bare
    // instance, so the call gets as far as the missing world; target 1 has no instances and fails
    // earlier, at the lookup. The function name at the front of some texts is part of the
    // comparison and need not be the name of the built-in called.
    const struct {
        const char* name;
        std::vector<double> args;
        std::string error;
    } cases[] = {
        {"physics_world_gravity", {0, 10}, kNoWorld},
        {"physics_world_draw_debug", {1}, kNoWorld},
        {"physics_pause_enable", {1}, std::string("physics_pause_enable() ") + kNoWorld},
        {"physics_fixture_set_density", {9999, 1}, "The physics fixture does not exist"},
        {"physics_fixture_bind", {9999, -1}, "The physics fixture does not exist"},
        {"physics_apply_force", {0, 0, 1, 1}, kNoBody},
        {"physics_apply_torque", {1}, kNoBody},
        {"physics_get_density", {0}, kNoBody},
        {"physics_joint_get_value", {9999, 0}, "A joint does not exist"},
        {"physics_joint_delete", {1}, kNoWorld},
        {"physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}, std::string("physics_particle_create() ") + kNoWorld},
        {"physics_particle_set_flags", {0, 0}, std::string("physics_particle_group_delete() ") + kNoWorld},
        {"physics_particle_group_get_ang_vel", {0}, std::string("physics_particle_group_get_x() ") + kNoWorld},
        {"physics_particle_set_density", {1}, std::string("physics_particle_set_radius() ") + kNoWorld},
        {"physics_joint_distance_create", {0, 0, 0, 0, 0, 0, 0}, kNoWorld},
        {"physics_joint_distance_create", {1, 0, 0, 0, 0, 0, 0}, "Unable to find instance: 1"},
        {"physics_joint_distance_create", {0, 5, 0, 0, 0, 0, 0}, "Unable to find instance: 5"},
        {"physics_world_create", {}, "physics_world_create: too few arguments"},
    };
    for (const auto& c : cases) EXPECT_EQ(Call(c.name, c.args, bare).error, c.error) << c.name;
    // A fixture needs a world for its bind.
    const double id = Call("physics_fixture_create", {}).value;
    EXPECT_EQ(Call("physics_fixture_bind", {id, -1}, bare).error,
              "Cannot bind a fixture if no physics world exists for the current room");
    // The room is taken away to reach the check that comes before a world can be made, and is
    // restored below.
    CurrentRoom = nullptr;
    EXPECT_EQ(Call("physics_world_create", {0.1}).error, "No room is available to create a physics world for");
    EXPECT_EQ(Call("physics_world_update_speed", {30}).error, "No room is available to create a physics world for");
    CurrentRoom = &m_room;
}

TEST_F(BuiltinTest, WorldCreateTwiceKeepsTheBodiesAndJoints)
{
    Call("physics_world_create", {0.1});
    CPhysicsWorld* w = PhysicsWorld_Current();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->world->GetGravity().y, 10.0f);
    // A value is changed from outside the create call, so that the second create can be shown to
    // leave it alone.
    Call("physics_world_update_iterations", {4});
    CInstance* a = Spawn(0, 0, 0);
    CInstance* b = Spawn(0, 50, 0);
    const double f = Fixture(5);
    Call("physics_fixture_bind", {f, -1}, a);
    Call("physics_fixture_bind", {f, -1}, b);
    EXPECT_GT(Call("physics_joint_distance_create", {static_cast<double>(a->i_id), static_cast<double>(b->i_id), 0, 0,
                                                     50, 0, 0})
                  .value,
              0);
    // The second create keeps the same world object and updates only its scale here: iterations,
    // both bodies and the joint survive.
    Call("physics_world_create", {0.5});
    EXPECT_EQ(PhysicsWorld_Current(), w);
    EXPECT_EQ(w->scale, 0.5f);
    EXPECT_EQ(w->iterations, 4);
    EXPECT_EQ(w->world->GetBodyCount(), 2);
    EXPECT_EQ(w->world->GetJointCount(), 1);
}

TEST_F(BuiltinTest, BindingTargetsAndResults)
{
    Call("physics_world_create", {0.1});
    CInstance* self = Spawn(0, 0, 0);
    Spawn(0, 10, 0);
    const double f = Fixture(5);
    // Binding returns the id of the new fixture within its body, counted from 0 for each body
    // separately. Self gets 0 here, then 1 when all of object 0 is bound, while the second
    // instance gets its first, 0, which is the value returned. The extended bind therefore gives
    // self 2.
    EXPECT_EQ(Call("physics_fixture_bind", {f, -2}, self).value, 0);   // other is self here
    EXPECT_NE(PhysicsObject_Of(self), nullptr);
    EXPECT_EQ(Call("physics_fixture_bind", {f, 1}, self).value, -1);  // an object without instances
    EXPECT_EQ(Call("physics_fixture_bind", {f, 0}, self).value, 0);    // both instances; the last one's id
    EXPECT_EQ(Call("physics_fixture_bind_ext", {f, -1, 10, 0}, self).value, 2);
    // Removing reports 1 when the id was found on the body and 0 when it was not, so repeating the
    // call gives 0.
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 2}, self).value, 1);
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 2}, self).value, 0);
}

TEST_F(BuiltinTest, FixtureAndBodyValues)
{
    Call("physics_world_create", {0.1});
    CInstance* self = Spawn(0, 0, 0);
    const double f = Fixture(5);
    // Negative friction is stored as 0, both here on the fixture and later when it is set on the
    // bound body.
    Call("physics_fixture_set_friction", {f, -2});
    Call("physics_fixture_set_density", {f, 1});
    Call("physics_fixture_bind", {f, -1}, self);
    EXPECT_EQ(Call("physics_get_friction", {0}, self).value, 0);
    EXPECT_EQ(Call("physics_get_density", {0}, self).value, 1);
    // Id 7 was never bound to this body; reading it gives 0 and not an error.
    EXPECT_EQ(Call("physics_get_density", {7}, self).value, 0);
    EXPECT_EQ(Call("physics_set_friction", {0, -3}, self).value, 0);
    EXPECT_EQ(Call("physics_get_friction", {0}, self).value, 0);
    Call("physics_mass_properties", {0, 0, 0, 0}, self);
    // Box2D gives a dynamic body a mass of 1 when it is asked for a mass of 0, so the zero passed
    // above does not stay.
    EXPECT_FLOAT_EQ(PhysicsObject_Of(self)->body->GetMass(), 1.0f);
    // The fixture already has a circle shape, so a polygon point is refused.
    EXPECT_TRUE(Call("physics_fixture_add_point", {f, 0, 0}).error ==
                "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    // Target -1 tests against the caller itself: the position given replaces its own for the test,
    // so it overlaps at (0, 0) but not 500 pixels away, with a radius of 5.
    EXPECT_EQ(Call("physics_test_overlap", {0, 0, 0, -1}, self).value, 1);
    EXPECT_EQ(Call("physics_test_overlap", {500, 0, 0, -1}, self).value, 0);
}

TEST_F(BuiltinTest, JointBuildersAndValues)
{
    Call("physics_world_create", {0.1});
    CInstance* a = Spawn(0, 0, 0);
    CInstance* b = Spawn(0, 100, 0);
    CInstance* lonely = Spawn(1, 0, 0);
    const double f = Fixture(5);
    Call("physics_fixture_bind", {f, -1}, a);
    Call("physics_fixture_bind", {f, -1}, b);
    const double ia = a->i_id, ib = b->i_id;
    // The second instance exists but was never given a fixture, so it has no body to attach to.
    EXPECT_EQ(Call("physics_joint_wheel_create", {ia, static_cast<double>(lonely->i_id), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0})
                  .error,
              "physics_joint_pulley_create: An instance does not have an associated physics representation");
    const double rev = Call("physics_joint_revolute_create", {ia, ib, 50, 0, -45, 45, 1, 0, 0, 0, 0}).value;
    ASSERT_GT(rev, 0);
    // Fields 19 and 20 read back the two angle limits in degrees. Box2D keeps angles as float
    // radians, so the comparison needs a tolerance.
    EXPECT_NEAR(Call("physics_joint_get_value", {rev, 19}).value, -45, 1e-4);
    EXPECT_NEAR(Call("physics_joint_get_value", {rev, 20}).value, 45, 1e-4);
    const double dist = Call("physics_joint_distance_create", {ia, ib, 0, 0, 100, 0, 0}).value;
    // A gear joint can only connect revolute or prismatic joints, so a distance joint gives -1,
    // whereas an id that does not exist raises an error.
    EXPECT_EQ(Call("physics_joint_gear_create", {ia, ib, dist, rev, 1}).value, -1);
    EXPECT_EQ(Call("physics_joint_gear_create", {ia, ib, rev, 9999, 1}).error, "A joint does not exist");
    Call("physics_joint_set_value", {dist, 15, 2});
    // Written as 2, the value reads back as 20, which is 2 / 0.1: reading applies the world's
    // scale and writing does not.
    EXPECT_NEAR(Call("physics_joint_get_value", {dist, 15}).value, 20, 1e-4);
    Call("physics_joint_delete", {dist});
    // The id is already gone here. The read that follows shows it is no longer valid.
    Call("physics_joint_delete", {dist});
    EXPECT_EQ(Call("physics_joint_get_value", {dist, 15}).error, "A joint does not exist");
}

TEST_F(BuiltinTest, WrongArgumentTypesAreReportedWithTheBuiltinsName)
{
    const double f = Call("physics_fixture_create", {}).value;
    RValue args[2];
    InitReal(args[0], f);
    // Call takes only numbers, so the arguments are built by hand to pass an undefined value.
    InitUndefined(args[1]);
    int32_t id = -1;
    ASSERT_TRUE(FindFunctionIndex("physics_fixture_set_density", &id));
    // The direct call below goes straight to the table entry, so the name used in the error text
    // is set here first.
    CurrentBuiltinName = "physics_fixture_set_density";
    RValue result;
    InitUndefined(result);
    std::string error;
    try {
        BuiltinFunctions[id].function(result, nullptr, nullptr, 2, args);
    } catch (const HVQESException& e) {
        error = e.message;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("physics_fixture_set_density argument 2 incorrect type", 0), 0u) << error;
    EXPECT_NE(error.find("(HVKF)"), std::string::npos) << error;
    // The argument is rejected before anything is stored, so the density keeps its initial 0.
    EXPECT_EQ(PhysicsFixture_Find(static_cast<int32_t>(f))->density, 0.0f);
}

TEST_F(BuiltinTest, DebugModeReportsRefusedInputWithTheBuiltinsName)
{
    Call("physics_world_create", {0.1});
    CInstance* a = Spawn(0, 0, 0);
    Call("physics_fixture_bind", {Fixture(5), -1}, a);
    // Using one id for both ends is refused, because a joint needs two different bodies.
    const double id = a->i_id;
    // Silent by default: the refusal only shows as the result.
    EXPECT_EQ(Call("physics_joint_distance_create", {id, id, 0, 0, 10, 0, 0}).value, -1);
    InstallPhysicsAssertHook();
    EXPECT_EQ(Call("physics_joint_distance_create", {id, id, 0, 0, 10, 0, 0}).error,
              "def->bodyA != def->bodyB physics_joint_distance_create");
    // The hook is global; an empty one makes refusals silent again for later tests.
    PhysicsAssertHook = [](bool, const wchar_t*) {};
}

} // namespace
