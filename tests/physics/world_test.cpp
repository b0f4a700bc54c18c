/*
 * Runs whole frames of a real physics world and checks what reaches the instances: positions,
 * angles, collision events and contact points. Most tests make a world, spawn instances, bind
 * fixtures and call Frame, then compare the bodies, the instances and the trace filled by the
 * collision events. Others cover how time is stepped, and how worlds, bodies and joints are
 * created and destroyed. Lengths given to the Bind helpers are pixels, while shapes set directly
 * on a fixture are in metres.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "object/instance.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joints.h"
#include "physics/physics_object.h"
#include "physics/physics_runner.h"
#include "physics/physics_world.h"
#include "physics_fixture.h"

namespace {

// Object 0 "ball" and object 1 "floor" have collision events for each
// other; object 2 "ghost" has none.
class WorldTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        GameBuilder b;
        b.objects = {CollidingObject(b, "ball", {{1, "floor"}}), CollidingObject(b, "floor", {{0, "ball"}}),
                     CollidingObject(b, "ghost", {})};
        Load(b);
    }

    // Adds 1 for each trace entry equal to the text, instance id included.
    int32_t Count(const std::string& entry) const
    {
        int32_t n = 0;
        for (const std::string& t : trace) n += t == entry;
        return n;
    }
};

TEST_F(WorldTest, FallingBodyLandsOnStaticFloorAndBothInstancesGetOneEventPerFrame)
{
    MakeWorld(0.1f, 60);
    CInstance* floor = Spawn(1, 100, 200);
    CInstance* ball = Spawn(0, 100, 100);
    // Half height 10 px around y 200 puts the top at 190. Density 0 makes the body static.
    BindBox(floor, 100, 10, 0);
    BindCircle(ball, 10, 1);
    ASSERT_EQ(PhysicsObject_Of(floor)->body->GetType(), b2_staticBody);
    ASSERT_EQ(PhysicsObject_Of(ball)->body->GetType(), b2_dynamicBody);

    const std::string ballHit = "ball->floor@" + std::to_string(ball->i_id);
    const std::string floorHit = "floor->ball@" + std::to_string(floor->i_id);
    int32_t touchingFrames = 0;
    // The ball falls 80 px, or 8 metres, in about 1.3 seconds, so 240 frames at 60 per second
    // leave plenty of time at rest on the floor.
    for (int frame = 0; frame < 240; ++frame) {
        // Comparing sizes around Frame isolates the entries this one frame added.
        const size_t before = trace.size();
        Frame();
        if (trace.size() > before) {
            ++touchingFrames;
            // One event for each instance of the pair per frame, ball first or floor first.
            ASSERT_EQ(trace.size() - before, 2u);
            EXPECT_TRUE((trace[before] == ballHit && trace[before + 1] == floorHit) ||
                        (trace[before] == floorHit && trace[before + 1] == ballHit));
        }
    }
    EXPECT_GT(touchingFrames, 0);
    // While its events run, each instance reads the contact's points.
    for (int32_t points : tracePoints) EXPECT_GT(points, 0);
    // The ball rests on the floor: centre one radius above the floor's top (190).
    EXPECT_NEAR(ball->i_y, 180.0f, 1.0f);
    EXPECT_FLOAT_EQ(floor->i_y, 200.0f);
    // Each recorded contact must have been taken off the stack by the end of the frame.
    EXPECT_EQ(PhysicsWorld_Current()->contactStack.Count(), 0);
}

TEST_F(WorldTest, ObjectsWithoutCollisionEventsPassThroughEachOther)
{
    MakeWorld(0.1f, 60);
    CInstance* floor = Spawn(1, 100, 200);
    CInstance* ghost = Spawn(2, 100, 100);
    BindBox(floor, 100, 10, 0);
    BindCircle(ghost, 10, 1);
    for (int frame = 0; frame < 120; ++frame) Frame();
    // Velocity is updated before position, so 120 steps fall 10 x (1/60)² x 120 x 121 / 2, about
    // 20.17 metres. That is 201.7 px from y 100, just past the bound and well below the floor.
    EXPECT_GT(ghost->i_y, 300.0f);
    EXPECT_TRUE(trace.empty());
}

TEST_F(WorldTest, OneFrameAdvancesByOneFrameOfTimeWhateverTheStepsPerSecond)
{
    // After one frame from rest under gravity 10 m/s², the velocity is 10 × the time stepped.
    const struct {
        // The update speed may be a multiple, a fraction or neither of the steps per second (90 at
        // 60) and the frame still covers 1/60 second. An update speed of 0 steps no time at all.
        int32_t updateSpeed;
        int32_t stepsPerSecond;
        float seconds;
    } cases[] = {{60, 60, 1.0f / 60}, {120, 60, 1.0f / 60}, {30, 60, 1.0f / 60}, {90, 60, 1.0f / 60},
                 {60, 30, 1.0f / 30}, {0, 60, 0.0f}};
    for (const auto& c : cases) {
        // Each case gets a fresh world and ball, so the velocity starts from rest.
        CPhysicsWorld* w = MakeWorld(0.1f, c.updateSpeed);
        CInstance* ball = Spawn(0, 0, 0);
        BindCircle(ball, 10, 1);
        Frame(c.stepsPerSecond);
        EXPECT_NEAR(PhysicsObject_Of(ball)->body->GetLinearVelocity().y, 10.0f * c.seconds, 1e-4f)
            << c.updateSpeed << " at " << c.stepsPerSecond;
        (void)w;
    }
}

TEST_F(WorldTest, PausedWorldHoldsStillAndNoFrameRateStepsNothing)
{
    CPhysicsWorld* w = MakeWorld();
    CInstance* ball = Spawn(0, 50, 50);
    BindCircle(ball, 10, 1);
    w->paused = true;
    // Covers three cases in turn: paused at a normal rate, paused with a rate of 0, and running
    // with a rate of 0.
    Frame();
    Frame(0);
    w->paused = false;
    Frame(0);
    EXPECT_EQ(ball->i_y, 50.0f);
    EXPECT_EQ(PhysicsObject_Of(ball)->body->GetLinearVelocity().y, 0.0f);
}

TEST_F(WorldTest, BodiesCopyIntoInstancesWithRotatedOffsetAndNegatedAngle)
{
    CPhysicsWorld* w = MakeWorld(0.1f, 60);
    w->SetGravity(0, 0);
    CInstance* plain = Spawn(2, 30, 40);
    // Density 0 keeps the body static, so only the rotation set next can change the instance.
    BindCircle(plain, 5, 0);
    PhysicsObject_Of(plain)->SetRotation(90);
    CInstance* shaped = Spawn(2, 100, 100);
    CPhysicsFixture* f = PhysicsFixture_Create();
    // In metres: 1.0 is 10 px at this scale.
    f->SetCircleShape(1.0f);
    // An object's own shape keeps the instance where it is through the offset.
    ASSERT_EQ(w->BindFixture(f, shaped, 20, 0, true), 0);
    PhysicsObject_Of(shaped)->SetRotation(90);
    Frame();
    EXPECT_FLOAT_EQ(plain->i_x, 30.0f);
    EXPECT_FLOAT_EQ(plain->i_y, 40.0f);
    // The body was turned by +90, and the image angle has the opposite sign.
    EXPECT_NEAR(plain->i_imageangle, -90.0f, 1e-4f);
    // Body at (80, 100) px; offset (20, 0) turned by 90°: (0, 20).
    EXPECT_NEAR(shaped->i_x, 80.0f, 1e-3f);
    EXPECT_NEAR(shaped->i_y, 120.0f, 1e-3f);
}

TEST_F(WorldTest, DeadInstanceLosesItsBodyAndJointsBeforeTheStep)
{
    CPhysicsWorld* w = MakeWorld();
    CInstance* a = Spawn(2, 0, 0);
    CInstance* b = Spawn(2, 50, 0);
    BindCircle(a, 5, 1);
    BindCircle(b, 5, 1);
    // The anchors, (0, 0) and (50, 0), are the positions of the two instances.
    const int32_t joint = w->CreateDistanceJoint(PhysicsObject_Of(a), PhysicsObject_Of(b), 0, 0, 50, 0, false);
    ASSERT_GT(joint, 0);
    // Only the flag is set; it is Frame that must notice it and remove the body.
    a->m_Instflags |= INSTANCE_DEAD;
    Frame();
    EXPECT_EQ(PhysicsObject_Of(a), nullptr);
    // The body left is b's. Box2D destroys a body's joints along with it, so the joint id must
    // stop resolving too.
    EXPECT_EQ(w->world->GetBodyCount(), 1);
    EXPECT_EQ(w->world->GetJointCount(), 0);
    EXPECT_EQ(PhysicsJoint_Find(joint), nullptr);
}

TEST_F(WorldTest, CollisionPointsAreReadableOnlyWhileTheEventsRun)
{
    MakeWorld(0.1f, 60);
    CInstance* floor = Spawn(1, 100, 200);
    CInstance* ball = Spawn(0, 100, 179);
    BindBox(floor, 100, 10, 0);
    BindCircle(ball, 10, 1);
    CPhysicsWorld* w = PhysicsWorld_Current();
    // A record as the listener leaves it: two manifolds of two points each.
    PhysicsContactRecord r;
    // The record names its instances through their fixtures, which is how the point queries tell
    // whether an instance takes part.
    r.fixtureA = PhysicsObject_Of(ball)->body->GetFixtureList();
    r.fixtureB = PhysicsObject_Of(floor)->body->GetFixtureList();
    r.manifoldCount = 2;
    for (int m = 0; m < 2; ++m) {
        r.manifolds[m].pointCount = 2;
        // Normal (0, 1), and points (1 + m, 2) and (3 + m, 4) in metres, so each manifold has
        // distinct x values.
        r.world[m] = {0.0f, 1.0f, {{1.0f + m, 2.0f}, {3.0f + m, 4.0f}}};
    }
    w->contactStack.PushRecord(r);
    PhysicsContactRecord* current = w->contactStack.Pop();
    float x = 0, y = 0;
    // Popping the record is not enough: points are readable only once currentContact is set.
    EXPECT_EQ(w->GetCollisionPointCount(ball), 0);
    w->currentContact = current;
    EXPECT_EQ(w->GetCollisionPointCount(ball), 4);
    EXPECT_EQ(w->GetCollisionPointCount(floor), 4);
    // Indices run on across manifolds: with two points in the first, index 2 is the first point of
    // the second, (2, 2) metres or (20, 20) px. Valid indices are 0 to 3.
    ASSERT_TRUE(w->GetCollisionPoint(ball, 2, &x, &y));
    EXPECT_FLOAT_EQ(x, 20.0f);   // first point of the second manifold, in pixels
    EXPECT_FLOAT_EQ(y, 20.0f);
    ASSERT_TRUE(w->GetCollisionNormal(floor, 3, &x, &y));
    EXPECT_FLOAT_EQ(y, 1.0f);
    EXPECT_FALSE(w->GetCollisionPoint(ball, 4, &x, &y));
    EXPECT_FALSE(w->GetCollisionPoint(ball, -1, &x, &y));
    CInstance* stranger = Spawn(2, 0, 0);
    EXPECT_EQ(w->GetCollisionPointCount(stranger), 0);
    // A fixture destroyed while the events run is forgotten, not followed.
    PhysicsObject_Of(ball)->RemoveFixture(0);
    EXPECT_EQ(w->GetCollisionPointCount(ball), 0);
    // No event is running, so the world must not keep the record after the test.
    w->currentContact = nullptr;
}

TEST_F(WorldTest, SensorsReportOnlyWhenContactBeginsAndWithoutPoints)
{
    MakeWorld(0.1f, 60);
    CInstance* floor = Spawn(1, 100, 200);
    CInstance* ball = Spawn(0, 100, 100);
    CPhysicsFixture* sensor = PhysicsFixture_Create();
    // Half extents in metres: at this scale the same 100 by 10 px as the floors elsewhere.
    sensor->SetBoxShape(10.0f, 1.0f);
    sensor->sensor = true;
    ASSERT_EQ(PhysicsWorld_Current()->BindFixture(sensor, floor, 0, 0, false), 0);
    BindCircle(ball, 10, 1);
    int32_t eventFrames = 0;
    for (int frame = 0; frame < 120; ++frame) {
        const size_t before = trace.size();
        Frame();
        eventFrames += trace.size() > before;
    }
    // The ball falls through the sensor, which reports the pair once.
    EXPECT_EQ(eventFrames, 1);
    EXPECT_EQ(Count("ball->floor@" + std::to_string(ball->i_id)), 1);
    // One event for each instance of the pair, both with 0 points, since Box2D computes no
    // manifold for a sensor.
    EXPECT_EQ(tracePoints, (std::vector<int32_t>{0, 0}));
    EXPECT_GT(ball->i_y, 250.0f);
}

TEST_F(WorldTest, InstancesWaitingForDestructionGetNoCollisionEvents)
{
    MakeWorld(0.1f, 60);
    CInstance* floor = Spawn(1, 100, 200);
    // The ball starts 1 px above its resting height of 180; ten frames of free fall cover about
    // 1.5 px, enough to land.
    CInstance* ball = Spawn(0, 100, 179);
    BindBox(floor, 100, 10, 0);
    BindCircle(ball, 10, 1);
    ball->m_Instflags |= INSTANCE_PENDING_DESTROY;
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_TRUE(trace.empty());
    // The body still rests on the floor: only the events are held back.
    EXPECT_NEAR(ball->i_y, 180.0f, 1.0f);
}

TEST_F(WorldTest, RoomStartsWithTheWorldItsDataAsksFor)
{
    m_room.physicsEnabled = true;
    m_room.gravityX = 0;
    m_room.gravityY = 9;
    m_room.pixelsToMetres = 0.05f;
    m_room.speed = 45;
    // With this flag off, the world's update speed comes from the room's own speed, 45.
    UseLayersAndCameras = false;
    Physics_RoomStarted(&m_room);
    CPhysicsWorld* w = PhysicsWorld_Current();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->updateSpeed, 45);
    EXPECT_EQ(w->scale, 0.05f);
    EXPECT_EQ(w->world->GetGravity().y, 9.0f);
    EXPECT_EQ(w->iterations, 10);
    // A room that has its world keeps it.
    Physics_RoomStarted(&m_room);
    EXPECT_EQ(PhysicsWorld_Current(), w);
    // The room must be without a world again, or the next start would keep the old one.
    Physics_RoomCleared(&m_room);
    EXPECT_FALSE(Physics_RoomHasWorld());
    // Layer-model games step at the game speed, 30 when none is set.
    UseLayersAndCameras = true;
    Physics_RoomStarted(&m_room);
    EXPECT_EQ(PhysicsWorld_Current()->updateSpeed, 30);
    // TearDown does not reset this global, so it is put back here for later tests.
    UseLayersAndCameras = false;
    m_room.physicsEnabled = false;
}

TEST_F(WorldTest, RoomWorldIsDestroyedWithItsBodiesAndLinks)
{
    MakeWorld();
    CInstance* ball = Spawn(0, 0, 0);
    BindCircle(ball, 5, 1);
    // The instance outlives the world and must lose its link to the body. TearDown later repeats
    // this call with no world left.
    PhysicsWorld_DestroyForRoom(&m_room);
    EXPECT_EQ(PhysicsWorld_Current(), nullptr);
    EXPECT_EQ(PhysicsObject_Of(ball), nullptr);
}

} // namespace
