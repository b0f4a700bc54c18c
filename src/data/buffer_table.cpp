// The buffer table: slot allocation, lookup, creation by kind and deletion.
#include "data/buffer_table.h"

#include <cstring>

#include "core/memory_manager.h"
#include "value/runtime_error.h"

// Maps the integer indices used by scripts to buffer objects through one growing array of
// pointers. Creation reserves a slot under the slot lock, builds the buffer outside that lock and
// then stores it, so a half-made buffer cannot be found by index. Deletion empties the slot, which
// makes its index available again. The two content services copy bytes out and in under the
// separate frame lock.
constinit LazyMutex BufferTableLock;

namespace {

// Released before each function that takes it returns, so SetBufferSlot can follow AllocBufferSlot
// without locking twice.
constinit LazyMutex BufferSlotLock;

// An entry taken by AllocBufferSlot and not yet filled: an address no buffer can have.
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(static_cast<uintptr_t>(1));

IBuffer** g_Buffers = nullptr;
int32_t g_Capacity = 0;

IBuffer* MakeBuffer(int32_t size, int32_t kind, int32_t alignment)
{
    if (kind == buffer_fast) return new FastBuffer(size, kind, alignment);
    return new StandardBuffer(size, kind, alignment);
}

} // namespace

int32_t AllocBufferSlot()
{
    MutexScope hold(BufferSlotLock);
    for (int32_t i = 0; i < g_Capacity; ++i) {
        if (g_Buffers[i] == nullptr) {
            // Marked while the lock is held, so two threads cannot get the same index.
            g_Buffers[i] = kReserved;
            return i;
        }
    }
    const int32_t old = g_Capacity;
    // With 32 entries all taken the table grows to 64, and index 32, the first new one, is
    // returned.
    const int32_t grown = old == 0 ? 32 : old * 2;
    g_Buffers = static_cast<IBuffer**>(
        MemoryManager::Realloc(g_Buffers, static_cast<uint64_t>(grown) * sizeof(IBuffer*)));
    // The added part has to be cleared, since null is what marks an entry as free.
    std::memset(g_Buffers + old, 0, static_cast<size_t>(grown - old) * sizeof(IBuffer*));
    g_Capacity = grown;
    g_Buffers[old] = kReserved;
    return old;
}

void SetBufferSlot(int32_t index, IBuffer* buffer)
{
    // Under the slot lock, so that a table growth on another thread cannot
    // copy the entries past this store.
    MutexScope hold(BufferSlotLock);
    if (index >= 0 && index < g_Capacity) g_Buffers[index] = buffer;
}

IBuffer* GetBuffer(int32_t index)
{
    if (index < 0 || index >= g_Capacity) return nullptr;
    IBuffer* b = g_Buffers[index];
    return b == kReserved ? nullptr : b;
}

void DeleteBuffer(int32_t index)
{
    if (index < 0 || index >= g_Capacity) return;
    // A reserved entry reads as null here, and deleting null does nothing. The use count is not
    // looked at; buffer_delete tests it before calling.
    delete GetBuffer(index);
    SetBufferSlot(index, nullptr);
}

int32_t BufferTableCapacity() { return g_Capacity; }

int32_t CreateBuffer(int32_t size, int32_t kind, int32_t alignment)
{
    const int32_t index = AllocBufferSlot();
    if (kind < buffer_fixed || kind > buffer_vbuffer) {
        // Given back before the error is raised, so the returned index finds no buffer.
        SetBufferSlot(index, nullptr);
        RaiseRuntimeError(
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
        return index;
    }
    SetBufferSlot(index, MakeBuffer(size, kind, alignment));
    return index;
}

int32_t CreateBufferFromMemory(void* memory, int32_t size, bool owns, int32_t kind, int32_t alignment)
{
    const int32_t index = AllocBufferSlot();
    IBuffer* b;
    if (kind == buffer_fast) {
        b = new FastBuffer(size, kind, alignment);
        b->WriteArray(BUFFER_U8, memory, size);
    } else {
        // The owns flag matters on this path alone, as the fast path works on a copy.
        b = new StandardBuffer(memory, size, kind, alignment, owns);
    }
    b->usedSize = b->size;
    SetBufferSlot(index, b);
    return index;
}

void FreeAllBuffers()
{
    for (int32_t i = 0; i < g_Capacity; ++i) DeleteBuffer(i);
}

int32_t CountBuffers(int32_t* lastIndex)
{
    int32_t count = 0;
    int32_t last = -1;
    for (int32_t i = 0; i < g_Capacity; ++i) {
        if (GetBuffer(i) != nullptr) {
            ++count;
            last = i;
        }
    }
    if (lastIndex != nullptr) *lastIndex = last;
    return count;
}

// The block handed out belongs to the caller and is separate from the buffer, so later writes to
// the buffer do not reach it.
bool Buffer_GetContent(int32_t index, void** data, int32_t* size)
{
    MutexScope hold(BufferTableLock);
    *data = nullptr;
    *size = 0;
    IBuffer* b = GetBuffer(index);
    if (b == nullptr) return false;
    if (b->usedSize > 0) {
        *data = MemoryManager::Alloc(static_cast<uint64_t>(b->usedSize), false);
        std::memcpy(*data, b->data, static_cast<size_t>(b->usedSize));
        *size = b->usedSize;
    }
    return true;
}

int32_t Buffer_SetContent(int32_t index, int32_t offset, const void* data, int32_t size, bool grow, bool wrap)
{
    MutexScope hold(BufferTableLock);
    IBuffer* b = GetBuffer(index);
    if (b == nullptr) return -1;
    // Growing and wrapping follow the caller's flags here, not the buffer's kind.
    return CopyFromMemory(b, data, size, 0, size, offset, grow, wrap, false);
}

void* Buffer_Get(int32_t index) { return GetBuffer(index); }

int32_t Buffer_Tell(void* buffer) { return buffer != nullptr ? static_cast<IBuffer*>(buffer)->position : -1; }

void* Buffer_Data(void* buffer) { return buffer != nullptr ? static_cast<IBuffer*>(buffer)->data : nullptr; }
