// The graphics device as the renderer uses it: textures, depth buffers,
// render targets, vertex and constant buffers, sampler objects, render
// states given as plain descriptions, shader programs and draws. Objects are
// plain handles (0 = none). Render targets keep the top-left origin and a
// depth range of 0..1: row 0 of every texture and target is its top row and
// viewports and scissor rectangles count from the top; only the back buffer
// (the window) is stored the other way up, which the device hides.
// Everything runs on the thread that owns the window's context.
#pragma once

#include <cstdint>
#include <string>

enum class GpuFormat : int32_t { None, RGBA8, B5G6R5, R16F, R32F, BC1, BC2, BC3 };

enum class GpuBlend : int32_t {
    Zero, One, SrcColour, InvSrcColour, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha,
    DestColour, InvDestColour, SrcAlphaSat, BlendFactor, InvBlendFactor
};
enum class GpuCompare : int32_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class GpuStencilOp : int32_t { Keep, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };
enum class GpuCull : int32_t { None, Front, Back };
enum class GpuTopology : int32_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class GpuStage : int32_t { Vertex, Pixel };
// Vertex attribute locations. The four base inputs (position, normal, colour
// and first texture coordinate) keep these; a program's further inputs take
// the locations after them, up to kGpuMaxAttributes.
enum GpuAttribute : int32_t {
    kGpuAttributePosition,
    kGpuAttributeNormal,
    kGpuAttributeColour,
    kGpuAttributeTexCoord,
    kGpuBaseAttributes,
    kGpuMaxAttributes = 16
};

struct GpuBlendDesc {
    bool enable = false;
    GpuBlend src = GpuBlend::One, dest = GpuBlend::Zero;
    GpuBlend srcAlpha = GpuBlend::One, destAlpha = GpuBlend::Zero;
    uint32_t writeMask = 0xF; // 1 red, 2 green, 4 blue, 8 alpha
};

struct GpuDepthStencilDesc {
    bool depthEnable = false, depthWrite = false;
    GpuCompare depthFunc = GpuCompare::Less;
    bool stencilEnable = false;
    uint8_t readMask = 0xFF, writeMask = 0xFF;
    GpuStencilOp fail = GpuStencilOp::Keep, depthFail = GpuStencilOp::Keep, pass = GpuStencilOp::Keep;
    GpuCompare stencilFunc = GpuCompare::Always;
    uint32_t stencilRef = 0;
};

struct GpuRasterDesc {
    GpuCull cull = GpuCull::None; // front faces are clockwise on screen
    bool wireframe = false;
    bool scissor = true;
};

struct GpuSamplerDesc {
    bool magLinear = false, minLinear = false, mipLinear = false, anisotropic = false;
    bool wrapU = true, wrapV = true;
    float mipBias = 0.0f, minLod = 0.0f, maxLod = 3.402823466e38f;
    int32_t maxAnisotropy = 1;
};

struct GpuVertexElement {
    int32_t location;   // attribute location, below kGpuMaxAttributes
    int32_t components; // 1..4 floats
    bool unorm8;        // four normalised bytes, the first read as red
    int32_t offset;
    bool rawBytes = false; // four bytes read as 0..255
};

struct GpuInputLayout {
    int32_t count = 0;
    GpuVertexElement elements[kGpuMaxAttributes];
};

// Program sources bind their uniform blocks, samplers and vertex inputs by name.
struct GpuProgramBinding {
    const char* name;
    int32_t index; // block binding (GpuConstantSlot), texture stage or attribute location
};

// Constant-buffer binding point of a stage's register slot.
constexpr int32_t GpuConstantSlot(GpuStage stage, int32_t slot)
{
    return (stage == GpuStage::Pixel ? 8 : 0) + slot;
}

// Creates the device on the current context through its entry-point lookup;
// false (error filled) when the context lacks what the device needs.
bool Gpu_CreateDevice(void* (*getProcAddress)(const char* name), std::string* error);
void Gpu_ReleaseDevice();
bool Gpu_HasDevice();
int32_t Gpu_MaxTextureSize();
const char* Gpu_RendererName();
// The window's drawable size, which the back buffer has.
void Gpu_SetBackBufferSize(int32_t width, int32_t height);

// A sampled texture (bound as a render target too when asked); 0 on failure.
uint32_t Gpu_CreateTexture(GpuFormat format, int32_t width, int32_t height, int32_t levels, bool renderTarget);
// A 24-bit depth with 8-bit stencil buffer for a render target. Its memory is
// taken only when a draw into it first tests depth or stencil; a clear before
// then is kept and done at that point.
uint32_t Gpu_CreateDepthTexture(int32_t width, int32_t height);
// Sample counts 2, 4, 8 and 16 the device can draw colour and depth with, as
// bits of those values.
uint32_t Gpu_SampleCountMask();
// A multisampled colour (or depth-stencil, with GpuFormat::None) target.
uint32_t Gpu_CreateMultisampleTarget(GpuFormat format, int32_t width, int32_t height, int32_t samples);
// Resolves a multisampled colour target into a single-sample texture.
void Gpu_Resolve(uint32_t multisampled, uint32_t texture, int32_t width, int32_t height);
// Copies the top-left width x height pixels of a single-sample texture's
// level 0 unchanged into the same pixels of another texture. No blending,
// write mask or scissor applies.
void Gpu_CopyTexture(uint32_t source, uint32_t dest, int32_t width, int32_t height);
// Copies the top-left width x height pixels of a single-sample texture's
// level 0 onto the same pixels of the back buffer, top row at the top. No
// blending, write mask or scissor applies. Colour render targets are stored
// in the window's byte order where the driver allows, which makes this a
// plain copy of bytes.
void Gpu_ShowTexture(uint32_t source, int32_t width, int32_t height);
// Uploads a box of one level; rowPitch in bytes.
bool Gpu_UploadTexture(uint32_t texture, GpuFormat format, int32_t level, int32_t x, int32_t y, int32_t width,
                       int32_t height, const void* pixels, int32_t rowPitch);
// Reads a box of level 0 as RGBA bytes, rows top first, width x 4 bytes each.
bool Gpu_ReadTexture(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height, void* rgba);
void Gpu_ReleaseTexture(uint32_t texture);
void Gpu_BindTexture(int32_t stage, uint32_t texture);

// Binds up to four colour targets and a depth target; with none of them the
// back buffer is drawn into, without depth.
void Gpu_SetRenderTargets(const uint32_t colour[4], uint32_t depth);
void Gpu_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void Gpu_SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Clears colour target slot (the back buffer when none is bound) whatever the
// write masks and scissor say.
void Gpu_ClearColour(int32_t slot, const float rgba[4]);
void Gpu_ClearDepthStencil(float depth, uint8_t stencil);

void Gpu_SetBlendState(const GpuBlendDesc& desc);
void Gpu_SetDepthStencilState(const GpuDepthStencilDesc& desc);
void Gpu_SetRasterizerState(const GpuRasterDesc& desc);
uint32_t Gpu_CreateSampler(const GpuSamplerDesc& desc);
void Gpu_BindSampler(int32_t stage, uint32_t sampler);
void Gpu_ReleaseSampler(uint32_t sampler);

uint32_t Gpu_CreateVertexBuffer(int32_t size, bool dynamic);
uint32_t Gpu_CreateConstantBuffer(int32_t size);
// Maps a range for writing: discard drops the whole buffer's old contents,
// otherwise the range must not overlap data queued for drawing.
void* Gpu_MapBuffer(uint32_t buffer, int32_t offset, int32_t size, bool discard);
void Gpu_UnmapBuffer(uint32_t buffer);
void Gpu_UpdateBuffer(uint32_t buffer, int32_t offset, const void* data, int32_t size);
void Gpu_BindConstantBuffer(GpuStage stage, int32_t slot, uint32_t buffer);
void Gpu_ReleaseBuffer(uint32_t buffer);

// Links a vertex and a pixel program (GLSL); 0 with the log filled and the
// stage at fault (a link failure counts as the pixel stage's) on failure.
// Where the driver gives binaries of linked programs, each program linked is
// kept on disk (platform/gpu/gpu_program_store.h) and a later request for
// the same sources and bindings loads it without compiling.
uint32_t Gpu_CreateProgram(const char* vertexSource, const char* pixelSource, const GpuProgramBinding* blocks,
                           int32_t blockCount, const GpuProgramBinding* samplers, int32_t samplerCount,
                           const GpuProgramBinding* attributes, int32_t attributeCount, std::string* log,
                           GpuStage* failedStage = nullptr);
void Gpu_ReleaseProgram(uint32_t program);

// Draws count vertices read from buffer at byteOffset with the layout. An
// input the program declares with integer types reads the element's bytes as
// whole numbers (0..255) and a float element's bit patterns; other inputs
// read floats (normalised for unorm8, 0..255 for raw bytes).
void Gpu_Draw(GpuTopology topology, uint32_t program, const GpuInputLayout& layout, uint32_t buffer,
              int32_t stride, int32_t byteOffset, int32_t count);
