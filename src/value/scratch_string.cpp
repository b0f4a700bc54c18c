/*
 * Hands out short-lived memory by moving a position through one block, and takes it all back
 * together at reset. When the block runs out, a larger overflow block takes over and the rest of
 * the old one stays unused until then. Earlier pointers stay valid across such a switch, but none
 * may be used after ScratchString_Reset.
 */
#include "value/scratch_string.h"

#include "core/memory_manager.h"

namespace {

struct ScratchArena {
    unsigned char* position = nullptr;
    size_t left = 0;
    size_t capacity = 0;
    size_t baseSize = 0;
    unsigned char* base = nullptr;
    void* overflow = nullptr;   // newest overflow block; each starts with the link to the previous one
};
ScratchArena arena;

constexpr size_t kLinkSize = sizeof(void*);

} // namespace

void* ScratchString_Alloc(size_t size)
{
    // Keep every allocation 8-byte aligned so scratch values can live here too.
    size = (size + 7) & ~static_cast<size_t>(7);
    if (arena.left >= size) {
        void* p = arena.position;
        arena.position += size;
        arena.left -= size;
        return p;
    }
    size_t blockSize = arena.capacity * 3 / 2;
    // With a capacity of 1000, a request for 800 bytes that no longer fits gets a 1500-byte block;
    // one for 2000 gets 3000, so a large request leaves room after it too.
    if (size * 3 / 2 > blockSize) blockSize = size * 3 / 2;
    auto* block = static_cast<unsigned char*>(MemoryManager::Alloc(blockSize + kLinkSize, false));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<void**>(block) = arena.overflow;
    arena.overflow = block;
    arena.capacity = blockSize;
    arena.position = block + kLinkSize + size;
    arena.left = blockSize - size;
    return block + kLinkSize;
}

void ScratchString_Reset()
{
    while (arena.overflow != nullptr) {
        void* previous = *static_cast<void**>(arena.overflow);
        MemoryManager::Free(arena.overflow);
        arena.overflow = previous;
    }
    if (arena.capacity != arena.baseSize) {
        MemoryManager::Free(arena.base);
        arena.base = static_cast<unsigned char*>(MemoryManager::Alloc(arena.capacity, false));
        // If the allocation fails, the base size becomes 0 while the capacity stays, so the next
        // reset tries again.
        arena.baseSize = arena.base != nullptr ? arena.capacity : 0;
    }
    arena.position = arena.base;
    arena.left = arena.baseSize;
}

size_t ScratchString_Capacity()
{
    return arena.baseSize;
}
