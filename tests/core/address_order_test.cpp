#include "core/address_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

// Addresses that are never read: `count` records `stride` bytes apart from
// `base`, in shuffled order, some given twice when `repeats` is set.
std::vector<void*> Addresses(int32_t count, uintptr_t base, uintptr_t stride, bool repeats, uint32_t seed)
{
    std::vector<void*> items;
    for (int32_t i = 0; i < count; ++i) {
        const uintptr_t at = repeats ? static_cast<uintptr_t>(i / 3) : static_cast<uintptr_t>(i);
        items.push_back(reinterpret_cast<void*>(base + at * stride));
    }
    std::mt19937 random(seed);
    std::shuffle(items.begin(), items.end(), random);
    return items;
}

} // namespace

TEST(AddressOrder, HighestFirstWithAndWithoutScratch) {
    struct Case {
        int32_t count;
        uintptr_t base;
        uintptr_t stride;
        bool repeats;
    } cases[] = {
        {0, 0x10000, 16, false},
        {1, 0x10000, 16, false},
        {7, 0x10000, 128, false},
        {2047, 0x7f0000000000, 16, false},          // just short of the radix sort
        {2048, 0x7f0000000000, 16, false},
        {60000, 0x555500000000, 128, false},        // a pool of records side by side
        {60000, 0x555500000000, 8, true},           // records given three times, 8 bytes apart
        {30000, 0x1000, 0x7f00000000 / 30000 * 16, false},  // spread from low memory to high
    };
    for (const Case& c : cases) {
        for (const bool withScratch : {false, true}) {
            std::vector<void*> items = Addresses(c.count, c.base, c.stride, c.repeats, static_cast<uint32_t>(c.count));
            std::vector<void*> expected = items;
            std::sort(expected.begin(), expected.end(), std::greater<void*>());
            std::vector<void*> scratch(items.size());
            AddressOrder_Descending(items.data(), c.count, withScratch ? scratch.data() : nullptr);
            EXPECT_EQ(items, expected) << c.count << " records, stride " << c.stride << (withScratch ? ", scratch" : "");
        }
    }
}
