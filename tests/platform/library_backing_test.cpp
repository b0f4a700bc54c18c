// Libraries loaded while a library watch runs: the watch reads the data
// pages of a library as the loader relocates them, and a load that fails
// after relocating unmaps the library meanwhile, which the watch must never
// read into. A library that loads holds its relocated table as the loader
// wrote it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/library/library_backing.h"

namespace {

constexpr int kTableSize = 1 << 19;
// More than either library maps.
constexpr size_t kPlaceSize = size_t{8} << 20;
using ExpectedFn = const int* (*)();

TEST(LibraryBacking, LoadsThatFailOrSucceedDuringAWatchKeepTheProcessAndTheTableIntact)
{
    const std::string dir = ZK_EXTLIB_DIR;
    // The watch backs a library at an address once: each place a library
    // left is taken, so that the next one loads somewhere new.
    std::vector<void*> places;
    const auto takePlace = [&] {
        void* place = mmap(nullptr, kPlaceSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (place != MAP_FAILED) places.push_back(place);
    };
    LibraryBacking_Start();
    for (int pass = 0; pass < 12; ++pass) {
        EXPECT_EQ(dlopen((dir + "/libzk_relocated_table_broken.so").c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
        // The watch may still be backing the library the loader unmapped.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        takePlace();
        void* library = dlopen((dir + "/libzk_relocated_table.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto table = static_cast<const int* const*>(dlsym(library, "zk_table"));
        const auto expected = reinterpret_cast<ExpectedFn>(dlsym(library, "zk_table_expected"));
        ASSERT_TRUE(table && expected);
        int wrong = 0;
        for (int i = 0; i < kTableSize; ++i) wrong += table[i] != expected();
        EXPECT_EQ(wrong, 0) << "pass " << pass;
        dlclose(library);
        takePlace();
    }
    LibraryBacking_Stop();
    LibraryBacking_Stop();
    for (void* place : places) munmap(place, kPlaceSize);
}

} // namespace
