// Collision filtering with 32-bit categories. The library's own filter has
// 16-bit categories, so every fixture the engine makes keeps the library
// filter open (all bits set) and carries the engine's filter in its user
// data word: category bits in the low 32 bits, mask bits in the high 32
// bits; the group index stays in the library filter. PhysicsContactFilter
// applies the engine's rule: equal non-zero group indices collide when
// positive and never when negative; otherwise both masks must hold the
// other fixture's category.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

static_assert(sizeof(uintptr_t) == 8, "the fixture user data word holds the 32-bit category and mask");

struct PhysicsFilter {
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
    int16_t groupIndex = 0;
};

PhysicsFilter PhysicsFilter_Of(const b2Fixture* fixture);
// Stores the filter in the fixture and has the library re-filter its contacts.
void PhysicsFilter_Apply(b2Fixture* fixture, const PhysicsFilter& filter);
// Fills a fixture definition's filter fields from the engine's filter.
void PhysicsFilter_Fill(b2FixtureDef* definition, const PhysicsFilter& filter);
bool PhysicsFilter_ShouldCollide(const PhysicsFilter& a, const PhysicsFilter& b);

class PhysicsContactFilter final : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};
