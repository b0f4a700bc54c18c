/*
 * Keeps a 32-bit category and mask in each fixture's user data word and decides from two such
 * words whether the fixtures may touch, so definitions and live fixtures are filled the same way.
 */
#include "physics/collision_filter.h"

namespace {

b2Filter OpenLibraryFilter(int16_t group)
{
    b2Filter f;
    f.categoryBits = 0xFFFF;
    f.maskBits = 0xFFFF;
    f.groupIndex = group;
    return f;
}

// Category 0x2 with mask 0x5 packs to 0x0000000500000002. The mask is widened before the shift,
// since shifting a 32-bit value by 32 is undefined.
uintptr_t Pack(const PhysicsFilter& filter)
{
    return static_cast<uintptr_t>(filter.categoryBits) | (static_cast<uintptr_t>(filter.maskBits) << 32);
}

} // namespace

PhysicsFilter PhysicsFilter_Of(const b2Fixture* fixture)
{
    const uintptr_t word = const_cast<b2Fixture*>(fixture)->GetUserData().pointer;
    PhysicsFilter f;
    f.categoryBits = static_cast<uint32_t>(word & 0xFFFFFFFFu);
    f.maskBits = static_cast<uint32_t>(word >> 32);
    f.groupIndex = fixture->GetFilterData().groupIndex;
    return f;
}

void PhysicsFilter_Apply(b2Fixture* fixture, const PhysicsFilter& filter)
{
    // The word must be in place before SetFilterData, which flags the contacts for a new
    // ShouldCollide call that reads it.
    fixture->GetUserData().pointer = Pack(filter);
    fixture->SetFilterData(OpenLibraryFilter(filter.groupIndex));
}

void PhysicsFilter_Fill(b2FixtureDef* definition, const PhysicsFilter& filter)
{
    definition->userData.pointer = Pack(filter);
    definition->filter = OpenLibraryFilter(filter.groupIndex);
}

bool PhysicsFilter_ShouldCollide(const PhysicsFilter& a, const PhysicsFilter& b)
{
    if (a.groupIndex == b.groupIndex && a.groupIndex != 0) return a.groupIndex > 0;
    return (a.maskBits & b.categoryBits) != 0 && (b.maskBits & a.categoryBits) != 0;
}

bool PhysicsContactFilter::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    return PhysicsFilter_ShouldCollide(PhysicsFilter_Of(fixtureA), PhysicsFilter_Of(fixtureB));
}
