// Particle systems stepped with a seeded generator: lives, spawning at death
// and every step, motion with gravity and wobble, colour and alpha over a
// particle's life, the creation messages and the spawn bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "asset/particle_colour.h"
#include "core/random_well512.h"
#include "particle_fixture.h"
#include "value/runtime_error.h"

namespace {

// Step updates the fixture's system directly, so the automatic update switch plays no part in it.
// The fixed seed makes the random draws repeatable.
class ParticleSystemTest : public ParticleTest {
protected:
    void SetUp() override { StartParticles(1234); }
    void Step(int n = 1)
    {
        for (int i = 0; i < n; ++i) ParticleSystem_Update(m_system);
    }
};

TEST_F(ParticleSystemTest, ParticlesLiveTheirLifeAndTheTableReusesSlots)
{
    ParticleType_SetLife(m_type, 10, 10);
    ParticleSystem_CreateParticles(m_system, 5, 6, m_type, 3);
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 3);
    EXPECT_EQ(At(0).life, 10);
    // Each update adds 1 to the age and removes the particle once the age reaches its life, so
    // nine updates leave it at 9 of 10.
    Step(9);
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 3);
    EXPECT_EQ(At(0).age, 9);
    Step();
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 0) << "removed by the tenth update";

    // A life of 0 or 1 dies in the first update; a reversed range gives its min.
    ParticleType_SetLife(m_type, 1, 0);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 2);
    EXPECT_EQ(At(0).life, 1);
    Step();
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 0);

    // The fixture already holds slot 0. A freed slot is handed out again before the table grows,
    // and freeing the last system leaves the table 2 slots long.
    EXPECT_EQ(ParticleSystem_NewRecord(), 1);
    ParticleSystem_FreeRecord(0);
    EXPECT_FALSE(ParticleSystem_Exists(0));
    EXPECT_EQ(ParticleSystem_NewRecord(), 0);
    ParticleSystem_FreeRecord(1);
    int32_t highest = 0, slots = 0;
    EXPECT_EQ(ParticleSystem_CountInUse(&highest, &slots), 1);
    EXPECT_EQ(highest, 0);
    EXPECT_EQ(slots, 2);
    EXPECT_EQ(ParticleSystem_ParticleCount(7), 0);
    ParticleSystem_Update(7);
}

TEST_F(ParticleSystemTest, CreationMessagesAndCounts)
{
    ParticleSystem_CreateParticles(9, 0, 0, m_type, 5);
    EXPECT_EQ(m_console.text, "part_particles_create :: particle system does not exist!");
    m_console.text.clear();
    ParticleSystem_CreateParticlesColour(m_system, 0, 0, 9, 0xFF, 5);
    EXPECT_EQ(m_console.text, "part_particles_create :: particle type does not exist!");
    // Zero and negative numbers make nothing here, whereas an emitter takes a negative number as a
    // chance.
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 0);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, -4);
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 0);

    // The type gets a different colour of its own, so 0x123456 can only come from the call.
    ParticleType_SetColour1(m_type, 0x00FF00);
    ParticleSystem_CreateParticlesColour(m_system, 1, 2, m_type, 0x123456, 150);
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 150);
    EXPECT_EQ(ParticleSystem_Get(m_system)->particleCapacity, 200) << "the array grows 100 slots at a time";
    EXPECT_EQ(At(149).colour, 0x123456u);
    EXPECT_EQ(At(149).x, 1.0f);
    ParticleSystem_ClearParticles(m_system);
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 0);
    EXPECT_EQ(ParticleSystem_Get(m_system)->particleCapacity, 0);
}

TEST_F(ParticleSystemTest, DeathAndStepSpawning)
{
    // Death number 3 of its own type: three new particles where the dying one
    // was, aged and moved in the same update.
    ParticleType_SetLife(m_type, 2, 2);
    ParticleType_SetSpeed(m_type, 1, 1, 0, 0);
    ParticleType_SetDeath(m_type, 3, m_type);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 1);
    // Update 1 moves the particle to x 1. Update 2 brings its age to 2, so it gives way to three
    // new ones at x 1 before any motion; these are then aged to 1 and moved to x 2.
    Step(2);
    ASSERT_EQ(ParticleSystem_ParticleCount(m_system), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(At(i).age, 1);
        EXPECT_FLOAT_EQ(At(i).xprevious, 1.0f) << "born where the dying particle was last";
        EXPECT_FLOAT_EQ(At(i).x, 2.0f);
    }

    // A step type of its own type is a script error on the first update.
    ParticleSystem_ClearParticles(m_system);
    // With death spawning off and a life of 100, the step type is the only thing left that could
    // spawn.
    ParticleType_SetDeath(m_type, 0, 0);
    ParticleType_SetLife(m_type, 100, 100);
    ParticleType_SetStep(m_type, 1, m_type);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 1);
    std::string error;
    // If nothing is thrown, error stays empty and the search below fails. The count of 1 shows
    // that no child was added before the error.
    try {
        Step();
    } catch (const HVQESException& e) {
        error = e.message;
    }
    EXPECT_NE(error.find("Error: a particle cannot spawn another of the same type"), std::string::npos) << error;
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 1);

    // Step number -4: one particle every four steps on average.
    const int32_t child = ParticleType_Create();
    ParticleType_SetLife(child, 100000, 100000);
    ParticleType_SetStep(m_type, -4, child);
    ParticleType_SetLife(m_type, 100000, 100000);
    ParticleSystem_ClearParticles(m_system);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 1);
    Step(2000);
    // 2000 / 4 = 500 children, with the parent taken off; 60 is about three standard deviations.
    // The lives of 100000 outlast the run, and the children have no step type, so only the parent
    // spawns.
    EXPECT_NEAR(ParticleSystem_ParticleCount(m_system) - 1, 500, 60);
}

TEST_F(ParticleSystemTest, SpawningThatFeedsItselfIsBoundedPerUpdate)
{
    ParticleType_SetLife(m_type, 1, 1);
    ParticleType_SetDeath(m_type, 1, m_type);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 1);
    // Each newborn is handled in the same update, dies at once and spawns a successor, so without
    // a bound this call would not return.
    Step();
    EXPECT_LE(ParticleSystem_ParticleCount(m_system), kParticleSpawnLimitPerUpdate);
}

TEST_F(ParticleSystemTest, MotionGravityAndDestroyedTypes)
{
    ParticleType_SetSpeed(m_type, 2, 2, 0, 0);
    ParticleType_SetDirection(m_type, 90, 90, 0, 0);
    ParticleSystem_CreateParticles(m_system, 10, 10, m_type, 1);
    // y grows downwards, so three steps of 2 upwards give 10 - 6 = 4.
    Step(3);
    EXPECT_NEAR(At(0).x, 10.0f, 1e-4f);
    EXPECT_NEAR(At(0).y, 4.0f, 1e-4f) << "90 degrees points up";

    // Gravity 0.5 towards 270 on a still particle: direction 270, speed 0.5.
    ParticleSystem_ClearParticles(m_system);
    ParticleType_SetSpeed(m_type, 0, 0, 0, 0);
    ParticleType_SetDirection(m_type, 0, 0, 0, 0);
    ParticleType_SetGravity(m_type, 0.5f, 270);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 1);
    Step();
    EXPECT_NEAR(At(0).direction, 270.0f, 1e-3f);
    EXPECT_NEAR(At(0).speed, 0.5f, 1e-6f);
    EXPECT_NEAR(At(0).y, 0.5f, 1e-5f);

    // Negative speed increments stop at 0; wiggles leave stored values alone.
    ParticleSystem_ClearParticles(m_system);
    // Gravity would alter both speed and direction, so it is switched off. Speed then goes 1, 0.25
    // and -0.5 held at 0, and direction 0, 10, 20; the wiggle amounts 3 and 45 show in neither.
    ParticleType_SetGravity(m_type, 0, 270);
    ParticleType_SetSpeed(m_type, 1, 1, -0.75f, 3);
    ParticleType_SetDirection(m_type, 0, 0, 10, 45);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 1);
    Step(2);
    EXPECT_EQ(At(0).speed, 0.0f);
    EXPECT_FLOAT_EQ(At(0).direction, 20.0f);

    // A destroyed type's particles age and die but do not move.
    ParticleType_SetLife(m_type, 3, 3);
    ParticleSystem_ClearParticles(m_system);
    ParticleSystem_CreateParticles(m_system, 4, 4, m_type, 1);
    // The particle keeps the life it was given at creation, so it still dies at age 3. Its speed
    // of 1 is no longer applied once the type is gone.
    ParticleType_Destroy(m_type);
    Step(2);
    EXPECT_EQ(At(0).x, 4.0f);
    EXPECT_EQ(At(0).age, 2);
    Step();
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 0);
}

TEST_F(ParticleSystemTest, ColourAndAlphaOverLife)
{
    ParticleType_SetLife(m_type, 100, 100);
    ParticleType_SetAlpha3(m_type, 1.0f, 0.5f, 0.0f);
    ParticleType_SetColour3(m_type, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleSystem_CreateParticles(m_system, 0, 0, m_type, 1);
    // The second particle fades from 0 to 0xC8 = 200, so half its life gives 100 = 0x64. Its size
    // falls by 0.3 a step and reaches 0 in the fourth.
    const int32_t two = ParticleType_Create();
    ParticleType_SetLife(two, 100, 100);
    ParticleType_SetColour2(two, 0x000000, 0x0000C8);
    ParticleType_SetSize(two, 1, 1, -0.3f, 0);
    ParticleSystem_CreateParticles(m_system, 0, 0, two, 1);
    EXPECT_EQ(At(0).alpha, 1.0f);
    Step(50);
    EXPECT_FLOAT_EQ(At(0).alpha, 0.5f);
    EXPECT_EQ(At(0).colour, 0x00FF00u) << "pure green at half life";
    EXPECT_EQ(At(1).colour, 0x000064u);
    EXPECT_EQ(At(1).size, 0.0f) << "size stops at 0";
    // Age 75 is the middle of the second half, so alpha lies midway between 0.5 and 0 and the
    // colour midway between the second and third.
    Step(25);
    EXPECT_FLOAT_EQ(At(0).alpha, 0.25f);
    EXPECT_EQ(At(0).colour, MergeColour(0x00FF00, 0xFF0000, 0.5f));
}

TEST_F(ParticleSystemTest, ASeedReproducesEveryParticle)
{
    ParticleType_SetSpeed(m_type, 1, 4, 0.1f, 0.5f);
    ParticleType_SetDirection(m_type, 0, 360, 1, 10);
    ParticleType_SetLife(m_type, 20, 40);
    ParticleType_SetColourHSV(m_type, 0, 255, 100, 255, 50, 255);
    ParticleType_SetGravity(m_type, 0.2f, 270);
    auto run = [&] {
        // Clearing and reseeding make both runs start alike. Lives of at least 20 outlast the 15
        // steps, so no particle is lost on the way.
        ParticleSystem_ClearParticles(m_system);
        RandomWell512::SetSeed(99);
        ParticleSystem_CreateParticles(m_system, 50, 50, m_type, 20);
        Step(15);
        std::vector<float> out;
        for (int32_t i = 0; i < ParticleSystem_ParticleCount(m_system); ++i)
            out.insert(out.end(), {At(i).x, At(i).y, static_cast<float>(At(i).colour), static_cast<float>(At(i).life)});
        return out;
    };
    const std::vector<float> first = run();
    // 20 particles with 4 values each; the check also rules out comparing two empty lists.
    EXPECT_EQ(first.size(), 80u);
    EXPECT_EQ(run(), first);
}

TEST_F(ParticleSystemTest, AutomaticUpdateRunsStreamsAndSkipsSystemsSwitchedOff)
{
    const int32_t manual = ParticleSystem_NewRecord();
    ParticleSystem_SetAutomaticUpdate(manual, false);
    for (int32_t s : {m_system, manual}) {
        const int32_t e = ParticleEmitter_Create(s);
        ParticleEmitter_SetRegion(s, e, 0, 10, 0, 10, 0, 0);
        ParticleEmitter_Stream(s, e, m_type, 5);
    }
    // Both emitters stream 5 particles an update. Two rounds give 10 in the automatic system,
    // while the manual one gets its 5 only from the direct call below.
    ParticleSystem_UpdateAll();
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_ParticleCount(m_system), 10) << "5 new particles each frame";
    EXPECT_EQ(ParticleSystem_ParticleCount(manual), 0);
    ParticleSystem_Update(manual);
    EXPECT_EQ(ParticleSystem_ParticleCount(manual), 5);

    ParticleSystem_SetPosition(m_system, 3, 4);
    ParticleSystem_SetDrawOrder(m_system, false);
    // Resetting drops particles and emitters and puts the settings back to their defaults, so the
    // position and draw order changed just above must not survive.
    ParticleSystem_ResetFields(m_system);
    const ParticleSystem& s = *ParticleSystem_Get(m_system);
    EXPECT_EQ(s.particleCount, 0);
    EXPECT_EQ(s.emitterCount, 0);
    EXPECT_TRUE(s.drawOldToNew);
    EXPECT_EQ(s.x, 0.0f);
}

} // namespace
