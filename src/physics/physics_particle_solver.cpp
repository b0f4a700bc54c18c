// One step of the particle system as a fluid. Particles are binned into a
// grid of one diameter per cell to find their neighbours; fixtures near the
// particles are found through the world's broad phase. Every behaviour is a
// change of velocity; the particles then move, stopping on the fixture
// surfaces they would cross. Strengths are fractions of the critical
// velocity (one diameter per step) or of a contact's relative velocity.
#include <algorithm>
#include <cmath>

#include "physics/physics_particles.h"

namespace {

// The weight a particle at rest spacing gathers from its neighbours, and how
// far above it the weight still raises the pressure: high enough that a
// deep column of small particles is held up by its pressure rather than
// squeezed together.
constexpr float kRestWeight = 1.0f;
// Excess weight is clamped to this, so pressure stops rising once a particle's weight reaches
// kRestWeight + 4 = 5.
constexpr float kMaxPressureWeight = 4.0f;
constexpr float kPressureStrength = 0.05f;
constexpr float kViscousStrength = 0.25f;
constexpr float kPowderStrength = 0.05f;
// A weight of 0.25 means a distance of three quarters of a diameter, so powder particles overlap
// that far before they repel each other.
constexpr float kPowderMinWeight = 0.25f;
constexpr float kTensileStrengthA = 0.01f;
constexpr float kTensileStrengthB = 0.02f;
constexpr float kEjectionStrength = 0.05f;
constexpr float kSpringStrength = 0.25f;
constexpr float kElasticStrength = 0.25f;
// Colour mixing moves each channel by a quarter of the difference.
constexpr int32_t kColourMixingDivisor = 4;
// A fixture this many diameters from a particle is looked at: contacts
// reach half a diameter and a step moves a particle at most one.
constexpr float kFixtureReach = 1.5f;
// Far enough inside the int32 range that the x + 1, x - 1 and y + 1 of the neighbour search cannot
// overflow, and a power of two, so a float holds it exactly.
constexpr int32_t kCellLimit = 1 << 30;

// Rounds down rather than towards zero, so cells keep one size across the origin: with a diameter
// of 0.5 the inverse is 2, and v = -0.3 gives -0.6 and cell -1, not cell 0.
int32_t CellOf(float v, float inverseSize)
{
    const float c = std::floor(v * inverseSize);
    // Written as a negated comparison so that NaN also lands here. Converting NaN or an
    // out-of-range float to an integer would be undefined.
    if (!(c > -kCellLimit)) return -kCellLimit;
    if (!(c < kCellLimit)) return kCellLimit;
    return static_cast<int32_t>(c);
}

// Row-major order: y first, then x; the sign bit is flipped so that
// negative cells sort before positive ones.
uint64_t CellKey(int32_t x, int32_t y)
{
    // With the flip, x = -1 becomes 0x7FFFFFFF and x = 0 becomes 0x80000000, so the unsigned keys
    // sort in the same order as the signed cells. Within one row, keys of consecutive x are
    // consecutive, which FindBodyContacts needs for its range scans.
    return static_cast<uint64_t>(static_cast<uint32_t>(y) ^ 0x80000000u) << 32 |
           (static_cast<uint32_t>(x) ^ 0x80000000u);
}

int32_t CellX(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key) ^ 0x80000000u); }
int32_t CellY(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32) ^ 0x80000000u); }

// Used as a factor on velocity changes: a wall particle still pushes its neighbours but takes no
// change itself.
float Movable(const PhysicsParticle& p) { return (p.flags & kParticleWallFlag) != 0 ? 0.0f : 1.0f; }

// Signed distance from a point to a fixture's child shape (negative inside),
// the surface normal pointing out of the shape and the nearest surface point.
struct Surface {
    float distance;
    b2Vec2 normal;
    b2Vec2 point;
};

// Projects the point onto the segment and clamps to its ends, so beyond an end the normal fans out
// around the vertex. A segment of zero length is treated as the point v1. The distance turns
// negative only within the radius, on either side of the line.
Surface SegmentSurface(const b2Vec2& v1, const b2Vec2& v2, float radius, const b2Vec2& p)
{
    const b2Vec2 e = v2 - v1;
    const float length2 = b2Dot(e, e);
    const float t = length2 > 0.0f ? b2Clamp(b2Dot(p - v1, e) / length2, 0.0f, 1.0f) : 0.0f;
    const b2Vec2 closest = v1 + t * e;
    const b2Vec2 d = p - closest;
    const float distance = d.Length();
    // A point on the segment itself has no direction to it, so the normal is taken perpendicular
    // to the edge. For a polygon wound counter-clockwise, as Box2D keeps them, that side is the
    // outer one.
    b2Vec2 normal = distance > b2_epsilon ? (1.0f / distance) * d : b2Vec2(e.y, -e.x);
    if (distance <= b2_epsilon) normal.Normalize();
    return {distance - radius, normal, closest + radius * normal};
}

// The largest signed distance to a face plane decides the case. If it is not positive, the point
// is inside and that face is the nearest way out. Otherwise the nearest edge is searched, because
// near a corner the plane distance is shorter than the true one.
Surface PolygonSurface(const b2PolygonShape& polygon, const b2Vec2& p)
{
    int32 deepest = 0;
    float separation = -b2_maxFloat;
    for (int32 i = 0; i < polygon.m_count; ++i) {
        const float s = b2Dot(polygon.m_normals[i], p - polygon.m_vertices[i]);
        if (s > separation) {
            separation = s;
            deepest = i;
        }
    }
    // For a box face at x = 1 and a point at x = 0.8, the separation is -0.2, the distance is -0.2
    // minus the polygon's radius, and the surface point lies at x = 1 plus that radius.
    if (separation <= 0.0f) {
        const b2Vec2 n = polygon.m_normals[deepest];
        return {separation - polygon.m_radius, n, p + (polygon.m_radius - separation) * n};
    }
    Surface best{b2_maxFloat, b2Vec2(0.0f, 0.0f), p};
    for (int32 i = 0; i < polygon.m_count; ++i) {
        const Surface s = SegmentSurface(polygon.m_vertices[i], polygon.m_vertices[(i + 1) % polygon.m_count],
                                         polygon.m_radius, p);
        if (s.distance < best.distance) best = s;
    }
    return best;
}

// Works in the body's local space, where the shape's vertices are stored, and turns the result
// back at the end. The child index matters only for chains, where it selects the edge.
Surface FixtureSurface(const b2Fixture& fixture, int32 child, const b2Vec2& worldPoint)
{
    const b2Transform& xf = fixture.GetBody()->GetTransform();
    const b2Vec2 p = b2MulT(xf, worldPoint);
    const b2Shape* shape = fixture.GetShape();
    // A shape type not handled below keeps this huge distance and so gets a contact weight of
    // zero.
    Surface s{b2_maxFloat, b2Vec2(0.0f, 1.0f), p};
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        const b2Vec2 d = p - circle->m_p;
        const float length = d.Length();
        // At the exact centre every direction is equally near, so a fixed one is used instead of
        // dividing by zero.
        const b2Vec2 n = length > b2_epsilon ? (1.0f / length) * d : b2Vec2(0.0f, -1.0f);
        s = {length - circle->m_radius, n, circle->m_p + circle->m_radius * n};
        break;
    }
    case b2Shape::e_polygon: s = PolygonSurface(*static_cast<const b2PolygonShape*>(shape), p); break;
    case b2Shape::e_edge: {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        s = SegmentSurface(edge->m_vertex1, edge->m_vertex2, edge->m_radius, p);
        break;
    }
    case b2Shape::e_chain: {
        b2EdgeShape edge;
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
        s = SegmentSurface(edge.m_vertex1, edge.m_vertex2, edge.m_radius, p);
        break;
    }
    default: break;
    }
    // The normal is a direction and is only rotated; the point also takes the body's translation.
    // The distance is the same in both spaces.
    return {s.distance, b2Mul(xf.q, s.normal), b2Mul(xf, s.point)};
}

class SolidFixtures final : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture* fixture) override
    {
        // Sensors are left out, so they neither press on particles nor stop them. Returning true
        // keeps the query going to further fixtures.
        if (!fixture->IsSensor()) found.push_back(fixture);
        return true;
    }
    std::vector<b2Fixture*> found;
};

// How much the body's speed along the normal at this point changes per unit of impulse there,
// counting both shift and turn. Zero stands for a body that cannot be moved. With mass 2, inertia
// 1 about the centre of mass and a lever arm of 1, it is 0.5 + 1 = 1.5.
float EffectiveInverseMass(const b2Body& body, const b2Vec2& point, const b2Vec2& normal)
{
    if (body.GetType() != b2_dynamicBody || body.GetMass() <= 0.0f) return 0.0f;
    const float rn = b2Cross(point - body.GetWorldCenter(), normal);
    // Box2D gives the inertia about the body's origin, so the parallel-axis term is taken off to
    // get it about the centre of mass. A result of zero, as with fixed rotation, drops the turning
    // part.
    const float inertia = body.GetInertia() - body.GetMass() * b2Dot(body.GetLocalCenter(), body.GetLocalCenter());
    return 1.0f / body.GetMass() + (inertia > 0.0f ? rn * rn / inertia : 0.0f);
}

} // namespace

// The order matters. FindContacts builds the cells and resets the weights, FindBodyContacts uses
// those cells and adds to those weights, and SolvePressure needs the finished sums. SolveRigid
// comes after the other velocity changes because it replaces the velocities of its particles with
// the group's common motion. Move uses the body contacts, and FitRigidGroups then repairs the
// shapes that individual stops have bent.
void PhysicsParticleSystem::Step(float dt, const b2Vec2& gravity, b2World* world)
{
    // Removal comes before the contacts are gathered, since cells and contacts refer to particles
    // by index.
    RemoveZombies();
    // The empty check also protects FindBodyContacts, which reads the first particle, and the
    // positive checks protect the divisions by dt and diameter. A NaN fails them too.
    if (particles_.empty() || !(dt > 0.0f) || !(diameter > 0.0f)) return;
    const b2Vec2 dv = (dt * gravityScale) * gravity;
    for (PhysicsParticle& p : particles_)
        if ((p.flags & kParticleWallFlag) == 0) p.velocity += dv;
    FindContacts();
    FindBodyContacts(world);
    SolveBodyContacts(dt);
    SolvePressure(dt);
    SolveDamping();
    SolveFlagBehaviours(dt);
    SolveSprings(dt);
    SolveElastic(dt);
    SolveRigid(dt);
    Move(dt);
    FitRigidGroups();
}

// Sorts the particles by cell, then walks the runs of equal keys. Each cell is paired with itself
// and with the four touching cells that sort after it; the other four touching cells find it from
// their own side, so a pair is considered once.
void PhysicsParticleSystem::FindContacts()
{
    const size_t n = particles_.size();
    const float inverse = 1.0f / diameter;
    cells_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2& p = particles_[i].position;
        cells_[i] = {CellKey(CellOf(p.x, inverse), CellOf(p.y, inverse)), static_cast<int32_t>(i)};
    }
    std::sort(cells_.begin(), cells_.end());

    contacts_.clear();
    const float reach2 = diameter * diameter;
    auto consider = [&](int32_t a, int32_t b) {
        const PhysicsParticle& pa = particles_[static_cast<size_t>(a)];
        const PhysicsParticle& pb = particles_[static_cast<size_t>(b)];
        // Two wall particles cannot move each other, so their contact would change nothing.
        if ((pa.flags & pb.flags & kParticleWallFlag) != 0) return;
        const b2Vec2 d = pb.position - pa.position;
        const float d2 = b2Dot(d, d);
        if (!(d2 < reach2)) return;
        const float distance = std::sqrt(d2);
        // Two particles in the same place still need a direction to be pushed apart, so x is
        // chosen.
        const b2Vec2 normal = distance > b2_epsilon ? (1.0f / distance) * d : b2Vec2(1.0f, 0.0f);
        // The weight falls linearly from 1 at the same position to 0 at one diameter: with a
        // diameter of 0.5, a distance of 0.2 gives 0.6. The normal points from a to b.
        contacts_.push_back({a, b, 1.0f - distance * inverse, normal});
    };
    for (size_t start = 0; start < n;) {
        const uint64_t key = cells_[start].first;
        size_t end = start;
        while (end < n && cells_[end].first == key) ++end;
        for (size_t i = start; i < end; ++i)
            for (size_t j = i + 1; j < end; ++j) consider(cells_[i].second, cells_[j].second);
        // The cells after this one in row order that touch it: right, and
        // the three below.
        const int32_t x = CellX(key), y = CellY(key);
        const uint64_t neighbours[4] = {CellKey(x + 1, y), CellKey(x - 1, y + 1), CellKey(x, y + 1),
                                        CellKey(x + 1, y + 1)};
        // The four neighbour keys are larger than this cell's key, so the search can start behind
        // its run.
        auto from = cells_.begin() + static_cast<std::ptrdiff_t>(end);
        for (uint64_t other : neighbours) {
            // Paired with the smallest index, the key finds the first entry of that cell, or the
            // next larger one if the cell is empty.
            auto it = std::lower_bound(from, cells_.end(), std::make_pair(other, INT32_MIN));
            for (; it != cells_.end() && it->first == other; ++it)
                for (size_t i = start; i < end; ++i) consider(cells_[i].second, it->second);
        }
        start = end;
    }

    const size_t count = particles_.size();
    weight_.assign(count, 0.0f);
    weightedNormal_.assign(count, b2Vec2(0.0f, 0.0f));
    for (const PhysicsParticleContact& c : contacts_) {
        weight_[static_cast<size_t>(c.a)] += c.weight;
        weight_[static_cast<size_t>(c.b)] += c.weight;
        // The normal points from a to b, so subtracting for a and adding for b makes each sum
        // point away from the particle's neighbours. In an evenly surrounded particle the terms
        // largely cancel.
        weightedNormal_[static_cast<size_t>(c.a)] -= c.weight * c.normal;
        weightedNormal_[static_cast<size_t>(c.b)] += c.weight * c.normal;
    }
}

// Needs the sorted cells and the weights of FindContacts from the same step. Weights found here
// are added to the particle weights, so a particle against a fixture builds up pressure as if it
// had neighbours there.
void PhysicsParticleSystem::FindBodyContacts(b2World* world)
{
    bodyContacts_.clear();
    const size_t n = particles_.size();
    b2AABB all;
    all.lowerBound = all.upperBound = particles_[0].position;
    for (const PhysicsParticle& p : particles_) {
        all.lowerBound = b2Min(all.lowerBound, p.position);
        all.upperBound = b2Max(all.upperBound, p.position);
    }
    const float reach = kFixtureReach * diameter;
    const b2Vec2 margin(reach, reach);
    all.lowerBound -= margin;
    all.upperBound += margin;
    SolidFixtures fixtures;
    if (all.IsValid()) world->QueryAABB(&fixtures, all);

    const float inverse = 1.0f / diameter;
    const float half = 0.5f * diameter;
    for (b2Fixture* fixture : fixtures.found)
        for (int32 child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
            b2AABB box = fixture->GetAABB(child);
            // Clipping to the particles' own bounds keeps the scan of a huge fixture, such as a
            // long floor, to the rows where particles can be.
            box.lowerBound = b2Max(box.lowerBound - margin, all.lowerBound);
            box.upperBound = b2Min(box.upperBound + margin, all.upperBound);
            if (box.lowerBound.x > box.upperBound.x || box.lowerBound.y > box.upperBound.y) continue;
            const int32_t x0 = CellOf(box.lowerBound.x, inverse), x1 = CellOf(box.upperBound.x, inverse);
            for (int32_t y = CellOf(box.lowerBound.y, inverse); y <= CellOf(box.upperBound.y, inverse); ++y) {
                const uint64_t last = CellKey(x1, y);
                // Within a row the keys of x0 to x1 form one sorted range, so a single search
                // finds its start and the loop runs to the last key.
                auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(CellKey(x0, y), INT32_MIN));
                for (; it != cells_.end() && it->first <= last; ++it) {
                    const b2Vec2& p = particles_[static_cast<size_t>(it->second)].position;
                    // Cells reach past the edges of the box, so each particle is tested exactly
                    // before the costlier surface calculation.
                    if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y ||
                        p.y > box.upperBound.y)
                        continue;
                    const Surface s = FixtureSurface(*fixture, child, p);
                    // Weighted like a neighbour mirrored in the surface; a
                    // fixture too far for a contact is kept for the move.
                    const float weight = s.distance < half ? std::min(1.0f - s.distance / half, 2.0f) : 0.0f;
                    bodyContacts_.push_back({it->second, fixture, child, weight, s.distance, s.normal, s.point});
                }
            }
        }
    std::sort(bodyContacts_.begin(), bodyContacts_.end(),
              [](const PhysicsParticleBodyContact& a, const PhysicsParticleBodyContact& b) {
                  return a.particle < b.particle;
              });
    // Counts are stored one place ahead and then summed, so particle i owns the contacts from
    // start[i] up to, but not including, start[i + 1]. Counts of 2, 0 and 1 give 0, 2, 2, 3. This
    // relies on the sort by particle above.
    bodyContactStart_.assign(n + 1, 0);
    for (const PhysicsParticleBodyContact& c : bodyContacts_) {
        ++bodyContactStart_[static_cast<size_t>(c.particle) + 1];
        weight_[static_cast<size_t>(c.particle)] += c.weight;
    }
    for (size_t i = 0; i < n; ++i) bodyContactStart_[i + 1] += bodyContactStart_[i];
}

// A particle a moving body has pushed inside a fixture goes back to its
// surface and moves out at least as fast as the surface does.
void PhysicsParticleSystem::SolveBodyContacts(float)
{
    for (PhysicsParticleBodyContact& c : bodyContacts_) {
        PhysicsParticle& p = particles_[static_cast<size_t>(c.particle)];
        if (c.distance >= 0.0f || (p.flags & kParticleWallFlag) != 0) continue;
        // Goes one slop beyond the surface, so that the ray cast in Move starts outside it rather
        // than inside.
        p.position += (b2_linearSlop - c.distance) * c.normal;
        c.point = p.position;
        const b2Vec2 surface = c.fixture->GetBody()->GetLinearVelocityFromWorldPoint(c.point);
        // Negative when the particle moves into the surface faster than the surface retreats. Only
        // that part is removed; sliding along the surface is kept.
        const float into = b2Dot(p.velocity - surface, c.normal);
        if (into < 0.0f) p.velocity -= into * c.normal;
    }
}

// Turns the weight above rest into a pressure, then each contact pushes both particles apart by
// the sum of their pressures. The density cancels out of particle velocities. With a critical
// velocity of diameter / dt, two particles of weight 3 in a contact of weight 0.5 each change by
// 0.05 * 0.5 * (2 + 2) = 0.1 of it.
void PhysicsParticleSystem::SolvePressure(float dt)
{
    const size_t n = particles_.size();
    const float criticalVelocity = CriticalVelocity(dt);
    const float pressurePerWeight = kPressureStrength * density * criticalVelocity * criticalVelocity;
    const float velocityPerPressure = dt / (density * diameter);
    pressure_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Powder keeps its heap through its own repulsion, not pressure.
        const bool powder = (particles_[i].flags & kParticlePowderFlag) != 0;
        // The lower clamp keeps sparse particles at zero pressure, so pressure never pulls
        // particles together.
        pressure_[i] = powder ? 0.0f
                              : pressurePerWeight * b2Clamp(weight_[i] - kRestWeight, 0.0f, kMaxPressureWeight);
    }
    for (const PhysicsParticleContact& c : contacts_) {
        PhysicsParticle& a = particles_[static_cast<size_t>(c.a)];
        PhysicsParticle& b = particles_[static_cast<size_t>(c.b)];
        const b2Vec2 f = (velocityPerPressure * c.weight *
                          (pressure_[static_cast<size_t>(c.a)] + pressure_[static_cast<size_t>(c.b)])) *
                         c.normal;
        a.velocity -= Movable(a) * f;
        b.velocity += Movable(b) * f;
    }
    // A fixture presses back like a mirrored particle; the particle's push
    // goes into a dynamic body.
    const float mass = ParticleMass();
    for (const PhysicsParticleBodyContact& c : bodyContacts_) {
        if (c.weight <= 0.0f) continue;
        PhysicsParticle& p = particles_[static_cast<size_t>(c.particle)];
        // The factor of 2 stands for the mirrored particle having the same pressure as this one.
        const b2Vec2 f = (velocityPerPressure * c.weight * 2.0f * pressure_[static_cast<size_t>(c.particle)]) *
                         c.normal;
        p.velocity += Movable(p) * f;
        b2Body* body = c.fixture->GetBody();
        // The impulse is the particle's mass times its velocity change, reversed, so momentum
        // passes to the body. Passing true wakes a sleeping body.
        if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(-mass * f, c.point, true);
    }
}

// Damping takes away the velocity at which two particles approach each
// other in proportion to their contact's weight, and all of the velocity at
// which a particle approaches a fixture it touches (at the damping
// strength 1), so a particle comes to rest on a surface with its edge.
void PhysicsParticleSystem::SolveDamping()
{
    for (const PhysicsParticleContact& c : contacts_) {
        PhysicsParticle& a = particles_[static_cast<size_t>(c.a)];
        PhysicsParticle& b = particles_[static_cast<size_t>(c.b)];
        const float approach = b2Dot(b.velocity - a.velocity, c.normal);
        if (approach >= 0.0f) continue;
        const float ma = Movable(a), mb = Movable(b);
        if (ma + mb <= 0.0f) continue;
        // Dividing by the movable count shares the change: for an approach of -2, weight 0.5 and
        // strength 1, two free particles change by 0.5 each, while a free one against a wall takes
        // the full 1.
        const b2Vec2 f = (dampingStrength * std::min(c.weight, 1.0f) * approach / (ma + mb)) * c.normal;
        a.velocity += ma * f;
        b.velocity -= mb * f;
    }
    const float inverseMass = 1.0f / ParticleMass();
    for (const PhysicsParticleBodyContact& c : bodyContacts_) {
        if (c.weight <= 0.0f) continue;
        PhysicsParticle& p = particles_[static_cast<size_t>(c.particle)];
        if ((p.flags & kParticleWallFlag) != 0) continue;
        b2Body* body = c.fixture->GetBody();
        const float approach = b2Dot(p.velocity - body->GetLinearVelocityFromWorldPoint(c.point), c.normal);
        if (approach >= 0.0f) continue;
        const float bodyInverseMass = EffectiveInverseMass(*body, c.point, c.normal);
        // At strength 1 this impulse brings the approach exactly to zero, split between particle
        // and body by inverse mass. Against an immovable body the particle takes all of it. Body
        // velocities are read afresh for each contact, so later ones see the earlier impulses.
        const float impulse = -dampingStrength * approach / (inverseMass + bodyInverseMass);
        p.velocity += (impulse * inverseMass) * c.normal;
        if (bodyInverseMass > 0.0f) body->ApplyLinearImpulse(-impulse * c.normal, c.point, true);
    }
}

// For viscous, powder and tensile behaviour one flagged particle of the two is enough, while
// colour mixing needs the flag on both.
void PhysicsParticleSystem::SolveFlagBehaviours(float dt)
{
    const float criticalVelocity = CriticalVelocity(dt);
    for (const PhysicsParticleContact& c : contacts_) {
        PhysicsParticle& a = particles_[static_cast<size_t>(c.a)];
        PhysicsParticle& b = particles_[static_cast<size_t>(c.b)];
        const uint32_t either = a.flags | b.flags;
        const float ma = Movable(a), mb = Movable(b);
        // A positive amount drives the two particles apart along the normal and a negative one
        // pulls them together.
        auto push = [&](float amount) {
            a.velocity -= (ma * amount) * c.normal;
            b.velocity += (mb * amount) * c.normal;
        };
        if (either & kParticleViscousFlag) {
            // Takes a share of the whole relative velocity, sideways motion included, unlike
            // SolveDamping, which acts only along the normal. At full weight each free particle
            // takes a quarter, leaving half.
            const b2Vec2 f = (kViscousStrength * c.weight) * (b.velocity - a.velocity);
            a.velocity += ma * f;
            b.velocity -= mb * f;
        }
        if ((either & kParticlePowderFlag) && c.weight > kPowderMinWeight)
            push(kPowderStrength * criticalVelocity * (c.weight - kPowderMinWeight));
        if (either & kParticleTensileFlag) {
            // Sparse neighbourhoods (a surface) pull together; the weighted
            // normals smooth the surface's curvature.
            const float h = weight_[static_cast<size_t>(c.a)] + weight_[static_cast<size_t>(c.b)];
            const b2Vec2 s = weightedNormal_[static_cast<size_t>(c.b)] - weightedNormal_[static_cast<size_t>(c.a)];
            // Below a combined weight of 2 the first term is negative and pulls. The second
            // compares the two outward sums along the normal and pushes if they point away from
            // each other.
            push((kTensileStrengthA * (h - 2.0f) + kTensileStrengthB * b2Dot(s, c.normal)) * criticalVelocity *
                 c.weight);
        }
        // Particles of a solid group push out the particles of other groups.
        if (a.group != b.group && ((a.group != nullptr && (a.group->groupFlags & kParticleGroupSolid)) ||
                                   (b.group != nullptr && (b.group->groupFlags & kParticleGroupSolid))))
            push(kEjectionStrength * criticalVelocity * c.weight);
        if (a.flags & b.flags & kParticleColourMixingFlag)
            for (int k = 0; k < 4; ++k) {
                // The bytes are promoted to int, so the difference can be negative. Channels of
                // 200 and 100 become 175 and 125: the sum is kept and neither leaves the byte
                // range. Differences below 4 divide to zero and stay.
                const int32_t change = (b.colour[k] - a.colour[k]) / kColourMixingDivisor;
                a.colour[k] = static_cast<uint8_t>(a.colour[k] + change);
                b.colour[k] = static_cast<uint8_t>(b.colour[k] - change);
            }
    }
}

// Compares the length the pair would have after this step with its rest length, so the velocities
// set so far count. Each end corrects an eighth of the error at strength 1: a rest length of 1 and
// a predicted length of 1.4 move both ends by 0.05, leaving 1.3.
void PhysicsParticleSystem::SolveSprings(float dt)
{
    for (const PhysicsParticlePair& pair : pairs_) {
        PhysicsParticle& a = particles_[static_cast<size_t>(pair.a)];
        PhysicsParticle& b = particles_[static_cast<size_t>(pair.b)];
        const b2Vec2 d = (b.position + dt * b.velocity) - (a.position + dt * a.velocity);
        const float length = d.Length();
        // Ends predicted at the same point give no direction to push along, so the pair is
        // skipped.
        if (length <= b2_epsilon) continue;
        const float f = 0.5f * kSpringStrength * pair.strength * (pair.restLength - length) / dt;
        const b2Vec2 change = (f / length) * d;
        a.velocity -= Movable(a) * change;
        b.velocity += Movable(b) * change;
    }
}

// Matches the rest triangle to the predicted corners by rotation and shift alone, then steers each
// corner towards its matched place. The rest corners are used as offsets from the centroid.
void PhysicsParticleSystem::SolveElastic(float dt)
{
    for (const PhysicsParticleTriad& t : triads_) {
        PhysicsParticle* p[3] = {&particles_[static_cast<size_t>(t.a)], &particles_[static_cast<size_t>(t.b)],
                                 &particles_[static_cast<size_t>(t.c)]};
        const b2Vec2 rest[3] = {t.restA, t.restB, t.restC};
        b2Vec2 q[3];
        for (int k = 0; k < 3; ++k) q[k] = p[k]->position + dt * p[k]->velocity;
        const b2Vec2 centre = (1.0f / 3.0f) * (q[0] + q[1] + q[2]);
        // The rotation that best lays the rest triangle over the current one.
        float s = 0.0f, c = 0.0f;
        // The sums are proportional to the sine and cosine of the best angle, so dividing by their
        // length gives the rotation without trigonometric calls. If both vanish, no angle is
        // defined and the triangle is skipped.
        for (int k = 0; k < 3; ++k) {
            s += b2Cross(rest[k], q[k] - centre);
            c += b2Dot(rest[k], q[k] - centre);
        }
        const float length = std::sqrt(s * s + c * c);
        if (length <= b2_epsilon) continue;
        b2Rot r;
        r.s = s / length;
        r.c = c / length;
        const float strength = kElasticStrength * t.strength / dt;
        for (int k = 0; k < 3; ++k)
            p[k]->velocity += (Movable(*p[k]) * strength) * (centre + b2Mul(r, rest[k]) - q[k]);
    }
}

// Rigid groups move as one body: each particle takes the group's linear
// velocity plus its turn about the centre of mass.
void PhysicsParticleSystem::SolveRigid(float)
{
    for (const auto& group : groups_) {
        if ((group->groupFlags & kParticleGroupRigid) == 0 || group->last <= group->first) continue;
        // Taken before the loop, because the loop overwrites the velocities of the group's
        // particles.
        const PhysicsParticleGroupStats stats = GroupStats(*group);
        for (int32_t i = group->first; i < group->last; ++i) {
            PhysicsParticle& p = particles_[static_cast<size_t>(i)];
            p.velocity = stats.linearVelocity + b2Cross(stats.angularVelocity, p.position - stats.centre);
        }
    }
}

// Capping the speed at the critical velocity is what lets kFixtureReach suffice: the fixtures a
// capped move can meet were gathered around the particle beforehand. With a diameter of 0.5 and dt
// of 1/60 the cap is 30, so a speed of 60 is halved.
void PhysicsParticleSystem::Move(float dt)
{
    const float limit = CriticalVelocity(dt);
    for (size_t i = 0; i < particles_.size(); ++i) {
        PhysicsParticle& p = particles_[i];
        if ((p.flags & kParticleWallFlag) != 0) {
            p.velocity.SetZero();
            continue;
        }
        const float speed = p.velocity.Length();
        if (speed > limit) p.velocity *= limit / speed;
        const b2Vec2 target = p.position + dt * p.velocity;
        // The first fixture surface the move crosses stops it.
        b2RayCastInput ray{p.position, target, 1.0f};
        // Larger than the ray's maximum fraction of 1, so the first hit found is accepted and
        // later ones must be nearer.
        float fraction = 2.0f;
        const PhysicsParticleBodyContact* hit = nullptr;
        b2Vec2 normal(0.0f, 0.0f);
        for (int32_t k = bodyContactStart_[i]; k < bodyContactStart_[i + 1]; ++k) {
            const PhysicsParticleBodyContact& c = bodyContacts_[static_cast<size_t>(k)];
            b2RayCastOutput out;
            if (c.fixture->RayCast(&out, ray, c.child) && out.fraction < fraction) {
                fraction = out.fraction;
                normal = out.normal;
                hit = &c;
            }
        }
        if (hit == nullptr) {
            p.position = target;
            continue;
        }
        // Stops at the crossing, one slop clear of the surface so the next ray does not start on
        // it. The rest of this step's move is dropped; the remaining sideways velocity carries the
        // particle on from the next step.
        p.position += fraction * (target - p.position) + b2_linearSlop * normal;
        const b2Vec2 surface = hit->fixture->GetBody()->GetLinearVelocityFromWorldPoint(p.position);
        const float into = b2Dot(p.velocity - surface, normal);
        if (into < 0.0f) p.velocity -= into * normal;
    }
}

// After the move, each rigid group is laid back in its own shape where its
// particles now are on average, and its transform follows.
void PhysicsParticleSystem::FitRigidGroups()
{
    for (const auto& group : groups_) {
        if ((group->groupFlags & kParticleGroupRigid) == 0 || group->last <= group->first) continue;
        const float n = static_cast<float>(group->last - group->first);
        b2Vec2 centre(0.0f, 0.0f), restCentre(0.0f, 0.0f);
        for (int32_t i = group->first; i < group->last; ++i) {
            centre += particles_[static_cast<size_t>(i)].position;
            restCentre += particles_[static_cast<size_t>(i)].rest;
        }
        centre *= 1.0f / n;
        restCentre *= 1.0f / n;
        float s = 0.0f, c = 0.0f;
        for (int32_t i = group->first; i < group->last; ++i) {
            const b2Vec2 r = particles_[static_cast<size_t>(i)].rest - restCentre;
            const b2Vec2 q = particles_[static_cast<size_t>(i)].position - centre;
            s += b2Cross(r, q);
            c += b2Dot(r, q);
        }
        const float length = std::sqrt(s * s + c * c);
        if (length <= b2_epsilon) continue;
        b2Rot rotation;
        rotation.s = s / length;
        rotation.c = c / length;
        for (int32_t i = group->first; i < group->last; ++i) {
            PhysicsParticle& p = particles_[static_cast<size_t>(i)];
            p.position = centre + b2Mul(rotation, p.rest - restCentre);
        }
        group->transform.q = rotation;
        // Chosen so that the transform applied to a rest position gives the placed position. With
        // a quarter turn, rest centre (1, 0) and centre (5, 5), it is (5, 4), and the rest
        // position (2, 0) lands on (5, 6).
        group->transform.p = centre - b2Mul(rotation, restCentre);
    }
}
