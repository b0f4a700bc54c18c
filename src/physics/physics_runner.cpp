#include "physics/physics_runner.h"

#include <memory>

#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "room/room.h"

void Physics_RoomStarted(CRoom* room)
{
    if (room == nullptr || !room->physicsEnabled || PhysicsWorld_OfRoom(room) != nullptr) return;
    auto world = std::make_unique<CPhysicsWorld>(room->pixelsToMetres, PhysicsWorld_UpdateSpeedFor(room));
    world->SetGravity(static_cast<float>(room->gravityX), static_cast<float>(room->gravityY));
    PhysicsWorld_SetForRoom(room, std::move(world));
}

void Physics_RoomCopied(const CRoom* source, CRoom* copy)
{
    if (const CPhysicsWorld* world = PhysicsWorld_OfRoom(source))
        PhysicsWorld_SetForRoom(copy, CPhysicsWorld::CopyFrom(*world));
}

void Physics_RoomCleared(CRoom* room)
{
    PhysicsWorld_DestroyForRoom(room);
}

bool Physics_HandleInstanceMovement(bool anyInstanceOnPath)
{
    if (PhysicsWorld_Current() == nullptr) return false;
    PhysicsWorldUpdate(PhysicsWorld_UpdateSpeedFor(CurrentRoom), anyInstanceOnPath);
    return true;
}

void Physics_InstanceFreed(CInstance* instance)
{
    PhysicsObject_Release(instance);
}

void Physics_FreeAll()
{
    PhysicsFixture_DeleteAll();
}
