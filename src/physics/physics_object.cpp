/*
 * Ties instances to library bodies and carries out reads and writes on them. A table maps each
 * linked instance to its CPhysicsObject: Attach fills it, Of searches it, and Release unlinks and
 * deletes the object, whose destructor removes the body's joints before the body. Fixture calls go
 * by id through the object's own map. The phy_* variables come in through the callbacks that
 * PhysicsVariables_Install hands over; HostBody finds the object and gives out its embedded view,
 * which works on the same body. Movement and force calls drop non-finite numbers before the
 * library sees them.
 */
#include "physics/physics_object.h"

#include <cmath>
#include <unordered_map>

#include "physics/physics_joints.h"
#include "physics/physics_world.h"
#include "room/room.h"

namespace {

// Holds the objects that Release deletes. The key points to const so that Of can search with a
// const instance.
std::unordered_map<const CInstance*, CPhysicsObject*> g_Links;

// A NaN or infinity stored in one body would spread through contacts and joints to others, so
// callers test their pairs here first.
bool Finite(float a, float b)
{
    return std::isfinite(a) && std::isfinite(b);
}

bool Dynamic(const b2Body* body)
{
    return body->GetType() == b2_dynamicBody;
}

} // namespace

// The previous position starts as the current one, so a read before the first step gives the place
// where the body stands.
CPhysicsObject::CPhysicsObject(b2Body* b, int32_t slot, float ox, float oy)
    : body(b), offsetX(ox), offsetY(oy), previousX(b->GetPosition().x), previousY(b->GetPosition().y),
      categorySlot(slot)
{
}

CPhysicsObject::~CPhysicsObject()
{
    CPhysicsWorld* world = PhysicsWorld_Holding(body->GetWorld());
    if (world == nullptr) return;
    // The library destroys a body's joints along with it, which would leave joint records pointing
    // at freed joints, so the records go first. The list head is fetched again each time because
    // the edge is part of the joint just deleted.
    while (b2JointEdge* edge = body->GetJointList()) {
        PhysicsJoint* record = PhysicsJoint_FindByJoint(edge->joint);
        if (record == nullptr) break;
        world->DeleteJoint(record->id);
    }
    world->DestroyBody(body);
}

// Ids are used up even when nothing is entered: if the first fixture is null, id 0 is returned but
// finds nothing, and the next fixture gets id 1. Removed ids are not handed out again.
int32_t CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    const int32_t id = nextFixtureId++;
    if (fixture != nullptr && fixture->GetBody() == body) fixtures[id] = fixture;
    return id;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const
{
    const auto it = fixtures.find(id);
    return it != fixtures.end() ? it->second : nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t id)
{
    b2Fixture* fixture = FindFixture(id);
    if (fixture == nullptr) return false;
    // Must come before DestroyFixture, which frees the fixture this pointer names.
    if (CPhysicsWorld* world = PhysicsWorld_Holding(body->GetWorld())) world->contactStack.ForgetFixture(fixture);
    if (!body->GetWorld()->IsLocked()) body->DestroyFixture(fixture);
    fixtures.erase(id);
    return true;
}

float CPhysicsObject::GetFixtureFriction(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetFixtureDensity(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFixtureRestitution(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

// Contacts that already exist keep the friction mixed when they were made; the new value counts
// for contacts made later.
void CPhysicsObject::SetFixtureFriction(int32_t id, float value)
{
    if (b2Fixture* f = FindFixture(id)) f->SetFriction(value);
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float value)
{
    b2Fixture* f = FindFixture(id);
    if (f == nullptr) return;
    // A negative density could leave the body without a positive inertia, which the library refuses.
    f->SetDensity(std::isfinite(value) && value > 0.0f ? value : 0.0f);
    // The library does not update the mass when a density changes. This recomputes it from all
    // fixtures, which also replaces values given through SetMassProperties.
    body->ResetMassData();
}

void CPhysicsObject::SetFixtureRestitution(int32_t id, float value)
{
    if (b2Fixture* f = FindFixture(id)) f->SetRestitution(value);
}

void CPhysicsObject::Wake()
{
    body->SetAwake(true);
}

// Moves the body origin and keeps the angle. Non-finite input leaves the body in place but still
// wakes it.
void CPhysicsObject::SetPosition(float x, float y)
{
    if (Finite(x, y)) body->SetTransform(b2Vec2(x, y), body->GetAngle());
    Wake();
}

void CPhysicsObject::SetRotation(float degrees)
{
    // The library works in radians: 90 degrees becomes about 1.5708.
    const float angle = degrees * kPhysicsPi / 180.0f;
    if (std::isfinite(angle)) body->SetTransform(body->GetPosition(), angle);
    Wake();
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (!Finite(vx, vy)) return;
    // The library ignores velocities on static bodies, so a static body given a real velocity
    // becomes kinematic first. With (3, 0) the squared speed is 9 and the type changes; with (0,
    // 0) the body stays static.
    if (vx * vx + vy * vy > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    body->SetLinearVelocity(b2Vec2(vx, vy));
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    const float w = degreesPerSecond * kPhysicsPi / 180.0f;
    if (std::isfinite(w)) body->SetAngularVelocity(w);
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    if (Dynamic(body) && Finite(px, py) && Finite(fx, fy)) body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (Dynamic(body) && Finite(px, py) && Finite(ix, iy))
        body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy)
{
    // A point is rotated and shifted, a vector only rotated. For a body at (10, 5) turned by 90
    // degrees, local point (1, 0) becomes (10, 6) and local force (1, 0) becomes (0, 1).
    // ApplyForce then makes the checks.
    ApplyForce(body->GetWorldPoint(b2Vec2(px, py)).x, body->GetWorldPoint(b2Vec2(px, py)).y,
               body->GetWorldVector(b2Vec2(fx, fy)).x, body->GetWorldVector(b2Vec2(fx, fy)).y);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy)
{
    ApplyImpulse(body->GetWorldPoint(b2Vec2(px, py)).x, body->GetWorldPoint(b2Vec2(px, py)).y,
                 body->GetWorldVector(b2Vec2(ix, iy)).x, body->GetWorldVector(b2Vec2(ix, iy)).y);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (Dynamic(body) && std::isfinite(torque)) body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (Dynamic(body) && std::isfinite(impulse)) body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetMassProperties(float mass, float centreX, float centreY, float inertia)
{
    if (body->GetWorld()->IsLocked() || !Dynamic(body)) return;
    if (!std::isfinite(mass) || !Finite(centreX, centreY) || !std::isfinite(inertia)) return;
    b2MassData data;
    // The substitute mass is set before the inertia test below, so that the test uses the mass the
    // body will really get.
    data.mass = mass > 0.0f ? mass : 1.0f;
    data.center.Set(centreX, centreY);
    // The library needs a positive inertia about the centre; without one
    // the body takes no rotational inertia.
    const float aboutCentre = inertia - data.mass * b2Dot(data.center, data.center);
    // The given inertia is about the body origin. With mass 2 and centre (1, 0), inertia 5 leaves
    // 5 - 2 = 3 about the centre and is kept; inertia 1.5 leaves -0.5 and becomes 0.
    data.I = inertia > 0.0f && aboutCentre > 0.0f ? inertia : 0.0f;
    body->SetMassData(&data);
}

CPhysicsObject* PhysicsObject_Of(const CInstance* instance)
{
    const auto it = g_Links.find(instance);
    return it != g_Links.end() ? it->second : nullptr;
}

// The table takes the object over and Release later deletes it, so it must come from new.
void PhysicsObject_Attach(CInstance* instance, CPhysicsObject* object)
{
    g_Links[instance] = object;
}

void PhysicsObject_Release(CInstance* instance)
{
    const auto it = g_Links.find(instance);
    if (it == g_Links.end()) return;
    CPhysicsObject* object = it->second;
    // Unlinked before the delete, so a lookup made while the destructor runs finds no
    // half-destroyed object.
    g_Links.erase(it);
    delete object;
}

std::vector<CInstance*> PhysicsObject_Instances()
{
    std::vector<CInstance*> list;
    list.reserve(g_Links.size());
    // The cast gives back what Attach was given: a pointer to a non-const instance.
    for (const auto& [instance, object] : g_Links) list.push_back(const_cast<CInstance*>(instance));
    return list;
}

// ---- The phy_* variables' view ----

int32_t PhysicsBodyView::Type() const { return static_cast<int32_t>(owner_->body->GetType()); }
bool PhysicsBodyView::IsAwake() const { return owner_->body->IsAwake(); }
bool PhysicsBodyView::IsBullet() const { return owner_->body->IsBullet(); }
bool PhysicsBodyView::IsFixedRotation() const { return owner_->body->IsFixedRotation(); }
// Active is the library's enabled flag, which is separate from being awake: a sleeping body is
// still active.
bool PhysicsBodyView::IsActive() const { return owner_->body->IsEnabled(); }

void PhysicsBodyView::Position(float* x, float* y) const
{
    *x = owner_->body->GetPosition().x;
    *y = owner_->body->GetPosition().y;
}

void PhysicsBodyView::PreviousPosition(float* x, float* y) const
{
    *x = owner_->previousX;
    *y = owner_->previousY;
}

// In radians, whereas CPhysicsObject::SetRotation takes degrees.
float PhysicsBodyView::Angle() const { return owner_->body->GetAngle(); }

void PhysicsBodyView::WorldCenter(float* x, float* y) const
{
    *x = owner_->body->GetWorldCenter().x;
    *y = owner_->body->GetWorldCenter().y;
}

void PhysicsBodyView::LocalCenter(float* x, float* y) const
{
    *x = owner_->body->GetLocalCenter().x;
    *y = owner_->body->GetLocalCenter().y;
}

void PhysicsBodyView::LinearVelocity(float* x, float* y) const
{
    *x = owner_->body->GetLinearVelocity().x;
    *y = owner_->body->GetLinearVelocity().y;
}

float PhysicsBodyView::AngularVelocity() const { return owner_->body->GetAngularVelocity(); }
float PhysicsBodyView::Mass() const { return owner_->body->GetMass(); }

float PhysicsBodyView::Inertia() const
{
    const b2Body* b = owner_->body;
    // The library reports inertia about the body origin; taking off mass times squared centre
    // distance gives it about the centre of mass. With mass 2, centre (1, 0) and reported 5, the
    // result is 3.
    return b->GetInertia() - b->GetMass() * b2Dot(b->GetLocalCenter(), b->GetLocalCenter());
}

float PhysicsBodyView::LinearDamping() const { return owner_->body->GetLinearDamping(); }
float PhysicsBodyView::AngularDamping() const { return owner_->body->GetAngularDamping(); }

// Unlike SetPosition, this does not wake the body.
void PhysicsBodyView::SetTransform(float x, float y, float angle)
{
    if (Finite(x, y) && std::isfinite(angle) && !owner_->body->GetWorld()->IsLocked())
        owner_->body->SetTransform(b2Vec2(x, y), angle);
}

void PhysicsBodyView::Wake() { owner_->Wake(); }

// Goes straight to the body because the owner's method of the same name expects degrees.
void PhysicsBodyView::SetAngularVelocity(float radiansPerSecond)
{
    if (std::isfinite(radiansPerSecond)) owner_->body->SetAngularVelocity(radiansPerSecond);
}

void PhysicsBodyView::SetPosition(float x, float y) { owner_->SetPosition(x, y); }
void PhysicsBodyView::SetLinearVelocity(float x, float y) { owner_->SetLinearVelocity(x, y); }

// Rejected values leave the old damping. A negative one would make the library speed the body up
// at each step instead of slowing it.
void PhysicsBodyView::SetLinearDamping(float damping)
{
    if (std::isfinite(damping) && damping >= 0.0f) owner_->body->SetLinearDamping(damping);
}

void PhysicsBodyView::SetAngularDamping(float damping)
{
    if (std::isfinite(damping) && damping >= 0.0f) owner_->body->SetAngularDamping(damping);
}

void PhysicsBodyView::SetBullet(bool on) { owner_->body->SetBullet(on); }

// A change of this flag makes the library clear the angular velocity and recompute the mass data
// from the fixtures.
void PhysicsBodyView::SetFixedRotation(bool on)
{
    if (!owner_->body->GetWorld()->IsLocked()) owner_->body->SetFixedRotation(on);
}

void PhysicsBodyView::ResetMassData()
{
    if (!owner_->body->GetWorld()->IsLocked()) owner_->body->ResetMassData();
}

void PhysicsBodyView::SetActive(bool on)
{
    if (!owner_->body->GetWorld()->IsLocked()) owner_->body->SetEnabled(on);
}

namespace {

// The view is a member of the object, so the pointer is good only until the instance's object is
// released.
PhysicsBodyAccess* HostBody(CInstance* instance)
{
    CPhysicsObject* object = PhysicsObject_Of(instance);
    return object != nullptr ? &object->view : nullptr;
}

bool HostRoomExists()
{
    return CurrentRoom != nullptr;
}

bool HostWorld(float* metresPerPixel)
{
    CPhysicsWorld* world = PhysicsWorld_Current();
    if (world == nullptr) return false;
    *metresPerPixel = world->scale;
    return true;
}

// Without a room there is no speed to ask for, and 30 stands in.
double HostStepsPerSecond()
{
    return CurrentRoom != nullptr ? PhysicsWorld_UpdateSpeedFor(CurrentRoom) : 30.0;
}

int32_t HostPointCount(CInstance* instance)
{
    CPhysicsWorld* world = PhysicsWorld_Current();
    return world != nullptr ? world->GetCollisionPointCount(instance) : 0;
}

bool HostPoint(CInstance* instance, int32_t n, float* x, float* y)
{
    CPhysicsWorld* world = PhysicsWorld_Current();
    return world != nullptr && world->GetCollisionPoint(instance, n, x, y);
}

bool HostNormal(CInstance* instance, int32_t n, float* x, float* y)
{
    CPhysicsWorld* world = PhysicsWorld_Current();
    return world != nullptr && world->GetCollisionNormal(instance, n, x, y);
}

} // namespace

// The callbacks look up the instance, room and world at each call, so nothing has to be installed
// again when the room changes.
void PhysicsVariables_Install()
{
    PhysicsVariableHost host;
    host.body = HostBody;
    host.roomExists = HostRoomExists;
    host.world = HostWorld;
    host.stepsPerSecond = HostStepsPerSecond;
    host.collisionPointCount = HostPointCount;
    host.collisionPoint = HostPoint;
    host.collisionNormal = HostNormal;
    PhysicsVariableHost_Set(host);
}
