// Particle emitters: their slots, bursts and streams, the regions and
// distributions of the points they emit at, and their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "particle_fixture.h"

namespace {

// The fixed seed gives the same random samples on each run, so the statistical bounds below do not
// fail by chance. A change in how random numbers are drawn can still shift the counts.
class ParticleEmitterTest : public ParticleTest {
protected:
    void SetUp() override { StartParticles(5); }
    int32_t Count() const { return ParticleSystem_ParticleCount(m_system); }
    // Emits n particles from a fresh emitter over the box (0, 0)-(w, h).
    void Burst(float w, float h, int32_t shape, int32_t distribution, int32_t n)
    {
        // Particles are cleared, but the emitter made below is not destroyed afterwards, so
        // repeated calls go on creating emitters.
        ParticleSystem_ClearParticles(m_system);
        const int32_t e = ParticleEmitter_Create(m_system);
        ParticleEmitter_SetRegion(m_system, e, 0, w, 0, h, shape, distribution);
        ParticleEmitter_Burst(m_system, e, m_type, n);
    }
};

TEST_F(ParticleEmitterTest, SlotsAreReusedClearedAndCounted)
{
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ParticleEmitter_Create(m_system), i);
    // Fills slot 1 with non-zero values, so that the zeros read after its reuse show that it was
    // cleared.
    ParticleEmitter_SetRegion(m_system, 1, 1, 2, 3, 4, 1, 1);
    ParticleEmitter_Stream(m_system, 1, m_type, 3);
    ParticleEmitter_Destroy(m_system, 1);
    EXPECT_FALSE(ParticleEmitter_Exists(m_system, 1));
    EXPECT_EQ(ParticleEmitter_CountInUse(), 2);
    EXPECT_EQ(ParticleEmitter_Create(m_system), 1);
    const ParticleEmitter& e = ParticleSystem_Get(m_system)->emitters[1];
    EXPECT_EQ(e.streamNumber, 0) << "a reused slot is cleared";
    EXPECT_EQ(e.xmax, 0.0f);
    EXPECT_EQ(e.shape, 0);
    EXPECT_EQ(ParticleEmitter_Create(m_system), 3);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 4);
    // One emitter is already gone when DestroyAll runs, so a free slot must not be counted down a
    // second time.
    ParticleEmitter_Destroy(m_system, 0);
    ParticleEmitter_DestroyAll(m_system);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 0);
    EXPECT_EQ(ParticleSystem_Get(m_system)->emitterCount, 0);

    EXPECT_EQ(ParticleEmitter_Create(9), -1);
    EXPECT_FALSE(ParticleEmitter_Exists(9, 0));
    EXPECT_FALSE(ParticleEmitter_Exists(m_system, -1));
    ParticleEmitter_Burst(m_system, 5, m_type, 10);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(m_console.text, "");
}

TEST_F(ParticleEmitterTest, BurstCountsAndMessages)
{
    Burst(10, 10, 0, 0, 250);
    EXPECT_EQ(Count(), 250);
    EXPECT_EQ(ParticleSystem_Get(m_system)->particleCapacity, 250) << "a burst grows the array at once";
    Burst(10, 10, 0, 0, 0);
    EXPECT_EQ(Count(), 0);

    int calls = 0, made = 0;
    for (; calls < 3000; ++calls) {
        Burst(10, 10, 0, 0, -3);
        EXPECT_LE(Count(), 1);
        made += Count();
    }
    // A number of -3 means a chance of 1 in 3: 3000 / 3 = 1000, and 90 is about three and a half
    // standard deviations.
    EXPECT_NEAR(made, 1000, 90) << "about one call in three makes one particle";

    Burst(10, 10, 0, 0, 2);
    // The message is expected twice, once for each of the two particles asked for.
    ParticleEmitter_Burst(m_system, 0, 77, 2);
    EXPECT_EQ(m_console.text,
              "part_particles_create :: particle type does not exist!part_particles_create :: particle type does not "
              "exist!");
    m_console.text.clear();
    ParticleEmitter_Stream(42, 0, m_type, 1);
    EXPECT_EQ(m_console.text, "part_emitter_stream :: particle system does not exist!");
    m_console.text.clear();
    // The Burst calls have made 3003 emitters, so the index must lie well above that.
    ParticleEmitter_Stream(m_system, 100000, m_type, 1);
    EXPECT_EQ(m_console.text, "part_emitter_stream :: specified emitter does not exist");
}

TEST_F(ParticleEmitterTest, StreamsOfDestroyedEmittersAreKeptButNotRun)
{
    const int32_t e = ParticleEmitter_Create(m_system);
    ParticleEmitter_Destroy(m_system, e);
    // The slot is still part of the emitter array, so the stream is stored without a message, but
    // the update passes over an emitter that is not in use.
    ParticleEmitter_Stream(m_system, e, m_type, 5);
    EXPECT_EQ(m_console.text, "");
    EXPECT_EQ(ParticleSystem_Get(m_system)->emitters[e].streamNumber, 5);
    ParticleSystem_Update(m_system);
    EXPECT_EQ(Count(), 0);
}

TEST_F(ParticleEmitterTest, PointsStayInsideTheirRegions)
{
    Burst(100, 50, 1, 0, 500);
    for (int32_t i = 0; i < Count(); ++i) {
        // Scaled to a unit box centred on 0, the ellipse becomes a circle of radius 0.5, so the
        // squared distance stays within 0.25 plus a little for rounding.
        const float dx = At(i).x / 100.0f - 0.5f, dy = At(i).y / 50.0f - 0.5f;
        EXPECT_LE(dx * dx + dy * dy, 0.25f + 1e-5f) << "inside the ellipse";
    }
    Burst(100, 50, 2, 1, 500);
    for (int32_t i = 0; i < Count(); ++i)
        EXPECT_LE(std::fabs(At(i).x / 100.0f - 0.5f) + std::fabs(At(i).y / 50.0f - 0.5f), 0.5f + 1e-5f);
    Burst(100, 50, 3, 0, 200);
    for (int32_t i = 0; i < Count(); ++i) EXPECT_NEAR(At(i).y, At(i).x / 2.0f, 1e-4f) << "on the diagonal";

    // Gaussian: around the centre, never outside the box.
    Burst(100, 100, 0, 1, 2000);
    int near = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        EXPECT_GE(At(i).x, 0.0f);
        EXPECT_LT(At(i).x, 100.0f);
        EXPECT_GE(At(i).y, 0.0f);
        EXPECT_LT(At(i).y, 100.0f);
        if (std::fabs(At(i).x - 50.0f) < 20.0f && std::fabs(At(i).y - 50.0f) < 20.0f) ++near;
    }
    // A uniform spread would put only 0.4 x 0.4 = 16 percent, about 320 points, in this middle
    // square.
    EXPECT_GT(near, 2000 / 2);
    // Inverse gaussian: near the left/right or the top/bottom edges.
    Burst(100, 100, 0, 2, 2000);
    int edge = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        const float x = At(i).x, y = At(i).y;
        if (x < 15.0f || x > 85.0f || y < 15.0f || y > 85.0f) ++edge;
    }
    // Two thirds of the first coordinates lie within 0.15 of an edge, and the
    // uniform one adds its share.
    EXPECT_GT(edge, 2000 * 7 / 10);
}

} // namespace
