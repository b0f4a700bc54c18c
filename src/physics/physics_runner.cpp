/*
 * Connects the life of a room and its instances to the physics world. A room start creates the
 * world, each frame steps it and a cleared room destroys it. Creating an instance turns its
 * object's stored shape data into a temporary fixture definition, which is then bound to the
 * instance. This happens only while the current room has a world, so the world has to exist before
 * the instances are created.
 */
#include "physics/physics_runner.h"

#include <cmath>
#include <memory>

#include "core/debug_console.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/room_services.h"

#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "value/runtime_error.h"

void Physics_RoomStarted(CRoom* room)
{
    // An existing world is kept, so a second call for the same room does not replace it.
    if (room == nullptr || !room->physicsEnabled || PhysicsWorld_OfRoom(room) != nullptr) return;
    auto world = std::make_unique<CPhysicsWorld>(room->pixelsToMetres, PhysicsWorld_UpdateSpeedFor(room));
    world->SetGravity(static_cast<float>(room->gravityX), static_cast<float>(room->gravityY));
    PhysicsWorld_SetForRoom(room, std::move(world));
}

bool Physics_RoomHasWorld()
{
    return PhysicsWorld_Current() != nullptr;
}

void Physics_RoomCleared(CRoom* room)
{
    PhysicsWorld_DestroyForRoom(room);
}

bool Physics_HandleInstanceMovement(bool anyInstanceOnPath)
{
    if (PhysicsWorld_Current() == nullptr) return false;
    // The step rate is looked up again for each update rather than kept from the room's start.
    PhysicsWorldUpdate(PhysicsWorld_UpdateSpeedFor(CurrentRoom), anyInstanceOnPath);
    return true;
}

void Physics_InstanceFreed(CInstance* instance)
{
    PhysicsObject_Release(instance);
}

// Expects i_object to be the new object already; the old body is released first, even when the new
// object gets none.
void Physics_InstanceObjectChanged(CInstance* instance)
{
    PhysicsObject_Release(instance);
    Physics_InstanceCreated(instance);
}

void Physics_FreeAll()
{
    PhysicsFixture_DeleteAll();
}

namespace {

constexpr int32_t kShapeCircle = 0;
constexpr int32_t kShapeBox = 1;
constexpr int32_t kShapePolygon = 2;

} // namespace

void Physics_InstanceCreated(CInstance* instance)
{
    CPhysicsWorld* world = PhysicsWorld_Current();
    const CObject* object = instance->i_object;
    if (world == nullptr || object == nullptr || !object->m_physicsEnabled) return;
    if (Sprite_FrameCount(instance->i_spriteindex) < 0) return;
    const int32_t count = object->m_pointCount;
    if (count <= 0 || object->m_physicsPoints == nullptr) {
        MainConsole->Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    const char* name = object->m_pName != nullptr ? object->m_pName : "";
    const float xs = instance->i_imagescalex;
    const float ys = instance->i_imagescaley;
    const float s = world->scale;
    CPhysicsFixture* f = PhysicsFixture_Create();
    // The definition goes again however the bind ends (a script error unwinds through here).
    struct Drop {
        int32_t id;
        ~Drop() { PhysicsFixture_Delete(id); }
    } drop{f->id};
    f->density = object->m_density;
    f->restitution = object->m_restitution;
    f->friction = object->m_friction;
    f->filter.groupIndex = static_cast<int16_t>(object->m_collisionGroup);
    f->sensor = object->m_sensor;
    f->linearDamping = object->m_linearDamping;
    f->angularDamping = object->m_angularDamping;
    f->awake = object->m_awake;
    f->kinematic = object->m_kinematic;
    const PhysicsPoint* points = object->m_physicsPoints;
    float offsetX = 0.0f, offsetY = 0.0f;
    bool ready = true;
    if (object->m_shape == kShapeCircle && count >= 2) {
        if (std::fabs(xs - ys) >= 0.0001f)
            RaiseRuntimeError("Image scale for physics object using circle collision should not vary across axes: %s\n",
                              name);
        // The second point's x is the radius: 16 pixels at world scale 0.1 and image scale 2 gives
        // 3.2. The offsets below stay in pixels, without the world scale.
        f->SetCircleShape(points[1].x * s * xs);
        offsetX = -points[0].x * xs;
        offsetY = -points[0].y * xs;
    } else if ((object->m_shape == kShapeBox || object->m_shape == kShapePolygon) && count >= 3) {
        // Points go in clockwise order; a mirrored instance reverses them.
        f->SetPolygonShape();
        // A negative scale on one axis flips the winding, while negative scales on both cancel
        // out. Four mirrored points are read as 3, 2, 1, 0.
        const bool mirrored = xs * ys < 0.0f;
        for (int32_t k = 0; k < count && k < b2_maxPolygonVertices; ++k) {
            const PhysicsPoint& p = points[mirrored ? count - 1 - k : k];
            f->points.emplace_back(p.x * s * xs, p.y * s * ys);
        }
    } else {
        RaiseRuntimeError("Corrupt shape data for %s\n", name);
        ready = false;
    }
    // A definition without a shape is never bound.
    if (ready) world->BindFixture(f, instance, offsetX, offsetY, true);
}
