// CPhysicsObject: an instance's link to physics, made by the instance's
// first fixture bind and living until the instance is destroyed (or its
// world goes). It holds the instance's body (whose user data is the
// instance), the offset at which the instance is drawn from the body, the
// body position before the frame's step, the collision category of the
// first bind and the bound fixtures by bound-fixture id (per object, from 0).
//
// Positions are in metres; the body operations end by waking the body.
// Forces, impulses and mass data act on dynamic bodies only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <vector>

#include "physics/physics_variables.h"

class CInstance;
class CPhysicsObject;

// The phy_* variables' view of a body.
class PhysicsBodyView final : public PhysicsBodyAccess {
public:
    explicit PhysicsBodyView(CPhysicsObject* owner) : owner_(owner) {}
    int32_t Type() const override;
    bool IsAwake() const override;
    bool IsBullet() const override;
    bool IsFixedRotation() const override;
    bool IsActive() const override;
    void Position(float* x, float* y) const override;
    void PreviousPosition(float* x, float* y) const override;
    float Angle() const override;
    void WorldCenter(float* x, float* y) const override;
    void LocalCenter(float* x, float* y) const override;
    void LinearVelocity(float* x, float* y) const override;
    float AngularVelocity() const override;
    float Mass() const override;
    float Inertia() const override;
    float LinearDamping() const override;
    float AngularDamping() const override;
    void SetTransform(float x, float y, float angle) override;
    void Wake() override;
    void SetAngularVelocity(float radiansPerSecond) override;
    void SetPosition(float x, float y) override;
    void SetLinearVelocity(float x, float y) override;
    void SetLinearDamping(float damping) override;
    void SetAngularDamping(float damping) override;
    void SetBullet(bool on) override;
    void SetFixedRotation(bool on) override;
    void ResetMassData() override;
    void SetActive(bool on) override;

private:
    CPhysicsObject* owner_;
};

class CPhysicsObject {
public:
    CPhysicsObject(b2Body* body, int32_t categorySlot, float offsetX, float offsetY);
    // Deletes the joints of the body and destroys the body in its world.
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // Takes the next bound-fixture id (always) and enters the fixture under
    // it when it belongs to the body.
    int32_t AddFixture(b2Fixture* fixture);
    // False when the id is not held; otherwise destroys the fixture (unless
    // the world is stepping) and forgets the id.
    bool RemoveFixture(int32_t id);
    b2Fixture* FindFixture(int32_t id) const;

    float GetFixtureFriction(int32_t id) const;
    float GetFixtureDensity(int32_t id) const;
    float GetFixtureRestitution(int32_t id) const;
    void SetFixtureFriction(int32_t id, float value);
    void SetFixtureDensity(int32_t id, float value);
    void SetFixtureRestitution(int32_t id, float value);

    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetMassProperties(float mass, float centreX, float centreY, float inertia);
    void Wake();

    b2Body* body;
    float offsetX;
    float offsetY;
    float previousX;
    float previousY;
    int32_t categorySlot;
    int32_t nextFixtureId = 0;
    std::map<int32_t, b2Fixture*> fixtures;
    PhysicsBodyView view{this};
};

// The physics object of an instance, null when it has none.
CPhysicsObject* PhysicsObject_Of(const CInstance* instance);
void PhysicsObject_Attach(CInstance* instance, CPhysicsObject* object);
// Destroys the instance's physics object (its joints and body with it) and clears the link.
void PhysicsObject_Release(CInstance* instance);
// The instances that have a physics object, in no particular order (a copy,
// so the caller may release objects while it walks it).
std::vector<CInstance*> PhysicsObject_Instances();

// Installs the phy_* variables' host (bodies, the current world, collisions).
void PhysicsVariables_Install();
