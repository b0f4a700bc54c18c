// Particle types: the slot rule of the type table, the defaults and what a
// reset keeps, every setter's fields, the three distributions of
// RandomInRange and the colour arithmetic the particles use.
#include <gtest/gtest.h>

#include <vector>

#include "asset/particle_colour.h"
#include "asset/particle_type.h"
#include "core/random_well512.h"

namespace {

// The type table is global, so it is emptied on both sides of each test. Emptying it before makes
// the ids predictable, with the first Create giving 0, and emptying it after keeps types from
// reaching later tests.
class ParticleTypeTest : public ::testing::Test {
protected:
    void SetUp() override { ParticleType_DeleteAll(); }
    void TearDown() override { ParticleType_DeleteAll(); }
};

TEST_F(ParticleTypeTest, LowestFreeSlotIsReusedAndTheTableGrowsByOne)
{
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    // Destroying 1 leaves a hole between 0 and 2. The next Create must fill that hole, and only
    // the one after it, finding no free slot, extends the table to 3.
    ParticleType_Destroy(1);
    EXPECT_FALSE(ParticleType_Exists(1));
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 3);
    // Destroying the last slot does not shrink the table. Types 0, 1 and 2 remain, so 3 are in use
    // and the highest is 2, while the slot count stays at 4.
    int32_t highest = 0, slots = 0;
    ParticleType_Destroy(3);
    EXPECT_EQ(ParticleType_CountInUse(&highest, &slots), 3);
    EXPECT_EQ(highest, 2);
    EXPECT_EQ(slots, 4);
    // The bad ids lie just below the table, exactly at its size of 4 and far beyond it. Exists
    // must answer false for them, and Destroy and a setter must accept them without touching
    // memory outside the table.
    for (int32_t bad : {-1, 4, 100}) {
        EXPECT_FALSE(ParticleType_Exists(bad));
        ParticleType_Destroy(bad);
        ParticleType_SetLife(bad, 1, 2);
    }
    // Raised by hand so that its clearing by DeleteAll can be seen. An emptied table reports -1 as
    // its highest id, since 0 would name a slot.
    g_EffectTypesCreated = true;
    ParticleType_DeleteAll();
    EXPECT_FALSE(g_EffectTypesCreated);
    EXPECT_EQ(ParticleType_CountInUse(&highest, &slots), 0);
    EXPECT_EQ(highest, -1);
    EXPECT_EQ(slots, 0);
}

TEST_F(ParticleTypeTest, DefaultsAndWhatAResetKeeps)
{
    const int32_t t = ParticleType_Create();
    // A reference into the table, not a copy, so the expectations below read what the setters and
    // the reset leave behind. No type is created or destroyed after this, which would put the
    // reference at risk.
    const ParticleType& p = *ParticleType_Get(t);
    EXPECT_EQ(p.spriteIndex, -1);
    EXPECT_TRUE(p.animate);
    EXPECT_EQ(p.lifeMin, 100);
    EXPECT_EQ(p.lifeMax, 100);
    EXPECT_FLOAT_EQ(p.gravityDirection, 270.0f);
    EXPECT_FLOAT_EQ(p.sizeMin, 1.0f);
    EXPECT_EQ(p.colour[0], 0xFFFFFFu);
    EXPECT_EQ(p.colour[3], 0u);
    EXPECT_FLOAT_EQ(p.alpha3, 1.0f);

    // Fills all six colour words with distinct non-default values. The reset then shows its reach:
    // words 0 to 2 go back to white, while words 3 to 5 still hold 4, 5 and 6.
    ParticleType_SetColourRGB(t, 1, 2, 3, 4, 5, 6);
    ParticleType_SetBlend(t, true);
    ParticleType_SetLife(t, 5, 7);
    ParticleType_Reset(t);
    EXPECT_EQ(p.colourMode, PARTICLE_COLOUR_ONE);
    EXPECT_EQ(p.colour[0], 0xFFFFFFu);
    EXPECT_EQ(p.colour[2], 0xFFFFFFu);
    EXPECT_EQ(p.colour[3], 4u) << "colour words 4 to 6 survive a reset";
    EXPECT_EQ(p.colour[5], 6u);
    EXPECT_TRUE(p.additive) << "the additive flag survives a reset";
    EXPECT_EQ(p.lifeMin, 100);
}

TEST_F(ParticleTypeTest, SettersStoreTheirArgumentsUnchanged)
{
    const int32_t t = ParticleType_Create();
    const ParticleType& p = *ParticleType_Get(t);

    // Frame animation is on by default, so it is passed as false here, and the other two flags as
    // true. The sprite index of 7 is also what the SetShape call below has to undo, which is why
    // the sprite comes first.
    ParticleType_SetSprite(t, 7, false, true, true);
    EXPECT_EQ(p.spriteIndex, 7);
    EXPECT_FALSE(p.animate);
    EXPECT_TRUE(p.stretch);
    EXPECT_TRUE(p.randomFrame);
    ParticleType_SetShape(t, 4);
    EXPECT_EQ(p.shape, 4);
    EXPECT_EQ(p.spriteIndex, -1) << "a shape turns a sprite type back into a shape type";

    // No clamping and no ordering of min and max.
    ParticleType_SetSize(t, 2.0f, -1.0f, -0.5f, 0.25f);
    // Comparing whole vectors checks the four fields in one expectation and prints them together
    // on failure. Exact equality is fine for floats here because the values are stored, not
    // computed, and distinct arguments expose swapped fields.
    EXPECT_EQ((std::vector<float>{p.sizeMin, p.sizeMax, p.sizeIncrement, p.sizeWiggle}),
              (std::vector<float>{2.0f, -1.0f, -0.5f, 0.25f}));
    ParticleType_SetScale(t, 3.0f, -2.0f);
    EXPECT_EQ((std::vector<float>{p.xscale, p.yscale}), (std::vector<float>{3.0f, -2.0f}));
    // A minimum of 50 above a maximum of 10 is kept as given. The setter leaves it to the code
    // that draws from the range to cope with reversed bounds, as RandomInRange does by returning
    // the minimum.
    ParticleType_SetLife(t, 50, 10);
    EXPECT_EQ(p.lifeMin, 50);
    EXPECT_EQ(p.lifeMax, 10);
    ParticleType_SetStep(t, -4, 9);
    EXPECT_EQ(p.stepNumber, -4);
    EXPECT_EQ(p.stepType, 9);
    ParticleType_SetDeath(t, 3, 8);
    EXPECT_EQ(p.deathNumber, 3);
    EXPECT_EQ(p.deathType, 8);
    ParticleType_SetSpeed(t, 1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ((std::vector<float>{p.speedMin, p.speedMax, p.speedIncrement, p.speedWiggle}),
              (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    ParticleType_SetDirection(t, 5.0f, 6.0f, 7.0f, 8.0f);
    EXPECT_EQ((std::vector<float>{p.directionMin, p.directionMax, p.directionIncrement, p.directionWiggle}),
              (std::vector<float>{5.0f, 6.0f, 7.0f, 8.0f}));
    ParticleType_SetOrientation(t, 9.0f, 10.0f, 11.0f, 12.0f, true);
    EXPECT_EQ((std::vector<float>{p.orientationMin, p.orientationMax, p.orientationIncrement, p.orientationWiggle}),
              (std::vector<float>{9.0f, 10.0f, 11.0f, 12.0f}));
    EXPECT_TRUE(p.orientationRelative);
    ParticleType_SetGravity(t, 0.5f, 90.0f);
    EXPECT_FLOAT_EQ(p.gravityAmount, 0.5f);
    EXPECT_FLOAT_EQ(p.gravityDirection, 90.0f);

    // One colour setter with the mode it must select and the words it must write. Only the listed
    // words are compared, so the cases say nothing about what a one- or two-colour form leaves in
    // the remaining words.
    struct ColourCase {
        void (*set)(int32_t);
        int32_t mode;
        std::vector<uint32_t> words;
    };
    const ColourCase colours[] = {
        {[](int32_t i) { ParticleType_SetColour1(i, 0x0000FF); }, 0, {0x0000FF}},
        {[](int32_t i) { ParticleType_SetColour2(i, 1, 2); }, 1, {1, 2}},
        {[](int32_t i) { ParticleType_SetColour3(i, 3, 4, 5); }, 2, {3, 4, 5}},
        {[](int32_t i) { ParticleType_SetColourRGB(i, 10, 20, 30, 40, 50, 60); }, 3, {10, 20, 30, 40, 50, 60}},
        {[](int32_t i) { ParticleType_SetColourHSV(i, 11, 21, 31, 41, 51, 61); }, 4, {11, 21, 31, 41, 51, 61}},
        {[](int32_t i) { ParticleType_SetColourMix(i, 6, 7); }, 5, {6, 7}},
    };
    // All cases run on the same type, so each setter must also replace the mode left by the one
    // before it.
    for (const ColourCase& c : colours) {
        c.set(t);
        EXPECT_EQ(p.colourMode, c.mode);
        for (size_t w = 0; w < c.words.size(); ++w) EXPECT_EQ(p.colour[w], c.words[w]) << "mode " << c.mode;
    }

    // The two-value form fills the middle alpha with the mean: (1.0 + 0.0) / 2 = 0.5. The
    // one-value form below writes all three, and the three-value form keeps even 2.0 unclamped.
    ParticleType_SetAlpha2(t, 1.0f, 0.0f);
    EXPECT_EQ((std::vector<float>{p.alpha1, p.alpha2, p.alpha3}), (std::vector<float>{1.0f, 0.5f, 0.0f}));
    ParticleType_SetAlpha1(t, 0.3f);
    EXPECT_EQ((std::vector<float>{p.alpha1, p.alpha2, p.alpha3}), (std::vector<float>{0.3f, 0.3f, 0.3f}));
    ParticleType_SetAlpha3(t, 0.1f, 0.2f, 2.0f);
    EXPECT_EQ((std::vector<float>{p.alpha1, p.alpha2, p.alpha3}), (std::vector<float>{0.1f, 0.2f, 2.0f}));
    ParticleType_SetBlend(t, true);
    EXPECT_TRUE(p.additive);
}

TEST(RandomInRange, EmptyRangesDrawNothingAndDistributionsHaveTheirShapes)
{
    // Takes the first number of seed 42, then seeds again to replay the sequence. If one of the
    // six calls below drew a number, the later Next would return a different position of the
    // sequence. Equal bounds (5, 5) and reversed bounds (5, 2) both give the minimum.
    RandomWell512::SetSeed(42);
    const uint32_t expected = RandomWell512::Next();
    RandomWell512::SetSeed(42);
    for (int32_t d : {0, 1, 2}) {
        EXPECT_EQ(RandomInRange(5.0f, 5.0f, d), 5.0f);
        EXPECT_EQ(RandomInRange(5.0f, 2.0f, d), 5.0f);
    }
    EXPECT_EQ(RandomWell512::Next(), expected) << "an empty range consumes no random number";

    // Share of draws in the middle fifth [0.4, 0.6) and in the outer fifths.
    auto shares = [](int32_t distribution, double& middle, double& ends) {
        // The two outer pieces, [0, 0.1) and [0.9, 1), together are as wide as the middle piece,
        // 0.2. A linear distribution therefore gives 0.2 for both shares, and the other two shift
        // weight from one share to the other.
        int inMiddle = 0, atEnds = 0;
        // With 20000 draws a share of 0.2 has a standard deviation of about 0.003, so the
        // tolerance of 0.02 used below is wide. The seed set above also makes the draws
        // repeatable.
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            const float v = RandomInRange(0.0f, 1.0f, distribution);
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 1.0f);
            if (v >= 0.4f && v < 0.6f) ++inMiddle;
            if (v < 0.1f || v >= 0.9f) ++atEnds;
        }
        middle = static_cast<double>(inMiddle) / n;
        ends = static_cast<double>(atEnds) / n;
    };
    double middle = 0, ends = 0;
    shares(0, middle, ends);
    EXPECT_NEAR(middle, 0.2, 0.02);
    EXPECT_NEAR(ends, 0.2, 0.02);
    shares(7, middle, ends);
    EXPECT_NEAR(middle, 0.2, 0.02) << "unknown distributions act as linear";
    shares(1, middle, ends);
    EXPECT_GT(middle, 0.35) << "gaussian clusters around 0.5";
    EXPECT_LT(ends, 0.05);
    shares(2, middle, ends);
    EXPECT_LT(middle, 0.05) << "inverse gaussian clusters near 0 and 1";
    EXPECT_GT(ends, 0.35);
}

TEST(ParticleColour, MergeAndHsvArithmetic)
{
    struct Merge {
        uint32_t c1, c2;
        float amount;
        uint32_t expected;
    };
    // Red is the low byte. At 0.25 from 0x0000FF to 0x00FF00, red is 191.25, giving 0xBF, and
    // green is 63.75, giving 0x40, so channels round to the nearest value. The amount is not
    // limited to 1: 16 * 20 = 320 = 0x140, of which the channel keeps 0x40.
    for (const Merge& m : {Merge{0x123456, 0xABCDEF, 0.0f, 0x123456}, Merge{0x123456, 0xABCDEF, 1.0f, 0xABCDEF},
                           Merge{0x000000, 0xFFFFFF, 0.5f, 0x808080}, Merge{0x0000FF, 0x00FF00, 0.25f, 0x0040BF},
                           Merge{0x000000, 0x000010, 20.0f, 0x000040}})
        EXPECT_EQ(MergeColour(m.c1, m.c2, m.amount), m.expected) << std::hex << m.c1 << " " << m.c2 << " " << m.amount;

    struct Hsv {
        float h, s, v;
        uint32_t expected;
    };
    // Hue, saturation and value all run from 0 to 255. A hue of 85 is a third of the circle and
    // gives green, 170 gives blue, and 255 comes round to the same red as 0. Zero saturation gives
    // a grey set by the value alone.
    for (const Hsv& c : {Hsv{0, 0, 255, 0xFFFFFF}, Hsv{255, 255, 255, 0x0000FF}, Hsv{0, 255, 255, 0x0000FF},
                         Hsv{85, 255, 255, 0x00FF00}, Hsv{170, 255, 255, 0xFF0000}, Hsv{0, 255, 128, 0x000080},
                         Hsv{0, 0, 0, 0x000000}})
        EXPECT_EQ(HSVToColour(c.h, c.s, c.v), c.expected) << c.h << " " << c.s << " " << c.v;
}

TEST_F(ParticleTypeTest, BirthColourByMode)
{
    const int32_t t = ParticleType_Create();
    // Not const, unlike in the tests above, because the end of this test writes a mode that none
    // of the colour setters selects.
    ParticleType& p = *ParticleType_Get(t);
    RandomWell512::SetSeed(7);
    ParticleType_SetColour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
    EXPECT_EQ(ParticleType_BirthColour(p, 0), 0x0000FFu);
    // Ranges that hold one value pin each channel.
    ParticleType_SetColourRGB(t, 16, 16, 32, 32, 300, 300);
    // RGB channels are masked, not clamped: 300 & 0xFF = 44 = 0x2C. With green 32 and red 16 the
    // result is 0x2C2010.
    EXPECT_EQ(ParticleType_BirthColour(p, 0), (300u & 0xFF) << 16 | 32u << 8 | 16u);
    // The saturation range 255 to 400 is not a single value, but each draw from it clamps to 255,
    // so the result does not depend on the random number.
    ParticleType_SetColourHSV(t, 85, 85, 255, 400, 255, 255);
    EXPECT_EQ(ParticleType_BirthColour(p, 0), 0x00FF00u) << "the HSV channels are clamped to 0..255";
    // Red may take its whole range, so only green and blue are checked. Green must stay within 100
    // to 109 because the upper bound is excluded. Shifting by 16 without a mask also proves that
    // nothing is set above the blue byte.
    ParticleType_SetColourRGB(t, 0, 255, 100, 110, 0, 0);
    for (int i = 0; i < 100; ++i) {
        const uint32_t c = ParticleType_BirthColour(p, 0);
        EXPECT_GE((c >> 8) & 0xFF, 100u);
        EXPECT_LT((c >> 8) & 0xFF, 110u);
        EXPECT_EQ(c >> 16, 0u);
    }
    // Both ends of the mix have zero green and blue, so any point between them may differ in red
    // only.
    ParticleType_SetColourMix(t, 0x000000, 0x0000FF);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ParticleType_BirthColour(p, 0) & 0xFFFF00, 0u);
    p.colourMode = 9;
    EXPECT_EQ(ParticleType_BirthColour(p, 0xABCDEF), 0xABCDEFu) << "unknown modes keep the colour";
}

} // namespace
