/*
 * Keeps the joints that scripts address by number, in one table shared by every world that maps an
 * id to a record of the Box2D joint, its kind and its world. The Create methods check the bodies
 * and values, wake the bodies, fill a library definition and pass it to CreateJoint, which enters
 * the record whose id is returned. Later operations start from a record and test its kind before
 * casting to a library class. Frequency and damping ratio live on the record and are converted to
 * stiffness and damping when they change. A record and its library joint have to go together,
 * which DeleteJoint does, taking dependent gears first.
 */
#include "physics/physics_joints.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <memory>

#include "physics/physics_assert.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

// Owns the records, so a record pointer stays valid until its id is erased, however many others
// are added. The b2Joint inside a record belongs to its b2World and is not freed from here.
std::map<int32_t, std::unique_ptr<PhysicsJoint>> g_Joints;
// Raised before use, so the first id is 1. It never goes back, so a deleted joint's id is not
// given out again, and -1 stays free to mean failure.
int32_t g_NextJointId = 0;

// Box2D does not simulate sleeping bodies, so a changed motor would have no visible effect until
// something else woke them.
void WakeBodies(b2Joint* joint)
{
    joint->GetBodyA()->SetAwake(true);
    joint->GetBodyB()->SetAwake(true);
}

void WakeBodies(CPhysicsObject* a, CPhysicsObject* b)
{
    a->Wake();
    b->Wake();
}

// NaN and infinities fail the first test. Zero passes, which matters because frequency 0 is how a
// joint is made to have no spring.
bool FiniteNonNegative(float v)
{
    return std::isfinite(v) && v >= 0.0f;
}

// Stiffness and damping of the spring joints from frequency and damping ratio.
void ApplySpring(PhysicsJoint* r)
{
    b2Joint* j = r->joint;
    float stiffness = 0.0f, damping = 0.0f;
    // A weld's spring resists rotation and so is worked out from the bodies' inertia; the others
    // use their masses. For a reduced mass of 1, 2 Hz and a ratio of 0.5, the linear form gives a
    // stiffness of about 158 and a damping of about 12.6. The bodies are read at this moment, so a
    // later change of mass is not followed until the next call.
    if (r->kind == kJointWeld)
        b2AngularStiffness(stiffness, damping, r->frequency, r->dampingRatio, j->GetBodyA(), j->GetBodyB());
    else
        b2LinearStiffness(stiffness, damping, r->frequency, r->dampingRatio, j->GetBodyA(), j->GetBodyB());
    switch (r->kind) {
    case kJointDistance: {
        auto* d = static_cast<b2DistanceJoint*>(j);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        // A rigid rod keeps its length; a spring is free to stretch.
        // (The minimum is lowered first: the library keeps it at or below the maximum.)
        d->SetMinLength(0.0f);
        d->SetMaxLength(r->frequency > 0.0f ? FLT_MAX : d->GetLength());
        // Has to come after the maximum is set, since the library caps the minimum at it. With
        // frequency 0 and length 3, both limits end at 3; with 2 Hz the minimum stays lowered and
        // the maximum is FLT_MAX.
        if (r->frequency <= 0.0f) d->SetMinLength(d->GetLength());
        break;
    }
    case kJointWheel:
        static_cast<b2WheelJoint*>(j)->SetStiffness(stiffness);
        static_cast<b2WheelJoint*>(j)->SetDamping(damping);
        break;
    case kJointWeld:
        static_cast<b2WeldJoint*>(j)->SetStiffness(stiffness);
        static_cast<b2WeldJoint*>(j)->SetDamping(damping);
        break;
    default:
        break;
    }
}

// The current world's scale is preferred, and the joint's own world serves only when none is
// current. Reading a length divides by this scale: with 0.05, a stored 2 reads as 40.
float WorldScale(const PhysicsJoint* r)
{
    const CPhysicsWorld* current = PhysicsWorld_Current();
    return current != nullptr ? current->scale : r->world->scale;
}

// An updateSpeed of 60 gives about 0.0167; 0 gives 0 instead of a division by zero.
float StepOf(const CPhysicsWorld* w)
{
    return w->updateSpeed != 0 ? 1.0f / static_cast<float>(w->updateSpeed) : 0.0f;
}

} // namespace

// Null for an id that was never given out or has been removed. The table keeps ownership, so don't
// hold the pointer across a deletion.
PhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    const auto it = g_Joints.find(id);
    return it != g_Joints.end() ? it->second.get() : nullptr;
}

// Walks the whole table, because records are keyed by id only. DeleteJoint needs it to get from a
// gear in the library's list back to its record.
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint)
{
    for (auto& [id, record] : g_Joints)
        if (record->joint == joint) return record.get();
    return nullptr;
}

// Only files the joint; a spring's frequency and damping ratio are filled in afterwards by
// WithSpring.
PhysicsJoint* PhysicsJoint_Add(CPhysicsWorld* world, b2Joint* joint, int32_t kind)
{
    auto record = std::make_unique<PhysicsJoint>();
    record->world = world;
    record->joint = joint;
    record->id = ++g_NextJointId;
    record->kind = kind;
    // Taken before the move below, which leaves record empty.
    PhysicsJoint* raw = record.get();
    g_Joints[raw->id] = std::move(record);
    return raw;
}

// Frees the record alone and leaves the library joint standing, so the caller must destroy that as
// well. An unknown id does nothing.
void PhysicsJoint_Remove(int32_t id)
{
    g_Joints.erase(id);
}

PhysicsJoint* CPhysicsWorld::CreateJoint(const b2JointDef& definition, int32_t kind)
{
    // Box2D makes no joints while it is stepping. Stopping here keeps a record without a joint out
    // of the table, and the null becomes -1 in IdOf or WithSpring.
    if (!PhysicsCheck(!world->IsLocked(), L"IsLocked() == false")) return nullptr;
    return PhysicsJoint_Add(this, world->CreateJoint(&definition), kind);
}

// Call it on the world that holds the joint, because the library joint is destroyed in this world
// whatever the record says. Returns false when the id is unknown.
bool CPhysicsWorld::DeleteJoint(int32_t id)
{
    PhysicsJoint* record = PhysicsJoint_Find(id);
    if (record == nullptr || record->joint == nullptr) return false;
    b2Joint* joint = record->joint;
    // A gear holds the joints it couples: it goes first.
    if (record->kind == kJointRevolute || record->kind == kJointPrismatic) {
        for (b2Joint* j = world->GetJointList(); j != nullptr;) {
            // Read before anything is destroyed, because j may be gone by the end of the pass.
            b2Joint* next = j->GetNext();
            if (j->GetType() == e_gearJoint) {
                auto* gear = static_cast<b2GearJoint*>(j);
                if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) {
                    if (PhysicsJoint* g = PhysicsJoint_FindByJoint(j)) {
                        // The next joint may be the gear's own record's neighbour; restart the walk.
                        DeleteJoint(g->id);
                        // The recursive call has changed the list, so the saved pointer is dropped
                        // and the walk starts again from the head. It ends because each restart
                        // has one gear fewer.
                        next = world->GetJointList();
                    }
                }
            }
            j = next;
        }
    }
    // Frees the record, which is why the joint pointer was copied out at the top. Removing it
    // first means no record is left pointing at a destroyed joint.
    PhysicsJoint_Remove(id);
    world->DestroyJoint(joint);
    return true;
}

// Both objects must be non-null and have a body. An instance cannot be joined to itself, and
// bodies from another world are refused because a joint can only link bodies of the world that
// makes it.
bool CPhysicsWorld::CanJoin(CPhysicsObject* a, CPhysicsObject* b)
{
    return PhysicsCheck(a->body != b->body && a->body->GetWorld() == world.get() && b->body->GetWorld() == world.get(),
                        L"def->bodyA != def->bodyB");
}

namespace {

// Turns a refused creation into the -1 that scripts receive.
int32_t IdOf(const PhysicsJoint* record)
{
    return record != nullptr ? record->id : -1;
}

bool Finite(float v)
{
    return std::isfinite(v);
}

// A definition holding its two bodies and whether they collide with each other.
template <typename Def>
Def JointDef(CPhysicsObject* a, CPhysicsObject* b, bool collide)
{
    // The library's constructor sets the joint type and the defaults, so fields that a Create
    // method doesn't mention keep the library's values.
    Def d;
    d.bodyA = a->body;
    d.bodyB = b->body;
    d.collideConnected = collide;
    return d;
}

// The same, with each body held at a world point given in the bodies' own frames.
template <typename Def>
Def AnchoredJointDef(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 pointA, b2Vec2 pointB, bool collide)
{
    Def d = JointDef<Def>(a, b, collide);
    // Stored in the body's frame, so the anchor moves and turns with the body. For an unrotated
    // body at (2, 1), the world point (5, 1) becomes (3, 0).
    d.localAnchorA = a->body->GetLocalPoint(pointA);
    d.localAnchorB = b->body->GetLocalPoint(pointB);
    return d;
}

// A world direction in the first body's frame, of unit length.
b2Vec2 LocalAxis(CPhysicsObject* a, float axisX, float axisY)
{
    // Only the body's rotation is undone, not its position, as this is a direction. On an
    // unrotated body (3, 4) becomes (0.6, 0.8); a zero vector stays zero.
    b2Vec2 axis = a->body->GetLocalVector(b2Vec2(axisX, axisY));
    axis.Normalize();
    return axis;
}

// Runs before the joint is made, so a bad value leaves neither a joint nor a record behind. One
// message serves both values.
bool CheckSpring(float frequency, float dampingRatio)
{
    return PhysicsCheck(FiniteNonNegative(frequency) && FiniteNonNegative(dampingRatio),
                        L"b2IsValid(def->frequencyHz) && def->frequencyHz >= 0.0f");
}

// Gives a freshly made spring joint its frequency and damping ratio.
int32_t WithSpring(PhysicsJoint* r, float frequency, float dampingRatio)
{
    // The joint has to exist first, since ApplySpring reads its bodies and calls its setters. The
    // two values stay on the record because PhysicsJoint_GetValue reads them back from there.
    if (r == nullptr) return -1;
    r->frequency = frequency;
    r->dampingRatio = dampingRatio;
    ApplySpring(r);
    return r->id;
}

} // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                           bool collide)
{
    if (!CanJoin(a, b)) return -1;
    WakeBodies(a, b);
    auto d = AnchoredJointDef<b2DistanceJointDef>(a, b, Anchor(x1, y1), Anchor(x2, y2), collide);
    // Measured between converted points, so no further scaling is needed: anchors at (1, 1) and
    // (4, 5) give 5.
    d.length = b2Distance(Anchor(x1, y1), Anchor(x2, y2));
    // Equal limits make a rigid rod. Setting a frequency above 0 later opens them through
    // ApplySpring.
    d.minLength = d.maxLength = d.length;
    d.stiffness = 0.0f;
    d.damping = 0.0f;
    return IdOf(CreateJoint(d, kJointDistance));
}

// A rope is a library distance joint with its own kind, which is how the value codes tell it from
// a rod.
int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide)
{
    if (!CanJoin(a, b) || !PhysicsCheck(Finite(maxLength), L"b2IsValid(maxLength)")) return -1;
    WakeBodies(a, b);
    auto d = AnchoredJointDef<b2DistanceJointDef>(a, b, Anchor(x1, y1), Anchor(x2, y2), collide);
    d.maxLength = maxLength * scale;
    // With no minimum and the default stiffness of 0, the bodies move freely until the rope is
    // taut. At a scale of 0.05, a maximum of 200 is stored as 10.
    d.minLength = 0.0f;
    d.length = d.maxLength;
    return IdOf(CreateJoint(d, kJointRope));
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lowerAngle,
                                           float upperAngle, bool enableLimit, float maxMotorTorque, float motorSpeed,
                                           bool enableMotor, bool collide)
{
    // The comparison is also false when either limit is NaN, so such limits are refused too.
    if (!CanJoin(a, b) || !PhysicsCheck(lowerAngle <= upperAngle, L"lower <= upper")) return -1;
    WakeBodies(a, b);
    auto d = AnchoredJointDef<b2RevoluteJointDef>(a, b, Anchor(x, y), Anchor(x, y), collide);
    // Makes the present pose the zero of the joint angle, and the limits count from it. Bodies at
    // 30 and 75 degrees give a reference of 45 degrees.
    d.referenceAngle = b->body->GetAngle() - a->body->GetAngle();
    d.enableLimit = enableLimit;
    d.lowerAngle = lowerAngle;
    d.upperAngle = upperAngle;
    d.enableMotor = enableMotor;
    d.motorSpeed = motorSpeed;
    d.maxMotorTorque = maxMotorTorque;
    return IdOf(CreateJoint(d, kJointRevolute));
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                            float axisY, float lowerTranslation, float upperTranslation,
                                            bool enableLimit, float maxMotorForce, float motorSpeed, bool enableMotor,
                                            bool collide)
{
    if (!CanJoin(a, b) || !PhysicsCheck(lowerTranslation <= upperTranslation, L"lower <= upper")) return -1;
    WakeBodies(a, b);
    auto d = AnchoredJointDef<b2PrismaticJointDef>(a, b, Anchor(x, y), Anchor(x, y), collide);
    d.localAxisA = LocalAxis(a, axisX, axisY);
    d.referenceAngle = b->body->GetAngle() - a->body->GetAngle();
    // Travel is measured from the starting position along the axis. At a scale of 0.1, limits of
    // -10 and 40 become -1 and 4.
    d.lowerTranslation = lowerTranslation * scale;
    d.upperTranslation = upperTranslation * scale;
    d.enableLimit = enableLimit;
    d.maxMotorForce = maxMotorForce;
    d.motorSpeed = motorSpeed;
    d.enableMotor = enableMotor;
    return IdOf(CreateJoint(d, kJointPrismatic));
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundAX, float groundAY,
                                         float groundBX, float groundBY, float localAX, float localAY, float localBX,
                                         float localBY, float ratio, bool collide)
{
    // The library needs a nonzero ratio, and this also turns away negative values and NaN.
    if (!CanJoin(a, b) || !PhysicsCheck(ratio > b2_epsilon, L"ratio > b2_epsilon")) return -1;
    WakeBodies(a, b);
    auto d = JointDef<b2PulleyJointDef>(a, b, collide);
    d.groundAnchorA = Anchor(groundAX, groundAY);
    d.groundAnchorB = Anchor(groundBX, groundBY);
    d.localAnchorA.Set(localAX, localAY);
    d.localAnchorB.Set(localBX, localBY);
    // Taken from the bodies' present positions, so the local anchors must be set first. The pulley
    // holds lengthA + ratio * lengthB constant: with 3, 4 and a ratio of 2 the sum is 11, so
    // lengthening A to 5 shortens B to 3.
    d.lengthA = b2Distance(a->body->GetWorldPoint(d.localAnchorA), d.groundAnchorA);
    d.lengthB = b2Distance(b->body->GetWorldPoint(d.localAnchorB), d.groundAnchorB);
    d.ratio = ratio;
    return IdOf(CreateJoint(d, kJointPulley));
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool enableMotor, float maxMotorTorque, float motorSpeed,
                                        float frequency, float dampingRatio, bool collide)
{
    if (!CanJoin(a, b) || !CheckSpring(frequency, dampingRatio)) return -1;
    WakeBodies(a, b);
    auto d = AnchoredJointDef<b2WheelJointDef>(a, b, Anchor(x, y), Anchor(x, y), collide);
    d.localAxisA = LocalAxis(a, axisX, axisY);
    d.enableMotor = enableMotor;
    d.maxMotorTorque = maxMotorTorque;
    d.motorSpeed = motorSpeed;
    // The definition still has no stiffness at this point; WithSpring adds it once the joint
    // exists.
    return WithSpring(CreateJoint(d, kJointWheel), frequency, dampingRatio);
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                                       float frequency, float dampingRatio, bool collide)
{
    if (!CanJoin(a, b) || !CheckSpring(frequency, dampingRatio)) return -1;
    WakeBodies(a, b);
    auto d = AnchoredJointDef<b2WeldJointDef>(a, b, Anchor(x, y), Anchor(x, y), collide);
    // Converts degrees to radians and reverses the sign: 90 is stored as about -1.571. The angle
    // comes from the caller, not from the bodies' present pose as in the revolute joint.
    d.referenceAngle = -(referenceAngle * kPhysicsPi / 180.0f);
    return WithSpring(CreateJoint(d, kJointWeld), frequency, dampingRatio);
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide)
{
    // The checks stop at the first failure, so at most one is reported, and it happens before any
    // body is woken. Zero is accepted for both values.
    if (!CanJoin(a, b) ||
        !PhysicsCheck(FiniteNonNegative(maxForce), L"b2IsValid(force) && force >= 0.0f") ||
        !PhysicsCheck(FiniteNonNegative(maxTorque), L"b2IsValid(torque) && torque >= 0.0f"))
        return -1;
    WakeBodies(a, b);
    auto d = AnchoredJointDef<b2FrictionJointDef>(a, b, Anchor(x, y), Anchor(x, y), collide);
    d.maxForce = maxForce;
    d.maxTorque = maxTorque;
    return IdOf(CreateJoint(d, kJointFriction));
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, PhysicsJoint* joint1, PhysicsJoint* joint2,
                                       float ratio)
{
    const auto coupled = [](const PhysicsJoint* j) { return j->kind == kJointRevolute || j->kind == kJointPrismatic; };
    // Other kinds give -1 without any report. This guards the library, which can only couple
    // revolute and prismatic joints.
    if (!coupled(joint1) || !coupled(joint2)) return -1;
    if (!CanJoin(a, b) ||
        !PhysicsCheck(joint1 != joint2 && joint1->world == this && joint2->world == this, L"joint1 != joint2"))
        return -1;
    WakeBodies(a, b);
    auto d = JointDef<b2GearJointDef>(a, b, false);
    // The library gear keeps pointers to both joints, which is why DeleteJoint destroys it before
    // either of them. It holds coordinate1 + ratio * coordinate2 constant, so with a ratio of 2,
    // moving the second by 1 moves the first by -2.
    d.joint1 = joint1->joint;
    d.joint2 = joint2->joint;
    d.ratio = ratio;
    return IdOf(CreateJoint(d, kJointGear));
}

// Kinds without a motor are ignored, and their bodies are left asleep.
void PhysicsJoint_EnableMotor(PhysicsJoint* record, bool on)
{
    b2Joint* j = record->joint;
    switch (record->kind) {
    case kJointRevolute:
        WakeBodies(j);
        static_cast<b2RevoluteJoint*>(j)->EnableMotor(on);
        break;
    case kJointPrismatic:
        WakeBodies(j);
        static_cast<b2PrismaticJoint*>(j)->EnableMotor(on);
        break;
    case kJointWheel:
        WakeBodies(j);
        static_cast<b2WheelJoint*>(j)->EnableMotor(on);
        break;
    default:
        break;
    }
}

// The code chooses the quantity and the kind decides whether the joint has it. An unknown code or
// an unsuitable kind gives 0, so a caller cannot tell that from a real 0.
float PhysicsJoint_GetValue(PhysicsJoint* record, int32_t code)
{
    b2Joint* j = record->joint;
    const int32_t kind = record->kind;
    const float scale = WorldScale(record);
    // The reaction codes take the current room's step, the motor codes the joint's world's.
    const float dt = StepOf(record->world);
    const float currentDt = StepOf(PhysicsWorld_Current() != nullptr ? PhysicsWorld_Current() : record->world);
    // The library type is only taken once the kind is known.
    const auto revolute = [j] { return static_cast<b2RevoluteJoint*>(j); };
    const auto prismatic = [j] { return static_cast<b2PrismaticJoint*>(j); };
    const auto wheel = [j] { return static_cast<b2WheelJoint*>(j); };
    switch (code) {
    // Codes 0 to 3 are world positions of the anchors, divided by the scale.
    case 0: return j->GetAnchorA().x / scale;
    case 1: return j->GetAnchorA().y / scale;
    case 2: return j->GetAnchorB().x / scale;
    case 3: return j->GetAnchorB().y / scale;
    case 4: return j->GetReactionForce(currentDt).x;
    case 5: return j->GetReactionForce(currentDt).y;
    case 6: return j->GetReactionTorque(currentDt);
    case 7:
        if (kind == kJointRevolute) return revolute()->GetMotorSpeed();
        if (kind == kJointPrismatic) return prismatic()->GetMotorSpeed();
        if (kind == kJointWheel) return wheel()->GetMotorSpeed();
        return 0.0f;
    case 8:
        if (kind == kJointRevolute) return revolute()->GetJointAngle();
        if (kind == kJointWeld) return static_cast<b2WeldJoint*>(j)->GetReferenceAngle();
        return 0.0f;
    case 9:
        if (kind == kJointRevolute) return revolute()->GetMotorTorque(dt);
        if (kind == kJointWheel) return wheel()->GetMotorTorque(dt);
        return 0.0f;
    case 10:
        if (kind == kJointRevolute) return revolute()->GetMaxMotorTorque();
        if (kind == kJointWheel) return wheel()->GetMaxMotorTorque();
        return 0.0f;
    case 11:
        if (kind == kJointPrismatic) return prismatic()->GetJointTranslation() / scale;
        if (kind == kJointWheel) return wheel()->GetJointTranslation() / scale;
        return 0.0f;
    case 12:
        // The meaning depends on the kind: sliding speed along the axis for a prismatic joint,
        // spin for a wheel.
        if (kind == kJointPrismatic) return prismatic()->GetJointSpeed();
        if (kind == kJointWheel) return wheel()->GetJointAngularSpeed();
        return 0.0f;
    case 13: return kind == kJointPrismatic ? prismatic()->GetMotorForce(dt) : 0.0f;
    case 14: return kind == kJointPrismatic ? prismatic()->GetMaxMotorForce() : 0.0f;
    case 15:
        if (kind == kJointDistance) return static_cast<b2DistanceJoint*>(j)->GetLength() / scale;
        if (kind == kJointPulley) return static_cast<b2PulleyJoint*>(j)->GetLengthA() / scale;
        return 0.0f;
    case 16: return kind == kJointPulley ? static_cast<b2PulleyJoint*>(j)->GetLengthB() / scale : 0.0f;
    // Codes 17 and 18 come from the record, as the library joint holds only the stiffness and
    // damping derived from them.
    case 17: return kind == kJointDistance || kind == kJointWheel || kind == kJointWeld ? record->dampingRatio : 0.0f;
    case 18: return kind == kJointDistance || kind == kJointWheel || kind == kJointWeld ? record->frequency : 0.0f;
    // Undoes the conversion made in F_Revolute, so a stored 1.571 reads as about 90.
    case 19: return kind == kJointRevolute ? revolute()->GetLowerLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 20: return kind == kJointRevolute ? revolute()->GetUpperLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 21: return kind == kJointRevolute && revolute()->IsLimitEnabled() ? 1.0f : 0.0f;
    case 22: return kind == kJointRope ? static_cast<b2DistanceJoint*>(j)->GetMaxLength() / scale : 0.0f;
    case 23: return kind == kJointFriction ? static_cast<b2FrictionJoint*>(j)->GetMaxTorque() : 0.0f;
    case 24: return kind == kJointFriction ? static_cast<b2FrictionJoint*>(j)->GetMaxForce() : 0.0f;
    default: return 0.0f;
    }
}

// Uses the code numbers of PhysicsJoint_GetValue. Codes without a case here, such as the anchors
// and reactions, can be read but not written, and are ignored.
void PhysicsJoint_SetValue(PhysicsJoint* record, int32_t code, float value)
{
    b2Joint* j = record->joint;
    const int32_t kind = record->kind;
    const auto revolute = [j] { return static_cast<b2RevoluteJoint*>(j); };
    switch (code) {
    case 7:
        // The kind is tested before the bodies are woken, so a call that doesn't apply has no side
        // effect.
        if (kind != kJointRevolute && kind != kJointPrismatic && kind != kJointWheel) return;
        WakeBodies(j);
        if (kind == kJointRevolute) revolute()->SetMotorSpeed(value);
        else if (kind == kJointPrismatic) static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(value);
        else static_cast<b2WheelJoint*>(j)->SetMotorSpeed(value);
        return;
    case 10:
        if (kind != kJointRevolute && kind != kJointWheel) return;
        WakeBodies(j);
        if (kind == kJointRevolute) revolute()->SetMaxMotorTorque(value);
        else static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(value);
        return;
    case 14:
        if (kind != kJointPrismatic) return;
        WakeBodies(j);
        static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(value);
        return;
    case 15:
        if (kind != kJointDistance || !PhysicsCheck(std::isfinite(value), L"b2IsValid(length)")) return;
        static_cast<b2DistanceJoint*>(j)->SetLength(value);
        // A rod's limits are pinned to its old length, so a new length alone would not move them.
        // Going from 3 to 5, this pins both limits at 5.
        ApplySpring(record);
        return;
    case 17:
    case 18:
        if (kind != kJointDistance && kind != kJointWheel && kind != kJointWeld) return;
        // A refused value leaves the record as it was. An accepted one is stored first, because
        // ApplySpring works from both recorded values.
        if (!PhysicsCheck(FiniteNonNegative(value), L"b2IsValid(def->frequencyHz) && def->frequencyHz >= 0.0f")) return;
        (code == 17 ? record->dampingRatio : record->frequency) = value;
        ApplySpring(record);
        return;
    case 19:
    case 20: {
        if (kind != kJointRevolute) return;
        // The library takes the limits as a pair, so the one not being set is read back and passed
        // again.
        float lower = revolute()->GetLowerLimit();
        float upper = revolute()->GetUpperLimit();
        (code == 19 ? lower : upper) = value * kPhysicsPi / 180.0f;
        // Checked against the other limit as it stands, so order matters to the caller: to go from
        // 0..30 to 60..90 the upper limit must be set first, as a lower limit of 60 would be
        // refused.
        if (!PhysicsCheck(lower <= upper, L"lower <= upper")) return;
        revolute()->SetLimits(lower, upper);
        return;
    }
    case 21:
        // Any value above 0.5 switches the limit on; reading code 21 gives 1 or 0.
        if (kind == kJointRevolute) revolute()->EnableLimit(value > 0.5f);
        return;
    case 22:
        if (kind != kJointRope || !PhysicsCheck(std::isfinite(value), L"b2IsValid(maxLength)")) return;
        static_cast<b2DistanceJoint*>(j)->SetMaxLength(value);
        // Keeps the length equal to the maximum, as CreateRopeJoint set it up.
        static_cast<b2DistanceJoint*>(j)->SetLength(value);
        return;
    case 23:
        // The kind is tested first, so the assertion hook reports only values meant for a friction
        // joint.
        if (kind != kJointFriction || !PhysicsCheck(FiniteNonNegative(value), L"b2IsValid(torque) && torque >= 0.0f"))
            return;
        static_cast<b2FrictionJoint*>(j)->SetMaxTorque(value);
        return;
    case 24:
        if (kind != kJointFriction || !PhysicsCheck(FiniteNonNegative(value), L"b2IsValid(force) && force >= 0.0f"))
            return;
        static_cast<b2FrictionJoint*>(j)->SetMaxForce(value);
        return;
    default:
        return;
    }
}
