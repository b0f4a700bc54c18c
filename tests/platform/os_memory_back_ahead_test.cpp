// Regions for the pools, backed ahead by a helper thread while their owner
// already writes to them: the helper backs every page and loses none of the
// owner's bytes.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/memory/os_memory.h"

namespace {

size_t ResidentPages(unsigned char* p, size_t size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> map(size / page);
    if (mincore(p, size, map.data()) != 0) return 0;
    size_t resident = 0;
    for (unsigned char m : map) resident += m & 1;
    return resident;
}

TEST(OsMemoryBackAhead, BacksEveryPageAndKeepsWhatTheOwnerWritesMeanwhile)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the helper's exchanges beside the owner's plain writes are atomic for the processor, "
                    "not by the language's rules that the sanitizer checks";
#endif
    constexpr size_t kRegion = 4 * kOsLargePageSize;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* region = static_cast<unsigned char*>(OsMemory_MapLarge(kRegion));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % kOsLargePageSize, 0u);
    OsMemory_BackAhead(region, kRegion);
    // Meanwhile the owner writes the first and last byte of every page of
    // the first half (the bytes the helper touches among them), in the order
    // the helper goes; the helper alone backs the second half.
    const size_t half = kRegion / 2;
    for (size_t at = 0; at < half; at += page) {
        region[at] = static_cast<unsigned char>(1 + at / page % 255);
        region[at + page - 1] = 0xA5;
    }
    // The helper is done once every page is resident (a few seconds at most
    // on a slow machine; the bound only keeps a broken helper from hanging).
    for (int wait = 0; wait < 20000 && ResidentPages(region + half, half) < half / page; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ResidentPages(region + half, half), half / page);
    size_t lost = 0;
    for (size_t at = 0; at < half; at += page) {
        lost += region[at] != static_cast<unsigned char>(1 + at / page % 255);
        lost += region[at + page - 1] != 0xA5;
    }
    EXPECT_EQ(lost, 0u);
    // Bytes nobody wrote still read 0.
    EXPECT_EQ(region[page / 2], 0u);
    EXPECT_EQ(region[half], 0u);
    EXPECT_EQ(region[kRegion - 1], 0u);
}

// Regions asked for one after another, faster than one helper backs them,
// are all backed: a later request does not replace an earlier one. (The
// regions stay mapped: a helper may still be finishing its last write.)
TEST(OsMemoryBackAhead, BacksEveryRegionOfSeveralAskedForAtOnce)
{
    constexpr size_t kRegion = 4 * kOsLargePageSize;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned char* regions[3];
    for (auto& region : regions) {
        region = static_cast<unsigned char*>(OsMemory_MapLarge(kRegion));
        ASSERT_NE(region, nullptr);
        OsMemory_BackAhead(region, kRegion);
    }
    for (unsigned char* region : regions) {
        for (int wait = 0; wait < 20000 && ResidentPages(region, kRegion) < kRegion / page; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(ResidentPages(region, kRegion), kRegion / page);
        EXPECT_EQ(region[kRegion - 1], 0u);
    }
}

} // namespace
