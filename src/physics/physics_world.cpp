/*
 * Runs a Box2D world for each room and keeps it in step with the room's instances. BindFixture
 * turns an instance and a fixture description into a body whose user data points back to the
 * instance, and the rest of the code uses that link to get from bodies to instances. Once a frame
 * PhysicsWorldUpdate moves path followers, steps the library, copies body positions into the
 * instances and only then dispatches collision events from the contact stack. Bodies work in
 * metres and radians while instances work in pixels and degrees of opposite sign, so values are
 * converted wherever they cross. Room worlds are owned by one list keyed by room pointer, and
 * teardown order matters because the library holds raw pointers to the listener, filter and debug
 * drawer.
 */
#include "physics/physics_world.h"

#include <box2d/b2_distance.h>

#include <cmath>
#include <utility>

#include "core/frame_timing.h"
#include "core/profiler.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "physics/physics_assert.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joints.h"
#include "physics/physics_object.h"
#include "room/room.h"
#include "value/runtime_error.h"

namespace {

// Owns the worlds. PhysicsWorld_SetForRoom removes a room's old entry before adding a new one, so
// a room has at most one.
std::vector<std::pair<const CRoom*, std::unique_ptr<CPhysicsWorld>>> g_RoomWorlds;

// Reads back the pointer that BindFixture stored in the body definition. A body created without
// user data gives null, so callers have to test the result.
CInstance* InstanceOf(const b2Body* body)
{
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

const char* ObjectNameOf(const CInstance* instance)
{
    return instance->i_object != nullptr && instance->i_object->m_pName != nullptr ? instance->i_object->m_pName
                                                                                   : "<undefined>";
}

constexpr uint32_t kDeadOrPending = INSTANCE_DEAD | INSTANCE_PENDING_DESTROY;
constexpr int32_t kEventCollision = 4;
constexpr int32_t kEventOther = 7;
constexpr int32_t kOtherEndOfPath = 8;

} // namespace

// Standard rotation: (10, 0) turned by pi/2 becomes (0, 10), which is downwards in a room whose y
// axis points down. The early return also keeps a zero offset at zero when the angle is not
// finite, where the products would give NaN.
b2Vec2 RotatePhysicsOffset(float ox, float oy, float angle)
{
    if (ox == 0.0f && oy == 0.0f) return b2Vec2(ox, oy);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return b2Vec2(ox * c - oy * s, ox * s + oy * c);
}

CPhysicsWorld::CPhysicsWorld(float worldScale, int32_t speed)
    : world(std::make_unique<b2World>(b2Vec2(0.0f, 10.0f))), updateSpeed(speed), scale(worldScale)
{
    Init();
}

// Hands the library raw pointers to the listener, the filter and the debug drawer, and the
// listener itself points at contactStack. All of these live in this object, so it has to stay at
// one address and outlive the library's use of them.
void CPhysicsWorld::Init()
{
    paused = false;
    currentContact = nullptr;
    particleGroups.clear();
    contactListener = std::make_unique<PhysicsContactListener>(&contactStack);
    world->SetContactListener(contactListener.get());
    world->SetContactFilter(&contactFilter);
    // Forces applied by scripts act through all of a frame's steps.
    world->SetAutoClearForces(false);
    categories.Clear();
    debugDraw = std::make_unique<PhysicsDebugDraw>(this);
    world->SetDebugDraw(debugDraw.get());
}

// The order matters: bodies and joints are released while the library world still exists, and the
// debug drawer goes last because the world holds a raw pointer to it.
CPhysicsWorld::~CPhysicsWorld()
{
    for (int32_t slot = 0; slot < static_cast<int32_t>(particleGroups.size()); ++slot) DeleteParticleGroup(slot);
    // Destroying a body ends its touching contacts, which the library reports to its listener.
    // Detaching first keeps those reports away from a listener that is about to be freed.
    world->SetContactListener(nullptr);
    contactListener.reset();
    DestroyInstanceBodies();
    DeleteAllJoints();
    world.reset();
    debugDraw.reset();
}

void CPhysicsWorld::DestroyInstanceBodies()
{
    for (CInstance* instance : PhysicsObject_Instances()) {
        CPhysicsObject* object = PhysicsObject_Of(instance);
        // Other rooms may have worlds of their own at the same time, so only objects whose body
        // lives in this one are released.
        if (object != nullptr && object->body->GetWorld() == world.get()) PhysicsObject_Release(instance);
    }
}

void CPhysicsWorld::SetGravity(float gx, float gy)
{
    world->SetGravity(b2Vec2(gx, gy));
    // Sleeping bodies are skipped by the solver and would hang in place under a new pull. Zero
    // gravity pulls on nothing, so sleepers are left asleep.
    if (gx == 0.0f && gy == 0.0f) return;
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

void CPhysicsWorld::DestroyBody(b2Body* body)
{
    // Contact records keep fixture pointers until DeliverCollisions pops them, and destroying the
    // body frees its fixtures. The stack must therefore be told first, while the fixture list can
    // still be walked.
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) contactStack.ForgetFixture(f);
    world->DestroyBody(body);
}

void CPhysicsWorld::DeleteAllJoints()
{
    // Takes the list head afresh each time, because a deletion changes the list. The loop ends
    // only if DeleteJoint really removes the joint from the library world.
    while (b2Joint* j = world->GetJointList()) {
        PhysicsJoint* record = PhysicsJoint_FindByJoint(j);
        if (record == nullptr) {
            world->DestroyJoint(j);
            continue;
        }
        DeleteJoint(record->id);
    }
}

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    return categories.Assign(objectIndex);
}

// Fixtures carry a copy of their category's bits, so a later change in the table reaches them only
// through this pass.
void CPhysicsWorld::RefreshCollisionFilters()
{
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        const CPhysicsObject* object = PhysicsObject_Of(InstanceOf(b));
        // A negative slot means the object got no category, and there is no table entry to index.
        if (object == nullptr || object->categorySlot < 0) continue;
        const CollisionCategory& slot = categories.slots[object->categorySlot];
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            PhysicsFilter filter = PhysicsFilter_Of(f);
            // Only a changed filter needs its contacts and proxies re-filtered.
            if (filter.categoryBits == slot.categoryBits && filter.maskBits == slot.maskBits) continue;
            filter.categoryBits = slot.categoryBits;
            filter.maskBits = slot.maskBits;
            PhysicsFilter_Apply(f, filter);
        }
    }
}

// DeliverCollisions sets currentContact only while it dispatches the two events of a contact, so
// at other times this gives null, and the point and normal queries then report nothing.
PhysicsContactRecord* CPhysicsWorld::GetCurrentContact(const CInstance* instance)
{
    const PhysicsContactRecord* r = currentContact;
    if (r == nullptr || instance == nullptr) return nullptr;
    const bool inA = r->fixtureA != nullptr && InstanceOf(r->fixtureA->GetBody()) == instance;
    const bool inB = r->fixtureB != nullptr && InstanceOf(r->fixtureB->GetBody()) == instance;
    return inA || inB ? currentContact : nullptr;
}

// The index n runs across all manifolds of the contact; ManifoldOfPoint splits it into a manifold
// and a point within it. Stored points are in metres, so 3.2 at a scale of 0.1 becomes pixel 32.
// On failure x and y are left untouched.
bool CPhysicsWorld::GetCollisionPoint(const CInstance* instance, int32_t n, float* x, float* y)
{
    const PhysicsContactRecord* r = GetCurrentContact(instance);
    int32_t point = 0;
    const int32_t m = r != nullptr ? r->ManifoldOfPoint(n, &point) : -1;
    if (m < 0) return false;
    *x = r->world[m].points[point][0] / scale;
    *y = r->world[m].points[point][1] / scale;
    return true;
}

// Finds the manifold as GetCollisionPoint does, but the normal is a direction and is not divided
// by the scale.
bool CPhysicsWorld::GetCollisionNormal(const CInstance* instance, int32_t n, float* x, float* y)
{
    const PhysicsContactRecord* r = GetCurrentContact(instance);
    int32_t point = 0;
    const int32_t m = r != nullptr ? r->ManifoldOfPoint(n, &point) : -1;
    if (m < 0) return false;
    *x = r->world[m].normalX;
    *y = r->world[m].normalY;
    return true;
}

int32_t CPhysicsWorld::GetCollisionPointCount(const CInstance* instance)
{
    const PhysicsContactRecord* r = GetCurrentContact(instance);
    return r != nullptr ? r->PointCount() : 0;
}

// The first fixture creates the instance's body and later ones are added to it. With objectShape
// the body's origin is moved by the offset and the offset is remembered in the CPhysicsObject;
// otherwise the origin sits on the instance and the shape is shifted instead. Each failed check
// returns -1 before a body or fixture is created.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* d, CInstance* instance, float offsetX, float offsetY,
                                   bool objectShape)
{
    if (!d->BuildShape(ObjectNameOf(instance))) return -1;
    if (!d->shape) {
        RaiseRuntimeError("No fixture shape data present for %s\n", ObjectNameOf(instance));
        return -1;
    }
    if (!d->ShapeIsUsable()) return -1;
    const int32_t slot = AssignCollisionCategory(instance->i_objectindex);
    if (slot >= 0) {
        d->filter.categoryBits = categories.slots[slot].categoryBits;
        d->filter.maskBits = categories.slots[slot].maskBits;
    } else {
        d->filter.categoryBits = d->filter.maskBits = 0;
    }
    // Positive density wins over the kinematic flag: density 0.5 with kinematic set still gives a
    // dynamic body.
    const b2BodyType type = d->density > 0.0f ? b2_dynamicBody : d->kinematic ? b2_kinematicBody : b2_staticBody;
    // Image angles and body angles turn in opposite directions: an image angle of 90 becomes about
    // -1.571 radians. CopyBodiesToInstances applies the inverse.
    const float a = -instance->i_imageangle * kPhysicsPi / 180.0f;

    b2FixtureDef fd;
    fd.shape = d->shape.get();
    fd.friction = d->friction;
    fd.restitution = d->restitution;
    // A negative density could leave a body without a positive inertia, which the library refuses.
    fd.density = std::isfinite(d->density) && d->density > 0.0f ? d->density : 0.0f;
    fd.isSensor = d->sensor;
    PhysicsFilter_Fill(&fd, d->filter);

    const b2Vec2 v = RotatePhysicsOffset(offsetX * scale, offsetY * scale, a);
    if (CPhysicsObject* existing = PhysicsObject_Of(instance)) {
        if (!PhysicsCheck(!world->IsLocked() && std::isfinite(v.x) && std::isfinite(v.y), L"IsLocked() == false"))
            return -1;
        // Only a body with no fixtures takes its type from this one; otherwise the type it already
        // has stays, whatever the new density.
        if (existing->body->GetFixtureList() == nullptr) existing->body->SetType(type);
        // CreateFixture clones the shape, so the description's own shape is shifted just for the
        // call and then moved back, ready to be bound again.
        ShiftFixtureShape(d->shape.get(), v);
        b2Fixture* fixture = existing->body->CreateFixture(&fd);
        ShiftFixtureShape(d->shape.get(), -v);
        return existing->AddFixture(fixture);
    }

    b2BodyDef bd;
    bd.type = type;
    bd.angle = a;
    bd.linearDamping = d->linearDamping;
    bd.angularDamping = d->angularDamping;
    bd.awake = d->awake;
    bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    const b2Vec2 o = objectShape ? RotatePhysicsOffset(offsetX, offsetY, a) : b2Vec2(0.0f, 0.0f);
    // Inverse of the sum in CopyBodiesToInstances. With i_x 100, offset 10, angle 0 and scale 0.1
    // the body lands at 9 metres, and copying back gives 9 / 0.1 + 10 = 100.
    bd.position.Set((instance->i_x - o.x) * scale, (instance->i_y - o.y) * scale);
    // The library asserts on these same conditions when it creates a body, so they are tested
    // beforehand and turned into a -1 result.
    const bool valid = bd.position.IsValid() && std::isfinite(bd.angle) && std::isfinite(v.x) && std::isfinite(v.y) &&
                       std::isfinite(bd.linearDamping) && bd.linearDamping >= 0.0f &&
                       std::isfinite(bd.angularDamping) && bd.angularDamping >= 0.0f;
    if (!PhysicsCheck(valid, L"bd->position.IsValid() && bd->linearDamping >= 0.0f && bd->angularDamping >= 0.0f") ||
        !PhysicsCheck(!world->IsLocked(), L"IsLocked() == false"))
        return -1;
    b2Body* body = world->CreateBody(&bd);
    b2Fixture* fixture;
    if (!objectShape) {
        ShiftFixtureShape(d->shape.get(), v);
        fixture = body->CreateFixture(&fd);
        ShiftFixtureShape(d->shape.get(), -v);
    } else {
        fixture = body->CreateFixture(&fd);
    }
    auto* object = new CPhysicsObject(body, slot, objectShape ? offsetX : 0.0f, objectShape ? offsetY : 0.0f);
    PhysicsObject_Attach(instance, object);
    const int32_t id = object->AddFixture(fixture);
    // Has to follow PhysicsObject_Attach, because the pass finds each body's category slot through
    // the instance's physics object.
    RefreshCollisionFilters();
    return id;
}

// Tests self at a proposed pose without moving its body, while other is taken where its body
// stands now. Every pair of fixtures is measured until one touches; a missing object or an empty
// fixture list gives false.
bool CPhysicsWorld::TestOverlap(CInstance* self, CInstance* other, float x, float y, float angle)
{
    const CPhysicsObject* s = PhysicsObject_Of(self);
    const CPhysicsObject* o = PhysicsObject_Of(other);
    if (s == nullptr || o == nullptr || s->body->GetFixtureList() == nullptr) return false;
    b2Transform ta;
    ta.Set(b2Vec2(x, y), angle);
    const b2Transform tb = o->body->GetTransform();
    for (const b2Fixture* fa = s->body->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (const b2Fixture* fb = o->body->GetFixtureList(); fb != nullptr; fb = fb->GetNext()) {
            b2DistanceInput input;
            input.proxyA.Set(fa->GetShape(), 0);
            input.proxyB.Set(fb->GetShape(), 0);
            input.transformA = ta;
            input.transformB = tb;
            input.useRadii = true;
            b2SimplexCache cache;
            // A count of zero tells the distance routine to start without a cached simplex; the
            // rest of the cache is uninitialised.
            cache.count = 0;
            b2DistanceOutput output;
            b2Distance(&output, &cache, &input);
            // Overlapping shapes give a distance of 0. The tolerance, about 0.0000012 metres, lets
            // shapes that just touch count despite rounding.
            if (output.distance < 10.0f * b2_epsilon) return true;
        }
    return false;
}

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    // The drawer's flags are set only for this call and cleared at the end. Particles are not part
    // of the library world, so they are drawn separately when bit 0x1 is set.
    debugDraw->SetFlags(PhysicsDebugDraw_LibraryFlags(flags));
    world->DebugDraw();
    if ((flags & 0x1) != 0) debugDraw->DrawParticles();
    debugDraw->SetFlags(0);
}

// ---- Room worlds ----

CPhysicsWorld* PhysicsWorld_OfRoom(const CRoom* room)
{
    for (auto& [r, w] : g_RoomWorlds)
        if (r == room) return w.get();
    return nullptr;
}

CPhysicsWorld* PhysicsWorld_Current()
{
    return CurrentRoom != nullptr ? PhysicsWorld_OfRoom(CurrentRoom) : nullptr;
}

CPhysicsWorld* PhysicsWorld_Holding(const b2World* world)
{
    for (auto& [r, w] : g_RoomWorlds)
        if (w->world.get() == world) return w.get();
    return nullptr;
}

// Any world the room already had is destroyed first. The new one must not be null, since
// PhysicsWorld_Holding dereferences every entry.
void PhysicsWorld_SetForRoom(CRoom* room, std::unique_ptr<CPhysicsWorld> world)
{
    PhysicsWorld_DestroyForRoom(room);
    g_RoomWorlds.emplace_back(room, std::move(world));
}

void PhysicsWorld_DestroyForRoom(CRoom* room)
{
    for (auto it = g_RoomWorlds.begin(); it != g_RoomWorlds.end(); ++it)
        if (it->first == room) {
            // The world stays findable while its bodies and joints are released.
            CRoom* previous = CurrentRoom;
            CurrentRoom = room;
            // Deleting through get() leaves the pointer in the list while the destructor runs, so
            // lookups by room still succeed. The release() that follows stops erase from deleting
            // the world a second time.
            delete it->second.get();
            CurrentRoom = previous;
            (void)it->second.release();
            g_RoomWorlds.erase(it);
            return;
        }
}

int32_t PhysicsWorld_UpdateSpeedFor(const CRoom* room)
{
    if (!UseLayersAndCameras) return room->speed;
    const double fps = g_FrameTimer.targetFrameRate;
    // The fraction is dropped, so 59.94 gives 59 and a rate below 1 gives 0, with which
    // PhysicsWorldUpdate makes no steps.
    return fps > 0.0 ? static_cast<int32_t>(fps) : 30;
}

// ---- The frame's update ----

namespace {

// Here the instance drives the body, the reverse of CopyBodiesToInstances. Dynamic bodies are left
// to the solver.
void FollowPaths(CPhysicsWorld* w)
{
    for (CInstance* i = CurrentRoom->activeInstances.first; i != nullptr; i = i->i_roomnext) {
        if (i->pPath == nullptr) continue;
        if (i->AdvancePath()) DispatchEvent(i, i, kEventOther, kOtherEndOfPath);
        // Looked up after the end-of-path event, whose handlers may have changed the instance's
        // physics object.
        CPhysicsObject* object = PhysicsObject_Of(i);
        if (object == nullptr || object->body->GetType() == b2_dynamicBody) continue;
        const b2Vec2 p(i->i_x * w->scale, i->i_y * w->scale);
        if (p.IsValid()) object->body->SetTransform(p, object->body->GetAngle());
        // SetTransform does not wake a body, so this is done separately.
        object->Wake();
    }
}

// Covers every body that has an instance, static and sleeping ones included, so a position written
// to such an instance without moving its body is overwritten here.
void CopyBodiesToInstances(CPhysicsWorld* w)
{
    for (b2Body* b = w->world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* i = InstanceOf(b);
        const CPhysicsObject* object = PhysicsObject_Of(i);
        if (i == nullptr || object == nullptr) continue;
        const float a = b->GetAngle();
        const b2Vec2 offset = RotatePhysicsOffset(object->offsetX, object->offsetY, a);
        i->i_x = b->GetPosition().x / w->scale + offset.x;
        i->i_y = b->GetPosition().y / w->scale + offset.y;
        const float g = -a * 180.0f / kPhysicsPi;
        // The draw flag is recomputed only when the angle changes, whereas the bounding box is
        // marked dirty on every pass.
        if (g != i->i_imageangle) {
            i->i_imageangle = g;
            i->UpdateDrawSimpleFlag();
        }
        i->m_Instflags |= INSTANCE_BBOX_DIRTY;
        i->QueueTreeUpdate();
    }
}

// Runs after stepping, when the library world is no longer locked, so handlers can create and
// destroy bodies. Both instances get an event with the other as partner, and currentContact is set
// around the pair so that collision queries work inside the handlers.
void DeliverCollisions(CPhysicsWorld* w)
{
    while (PhysicsContactRecord* r = w->contactStack.Pop()) {
        // A record can lose a fixture when its body is destroyed before delivery.
        if (r->fixtureA == nullptr || r->fixtureB == nullptr) continue;
        CInstance* a = InstanceOf(r->fixtureA->GetBody());
        CInstance* b = InstanceOf(r->fixtureB->GetBody());
        w->currentContact = r;
        if (a != nullptr && b != nullptr && (a->m_Instflags & kDeadOrPending) == 0 &&
            (b->m_Instflags & kDeadOrPending) == 0) {
            DispatchEvent(a, b, kEventCollision, b->i_objectindex);
            DispatchEvent(b, a, kEventCollision, a->i_objectindex);
        }
        w->currentContact = nullptr;
    }
}

} // namespace

// Paths advance even while the world is paused; everything after that waits. Does nothing without
// a current world or with a step rate of zero or less.
void PhysicsWorldUpdate(int32_t stepsPerSecond, bool anyInstanceOnPath)
{
    const ProfileProbe probe(kProfileRegion, kRegionPhysicsWorldUpdate);
    CPhysicsWorld* w = PhysicsWorld_Current();
    if (w == nullptr || stepsPerSecond <= 0) return;
    if (anyInstanceOnPath) FollowPaths(w);
    if (w->paused) return;

    // Releasing an instance destroys its body, which would break the walk through the body list,
    // so dead instances are gathered first and released afterwards.
    std::vector<CInstance*> dead;
    for (b2Body* b = w->world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* i = InstanceOf(b);
        CPhysicsObject* object = PhysicsObject_Of(i);
        if (i == nullptr || object == nullptr) continue;
        if ((i->m_Instflags & INSTANCE_DEAD) != 0) {
            dead.push_back(i);
        } else {
            // Taken once before all of the frame's steps, in metres, so it is the position at the
            // start of the frame even when several steps follow.
            object->previousX = b->GetPosition().x;
            object->previousY = b->GetPosition().y;
        }
    }
    for (CInstance* i : dead) PhysicsObject_Release(i);

    const float dt = w->updateSpeed != 0 ? 1.0f / static_cast<float>(w->updateSpeed) : 0.0f;
    // Whole steps while more than one remains, then the fraction; counted in
    // integers so that a large ratio cannot stop decreasing.
    const float ratio = static_cast<float>(w->updateSpeed) / static_cast<float>(stepsPerSecond);
    // The steps add up to one frame of 1 / stepsPerSecond. An update speed of 60 at 30 frames
    // gives ratio 2 and two steps of 1/60 second; 30 at 60 frames gives ratio 0.5 and one step of
    // half of 1/30; ratio 2.5 gives two whole steps and a half one.
    for (int64_t k = 0; static_cast<double>(ratio) - static_cast<double>(k) > 0.0; ++k) {
        const double r = static_cast<double>(ratio) - static_cast<double>(k);
        const float step = r > 1.0 ? dt : static_cast<float>(r) * dt;
        w->world->Step(step, w->iterations, w->iterations);
        w->particles.Step(step, w->world->GetGravity(), w->world.get());
    }
    // Automatic clearing is switched off in Init, so without this call forces would carry over and
    // build up from frame to frame.
    w->world->ClearForces();
    // Done before the events so that collision handlers see the instances where this frame's steps
    // left them.
    CopyBodiesToInstances(w);
    DeliverCollisions(w);
}
