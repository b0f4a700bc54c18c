// The global operator new and delete in all their forms go through the
// memory manager; new returns zeroed memory.
//
// A request of 0 bytes still gets a distinct block, and a failed request
// throws std::bad_alloc after the manager's failure report (the nothrow forms
// return null): a throwing operator new must never hand back null.
#include <cstddef>
#include <new>

#include "core/memory_manager.h"

namespace {

void* NewBlock(std::size_t size) {
    return MemoryManager::Alloc(size == 0 ? 1 : size, true);
}

void* NewAlignedBlock(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    if (align > MemoryManager::kAlignment) {
        return nullptr;
    }
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        return NewBlock(size);
    }
    return MemoryManager::AllocAligned(size == 0 ? 1 : size);
}

void* Checked(void* p) {
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return Checked(NewBlock(size)); }
void* operator new[](std::size_t size) { return Checked(NewBlock(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new(std::size_t size, std::align_val_t a) { return Checked(NewAlignedBlock(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Checked(NewAlignedBlock(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NewAlignedBlock(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NewAlignedBlock(size, a);
}

void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
