/*
 * Checks how fixture definitions collect shapes and points, and how a world binds them to
 * instances. A definition gets a shape first, then any points, and is then bound through the
 * current world; the first accepted bind creates the instance's body and later ones add to it. The
 * definition tests need no world, while the bind tests share a scene and world built in SetUp.
 * Refusals take forms that the tests keep apart: a raised error with a message, a false return, or
 * -1 together with a call to PhysicsAssertHook.
 */
#include <gtest/gtest.h>

#include <string>

#include "object/instance.h"
#include "physics/physics_assert.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "physics_fixture.h"
#include "value/runtime_error.h"

namespace {

// An empty result stands for no error, so one string carries both the outcome and the message.
// Other exception types pass through to the test runner.
std::string RaisedBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

TEST(FixtureDefinitionTest, PolygonPointsMustBeConvexAndClockwise)
{
    // The y axis points down, so a clockwise turn has a positive cross product. The first case
    // gives (10, 0) x (0, 10) = 100, the collinear one 0, the third (0, 10) x (10, 0) = -100. The
    // concave outline fails only at (5, 2), where the closing edge gives (-5, -8) x (-5, -2) =
    // -30, so the check has to include the edge back to the start.
    const struct {
        std::vector<b2Vec2> points;
        bool lastAccepted;
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, true},
        {{{0, 0}, {10, 0}, {20, 0}}, true},    // collinear points pass the test
        {{{0, 0}, {0, 10}, {10, 10}}, false},  // anti-clockwise on screen
        {{{0, 0}, {10, 0}, {10, 10}, {5, 2}}, false},   // concave
    };
    for (const auto& c : cases) {
        CPhysicsFixture f(7);
        f.SetPolygonShape();
        for (size_t i = 0; i + 1 < c.points.size(); ++i) ASSERT_TRUE(f.AddPoint(c.points[i].x, c.points[i].y));
        const std::string error = RaisedBy([&] { f.AddPoint(c.points.back().x, c.points.back().y); });
        EXPECT_EQ(error.empty(), c.lastAccepted) << error;
        if (!c.lastAccepted) {
            EXPECT_EQ(error, "ERROR: The polygon shape for fixture 7 is concave or ordered anti-clockwise");
        }
        // The refused point stays in the list.
        EXPECT_EQ(f.PointCount(), static_cast<int32_t>(c.points.size()));
    }
}

TEST(FixtureDefinitionTest, PointsAreRefusedWhereTheShapeTakesNone)
{
    CPhysicsFixture f(1);
    EXPECT_EQ(RaisedBy([&] { f.AddPoint(0, 0); }), "physics_fixture_add_point called without shape having been set");
    f.SetCircleShape(1);
    EXPECT_FALSE(f.AddPoint(0, 0));
    f.SetBoxShape(1, 1);
    EXPECT_FALSE(f.AddPoint(0, 0));
    f.SetEdgeShape(0, 0, 1, 0);
    EXPECT_FALSE(f.AddPoint(0, 0));
    // A polygon after an edge starts without points and takes eight at most.
    f.SetPolygonShape();
    EXPECT_EQ(f.PointCount(), 0);
    const float octagon[8][2] = {{2, 0}, {4, 0}, {6, 2}, {6, 4}, {4, 6}, {2, 6}, {0, 4}, {0, 2}};
    for (const auto& p : octagon) ASSERT_TRUE(f.AddPoint(p[0], p[1]));
    // (3, 3) lies inside the octagon and would break convexity, yet the call returns false without
    // raising, so the limit of eight has to be tested before the turns.
    EXPECT_FALSE(f.AddPoint(3, 3));
    EXPECT_EQ(f.PointCount(), 8);
}

TEST(FixtureDefinitionTest, ChainBufferGrowsByHalf)
{
    CPhysicsFixture f(1);
    f.SetChainShape(false);
    std::vector<int32_t> capacities;
    // Nineteen points are one more than 18, just enough to force the third growth: 8 + 4 = 12, 12
    // + 6 = 18, 18 + 9 = 27.
    for (int i = 0; i < 19; ++i) {
        ASSERT_TRUE(f.AddPoint(static_cast<float>(i), 0));
        if (capacities.empty() || capacities.back() != f.pointCapacity) capacities.push_back(f.pointCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18, 27}));
}

TEST(FixtureDefinitionTest, IdsCountUpAndDeletedIdsAreGone)
{
    CPhysicsFixture* a = PhysicsFixture_Create();
    CPhysicsFixture* b = PhysicsFixture_Create();
    EXPECT_EQ(b->id, a->id + 1);
    const int32_t id = a->id;
    EXPECT_TRUE(PhysicsFixture_Delete(id));
    EXPECT_FALSE(PhysicsFixture_Delete(id));
    EXPECT_EQ(PhysicsFixture_Find(id), nullptr);
    // The freed id of a is not handed out again, so a stale id cannot reach a newer definition.
    EXPECT_GT(PhysicsFixture_Create()->id, b->id);
    PhysicsFixture_DeleteAll();
}

class BindTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        GameBuilder b;
        b.objects = {CollidingObject(b, "thing", {{0, "thing"}})};
        Load(b);
        MakeWorld(0.1f, 60);
    }
};

TEST_F(BindTest, FirstBindMakesTheBodyAndLaterBindsCountOn)
{
    CInstance* i = Spawn(0, 10, 20);
    EXPECT_EQ(BindCircle(i, 5, 0), 0);
    ASSERT_NE(PhysicsObject_Of(i), nullptr);
    EXPECT_EQ(PhysicsObject_Of(i)->body->GetType(), b2_staticBody);
    EXPECT_EQ(BindCircle(i, 5, 0), 1);
    EXPECT_EQ(BindBox(i, 5, 5, 0), 2);
    EXPECT_EQ(PhysicsObject_Of(i)->body->GetPosition().x, 1.0f);
    EXPECT_EQ(PhysicsObject_Of(i)->body->GetPosition().y, 2.0f);

    CPhysicsFixture* kinematic = PhysicsFixture_Create();
    kinematic->SetCircleShape(1);
    kinematic->kinematic = true;
    CInstance* k = Spawn(0, 0, 0);
    PhysicsWorld_Current()->BindFixture(kinematic, k, 0, 0, false);
    EXPECT_EQ(PhysicsObject_Of(k)->body->GetType(), b2_kinematicBody);
    // The same definition is bound again after this change: a density above zero outweighs the
    // kinematic flag.
    kinematic->density = 1;
    CInstance* d = Spawn(0, 0, 0);
    PhysicsWorld_Current()->BindFixture(kinematic, d, 0, 0, false);
    EXPECT_EQ(PhysicsObject_Of(d)->body->GetType(), b2_dynamicBody);
}

TEST_F(BindTest, ShapesTheLibraryWouldRefuseAreReportedNotBound)
{
    std::vector<std::string> reports;
    // A static pointer can be used in the lambda without a capture, which keeps the lambda
    // convertible to a plain function pointer. It points at a local vector, so the hook must be
    // replaced before the test returns.
    static std::vector<std::string>* sink;
    sink = &reports;
    PhysicsAssertHook = [](bool ok, const wchar_t* expression) {
        if (!ok) sink->push_back(std::string(expression, expression + wcslen(expression)));
    };
    CInstance* i = Spawn(0, 0, 0);
    CPhysicsFixture* line = PhysicsFixture_Create();
    line->SetPolygonShape();
    for (float x : {0.0f, 1.0f, 2.0f}) line->AddPoint(x, 0);   // collinear: passes the convexity test
    EXPECT_EQ(PhysicsWorld_Current()->BindFixture(line, i, 0, 0, false), -1);
    CPhysicsFixture* flat = PhysicsFixture_Create();
    flat->SetBoxShape(0, 1);
    flat->density = 1;
    EXPECT_EQ(PhysicsWorld_Current()->BindFixture(flat, i, 0, 0, false), -1);
    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(true);
    chain->AddPoint(0, 0);
    chain->AddPoint(1, 0);
    EXPECT_EQ(PhysicsWorld_Current()->BindFixture(chain, i, 0, 0, false), -1);
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(PhysicsObject_Of(i), nullptr);   // a refused first bind leaves no body
    PhysicsAssertHook = [](bool, const wchar_t*) {};

    CPhysicsFixture* few = PhysicsFixture_Create();
    few->SetPolygonShape();
    // One point is too few for a polygon. This case and the missing shape raise an error that
    // names the object, instead of returning -1.
    few->AddPoint(0, 0);
    EXPECT_EQ(RaisedBy([&] { PhysicsWorld_Current()->BindFixture(few, i, 0, 0, false); }),
              "Too few vertices in polygon shape fixture for thing");
    CPhysicsFixture* none = PhysicsFixture_Create();
    EXPECT_EQ(RaisedBy([&] { PhysicsWorld_Current()->BindFixture(none, i, 0, 0, false); }),
              "No fixture shape data present for thing\n");
}

TEST_F(BindTest, BodyOperations)
{
    CInstance* s = Spawn(0, 0, 0);
    BindCircle(s, 5, 0);
    CPhysicsObject* o = PhysicsObject_Of(s);
    o->SetLinearVelocity(0, 0);
    EXPECT_EQ(o->body->GetType(), b2_staticBody);
    o->SetLinearVelocity(1, 0);
    EXPECT_EQ(o->body->GetType(), b2_kinematicBody);

    CInstance* d = Spawn(0, 50, 0);
    BindCircle(d, 5, 1);
    CPhysicsObject* p = PhysicsObject_Of(d);
    // A mass of zero does not stay zero on a dynamic body: Box2D puts 1 kg in its place.
    p->SetMassProperties(0, 0, 0, 0);
    EXPECT_FLOAT_EQ(p->body->GetMass(), 1.0f);
    // An inertia that is not positive about the centre is not handed on.
    p->SetMassProperties(2, 1, 0, 1);
    // About the centre the inertia would be 1 - 2 * 1 * 1 = -1. The mass of 2 still takes effect.
    EXPECT_FLOAT_EQ(p->body->GetMass(), 2.0f);
    p->SetRotation(90);
    EXPECT_NEAR(p->body->GetAngle(), kPhysicsPi / 2, 1e-6f);
    // Forces act on dynamic bodies only.
    o->ApplyImpulse(0, 0, 5, 0);
    EXPECT_EQ(o->body->GetLinearVelocity().x, 1.0f);
    // Pushing at the centre of mass adds no spin, and the speed gained is 4 / 2 = 2.
    p->ApplyImpulse(p->body->GetWorldCenter().x, p->body->GetWorldCenter().y, 4, 0);
    EXPECT_FLOAT_EQ(p->body->GetLinearVelocity().x, 2.0f);
}

TEST_F(BindTest, RemovedFixtureKeepsTheBodyAndItsIdIsGone)
{
    CInstance* i = Spawn(0, 0, 0);
    BindCircle(i, 5, 1);
    BindCircle(i, 5, 1);
    CPhysicsObject* o = PhysicsObject_Of(i);
    // Fixture ids are not renumbered: after 0 is removed, the second fixture still answers to 1.
    EXPECT_TRUE(o->RemoveFixture(0));
    EXPECT_FALSE(o->RemoveFixture(0));
    EXPECT_TRUE(o->RemoveFixture(1));
    EXPECT_EQ(o->body->GetFixtureList(), nullptr);
    EXPECT_EQ(PhysicsObject_Of(i), o);
    EXPECT_EQ(o->GetFixtureDensity(1), 0.0f);
}

TEST_F(BindTest, OverlapTestPlacesSelfsShapes)
{
    CInstance* a = Spawn(0, 0, 0);
    CInstance* b = Spawn(0, 100, 0);
    BindCircle(a, 10, 0);
    BindCircle(b, 10, 0);
    CPhysicsWorld* w = PhysicsWorld_Current();
    EXPECT_FALSE(w->TestOverlap(a, b, 0, 0, 0));
    // The position is in metres, so 8.5 puts the first circle at 85 pixels. The centres are then
    // 15 apart, less than the radii's sum of 20; from 0 they were 100 apart.
    EXPECT_TRUE(w->TestOverlap(a, b, 8.5f, 0, 0));    // 85 px: circles overlap
    EXPECT_TRUE(w->TestOverlap(a, a, 0, 0, 0));
    // An instance without a body overlaps nothing, even when it is placed exactly on the other
    // one.
    CInstance* bare = Spawn(0, 100, 0);
    EXPECT_FALSE(w->TestOverlap(bare, b, 10, 0, 0));
}

} // namespace
