/*
 * Creates and stores particles, fills shapes with them, ties neighbours together and keeps
 * particle indices consistent. CreateGroup lays a grid over a shape, makes particles at the grid
 * points inside it and hands the grid to ConnectGroup, which records springs and triangles.
 * JoinGroups and RemoveZombies both build a list of old indices for Reorder, which moves the
 * particles, renumbers springs and triangles and recomputes the group ranges. Particle indices
 * therefore hold only until the next Reorder, while group pointers stay fixed because each group
 * is allocated separately.
 */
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
    // The limit is tested before anything is added, so a refused call leaves the system unchanged;
    // a zero or negative limit never refuses.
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
    // Starts as an empty range at the end of the array, which is where the fill below appends, so
    // the group's particles form one run.
    group->first = group->last = Count();
    PhysicsParticleGroup* g = group.get();
    groups_.push_back(std::move(group));
    if (shape == nullptr) return g;

    const float stride = kParticleStride * diameter;
    // Written as a negated test so that a NaN diameter also leaves the group empty.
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
        // With stride 1.5 and a box from -1 to 1, x0 is -1 and there are 1 - (-1) = 2 columns, at
        // -1.5 and 0.
        const double columns = std::ceil(box.upperBound.x / stride) - x0;
        const double rows = std::ceil(box.upperBound.y / stride) - y0;
        if (!PhysicsCheck(columns * rows <= kMaxGroupGrid, L"particle count <= b2_maxParticleIndex")) continue;
        // The particle made at each grid point (-1: none), for the springs
        // and triangles between neighbours.
        std::vector<int32_t> grid(static_cast<size_t>(columns * rows), -1);
        for (double row = 0; row < rows; ++row)
            for (double column = 0; column < columns; ++column) {
                const b2Vec2 local(static_cast<float>((x0 + column) * stride), static_cast<float>((y0 + row) * stride));
                if (local.x >= box.upperBound.x || local.y >= box.upperBound.y) continue;
                if (!shape->TestPoint(identity, local)) continue;
                const b2Vec2 p = b2Mul(g->transform, local);
                const b2Vec2 v = definition.linearVelocity + b2Cross(definition.angularVelocity, p - definition.position);
                const int32_t index = CreateParticle(definition.flags, p, v, definition.colour, definition.category);
                // At the particle limit this ends only the row; later rows stop at their first
                // point inside the shape, and the particles already made are still connected.
                if (index < 0) break;
                particles_[static_cast<size_t>(index)].group = g;
                particles_[static_cast<size_t>(index)].rest = local;
                grid[static_cast<size_t>(row * columns + column)] = index;
            }
        ConnectGroup(*g, grid, static_cast<int32_t>(columns), static_cast<int32_t>(rows));
    }
    g->last = Count();
    return g;
}

// Looks only right and down from each grid point, so each neighbouring pair is recorded once.
// Empty grid points hold -1 and give no spring or triangle.
void PhysicsParticleSystem::ConnectGroup(const PhysicsParticleGroup& group, const std::vector<int32_t>& grid,
                                         int32_t columns, int32_t rows)
{
    auto at = [&](int32_t column, int32_t row) {
        return column < columns && row < rows ? grid[static_cast<size_t>(row) * columns + column] : -1;
    };
    auto flagged = [&](int32_t i, uint32_t flag) { return i >= 0 && (particles_[static_cast<size_t>(i)].flags & flag); };
    auto tie = [&](int32_t a, int32_t b) {
        if (a < 0 || b < 0) return;
        if (!flagged(a, kParticleSpringFlag) && !flagged(b, kParticleSpringFlag)) return;
        // The rest length is the present distance: at stride 1.5 it is 1.5 along a row or column
        // and about 2.12 on a diagonal.
        pairs_.push_back({a, b, b2Distance(Particle(a).position, Particle(b).position), group.strength});
    };
    auto triangle = [&](int32_t a, int32_t b, int32_t c) {
        if (a < 0 || b < 0 || c < 0) return;
        if (!flagged(a, kParticleElasticFlag) && !flagged(b, kParticleElasticFlag) && !flagged(c, kParticleElasticFlag))
            return;
        const b2Vec2 pa = Particle(a).position, pb = Particle(b).position, pc = Particle(c).position;
        const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
        triads_.push_back({a, b, c, pa - centre, pb - centre, pc - centre, group.strength});
    };
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            const int32_t here = at(column, row), right = at(column + 1, row), below = at(column, row + 1),
                          across = at(column + 1, row + 1);
            tie(here, right);
            tie(here, below);
            tie(here, across);
            tie(right, below);
            // The square is split along its right-below diagonal, so a full cell can yield two
            // triangles that share that edge.
            triangle(here, right, below);
            triangle(right, across, below);
        }
}

// Builds the new order first, while the group pointers still tell a's particles from b's, then
// relabels and reorders. With a at 0-2, another group at 3-4 and b at 5-6, the order becomes 0 1 2
// 5 6 3 4, so a stays one run.
void PhysicsParticleSystem::JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b)
{
    if (a == b) return;
    std::vector<int32_t> order;
    order.reserve(particles_.size());
    bool placed = false;
    auto moveB = [&] {
        for (int32_t i = 0; i < Count(); ++i)
            if (particles_[static_cast<size_t>(i)].group == b) order.push_back(i);
        placed = true;
    };
    for (int32_t i = 0; i < Count(); ++i) {
        if (particles_[static_cast<size_t>(i)].group == b) continue;
        order.push_back(i);
        if (!placed && particles_[static_cast<size_t>(i)].group == a && i == a->last - 1) moveB();
    }
    if (!placed) moveB();
    // The joined particles keep where they are now as their place in a's frame.
    for (PhysicsParticle& p : particles_)
        if (p.group == b || p.group == a) {
            p.group = a;
            p.rest = b2MulT(a->transform, p.position);
        }
    Reorder(order);
}

// Expects each old index at most once. A particle not listed keeps -1 in newIndex, which is how
// its springs and triangles are found and dropped.
void PhysicsParticleSystem::Reorder(const std::vector<int32_t>& order)
{
    std::vector<int32_t> newIndex(particles_.size(), -1);
    std::vector<PhysicsParticle> next;
    next.reserve(order.size());
    for (int32_t old : order) {
        newIndex[static_cast<size_t>(old)] = static_cast<int32_t>(next.size());
        next.push_back(particles_[static_cast<size_t>(old)]);
    }
    particles_.swap(next);
    auto renumber = [&](int32_t& i) {
        i = newIndex[static_cast<size_t>(i)];
        return i < 0;
    };
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                                [&](PhysicsParticlePair& p) { return renumber(p.a) | renumber(p.b); }),
                 pairs_.end());
    triads_.erase(std::remove_if(triads_.begin(), triads_.end(),
                                 [&](PhysicsParticleTriad& t) { return renumber(t.a) | renumber(t.b) | renumber(t.c); }),
                  triads_.end());
    RecomputeGroupRanges();
}

void PhysicsParticleSystem::FlagParticlesInShape(const b2Shape& shape, const b2Transform& transform)
{
    for (PhysicsParticle& p : particles_)
        if (shape.TestPoint(transform, p.position)) p.flags |= kParticleZombieFlag;
}

// Each particle stands for the area of one grid cell: with diameter 2 and density 1 the mass is
// 1.5 * 1.5 = 2.25.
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
    // An empty group skips the division and returns zeros.
    if (s.mass > 0.0f) {
        s.centre *= 1.0f / s.mass;
        s.linearVelocity *= 1.0f / s.mass;
    }
    // Needs the centre and mean velocity from the first pass. Two particles of mass 2.25 at x = -1
    // and 1 with vertical velocities -3 and 3 give inertia 4.5, angular momentum 13.5 and angular
    // velocity 3.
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

// Spans the lowest to the highest index of each group, which is exact only while a group's
// particles are contiguous; JoinGroups and RemoveZombies keep them so.
void PhysicsParticleSystem::RecomputeGroupRanges()
{
    for (auto& g : groups_) {
        // INT_MAX marks a group not seen yet; one still marked after the scan is empty and gets
        // the range 0 to 0.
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

// Survivors keep their relative order, so groups stay contiguous, and nothing is renumbered when
// no particle is flagged.
void PhysicsParticleSystem::RemoveZombies()
{
    std::vector<int32_t> order;
    order.reserve(particles_.size());
    for (int32_t i = 0; i < Count(); ++i)
        if ((particles_[static_cast<size_t>(i)].flags & kParticleZombieFlag) == 0) order.push_back(i);
    if (order.size() != particles_.size()) Reorder(order);
}
