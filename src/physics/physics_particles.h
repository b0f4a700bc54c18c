// The particle system of a physics world: liquid-like particles with flags,
// a position and velocity (metres), a colour and a category, and particle
// groups (particles filling a shape, kept as one contiguous run of
// indices). Particles are addressed by index; indices change when flagged
// particles are removed at the next step. A step removes the particles
// carrying the zombie flag, then moves every particle under gravity; a
// particle whose move crosses a solid fixture of the world stops on its
// surface and keeps only the velocity along it.
//
// Groups are owned by the system and stay valid (possibly empty) for its
// life, so a group handle never dangles.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr uint32_t kParticleZombieFlag = 0x2;

struct PhysicsParticle {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    uint8_t colour[4] = {0, 0, 0, 0};   // r, g, b, a
    int32_t category = 0;
    struct PhysicsParticleGroup* group = nullptr;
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

class PhysicsParticleSystem {
public:
    // The new particle's index; -1 when the maximum count is reached.
    int32_t CreateParticle(uint32_t flags, const b2Vec2& position, const b2Vec2& velocity, const uint8_t colour[4],
                           int32_t category);
    // Fills the shape (placed by the definition's position and angle) with
    // particles on a grid of 3/4 of the particle diameter. A null shape
    // makes an empty group.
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

    int32_t maxCount = 0;   // 0: no limit
    float diameter = 2.0f;
    float density = 1.0f;
    float dampingStrength = 1.0f;
    float gravityScale = 1.0f;

private:
    void RecomputeGroupRanges();
    void RemoveZombies();

    std::vector<PhysicsParticle> particles_;
    std::vector<std::unique_ptr<PhysicsParticleGroup>> groups_;
};
