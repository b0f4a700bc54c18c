// The value-stack chunks of the interpreter: a pool of 32 KB chunks cut from
// 1 MB blocks, and the growth step that moves a chunk into a bigger heap
// block (half as big again, at least 16 KB more) while keeping every byte
// at the same distance from the chunk top.
// Growth is bounded: a stack that would exceed kMaxChunkSize ends the running
// code with a script error instead of exhausting memory.
#pragma once

#include <cstdint>

struct VMExecContext;

inline constexpr int32_t kChunkSize = 0x8000;
inline constexpr int32_t kChunkGrowStep = 0x4000;
inline constexpr int32_t kChunkLowWater = 0x400;
inline constexpr int32_t kMaxChunkSize = 64 * 1024 * 1024;

// Takes a 32 KB chunk from the pool (cutting a new block when it is empty).
uint8_t* VMStack_TakeChunk();
// Cuts the pool's first block now unless the pool has chunks: the first
// chunk taken then touches no more than its own pages.
void VMStack_Prepare();
// Returns a chunk: to the free list when it lies in a pool block, else to the heap.
void VMStack_ReturnChunk(uint8_t* base);
// Chunks taken from the pool and not yet returned.
int32_t VMStack_ChunksInUse();

// Grows the context's chunk until at least `bytes` bytes (plus the low-water
// reserve) are free below sp; moves the frame and argument pointers with it.

// Returns null when the stack would exceed kMaxChunkSize; the running code
// has then been ended through VMError.
uint8_t* VMStack_Grow(uint8_t* sp, VMExecContext* ctx, int64_t bytes);
