/*
 * Holds the vertex buffers that scripts build, in a table whose indices are reused after deletion.
 * A buffer is filled between Begin and End, with Reserve making room ahead of a vertex, and is
 * then submitted. Submit copies an unfrozen buffer into the shared vertex batch, in pieces if it
 * is large. Freeze moves the contents to a GPU buffer and frees the CPU block, after which Submit
 * draws straight from the GPU buffer.
 */
#include "render/vertex_buffer.h"

#include <algorithm>
#include <cstring>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "platform/gpu/gpu_device.h"
#include "render/d3d_targets.h"
#include "render/render_state_manager.h"
#include "render/shader_program.h"
#include "render/texture_page_entry.h"
#include "render/texture_pages.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/vertex_format.h"
#include "value/runtime_error.h"

namespace {

constexpr int32_t kFirstTableSize = 32;
// Equal to the minimum size of a ring buffer in the batch code, so a chunk fits into one such
// buffer.
constexpr uint32_t kBatchBytesLimit = 0x90000;
constexpr uint32_t kBatchVertexLimit = 0x4000;

VertexBuffer** table = nullptr;
int32_t tableSize = 0;

void ReleaseGpuBuffer(VertexBuffer* vb)
{
    if (vb->gpuBuffer == nullptr) return;
    Gpu_ReleaseBuffer(vb->gpuBuffer->buffer);
    delete vb->gpuBuffer;
    // Cleared so that deleting the record later does not release the buffer a second time.
    vb->gpuBuffer = nullptr;
}

// The texture a submit draws with: a texture id in use, none for -1, or the
// texture of a page entry the game data lists. Only listed entry addresses
// are read, so a stray number is never taken for an address.
D3DTexture* SubmitTexture(int64_t value)
{
    if (value >= 0 && value < GR_Texture_Count()) {
        const auto id = static_cast<int32_t>(value);
        // The load is forced but not synchronous, so the texture may not be ready in this call.
        // The value then fails the entry check below and the draw goes untextured.
        if (GR_Texture_EnsureLoaded(id, false, true, false, false)) return GR_Texture_GetD3DTexture(id);
    }
    if (value == -1) return nullptr;
    const auto* entry = reinterpret_cast<const TexturePageEntry*>(static_cast<uintptr_t>(value));
    if (!TexturePages_IsEntry(entry)) return nullptr;
    return GR_Texture_GetD3DTexture(entry->texture);
}

// Flushes the batch first so that earlier drawing keeps its order, then draws the whole vertex
// count in one call, without chunks. Without a GPU buffer nothing is drawn.
void DrawFrozen(VertexBuffer* vb, int32_t primitive, D3DTexture* texture)
{
    if (vb->gpuBuffer == nullptr) VertexBuffer_Freeze(vb);
    BatchFlush();
    if (vb->gpuBuffer == nullptr) return;
    BatchFlush();
    GR_D3D_SetTexture(static_cast<int32_t>(g_BaseTextureStage), texture, false);
    GR_D3D_DrawBuffer(primitive, static_cast<int32_t>(vb->vertexCount), 0, static_cast<uint32_t>(vb->contentsFormatId),
                      vb->gpuBuffer->buffer);
    ++g_BatchStats.drawCalls;
}

} // namespace

int32_t VertexBuffer_Alloc(uint32_t capacity)
{
    int32_t index = 0;
    while (index < tableSize && table[index] != nullptr) ++index;
    if (index == tableSize) {
        // The table goes from 32 to 64 to 128 slots; existing indices keep their meaning, but the
        // table itself may move.
        const int32_t grown = tableSize == 0 ? kFirstTableSize : tableSize * 2;
        table = static_cast<VertexBuffer**>(
            MemoryManager::Realloc(table, sizeof(VertexBuffer*) * static_cast<uint64_t>(grown)));
        // The new slots must be null, since the search above takes null for free.
        std::fill(table + tableSize, table + grown, nullptr);
        tableSize = grown;
    }
    auto* vb = static_cast<VertexBuffer*>(MemoryManager::AllocZeroed(sizeof(VertexBuffer)));
    // At least one byte, so that only a frozen buffer has no data block.
    vb->data = static_cast<uint8_t*>(MemoryManager::AllocZeroed(std::max(capacity, 1u)));
    // Keeps the requested size, so a request for 0 still reads as 0 although one byte is
    // allocated.
    vb->capacity = capacity;
    vb->buildingFormatId = -1;
    vb->contentsFormatId = -1;
    table[index] = vb;
    return index;
}

// Gives null for a deleted index as well as for one out of range.
VertexBuffer* VertexBuffer_Get(int32_t index)
{
    if (index < 0 || index >= tableSize) return nullptr;
    return table[index];
}

int32_t VertexBuffer_TableSize()
{
    return tableSize;
}

void VertexBuffer_Delete(int32_t index)
{
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr) return;
    MemoryManager::Free(vb->data);
    ReleaseGpuBuffer(vb);
    MemoryManager::Free(vb);
    // Frees the index, which a later Alloc may hand out again for another buffer.
    table[index] = nullptr;
}

// Rewinds the buffer but keeps its block and capacity for the new contents. The format must not be
// null. contentsFormatId keeps its old value until VertexBuffer_End.
void VertexBuffer_Begin(VertexBuffer* vb, const VertexFormat* format)
{
    vb->writtenBits = 0;
    vb->buildingFormatId = format->id;
    vb->writeOffset = 0;
    vb->vertexCount = 0;
    vb->elementsWritten = 0;
    vb->elementCount = static_cast<uint32_t>(format->elementCount);
}

void VertexBuffer_End(VertexBuffer* vb)
{
    vb->contentsFormatId = vb->buildingFormatId;
    vb->buildingFormatId = -1;
    vb->writtenBits = 0;
}

// Makes room for one more vertex without moving writeOffset. The block may move, so pointers into
// vb->data must be fetched again afterwards. On false the buffer is unchanged.
bool VertexBuffer_Reserve(VertexBuffer* vb, uint32_t stride)
{
    if (static_cast<uint64_t>(vb->writeOffset) + stride <= vb->capacity) return true;
    // Half as much again plus one vertex: capacity 100 with 96 bytes written and stride 24 grows
    // to 174.
    const uint64_t grown = static_cast<uint64_t>(vb->capacity) + vb->capacity / 2 + stride;
    if (grown > INT32_MAX || static_cast<uint64_t>(vb->writeOffset) + stride > grown) return false;
    vb->data = static_cast<uint8_t*>(MemoryManager::Realloc(vb->data, grown));
    // Just the added tail is cleared; the bytes before it were kept by the reallocation.
    std::memset(vb->data + vb->capacity, 0, grown - vb->capacity);
    vb->capacity = static_cast<uint32_t>(grown);
    return true;
}

// Returns 0 on success and -1 otherwise. A buffer already frozen has no data block and gets -1.
int32_t VertexBuffer_Freeze(VertexBuffer* vb)
{
    if (vb->data == nullptr || !Gpu_HasDevice()) return -1;
    auto* gpu = new GPUVertexBuffer();
    if (!GPUVertexBuffer::Create(gpu, static_cast<uint32_t>(vb->contentsFormatId),
                                 static_cast<int32_t>(vb->vertexCount), 0) ||
        gpu->buffer == 0) {
        Gpu_ReleaseBuffer(gpu->buffer);
        delete gpu;
        vb->gpuBuffer = nullptr;
        // The data block is kept on failure, so the buffer can still be submitted through the
        // batch.
        vb->frozen = 0;
        return -1;
    }
    GPUVertexBuffer::Upload(gpu, vb->data, static_cast<int32_t>(vb->writeOffset));
    vb->gpuBuffer = gpu;
    vb->frozen = 1;
    // Freed after the upload, which reads from it.
    MemoryManager::Free(vb->data);
    vb->data = nullptr;
    return 0;
}

// Vertices per reservation: the full count when it is below both limits, else the largest chunk of
// whole primitives, or 0 when the shape cannot be split, as with strips.
uint32_t VertexBuffer_SubmitChunk(uint32_t count, uint32_t stride, int32_t primitive)
{
    if (static_cast<uint64_t>(count) * stride < kBatchBytesLimit && count < kBatchVertexLimit) return count;
    uint32_t perPrimitive = 0;
    switch (primitive) {
    case kPrimitivePointList: perPrimitive = 1; break;
    case kPrimitiveLineList: perPrimitive = 2; break;
    case kPrimitiveTriangleList: perPrimitive = 3; break;
    default: return 0;
    }
    const uint32_t chunk = std::min(kBatchBytesLimit / std::max(stride, 1u), kBatchVertexLimit);
    // Trimming keeps a triangle from being cut in two. For 20000 list vertices of stride 24 the
    // limits give 16384, trimmed to 16383, so the submit makes chunks of 16383 and 3617.
    return chunk - chunk % perPrimitive;
}

void VertexBuffer_Submit(VertexBuffer* vb, int32_t primitive, int64_t textureValue)
{
    D3DTexture* texture = SubmitTexture(textureValue);
    // Handled before the format checks below, which concern the batch path.
    if (vb->frozen) {
        DrawFrozen(vb, primitive, texture);
        return;
    }
    const VertexFormat* format = VertexFormat_Find(vb->contentsFormatId);
    if (format == nullptr) {
        RaiseRuntimeError("vertex_submit: vertex format invalid");
        return;
    }
    constexpr uint32_t kPositionAndColour = (1u << kVertexUsagePosition) | (1u << kVertexUsageColour);
    // The built-in shaders need both usages; with a shader set the requirement is dropped.
    if (g_CurrentShader == nullptr && (format->usageMask & kPositionAndColour) != kPositionAndColour) {
        RaiseRuntimeError(
            "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and "
            "colour)");
        return;
    }
    const uint32_t stride = format->stride;
    // Only complete vertices that lie inside the block are drawn.
    const uint32_t count = std::min(vb->vertexCount, stride == 0 ? 0u : vb->capacity / stride);
    if (count == 0) return;
    const uint32_t chunk = VertexBuffer_SubmitChunk(count, stride, primitive);
    if (chunk == 0) {
        OutputConsole->Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    // The batch lays vertices out by its own stride for the format id; copy
    // only when it agrees with the format's.
    if (VertexFormat_Stride(static_cast<uint32_t>(format->id)) != static_cast<int32_t>(stride)) return;
    for (uint32_t first = 0; first < count; first += chunk) {
        const uint32_t n = std::min(chunk, count - first);
        void* memory = BatchAllocVertices(primitive, texture, static_cast<uint32_t>(format->id), static_cast<int32_t>(n));
        // Copied at once, because the next reservation may flush the batch or move its staging
        // block.
        std::memcpy(memory, vb->data + static_cast<size_t>(first) * stride, static_cast<size_t>(n) * stride);
    }
}

// Releases the GPU side alone; the records, their indices and any CPU blocks stay in the table.
void VertexBuffer_ReleaseGpuBuffers()
{
    for (int32_t i = 0; i < tableSize; ++i)
        if (table[i] != nullptr) ReleaseGpuBuffer(table[i]);
}
