// The one vertex batch every draw passes through. A drawing routine reserves
// vertices of a primitive type, texture and vertex format and fills them; the
// batch keeps growing while requests match and no render state changed, and
// BatchFlush submits it as one draw: the vertices go into a ring of dynamic
// vertex buffers (appended to without overwriting what the GPU still has to
// read), the texture is bound and the built-in shader pair chosen by format.
#pragma once

#include <cstdint>

struct D3DTexture;

enum : int32_t {
    kPrimitivePointList = 1,
    kPrimitiveLineList = 2,
    kPrimitiveLineStrip = 3,
    kPrimitiveTriangleList = 4,
    kPrimitiveTriangleStrip = 5,
};

enum : uint32_t { kVertexFormatCustom = 0x1000000u };

struct GPUVertexBuffer {
    GPUVertexBuffer* next = nullptr;
    uint32_t flags = 0; // 2: dynamic
    uint32_t buffer = 0;
    uint32_t format = 0;
    int32_t stride = 0;
    int32_t used = 0;
    int32_t size = 0;
    uint64_t lastUsedFrame = 0;

    static bool Create(GPUVertexBuffer* record, uint32_t format, int32_t vertexCount, uint32_t flags);
    static void Upload(GPUVertexBuffer* record, const void* data, int32_t length);
};

struct BatchStatistics {
    uint32_t reservations = 0;
    uint32_t drawCalls = 0;
    uint32_t textureSwaps = 0;   // batches started with another texture
    uint32_t frameVertices = 0;
    uint32_t maxFrameVertices = 0;
};

extern BatchStatistics g_BatchStats;
// Advanced at every frame end; buffers written in this frame are never
// restarted with discard before it ends.
extern uint64_t g_FrameCounter;

// count x stride bytes of vertex memory, valid until the next reservation or
// flush; never null.
void* BatchAllocVertices(int32_t primitive, D3DTexture* texture, uint32_t format, int32_t count);
void BatchFlush();
// Gives back the last `count` vertices of the open batch, reserved but not
// written (a drawing that reserved for more than it drew).
void BatchReturnVertices(int32_t count);
void GR_D3D_DrawBuffer(int32_t primitive, int32_t count, int32_t byteOffset, uint32_t format, uint32_t buffer);
// Frame end: drops the batch state (after its flush) and counts the frame.
void Batch_EndFrame();
// Forgets a texture as the batch texture (the open batch draws white).
void Batch_ForgetTexture(const D3DTexture* texture);
// Stride of a vertex format; custom ids that are unknown give 1 (reported).
int32_t VertexFormat_Stride(uint32_t format);

// Built-in shaders and layouts plus an empty buffer ring; Shutdown releases
// the ring and the built-in objects.
void VertexBuilder_Init();
void VertexBuilder_Shutdown();

// The open batch's vertex count, for inspection.
int32_t Batch_VertexCount();
// GPU buffers in the ring and the size of each.
int32_t Batch_BufferCount();
int32_t Batch_BufferSize(int32_t index);
