// The particle system of a physics world: liquid-like particles with flags,
// a position and velocity (metres), a colour and a category, and particle
// groups (particles filling a shape, kept as one contiguous run of
// indices). Particles are addressed by index; indices change when flagged
// particles are removed at the next step.
//
// A step (physics_particle_solver.cpp) removes the zombie particles, then
// solves the particles as a fluid: neighbours closer than one diameter and
// fixtures closer than half a diameter are contacts; pressure, damping and
// the flags' behaviours (viscous, powder, tensile, colour mixing, wall)
// act through them, elastic and spring groups pull their particles back to
// their shape, rigid groups move as one, and contacts with bodies push both
// ways. Particles then move and stop on the fixture surfaces they cross.
//
// Groups are owned by the system and stay valid (possibly empty) for its
// life, so a group handle never dangles.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

// Particle flag bits (the values scripts pass).
inline constexpr uint32_t kParticleZombieFlag = 0x2;
inline constexpr uint32_t kParticleWallFlag = 0x4;
inline constexpr uint32_t kParticleSpringFlag = 0x8;
inline constexpr uint32_t kParticleElasticFlag = 0x10;
inline constexpr uint32_t kParticleViscousFlag = 0x20;
inline constexpr uint32_t kParticlePowderFlag = 0x40;
inline constexpr uint32_t kParticleTensileFlag = 0x80;
inline constexpr uint32_t kParticleColourMixingFlag = 0x100;
// Particle group flag bits.
inline constexpr uint32_t kParticleGroupSolid = 0x1;
inline constexpr uint32_t kParticleGroupRigid = 0x2;

struct PhysicsParticle {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    uint8_t colour[4] = {0, 0, 0, 0};   // r, g, b, a
    int32_t category = 0;
    struct PhysicsParticleGroup* group = nullptr;
    // Where the particle sits in its group's own frame when the group was made.
    b2Vec2 rest{0.0f, 0.0f};
};

struct PhysicsParticleGroup {
    int32_t first = 0;
    int32_t last = 0;   // one past the group's last particle
    uint32_t groupFlags = 0;
    b2Transform transform;
    float strength = 1.0f;
    int32_t category = 0;
};

// Mass statistics of a group, computed from its particles.
struct PhysicsParticleGroupStats {
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre{0.0f, 0.0f};
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
};

struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    uint8_t colour[4] = {0, 0, 0, 0};
    float strength = 1.0f;
    bool destroyAutomatically = true;
    int32_t category = 0;
};

// Two particles of a group held at their rest distance (spring particles).
struct PhysicsParticlePair {
    int32_t a, b;
    float restLength;
    float strength;
};

// Three neighbouring particles of a group pulled back to their rest
// triangle (elastic particles); the offsets are from the triangle's centre.
struct PhysicsParticleTriad {
    int32_t a, b, c;
    b2Vec2 restA, restB, restC;
    float strength;
};

// A neighbour closer than one diameter: weight 1 - distance / diameter,
// normal from a to b.
struct PhysicsParticleContact {
    int32_t a, b;
    float weight;
    b2Vec2 normal;
};

// A fixture near a particle: the signed distance from the particle's centre
// to its surface (negative inside), the weight of a neighbour mirrored in
// the surface (0 when too far for a contact), the normal out of the fixture
// and the nearest surface point.
struct PhysicsParticleBodyContact {
    int32_t particle;
    b2Fixture* fixture;
    int32_t child;
    float weight;
    float distance;
    b2Vec2 normal;
    b2Vec2 point;
};

class PhysicsParticleSystem {
public:
    // The new particle's index; -1 when the maximum count is reached.
    int32_t CreateParticle(uint32_t flags, const b2Vec2& position, const b2Vec2& velocity, const uint8_t colour[4],
                           int32_t category);
    // Fills the shape (placed by the definition's position and angle) with
    // particles on a grid of 3/4 of the particle diameter; spring particles
    // are tied to their grid neighbours and elastic ones into triangles. A
    // null shape makes an empty group.
    PhysicsParticleGroup* CreateGroup(const PhysicsParticleGroupDef& definition, const b2Shape* shape);
    // Moves b's particles into a (b is left empty).
    void JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b);
    // Flags every particle inside the placed shape as zombie.
    void FlagParticlesInShape(const b2Shape& shape, const b2Transform& transform);
    PhysicsParticleGroupStats GroupStats(const PhysicsParticleGroup& group) const;
    void Step(float dt, const b2Vec2& gravity, b2World* world);

    int32_t Count() const { return static_cast<int32_t>(particles_.size()); }
    PhysicsParticle& Particle(int32_t i) { return particles_[static_cast<size_t>(i)]; }
    const PhysicsParticle& Particle(int32_t i) const { return particles_[static_cast<size_t>(i)]; }
    float ParticleMass() const;
    const std::vector<PhysicsParticlePair>& Pairs() const { return pairs_; }
    const std::vector<PhysicsParticleTriad>& Triads() const { return triads_; }

    int32_t maxCount = 0;   // 0: no limit
    float diameter = 2.0f;
    float density = 1.0f;
    float dampingStrength = 1.0f;
    float gravityScale = 1.0f;

private:
    // Puts the particles in the new order (old indices; a particle left out
    // is removed) and renumbers the pairs and triads with them.
    void Reorder(const std::vector<int32_t>& order);
    void RecomputeGroupRanges();
    void RemoveZombies();
    void ConnectGroup(const PhysicsParticleGroup& group, const std::vector<int32_t>& grid, int32_t columns,
                      int32_t rows);

    // Solver passes (physics_particle_solver.cpp).
    void FindContacts();
    void FindBodyContacts(b2World* world);
    void SolvePressure(float dt);
    void SolveBodyContacts(float dt);
    void SolveDamping();
    void SolveFlagBehaviours(float dt);
    void SolveSprings(float dt);
    void SolveElastic(float dt);
    void SolveRigid(float dt);
    void Move(float dt);
    void FitRigidGroups();
    float CriticalVelocity(float dt) const { return diameter / dt; }

    std::vector<PhysicsParticle> particles_;
    std::vector<std::unique_ptr<PhysicsParticleGroup>> groups_;
    std::vector<PhysicsParticlePair> pairs_;
    std::vector<PhysicsParticleTriad> triads_;

    // Per-step scratch, kept to avoid allocating every step.
    std::vector<std::pair<uint64_t, int32_t>> cells_;
    std::vector<PhysicsParticleContact> contacts_;
    std::vector<PhysicsParticleBodyContact> bodyContacts_;
    std::vector<int32_t> bodyContactStart_;   // per particle, into bodyContacts_ (sorted by particle)
    std::vector<float> weight_;
    std::vector<b2Vec2> weightedNormal_;
    std::vector<float> pressure_;
};
