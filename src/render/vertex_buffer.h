// Script vertex buffers: growable blocks that scripts fill vertex by vertex
// in the layout of a vertex format between vertex_begin and vertex_end, then
// draw through the renderer's batch or freeze once into a GPU buffer. The
// buffers live in one table by index (lowest free slot first); the format
// being written and the format of the finished contents are held by id, so a
// deleted format is noticed at the next use.
#pragma once

#include <cstdint>

struct GPUVertexBuffer;
struct VertexFormat;

struct VertexBuffer {
    uint8_t* data;            // null once frozen
    uint32_t capacity;        // bytes of data
    uint32_t writeOffset;     // bytes written (complete vertices for the checking writers)
    uint32_t elementsWritten; // in the current vertex (unchecked writers)
    uint32_t elementCount;    // of the format being written
    uint32_t writtenBits;     // elements of the current vertex written (checking writers)
    uint32_t vertexCount;     // complete vertices
    uint8_t frozen;
    int32_t buildingFormatId; // -1 when no vertex_begin is open
    int32_t contentsFormatId; // -1 until the first vertex_end
    GPUVertexBuffer* gpuBuffer;
};

constexpr uint32_t kVertexBufferDefaultSize = 0x8000;
constexpr uint32_t kVertexBufferMinimumSize = 256;

// A new zero-filled buffer of `capacity` bytes in the lowest free slot; its index.
int32_t VertexBuffer_Alloc(uint32_t capacity);
// The buffer of an index, or null for an index outside the table or an empty slot.
VertexBuffer* VertexBuffer_Get(int32_t index);
int32_t VertexBuffer_TableSize();
// Frees the buffer of a slot (its data and GPU buffer) and empties the slot.
void VertexBuffer_Delete(int32_t index);

// Starts writing a buffer in a format, from offset 0.
void VertexBuffer_Begin(VertexBuffer* vb, const VertexFormat* format);
// Finishes writing: the contents take the format written (-1 when none).
void VertexBuffer_End(VertexBuffer* vb);
// Makes room for one more vertex of `stride` bytes (growing by half the
// capacity plus the vertex); false when the block cannot grow that far.
bool VertexBuffer_Reserve(VertexBuffer* vb, uint32_t stride);

// Uploads the contents into a new GPU buffer and drops the data block; 0 on
// success, -1 (nothing changed) when no GPU buffer could be made.
int32_t VertexBuffer_Freeze(VertexBuffer* vb);
// Draws a finished buffer with a primitive (1 to 6) and a texture argument
// (texture id, -1 for none, or a texture page entry address). Errors of the
// format are raised as runtime errors.
void VertexBuffer_Submit(VertexBuffer* vb, int32_t primitive, int64_t texture);
// Vertices per batch reservation for a submit of `count` vertices of
// `stride` bytes: all of them when they fit one batch, else a whole number of
// primitives per chunk; 0 when the primitive cannot be split.
uint32_t VertexBuffer_SubmitChunk(uint32_t count, uint32_t stride, int32_t primitive);

// Releases the GPU buffer of every vertex buffer (shutdown and restart); the
// buffers and their frozen flags stay.
void VertexBuffer_ReleaseGpuBuffers();
