/*
 * Checks a random generator with static state: known sequences for fixed seeds, saving and
 * restoring, and the draws derived from a raw 32-bit value. Every test shares that one state, so
 * each test after the first sets its own seed before drawing. The saved bytes are also read
 * directly, which ties the tests to their layout.
 */
#include "core/random_well512.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> Draw(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(RandomWell512::Next());
    return out;
}

}  // namespace

// Runs first in this suite: the generator has not been seeded yet.
TEST(RandomWell512, UnseededStateIsTheStateOfSeedZero) {
    uint8_t before[RandomWell512::kStateSize];
    RandomWell512::SaveState(before);
    EXPECT_EQ(before[0], 38);
    EXPECT_EQ(before[4], 162);
    // Words are saved low byte first: 567 = 2 * 256 + 55, so byte 8 is 55 and byte 9 is 2.
    EXPECT_EQ(before[8], 567 & 0xFF);
    EXPECT_EQ(before[9], 567 >> 8);
    // These draws must come before SetSeed, which replaces the state they are taken from.
    const std::vector<uint32_t> unseeded = Draw(5);
    RandomWell512::SetSeed(0);
    EXPECT_EQ(Draw(5), unseeded);
}

TEST(RandomWell512, SequencesFromFixedSeeds) {
    struct Case {
        uint32_t seed;
        uint32_t first[5];
        uint32_t twentieth;
    } cases[] = {
        {0, {0xCF0C5FEC, 0xE6E40FCE, 0x4D8D590E, 0xEE447205, 0x8CA676E8}, 0x7EEE74D8},
        {12345, {0x9F2E1BC8, 0xEA6D9B00, 0x3610B680, 0x57740F7F, 0x855F164B}, 0xCA995D5C},
        {0xDEADBEEF, {0x1932DA06, 0xBAA07A0B, 0xB4DF51AA, 0xA73E4B48, 0xC38D75C1}, 0xFCCF912E},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RandomWell512::SetSeed(c.seed), c.seed);
        EXPECT_EQ(RandomWell512::GetSeed(), c.seed);
        const std::vector<uint32_t> got = Draw(20);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], c.first[i]) << "seed " << c.seed << " draw " << i;
        EXPECT_EQ(got[19], c.twentieth);
    }
}

TEST(RandomWell512, SaveAndRestoreRepeatTheSequence) {
    RandomWell512::SetSeed(777);
    Draw(7);
    uint8_t saved[RandomWell512::kStateSize];
    RandomWell512::SaveState(saved);
    // Each step moves the index by 15 modulo 16, which is one back: 105 % 16 = 9.
    EXPECT_EQ(saved[64], 7 * 15 % 16);  // index after seven steps
    EXPECT_EQ(saved[68], 777 & 0xFF);
    const std::vector<uint32_t> first = Draw(40);
    // Another seed changes both the sequence and the stored seed, so the checks below pass only if
    // the restore brings back both.
    RandomWell512::SetSeed(1);
    RandomWell512::RestoreState(saved);
    EXPECT_EQ(Draw(40), first);
    EXPECT_EQ(RandomWell512::GetSeed(), 777u);
}

TEST(RandomWell512, DerivedDraws) {
    uint8_t saved[RandomWell512::kStateSize];
    RandomWell512::SetSeed(99);
    RandomWell512::SaveState(saved);
    const uint32_t raw = RandomWell512::Next();

    RandomWell512::RestoreState(saved);
    const double whole = RandomWell512::NextReal(1.0);
    RandomWell512::RestoreState(saved);
    EXPECT_EQ(RandomWell512::NextReal(0.5), whole / 2);
    // Dividing by 2^32 keeps the result below 1. A double holds every 32-bit value exactly, so
    // comparing for equality is sound.
    EXPECT_EQ(whole, raw / 4294967296.0);
    EXPECT_LT(whole, 1.0);

    RandomWell512::RestoreState(saved);
    EXPECT_EQ(RandomWell512::Next31(), raw & 0x7FFFFFFFu);
    RandomWell512::RestoreState(saved);
    // A negative bound counts by its magnitude.
    EXPECT_EQ(RandomWell512::NextBelow(-10), raw % 10);
    RandomWell512::RestoreState(saved);
    // The magnitude of INT32_MIN, 2^31, does not fit in an int32_t, so it has to be taken as
    // unsigned.
    EXPECT_EQ(RandomWell512::NextBelow(INT32_MIN), raw % 0x80000000u);
    // A bound of zero gives 0 instead of a division by zero.
    EXPECT_EQ(RandomWell512::NextBelow(0), 0u);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(RandomWell512::NextBelow(6), 6u);
}
