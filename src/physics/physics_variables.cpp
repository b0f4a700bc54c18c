// The phy_* instance variables: an instance's physics body in game units
// (pixels, degrees, per second or per step). Getters give undefined without
// a body (and, for the world-relative ones, without a room or world).
#include "physics/physics_variables.h"

#include <cmath>

#include "object/instance.h"
#include "object/object.h"
#include "value/runtime_error.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

// Hooks into the running game, replaced as a whole by PhysicsVariableHost_Set. A hook may be null,
// so each use tests it first.
PhysicsVariableHost g_Host;

constexpr float kPiF = 3.14159274f;

float ToRadians(float degrees)
{
    return degrees * kPiF / 180.0f;
}

PhysicsBodyAccess* Body(CInstance* self)
{
    return PhysicsVariableHost_Body(self);
}

bool RoomExists()
{
    return g_Host.roomExists != nullptr && g_Host.roomExists();
}

// True only when a room exists and the host reports a world; the scale is meaningful only then, as
// metres per pixel.
bool World(float* scale)
{
    return RoomExists() && g_Host.world != nullptr && g_Host.world(scale);
}

// Falls back to 30 without a hook or for a rate that is not positive, so callers can divide by the
// result.
double StepsPerSecond()
{
    const double steps = g_Host.stepsPerSecond != nullptr ? g_Host.stepsPerSecond() : 30.0;
    return steps > 0 ? steps : 30.0;
}

bool Undefined(RValue* r)
{
    InitUndefined(*r);
    return true;
}

// The body for a setter; raises the message when the instance has none.
PhysicsBodyAccess* BodyForWrite(CInstance* self)
{
    // Callers must still test for null, since raising the message does not replace the return
    // value.
    PhysicsBodyAccess* body = Body(self);
    if (body == nullptr) {
        const char* name = self->i_object != nullptr && self->i_object->m_pName != nullptr ? self->i_object->m_pName : "";
        RaiseRuntimeError("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                          name);
    }
    return body;
}

// For world-relative setters: 1 write with scale, 0 ignored (no room), -1 failed.
int WorldForWrite(float* scale)
{
    // Without a room the write is dropped quietly, while a room without a world is an error;
    // callers turn 0 into success and -1 into failure.
    if (!RoomExists()) return 0;
    if (g_Host.world == nullptr || !g_Host.world(scale)) {
        RaiseRuntimeError("Can not set any physics properties as physics has not been in this room.");
        return -1;
    }
    return 1;
}

// ---- Getters ----

bool GV_PhyRotation(CInstance* self, int32_t, RValue* r)
{
    // Angles need no scale, so the rotation can be read without a world.
    PhysicsBodyAccess* b = Body(self);
    return b == nullptr ? Undefined(r) : VarSetReal(r, PhysicsBody_Degrees(b->Angle()));
}

bool GV_PhyAngularVelocity(CInstance* self, int32_t, RValue* r)
{
    PhysicsBodyAccess* b = Body(self);
    return b == nullptr ? Undefined(r) : VarSetReal(r, PhysicsBody_Degrees(b->AngularVelocity()));
}

// A world-relative vector of the body read in pixels (times `perStep`).
template <int Axis, void (PhysicsBodyAccess::*Read)(float*, float*) const, bool PerStep = false>
bool GetWorldVector(CInstance* self, int32_t, RValue* r)
{
    PhysicsBodyAccess* b = Body(self);
    float scale = 0;
    if (b == nullptr || !World(&scale)) return Undefined(r);
    float x = 0, y = 0;
    (b->*Read)(&x, &y);
    // Metres to pixels: 3.2 at scale 0.1 is 32. The per-step form divides once more: 60 pixels a
    // second at 30 steps is 2.
    const float v = (Axis == 0 ? x : y) / scale;
    return VarSetReal(r, PerStep ? v / StepsPerSecond() : v);
}

// Length of the per-step velocity. A velocity of 3 and 4 metres a second at scale 0.1 and 10 steps
// a second gives 3 and 4 pixels, so 5.
bool GV_PhySpeed(CInstance* self, int32_t, RValue* r)
{
    PhysicsBodyAccess* b = Body(self);
    float scale = 0;
    if (b == nullptr || !World(&scale)) return Undefined(r);
    float x = 0, y = 0;
    b->LinearVelocity(&x, &y);
    const float steps = static_cast<float>(StepsPerSecond());
    const float sx = x / scale / steps;
    const float sy = y / scale / steps;
    return VarSetReal(r, std::sqrt(sx * sx + sy * sy));
}

template <float (PhysicsBodyAccess::*Read)() const>
bool GetBodyValue(CInstance* self, int32_t, RValue* r)
{
    // The value is passed on in the body's own units, with no pixel scale.
    PhysicsBodyAccess* b = Body(self);
    return b == nullptr ? Undefined(r) : VarSetReal(r, (b->*Read)());
}

bool GV_PhyInertia(CInstance* self, int32_t, RValue* r)
{
    PhysicsBodyAccess* b = Body(self);
    if (b == nullptr) return Undefined(r);
    return VarSetReal(r, PhysicsBody_InertiaAboutOrigin(*b));
}

template <bool (PhysicsBodyAccess::*Read)() const, bool Invert = false>
bool GetBodyFlag(CInstance* self, int32_t, RValue* r)
{
    PhysicsBodyAccess* b = Body(self);
    // Invert swaps the answer: phy_sleeping reads IsAwake, so an awake body gives 0.
    return b == nullptr ? Undefined(r) : VarSetReal(r, ((b->*Read)() != Invert) ? 1.0 : 0.0);
}

template <int32_t Type>
bool GetBodyType(CInstance* self, int32_t, RValue* r)
{
    PhysicsBodyAccess* b = Body(self);
    // Type follows Box2D's numbering, where 1 is kinematic and 2 is dynamic.
    return b == nullptr ? Undefined(r) : VarSetReal(r, b->Type() == Type ? 1.0 : 0.0);
}

bool GV_PhyCollisionPoints(CInstance* self, int32_t, RValue* r)
{
    float scale = 0;
    if (Body(self) == nullptr || !World(&scale)) return Undefined(r);
    return VarSetReal(r, g_Host.collisionPointCount != nullptr ? g_Host.collisionPointCount(self) : 0);
}

// One axis of contact n of the instance (a collision point or normal, read
// through the host's query); name is the variable's, for the index error.
bool GetContactAxis(CInstance* self, int32_t n, RValue* r, int axis, const char* name,
                    bool (*query)(CInstance* instance, int32_t n, float* x, float* y))
{
    // These tests come before the index check, so a negative index raises an error only when there
    // is a body and a room.
    if (Body(self) == nullptr || !RoomExists()) return Undefined(r);
    if (n < 0) {
        RaiseRuntimeError("Invalid index passed to %s %d", name, n);
        return false;
    }
    float scale = 0;
    // The scale is read only to establish that a world exists; the host's numbers are stored
    // without conversion.
    if (!World(&scale)) return Undefined(r);
    float x = 0, y = 0;
    // When the query returns false, r keeps what it held and the read still reports success.
    if (query != nullptr && query(self, n, &x, &y)) VarSetReal(r, axis == 0 ? x : y);
    return true;
}

template <int Axis>
bool GetCollisionPoint(CInstance* self, int32_t n, RValue* r)
{
    // The hook is fetched at each read, so a host set later takes effect; a null one is handled in
    // GetContactAxis.
    return GetContactAxis(self, n, r, Axis, Axis == 0 ? "phy_collision_x" : "phy_collision_y", g_Host.collisionPoint);
}

template <int Axis>
bool GetCollisionNormal(CInstance* self, int32_t n, RValue* r)
{
    return GetContactAxis(self, n, r, Axis, Axis == 0 ? "phy_col_normal_x" : "phy_col_normal_y", g_Host.collisionNormal);
}

// ---- Setters ----

bool SV_PhyRotation(CInstance* self, int32_t, RValue* value)
{
    const float degrees = static_cast<float>(VarNumber(value));
    PhysicsBodyAccess* b = BodyForWrite(self);
    if (b == nullptr) return false;
    float x = 0, y = 0;
    // SetTransform takes position and angle together, so the present position is passed back
    // unchanged.
    b->Position(&x, &y);
    b->SetTransform(x, y, ToRadians(degrees));
    b->Wake();
    return true;
}

bool SV_PhyAngularVelocity(CInstance* self, int32_t, RValue* value)
{
    const float degrees = static_cast<float>(VarNumber(value));
    PhysicsBodyAccess* b = BodyForWrite(self);
    if (b == nullptr) return false;
    // A static body (type 0) gets no angular velocity, yet it is still woken and the write
    // succeeds.
    if (b->Type() != 0) b->SetAngularVelocity(ToRadians(degrees));
    b->Wake();
    return true;
}

template <int Axis>
bool SetPhyPosition(CInstance* self, int32_t, RValue* value)
{
    const float v = static_cast<float>(VarNumber(value));
    PhysicsBodyAccess* b = BodyForWrite(self);
    if (b == nullptr) return false;
    float scale = 0;
    const int world = WorldForWrite(&scale);
    if (world <= 0) return world == 0;
    float x = 0, y = 0;
    b->Position(&x, &y);
    // Only one axis is written, so the other goes back as it was read: x = 32 at scale 0.1 stores
    // 3.2 and keeps y.
    if (Axis == 0) b->SetPosition(v * scale, y);
    else b->SetPosition(x, v * scale);
    return true;
}

template <int Axis, bool PerStep>
bool SetPhyVelocity(CInstance* self, int32_t, RValue* value)
{
    const float v = static_cast<float>(VarNumber(value));
    PhysicsBodyAccess* b = BodyForWrite(self);
    if (b == nullptr) return false;
    float scale = 0;
    const int world = WorldForWrite(&scale);
    if (world <= 0) return world == 0;
    float x = 0, y = 0;
    b->LinearVelocity(&x, &y);
    // Inverse of GetWorldVector: 2 pixels a step at scale 0.1 and 30 steps a second is 2 * 0.1 *
    // 30 = 6 metres a second.
    const float metres = PerStep ? v * scale * static_cast<float>(StepsPerSecond()) : v * scale;
    if (Axis == 0) b->SetLinearVelocity(metres, y);
    else b->SetLinearVelocity(x, metres);
    return true;
}

template <void (PhysicsBodyAccess::*Write)(float)>
bool SetBodyValue(CInstance* self, int32_t, RValue* value)
{
    const float v = static_cast<float>(VarNumber(value));
    PhysicsBodyAccess* b = BodyForWrite(self);
    if (b == nullptr) return false;
    (b->*Write)(v);
    return true;
}

bool SV_PhyBullet(CInstance* self, int32_t, RValue* value)
{
    // Anything above 0.5 counts as true, so 0.5 itself is false.
    const bool on = VarNumber(value) > 0.5;
    PhysicsBodyAccess* b = BodyForWrite(self);
    if (b == nullptr) return false;
    b->SetBullet(on);
    return true;
}

bool SV_PhyFixedRotation(CInstance* self, int32_t, RValue* value)
{
    const bool on = VarNumber(value) > 0.5;
    PhysicsBodyAccess* b = BodyForWrite(self);
    if (b == nullptr) return false;
    // Acts only on a change, so writing the same value again does not stop a spinning body. The
    // mass data is reset last because the rotational inertia depends on the new setting.
    if (on != b->IsFixedRotation()) {
        b->SetAngularVelocity(0.0f);
        b->SetFixedRotation(on);
        b->ResetMassData();
    }
    return true;
}

bool SV_PhyActive(CInstance* self, int32_t, RValue* value)
{
    const bool on = VarNumber(value) > 0.5;
    PhysicsBodyAccess* b = BodyForWrite(self);
    if (b == nullptr) return false;
    // Skips the call when nothing changes, so the body is not switched again.
    if (on != b->IsActive()) b->SetActive(on);
    return true;
}

} // namespace

// Null when no body hook is set or the hook returns none; the getters and setters above all reach
// the body through this lookup.
PhysicsBodyAccess* PhysicsVariableHost_Body(CInstance* instance)
{
    return g_Host.body != nullptr ? g_Host.body(instance) : nullptr;
}

float PhysicsBody_Degrees(float radians)
{
    // Uses the same constant as ToRadians, so a rotation written and read back agrees up to
    // rounding.
    return radians * 180.0f / kPiF;
}

// Adds mass times the squared distance from the origin to the centre of mass, the parallel axis
// rule: inertia 2, mass 3 and centre (1, 2) give 2 + 3 * 5 = 17.
float PhysicsBody_InertiaAboutOrigin(const PhysicsBodyAccess& body)
{
    float cx = 0, cy = 0;
    body.LocalCenter(&cx, &cy);
    return body.Inertia() + body.Mass() * (cx * cx + cy * cy);
}

// Copies the table, so later changes to the caller's struct have no effect.
void PhysicsVariableHost_Set(const PhysicsVariableHost& host)
{
    g_Host = host;
}

// Each row pairs a getter with a setter; nullptr marks a variable that has no write function. The
// template arguments of both must agree in axis and per-step choice, or a value would not read
// back as written.
void RegisterPhysicsVariables()
{
    using B = PhysicsBodyAccess;
    AddBuiltinVariable("phy_rotation", GV_PhyRotation, SV_PhyRotation);
    AddBuiltinVariable("phy_position_x", GetWorldVector<0, &B::Position>, SetPhyPosition<0>);
    AddBuiltinVariable("phy_position_y", GetWorldVector<1, &B::Position>, SetPhyPosition<1>);
    AddBuiltinVariable("phy_angular_velocity", GV_PhyAngularVelocity, SV_PhyAngularVelocity);
    AddBuiltinVariable("phy_linear_velocity_x", GetWorldVector<0, &B::LinearVelocity>, SetPhyVelocity<0, false>);
    AddBuiltinVariable("phy_linear_velocity_y", GetWorldVector<1, &B::LinearVelocity>, SetPhyVelocity<1, false>);
    AddBuiltinVariable("phy_speed_x", GetWorldVector<0, &B::LinearVelocity, true>, SetPhyVelocity<0, true>);
    AddBuiltinVariable("phy_speed_y", GetWorldVector<1, &B::LinearVelocity, true>, SetPhyVelocity<1, true>);
    AddBuiltinVariable("phy_angular_damping", GetBodyValue<&B::AngularDamping>, SetBodyValue<&B::SetAngularDamping>);
    AddBuiltinVariable("phy_linear_damping", GetBodyValue<&B::LinearDamping>, SetBodyValue<&B::SetLinearDamping>);
    AddBuiltinVariable("phy_bullet", GetBodyFlag<&B::IsBullet>, SV_PhyBullet);
    AddBuiltinVariable("phy_fixed_rotation", GetBodyFlag<&B::IsFixedRotation>, SV_PhyFixedRotation);
    AddBuiltinVariable("phy_active", GetBodyFlag<&B::IsActive>, SV_PhyActive);
    AddBuiltinVariable("phy_mass", GetBodyValue<&B::Mass>, nullptr);
    AddBuiltinVariable("phy_inertia", GV_PhyInertia, nullptr);
    AddBuiltinVariable("phy_com_x", GetWorldVector<0, &B::WorldCenter>, nullptr);
    AddBuiltinVariable("phy_com_y", GetWorldVector<1, &B::WorldCenter>, nullptr);
    AddBuiltinVariable("phy_speed", GV_PhySpeed, nullptr);
    AddBuiltinVariable("phy_dynamic", GetBodyType<2>, nullptr);
    AddBuiltinVariable("phy_kinematic", GetBodyType<1>, nullptr);
    AddBuiltinVariable("phy_sleeping", GetBodyFlag<&B::IsAwake, true>, nullptr);
    AddBuiltinVariable("phy_position_xprevious", GetWorldVector<0, &B::PreviousPosition>, nullptr);
    AddBuiltinVariable("phy_position_yprevious", GetWorldVector<1, &B::PreviousPosition>, nullptr);
    AddBuiltinVariable("phy_collision_points", GV_PhyCollisionPoints, nullptr);
    AddBuiltinVariable("phy_collision_x", GetCollisionPoint<0>, nullptr);
    AddBuiltinVariable("phy_collision_y", GetCollisionPoint<1>, nullptr);
    AddBuiltinVariable("phy_col_normal_x", GetCollisionNormal<0>, nullptr);
    AddBuiltinVariable("phy_col_normal_y", GetCollisionNormal<1>, nullptr);
}
