/*
 * Collects vertices in a CPU staging block and draws them from a ring of GPU buffers.
 * BatchAllocVertices extends the open batch when the request matches it, and otherwise flushes and
 * opens a new one. BatchFlush picks a ring buffer, copies the vertices in, binds the texture and
 * calls GR_D3D_DrawBuffer, which selects program and input layout and also serves callers with
 * buffers of their own. The frame counter links the two ends: a flush stamps the buffer it writes,
 * and Batch_EndFrame advances the counter so that older buffers can be restarted. Batch_EndFrame
 * drops vertices that were not flushed before it.
 */
#include "core/profiler.h"
#include "render/vertex_batch.h"
#include "render/vertex_format.h"

#include <algorithm>
#include <cstring>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "platform/gpu/gpu_device.h"
#include "render/builtin_shaders.h"
#include "render/d3d_display.h"
#include "render/d3d_state_block.h"
#include "render/d3d_state_objects.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/render_state_manager.h"
#include "render/shader_program.h"

BatchStatistics g_BatchStats;
uint64_t g_FrameCounter = 1;

namespace {

constexpr int32_t kPrimitiveTriangleFanCode = 6;
// Vertex count (16384) beyond which the staging block is no longer enlarged to hold the previous
// batch as well.
constexpr int32_t kBatchGrowthLimit = 0x4000;
constexpr int32_t kMinimumBufferBytes = 0x90000;
constexpr const char* kUnit = "VertexBuilderM";

// A primitive of -1 means no batch is open. The restart flag refuses further appending; capacity
// counts vertices of the current stride, while stagingSize counts bytes.
struct VertexBatch {
    int32_t primitive = -1;
    D3DTexture* texture = nullptr;
    uint32_t format = 0;
    int32_t stride = 0;
    int32_t count = 0;
    uint8_t* staging = nullptr;
    int32_t stagingSize = 0;
    int32_t capacity = 0;
    bool restart = false;
};

VertexBatch batch;
GPUVertexBuffer* ringHead = nullptr;
GPUVertexBuffer* current = nullptr;

// Rounds up, leaving exact powers alone: 65616 gives 131072 and 65536 stays 65536, thanks to the
// decrement before the bits are smeared.
uint32_t NextPowerOfTwo(uint32_t v)
{
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

// Unlisted codes draw as points, the fan code included; BatchFlush rewrites its fans as triangle
// lists before they get here.
GpuTopology Topology(int32_t primitive)
{
    switch (primitive) {
    case kPrimitiveLineList: return GpuTopology::LineList;
    case kPrimitiveLineStrip: return GpuTopology::LineStrip;
    case kPrimitiveTriangleList: return GpuTopology::TriangleList;
    case kPrimitiveTriangleStrip: return GpuTopology::TriangleStrip;
    default: return GpuTopology::PointList;
    }
}

// Returns a buffer with room for `bytes` at its `used` offset. It tries the current buffer, then
// the rest of the ring, and then appends a new one. The caller advances `used` after the draw.
GPUVertexBuffer* ChooseBuffer(int32_t bytes)
{
    if (current) {
        const int32_t stride = std::max(batch.stride, 1);
        // Vertices of another stride may have been written before, so the offset moves up to a
        // multiple of this stride: 100 bytes used at stride 24 become 120.
        const int32_t rounded = (current->used + stride - 1) / stride * stride;
        if (rounded + bytes <= current->size) {
            current->used = rounded;
            return current;
        }
        GPUVertexBuffer* b = current->next ? current->next : ringHead;
        for (;;) {
            // A buffer written in this frame is passed over because the GPU may still have to read
            // it. Setting `used` to 0 makes BatchFlush map the buffer with discard.
            if (b->size >= bytes && b->lastUsedFrame < g_FrameCounter) {
                b->used = 0;
                current = b;
                return b;
            }
            // The walk starts behind the current buffer and wraps at the tail, so the current one
            // is examined last before giving up.
            if (b == current) break;
            b = b->next ? b->next : ringHead;
        }
    }
    auto* created = new GPUVertexBuffer();
    // The division gives whole vertices: at stride 20 the 589824 bytes hold 29491 vertices, or
    // 589820 bytes.
    GPUVertexBuffer::Create(created, batch.format, std::max(bytes, kMinimumBufferBytes) / std::max(batch.stride, 1),
                            2);
    GPUVertexBuffer** tail = &ringHead;
    while (*tail) tail = &(*tail)->next;
    *tail = created;
    current = created;
    return created;
}

// Layout 36 for another plain stride, without the elements reaching past a
// vertex: those would read the next vertex or past the end of the buffer.
const GpuInputLayout* FittedLayout36(int32_t stride)
{
    // Shared by all calls, so the returned layout holds until the next call.
    static GpuInputLayout fitted;
    const GpuInputLayout* full = BuiltInShaders_Layout(36);
    fitted = GpuInputLayout();
    for (int32_t i = 0; i < full->count; ++i) {
        const GpuVertexElement& e = full->elements[i];
        // A packed colour takes 4 bytes, other elements 4 per component: three components at
        // offset 12 end at 24, so they fit stride 24 but are dropped for stride 20.
        if (e.offset + (e.unorm8 ? 4 : 4 * e.components) <= stride) fitted.elements[fitted.count++] = e;
    }
    return &fitted;
}

// The texture is left in place, so a following batch with the same one is not counted as a swap.
void ResetBatch()
{
    batch.primitive = -1;
    batch.restart = true;
    batch.count = 0;
}

} // namespace

int32_t VertexFormat_Stride(uint32_t format)
{
    // A plain format id is itself the stride in bytes: format 24 means 24 bytes per vertex.
    if (!(format & kVertexFormatCustom)) return static_cast<int32_t>(format);
    if (const VertexFormat* custom = VertexFormat_Find(static_cast<int32_t>(format)))
        return static_cast<int32_t>(custom->stride);
    OutputConsole->Output("Invalid vertex format: 0x%x\n", format);
    return 1;
}

bool GPUVertexBuffer::Create(GPUVertexBuffer* record, uint32_t format, int32_t vertexCount, uint32_t flags)
{
    record->format = format;
    record->stride = VertexFormat_Stride(format);
    record->flags = flags;
    record->size = record->stride * vertexCount;
    record->buffer = Gpu_CreateVertexBuffer(record->size, (flags & 2) != 0);
    // The function returns true even with a zero handle, so a caller that must know tests
    // record->buffer.
    CheckHResult(GpuResult(record->buffer != 0), "GR_D3D_Device->CreateBuffer", kUnit, __LINE__);
    return true;
}

void GPUVertexBuffer::Upload(GPUVertexBuffer* record, const void* data, int32_t length)
{
    // Writing starts at offset 0, and data beyond the buffer's size is cut off.
    if (record->buffer) Gpu_UpdateBuffer(record->buffer, 0, data, std::min(length, record->size));
}

void* BatchAllocVertices(int32_t primitive, D3DTexture* texture, uint32_t format, int32_t count)
{
    ++g_BatchStats.reservations;
    // Remembered before the flush resets it; the staging growth below needs it.
    const int32_t kept0 = batch.count;
    if (texture == batch.texture && primitive == batch.primitive && format == batch.format &&
        RenderStateManager::AnyChange() == 0 && !batch.restart && kept0 + count <= batch.capacity) {
        void* memory = batch.staging + static_cast<size_t>(batch.stride) * batch.count;
        batch.count += count;
        return memory;
    }
    // Must run before the fields below change, since the flush draws the old vertices with the old
    // stride, texture and format.
    BatchFlush();
    if (texture != batch.texture) ++g_BatchStats.textureSwaps;
    batch.primitive = primitive;
    batch.texture = texture;
    batch.format = format;
    batch.stride = VertexFormat_Stride(format);
    // Strips and fans take one reservation per batch, because appended vertices would connect to
    // the previous shape.
    batch.restart = primitive == kPrimitiveLineStrip || primitive == kPrimitiveTriangleStrip ||
                    primitive == kPrimitiveTriangleFanCode;
    // When the old batch ran out of room, the block is sized for old and new vertices together, so
    // that a similar run fits next time. With 65536 bytes at stride 24 the capacity is 2730; 2728
    // kept plus 6 new need 65616 bytes, so the block grows to 131072 and holds 5461.
    int32_t kept = kept0 + count > batch.capacity ? kept0 : 0;
    if (kept + count > kBatchGrowthLimit) kept = 0;
    const int64_t needed = static_cast<int64_t>(kept + count) * batch.stride;
    if (needed > batch.stagingSize) {
        batch.stagingSize = static_cast<int32_t>(NextPowerOfTwo(static_cast<uint32_t>(needed)));
        batch.staging = static_cast<uint8_t*>(MemoryManager::Realloc(batch.staging, batch.stagingSize));
    }
    // The capacity follows the stride, also when the staging block is kept.
    batch.capacity = batch.stagingSize / std::max(batch.stride, 1);
    void* memory = batch.staging + static_cast<size_t>(batch.stride) * batch.count;
    batch.count += count;
    return memory;
}

void BatchReturnVertices(int32_t count)
{
    // Without an open batch there is nothing to give back, and the clamp stops the count going
    // below zero.
    if (batch.primitive != -1 && count > 0) batch.count = std::max(0, batch.count - count);
}

void BatchFlush()
{
    if (batch.primitive == -1) {
        // Pending state changes are applied even when there is nothing to draw.
        RenderStateManager::Flush();
        return;
    }
    const ProfileProbe probe(kProfileRegion, kRegionGraphicsFlush);
    const int32_t c = batch.count;
    const bool fan = batch.primitive == kPrimitiveTriangleFanCode;
    const int32_t drawPrimitive = fan ? kPrimitiveTriangleList : batch.primitive;
    // A fan of c vertices becomes c - 2 separate triangles: 5 vertices give 9.
    const int32_t n = fan ? (c - 2) * 3 : c;
    if (Gpu_HasDevice() && n > 0 && !(fan && c < 3)) {
        const int32_t bytes = n * batch.stride;
        GPUVertexBuffer* b = ChooseBuffer(bytes);
        // Discard is requested at offset 0 alone; further in, earlier draws may still be reading
        // the buffer.
        uint8_t* mapped = static_cast<uint8_t*>(Gpu_MapBuffer(b->buffer, b->used, bytes, b->used == 0));
        b->lastUsedFrame = g_FrameCounter;
        if (mapped) {
            if (fan) {
                const size_t s = static_cast<size_t>(batch.stride);
                for (int32_t i = 1; i <= c - 2; ++i) {
                    uint8_t* out = mapped + (static_cast<size_t>(i) - 1) * 3 * s;
                    std::memcpy(out, batch.staging, s);
                    // Triangle i is the hub, vertex i and vertex i + 1; the last two are
                    // neighbours in staging, so one copy takes both.
                    std::memcpy(out + s, batch.staging + i * s, 2 * s);
                }
            } else {
                std::memcpy(mapped, batch.staging, static_cast<size_t>(bytes));
            }
            Gpu_UnmapBuffer(b->buffer);
            GR_D3D_SetTexture(static_cast<int32_t>(g_BaseTextureStage), batch.texture, false);
            GR_D3D_DrawBuffer(drawPrimitive, n, b->used, batch.format, b->buffer);
        }
        ++g_BatchStats.drawCalls;
        g_BatchStats.frameVertices += static_cast<uint32_t>(n);
        // Advanced after the draw, which takes the old value as its byte offset.
        b->used += bytes;
    }
    ResetBatch();
    // Runs after the draw, so the batch goes out before pending state changes are applied.
    RenderStateManager::Flush();
}

// Selects in this order: the user shader's program, the plain pair C with layout 36 when a shader
// is set but its program is not found, the pair for a custom format, then the pair for a plain
// stride. No layout means no draw, and no states are applied.
void GR_D3D_DrawBuffer(int32_t primitive, int32_t count, int32_t byteOffset, uint32_t format, uint32_t buffer)
{
    const int32_t stride = VertexFormat_Stride(format);
    const GpuInputLayout* layout = nullptr;
    uint32_t program = 0;
    const bool builtIn = g_CurrentShader == nullptr;
    if (ShaderProgram* user = g_CurrentShader ? ShaderProgram_Get(g_CurrentShader->program) : nullptr) {
        program = user->program;
        ShaderProgram_BindBuffers(user);
        layout = ShaderProgram_GetInputLayout(user, format);
        // Marks matrices, materials and lights as changed before GR_D3D_ApplyStates runs for the
        // user's program.
        StateDirtyBits |= kDirtyMatrices | kDirtyPixelMaterial | kDirtyVertexMaterial | kDirtyLights;
    } else if (g_CurrentShader) {
        layout = BuiltInShaders_Layout(36);
        program = BuiltInShaders_Program(BuiltInPair::C);
    } else if (format & kVertexFormatCustom) {
        // A format that is not found has no usage mask and so no layout.
        if (const VertexFormat* custom = VertexFormat_Find(static_cast<int32_t>(format))) {
            const BuiltInChoice choice =
                BuiltInShaders_ForScriptFormat(format, custom->usageMask, g_D3DLightingMirror);
            layout = choice.layout;
            program = BuiltInShaders_Program(choice.pair);
        }
    } else {
        BuiltInPair pair = BuiltInPair::C;
        if (format == 24)
            pair = BuiltInPair::D;
        else if (format == 36)
            pair = g_D3DLightingMirror ? BuiltInPair::B : BuiltInPair::A;
        layout = BuiltInShaders_Layout(format);
        if (!layout) layout = FittedLayout36(stride);
        program = BuiltInShaders_Program(pair);
    }
    if (!layout) {
        OutputConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    GR_D3D_ApplyStates(builtIn);
    Gpu_Draw(Topology(primitive), program, *layout, buffer, stride, byteOffset, count);
}

void Batch_EndFrame()
{
    // Makes buffers written in the finished frame eligible for reuse in ChooseBuffer.
    ++g_FrameCounter;
    g_BatchStats.maxFrameVertices = std::max(g_BatchStats.maxFrameVertices, g_BatchStats.frameVertices);
    g_BatchStats.frameVertices = 0;
    batch.count = 0;
    batch.primitive = -1;
}

void Batch_ForgetTexture(const D3DTexture* texture)
{
    if (batch.texture == texture) batch.texture = nullptr;
}

void VertexBuilder_Init()
{
    // Releases an earlier ring and shaders first, so a repeated Init starts from an empty ring.
    VertexBuilder_Shutdown();
    BuiltInShaders_Create();
}

void VertexBuilder_Shutdown()
{
    while (ringHead) {
        GPUVertexBuffer* next = ringHead->next;
        Gpu_ReleaseBuffer(ringHead->buffer);
        delete ringHead;
        ringHead = next;
    }
    // It pointed into the ring just deleted; null makes the next flush create a buffer.
    current = nullptr;
    BuiltInShaders_Release();
}

int32_t Batch_VertexCount()
{
    return batch.count;
}

int32_t Batch_BufferCount()
{
    int32_t count = 0;
    for (const GPUVertexBuffer* b = ringHead; b; b = b->next) ++count;
    return count;
}

int32_t Batch_BufferSize(int32_t index)
{
    const GPUVertexBuffer* b = ringHead;
    for (; b && index > 0; --index) b = b->next;
    // An index past the end of the ring gives 0.
    return b ? b->size : 0;
}
