// What the phy_* instance variables need of the physics subsystem: an
// instance's body (in the world's units: metres, radians, seconds) and the
// running room's world (its scale in metres per pixel and the collision
// being reported). The physics subsystem installs the host; without it no
// instance has a body.
#pragma once

#include <cstdint>

class CInstance;

class PhysicsBodyAccess {
public:
    virtual ~PhysicsBodyAccess() = default;
    // 0 static, 1 kinematic, 2 dynamic.
    virtual int32_t Type() const = 0;
    virtual bool IsAwake() const = 0;
    virtual bool IsBullet() const = 0;
    virtual bool IsFixedRotation() const = 0;
    virtual bool IsActive() const = 0;
    virtual void Position(float* x, float* y) const = 0;
    // The position before the last world step.
    virtual void PreviousPosition(float* x, float* y) const = 0;
    virtual float Angle() const = 0;
    virtual void WorldCenter(float* x, float* y) const = 0;
    virtual void LocalCenter(float* x, float* y) const = 0;
    virtual void LinearVelocity(float* x, float* y) const = 0;
    virtual float AngularVelocity() const = 0;
    virtual float Mass() const = 0;
    // Rotational inertia about the centre of mass.
    virtual float Inertia() const = 0;
    virtual float LinearDamping() const = 0;
    virtual float AngularDamping() const = 0;

    virtual void SetTransform(float x, float y, float angle) = 0;
    // Sets the awake flag and, when the body slept, resets its sleep time.
    virtual void Wake() = 0;
    virtual void SetAngularVelocity(float radiansPerSecond) = 0;
    // Moves the body and wakes it.
    virtual void SetPosition(float x, float y) = 0;
    // Sets the velocity, waking the body when it is not zero.
    virtual void SetLinearVelocity(float x, float y) = 0;
    virtual void SetLinearDamping(float damping) = 0;
    virtual void SetAngularDamping(float damping) = 0;
    virtual void SetBullet(bool on) = 0;
    virtual void SetFixedRotation(bool on) = 0;
    virtual void ResetMassData() = 0;
    // Creates or destroys the broad-phase proxies (and the body's contacts).
    virtual void SetActive(bool on) = 0;
};

struct PhysicsVariableHost {
    PhysicsBodyAccess* (*body)(CInstance* instance) = nullptr;
    bool (*roomExists)() = nullptr;
    // False when the running room has no physics world; else its scale.
    bool (*world)(float* metresPerPixel) = nullptr;
    // Steps per second: the game's frame rate in frames-per-second mode, else the room speed.
    double (*stepsPerSecond)() = nullptr;
    // The collision being reported to the instance: its total point count
    // (0 when the instance is not a party), point n in pixels, and the normal
    // of the manifold that holds point n; false when there is none.
    int32_t (*collisionPointCount)(CInstance* instance) = nullptr;
    bool (*collisionPoint)(CInstance* instance, int32_t n, float* x, float* y) = nullptr;
    bool (*collisionNormal)(CInstance* instance, int32_t n, float* x, float* y) = nullptr;
};
void PhysicsVariableHost_Set(const PhysicsVariableHost& host);
// The instance's body; null without one (or without the host).
PhysicsBodyAccess* PhysicsVariableHost_Body(CInstance* instance);
// The phy_* block of the instance built-ins, in order.
void RegisterPhysicsVariables();
// A body angle in degrees.
float PhysicsBody_Degrees(float radians);
// The rotational inertia about the body's origin (phy_inertia).
float PhysicsBody_InertiaAboutOrigin(const PhysicsBodyAccess& body);
