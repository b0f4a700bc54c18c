// CPhysicsWorld: the physics world of a room. It wraps one library world
// and adds the engine's units (scale metres per pixel; room y down, the
// instance's image_angle the negative of the body angle in degrees), the
// steps per second, the per-frame update that steps the world, copies the
// bodies back into their instances and delivers the frame's contacts as
// collision events, the 32 collision categories, joints, the particle
// system and debug drawing.
//
// Worlds belong to rooms: PhysicsWorld_OfRoom / PhysicsWorld_Current find
// them, PhysicsWorld_SetForRoom hands one to a room (taking ownership) and
// PhysicsWorld_DestroyForRoom destroys it.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/collision_categories.h"
#include "physics/collision_filter.h"
#include "physics/physics_contacts.h"
#include "physics/physics_particles.h"

class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CRoom;
class PhysicsDebugDraw;
struct PhysicsJoint;

inline constexpr float kPhysicsPi = 3.1415927f;

class CPhysicsWorld {
public:
    // A world with gravity (0, 10) and 10 iterations per step.
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Gravity in metres per second squared; a non-zero gravity wakes every dynamic body.
    void SetGravity(float gx, float gy);
    void DestroyBody(b2Body* body);
    void DeleteAllJoints();
    // Releases the physics objects of every instance whose body is in this world.
    void DestroyInstanceBodies();

    // Collision categories.
    int32_t AssignCollisionCategory(int32_t objectIndex);
    void RefreshCollisionFilters();

    // The contact whose collision events are running, when the instance is one of its two.
    PhysicsContactRecord* GetCurrentContact(const CInstance* instance);
    bool GetCollisionPoint(const CInstance* instance, int32_t n, float* x, float* y);
    bool GetCollisionNormal(const CInstance* instance, int32_t n, float* x, float* y);
    int32_t GetCollisionPointCount(const CInstance* instance);

    // Fixtures and bodies. Offsets in pixels. The bound-fixture id, or -1.
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY, bool objectShape);
    // Whether self's fixtures, placed at (x, y) metres and angle radians, touch other's.
    bool TestOverlap(CInstance* self, CInstance* other, float x, float y, float angle);

    // Joints (see physics_joints.h); creators take pixels and return the joint id or -1.
    PhysicsJoint* CreateJoint(const b2JointDef& definition, int32_t kind);
    bool DeleteJoint(int32_t id);
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2, bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2, float maxLength,
                            bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lowerAngle, float upperAngle,
                                bool enableLimit, float maxMotorTorque, float motorSpeed, bool enableMotor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                 float lowerTranslation, float upperTranslation, bool enableLimit, float maxMotorForce,
                                 float motorSpeed, bool enableMotor, bool collide);
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundAX, float groundAY, float groundBX,
                              float groundBY, float localAX, float localAY, float localBX, float localBY, float ratio,
                              bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool enableMotor, float maxMotorTorque, float motorSpeed, float frequency,
                             float dampingRatio, bool collide);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle, float frequency,
                            float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce, float maxTorque,
                                bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, PhysicsJoint* joint1, PhysicsJoint* joint2, float ratio);

    // Debug drawing of the whole world with the script's flag mask.
    void DrawDebug(uint32_t flags);

    // Particles (physics_world_particles.cpp). Positions, lengths and
    // velocities in pixels, angles in degrees; colour bytes from the script
    // colour (red low) and alpha 0..1.
    int32_t CreateParticle(uint32_t flags, float x, float y, float xVelocity, float yVelocity, uint32_t colour,
                           float alpha, int32_t category);
    void DeleteParticle(int32_t index);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleCategoryFlags(int32_t category, uint32_t flags);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float xVelocity,
                            float yVelocity, float angularVelocity, uint32_t colour, float alpha, float strength,
                            int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    int32_t EndParticleGroup();
    int32_t AllocParticleGroupSlot();
    PhysicsParticleGroup* GetParticleGroup(int32_t slot) const;
    void JoinParticleGroups(int32_t slotA, int32_t slotB);
    void DeleteParticleGroup(int32_t slot);
    void SetParticleGroupFlags(int32_t slot, uint32_t flags);
    uint32_t GetParticleGroupFlags(int32_t slot) const;
    int32_t GetParticleGroupCount(int32_t slot) const;
    float GetParticleGroupMass(int32_t slot) const;
    float GetParticleGroupInertia(int32_t slot) const;
    float GetParticleGroupCentreX(int32_t slot) const;
    float GetParticleGroupCentreY(int32_t slot) const;
    float GetParticleGroupVelX(int32_t slot) const;
    float GetParticleGroupVelY(int32_t slot) const;
    float GetParticleGroupAngVel(int32_t slot) const;
    float GetParticleGroupX(int32_t slot) const;
    float GetParticleGroupY(int32_t slot) const;
    float GetParticleGroupAngle(int32_t slot) const;
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    void DeleteParticlesInPolygon(const b2Vec2* points, int32_t count);
    // Appends the selected fields of particles first .. end - 1 to the
    // buffer; the buffer's position is left where it was.
    void WriteParticleData(class IBuffer* buffer, uint32_t fields, int32_t first, int32_t end);
    void WriteAllParticleData(class IBuffer* buffer, uint32_t fields);
    void WriteOneParticleData(int32_t index, class IBuffer* buffer, uint32_t fields);
    void WriteParticleGroupData(int32_t slot, class IBuffer* buffer, uint32_t fields);

    // Draws every particle whose flags are 0 or share a bit with the mask and
    // whose category matches (0: any) as a quad of the sprite frame, in the
    // particle's colour; the extended form scales, turns (radians) and
    // colours every quad alike.
    void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xScale,
                          float yScale, float angle, uint32_t colour, float alpha);

    PhysicsContactStack contactStack;
    PhysicsContactRecord* currentContact = nullptr;
    std::unique_ptr<b2World> world;
    PhysicsParticleSystem particles;
    PhysicsParticleGroupDef pendingGroupDef;
    std::unique_ptr<b2Shape> pendingShape;
    std::vector<PhysicsParticleGroup*> particleGroups;
    std::unique_ptr<PhysicsDebugDraw> debugDraw;
    std::unique_ptr<PhysicsContactListener> contactListener;
    PhysicsContactFilter contactFilter;
    int32_t updateSpeed;
    int32_t iterations = 10;
    float scale;
    bool paused = false;
    CollisionCategoryTable categories;

private:
    void Init();
    bool CanJoin(CPhysicsObject* a, CPhysicsObject* b);
    b2Vec2 Anchor(float x, float y) const { return b2Vec2(x * scale, y * scale); }
};

// One frame of physics for the current room's world (see the .cpp for the steps).
void PhysicsWorldUpdate(int32_t stepsPerSecond, bool anyInstanceOnPath);

CPhysicsWorld* PhysicsWorld_OfRoom(const CRoom* room);
// The current room's world; null without a room or world.
CPhysicsWorld* PhysicsWorld_Current();
// The world that holds a library world, or null.
CPhysicsWorld* PhysicsWorld_Holding(const b2World* world);
void PhysicsWorld_SetForRoom(CRoom* room, std::unique_ptr<CPhysicsWorld> world);
void PhysicsWorld_DestroyForRoom(CRoom* room);

// Steps per second of a new world: the game speed in layer-model games
// (30 when none is set), else the room speed.
int32_t PhysicsWorld_UpdateSpeedFor(const CRoom* room);

// Turns an offset by an angle (radians); (0, 0) stays as it is.
b2Vec2 RotatePhysicsOffset(float ox, float oy, float angle);
