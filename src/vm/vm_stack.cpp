#include "vm/vm_stack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "vm/vm_context.h"
#include "vm/vm_error.h"

namespace {

constexpr size_t kBlockBytes = 0x108010;
constexpr size_t kBlockHeader = 0x10;
constexpr int kChunksPerBlock = 31;

struct PoolBlock {
  uint8_t* begin;
  uint8_t* end;
};

std::vector<PoolBlock> g_Blocks;
// Chunks cut from a block and never taken (they still need their 0x78
// fill), and chunks returned after use; each list is linked through the
// chunks' first bytes. Returned chunks are taken first.
uint8_t* g_FreshList = nullptr;
uint8_t* g_FreeList = nullptr;
int32_t g_InUse = 0;
int32_t g_Free = 0;

bool InPool(const uint8_t* p) {
  for (const PoolBlock& b : g_Blocks)
    if (p >= b.begin && p < b.end) return true;
  return false;
}

void CutBlock() {
  uint8_t* block = static_cast<uint8_t*>(MemoryManager::Alloc(kBlockBytes, true));
  if (!block) VMStack_OutOfMemory(kBlockBytes);
  uintptr_t first = (reinterpret_cast<uintptr_t>(block) + 0x8010) & ~uintptr_t(kChunkSize - 1);
  g_Blocks.push_back({block + kBlockHeader, block + kBlockHeader + 0x108000});
  for (int i = 0; i < kChunksPerBlock; ++i) {
    uint8_t* chunk = reinterpret_cast<uint8_t*>(first) + size_t(i) * kChunkSize;
    std::memcpy(chunk, &g_FreshList, sizeof g_FreshList);
    g_FreshList = chunk;
    ++g_Free;
  }
}

uint8_t* PopChunk(uint8_t*& list) {
  uint8_t* chunk = list;
  std::memcpy(&list, chunk, sizeof list);
  return chunk;
}

}  // namespace

uint8_t* VMStack_TakeChunk() {
  uint8_t* chunk;
  if (g_FreeList) [[likely]] {
    chunk = PopChunk(g_FreeList);
  } else {
    // A chunk reads 0x78 throughout when first taken; filled then, so a
    // block's pages are touched only as far as its chunks are used.
    if (!g_FreshList) CutBlock();
    chunk = PopChunk(g_FreshList);
    std::memset(chunk, 0x78, kChunkSize);
  }
  --g_Free;
  ++g_InUse;
  return chunk;
}

void VMStack_Prepare() {
  if (!g_FreshList && !g_FreeList) CutBlock();
}

void VMStack_ReturnChunk(uint8_t* base) {
  if (InPool(base)) {
    std::memcpy(base, &g_FreeList, sizeof g_FreeList);
    g_FreeList = base;
    ++g_Free;
  } else {
    MemoryManager::Free(base);
  }
  --g_InUse;
}

int32_t VMStack_ChunksInUse() { return g_InUse; }

uint8_t* VMStack_Grow(uint8_t* sp, VMExecContext* ctx, int64_t bytes) {
  uint8_t* oldBase = ctx->chunkBase;
  int64_t used = ctx->ChunkTop() - sp;
  // Grow by half the chunk (at least one step) so that deep recursion
  // copies the stack a logarithmic number of times, not once per step.
  int64_t newSize = ctx->chunkSize;
  do newSize += std::max<int64_t>(kChunkGrowStep, (newSize / 2) & ~int64_t(kChunkGrowStep - 1));
  while (newSize - used < bytes + kChunkLowWater);
  if (newSize > kMaxChunkSize) {
    VMError(ctx, "Stack overflow detected - %s", ctx->name ? ctx->name : "<unknown>");
    return nullptr;
  }
  uint8_t* newBase = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(newSize), true));
  if (!newBase) VMStack_OutOfMemory(size_t(newSize));
  int64_t added = newSize - ctx->chunkSize;
  std::memcpy(newBase + added, oldBase, size_t(ctx->chunkSize));
  ptrdiff_t delta = (newBase + added) - oldBase;
  uint8_t* oldTop = ctx->ChunkTop();
  auto moved = [&](auto* p) {
    uint8_t* b = reinterpret_cast<uint8_t*>(p);
    return (b >= oldBase && b <= oldTop) ? reinterpret_cast<decltype(p)>(b + delta) : p;
  };
  ctx->args = moved(ctx->args);
  ctx->fp = moved(ctx->fp);
  VMStack_ReturnChunk(oldBase);
  ++g_InUse;
  ctx->chunkBase = newBase;
  ctx->chunkSize = int32_t(newSize);
  return sp + delta;
}
