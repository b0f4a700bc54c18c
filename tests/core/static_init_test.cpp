// The allocator and the consoles work from other static initialisers,
// before main runs and before the pools are enabled.
#include <gtest/gtest.h>

#include "core/debug_console.h"
#include "core/memory_manager.h"

namespace {

struct EarlyUser {
    EarlyUser() {
        block = MemoryManager::Alloc(24, true);
        wasLargeBlock = MemoryManager::IsLargeBlock(block);
        consolesReady = MainConsole != nullptr && OutputConsole != nullptr && NullConsole != nullptr &&
                        MainConsole->IsReady();
        NullConsole->Output("static initialisation\n");
    }
    void* block = nullptr;
    bool wasLargeBlock = false;
    bool consolesReady = false;
};

EarlyUser Early;

TEST(StaticInitialisation, AllocationsBeforeThePoolsAreLargeBlocksAndStayValid) {
    ASSERT_NE(Early.block, nullptr);
    EXPECT_TRUE(Early.wasLargeBlock);
    EXPECT_TRUE(Early.consolesReady);
    MemoryManager::EnablePools();
    const int64_t before = MemoryManager::LargeBytesInUse();
    MemoryManager::Free(Early.block);
    EXPECT_EQ(MemoryManager::LargeBytesInUse(), before - 24);
    Early.block = nullptr;
}

}  // namespace
