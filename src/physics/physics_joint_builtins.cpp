// The physics joint built-ins: nine builders and the operations on joints
// by joint id.
#include <cstdio>

#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/object.h"
#include "object/object_table.h"
#include "physics/physics_builtin_support.h"
#include "physics/physics_joints.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

using R = RValue;
using I = CInstance;

constexpr const char* kNoJointText = "A joint does not exist";

// -1 self, -2 other (when it is an instance), 100000 and above an instance
// id, else the first instance of that object.
CInstance* ResolvePhysicsInstance(int32_t value, I* self, I* other)
{
    // The object lookup comes last, so special and instance values never reach the table. For
    // example, 100003 is looked up as an instance id, while 12 is taken as an object index.
    if (value == -1) return Instance_Of(self);
    if (value == -2) return Instance_Of(other);
    if (value >= 100000) return InstanceIdMap_Find(value);
    const CObject* object = ObjectTable_Find(value);
    // An unknown object and an object without instances both give null, which ResolvePair reports
    // as an instance that cannot be found.
    return object != nullptr && object->m_instances.first != nullptr ? object->m_instances.first->item : nullptr;
}

// Steps 1 to 4 of every builder: both instances and their physics objects.
bool ResolvePair(R& result, I* self, I* other, R* args, const char* missingBodyText, CPhysicsObject** a,
                 CPhysicsObject** b)
{
    // Written before anything can fail, so every early return leaves the script with -1, the same
    // value the world's Create methods give on failure.
    PhysicsResult(result, -1);
    // Arguments 0 and 1 are resolved in order, and a missing first instance ends the call before
    // the second is looked at.
    for (int index = 0; index < 2; ++index) {
        const int32_t value = HVGetInt32(args, index);
        CInstance* instance = ResolvePhysicsInstance(value, self, other);
        if (instance == nullptr) {
            char text[256];
            std::snprintf(text, sizeof text, "Unable to find instance: %d", value);
            RaiseRuntimeError("%s", text);
            return false;
        }
        (index == 0 ? *a : *b) = PhysicsObject_Of(instance);
    }
    // Tested after the loop, so a missing instance is reported ahead of a missing body. When no
    // world is current, the message names the missing world instead of the missing body.
    if (*a == nullptr || *b == nullptr) {
        RaiseRuntimeError("%s", PhysicsWorld_Current() != nullptr ? missingBodyText : kNoWorldText);
        return false;
    }
    return true;
}

// The opening shared by the builders that need only two bodies and a world. The three pointers may
// be used only after Ready has returned true; the builder must return at once otherwise, as the
// result already holds -1.
struct Builder {
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
    CPhysicsWorld* w = nullptr;

    bool Ready(R& result, I* self, I* other, R* args, const char* text)
    {
        if (!ResolvePair(result, self, other, args, text, &a, &b)) return false;
        // The world comes from this call and not from the bodies, so CanJoin must still check
        // later that both bodies live in it.
        w = PhysicsWorldOrRaise();
        return w != nullptr;
    }
};

constexpr const char* kPulleyText =
    "physics_joint_pulley_create: An instance does not have an associated physics representation";

// The index is the script argument's position, counted from 0. The builders' own values start at
// 2, after the two instances.
float F(R* args, int i)
{
    return HVGetFloat(args, i);
}

bool B(R* args, int i)
{
    return HVGetBool(args, i);
}

void F_Distance(R& result, I* self, I* other, int, R* args)
{
    Builder j;
    if (!j.Ready(result, self, other, args,
                 "physics_joint_distance_create: An instance does not have an associated physics representation"))
        return;
    PhysicsResult(result, j.w->CreateDistanceJoint(j.a, j.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6)));
}

// Argument 6 is the maximum length before scaling; CreateRopeJoint multiplies it by the world's
// scale.
void F_Rope(R& result, I* self, I* other, int, R* args)
{
    Builder j;
    if (!j.Ready(result, self, other, args,
                 "physics_rope_distance_create: An instance does not have an associated physics representation"))
        return;
    PhysicsResult(result, j.w->CreateRopeJoint(j.a, j.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                               B(args, 7)));
}

void F_Revolute(R& result, I* self, I* other, int, R* args)
{
    Builder j;
    if (!j.Ready(result, self, other, args,
                 "physics_joint_revolute_create: An instance does not have an associated physics representation"))
        return;
    // CreateRevoluteJoint stores its limits as given, in radians, so degrees are converted here:
    // 90 becomes about 1.571. PhysicsJoint_GetValue turns them back into degrees for codes 19 and
    // 20.
    const float lower = F(args, 4) * kPhysicsPi / 180.0f;
    const float upper = F(args, 5) * kPhysicsPi / 180.0f;
    PhysicsResult(result, j.w->CreateRevoluteJoint(j.a, j.b, F(args, 2), F(args, 3), lower, upper, B(args, 6),
                                                   F(args, 7), F(args, 8), B(args, 9), B(args, 10)));
}

// Arguments 2 and 3 are the anchor, 4 and 5 the axis, and 6 and 7 the travel limits, which the
// world scales. The motor flag (11) follows the force and speed it switches on.
void F_Prismatic(R& result, I* self, I* other, int, R* args)
{
    Builder j;
    if (!j.Ready(result, self, other, args,
                 "physics_joint_prismatic_create: An instance does not have an associated physics representation"))
        return;
    PhysicsResult(result, j.w->CreatePrismaticJoint(j.a, j.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                                    F(args, 7), B(args, 8), F(args, 9), F(args, 10), B(args, 11),
                                                    B(args, 12)));
}

void F_Pulley(R& result, I* self, I* other, int, R* args)
{
    Builder j;
    if (!j.Ready(result, self, other, args, kPulleyText)) return;
    PhysicsResult(result, j.w->CreatePulleyJoint(j.a, j.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                                 F(args, 7), F(args, 8), F(args, 9), F(args, 10), B(args, 11)));
}

// The motor flag (6) comes before its torque (7) and speed (8), the reverse of the revolute and
// prismatic builders. Keep this order in step with CreateWheelJoint, since neighbouring floats can
// be swapped without a compile error.
void F_Wheel(R& result, I* self, I* other, int, R* args)
{
    Builder j;
    if (!j.Ready(result, self, other, args, kPulleyText)) return;
    PhysicsResult(result, j.w->CreateWheelJoint(j.a, j.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6),
                                                F(args, 7), F(args, 8), F(args, 9), F(args, 10), B(args, 11)));
}

// Argument 4 is an angle in degrees and is passed on unchanged, because CreateWeldJoint does the
// conversion itself.
void F_Weld(R& result, I* self, I* other, int, R* args)
{
    Builder j;
    if (!j.Ready(result, self, other, args, kPulleyText)) return;
    PhysicsResult(result, j.w->CreateWeldJoint(j.a, j.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                               B(args, 7)));
}

void F_Friction(R& result, I* self, I* other, int, R* args)
{
    Builder j;
    if (!j.Ready(result, self, other, args, kPulleyText)) return;
    PhysicsResult(result,
                  j.w->CreateFrictionJoint(j.a, j.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6)));
}

// Looks up the two joints between the steps that Builder::Ready runs together, so a missing joint
// is reported before the world is asked for. There is no collide argument: CreateGearJoint sets
// that flag to false itself.
void F_Gear(R& result, I* self, I* other, int, R* args)
{
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
    if (!ResolvePair(result, self, other, args,
                     "physics_joint_gear_create: An instance does not have an associated physics representation", &a,
                     &b))
        return;
    PhysicsJoint* joint1 = PhysicsJoint_Find(HVGetInt32(args, 2));
    PhysicsJoint* joint2 = PhysicsJoint_Find(HVGetInt32(args, 3));
    if (joint1 == nullptr || joint2 == nullptr) {
        RaiseRuntimeError("%s", kNoJointText);
        return;
    }
    CPhysicsWorld* w = PhysicsWorldOrRaise();
    if (w == nullptr) return;
    PhysicsResult(result, w->CreateGearJoint(a, b, joint1, joint2, F(args, 4)));
}

// Reads the joint id from argument 0. A null return means the error has already been raised, so
// callers only have to stop.
PhysicsJoint* JointOrRaise(R* args)
{
    PhysicsJoint* j = PhysicsJoint_Find(HVGetInt32(args, 0));
    if (j == nullptr) RaiseRuntimeError("%s", kNoJointText);
    return j;
}

void F_EnableMotor(R&, I*, I*, int, R* args)
{
    if (PhysicsJoint* j = JointOrRaise(args)) PhysicsJoint_EnableMotor(j, B(args, 1));
}

void F_GetValue(R& result, I*, I*, int, R* args)
{
    // Set first so that an unknown joint reads as 0; a found joint overwrites it.
    PhysicsResult(result, 0);
    if (PhysicsJoint* j = JointOrRaise(args)) PhysicsResult(result, PhysicsJoint_GetValue(j, HVGetInt32(args, 1)));
}

void F_SetValue(R&, I*, I*, int, R* args)
{
    PhysicsJoint* j = JointOrRaise(args);
    if (j == nullptr) return;
    const int32_t code = HVGetInt32(args, 1);
    PhysicsJoint_SetValue(j, code, F(args, 2));
}

// A world must be current for the call to go ahead, even though the deletion runs in the joint's
// own world. An unknown joint id is ignored without an error, unlike in the other operations by
// id.
void F_Delete(R&, I*, I*, int, R* args)
{
    CPhysicsWorld* w = PhysicsWorldOrRaise();
    if (w == nullptr) return;
    // The joint is destroyed in the world that holds it.
    if (PhysicsJoint* j = PhysicsJoint_Find(HVGetInt32(args, 0))) j->world->DeleteJoint(j->id);
}

template <TRoutine Fn, int N>
constexpr BuiltinEntry Row(const char* name)
{
    // N feeds both the guard and the table entry, so the two argument counts cannot drift apart.
    return {name, PhysicsGuarded<Fn, N>, N};
}

// Each count must be one more than the highest argument index its function reads: F_Prismatic
// reads up to args[12], hence 13. Change both together when a parameter is added.
const BuiltinEntry kJointBuiltins[] = {
    Row<F_Distance, 7>("physics_joint_distance_create"),
    Row<F_Rope, 8>("physics_joint_rope_create"),
    Row<F_Revolute, 11>("physics_joint_revolute_create"),
    Row<F_Prismatic, 13>("physics_joint_prismatic_create"),
    Row<F_Pulley, 12>("physics_joint_pulley_create"),
    Row<F_Wheel, 12>("physics_joint_wheel_create"),
    Row<F_Gear, 5>("physics_joint_gear_create"),
    Row<F_Weld, 8>("physics_joint_weld_create"),
    Row<F_Friction, 7>("physics_joint_friction_create"),
    Row<F_EnableMotor, 2>("physics_joint_enable_motor"),
    Row<F_GetValue, 2>("physics_joint_get_value"),
    Row<F_SetValue, 3>("physics_joint_set_value"),
    Row<F_Delete, 1>("physics_joint_delete"),
};

} // namespace

void AddPhysicsJointFunctions()
{
    AddBuiltinFunctions(kJointBuiltins);
}
