/*
 * Checks the unit conversions, flag handling and error cases of the phy_* variables against a fake
 * body, without running a simulation. The fixture installs a host whose callbacks hand out the
 * fake body, a scale of 0.1 metres per pixel and 30 steps per second. Writing a variable ends in a
 * setter of the fake, whose fields the test then inspects. The callbacks read globals when called,
 * so a test can take away the body, room or world halfway through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../vm/builtin_var_test_util.h"
#include "object/instance.h"
#include "object/object.h"
#include "physics/physics_variables.h"
#include "value/object_free.h"

namespace {

// Keeps what the setters receive, in metres and radians, and counts the calls that tests need to
// see happen once. SetPosition counts as a wake but leaves awake as it was.
class FakeBody final : public PhysicsBodyAccess {
public:
    int32_t Type() const override { return type; }
    bool IsAwake() const override { return awake; }
    bool IsBullet() const override { return bullet; }
    bool IsFixedRotation() const override { return fixedRotation; }
    bool IsActive() const override { return active; }
    void Position(float* x, float* y) const override { *x = px, *y = py; }
    // One metre behind on both axes, so the starting x of 1 gives a previous x of 0.
    void PreviousPosition(float* x, float* y) const override { *x = px - 1, *y = py - 1; }
    float Angle() const override { return angle; }
    void WorldCenter(float* x, float* y) const override { *x = px, *y = py; }
    // Off the origin on purpose of the inertia check: the squared distance is 1 + 4 = 5.
    void LocalCenter(float* x, float* y) const override { *x = 1, *y = 2; }
    void LinearVelocity(float* x, float* y) const override { *x = vx, *y = vy; }
    float AngularVelocity() const override { return angularVelocity; }
    float Mass() const override { return 2; }
    float Inertia() const override { return 3; }
    float LinearDamping() const override { return linearDamping; }
    float AngularDamping() const override { return 0; }
    void SetTransform(float x, float y, float a) override { px = x, py = y, angle = a; }
    void Wake() override { ++wakes, awake = true; }
    void SetAngularVelocity(float w) override { angularVelocity = w; }
    void SetPosition(float x, float y) override { px = x, py = y, ++wakes; }
    void SetLinearVelocity(float x, float y) override { vx = x, vy = y; }
    void SetLinearDamping(float d) override { linearDamping = d; }
    void SetAngularDamping(float) override {}
    void SetBullet(bool on) override { bullet = on; }
    void SetFixedRotation(bool on) override { fixedRotation = on; }
    void ResetMassData() override { ++massResets; }
    void SetActive(bool on) override { active = on; }

    int32_t type = 2;
    bool awake = false, bullet = false, fixedRotation = false, active = true;
    float px = 1, py = 2, angle = 0, vx = 0, vy = 0, angularVelocity = 0, linearDamping = 0;
    int wakes = 0, massResets = 0;
};

FakeBody* g_Body = nullptr;
bool g_Room = true;
bool g_World = true;

class PhysicsVars : public BuiltinVarTest {
protected:
    void SetUp() override
    {
        BuiltinVarTest::SetUp();
        g_Body = &body;
        // Tests change these globals, so each one starts by restoring them.
        g_Room = true;
        g_World = true;
        PhysicsVariableHost host;
        host.body = [](CInstance*) -> PhysicsBodyAccess* { return g_Body; };
        host.roomExists = [] { return g_Room; };
        host.world = [](float* scale) {
            *scale = 0.1f;
            return g_World;
        };
        host.stepsPerSecond = [] { return 30.0; };
        PhysicsVariableHost_Set(host);
        self = CInstance::Create(0, 0, 100002, -1, false);
        object.SetName("ball");
        self->i_object = &object;
    }

    void TearDown() override
    {
        PhysicsVariableHost_Set(PhysicsVariableHost{});
        // The object is a member of the fixture, so the instance lets go of it before being freed.
        self->i_object = nullptr;
        FreeScriptObject(self, false);
        BuiltinVarTest::TearDown();
    }

    FakeBody body;
    CObject object{0};
    CInstance* self = nullptr;
};

TEST_F(PhysicsVars, UnitsOfTheBody)
{
    SetReal("phy_rotation", 90, self);
    // 90 degrees is stored as pi / 2 and reads back as 90, with the sign unchanged.
    EXPECT_FLOAT_EQ(body.angle, 3.14159274f / 2);
    EXPECT_EQ(body.wakes, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(Real("phy_rotation", self)), 90.0f);

    SetReal("phy_speed_x", 2, self);
    EXPECT_FLOAT_EQ(body.vx, 6.0f);   // 2 px/step x 0.1 m/px x 30 steps/s
    EXPECT_NEAR(Real("phy_speed_x", self), 2, 1e-5);
    // The same velocity per second: 6 m/s divided by 0.1 m/px is 60 px/s.
    EXPECT_NEAR(Real("phy_linear_velocity_x", self), 60, 1e-4);
    // The fake's x of 1 metre is 10 px.
    EXPECT_NEAR(Real("phy_position_x", self), 10, 1e-5);
    EXPECT_NEAR(Real("phy_position_xprevious", self), 0, 1e-5);
    // Inertia about the body's origin rather than its centre: 3 + mass 2 x squared distance 5 =
    // 13.
    EXPECT_EQ(Real("phy_inertia", self), 3 + 2 * 5);
    EXPECT_EQ(Real("phy_dynamic", self), 1);
    // The fake starts asleep; the rotation write above woke it.
    EXPECT_EQ(Real("phy_sleeping", self), 0);
}

TEST_F(PhysicsVars, FlagsCompareWithoutRounding)
{
    // A flag is on only above 0.5, so 0.51 sets it and exactly 0.5 clears it.
    SetReal("phy_bullet", 0.51, self);
    EXPECT_TRUE(body.bullet);
    SetReal("phy_bullet", 0.5, self);
    EXPECT_FALSE(body.bullet);
    body.angularVelocity = 4;
    SetReal("phy_fixed_rotation", 1, self);
    // Writing the value it already has must not reset the mass data a second time.
    SetReal("phy_fixed_rotation", 1, self);
    EXPECT_EQ(body.massResets, 1);
    EXPECT_EQ(body.angularVelocity, 0);
    SetReal("phy_active", 0, self);
    EXPECT_FALSE(body.active);
}

TEST_F(PhysicsVars, MissingBodyRoomOrWorld)
{
    g_Body = nullptr;
    EXPECT_EQ(KindOf(Get("phy_mass", self)), VALUE_UNDEFINED);
    EXPECT_EQ(ErrorOf([&] { SetReal("phy_rotation", 1, self); }),
              "Can not set the physics property for object \"ball\", as physics have not been enabled for this object.");
    // phy_mass cannot be written, so the write is refused without the missing-body error.
    EXPECT_FALSE(SetReal("phy_mass", 1, self));

    g_Body = &body;
    g_World = false;
    // Without a world there is no scale to turn metres into pixels, so the read is undefined even
    // though a body exists.
    EXPECT_EQ(KindOf(Get("phy_position_x", self)), VALUE_UNDEFINED);
    EXPECT_EQ(ErrorOf([&] { SetReal("phy_position_x", 1, self); }),
              "Can not set any physics properties as physics has not been in this room.");
    g_Room = false;
    // g_World is still false here: with no room the write is accepted silently instead of raising
    // the missing-world error.
    EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(SetReal("phy_position_x", 1, self)); }), "");
    g_Room = true;
    g_World = true;
    EXPECT_EQ(ErrorOf([&] { Get("phy_collision_x", self, -1); }), "Invalid index passed to phy_collision_x -1");
    // Index 0 is valid but there is no contact, so the value stays unset, while -1 raises an
    // error.
    EXPECT_EQ(KindOf(Get("phy_collision_x", self, 0)), VALUE_UNSET);
    EXPECT_EQ(Real("phy_collision_points", self), 0);
}

} // namespace
