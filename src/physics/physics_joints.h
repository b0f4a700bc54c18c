// Joints between the bodies of two instances, addressed by joint ids from a
// global counter that starts at 1 and never reuses ids (across rooms too).
// The record keeps the engine's joint kind (a rope is the library's distance
// joint limited to a maximum length) and, for the spring joints, the
// frequency and damping ratio from which the library's stiffness and
// damping are derived.
//
// Joint kinds: 1 revolute, 2 prismatic, 3 distance, 4 pulley, 6 gear,
// 7 wheel, 8 weld, 9 friction, 10 rope.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

enum PhysicsJointKind : int32_t {
    kJointRevolute = 1,
    kJointPrismatic = 2,
    kJointDistance = 3,
    kJointPulley = 4,
    kJointGear = 6,
    kJointWheel = 7,
    kJointWeld = 8,
    kJointFriction = 9,
    kJointRope = 10,
};

struct PhysicsJoint {
    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    float frequency = 0.0f;
    float dampingRatio = 0.0f;
};

PhysicsJoint* PhysicsJoint_Find(int32_t id);
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// Enters a new record under the next joint id.
PhysicsJoint* PhysicsJoint_Add(CPhysicsWorld* world, b2Joint* joint, int32_t kind);
// Removes the record (the caller destroys the library joint).
void PhysicsJoint_Remove(int32_t id);

// Revolute, prismatic and wheel joints: wakes both bodies and switches the motor.
void PhysicsJoint_EnableMotor(PhysicsJoint* record, bool on);
// Value codes 0..24; a code that does not apply to the joint's kind reads 0 and writes nothing.
float PhysicsJoint_GetValue(PhysicsJoint* record, int32_t code);
void PhysicsJoint_SetValue(PhysicsJoint* record, int32_t code, float value);
