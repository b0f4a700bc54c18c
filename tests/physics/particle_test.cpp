/*
 * Checks the world's particles: single ones, groups built from a pending shape and definition,
 * removal, data written to buffers, script builtins, and the motion of liquid and solid groups. A
 * group is made by beginning a definition, setting a shape and ending it, and both stay pending
 * for further use. Particles are addressed by index, and deletion only flags them until the next
 * step removes them, after which later indices move down. Positions are stored in metres, so the
 * tests divide by the world's scale to compare pixels.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "object/instance.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "physics_fixture.h"

namespace {

class ParticleTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        w = MakeWorld(0.1f, 60);
    }

    // A group of particles filling a box of half extents in pixels at (x, y).
    int32_t BoxGroup(float x, float y, float half)
    {
        // The shape and the definition are separate pending state, and ending the group combines
        // them into particles and returns the group's slot.
        w->BeginParticleGroup(0, 0, x, y, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0);
        w->SetParticleGroupBox(half, half);
        return w->EndParticleGroup();
    }

    CPhysicsWorld* w = nullptr;
};

TEST_F(ParticleTest, GroupSlotsAreReusedAndTheTableGrows)
{
    EXPECT_EQ(BoxGroup(0, 0, 10), 0);
    w->DeleteParticleGroup(0);
    // The freed slot 0 is taken before a new one is used.
    EXPECT_EQ(BoxGroup(0, 0, 10), 0);
    EXPECT_EQ(BoxGroup(0, 0, 10), 1);
    EXPECT_EQ(BoxGroup(0, 0, 10), 2);
    EXPECT_EQ(w->particleGroups.size(), 3u);
    // The fourth live group finds the three slots full, and the table goes from 3 to 6.
    EXPECT_EQ(BoxGroup(0, 0, 10), 3);
    EXPECT_EQ(w->particleGroups.size(), 6u);
}

TEST_F(ParticleTest, GroupShapesAndTheirPendingDefinition)
{
    w->SetParticleGroupBox(0, 0);
    const auto* box = static_cast<const b2PolygonShape*>(w->pendingShape.get());
    // Box2D stores vertex 2 of a box as (hx, hy), so one pixel shows up here as 0.1 metres.
    EXPECT_FLOAT_EQ(box->m_vertices[2].x, 0.1f);   // half extents of 0 become one pixel
    // The sign of the radius is dropped: -10 pixels become 10 * 0.1 = 1 metre.
    w->SetParticleGroupCircle(-10);
    EXPECT_FLOAT_EQ(w->pendingShape->m_radius, 1.0f);
    w->SetParticleGroupPolygon();
    // The first eight points form a convex outline, the most a Box2D polygon holds by default. The
    // ninth, far outside, must be ignored.
    const float points[9][2] = {{0, 0}, {10, 0}, {20, 5}, {20, 15}, {10, 20}, {0, 20}, {-5, 15}, {-5, 5}, {50, 50}};
    for (const auto& p : points) w->AddParticleGroupPoint(p[0], p[1]);
    EXPECT_EQ(static_cast<const b2PolygonShape*>(w->pendingShape.get())->m_count, 8);
    // Beginning the definition after the shape was set must keep that shape, since no other one is
    // given before the end.
    w->BeginParticleGroup(0, 0, 100, 100, 30, 0, 0, 0, 0xFF, 1, 1, 0);
    const int32_t slot = w->EndParticleGroup();
    EXPECT_GT(w->GetParticleGroupCount(slot), 0);
    // An angle of 30 degrees reads back as -30: the sign turns between setting and reading.
    EXPECT_NEAR(w->GetParticleGroupAngle(slot), -30.0f, 1e-3f);
    EXPECT_NEAR(w->GetParticleGroupX(slot), 100.0f, 1e-3f);
    // A second end makes a second group from the same definition.
    const int32_t again = w->EndParticleGroup();
    EXPECT_EQ(again, slot + 1);
    EXPECT_EQ(w->GetParticleGroupCount(again), w->GetParticleGroupCount(slot));
}

TEST_F(ParticleTest, GroupFillCountsItsGridAndRefusesAnOversizedOne)
{
    // A grid of 0.75-metre stride over a 3-metre box: 5 x 5 points on or inside it.
    w->particles.diameter = 1.0f;
    // The half extent of 15 pixels makes a side of 3 metres, and 3 / 0.75 = 4 strides give 5
    // points per axis with both edges counted, 25 in all.
    w->BeginParticleGroup(0, 0, 10000, 10000, 0, 0, 0, 0, 0, 1, 1, 0);
    w->SetParticleGroupBox(15, 15);
    const int32_t slot = w->EndParticleGroup();
    EXPECT_EQ(w->GetParticleGroupCount(slot), 25);
    // A stride far below the coordinates' precision would never advance by sums.
    w->particles.diameter = 1e-6f;
    // The box from above is still pending. Its 3 metres over a stride of 0.75e-6 would need about
    // 4 million points per axis, so the group must come out empty instead of being filled.
    w->BeginParticleGroup(0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0);
    const int32_t tiny = w->EndParticleGroup();
    EXPECT_EQ(w->GetParticleGroupCount(tiny), 0);
}

TEST_F(ParticleTest, DeletedParticlesGoAtTheNextStep)
{
    EXPECT_EQ(w->CreateParticle(0, 10, 10, 0, 0, 0xFF, 1, 0), 0);
    EXPECT_EQ(w->CreateParticle(0, 20, 10, 0, 0, 0xFF, 1, 0), 1);
    // Indices outside the range, here -1 and 2 with two particles alive, must have no effect.
    w->DeleteParticle(-1);
    w->DeleteParticle(2);
    w->DeleteParticle(0);
    EXPECT_EQ(w->particles.Count(), 2);
    Frame();
    EXPECT_EQ(w->particles.Count(), 1);
    // The particle created second is now index 0, so an index kept across a step may name another
    // particle.
    EXPECT_NEAR(w->particles.Particle(0).position.x / w->scale, 20.0f, 1e-4f);
    // Flags are replaced, not merged; category 0 reaches every particle.
    w->SetParticleFlags(0, 0x8);
    EXPECT_EQ(w->particles.Particle(0).flags, 0x8u);
    w->SetParticleCategoryFlags(0, 0x4);
    EXPECT_EQ(w->particles.Particle(0).flags, 0x4u);
}

TEST_F(ParticleTest, ParticlesSettleOnSolidFixturesAndFallThroughSensors)
{
    CInstance* floor = Spawn(0, 100, 200);
    BindBox(floor, 100, 10, 0);
    CInstance* veil = Spawn(0, 300, 100);
    CPhysicsFixture* sensor = PhysicsFixture_Create();
    // This shape is given in metres, 10 by 1, which matches the floor's half extents of 100 by 10
    // pixels. Being a sensor is thus the difference between the two surfaces.
    sensor->SetBoxShape(10.0f, 1.0f);
    sensor->sensor = true;
    w->BindFixture(sensor, veil, 0, 0, false);
    w->CreateParticle(0, 100, 100, 0, 0, 0, 1, 0);
    w->CreateParticle(0, 300, 50, 0, 0, 0, 1, 0);
    for (int frame = 0; frame < 120; ++frame) Frame();
    // At rest on the floor's top (190), touching it with its edge (a radius
    // of 10) and its centre not below the surface; the other one fell on
    // through the sensor.
    EXPECT_GE(w->particles.Particle(0).position.y / w->scale, 180.0f);
    EXPECT_LE(w->particles.Particle(0).position.y / w->scale, 190.0f);
    EXPECT_NEAR(w->particles.Particle(0).velocity.y, 0.0f, 0.01f);
    // The sensor spans 90 to 110, and the particle started at 50, so a depth beyond 200 proves
    // that it passed right through.
    EXPECT_GT(w->particles.Particle(1).position.y / w->scale, 200.0f);
}

TEST_F(ParticleTest, GroupDeleteAndJoin)
{
    const int32_t a = BoxGroup(0, 0, 10);
    const int32_t b = BoxGroup(100, 0, 10);
    const int32_t single = w->CreateParticle(0, 500, 500, 0, 0, 0, 1, 0);
    const int32_t na = w->GetParticleGroupCount(a), nb = w->GetParticleGroupCount(b);
    ASSERT_GT(na, 0);
    w->JoinParticleGroups(a, b);
    // Joining moves the second group's particles into the first and gives up the second slot,
    // which then yields null and a count of 0.
    EXPECT_EQ(w->GetParticleGroupCount(a), na + nb);
    EXPECT_EQ(w->GetParticleGroupCount(b), 0);
    EXPECT_EQ(w->GetParticleGroup(b), nullptr);
    w->JoinParticleGroups(a, a);   // the same group twice changes nothing
    EXPECT_EQ(w->GetParticleGroupCount(a), na + nb);
    w->DeleteParticleGroup(a);
    Frame();
    EXPECT_EQ(w->particles.Count(), 1);
    // The single particle was created after both groups, so its index equals their combined size.
    // It is the one that outlives the group delete.
    EXPECT_EQ(single, na + nb);
}

TEST_F(ParticleTest, RegionDeletesFlagTheParticlesInside)
{
    w->CreateParticle(0, 0, 0, 0, 0, 0, 1, 0);
    w->CreateParticle(0, 100, 0, 0, 0, 0, 1, 0);
    w->CreateParticle(0, 200, 0, 0, 0, 0, 1, 0);
    w->DeleteParticlesInCircle(0, 0, 10);
    w->DeleteParticlesInBox(100, 0, 5, 5);
    // The particles started with flags 0, so an exact match shows that the region set the zombie
    // flag and nothing else. They stay in place, as no step has run.
    EXPECT_EQ(w->particles.Particle(0).flags, kParticleZombieFlag);
    EXPECT_EQ(w->particles.Particle(1).flags, kParticleZombieFlag);
    EXPECT_EQ(w->particles.Particle(2).flags, 0u);
    // The corners are in pixels and clockwise on screen, as polygon fixtures require, and enclose
    // the particle at (200, 0).
    const b2Vec2 triangle[3] = {{190, -10}, {210, -10}, {200, 10}};
    w->DeleteParticlesInPolygon(triangle, 3);
    EXPECT_EQ(w->particles.Particle(2).flags, kParticleZombieFlag);
    // Points the library could not make a polygon of are refused, not handed on.
    const b2Vec2 line[3] = {{0, 0}, {1, 0}, {2, 0}};
    w->DeleteParticlesInPolygon(line, 3);
}

TEST_F(ParticleTest, ParticleDataRecordsLeaveTheBufferPositionAlone)
{
    // The alpha is nudged up a little so that scaling by 255 and cutting off the fraction gives 4
    // and not 3.
    w->CreateParticle(0x1, 10, 20, 30, 40, 0x030201, 4.0f / 255.0f + 1e-4f, -7);
    w->CreateParticle(0x0, 0, 0, 0, 0, 0xFF0000, 1, 0);
    IBuffer buffer(256, buffer_grow, 1);
    // Starting at 8 tells a write at the current position from one at the start of the buffer, and
    // makes the unchanged position visible.
    buffer.Seek(0, 8);
    w->WriteAllParticleData(&buffer, 0x1F);
    EXPECT_EQ(buffer.position, 8);
    const uint8_t* bytes = buffer.data + 8;
    uint32_t flags, colour, blue;
    float pos[2], vel[2];
    int32_t category;
    // With mask 0x1F a record takes 28 bytes: flags 4, position 8, velocity 8, colour 4 and
    // category 4. The second particle's colour is therefore at 28 + 20.
    std::memcpy(&flags, bytes, 4);
    std::memcpy(pos, bytes + 4, 8);
    std::memcpy(vel, bytes + 12, 8);
    std::memcpy(&colour, bytes + 20, 4);
    std::memcpy(&category, bytes + 24, 4);
    std::memcpy(&blue, bytes + 28 + 20, 4);
    EXPECT_EQ(flags, 1u);
    EXPECT_FLOAT_EQ(pos[0], 10.0f);
    EXPECT_FLOAT_EQ(vel[1], 40.0f);
    // The colour comes in with red in the low byte, 0x030201, and goes out as alpha, red, green,
    // blue from the top: 0x04010203. Red and blue have changed places.
    EXPECT_EQ(colour, 0x04010203u);
    EXPECT_EQ(category, -7);
    EXPECT_EQ(blue, 0xFF0000FFu);
    // Ranges that do not fit write nothing.
    IBuffer empty(64, buffer_grow, 1);
    w->WriteParticleData(&empty, 0x1F, 1, 1);
    w->WriteParticleData(&empty, 0x1F, 0, 3);
    // With two particles alive, index 2 is one past the last.
    w->WriteOneParticleData(2, &empty, 0x1F);
    EXPECT_EQ(empty.usedSize, 0);
}

TEST_F(ParticleTest, BuiltinsReachTheWorldsParticles)
{
    EXPECT_EQ(Call("physics_particle_create", {0, 10, 10, 0, 0, 0xFF, 0.5, 3}).value, 0);
    EXPECT_EQ(w->particles.Particle(0).colour[0], 255);
    // 0.5 * 255 = 127.5, and the fraction is cut off.
    EXPECT_EQ(w->particles.Particle(0).colour[3], 127);
    EXPECT_EQ(Call("physics_particle_count", {}).value, 1);
    Call("physics_particle_set_radius", {5});
    EXPECT_NEAR(Call("physics_particle_get_radius", {}).value, 5, 1e-5);
    EXPECT_EQ(Call("physics_particle_get_data", {-1, 0x1F}).error, "Illegal Buffer Index");
    EXPECT_EQ(Call("physics_particle_delete_region_poly", {12345}).error, "Data structure with index does not exist.");
    // No group was begun, so ending one works from the world's initial definition and still takes
    // slot 0.
    EXPECT_EQ(Call("physics_particle_group_end", {}).value, 0);
    EXPECT_EQ(Call("physics_particle_group_count", {7}).value, 0);
    EXPECT_TRUE(Call("physics_particle_draw", {0, 0, -1, 0}).error.empty());
}

// The height spread of a liquid's top layer: the highest particle of each
// column one diameter wide, between the walls.
float TopSpread(const PhysicsParticleSystem& ps, float scale, float left, float right)
{
    const float column = ps.diameter / scale;
    // The value 1e9 marks a column without particles. The extra entry takes a partial last column,
    // and skipping x at or beyond the right wall keeps the index in range: 200 / 8 = 25 gives 26
    // entries.
    std::vector<float> top(static_cast<size_t>((right - left) / column) + 1, 1e9f);
    for (int32_t i = 0; i < ps.Count(); ++i) {
        const b2Vec2 p = (1.0f / scale) * ps.Particle(i).position;
        if (p.x < left || p.x >= right) continue;
        float& t = top[static_cast<size_t>((p.x - left) / column)];
        // The y axis points down, so the smallest y is the highest particle.
        t = std::min(t, p.y);
    }
    float low = -1e9f, high = 1e9f;
    for (float t : top)
        if (t < 1e9f) {
            low = std::max(low, t);
            high = std::min(high, t);
        }
    // The lowest column top has the largest y, so the difference is positive or zero once a column
    // is filled. With none filled it is -2e9, so a caller must know that particles are there.
    return low - high;
}

// A tank 200 pixels wide with a floor at 300, at 2 cm per pixel, and a
// block of water particles 8 pixels across against its left wall.
class LiquidTest : public ParticleTest {
protected:
    void SetUp() override
    {
        // This calls the grandparent's set-up and skips ParticleTest's, which would make a world
        // at another scale.
        PhysicsTest::SetUp();
        GameBuilder b;
        b.objects = {CollidingObject(b, "thing", {{0, "thing"}})};
        Load(b);
        w = MakeWorld(0.02f, 60);
        // The diameter is in metres: 8 * 0.02 = 0.16. It must be set before the groups are made,
        // because their grid spacing follows from it.
        w->particles.diameter = 8 * w->scale;
        BindBox(Spawn(0, 100, 305), 110, 5, 0);
        // Centres at -5 and 205 with a half width of 5 put the inner faces at 0 and 200. The walls
        // reach from y 100 down to the floor at 300.
        for (float x : {-5.0f, 205.0f}) BindBox(Spawn(0, x, 200), 5, 100, 0);
    }

    int32_t Group(uint32_t flags, uint32_t groupFlags, float x, float y, float halfWidth, float halfHeight)
    {
        w->BeginParticleGroup(flags, groupFlags, x, y, 0, 0, 0, 0, 0xFF0000, 1, 1, 0);
        w->SetParticleGroupBox(halfWidth, halfHeight);
        return w->EndParticleGroup();
    }

    // Every distance between the group's particles, in pixels.
    std::vector<float> Distances(int32_t slot) const
    {
        std::vector<float> out;
        const PhysicsParticleGroup* g = w->GetParticleGroup(slot);
        // A group's particles lie side by side from first up to, but not including, last. Pairs
        // come out in index order, so two calls can be compared entry by entry while that order
        // holds.
        for (int32_t i = g->first; i < g->last; ++i)
            for (int32_t j = i + 1; j < g->last; ++j)
                out.push_back(b2Distance(w->particles.Particle(i).position, w->particles.Particle(j).position) /
                              w->scale);
        return out;
    }
};

TEST_F(LiquidTest, DamBreakSettlesLevelAndPushesALightBody)
{
    CInstance* crate = Spawn(0, 120, 290);
    BindBox(crate, 6, 6, 0.2f);
    // The block fills x 0 to 60 and y 120 to 300. At a stride of 6 pixels that is about 11 x 31 =
    // 341 particles, which leaves the check for more than 300 some room.
    Group(0, 0, 30, 210, 30, 90);
    const int32_t n = w->particles.Count();
    ASSERT_GT(n, 300);
    // The crate may drift back after the wave, so its greatest reach is tracked and not its final
    // place.
    float furthest = crate->i_x;
    for (int frame = 0; frame < 360; ++frame) {
        Frame();
        furthest = std::max(furthest, crate->i_x);
    }
    EXPECT_EQ(w->particles.Count(), n);
    // After six seconds the top layer lies within one and a half particle
    // diameters (12 pixels) around the floating crate.
    EXPECT_LT(TopSpread(w->particles, w->scale, 0, 200), 12.0f);
    // The wave carried the light crate along and it floats.
    EXPECT_GT(furthest, 140.0f);
    // Resting on the floor, the crate's centre would be at 300 - 6 = 294. Above 285 it must be
    // held up by the water.
    EXPECT_LT(crate->i_y, 285.0f);
}

TEST_F(LiquidTest, RigidAndElasticGroupsKeepTheirShape)
{
    const int32_t rigid = Group(0, kParticleGroupRigid, 50, 200, 20, 10);
    const int32_t elastic = Group(kParticleElasticFlag, 0, 150, 200, 20, 10);
    const int32_t water = Group(0, 0, 100, 100, 10, 10);
    const std::vector<float> rigidBefore = Distances(rigid), elasticBefore = Distances(elastic);
    // Despite its name this holds a particle count, and the check at the end only confirms that
    // the water group was filled.
    const float waterWidth = w->GetParticleGroupCount(water);
    for (int frame = 0; frame < 180; ++frame) Frame();
    const std::vector<float> rigidAfter = Distances(rigid), elasticAfter = Distances(elastic);
    float rigidChange = 0.0f, elasticChange = 0.0f;
    // The rigid group is held to an absolute change of 0.01 pixels, the elastic one to a fifth of
    // each starting distance, since it may flex.
    for (size_t k = 0; k < rigidBefore.size(); ++k)
        rigidChange = std::max(rigidChange, std::fabs(rigidAfter[k] - rigidBefore[k]));
    for (size_t k = 0; k < elasticBefore.size(); ++k)
        elasticChange = std::max(elasticChange, std::fabs(elasticAfter[k] - elasticBefore[k]) / elasticBefore[k]);
    EXPECT_LT(rigidChange, 0.01f);
    EXPECT_LT(elasticChange, 0.2f);
    // Both fell onto the floor.
    EXPECT_GT(w->GetParticleGroupCentreY(rigid), 280.0f);
    EXPECT_GT(w->GetParticleGroupCentreY(elastic), 280.0f);
    EXPECT_GT(waterWidth, 0);
}

TEST_F(LiquidTest, FlagsChangeHowParticlesMeet)
{
    // Wall particles stay where they are; colour-mixing neighbours trade
    // colour, plain ones keep theirs; viscous neighbours share velocity.
    const int32_t wall = w->CreateParticle(kParticleWallFlag, 100, 100, 0, 0, 0xFF, 1, 0);
    // The two particles of a pair are 4 pixels apart, half a diameter, so they touch at once.
    // Neighbouring pairs are at least 16 pixels apart and do not disturb each other.
    const int32_t mixA = w->CreateParticle(kParticleColourMixingFlag, 20, 100, 0, 0, 0x0000FF, 1, 0);
    const int32_t mixB = w->CreateParticle(kParticleColourMixingFlag, 24, 100, 0, 0, 0xFF0000, 1, 0);
    const int32_t plainA = w->CreateParticle(0, 40, 100, 0, 0, 0x0000FF, 1, 0);
    const int32_t plainB = w->CreateParticle(0, 44, 100, 0, 0, 0xFF0000, 1, 0);
    const int32_t slowA = w->CreateParticle(kParticleViscousFlag, 60, 50, 0, 0, 0, 1, 0);
    const int32_t slowB = w->CreateParticle(kParticleViscousFlag, 64, 50, 0, 50, 0, 1, 0);
    // This pair has the same spacing and speeds as the viscous one but no flag, which makes it the
    // measure for the effect of viscosity.
    const int32_t fastA = w->CreateParticle(0, 80, 50, 0, 0, 0, 1, 0);
    const int32_t fastB = w->CreateParticle(0, 84, 50, 0, 50, 0, 1, 0);
    Frame();
    EXPECT_NEAR(w->particles.Particle(wall).position.y / w->scale, 100.0f, 1e-3f);
    const PhysicsParticle& a = w->particles.Particle(mixA);
    EXPECT_GT(a.colour[2], 0);
    EXPECT_LT(a.colour[0], 255);
    // Mixing moves colour from one particle to the other without loss, so the red of both still
    // adds up to 255.
    EXPECT_EQ(a.colour[0] + w->particles.Particle(mixB).colour[0], 255);
    EXPECT_EQ(w->particles.Particle(plainA).colour[0], 255);
    EXPECT_EQ(w->particles.Particle(plainB).colour[2], 255);
    const float viscousGap = w->particles.Particle(slowB).velocity.y - w->particles.Particle(slowA).velocity.y;
    const float plainGap = w->particles.Particle(fastB).velocity.y - w->particles.Particle(fastA).velocity.y;
    // Contact forces may change the gap in both pairs, so the viscous gap is compared with the
    // plain one and not with the starting 50 pixels a second.
    EXPECT_LT(viscousGap, 0.9f * plainGap);
}

} // namespace
