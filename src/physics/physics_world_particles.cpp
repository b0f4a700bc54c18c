/*
 * Creates, changes, deletes and exports particles, turning pixels and degrees into world units and
 * radians on the way in and back on the way out. A group is built in steps: BeginParticleGroup
 * fills pendingGroupDef, a shape call fills pendingShape, points may follow for a polygon, and
 * EndParticleGroup creates the group and returns a slot. That slot in particleGroups is how later
 * calls find the group. Deleting marks particles with the zombie flag instead of removing them at
 * once, and creation is skipped while the Box2D world is locked.
 */
#include <algorithm>
#include <cmath>

#include "data/buffer.h"
#include "physics/physics_assert.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"

namespace {

// The lowest byte of the colour goes first, so 0x0000FF with alpha 1 gives 255, 0, 0, 255.
void ColourBytes(uint32_t colour, float alpha, uint8_t out[4])
{
    out[0] = static_cast<uint8_t>(colour & 0xFF);
    out[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
    out[2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    const float a = alpha * 255.0f;
    // The range test comes before the cast because converting a NaN or a too large float to an
    // integer is undefined; those give 0. Alpha 0.5 becomes 127, and 2.0 wraps to 254 because just
    // the low byte of 510 is kept.
    out[3] = std::isfinite(a) && std::fabs(a) < 2147483648.0f ? static_cast<uint8_t>(static_cast<int32_t>(a) & 0xFF) : 0;
}

// The buffer takes its input as an RValue, so each number travels as a double and the type code
// decides how it is stored. A double holds every 32-bit integer exactly, so flags and colours lose
// nothing.
void WriteValue(IBuffer* buffer, int32_t type, double value)
{
    RValue v;
    InitReal(v, value);
    buffer->Write(type, &v);
}

// These codes must agree with the numbering that IBuffer::Write expects.
constexpr int32_t kBufferU32 = 5;
constexpr int32_t kBufferS32 = 6;
constexpr int32_t kBufferF32 = 8;

} // namespace

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float xVelocity, float yVelocity,
                                      uint32_t colour, float alpha, int32_t category)
{
    // Box2D locks the world during a step, and the particle set must not grow then. The call
    // returns 0 without creating anything.
    if (world->IsLocked()) return 0;
    uint8_t bytes[4];
    ColourBytes(colour, alpha, bytes);
    return particles.CreateParticle(flags, b2Vec2(x * scale, y * scale), b2Vec2(xVelocity * scale, yVelocity * scale),
                                    bytes, category);
}

void CPhysicsWorld::DeleteParticle(int32_t index)
{
    // An index out of range is ignored. The flag is added to those already set, and as nothing is
    // removed here, the other particles keep their indexes after this call.
    if (index >= 0 && index < particles.Count()) particles.Particle(index).flags |= kParticleZombieFlag;
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    // The whole set of flags is replaced, so a zombie mark set earlier is lost unless the new
    // flags include it.
    if (index >= 0 && index < particles.Count()) particles.Particle(index).flags = flags;
}

void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags)
{
    // Category 0 works as a wildcard and matches each particle; with 3, just the particles of
    // category 3 change.
    for (int32_t i = 0; i < particles.Count(); ++i)
        if (category == 0 || particles.Particle(i).category == category) particles.Particle(i).flags = flags;
}

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle,
                                       float xVelocity, float yVelocity, float angularVelocity, uint32_t colour,
                                       float alpha, float strength, int32_t category)
{
    // Only the pending definition is filled in here. No group exists until EndParticleGroup runs.
    PhysicsParticleGroupDef& d = pendingGroupDef;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.position.Set(x * scale, y * scale);
    // The start angle changes sign as it becomes radians, so 90 degrees is stored as about -1.571.
    // The angular velocity below keeps its sign.
    d.angle = -(angle * kPhysicsPi / 180.0f);
    d.linearVelocity.Set(xVelocity * scale, yVelocity * scale);
    d.angularVelocity = angularVelocity * kPhysicsPi / 180.0f;
    ColourBytes(colour, alpha, d.colour);
    d.strength = strength;
    d.destroyAutomatically = true;
    d.category = category;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius)
{
    auto circle = std::make_unique<b2CircleShape>();
    // A negative radius counts as its positive size: -20 pixels with a scale of 0.1 gives 2.
    circle->m_radius = std::fabs(radius * scale);
    pendingShape = std::move(circle);
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight)
{
    // A zero half size is replaced by one pixel before scaling, so that the box does not collapse
    // into a line or a point.
    if (halfWidth == 0.0f) halfWidth = 1.0f;
    if (halfHeight == 0.0f) halfHeight = 1.0f;
    auto box = std::make_unique<b2PolygonShape>();
    box->SetAsBox(halfWidth * scale, halfHeight * scale);
    pendingShape = std::move(box);
}

void CPhysicsWorld::SetParticleGroupPolygon()
{
    // The polygon starts without vertices. AddParticleGroupPoint must supply at least three before
    // EndParticleGroup.
    pendingShape = std::make_unique<b2PolygonShape>();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    if (!pendingShape || pendingShape->GetType() != b2Shape::e_polygon) return;
    auto* polygon = static_cast<b2PolygonShape*>(pendingShape.get());
    // Points beyond Box2D's vertex limit are dropped, which keeps the write below inside the fixed
    // array.
    if (polygon->m_count >= b2_maxPolygonVertices) return;
    // The vertex is written directly into the shape. Its hull and normals are not valid until
    // EndParticleGroup calls Set.
    polygon->m_vertices[polygon->m_count++].Set(x * scale, y * scale);
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    bool shapeReady = true;
    if (pendingShape && pendingShape->GetType() == b2Shape::e_polygon) {
        auto* polygon = static_cast<b2PolygonShape*>(pendingShape.get());
        // The points are copied out first because Set rewrites the polygon's own vertex array. A
        // box is a polygon too, so it passes through the same check.
        const std::vector<b2Vec2> points(polygon->m_vertices, polygon->m_vertices + polygon->m_count);
        // The check runs before Set, which must not be given an unusable set of points.
        shapeReady = PhysicsCheck(PhysicsPolygonIsUsable(points), L"3 <= count && count <= b2_maxPolygonVertices");
        if (shapeReady) polygon->Set(points.data(), static_cast<int32>(points.size()));
    }
    PhysicsParticleGroup* group = nullptr;
    if (!world->IsLocked() && shapeReady) group = particles.CreateGroup(pendingGroupDef, pendingShape.get());
    // A slot is handed out even when no group was made. It then holds null, so the getters return
    // 0 for it and the next allocation finds it free.
    const int32_t slot = AllocParticleGroupSlot();
    particleGroups[static_cast<size_t>(slot)] = group;
    return slot;
}

int32_t CPhysicsWorld::AllocParticleGroupSlot()
{
    // The first empty slot is reused, so a number given back by a delete or a join can later stand
    // for a different group.
    const auto it = std::find(particleGroups.begin(), particleGroups.end(), nullptr);
    if (it != particleGroups.end()) return static_cast<int32_t>(it - particleGroups.begin());
    const size_t n = particleGroups.size();
    // The table grows by about half, from 0 to 1, 3, 6 and then 10 entries. The new entries are
    // null and the first of them, at the old size, is returned. It counts as free until the caller
    // stores a group in it.
    particleGroups.resize((n * 3 + 3) / 2, nullptr);
    return static_cast<int32_t>(n);
}

// Null stands both for a slot out of range and for an emptied one. The group functions rely on
// this instead of checking the range themselves.
PhysicsParticleGroup* CPhysicsWorld::GetParticleGroup(int32_t slot) const
{
    return slot >= 0 && slot < static_cast<int32_t>(particleGroups.size()) ? particleGroups[static_cast<size_t>(slot)]
                                                                          : nullptr;
}

void CPhysicsWorld::JoinParticleGroups(int32_t slotA, int32_t slotB)
{
    PhysicsParticleGroup* a = GetParticleGroup(slotA);
    PhysicsParticleGroup* b = GetParticleGroup(slotB);
    // The same group on both sides is left as it is.
    if (a == nullptr || b == nullptr || a == b) return;
    if (!world->IsLocked()) particles.JoinGroups(a, b);
    // The joined particles are reached through slotA from here on, so slotB is released for reuse.
    particleGroups[static_cast<size_t>(slotB)] = nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t slot)
{
    PhysicsParticleGroup* g = GetParticleGroup(slot);
    if (g == nullptr) return;
    if (!world->IsLocked())
        for (int32_t i = g->first; i < g->last; ++i) particles.Particle(i).flags |= kParticleZombieFlag;
    particleGroups[static_cast<size_t>(slot)] = nullptr;
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t slot, uint32_t flags)
{
    if (PhysicsParticleGroup* g = GetParticleGroup(slot)) g->groupFlags = flags;
}

uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    return g != nullptr ? g->groupFlags : 0;
}

int32_t CPhysicsWorld::GetParticleGroupCount(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    // The range is half open, so first 10 and last 25 make 15 particles.
    return g != nullptr ? g->last - g->first : 0;
}

float CPhysicsWorld::GetParticleGroupMass(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    // The mass is derived from the particles by GroupStats and stays in physics units, as does the
    // inertia below.
    return g != nullptr ? particles.GroupStats(*g).mass : 0.0f;
}

float CPhysicsWorld::GetParticleGroupInertia(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    return g != nullptr ? particles.GroupStats(*g).inertia : 0.0f;
}

float CPhysicsWorld::GetParticleGroupCentreX(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    // Dividing by the scale undoes the conversion made on input: 3.2 with a scale of 0.1 is 32
    // pixels again.
    return g != nullptr ? particles.GroupStats(*g).centre.x / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupCentreY(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    return g != nullptr ? particles.GroupStats(*g).centre.y / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupVelX(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    return g != nullptr ? particles.GroupStats(*g).linearVelocity.x / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupVelY(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    return g != nullptr ? particles.GroupStats(*g).linearVelocity.y / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupAngVel(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    return g != nullptr ? particles.GroupStats(*g).angularVelocity * 180.0f / kPhysicsPi : 0.0f;
}

float CPhysicsWorld::GetParticleGroupX(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    // This is the origin of the group's transform, which need not match the centre of mass given
    // by GetParticleGroupCentreX.
    return g != nullptr ? g->transform.p.x / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupY(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    return g != nullptr ? g->transform.p.y / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupAngle(int32_t slot) const
{
    const PhysicsParticleGroup* g = GetParticleGroup(slot);
    // The rotation is stored as a sine and a cosine, so atan2 recovers the angle within -180 to
    // 180 degrees; full turns are not counted.
    return g != nullptr ? std::atan2(g->transform.q.s, g->transform.q.c) * 180.0f / kPhysicsPi : 0.0f;
}

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    b2CircleShape circle;
    circle.m_radius = radius * scale;
    b2Transform xf;
    // The shape stays centred on its own origin and the transform carries it to the requested
    // position. The box below works the same way.
    xf.Set(b2Vec2(x * scale, y * scale), 0.0f);
    if (!world->IsLocked()) particles.FlagParticlesInShape(circle, xf);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    b2PolygonShape box;
    box.SetAsBox(halfWidth * scale, halfHeight * scale);
    b2Transform xf;
    xf.Set(b2Vec2(x * scale, y * scale), 0.0f);
    if (!world->IsLocked()) particles.FlagParticlesInShape(box, xf);
}

void CPhysicsWorld::DeleteParticlesInPolygon(const b2Vec2* points, int32_t count)
{
    std::vector<b2Vec2> scaled;
    // Points past the vertex limit are ignored, so just the leading ones shape the area.
    for (int32_t i = 0; i < std::min(count, static_cast<int32_t>(b2_maxPolygonVertices)); ++i)
        scaled.emplace_back(points[i].x * scale, points[i].y * scale);
    if (!PhysicsCheck(PhysicsPolygonIsUsable(scaled), L"3 <= count && count <= b2_maxPolygonVertices")) return;
    b2PolygonShape polygon;
    polygon.Set(scaled.data(), static_cast<int32>(scaled.size()));
    b2Transform xf;
    // The points are already world positions, so the identity transform is used; a translation
    // would move them twice.
    xf.SetIdentity();
    if (!world->IsLocked()) particles.FlagParticlesInShape(polygon, xf);
}

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t end)
{
    const int32_t count = particles.Count();
    // A range that is not fully inside the particle list writes nothing at all, instead of being
    // cut to fit.
    if (first < 0 || first >= count || end < first || end > count) return;
    // The start is remembered and restored at the end, so a script can read the data back without
    // seeking first.
    const int32_t position = buffer->position;
    for (int32_t i = first; i < end; ++i) {
        const PhysicsParticle& p = particles.Particle(i);
        // Fields are written particle by particle in this fixed order, and those not asked for
        // leave no gap. With fields 0x3, each particle gives its flags, then x, then y.
        if (fields & 0x1) WriteValue(buffer, kBufferU32, p.flags);
        if (fields & 0x2) {
            WriteValue(buffer, kBufferF32, p.position.x / scale);
            WriteValue(buffer, kBufferF32, p.position.y / scale);
        }
        if (fields & 0x4) {
            WriteValue(buffer, kBufferF32, p.velocity.x / scale);
            WriteValue(buffer, kBufferF32, p.velocity.y / scale);
        }
        if (fields & 0x8) {
            // Alpha goes into the top byte and the first colour byte below it, so 255, 0, 0, 127
            // becomes 0x7FFF0000. This order differs from the one ColourBytes reads, where the
            // first byte is the lowest.
            const uint32_t c = static_cast<uint32_t>(p.colour[3]) << 24 | static_cast<uint32_t>(p.colour[0]) << 16 |
                               static_cast<uint32_t>(p.colour[1]) << 8 | p.colour[2];
            WriteValue(buffer, kBufferU32, c);
        }
        if (fields & 0x10) WriteValue(buffer, kBufferS32, p.category);
    }
    buffer->Seek(0, position);
}

void CPhysicsWorld::WriteAllParticleData(IBuffer* buffer, uint32_t fields)
{
    WriteParticleData(buffer, fields, 0, particles.Count());
}

void CPhysicsWorld::WriteOneParticleData(int32_t index, IBuffer* buffer, uint32_t fields)
{
    // A single particle is a range of length one, and the range check there rejects a bad index.
    WriteParticleData(buffer, fields, index, index + 1);
}

void CPhysicsWorld::WriteParticleGroupData(int32_t slot, IBuffer* buffer, uint32_t fields)
{
    if (const PhysicsParticleGroup* g = GetParticleGroup(slot)) WriteParticleData(buffer, fields, g->first, g->last);
}
