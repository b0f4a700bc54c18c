#include "physics/physics_particles.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "physics/physics_assert.h"

namespace {

constexpr float kParticleStride = 0.75f;
// The most grid points one group fill looks at.
constexpr double kMaxGroupGrid = 4.0 * 1024 * 1024;

} // namespace

int32_t PhysicsParticleSystem::CreateParticle(uint32_t flags, const b2Vec2& position, const b2Vec2& velocity,
                                              const uint8_t colour[4], int32_t category)
{
    if (maxCount > 0 && Count() >= maxCount) return -1;
    PhysicsParticle p;
    p.flags = flags;
    p.position = position;
    p.velocity = velocity;
    std::copy(colour, colour + 4, p.colour);
    p.category = category;
    particles_.push_back(p);
    return Count() - 1;
}

PhysicsParticleGroup* PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& definition, const b2Shape* shape)
{
    auto group = std::make_unique<PhysicsParticleGroup>();
    group->groupFlags = definition.groupFlags;
    group->transform.Set(definition.position, definition.angle);
    group->strength = definition.strength;
    group->category = definition.category;
    group->first = group->last = Count();
    PhysicsParticleGroup* g = group.get();
    groups_.push_back(std::move(group));
    if (shape == nullptr) return g;

    const float stride = kParticleStride * diameter;
    if (!(stride > 0.0f)) return g;
    b2Transform identity;
    identity.SetIdentity();
    for (int32 child = 0; child < shape->GetChildCount(); ++child) {
        b2AABB box;
        shape->ComputeAABB(&box, identity, child);
        if (!box.IsValid()) continue;
        // Grid points are counted, not accumulated, so a stride too small for
        // the coordinates cannot stall the fill; an oversized grid is refused.
        const double x0 = std::floor(box.lowerBound.x / stride), y0 = std::floor(box.lowerBound.y / stride);
        const double columns = std::ceil(box.upperBound.x / stride) - x0;
        const double rows = std::ceil(box.upperBound.y / stride) - y0;
        if (!PhysicsCheck(columns * rows <= kMaxGroupGrid, L"particle count <= b2_maxParticleIndex")) continue;
        for (double row = 0; row < rows; ++row)
            for (double column = 0; column < columns; ++column) {
                const b2Vec2 local(static_cast<float>((x0 + column) * stride), static_cast<float>((y0 + row) * stride));
                if (local.x >= box.upperBound.x || local.y >= box.upperBound.y) continue;
                if (!shape->TestPoint(identity, local)) continue;
                const b2Vec2 p = b2Mul(g->transform, local);
                const b2Vec2 v = definition.linearVelocity + b2Cross(definition.angularVelocity, p - definition.position);
                const int32_t index = CreateParticle(definition.flags, p, v, definition.colour, definition.category);
                if (index < 0) break;
                particles_[static_cast<size_t>(index)].group = g;
            }
    }
    g->last = Count();
    return g;
}

void PhysicsParticleSystem::JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b)
{
    if (a == b) return;
    std::vector<PhysicsParticle> order;
    order.reserve(particles_.size());
    std::vector<PhysicsParticle> moved;
    for (const PhysicsParticle& p : particles_)
        if (p.group == b) moved.push_back(p);
    bool placed = false;
    for (size_t i = 0; i < particles_.size(); ++i) {
        if (particles_[i].group == b) continue;
        order.push_back(particles_[i]);
        if (!placed && particles_[i].group == a && static_cast<int32_t>(i) == a->last - 1) {
            order.insert(order.end(), moved.begin(), moved.end());
            placed = true;
        }
    }
    if (!placed) order.insert(order.end(), moved.begin(), moved.end());
    for (PhysicsParticle& p : order)
        if (p.group == b) p.group = a;
    particles_.swap(order);
    RecomputeGroupRanges();
}

void PhysicsParticleSystem::FlagParticlesInShape(const b2Shape& shape, const b2Transform& transform)
{
    for (PhysicsParticle& p : particles_)
        if (shape.TestPoint(transform, p.position)) p.flags |= kParticleZombieFlag;
}

float PhysicsParticleSystem::ParticleMass() const
{
    const float stride = kParticleStride * diameter;
    return density * stride * stride;
}

PhysicsParticleGroupStats PhysicsParticleSystem::GroupStats(const PhysicsParticleGroup& group) const
{
    PhysicsParticleGroupStats s;
    const float m = ParticleMass();
    for (int32_t i = group.first; i < group.last; ++i) {
        s.mass += m;
        s.centre += m * Particle(i).position;
        s.linearVelocity += m * Particle(i).velocity;
    }
    if (s.mass > 0.0f) {
        s.centre *= 1.0f / s.mass;
        s.linearVelocity *= 1.0f / s.mass;
    }
    float angularMomentum = 0.0f;
    for (int32_t i = group.first; i < group.last; ++i) {
        const b2Vec2 p = Particle(i).position - s.centre;
        const b2Vec2 v = Particle(i).velocity - s.linearVelocity;
        s.inertia += m * b2Dot(p, p);
        angularMomentum += m * b2Cross(p, v);
    }
    if (s.inertia > 0.0f) s.angularVelocity = angularMomentum / s.inertia;
    return s;
}

void PhysicsParticleSystem::RecomputeGroupRanges()
{
    for (auto& g : groups_) {
        g->first = INT_MAX;
        g->last = 0;
    }
    for (int32_t i = 0; i < Count(); ++i)
        if (PhysicsParticleGroup* g = particles_[static_cast<size_t>(i)].group) {
            g->first = std::min(g->first, i);
            g->last = std::max(g->last, i + 1);
        }
    for (auto& g : groups_)
        if (g->first == INT_MAX) g->first = g->last = 0;
}

void PhysicsParticleSystem::RemoveZombies()
{
    const auto end = std::remove_if(particles_.begin(), particles_.end(),
                                    [](const PhysicsParticle& p) { return (p.flags & kParticleZombieFlag) != 0; });
    if (end == particles_.end()) return;
    particles_.erase(end, particles_.end());
    RecomputeGroupRanges();
}

namespace {

// The first solid fixture surface a particle's move crosses.
class FirstSurface final : public b2RayCastCallback {
public:
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        if (fixture->IsSensor()) return -1.0f;
        hit = true;
        this->point = point;
        this->normal = normal;
        return fraction;
    }

    bool hit = false;
    b2Vec2 point{0.0f, 0.0f};
    b2Vec2 normal{0.0f, 0.0f};
};

} // namespace

void PhysicsParticleSystem::Step(float dt, const b2Vec2& gravity, b2World* world)
{
    RemoveZombies();
    const b2Vec2 dv = (dt * gravityScale) * gravity;
    for (PhysicsParticle& p : particles_) {
        p.velocity += dv;
        const b2Vec2 target = p.position + dt * p.velocity;
        if (!target.IsValid() || b2DistanceSquared(p.position, target) <= b2_epsilon * b2_epsilon) {
            p.position = target;
            continue;
        }
        FirstSurface surface;
        world->RayCast(&surface, p.position, target);
        if (!surface.hit) {
            p.position = target;
            continue;
        }
        p.position = surface.point + b2_linearSlop * surface.normal;
        const float into = b2Dot(p.velocity, surface.normal);
        if (into < 0.0f) p.velocity -= into * surface.normal;
    }
}
