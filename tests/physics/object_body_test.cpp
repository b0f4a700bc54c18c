/*
 * Checks the body an instance receives from the shape data stored on its object. Each test writes
 * a shape and points into object 0, creates an instance with a sprite and scale, and inspects the
 * resulting body. Sprite, scale and points must be in place before Physics_InstanceCreated runs,
 * since the body is built from them there.
 */
#include <gtest/gtest.h>

#include "core/memory_manager.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "physics/physics_object.h"
#include "physics/physics_runner.h"
#include "physics/physics_world.h"
#include "physics_fixture.h"
#include "value/runtime_error.h"

namespace {

// Object 0 carries physics data; sprite 0 exists.
class ObjectBodyTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        GameBuilder b;
        b.objects = {CollidingObject(b, "crate", {{0, "crate"}})};
        Load(b);
        // The services are read, changed in one entry and set again, so the other entries keep
        // what the base set-up gave them.
        ObjectServices s = ObjectServices_Get();
        s.spriteFrameCount = [](int32_t sprite) { return sprite == 0 ? 1 : -1; };
        ObjectServices_Set(s);
        object = ObjectTable_Find(0);
        object->m_physicsEnabled = true;
        object->m_density = 1;
        MakeWorld(0.1f, 60);
    }

    void SetPoints(int32_t shape, std::vector<PhysicsPoint> points)
    {
        object->m_shape = shape;
        // The object holds its points in a MemoryManager block, so the old block is freed and the
        // new one comes from the same allocator. The count must change along with the block.
        MemoryManager::Free(object->m_physicsPoints);
        object->m_physicsPoints = static_cast<PhysicsPoint*>(MemoryManager::Alloc(points.size() * sizeof(PhysicsPoint)));
        std::copy(points.begin(), points.end(), object->m_physicsPoints);
        object->m_pointCount = static_cast<int32_t>(points.size());
    }

    CInstance* Make(float x, float y, float xscale = 1, float yscale = 1)
    {
        CInstance* i = Spawn(0, x, y);
        i->i_spriteindex = 0;
        i->i_imagescalex = xscale;
        i->i_imagescaley = yscale;
        Physics_InstanceCreated(i);
        return i;
    }

    CObject* object = nullptr;
};

TEST_F(ObjectBodyTest, CircleBodySitsOnTheCircleCentreAndTheInstanceStays)
{
    // The first point is the centre and the second holds the radius. Scaled by 2, the centre lies
    // 16 pixels right of the instance, at 11.6 metres, and the radius is 10 pixels, or 1 metre.
    SetPoints(0, {{8, 4}, {5, 0}});
    CInstance* i = Make(100, 100, 2, 2);
    CPhysicsObject* o = PhysicsObject_Of(i);
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(o->body->GetPosition().x, (100 + 16) * 0.1f);
    EXPECT_FLOAT_EQ(o->body->GetFixtureList()->GetShape()->m_radius, 1.0f);
    EXPECT_EQ(o->body->GetType(), b2_dynamicBody);
    // Without gravity the body stays still, so the frame shows that the centre's offset is taken
    // off again when the position is written back to the instance.
    PhysicsWorld_Current()->SetGravity(0, 0);
    Frame();
    EXPECT_FLOAT_EQ(i->i_x, 100.0f);
    EXPECT_FLOAT_EQ(i->i_y, 100.0f);
}

TEST_F(ObjectBodyTest, MirroredPolygonKeepsItsPointsClockwise)
{
    SetPoints(2, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // A negative x scale moves the square to x from -10 to 0 and reverses its winding, so the
    // points must be put back in order. The centroid at -5 pixels is -0.5 metres.
    CInstance* i = Make(0, 0, -1, 1);
    ASSERT_NE(PhysicsObject_Of(i), nullptr);
    const auto* shape = static_cast<const b2PolygonShape*>(PhysicsObject_Of(i)->body->GetFixtureList()->GetShape());
    EXPECT_EQ(shape->m_count, 4);
    EXPECT_FLOAT_EQ(shape->m_centroid.x, -0.5f);
}

TEST_F(ObjectBodyTest, MissingOrCorruptDataMakesNoBody)
{
    // No points at all means no body and no error, whereas a circle with only one of its two
    // points raises one.
    SetPoints(0, {});
    EXPECT_EQ(PhysicsObject_Of(Make(0, 0)), nullptr);
    SetPoints(0, {{0, 0}});
    // Make would not return when the error is raised, so this instance is spawned by hand to keep
    // its pointer for the check afterwards.
    CInstance* corrupt = Spawn(0, 0, 0);
    corrupt->i_spriteindex = 0;
    try {
        Physics_InstanceCreated(corrupt);
        ADD_FAILURE() << "no error";
    } catch (const HVQESException& e) {
        EXPECT_STREQ(e.message, "Corrupt shape data for crate\n");
    }
    EXPECT_EQ(PhysicsObject_Of(corrupt), nullptr);
    // Without a valid sprite nothing happens.
    SetPoints(0, {{0, 0}, {5, 0}});
    CInstance* noSprite = Spawn(0, 0, 0);
    Physics_InstanceCreated(noSprite);
    EXPECT_EQ(PhysicsObject_Of(noSprite), nullptr);
}

} // namespace
