// The physics world, fixture-definition, binding and body built-ins.
#include <algorithm>

#include "object/event_dispatch.h"
#include "object/instance.h"
#include "physics/physics_builtin_support.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

using R = RValue;
using I = CInstance;

// Degrees become radians with the sign kept, so 90 gives about 1.571 and -90 gives about -1.571.
float Radians(float degrees)
{
    return degrees * kPhysicsPi / 180.0f;
}

// The definition is looked up by the id in argument 0, which is why the fixture built-ins take the
// id first. A null result means the error has already been raised, so callers test for it and
// simply stop.
CPhysicsFixture* FixtureOrRaise(R* args)
{
    CPhysicsFixture* f = PhysicsFixture_Find(HVGetInt32(args, 0));
    if (f == nullptr) RaiseRuntimeError("The physics fixture does not exist");
    return f;
}

// ---- World ----

void F_WorldCreate(R&, I*, I*, int, R* args)
{
    if (CurrentRoom == nullptr) {
        RaiseRuntimeError("No room is available to create a physics world for");
        return;
    }
    const float scale = HVGetFloat(args, 0);
    // The speed comes from the room and is worked out before the world is looked up, because both
    // the update path and the create path use it.
    const int32_t speed = PhysicsWorld_UpdateSpeedFor(CurrentRoom);
    // A second call keeps the existing world object and overwrites just its scale and update
    // speed. Lengths converted earlier with the old scale are not touched here.
    if (CPhysicsWorld* world = PhysicsWorld_Current()) {
        world->scale = scale;
        world->updateSpeed = speed;
        return;
    }
    // Ownership of the new world moves with the unique_ptr into PhysicsWorld_SetForRoom, so later
    // calls reach it through PhysicsWorld_Current or PhysicsWorldOrRaise.
    PhysicsWorld_SetForRoom(CurrentRoom, std::make_unique<CPhysicsWorld>(scale, speed));
}

// R then W: without a room there is nothing to check a world of.
CPhysicsWorld* RoomWorldOrRaise()
{
    // The room is tested first so that a missing room gets its own message instead of the one for
    // a missing world. A null return means one of the two errors has been raised.
    if (CurrentRoom == nullptr) {
        RaiseRuntimeError("No room is available to create a physics world for");
        return nullptr;
    }
    return PhysicsWorldOrRaise();
}

void F_WorldGravity(R&, I*, I*, int, R* args)
{
    CPhysicsWorld* world = RoomWorldOrRaise();
    if (world == nullptr) return;
    const float gx = HVGetFloat(args, 0);
    const float gy = HVGetFloat(args, 1);
    // Gravity is passed on as given. Unlike the shape lengths further down, it is not multiplied
    // by the world's scale here.
    world->SetGravity(gx, gy);
}

void F_WorldUpdateSpeed(R&, I*, I*, int, R* args)
{
    // This replaces the speed taken from the room at creation. Another physics_world_create call
    // puts the room's value back.
    if (CPhysicsWorld* world = RoomWorldOrRaise()) world->updateSpeed = HVGetInt32(args, 0);
}

void F_WorldUpdateIterations(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* world = RoomWorldOrRaise()) world->iterations = HVGetInt32(args, 0);
}

void F_WorldDrawDebug(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* world = PhysicsWorldOrRaise()) world->DrawDebug(HVGetUint32(args, 0));
}

void F_PauseEnable(R&, I*, I*, int, R* args)
{
    // The message names the built-in because the default text of PhysicsWorldOrRaise would not.
    // The argument is read once a world is known to exist.
    CPhysicsWorld* world =
        PhysicsWorldOrRaise("physics_pause_enable() The current room does not have a physics world representation");
    if (world != nullptr) world->paused = HVGetBool(args, 0);
}

// ---- Fixture definitions ----

void F_FixtureCreate(R& result, I*, I*, int, R*)
{
    // The script receives the id, not the object, and hands it back to each later fixture call,
    // where PhysicsFixture_Find turns it into the definition again.
    PhysicsResult(result, PhysicsFixture_Create()->id);
}

void F_FixtureSetKinematic(R&, I*, I*, int, R* args)
{
    // There is no value argument: the flag can be switched on, and no built-in in the table below
    // switches it off.
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->kinematic = true;
}

void F_FixtureSetAwake(R&, I*, I*, int, R* args)
{
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->awake = HVGetBool(args, 1);
}

void F_FixtureSetDensity(R&, I*, I*, int, R* args)
{
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->density = HVGetFloat(args, 1);
}

void F_FixtureSetRestitution(R&, I*, I*, int, R* args)
{
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->restitution = HVGetFloat(args, 1);
}

void F_FixtureSetFriction(R&, I*, I*, int, R* args)
{
    // Negative friction is raised to zero, so -0.5 is stored as 0. A NaN also becomes 0, because
    // std::max keeps its first argument when the comparison is false. There is no upper limit.
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->friction = std::max(0.0f, HVGetFloat(args, 1));
}

void F_FixtureSetCollisionGroup(R&, I*, I*, int, R* args)
{
    // The low 16 bits are kept and read as a signed number, so 65535 becomes -1 and 70000 becomes
    // 4464. The sign matters to Box2D: fixtures sharing a positive group collide, those sharing a
    // negative one do not.
    if (CPhysicsFixture* f = FixtureOrRaise(args))
        f->filter.groupIndex = static_cast<int16_t>(static_cast<uint16_t>(HVGetInt32(args, 1) & 0xFFFF));
}

void F_FixtureSetSensor(R&, I*, I*, int, R* args)
{
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->sensor = HVGetBool(args, 1);
}

void F_FixtureSetLinearDamping(R&, I*, I*, int, R* args)
{
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->linearDamping = HVGetFloat(args, 1);
}

void F_FixtureSetAngularDamping(R&, I*, I*, int, R* args)
{
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->angularDamping = HVGetFloat(args, 1);
}

// F, then W: the shapes in pixels need the world's scale.
CPhysicsWorld* FixtureAndWorld(R* args, CPhysicsFixture** fixture)
{
    *fixture = FixtureOrRaise(args);
    // The returned world is the single thing callers need to test: when it is not null, *fixture
    // is not null either. The fixture error is raised before the world error.
    return *fixture != nullptr ? PhysicsWorldOrRaise() : nullptr;
}

void F_FixtureSetCircleShape(R&, I*, I*, int, R* args)
{
    CPhysicsFixture* f = nullptr;
    // Multiplying by the scale turns pixels into world units. With a scale of 0.1, a radius of 32
    // pixels is stored as 3.2.
    if (CPhysicsWorld* w = FixtureAndWorld(args, &f)) f->SetCircleShape(HVGetFloat(args, 1) * w->scale);
}

void F_FixtureSetBoxShape(R&, I*, I*, int, R* args)
{
    CPhysicsFixture* f = nullptr;
    if (CPhysicsWorld* w = FixtureAndWorld(args, &f))
        f->SetBoxShape(HVGetFloat(args, 1) * w->scale, HVGetFloat(args, 2) * w->scale);
}

void F_FixtureSetEdgeShape(R&, I*, I*, int, R* args)
{
    CPhysicsFixture* f = nullptr;
    // All four coordinates are scaled alike and keep their argument order, so the edge has the
    // same proportions in world units as in pixels.
    if (CPhysicsWorld* w = FixtureAndWorld(args, &f))
        f->SetEdgeShape(HVGetFloat(args, 1) * w->scale, HVGetFloat(args, 2) * w->scale, HVGetFloat(args, 3) * w->scale,
                        HVGetFloat(args, 4) * w->scale);
}

void F_FixtureSetPolygonShape(R&, I*, I*, int, R* args)
{
    // No lengths are given here, so no world is needed. The points follow through
    // physics_fixture_add_point, which does need one for the scale.
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->SetPolygonShape();
}

void F_FixtureSetChainShape(R&, I*, I*, int, R* args)
{
    if (CPhysicsFixture* f = FixtureOrRaise(args)) f->SetChainShape(HVGetBool(args, 1));
}

void F_FixtureAddPoint(R&, I*, I*, int, R* args)
{
    CPhysicsFixture* f = nullptr;
    CPhysicsWorld* w = FixtureAndWorld(args, &f);
    if (w == nullptr) return;
    const float x = HVGetFloat(args, 1) * w->scale;
    const float y = HVGetFloat(args, 2) * w->scale;
    // AddPoint answers with a plain yes or no, so one message has to cover each reason for
    // refusing a point.
    if (!f->AddPoint(x, y))
        RaiseRuntimeError("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// Shared by both bind built-ins. It attaches one fixture definition to each instance the target
// selects and returns the result of the last binding.
void Bind(R& result, I* self, R* args, float offsetX, float offsetY)
{
    // The result is set to -1 first, so that the early returns below leave a defined failure value
    // behind.
    PhysicsResult(result, -1);
    const int32_t target = HVGetInt32(args, 1);
    CPhysicsFixture* f = FixtureOrRaise(args);
    if (f == nullptr) return;
    CPhysicsWorld* w = PhysicsWorldOrRaise("Cannot bind a fixture if no physics world exists for the current room");
    if (w == nullptr) return;
    int32_t last = -1;
    InstanceIterator it;
    // The calling instance is passed for both self and other, because Bind is not given the other
    // instance. The overlap and removal built-ins do pass it.
    it.Init(target, self, self, false);
    // Instances that PhysicsSkipsInstance picks out are passed over. If three others are bound,
    // the script gets the value for the third; if none is, it gets -1.
    for (CInstance* i = it.Get(); i != nullptr; it.Next(), i = it.Get())
        if (!PhysicsSkipsInstance(i)) last = w->BindFixture(f, i, offsetX, offsetY, false);
    PhysicsResult(result, last);
}

void F_FixtureBind(R& result, I* self, I*, int, R* args)
{
    Bind(result, self, args, 0.0f, 0.0f);
}

void F_FixtureBindExt(R& result, I* self, I*, int, R* args)
{
    // The offsets are read before the target and the fixture are looked at, and they go to
    // BindFixture without being scaled here.
    const float ox = HVGetFloat(args, 2);
    const float oy = HVGetFloat(args, 3);
    Bind(result, self, args, ox, oy);
}

void F_FixtureDelete(R&, I*, I*, int, R* args)
{
    // The id goes straight to PhysicsFixture_Delete without FixtureOrRaise, so this built-in
    // raises no error of its own for an unknown id.
    PhysicsFixture_Delete(HVGetInt32(args, 0));
}

// ---- Bodies ----

// B, then W: the body built-ins that take pixels need the scale.
CPhysicsWorld* BodyAndWorld(I* self, CPhysicsObject** object)
{
    *object = PhysicsSelfOrRaise(self);
    // This has the same contract as FixtureAndWorld: a world that is not null guarantees a body
    // that is not null, and the missing body is reported first.
    return *object != nullptr ? PhysicsWorldOrRaise() : nullptr;
}

// One body serves the four force and impulse built-ins, with the method chosen at compile time so
// that each instance still has the plain signature the table needs. Only the point is scaled: with
// a scale of 0.1, arguments 100, 50, 0, -10 apply the vector (0, -10) at (10, 5).
template <void (CPhysicsObject::*Apply)(float, float, float, float)>
void F_ApplyAtPoint(R&, I* self, I*, int, R* args)
{
    CPhysicsObject* o = nullptr;
    CPhysicsWorld* w = BodyAndWorld(self, &o);
    if (w == nullptr) return;
    (o->*Apply)(HVGetFloat(args, 0) * w->scale, HVGetFloat(args, 1) * w->scale, HVGetFloat(args, 2),
                HVGetFloat(args, 3));
}

void F_ApplyAngularImpulse(R&, I* self, I*, int, R* args)
{
    CPhysicsObject* o = nullptr;
    // The world must exist here, although its scale is not used because the impulse is no length.
    // physics_apply_torque below asks for a body alone.
    if (BodyAndWorld(self, &o) != nullptr) o->ApplyAngularImpulse(HVGetFloat(args, 0));
}

void F_ApplyTorque(R&, I* self, I*, int, R* args)
{
    if (CPhysicsObject* o = PhysicsSelfOrRaise(self)) o->ApplyTorque(HVGetFloat(args, 0));
}

void F_MassProperties(R&, I* self, I*, int, R* args)
{
    CPhysicsObject* o = nullptr;
    CPhysicsWorld* w = BodyAndWorld(self, &o);
    if (w == nullptr) return;
    // Arguments 1 and 2 are lengths in pixels and are scaled. Arguments 0 and 3 are passed on
    // unchanged.
    o->SetMassProperties(HVGetFloat(args, 0), HVGetFloat(args, 1) * w->scale, HVGetFloat(args, 2) * w->scale,
                         HVGetFloat(args, 3));
}

void F_DrawDebug(R&, I* self, I*, int, R*)
{
    CPhysicsWorld* w = PhysicsWorldOrRaise();
    if (w == nullptr) return;
    // Drawing goes from world units back to pixels, so the inverse is passed: a scale of 0.1 gives
    // a factor of 10. An instance without a body draws nothing and raises no error.
    if (const CPhysicsObject* o = PhysicsObject_Of(self)) PhysicsObject_DrawDebug(*o, 1.0f / w->scale);
}

void F_TestOverlap(R& result, I* self, I* other, int, R* args)
{
    PhysicsResult(result, 0);
    // The caller needs a body of its own, since its shapes are the ones tried at the given place.
    // The result is already 0 if this fails.
    if (PhysicsSelfOrRaise(self) == nullptr) return;
    int32_t target = HVGetInt32(args, 3);
    CPhysicsWorld* w = PhysicsWorldOrRaise();
    if (w == nullptr) return;
    const float x = HVGetFloat(args, 0) * w->scale;
    const float y = HVGetFloat(args, 1) * w->scale;
    const float angle = Radians(HVGetFloat(args, 2));
    // A target of -1 is swapped for the caller's own instance id before the iterator starts, so
    // the search covers that one instance.
    if (target == -1) target = self->i_id;
    InstanceIterator it;
    it.Init(target, self, other, false);
    // The search stops at the first overlap, so the answer is 1 as soon as one instance matches
    // and stays 0 when the loop runs out.
    for (CInstance* i = it.Get(); i != nullptr; it.Next(), i = it.Get())
        if (!PhysicsSkipsInstance(i) && w->TestOverlap(self, i, x, y, angle)) {
            PhysicsResult(result, 1);
            return;
        }
}

void F_RemoveFixture(R& result, I* self, I* other, int, R* args)
{
    PhysicsResult(result, -1);
    // The world is checked for existence and then not used, because the removal goes through the
    // body of each instance.
    if (PhysicsWorldOrRaise("Cannot bind a fixture if no physics world exists for the current room") == nullptr) return;
    const int32_t target = HVGetInt32(args, 0);
    const int32_t id = HVGetInt32(args, 1);
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i = it.Get(); i != nullptr; it.Next(), i = it.Get()) {
        CPhysicsObject* o = PhysicsObject_Of(i);
        // An instance that is skipped or has no body leaves the result as it was.
        if (PhysicsSkipsInstance(i) || o == nullptr) continue;
        // Each body visited overwrites the result, so it tells whether the last one had the
        // fixture. It stays -1 when no body was visited.
        PhysicsResult(result, o->RemoveFixture(id) ? 1 : 0);
    }
}

// The getter is a template argument, so friction, density and restitution share this code. Without
// a body the script gets -1.
template <float (CPhysicsObject::*Get)(int32_t) const>
void F_GetFixtureValue(R& result, I* self, I*, int, R* args)
{
    PhysicsResult(result, -1);
    if (const CPhysicsObject* o = PhysicsSelfOrRaise(self)) PhysicsResult(result, (o->*Get)(HVGetInt32(args, 0)));
}

// NotNegative is fixed for each table row. The friction row sets it, so -0.2 becomes 0 there,
// while density and restitution pass the same value on unchanged.
template <void (CPhysicsObject::*Set)(int32_t, float), bool NotNegative>
void F_SetFixtureValue(R& result, I* self, I*, int, R* args)
{
    CPhysicsObject* o = PhysicsSelfOrRaise(self);
    if (o == nullptr) return;
    const int32_t id = HVGetInt32(args, 0);
    const float value = HVGetFloat(args, 1);
    (o->*Set)(id, NotNegative ? std::max(0.0f, value) : value);
    // Zero is written after the value has been handed over; without a body the function returns
    // earlier and leaves the result alone.
    PhysicsResult(result, 0);
}

// N is given once and used both for the guard and for the entry's argument count, so the two
// cannot disagree.
template <TRoutine F, int N>
constexpr BuiltinEntry Row(const char* name)
{
    return {name, PhysicsGuarded<F, N>, N};
}

// Each count must cover the highest argument index its function reads, as the functions do not
// check it themselves. The edge shape reads indexes 0 to 4 and therefore has 5.
const BuiltinEntry kWorldBuiltins[] = {
    Row<F_WorldCreate, 1>("physics_world_create"),
    Row<F_WorldGravity, 2>("physics_world_gravity"),
    Row<F_WorldUpdateSpeed, 1>("physics_world_update_speed"),
    Row<F_WorldUpdateIterations, 1>("physics_world_update_iterations"),
    Row<F_WorldDrawDebug, 1>("physics_world_draw_debug"),
    Row<F_PauseEnable, 1>("physics_pause_enable"),
    Row<F_FixtureCreate, 0>("physics_fixture_create"),
    Row<F_FixtureSetKinematic, 1>("physics_fixture_set_kinematic"),
    Row<F_FixtureSetAwake, 2>("physics_fixture_set_awake"),
    Row<F_FixtureSetDensity, 2>("physics_fixture_set_density"),
    Row<F_FixtureSetRestitution, 2>("physics_fixture_set_restitution"),
    Row<F_FixtureSetFriction, 2>("physics_fixture_set_friction"),
    Row<F_FixtureSetCollisionGroup, 2>("physics_fixture_set_collision_group"),
    Row<F_FixtureSetSensor, 2>("physics_fixture_set_sensor"),
    Row<F_FixtureSetLinearDamping, 2>("physics_fixture_set_linear_damping"),
    Row<F_FixtureSetAngularDamping, 2>("physics_fixture_set_angular_damping"),
    Row<F_FixtureSetCircleShape, 2>("physics_fixture_set_circle_shape"),
    Row<F_FixtureSetBoxShape, 3>("physics_fixture_set_box_shape"),
    Row<F_FixtureSetEdgeShape, 5>("physics_fixture_set_edge_shape"),
    Row<F_FixtureSetPolygonShape, 1>("physics_fixture_set_polygon_shape"),
    Row<F_FixtureSetChainShape, 2>("physics_fixture_set_chain_shape"),
    Row<F_FixtureAddPoint, 3>("physics_fixture_add_point"),
    Row<F_FixtureBind, 2>("physics_fixture_bind"),
    Row<F_FixtureBindExt, 4>("physics_fixture_bind_ext"),
    Row<F_FixtureDelete, 1>("physics_fixture_delete"),
    Row<F_ApplyAtPoint<&CPhysicsObject::ApplyForce>, 4>("physics_apply_force"),
    Row<F_ApplyAtPoint<&CPhysicsObject::ApplyImpulse>, 4>("physics_apply_impulse"),
    Row<F_ApplyAngularImpulse, 1>("physics_apply_angular_impulse"),
    Row<F_ApplyAtPoint<&CPhysicsObject::ApplyLocalForce>, 4>("physics_apply_local_force"),
    Row<F_ApplyAtPoint<&CPhysicsObject::ApplyLocalImpulse>, 4>("physics_apply_local_impulse"),
    Row<F_ApplyTorque, 1>("physics_apply_torque"),
    Row<F_MassProperties, 4>("physics_mass_properties"),
    Row<F_DrawDebug, 0>("physics_draw_debug"),
    Row<F_TestOverlap, 4>("physics_test_overlap"),
    Row<F_RemoveFixture, 2>("physics_remove_fixture"),
    Row<F_GetFixtureValue<&CPhysicsObject::GetFixtureFriction>, 1>("physics_get_friction"),
    Row<F_GetFixtureValue<&CPhysicsObject::GetFixtureDensity>, 1>("physics_get_density"),
    Row<F_GetFixtureValue<&CPhysicsObject::GetFixtureRestitution>, 1>("physics_get_restitution"),
    Row<F_SetFixtureValue<&CPhysicsObject::SetFixtureFriction, true>, 2>("physics_set_friction"),
    Row<F_SetFixtureValue<&CPhysicsObject::SetFixtureDensity, false>, 2>("physics_set_density"),
    Row<F_SetFixtureValue<&CPhysicsObject::SetFixtureRestitution, false>, 2>("physics_set_restitution"),
};

} // namespace

// This is the one function here visible to other files. The built-ins sit in the unnamed namespace
// and can be reached only through the table it registers.
void AddPhysicsWorldFunctions()
{
    AddBuiltinFunctions(kWorldBuiltins);
}
