// The two descriptions of an instance's velocity stay coupled, with values
// close to whole numbers snapped; friction stops at 0 and gravity adds its
// vector.
#include <gtest/gtest.h>

#include "object/instance.h"
#include "object_fixture.h"

namespace {

// Gives each test one fresh instance of an object with no events or special settings, so that
// velocity changes come from the calls under test.
class InstanceMotionTest : public ObjectGameTest {
protected:
    void SetUp() override
    {
        ObjectGameTest::SetUp();
        GameBuilder b;
        ObjectDesc mover;
        mover.name = "mover";
        b.objects = {mover};
        LoadOrFail(b);
        instance = Spawn(0);
        ASSERT_NE(instance, nullptr);
    }
    CInstance* instance = nullptr;
};

TEST_F(InstanceMotionTest, EitherVelocityPairRecomputesTheOther)
{
    // Each setter recomputes direction and speed. Since y grows downwards, a vspeed of -4 points
    // up: with hspeed 3 the angle is about 53.13 degrees and the speed 5.
    instance->SetHSpeed(3);
    instance->SetVSpeed(-4);
    EXPECT_NEAR(instance->i_direction, 53.1301f, 0.0001f);
    EXPECT_EQ(instance->i_speed, 5.0f);

    const struct {
        float h, v, direction, speed;
    } fromComponents[] = {
        {0, 2, 270, 2},
        {0, -2, 90, 2},
        {-1, 0, 180, 1},
        {0, 0, 0, 0},
    };
    for (const auto& c : fromComponents) {
        // The fields are written directly so that a single recomputation sees the whole pair. For
        // the zero row the direction becomes 0 and does not keep the 180 of the row before.
        instance->i_hspeed = c.h;
        instance->i_vspeed = c.v;
        instance->ComputeDirectionAndSpeed();
        EXPECT_EQ(instance->i_direction, c.direction) << c.h << "," << c.v;
        EXPECT_EQ(instance->i_speed, c.speed) << c.h << "," << c.v;
    }

    const struct {
        float direction, speed, h, v;
    } fromPolar[] = {
        {90, 4, 0, -4},
        {-90, 2, 0, 2},   // reduced to 270
        {720, 3, 3, 0},   // reduced to 0
        {180, 1, -1, 0},
    };
    for (const auto& c : fromPolar) {
        // SetDirection builds the components from the stored speed, so the speed has to be in
        // place first. The exact comparisons rely on snapping, because the cosine of 90 degrees is
        // not exactly 0 in floating point.
        instance->i_speed = c.speed;
        instance->SetDirection(c.direction);
        EXPECT_EQ(instance->i_hspeed, c.h) << c.direction;
        EXPECT_EQ(instance->i_vspeed, c.v) << c.direction;
        EXPECT_GE(instance->i_direction, 0.0f);
        EXPECT_LT(instance->i_direction, 360.0f);
    }
}

TEST_F(InstanceMotionTest, FrictionStopsAtZeroAndGravityAddsItsVector)
{
    // Friction acts on the size of the speed, whatever its sign: -1 with friction 0.25 gives
    // -0.75.
    const struct {
        float speed, friction, expected;
    } cases[] = {
        {1.0f, 0.5f, 0.5f},
        {0.5f, 0.5f, 0.0f},
        {0.5f, 1.0f, 0.0f},    // would pass 0: stops instead
        {-1.0f, 0.25f, -0.75f},
        {1.0f, -0.5f, 1.5f},   // negative friction speeds up
        {0.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // At direction 0 the horizontal component equals the speed, so one expected value covers
        // both.
        instance->i_direction = 0;
        instance->i_speed = c.speed;
        instance->i_hspeed = c.speed;
        instance->i_friction = c.friction;
        instance->i_gravity = 0;
        instance->ApplyFrictionAndGravity();
        EXPECT_EQ(instance->i_speed, c.expected) << c.speed << " - " << c.friction;
        EXPECT_EQ(instance->i_hspeed, c.expected) << c.speed << " - " << c.friction;
    }

    instance->i_friction = 0;
    instance->i_speed = 0;
    // Brings the components in line with speed 0 before gravity starts to add to them.
    instance->ComputeHVSpeed();
    instance->i_gravity = 0.5f;
    // 270 degrees points down, so two steps of 0.5 add up to a vspeed of +1.
    instance->i_gravitydir = 270;
    instance->ApplyFrictionAndGravity();
    instance->ApplyFrictionAndGravity();
    // The gravity vector itself is not snapped, only direction and speed.
    EXPECT_NEAR(instance->i_hspeed, 0.0f, 1e-6f);
    EXPECT_EQ(instance->i_vspeed, 1.0f);
    EXPECT_EQ(instance->i_direction, 270.0f);
    EXPECT_EQ(instance->i_speed, 1.0f);
}

} // namespace
