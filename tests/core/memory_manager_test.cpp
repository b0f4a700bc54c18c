#include "core/memory_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/mman.h>
#include <unistd.h>
#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override { MemoryManager::EnablePools(); }
};

bool PoolsActive() {
#if defined(ZK_SYSTEM_ALLOCATOR)
    return false;
#else
    return true;
#endif
}

std::string LastFatalMessage;
int LastFatalFlag = 0;
void RecordFatal(const char* message, int flag) {
    LastFatalMessage = message;
    LastFatalFlag = flag;
}

TEST_F(MemoryManagerTest, ZeroSizeGivesNull) {
    EXPECT_EQ(MemoryManager::Alloc(0, false), nullptr);
    EXPECT_EQ(MemoryManager::Alloc(0, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0), nullptr);
}

TEST_F(MemoryManagerTest, RequestSizesRouteToTheirPools) {
    if (!PoolsActive()) GTEST_SKIP() << "pools are off with the system allocator";
    struct Case {
        uint64_t size;
        uint32_t element;  // 0: large block
    };
    const Case cases[] = {{1, 8},    {8, 8},     {9, 16},     {16, 16},   {17, 32},   {64, 64},
                          {65, 128}, {256, 256}, {512, 512},  {513, 0},   {16383, 0}, {16384, 16384},
                          {16385, 0}, {100000, 0}};
    for (const Case& c : cases) {
        void* p = MemoryManager::Alloc(c.size, false);
        ASSERT_NE(p, nullptr) << c.size;
        CBucketBase* bucket = MemoryManager::FindBucket(p);
        if (c.element == 0) {
            EXPECT_EQ(bucket, nullptr) << c.size;
            EXPECT_TRUE(MemoryManager::IsLargeBlock(p)) << c.size;
            EXPECT_EQ(MemoryManager::GetSize(p), c.size);
        } else {
            ASSERT_NE(bucket, nullptr) << c.size;
            EXPECT_EQ(bucket->ElementSize(), c.element) << c.size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.element, 0u) << c.size;
        }
        MemoryManager::Free(p);
    }
}

TEST_F(MemoryManagerTest, FreedElementIsHandedOutNext) {
    if (!PoolsActive()) GTEST_SKIP();
    void* a = MemoryManager::Alloc(24, false);
    ASSERT_NE(MemoryManager::FindBucket(a), nullptr);
    MemoryManager::Free(a);
    void* b = MemoryManager::Alloc(32, false);
    EXPECT_EQ(a, b);
    // Also after enough releases to send part of the thread's list back.
    std::vector<void*> many;
    for (int i = 0; i < 1000; ++i) many.push_back(MemoryManager::Alloc(32, false));
    for (void* p : many) MemoryManager::Free(p);
    MemoryManager::Free(b);
    EXPECT_EQ(MemoryManager::Alloc(32, false), b);
    MemoryManager::Free(b);
    CBucketBase* bucket = MemoryManager::FindBucket(b);
    EXPECT_EQ(bucket->CheckFreeList(), bucket->freeCount);
}

// Elements a thread still holds go back to their pool when it ends, also
// those it released that another thread had allocated.
TEST_F(MemoryManagerTest, EndingThreadReturnsItsElements) {
    if (!PoolsActive()) GTEST_SKIP();
    void* probe = MemoryManager::Alloc(200, false);
    CBucketBase* bucket = MemoryManager::FindBucket(probe);
    ASSERT_NE(bucket, nullptr);
    const int32_t inUse = bucket->inUse;
    std::vector<void*> fromMain;
    for (int i = 0; i < 100; ++i) fromMain.push_back(MemoryManager::Alloc(256, false));
    std::thread worker([&] {
        std::vector<void*> own;
        for (int i = 0; i < 500; ++i) own.push_back(MemoryManager::Alloc(130, true));
        for (void* p : own) MemoryManager::Free(p);
        for (void* p : fromMain) MemoryManager::Free(p);
    });
    worker.join();
    EXPECT_LE(bucket->inUse, inUse);
    EXPECT_EQ(bucket->CheckFreeList(), bucket->freeCount);
    MemoryManager::Free(probe);
}

// A block a thread's own thread-local object frees after the thread's stacks
// went back (while the thread ends) goes straight to its pool, also when the
// thread had just released into the same page.
struct FreedAtThreadEnd {
    void* block = nullptr;
    ~FreedAtThreadEnd() { MemoryManager::Free(block); }
};
thread_local FreedAtThreadEnd BlockFreedAtThreadEnd;

TEST_F(MemoryManagerTest, ReleaseWhileTheThreadEndsGoesToThePool) {
    if (!PoolsActive()) GTEST_SKIP();
    void* probe = MemoryManager::Alloc(100, false);
    CBucketBase* bucket = MemoryManager::FindBucket(probe);
    ASSERT_NE(bucket, nullptr);
    const int32_t inUse = bucket->inUse;
    std::thread worker([] {
        // Made before the thread's first allocation, so it ends after the
        // thread's stacks have gone back.
        FreedAtThreadEnd& holder = BlockFreedAtThreadEnd;
        std::vector<void*> blocks;
        for (int i = 0; i < 8; ++i) blocks.push_back(MemoryManager::Alloc(128, false));
        holder.block = blocks.back();
        blocks.pop_back();
        for (void* p : blocks) MemoryManager::Free(p);
    });
    worker.join();
    EXPECT_EQ(bucket->inUse, inUse);
    EXPECT_EQ(bucket->CheckFreeList(), bucket->freeCount);
    MemoryManager::Free(probe);
}

TEST_F(MemoryManagerTest, ManyThreadsAllocateAndReleaseTogether) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<unsigned char*> blocks;
            for (int round = 0; round < 3000; ++round) {
                const uint64_t size = static_cast<uint64_t>(1 + (round * 37 + t * 11) % 700);
                auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(size, false));
                std::memset(p, t + 1, size);
                blocks.push_back(p);
                if (blocks.size() > 50) {
                    unsigned char* old = blocks[static_cast<size_t>(round) % blocks.size()];
                    if (old[0] != t + 1) failures++;
                    MemoryManager::Free(old);
                    blocks[static_cast<size_t>(round) % blocks.size()] = blocks.back();
                    blocks.pop_back();
                }
            }
            for (unsigned char* p : blocks) MemoryManager::Free(p);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(MemoryManagerTest, ClearZeroesTheWholeElement) {
    if (!PoolsActive()) GTEST_SKIP();
    auto* a = static_cast<unsigned char*>(MemoryManager::Alloc(40, false));
    std::memset(a, 0xAB, 64);
    MemoryManager::Free(a);
    auto* b = static_cast<unsigned char*>(MemoryManager::Alloc(40, true));
    ASSERT_EQ(a, b);
    for (int i = 8; i < 64; ++i) {
        EXPECT_EQ(b[i], 0) << i;
    }
    MemoryManager::Free(b);
}

// 16383 elements fit a page of the 8-byte pool: once a request opens a new
// page, the 16383rd request after it opens the next.
TEST_F(MemoryManagerTest, ExhaustedPoolAddsOnePage) {
    if (!PoolsActive()) GTEST_SKIP();
    void* first = MemoryManager::Alloc(8, false);
    CBucketBase* bucket = MemoryManager::FindBucket(first);
    ASSERT_NE(bucket, nullptr);
    std::vector<void*> taken;
    taken.reserve(40000);
    taken.push_back(first);
    void* page = bucket->pageHead;
    while (bucket->pageHead == page && taken.size() < 40000) {
        taken.push_back(MemoryManager::Alloc(8, false));
    }
    ASSERT_NE(bucket->pageHead, page);
    page = bucket->pageHead;
    // The first element of a fresh page is its highest one.
    const auto pageStart = reinterpret_cast<uintptr_t>(page);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(taken.back()), (pageStart + 16) / 8 * 8 + 8 + 16382u * 8);
    EXPECT_EQ(MemoryManager::FindBucket(taken.back()), bucket);
    const int64_t largeBefore = MemoryManager::LargeBytesInUse();
    int requests = 0;
    while (bucket->pageHead == page && requests < 20000) {
        taken.push_back(MemoryManager::Alloc(8, false));
        ++requests;
    }
    EXPECT_EQ(requests, 16383);
    EXPECT_EQ(MemoryManager::LargeBytesInUse() - largeBefore, 16 + 131072 + 8);
    for (void* p : taken) {
        MemoryManager::Free(p);
    }
}

// A fresh page is backed by the system only as its elements are handed
// out, runs being taken from its top down: the first run this thread took
// (32 elements) and nothing below it, then, as more are handed out, about as
// many bytes below them as were handed out before, never the whole page.
TEST_F(MemoryManagerTest, FreshPageIsBackedOnlyWhereElementsAreHandedOut) {
    if (!PoolsActive()) GTEST_SKIP();
    void* first = MemoryManager::Alloc(512, false);
    CBucketBase* bucket = MemoryManager::FindBucket(first);
    ASSERT_NE(bucket, nullptr);
    std::vector<void*> taken{first};
    void* page = bucket->pageHead;
    while (bucket->pageHead == page && taken.size() < 10000) {
        taken.push_back(MemoryManager::Alloc(512, false));
    }
    ASSERT_NE(bucket->pageHead, page);
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(bucket->pageHead) + size) & ~(size - 1);
    const size_t pages = bucket->pageSize / size - 1;
    const uintptr_t top = reinterpret_cast<uintptr_t>(taken.back()) + 512;
    void* const fresh = bucket->pageHead;
    constexpr size_t kRun = 32 * 512;
    // Elements handed out from the fresh page before each look.
    for (const size_t more : {size_t{0}, size_t{31}, size_t{100}, size_t{400}}) {
        for (size_t i = 0; i < more; ++i) taken.push_back(MemoryManager::Alloc(512, false));
        ASSERT_EQ(bucket->pageHead, fresh);
        // The runs this thread took, the one it hands out from included.
        const size_t handed = (top - reinterpret_cast<uintptr_t>(taken.back()) + kRun - 1) / kRun * kRun;
        std::vector<unsigned char> resident(pages);
        ASSERT_EQ(mincore(reinterpret_cast<void*>(start), pages * size, resident.data()), 0);
        size_t backed = 0;
        for (unsigned char r : resident) backed += r & 1;
        const size_t most = more == 0 ? kRun / size + 1 : std::min(2 * handed, handed + 65536) / size + 2;
        EXPECT_LE(backed, most) << "of " << pages << " with " << handed << " bytes handed out";
    }
    for (void* p : taken) MemoryManager::Free(p);
}

// Pages all of whose elements were freed give their memory back when asked,
// but the page elements are carved from; the pool takes them again before
// any new page, and their elements read 0 when handed out cleared.
TEST_F(MemoryManagerTest, EmptiedPagesGoBackAndAreUsedAgain) {
    if (!PoolsActive()) GTEST_SKIP();
    constexpr int kElements = 40000;  // ten pages of the 128-byte pool
    std::vector<void*> taken;
    for (int i = 0; i < kElements; ++i) taken.push_back(MemoryManager::Alloc(128, true));
    CBucketBase* bucket = MemoryManager::FindBucket(taken[0]);
    ASSERT_NE(bucket, nullptr);
    for (void* p : taken) std::memset(p, 0xAB, 128);
    int pages = 0;
    for (auto* page = static_cast<void* const*>(bucket->pageHead); page != nullptr;
         page = static_cast<void* const*>(*page)) {
        ++pages;
    }
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto middle = reinterpret_cast<uintptr_t>(taken[kElements / 2]) & ~(size - 1);
    const int64_t before = MemoryManager::LargeBytesInUse();
    for (void* p : taken) MemoryManager::Free(p);
    MemoryManager::ReleaseEmptyPages();
    const int64_t block = 16 + 524288 + 128;
    EXPECT_GE(before - MemoryManager::LargeBytesInUse(), 6 * block);
    unsigned char resident = 1;
    ASSERT_EQ(mincore(reinterpret_cast<void*>(middle), size, &resident), 0);
    EXPECT_EQ(resident & 1, 0);

    taken.clear();
    for (int i = 0; i < kElements; ++i) taken.push_back(MemoryManager::Alloc(128, i % 2 == 0));
    int pagesAfter = 0;
    for (auto* page = static_cast<void* const*>(bucket->pageHead); page != nullptr;
         page = static_cast<void* const*>(*page)) {
        ++pagesAfter;
    }
    EXPECT_EQ(pagesAfter, pages);
    EXPECT_LE(MemoryManager::LargeBytesInUse(), before);
    size_t wrong = 0;
    for (int i = 0; i < kElements; ++i) {
        const auto* bytes = static_cast<const unsigned char*>(taken[i]);
        if (i % 2 == 0) {
            for (int k = 0; k < 128; ++k) wrong += bytes[k] != 0;
        }
        EXPECT_EQ(MemoryManager::FindBucket(taken[i]), bucket);
    }
    EXPECT_EQ(wrong, 0u);
    for (void* p : taken) MemoryManager::Free(p);
}

// In pages that keep a few live elements, the system pages whose elements
// were all freed give their memory back when asked; the live elements keep
// their bytes, and the freed stretches are handed out again, cleared where
// asked, before any new page.
TEST_F(MemoryManagerTest, FreedStretchesOfPartlyUsedPagesGoBackAndAreUsedAgain) {
    if (!PoolsActive()) GTEST_SKIP();
    constexpr int kElements = 40000;  // ten pages of the 128-byte pool
    constexpr int kEvery = 64;        // one live element per 8 KB
    std::vector<void*> taken;
    for (int i = 0; i < kElements; ++i) taken.push_back(MemoryManager::Alloc(128, true));
    CBucketBase* bucket = MemoryManager::FindBucket(taken[0]);
    ASSERT_NE(bucket, nullptr);
    std::sort(taken.begin(), taken.end());
    std::vector<void*> kept;
    for (int i = 0; i < kElements; ++i) {
        std::memset(taken[i], i % kEvery == 0 ? 0xCD : 0xAB, 128);
        if (i % kEvery == 0) kept.push_back(taken[i]);
    }
    int pages = 0;
    for (auto* page = static_cast<void* const*>(bucket->pageHead); page != nullptr;
         page = static_cast<void* const*>(*page)) {
        ++pages;
    }
    const int64_t before = MemoryManager::LargeBytesInUse();
    for (int i = 0; i < kElements; ++i) {
        if (i % kEvery != 0) MemoryManager::Free(taken[i]);
    }
    MemoryManager::ReleaseEmptyPages();
    EXPECT_GE(before - MemoryManager::LargeBytesInUse(), int64_t{kElements} * 128 / 3);
    // The system pages between two live elements that lie 8 KB apart.
    const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    size_t between = 0;
    size_t resident = 0;
    for (size_t k = 0; k + 1 < kept.size(); ++k) {
        const auto low = reinterpret_cast<uintptr_t>(kept[k]) + 128;
        const auto high = reinterpret_cast<uintptr_t>(kept[k + 1]);
        if (high - low != (kEvery - 1) * 128) continue;
        for (uintptr_t page = (low + size - 1) & ~(size - 1); page + size <= high; page += size) {
            unsigned char r = 0;
            ASSERT_EQ(mincore(reinterpret_cast<void*>(page), size, &r), 0);
            ++between;
            resident += r & 1;
        }
    }
    EXPECT_GE(between, 500u);
    EXPECT_LE(resident, between / 10);
    size_t changed = 0;
    for (void* p : kept) {
        for (int k = 0; k < 128; ++k) changed += static_cast<const unsigned char*>(p)[k] != 0xCD;
    }
    EXPECT_EQ(changed, 0u);

    std::vector<void*> again;
    const int freed = kElements - static_cast<int>(kept.size());
    for (int i = 0; i < freed; ++i) again.push_back(MemoryManager::Alloc(128, i % 2 == 0));
    int pagesAfter = 0;
    for (auto* page = static_cast<void* const*>(bucket->pageHead); page != nullptr;
         page = static_cast<void* const*>(*page)) {
        ++pagesAfter;
    }
    EXPECT_EQ(pagesAfter, pages);
    size_t wrong = 0;
    for (size_t i = 0; i < again.size(); i += 2) {
        for (int k = 0; k < 128; ++k) wrong += static_cast<const unsigned char*>(again[i])[k] != 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(bucket->CheckFreeList(), bucket->freeCount);
    for (void* p : again) MemoryManager::Free(p);
    for (void* p : kept) MemoryManager::Free(p);
}

// Survivors scattered two in a system page over pages of the 64-byte pool move to
// the lowest free elements below them, each taken back in its place: the
// moved elements lie lower, in the pool, handed out to nobody else; the
// pages the survivors left read as given back; the free elements are all
// still listed. A block of no pool, and an element with no free element
// below it, stay where they are.
TEST_F(MemoryManagerTest, MovesTakeElementsLowerAndGiveBackThePagesTheyLeave) {
    if (!PoolsActive()) GTEST_SKIP();
    constexpr int kSize = 64;
    constexpr int kElements = 64000;  // eight pages of the 64-byte pool
    constexpr int kEvery = 32;        // two survivors per 4 KB
    std::vector<void*> taken;
    for (int i = 0; i < kElements; ++i) taken.push_back(MemoryManager::Alloc(kSize, true));
    CBucketBase* bucket = MemoryManager::FindBucket(taken[0]);
    ASSERT_NE(bucket, nullptr);
    std::sort(taken.begin(), taken.end());
    std::vector<void*> kept;
    for (int i = 0; i < kElements; ++i) {
        if (i % kEvery == 0) {
            std::memset(taken[i], static_cast<int>(kept.size() % 251), kSize);
            kept.push_back(taken[i]);
        } else {
            MemoryManager::Free(taken[i]);
        }
    }

    void* large = MemoryManager::Alloc(4096);
    MemoryManager::BeginMoves();
    EXPECT_EQ(MemoryManager::MoveLower(large), nullptr);
    std::vector<void*> now = kept;
    size_t moved = 0;
    for (size_t k = kept.size(); k-- > 0;) {
        void* lower = MemoryManager::MoveLower(kept[k]);
        if (lower == nullptr) continue;
        EXPECT_LT(lower, kept[k]);
        EXPECT_EQ(MemoryManager::FindBucket(lower), bucket);
        std::memcpy(lower, kept[k], kSize);
        now[k] = lower;
        ++moved;
    }
    MemoryManager::EndMoves();
    MemoryManager::Free(large);
    EXPECT_GE(moved, kept.size() * 3 / 4);
    std::vector<void*> sorted = now;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    size_t changed = 0;
    for (size_t k = 0; k < now.size(); ++k) {
        const auto* bytes = static_cast<const unsigned char*>(now[k]);
        for (int b = 0; b < kSize; ++b) changed += bytes[b] != static_cast<unsigned char>(k % 251);
    }
    EXPECT_EQ(changed, 0u);
    // The system pages between survivors of the upper half that lay side by
    // side in a pool page are given back.
    const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    size_t pages = 0;
    size_t resident = 0;
    for (size_t k = kept.size() / 2; k + 4 < kept.size(); k += 4) {
        const auto from = reinterpret_cast<uintptr_t>(kept[k]);
        const auto to = reinterpret_cast<uintptr_t>(kept[k + 4]);
        if (to - from != 4 * kEvery * kSize) continue;
        for (uintptr_t page = (from + size - 1) & ~(size - 1); page + size <= to; page += size) {
            unsigned char r = 0;
            ASSERT_EQ(mincore(reinterpret_cast<void*>(page), size, &r), 0);
            ++pages;
            resident += r & 1;
        }
    }
    EXPECT_GE(pages, 200u);
    EXPECT_LE(resident, pages / 10);
    EXPECT_EQ(bucket->CheckFreeList(), bucket->freeCount);
    // Elements handed out now are none of the survivors.
    std::vector<void*> again;
    for (int i = 0; i < kElements; ++i) again.push_back(MemoryManager::Alloc(kSize, false));
    size_t twice = 0;
    for (void* p : again) twice += std::binary_search(sorted.begin(), sorted.end(), p) ? 1 : 0;
    EXPECT_EQ(twice, 0u);
    for (void* p : again) MemoryManager::Free(p);
    for (void* p : now) MemoryManager::Free(p);
}

// Free elements still on the moving thread's own stack take moved elements
// too: the lowest elements of a run, freed last, wait on this thread's stack
// rather than on the pool's lists, yet the top element moves to the lowest
// of them. Afterwards every free element is listed and none is handed out
// twice.
TEST_F(MemoryManagerTest, MovesTakeTheFreeElementsOfTheMovingThreadsOwnStack) {
    if (!PoolsActive()) GTEST_SKIP();
    constexpr int kSize = 64;
    constexpr int kElements = 4000;
    constexpr int kLowLast = 100;  // fewer than the thread keeps of the pool
    std::vector<void*> taken;
    for (int i = 0; i < kElements; ++i) taken.push_back(MemoryManager::Alloc(kSize, true));
    CBucketBase* bucket = MemoryManager::FindBucket(taken[0]);
    ASSERT_NE(bucket, nullptr);
    std::sort(taken.begin(), taken.end());
    void* top = taken.back();
    std::memset(top, 0x5a, kSize);
    for (int i = kElements - 2; i >= 0; --i) MemoryManager::Free(taken[static_cast<size_t>(i)]);

    MemoryManager::BeginMoves();
    void* lower = MemoryManager::MoveLower(top);
    ASSERT_NE(lower, nullptr);
    std::memcpy(lower, top, kSize);
    MemoryManager::EndMoves();
    // Lower still only when some other test left a lower element listed.
    EXPECT_LE(lower, taken.front());
    EXPECT_EQ(bucket->CheckFreeList(), bucket->freeCount);
    std::vector<void*> again;
    for (int i = 0; i < kLowLast; ++i) again.push_back(MemoryManager::Alloc(kSize, false));
    EXPECT_EQ(std::count(again.begin(), again.end(), lower), 0);
    EXPECT_EQ(static_cast<const unsigned char*>(lower)[kSize - 1], 0x5a);
    for (void* p : again) MemoryManager::Free(p);
    MemoryManager::Free(lower);
}

// A thread that gives back what it keeps holds none of its pool: the
// elements it freed count as free and the next thread to ask takes them.
TEST_F(MemoryManagerTest, AThreadGivesBackTheElementsItKeeps) {
    if (!PoolsActive()) GTEST_SKIP();
    constexpr int kSize = 32;
    constexpr int kElements = 100;  // fewer than a thread keeps of the pool
    int64_t heldAfterFrees = 0;
    int64_t heldAfterGiving = 0;
    int32_t freeBefore = 0;
    int32_t freeAfter = 0;
    CBucketBase* bucket = nullptr;
    std::thread releaser([&] {
        std::vector<void*> taken;
        taken.reserve(kElements);
        MemoryManager::GiveBackThreadCache();
        for (int i = 0; i < kElements; ++i) taken.push_back(MemoryManager::Alloc(kSize, true));
        bucket = MemoryManager::FindBucket(taken[0]);
        for (void* p : taken) MemoryManager::Free(p);
        heldAfterFrees = MemoryManager::HeldBytesNow();
        freeBefore = bucket->freeCount;
        MemoryManager::GiveBackThreadCache();
        heldAfterGiving = MemoryManager::HeldBytesNow();
        freeAfter = bucket->freeCount;
        MemoryManager::GiveBackThreadCache();
        EXPECT_EQ(MemoryManager::HeldBytesNow(), heldAfterGiving);
    });
    releaser.join();
    ASSERT_NE(bucket, nullptr);
    // With the elements it freed go any it took ahead and never handed out.
    EXPECT_GE(heldAfterFrees - heldAfterGiving, int64_t{kElements} * kSize);
    EXPECT_EQ(heldAfterFrees - heldAfterGiving, int64_t{freeAfter - freeBefore} * kSize);
}

// Adding pages grows the page table while other threads look pointers up.
TEST_F(MemoryManagerTest, PageLookupsStayRightWhilePagesAreAdded) {
    if (!PoolsActive()) GTEST_SKIP();
    void* probe = MemoryManager::Alloc(40, false);
    CBucketBase* probeBucket = MemoryManager::FindBucket(probe);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if (MemoryManager::FindBucket(probe) != probeBucket) wrong++;
        }
    });
    std::vector<void*> blocks;
    for (int i = 0; i < 600; ++i) blocks.push_back(MemoryManager::Alloc(16384, false));
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    for (void* p : blocks) {
        CBucketBase* bucket = MemoryManager::FindBucket(p);
        ASSERT_NE(bucket, nullptr);
        EXPECT_EQ(bucket->ElementSize(), 16384u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16384, 0u);
    }
    for (void* p : blocks) MemoryManager::Free(p);
    MemoryManager::Free(probe);
}

TEST_F(MemoryManagerTest, LargeBlockHeaderAndCounters) {
    const int64_t before = MemoryManager::LargeBytesInUse();
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(1000, true));
    ASSERT_NE(p, nullptr);
    uint32_t words[4];
    std::memcpy(words, p - 24, sizeof words);
    EXPECT_EQ(words[0], 1000u);
    EXPECT_EQ(words[1], 0xDEADC0DEu);
    EXPECT_EQ(words[2], 0xBAADB00Bu);
    uint64_t link;
    std::memcpy(&link, p - 32, sizeof link);
    EXPECT_EQ(link, 0u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_EQ(MemoryManager::LargeBytesInUse() - before, 1000);
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::LargeBytesInUse(), before);
}

TEST_F(MemoryManagerTest, ForeignPointersAreNotTakenForBlocks) {
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
    EXPECT_EQ(MemoryManager::GetSize(nullptr), 0u);
    static const char text[64] = "text that lives in the program image";
    EXPECT_FALSE(MemoryManager::IsAllocated(text + 40));
    // A block of the standard heap can still be released through the manager.
    void* plain = std::malloc(48);
    std::memset(plain, 0, 48);
    EXPECT_FALSE(MemoryManager::IsAllocated(plain));
    MemoryManager::Free(plain);
}

TEST_F(MemoryManagerTest, PoolElementsCountAsAllocated) {
    void* p = MemoryManager::Alloc(20, false);
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    MemoryManager::Free(p);
}

TEST_F(MemoryManagerTest, AlignedBlocks) {
    for (uint64_t size : {1ull, 100ull, 385ull, 400ull, 5000ull, 16257ull}) {
        auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u) << size;
        for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size;
        EXPECT_TRUE(MemoryManager::IsAllocated(p)) << size;
        std::memset(p, 0x5A, size);
        const int64_t before = MemoryManager::LargeBytesInUse();
        MemoryManager::Free(p);
        EXPECT_LE(MemoryManager::LargeBytesInUse(), before);
    }
}

TEST_F(MemoryManagerTest, AlignedBlockFromAnAlignedPoolCarriesNoMarker) {
    if (!PoolsActive()) GTEST_SKIP();
    auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(1));
    CBucketBase* bucket = MemoryManager::FindBucket(p);
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->ElementSize(), 128u);
    MemoryManager::Free(p);
}

TEST_F(MemoryManagerTest, AlignedBlockMarkerWhenMoved) {
    // 600 + 127 bytes is a large block, whose address is 16 past a multiple of 16.
    auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(600));
    uint32_t marker;
    uint32_t offset;
    std::memcpy(&marker, p - 8, 4);
    std::memcpy(&offset, p - 4, 4);
    if (MemoryManager::IsLargeBlock(p)) {
        GTEST_SKIP() << "the base happened to be aligned";
    }
    EXPECT_EQ(marker, 0x1234ABCDu);
    EXPECT_NE(offset & 0x80000000u, 0u);
    EXPECT_TRUE(MemoryManager::IsLargeBlock(p - (offset & 0x7FFFFFFFu)));
    MemoryManager::Free(p);
}

TEST_F(MemoryManagerTest, ReallocCases) {
    // Null: a zeroed allocation.
    auto* p = static_cast<unsigned char*>(MemoryManager::Realloc(nullptr, 100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 0x11, 100);
    // Growing keeps the old bytes and zeroes the rest; pools move even within
    // their class, large blocks grow into new blocks or, staying large, are
    // resized as one.
    for (uint64_t size : {120ull, 128ull, 700ull, 20000ull, 4000000ull}) {
        auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, size));
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], 0x11) << size;
        for (uint64_t i = 100; i < size; ++i) ASSERT_EQ(q[i], 0) << size << " " << i;
        p = q;
    }
    // Shrinking keeps the prefix and records the new size.
    p = static_cast<unsigned char*>(MemoryManager::Realloc(p, 3000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemoryManager::GetSize(p), 3000u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0x11);
    for (int i = 100; i < 3000; ++i) ASSERT_EQ(p[i], 0) << i;
    auto* small = static_cast<unsigned char*>(MemoryManager::Realloc(p, 50));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(small[i], 0x11);
    // The block's own size returns it unchanged (a large block's recorded size,
    // a pool element's element size).
    void* large = MemoryManager::Alloc(3000, false);
    EXPECT_EQ(MemoryManager::Realloc(large, 3000), large);
    if (PoolsActive()) {
        EXPECT_EQ(MemoryManager::Realloc(small, 64), small);
    }
    // Size 0 releases.
    EXPECT_EQ(MemoryManager::Realloc(large, 0), nullptr);
    EXPECT_EQ(MemoryManager::Realloc(small, 0), nullptr);
}

// Big blocks shrink and grow again: the regrown bytes read 0 even where the
// block held data before it shrank, across the sizes that move a block
// between the heap and its own mapping, and the counters follow each size.
TEST_F(MemoryManagerTest, BigBlocksGrowAndShrinkKeepingTheirBytes) {
    const int64_t before = MemoryManager::LargeBytesInUse();
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(300000, true));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 300000);
    uint64_t filled = 300000;
    for (uint64_t size : {1000000ull, 299990ull, 300000ull, 100000ull, 600000ull, 20000ull, 5000000ull}) {
        auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, size));
        ASSERT_NE(q, nullptr) << size;
        EXPECT_EQ(MemoryManager::GetSize(q), size);
        EXPECT_EQ(MemoryManager::LargeBytesInUse() - before, static_cast<int64_t>(size));
        const uint64_t kept = filled < size ? filled : size;
        for (uint64_t i = 0; i < kept; i += 997) ASSERT_EQ(q[i], 0x5A) << size << " " << i;
        ASSERT_EQ(q[kept - 1], 0x5A) << size;
        for (uint64_t i = kept; i < size; ++i) ASSERT_EQ(q[i], 0) << size << " " << i;
        std::memset(q, 0x5A, size);
        filled = size;
        p = q;
    }
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::LargeBytesInUse(), before);
}

// The flags the system keeps for the mapping that holds p ("hg": backed by
// large pages where whole ones fit); empty when p lies in no mapping.
std::string MappingFlags(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    FILE* maps = std::fopen("/proc/self/smaps", "r");
    if (maps == nullptr) return "";
    char line[512];
    bool inside = false;
    std::string flags;
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long low = 0;
        unsigned long high = 0;
        if (std::sscanf(line, "%lx-%lx ", &low, &high) == 2) {
            inside = at >= low && at < high;
        } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    std::fclose(maps);
    return flags;
}

// A block that grows into a mapping of its own, or grows within one, is being
// filled from start to end and is backed by large pages where whole ones fit;
// a block made at its size and the pools' regions keep ordinary pages, so
// that they are backed only where they are written.
TEST_F(MemoryManagerTest, OnlyGrowingMappedBlocksAskForLargePages) {
    if (!PoolsActive()) GTEST_SKIP() << "no block has a mapping of its own with the system allocator";
    void* made = MemoryManager::Alloc(8u << 20, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(MappingFlags(made).find(" hg"), std::string::npos) << MappingFlags(made);
    void* grown = MemoryManager::Realloc(made, 12u << 20);
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(MappingFlags(grown).find(" hg"), std::string::npos) << MappingFlags(grown);
    void* fromHeap = MemoryManager::Alloc(100000, true);
    ASSERT_NE(fromHeap, nullptr);
    void* intoMapping = MemoryManager::Realloc(fromHeap, 3u << 20);
    ASSERT_NE(intoMapping, nullptr);
    EXPECT_NE(MappingFlags(intoMapping).find(" hg"), std::string::npos) << MappingFlags(intoMapping);
    void* element = MemoryManager::Alloc(64, false);
    ASSERT_NE(MemoryManager::FindBucket(element), nullptr);
    EXPECT_EQ(MappingFlags(element).find(" hg"), std::string::npos) << MappingFlags(element);
    for (void* p : {grown, intoMapping, element}) MemoryManager::Free(p);
}

// Elements never used before: uncleared they read 0x78 throughout, cleared 0;
// released ones come back before any further never-used one.
TEST_F(MemoryManagerTest, NeverUsedElementsReadTheirFill) {
    if (!PoolsActive()) GTEST_SKIP();
    auto* probe = static_cast<unsigned char*>(MemoryManager::Alloc(200, false));
    CBucketBase* bucket = MemoryManager::FindBucket(probe);
    ASSERT_NE(bucket, nullptr);
    // Drain this thread's released elements and the pool's until a page opens:
    // what follows is never-used memory.
    std::vector<unsigned char*> taken{probe};
    void* page = bucket->pageHead;
    while (bucket->pageHead == page && taken.size() < 20000) {
        taken.push_back(static_cast<unsigned char*>(MemoryManager::Alloc(256, false)));
    }
    ASSERT_NE(bucket->pageHead, page);
    for (int n = 0; n < 3; ++n) {
        auto* fresh = static_cast<unsigned char*>(MemoryManager::Alloc(256, false));
        auto* cleared = static_cast<unsigned char*>(MemoryManager::Alloc(256, true));
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(fresh[i], 0x78) << i;
            ASSERT_EQ(cleared[i], 0) << i;
        }
        taken.push_back(fresh);
        taken.push_back(cleared);
    }
    unsigned char* released = taken.back();
    taken.pop_back();
    MemoryManager::Free(released);
    EXPECT_EQ(MemoryManager::Alloc(256, false), released);
    taken.push_back(released);
    for (unsigned char* p : taken) MemoryManager::Free(p);
    EXPECT_EQ(bucket->CheckFreeList(), bucket->freeCount);
}

TEST_F(MemoryManagerTest, ReallocOfAnAlignedBlockKeepsItsBytes) {
    auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(700));
    std::memset(p, 0x33, 700);
    auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, 900));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(q[i], 0x33) << i;
    for (int i = 700; i < 900; ++i) ASSERT_EQ(q[i], 0) << i;
    MemoryManager::Free(q);
}

TEST_F(MemoryManagerTest, ReallocOfAForeignBlockIsRefused) {
    static char notOurs[64];
    testing::internal::CaptureStdout();
    EXPECT_EQ(MemoryManager::Realloc(notOurs + 32, 10), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Why are we reallocing a block that we didn't alloc?!\n");
}

TEST_F(MemoryManagerTest, FailureIsReportedThroughTheCallback) {
    FatalErrorFn saved = FatalErrorCallback;
    // Without a callback a failed request just yields null.
    FatalErrorCallback = nullptr;
    EXPECT_EQ(MemoryManager::Alloc(1ull << 40, false), nullptr);
    FatalErrorCallback = RecordFatal;
    testing::internal::CaptureStdout();
    EXPECT_EQ(MemoryManager::Alloc(1ull << 40, false), nullptr);
    const std::string report = testing::internal::GetCapturedStdout();
    FatalErrorCallback = saved;
    EXPECT_EQ(LastFatalMessage, "Memory allocation failed: Attempting to allocate 1099511627776 bytes\n");
    EXPECT_EQ(LastFatalFlag, 1);
    EXPECT_NE(report.find("Total memory used = "), std::string::npos);
    EXPECT_NE(report.find("Peak memory used = "), std::string::npos);
    // A size whose header would overflow 64 bits is refused as well.
    EXPECT_EQ(MemoryManager::AllocRaw(UINT64_MAX - 8, false), nullptr);
}

TEST_F(MemoryManagerTest, UsageReportKeys) {
    void* p = MemoryManager::Alloc(5000, false);
    std::vector<std::string> keys;
    MemoryManager::DumpUsage(
        [](void* user, const char* key, uint64_t value) {
            EXPECT_NE(value, 0u);
            static_cast<std::vector<std::string>*>(user)->push_back(key);
        },
        &keys, true);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys.front(), "totalUsed");
    EXPECT_EQ(keys.back(), "peakUsage");
    uint64_t used, spare, peak;
    MemoryManager::GetUsage(&used, &spare, &peak);
    EXPECT_GE(peak, used);
    MemoryManager::Free(p);
}

TEST_F(MemoryManagerTest, OperatorNewIsZeroedAndNeverNull) {
    auto* a = new unsigned char[300];
    for (int i = 0; i < 300; ++i) ASSERT_EQ(a[i], 0);
    std::memset(a, 0xEE, 300);
    delete[] a;
    auto* b = new unsigned char[300];
    for (int i = 0; i < 300; ++i) ASSERT_EQ(b[i], 0);
    delete[] b;
    void* empty1 = ::operator new(0);
    void* empty2 = ::operator new(0);
    EXPECT_NE(empty1, nullptr);
    EXPECT_NE(empty1, empty2);
    ::operator delete(empty1);
    ::operator delete(empty2);
    struct alignas(64) Wide {
        char bytes[64];
    };
    auto* w = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    delete w;
    EXPECT_THROW((void)::operator new(size_t{1} << 40), std::bad_alloc);
}

}  // namespace
