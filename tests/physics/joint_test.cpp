/*
 * Checks the joints a world makes between two bodies: their effect over simulated frames, their
 * values read and written by numeric code, and their lifetime. Creation returns an id, or -1 on
 * refusal, and the tests reach the joint again through PhysicsJoint_Find, which gives null once
 * the joint is gone. The units differ between creating, writing and reading, so several tests
 * write one number and expect another back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "object/instance.h"
#include "physics/physics_joints.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "physics_fixture.h"

namespace {

// The anchor has density 0 and stays put, while the weight has density 1 and moves. They start 100
// pixels apart at the same height.
class JointTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        GameBuilder builder;
        builder.objects = {CollidingObject(builder, "thing", {})};
        Load(builder);
        w = MakeWorld(0.1f, 60);
        anchor = Spawn(0, 100, 100);
        weight = Spawn(0, 200, 100);
        BindCircle(anchor, 5, 0);
        BindCircle(weight, 5, 1);
        // The physics objects exist only after a fixture has been bound, so the lookups must
        // follow the BindCircle calls.
        a = PhysicsObject_Of(anchor);
        b = PhysicsObject_Of(weight);
    }

    // A code that does not apply to the joint's kind reads as 0, so a zero alone does not show
    // that the value exists.
    float Value(int32_t id, int32_t code) { return PhysicsJoint_GetValue(PhysicsJoint_Find(id), code); }
    void Set(int32_t id, int32_t code, float v) { PhysicsJoint_SetValue(PhysicsJoint_Find(id), code, v); }

    CPhysicsWorld* w = nullptr;
    CInstance* anchor = nullptr;
    CInstance* weight = nullptr;
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
};

TEST_F(JointTest, DistanceJointHoldsTheWeightAtItsLength)
{
    const int32_t id = w->CreateDistanceJoint(a, b, 100, 100, 200, 100, false);
    ASSERT_GT(id, 0);
    EXPECT_NEAR(Value(id, 15), 100.0f, 1e-3f);
    // Two seconds at 60 steps a second give the weight time to swing down from its level start.
    for (int frame = 0; frame < 120; ++frame) Frame();
    // The weight swings below the anchor on a 100-pixel rod.
    const float dx = weight->i_x - anchor->i_x, dy = weight->i_y - anchor->i_y;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 100.0f, 1.0f);
    EXPECT_GT(weight->i_y, 150.0f);
    // The length is written in metres and read in pixels.
    Set(id, 15, 100);
    // At 0.1 metres per pixel, 100 metres read back as 100 / 0.1 = 1000 pixels, and the 2 below as
    // 20.
    EXPECT_NEAR(Value(id, 15), 1000.0f, 1e-2f);
    Set(id, 15, 2);
    EXPECT_NEAR(Value(id, 15), 20.0f, 1e-3f);
}

TEST_F(JointTest, RopeLetsTheWeightCloseInButNotGoFurther)
{
    const int32_t id = w->CreateRopeJoint(a, b, 100, 100, 200, 100, 100, false);
    ASSERT_GT(id, 0);
    EXPECT_EQ(PhysicsJoint_Find(id)->kind, kJointRope);
    EXPECT_NEAR(Value(id, 22), 100.0f, 1e-3f);
    EXPECT_EQ(Value(id, 15), 0.0f);   // the length code is the distance joint's
    for (int frame = 0; frame < 120; ++frame) Frame();
    const float dx = weight->i_x - anchor->i_x, dy = weight->i_y - anchor->i_y;
    // Only the upper bound is tested, because a rope may go slack. The extra pixel allows for
    // solver error.
    EXPECT_LE(std::sqrt(dx * dx + dy * dy), 101.0f);
}

TEST_F(JointTest, RevoluteLimitsReadInDegreesAndTheSwitchAtOneHalf)
{
    const float k = kPhysicsPi / 180.0f;
    // Creation takes radians while the codes read and write degrees: -45 * pi / 180 = -0.7853982
    // inside the joint, -45 through code 19.
    const int32_t id = w->CreateRevoluteJoint(a, b, 150, 100, -45 * k, 45 * k, true, 0, 0, false, false);
    ASSERT_GT(id, 0);
    auto* revolute = static_cast<b2RevoluteJoint*>(PhysicsJoint_Find(id)->joint);
    EXPECT_NEAR(revolute->GetLowerLimit(), -0.7853982f, 1e-6f);
    EXPECT_NEAR(Value(id, 19), -45.0f, 1e-4f);
    EXPECT_NEAR(Value(id, 20), 45.0f, 1e-4f);
    Set(id, 20, 60);
    EXPECT_NEAR(Value(id, 20), 60.0f, 1e-4f);
    // A lower limit above the upper one is refused, not handed on.
    Set(id, 19, 90);
    EXPECT_NEAR(Value(id, 19), -45.0f, 1e-4f);
    // The switch turns on strictly above one half: 0.5 itself is still off. The last row starts
    // from on, so it proves that the switch can be cleared as well.
    const struct {
        float value;
        float on;
    } switches[] = {{0.5f, 0}, {0.51f, 1}, {0.7f, 1}, {0.0f, 0}};
    for (const auto& s : switches) {
        Set(id, 21, s.value);
        EXPECT_EQ(Value(id, 21), s.on) << s.value;
    }
    EXPECT_EQ(Value(id, 25), 0.0f);
    EXPECT_EQ(Value(id, 11), 0.0f);   // a prismatic code on a revolute joint
}

TEST_F(JointTest, GearCouplesOnlyRevoluteAndPrismaticJoints)
{
    CInstance* third = Spawn(0, 300, 100);
    BindCircle(third, 5, 1);
    CPhysicsObject* c = PhysicsObject_Of(third);
    const int32_t r1 = w->CreateRevoluteJoint(a, b, 150, 100, 0, 0, false, 0, 0, false, false);
    const int32_t r2 = w->CreateRevoluteJoint(a, c, 300, 100, 0, 0, false, 0, 0, false, false);
    const int32_t d = w->CreateDistanceJoint(a, c, 100, 100, 300, 100, false);
    const int32_t joints = w->world->GetJointCount();
    // The distance joint makes the pair unfit. The unchanged joint count shows that the refusal
    // leaves nothing behind in the world.
    EXPECT_EQ(w->CreateGearJoint(b, c, PhysicsJoint_Find(d), PhysicsJoint_Find(r1), 1), -1);
    EXPECT_EQ(w->world->GetJointCount(), joints);
    const int32_t gear = w->CreateGearJoint(b, c, PhysicsJoint_Find(r1), PhysicsJoint_Find(r2), 2);
    EXPECT_GT(gear, d);
    // Deleting a coupled joint takes the gear with it, so the gear never holds a dead joint.
    EXPECT_TRUE(w->DeleteJoint(r1));
    EXPECT_EQ(PhysicsJoint_Find(gear), nullptr);
    // Stepping on after the delete would touch the freed joint if the gear were still in the
    // world.
    for (int frame = 0; frame < 5; ++frame) Frame();
}

TEST_F(JointTest, IdsNeverComeBackAndABodysJointsGoWithIt)
{
    const int32_t first = w->CreateDistanceJoint(a, b, 100, 100, 200, 100, false);
    EXPECT_TRUE(w->DeleteJoint(first));
    EXPECT_FALSE(w->DeleteJoint(first));
    const int32_t second = w->CreateWeldJoint(a, b, 150, 100, 90, 0, 0, false);
    // The failed second delete uses up no id, so the next joint gets the very next number.
    EXPECT_EQ(second, first + 1);
    // The weld takes 90 degrees and reads back in radians with the sign turned: -pi / 2.
    EXPECT_NEAR(Value(second, 8), -1.5707964f, 1e-6f);
    // Box2D destroys a body's joints along with it, so the id table has to forget them too, or a
    // lookup would yield a dangling joint.
    PhysicsObject_Release(weight);
    EXPECT_EQ(PhysicsJoint_Find(second), nullptr);
    EXPECT_EQ(w->world->GetJointCount(), 0);
}

TEST_F(JointTest, JoiningABodyToItselfIsRefused)
{
    // Box2D asserts that a joint's two bodies differ, so the refusal must come before the library
    // is called.
    EXPECT_EQ(w->CreateDistanceJoint(a, a, 0, 0, 10, 0, false), -1);
    EXPECT_EQ(w->world->GetJointCount(), 0);
}

TEST_F(JointTest, SpringValuesRoundTripAndMotorsSwitch)
{
    const int32_t wheel = w->CreateWheelJoint(a, b, 150, 100, 0, 1, false, 10, 2, 4, 0.5f, false);
    EXPECT_FLOAT_EQ(Value(wheel, 18), 4.0f);
    EXPECT_FLOAT_EQ(Value(wheel, 17), 0.5f);
    // The spring is set by frequency, but the library's joint holds a stiffness. A frequency of 0
    // must read back as 0 and leave a stiffness of 0.
    Set(wheel, 18, 0);
    EXPECT_FLOAT_EQ(Value(wheel, 18), 0.0f);
    EXPECT_EQ(static_cast<b2WheelJoint*>(PhysicsJoint_Find(wheel)->joint)->GetStiffness(), 0.0f);
    EXPECT_FLOAT_EQ(Value(wheel, 7), 2.0f);
    Set(wheel, 7, 3);
    EXPECT_FLOAT_EQ(Value(wheel, 7), 3.0f);
    PhysicsJoint_EnableMotor(PhysicsJoint_Find(wheel), true);
    EXPECT_TRUE(static_cast<b2WheelJoint*>(PhysicsJoint_Find(wheel)->joint)->IsMotorEnabled());

    const int32_t friction = w->CreateFrictionJoint(a, b, 150, 100, 1, 2, false);
    Set(friction, 24, -1);   // refused: the library takes no negative force
    EXPECT_FLOAT_EQ(Value(friction, 24), 1.0f);
    Set(friction, 23, 5);
    EXPECT_FLOAT_EQ(Value(friction, 23), 5.0f);
}

} // namespace
