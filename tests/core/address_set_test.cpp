#include "core/address_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

// Addresses that are never read: `count` records `stride` bytes apart from
// `base`, in shuffled order.
std::vector<uintptr_t> Records(int32_t count, uintptr_t base, uintptr_t stride, uint32_t seed)
{
    std::vector<uintptr_t> records;
    for (int32_t i = 0; i < count; ++i) records.push_back(base + static_cast<uintptr_t>(i) * stride);
    std::mt19937 random(seed);
    std::shuffle(records.begin(), records.end(), random);
    return records;
}

// Adds one record.
bool Add(AddressSet* set, uintptr_t record)
{
    void* item = reinterpret_cast<void*>(record);
    return AddressSet_AddMany(set, &item, 1) == 1;
}

// Takes everything left, `batch` at a time.
std::vector<uintptr_t> TakeAll(AddressSet* set, int32_t batch)
{
    std::vector<uintptr_t> taken;
    std::vector<void*> out(static_cast<size_t>(batch));
    while (true) {
        const int32_t n = AddressSet_TakeLowest(set, out.data(), batch);
        if (n == 0) break;
        for (int32_t i = 0; i < n; ++i) taken.push_back(reinterpret_cast<uintptr_t>(out[static_cast<size_t>(i)]));
    }
    return taken;
}

} // namespace

TEST(AddressSet, HandsOutTheLowestFirstWhateverTheOrderRecordsCameIn)
{
    struct Case {
        int32_t count;
        uintptr_t base;
        uintptr_t stride;
        int32_t batch;
    } cases[] = {
        {1, 0x10000, 16, 1},
        {100, 0x7f0000000000, 16, 7},                 // nodes side by side
        {5000, 0x555500000010, 128, 64},              // objects of a pool page, over windows
        {3000, 0x555500000000, 0x40000, 128},         // one record per window
        {4000, 0x1000, 0x7f00000000 / 4000 & ~uintptr_t{15}, 33},  // spread from low memory to high
    };
    for (const Case& c : cases) {
        AddressSet set;
        const std::vector<uintptr_t> records = Records(c.count, c.base, c.stride, static_cast<uint32_t>(c.count));
        for (uintptr_t r : records) ASSERT_TRUE(Add(&set, r));
        EXPECT_EQ(set.count, c.count);
        std::vector<uintptr_t> expected = records;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(TakeAll(&set, c.batch), expected) << c.count << " records, stride " << c.stride;
        EXPECT_EQ(set.count, 0);
        AddressSet_Release(&set);
    }
}

TEST(AddressSet, RecordsAddedWhileTakingKeepTheOrder)
{
    // A pool's life: the game takes and frees some back (a few below what it
    // has taken), one at a time or in batches; at each take the lowest
    // record present comes first. Checked against a plain ordered set.
    std::mt19937 random(7);
    AddressSet set;
    std::set<uintptr_t> model;
    const uintptr_t base = 0x600000000000;
    auto any = [&] { return base + (random() % 200000) * 16; };
    for (int32_t step = 0; step < 4000; ++step) {
        switch (random() % 3) {
        case 0: {
            const uintptr_t r = any();
            ASSERT_TRUE(Add(&set, r));
            model.insert(r);
            break;
        }
        case 1: {
            // A batch, some of it near the record before, some given twice
            // or already in the set.
            void* batch[60];
            const int32_t n = 1 + static_cast<int32_t>(random() % 60);
            for (int32_t i = 0; i < n; ++i) {
                uintptr_t r = any();
                if (i > 0 && random() % 3 == 0) r = reinterpret_cast<uintptr_t>(batch[random() % i]);
                else if (i > 0 && random() % 2 == 0) r = reinterpret_cast<uintptr_t>(batch[i - 1]) + 16 * (1 + random() % 8);
                batch[i] = reinterpret_cast<void*>(r);
                model.insert(r);
            }
            ASSERT_EQ(AddressSet_AddMany(&set, batch, n), n);
            break;
        }
        default: {
            void* out[40];
            const int32_t most = 1 + static_cast<int32_t>(random() % 40);
            const int32_t n = AddressSet_TakeLowest(&set, out, most);
            ASSERT_EQ(n, std::min<int32_t>(most, static_cast<int32_t>(model.size())));
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(out[i]), *model.begin()) << "step " << step;
                model.erase(model.begin());
            }
            break;
        }
        }
        ASSERT_EQ(set.count, static_cast<int64_t>(model.size()));
    }
    const std::vector<uintptr_t> rest(model.begin(), model.end());
    EXPECT_EQ(TakeAll(&set, 1000), rest);
    AddressSet_Release(&set);
}

TEST(AddressSet, RefusesAddressesItCannotHoldAndKeepsARecordOnce)
{
    AddressSet set;
    struct Case {
        uintptr_t record;
        bool kept;
    } cases[] = {
        {0, false},                    // null
        {0x10008, false},              // not a multiple of 16
        {0x10001, false},
        {0x10010, true},
        {0x10010, true},               // given twice: kept once
        {0x3fff0, true},               // last record of a window
        {0x40000, true},               // first of the next
    };
    for (const Case& c : cases)
        EXPECT_EQ(Add(&set, c.record), c.kept) << std::hex << c.record;
    EXPECT_EQ(set.count, 3);
    EXPECT_EQ(TakeAll(&set, 2), (std::vector<uintptr_t>{0x10010, 0x3fff0, 0x40000}));

    // A batch stops at the first record it cannot hold; those before it are
    // in, each once.
    void* batch[] = {reinterpret_cast<void*>(0x40000), reinterpret_cast<void*>(0x3fff0), reinterpret_cast<void*>(0x40000),
                     reinterpret_cast<void*>(0x40008), reinterpret_cast<void*>(0x50000)};
    EXPECT_EQ(AddressSet_AddMany(&set, batch, 5), 3);
    EXPECT_EQ(set.count, 2);
    EXPECT_EQ(TakeAll(&set, 5), (std::vector<uintptr_t>{0x3fff0, 0x40000}));
    AddressSet_Release(&set);
}

// A range over several windows, starting and ending inside a word, is
// counted and taken out exactly; what lies around it is still handed out
// lowest first.
TEST(AddressSet, RangesAreCountedAndTakenOutExactly)
{
    AddressSet set;
    constexpr uintptr_t kBase = uintptr_t{1} << 32;
    constexpr int32_t kCount = 100000;  // 1.6 MB of 16-byte records
    for (uintptr_t r : Records(kCount, kBase, 16, 7)) ASSERT_TRUE(Add(&set, r));
    const uintptr_t low = kBase + 16 * 1000 + 8;  // not a record: the first one in is at 1001
    const uintptr_t high = kBase + 16 * 70003;
    EXPECT_EQ(AddressSet_CountRange(&set, low, high), 69002);
    EXPECT_EQ(AddressSet_CountRange(&set, kBase + 16 * kCount, kBase + 16 * (kCount + 5000)), 0);
    AddressSet_RemoveRange(&set, low, high);
    EXPECT_EQ(set.count, kCount - 69002);
    EXPECT_EQ(AddressSet_CountRange(&set, low, high), 0);
    const std::vector<uintptr_t> rest = TakeAll(&set, 777);
    ASSERT_EQ(rest.size(), static_cast<size_t>(kCount - 69002));
    for (size_t i = 0; i < rest.size(); ++i) {
        const uintptr_t expected = kBase + 16 * (i <= 1000 ? i : i + 69002);
        ASSERT_EQ(rest[i], expected) << i;
    }
    AddressSet_Release(&set);
}


// Batches of records side by side (a pool's nodes freed in the order they
// were handed out) gather each bit word's records before writing it: runs
// that cross words and windows, that come back to a word met before in the
// batch, and that hold records given twice or already in the set are each
// kept once, and counted so.
TEST(AddressSet, RunsOfRecordsSideBySideAreKeptOnce)
{
    struct Case {
        uintptr_t from;
        int32_t count;
        uintptr_t stride;
    } runs[][3] = {
        {{0x700000000000, 64, 16}, {0, 0, 0}, {0, 0, 0}},                           // one whole word
        {{0x7000000003f0, 70, 16}, {0, 0, 0}, {0, 0, 0}},                           // across words
        {{0x70000003ffe0, 6, 16}, {0, 0, 0}, {0, 0, 0}},                            // across windows
        {{0x700000000100, 8, 32}, {0x700000000400, 8, 16}, {0x700000000110, 8, 32}},  // back to a word
        {{0x700000000000, 40, 16}, {0x700000000100, 40, 16}, {0x700000000000, 4, 16}},  // given twice
    };
    for (const auto& batchRuns : runs) {
        AddressSet set;
        std::set<uintptr_t> model;
        // One record of each batch is in the set beforehand.
        ASSERT_TRUE(Add(&set, batchRuns[0].from + 16 * batchRuns[0].stride));
        model.insert(batchRuns[0].from + 16 * batchRuns[0].stride);
        std::vector<void*> batch;
        for (const Case& run : batchRuns)
            for (int32_t i = 0; i < run.count; ++i) {
                const uintptr_t r = run.from + static_cast<uintptr_t>(i) * run.stride;
                batch.push_back(reinterpret_cast<void*>(r));
                model.insert(r);
            }
        ASSERT_EQ(AddressSet_AddMany(&set, batch.data(), static_cast<int32_t>(batch.size())), static_cast<int32_t>(batch.size()));
        EXPECT_EQ(set.count, static_cast<int64_t>(model.size())) << std::hex << batchRuns[0].from;
        EXPECT_EQ(TakeAll(&set, 9), std::vector<uintptr_t>(model.begin(), model.end())) << std::hex << batchRuns[0].from;
        AddressSet_Release(&set);
    }
}
