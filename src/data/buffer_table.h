// The table of buffers that scripts and extensions address by index.
//
// An entry is empty, reserved (taken by AllocBufferSlot, not yet filled) or
// holds a buffer. AllocBufferSlot hands out the lowest empty index; the
// table starts at 32 entries, doubles when full and never shrinks. Only slot
// allocation takes a lock (the buffer slot lock); lookups are a bounds check
// and an array read, and a reserved entry reads as empty.
//
// The frame lock is held by the main loop for each frame and by the
// extension services that copy bytes into or out of a buffer.
#pragma once

#include <cstdint>

#include "core/mutex.h"
#include "data/buffer.h"

extern LazyMutex BufferTableLock;

// The lowest empty index, marked reserved; the caller fills it with SetBufferSlot.
int32_t AllocBufferSlot();
// Stores a buffer in a reserved (or empty) entry.
void SetBufferSlot(int32_t index, IBuffer* buffer);
// The entry's buffer, or null for an index outside the table or an empty or reserved entry.
IBuffer* GetBuffer(int32_t index);
// Deletes the entry's buffer, if any, and empties the entry (a reserved entry too).
void DeleteBuffer(int32_t index);
// The number of entries.
int32_t BufferTableCapacity();
// Reserves a slot and fills it with a new buffer of the kind (a FastBuffer
// for buffer_fast); an unknown kind raises "Unknown buffer type, ..." and
// leaves the slot empty. Returns the index either way.
int32_t CreateBuffer(int32_t size, int32_t kind, int32_t alignment);
// Reserves a slot for a buffer over `memory`: a fast buffer receives a copy
// of the bytes (position = size; the caller keeps the memory), any other
// kind is built over the memory itself with the owns flag (position 0).
// usedSize = size either way.
int32_t CreateBufferFromMemory(void* memory, int32_t size, bool owns, int32_t kind, int32_t alignment);
// Deletes every buffer (shutdown and restart).
void FreeAllBuffers();
// The number of buffers and the highest index holding one (-1 when none).
int32_t CountBuffers(int32_t* lastIndex);

// The extension services' access to buffer contents, under the frame lock:
// a new memory-manager copy of the used bytes (false for a bad index; null
// and 0 for an empty buffer), and a copy of bytes into a buffer at an offset
// (the destination offset after the copy, or -1).
bool Buffer_GetContent(int32_t index, void** data, int32_t* size);
int32_t Buffer_SetContent(int32_t index, int32_t offset, const void* data, int32_t size, bool grow, bool wrap);
// The extension services' view of one buffer: the buffer of an index (null
// when none), and a buffer's position and data pointer.
void* Buffer_Get(int32_t index);
int32_t Buffer_Tell(void* buffer);
void* Buffer_Data(void* buffer);
