/*
 * Changes the transforms and clears or copies pixels by combining direct device calls with quads
 * sent through the vertex batch. GR_D3D_SetMatrix keeps the derived products, the current shader's
 * matrices and the dirty bits in step, so the routines that draw their own quads switch transforms
 * through it. Those routines share g_D3DMatrices and the batch with ordinary drawing, and
 * therefore flush, save, draw and put back in that order. Pixel reads and writes go straight to a
 * texture's resources, once these exist and have been resolved.
 */
#include "render/d3d_functions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "platform/gpu/gpu_device.h"
#include "render/d3d_display.h"
#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/draw_state.h"
#include "render/shader_program.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"

bool g_CameraChanged = false;
D3DViewport g_D3DViewport;

namespace {

// Slots 3 and 4 are derived from the three input slots. The world-view product must come first
// because the second multiplication reads it.
void Recompute()
{
    Matrix_Multiply(g_D3DMatrices[kMatrixWorldView], g_D3DMatrices[kMatrixWorld], g_D3DMatrices[kMatrixView]);
    Matrix_Multiply(g_D3DMatrices[kMatrixWorldViewProj], g_D3DMatrices[kMatrixWorldView],
                    g_D3DMatrices[kMatrixProjection]);
}

// With all three inputs at identity, vertex positions are already clip-space positions, which
// ClearQuad relies on.
void SetIdentities()
{
    Matrix44 identity;
    Matrix_Identity(identity);
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    GR_D3D_SetMatrix(kMatrixView, identity);
    GR_D3D_SetMatrix(kMatrixProjection, identity);
}

// Only the three inputs are set; the setter rebuilds the two products from them, so saved[3] and
// saved[4] are not read here.
void RestoreMatrices(const Matrix44 saved[5])
{
    GR_D3D_SetMatrix(kMatrixWorld, saved[kMatrixWorld]);
    GR_D3D_SetMatrix(kMatrixView, saved[kMatrixView]);
    GR_D3D_SetMatrix(kMatrixProjection, saved[kMatrixProjection]);
}

// Creates the device objects of a texture that has none yet; null is accepted because target slots
// may be empty.
void EnsureObjects(D3DTexture* t)
{
    if (t && !t->resources) SetupD3DTexture(t, -1, nullptr, 0, 0);
}

// Spans -1 to 1 on both axes, so under identity matrices it fills exactly the current viewport.
// The closing flush draws it while the caller's temporary state and target are still in force.
void ClearQuad(uint32_t colour, float depth)
{
    auto* v = static_cast<PlainVertex*>(BatchAllocVertices(kPrimitiveTriangleStrip, nullptr, 16, 4));
    v[0] = {-1.0f, -1.0f, depth, colour};
    v[1] = {-1.0f, 1.0f, depth, colour};
    v[2] = {1.0f, -1.0f, depth, colour};
    v[3] = {1.0f, 1.0f, depth, colour};
    BatchFlush();
}

} // namespace

// Writes the array directly because GR_D3D_SetMatrix returns early without a device. It neither
// flushes nor sets dirty bits.
void GR_D3D_ResetMatrices()
{
    for (Matrix44& m : g_D3DMatrices) Matrix_Identity(m);
}

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    g_D3DViewport = {x, y, width, height};
    Gpu_SetViewport(x, y, width, height);
    // The scissor takes right and bottom edges, not a size: x 10 with width 100 gives a right edge
    // of 110.
    Gpu_SetScissor(x, y, x + width, y + height);
}

void GR_D3D_SetMatrix(int32_t slot, const Matrix44& matrix)
{
    // Slots 3 and 4 are refused since Recompute overwrites them.
    if (!Gpu_HasDevice() || slot < 0 || slot > 2) return;
    // Vertices still waiting were meant for the old matrices, so they must be drawn before the
    // slot changes.
    BatchFlush();
    g_D3DMatrices[slot] = matrix;
    Recompute();
    // A user shader gets all five matrices at once, while the built-in shaders get theirs from the
    // dirty bit at the next GR_D3D_ApplyStates.
    if (g_CurrentShader) Shader_SetUniformMatrices(g_CurrentShader->matricesHandle, 5, g_D3DMatrices);
    StateDirtyBits |= kDirtyMatrices;
    if (slot == kMatrixView || slot == kMatrixProjection) {
        g_CameraChanged = true;
        g_FrustumStale = true;
    }
}

// Takes one of two ways. A viewport that covers the whole target lets the device clear it
// directly; a smaller or shifted one needs a quad per target, because the device clear would
// ignore the viewport.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t, int32_t flags)
{
    if (!Gpu_HasDevice() || flags == 0) return;
    BatchFlush();
    const RenderTargetSet& top = GR_D3D_TopRenderTargets();
    std::vector<D3DTexture*> targets;
    // The size to compare with is that of the first bound colour target, or of the back buffer
    // when none is bound.
    int32_t width = g_D3DDisplay.backBufferWidth, height = g_D3DDisplay.backBufferHeight;
    for (D3DTexture* c : top.colour) {
        if (!c) continue;
        EnsureObjects(c);
        if (targets.empty()) {
            width = c->width;
            height = c->height;
        }
        targets.push_back(c);
    }
    D3DTexture* depthTarget = top.depth;
    EnsureObjects(depthTarget);
    const bool hasDepthView = targets.empty() ? false : (depthTarget && depthTarget->resources && depthTarget->resources->depth);
    const D3DViewport vp = g_D3DViewport;
    if (vp.x == 0 && vp.y == 0 && vp.width == width && vp.height == height) {
        GR_D3D_SaveStateBlock();
        g_D3DStateBlock.colourWriteMask = 0xF;
        StateDirtyBits |= kDirtyBlend;
        if (flags & 1) {
            // Red sits in the lowest byte: 0xFF0000FF becomes red 1, green 0, blue 0, alpha 1.
            const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f,
                                   static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
            if (targets.empty()) {
                Gpu_ClearColour(0, rgba);
            } else {
                // Walks the slots rather than the gathered list, since a gap between bound slots
                // would make list positions differ from slot numbers.
                for (int32_t slot = 0; slot < 4; ++slot)
                    if (top.colour[slot]) Gpu_ClearColour(slot, rgba);
            }
        }
        if ((flags & 2) && hasDepthView) Gpu_ClearDepthStencil(1.0f, 0);
        GR_D3D_RestoreStateBlock();
        return;
    }
    // Clear quads drawn through an empty viewport touch no pixel.
    if (vp.width <= 0 || vp.height <= 0) return;
    Matrix44 saved[5];
    std::memcpy(saved, g_D3DMatrices, sizeof saved);
    SetIdentities();
    GR_D3D_SaveStateBlock();
    D3DStateBlock& b = g_D3DStateBlock;
    // Code 0 culls nothing. Alpha test and blending go off so that the colour lands as given, even
    // with a low alpha.
    b.cullMode = 0;
    b.alphaTest = false;
    b.blendEnable = false;
    // A depth-only clear still draws the quad, with colour writes masked off.
    b.colourWriteMask = (flags & 1) ? 0xF : 0;
    if (flags & 2) {
        // Depth is written only while the depth test is on, so the test is enabled with code 8,
        // which D3D_Comparison turns into Always.
        b.depthTest = true;
        b.depthFunc = 8;
        b.depthWrite = true;
    } else {
        b.depthTest = false;
        if (!g_D3DUseLayers) b.depthWrite = false;
    }
    StateDirtyBits |= kDirtyRasterizer | kDirtyBlend | kDirtyDepthStencil | kDirtyPixelMaterial;
    // With several targets each is bound alone in slot 0 with its own depth, inside a pushed set
    // that is popped afterwards. The list gathered above is used because the loop overwrites the
    // top set.
    const bool several = targets.size() > 1;
    if (several) GR_D3D_PushRenderTarget();
    // The quads are drawn with the built-in shaders.
    ShaderRecord* userShader = g_CurrentShader;
    g_CurrentShader = nullptr;
    if (targets.empty()) {
        ClearQuad(colour, depth);
    } else {
        for (D3DTexture* target : targets) {
            if (several) {
                BatchFlush();
                RenderTargetSet& set = GR_D3D_TopRenderTargetsForWrite();
                set = RenderTargetSet();
                set.colour[0] = target;
                set.depth = target;
                GR_D3D_ApplyRenderTargets();
            }
            ClearQuad(colour, depth);
        }
    }
    if (several) {
        BatchFlush();
        GR_D3D_PopRenderTarget();
    }
    RestoreMatrices(saved);
    GR_D3D_RestoreStateBlock();
    g_CurrentShader = userShader;
}

// Clips the request to the texture, reads the clipped part tightly packed, then places it in a
// block of the full requested size. The caller owns the block; it is allocated only after the read
// succeeded, so a failure leaves nothing to free.
uint8_t* GR_D3D_ReadPixels(D3DTexture* t, int32_t x, int32_t y, int32_t width, int32_t height)
{
    BatchFlush();
    if (!t || !Gpu_HasDevice() || width <= 0 || height <= 0) return nullptr;
    const int32_t sx = std::max(x, 0), sy = std::max(y, 0);
    // For x -2 and width 10 on a 64 wide texture, the read starts at 0 with 8 columns, and col0
    // below puts them at output column 2.
    int32_t w = x < 0 ? width + x : width, h = y < 0 ? height + y : height;
    if (sx + w > t->width) w = t->width - sx;
    if (sy + h > t->height) h = t->height - sy;
    if (w <= 0 || h <= 0) return nullptr;
    EnsureObjects(t);
    D3DTexture_Resolve(t);
    if (!t->resources || !t->resources->texture) return nullptr;
    std::vector<uint8_t> region(static_cast<size_t>(w) * h * 4);
    const bool ok = Gpu_ReadTexture(t->resources->texture, sx, sy, w, h, region.data());
    CheckHResult(GpuResult(ok), "GR_D3D_Context->Map", "Graphics_FunctionsM", __LINE__);
    if (!ok) return nullptr;
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(width) * height * 4, true));
    const int32_t row0 = y < 0 ? -y : 0, col0 = x < 0 ? -x : 0;
    for (int32_t i = 0; i < h; ++i)
        std::memcpy(out + (static_cast<size_t>(row0 + i) * width + col0) * 4, region.data() + static_cast<size_t>(i) * w * 4,
                    static_cast<size_t>(w) * 4);
    return out;
}

void GR_D3D_WritePixels(const uint8_t* rgba, D3DTexture* t, int32_t width, int32_t height)
{
    BatchFlush();
    if (!t || !rgba || !Gpu_HasDevice()) return;
    // Clips at the right and bottom, but the row pitch stays that of the source: 100 pixels into a
    // 64 wide texture uploads 64 per row and steps 400 bytes.
    const int32_t w = std::min(t->width, width), h = std::min(t->height, height);
    if (w <= 0 || h <= 0) return;
    EnsureObjects(t);
    D3DTexture_Resolve(t);
    if (!t->resources || !t->resources->texture) return;
    Gpu_UploadTexture(t->resources->texture, t->resources->format, 0, 0, 0, w, h, rgba, width * 4);
}

// Draws the region as a textured quad into whatever target is bound; the destination itself is not
// bound here and only gives the projection its size.
void GR_D3D_CopyTextureRegion(D3DTexture* destination, int32_t x, int32_t y, D3DTexture* source, int32_t sourceX,
                              int32_t sourceY, int32_t width, int32_t height)
{
    if (!destination || !source || !Gpu_HasDevice() || source->width <= 0 || source->height <= 0) return;
    BatchFlush();
    Matrix44 saved[5];
    std::memcpy(saved, g_D3DMatrices, sizeof saved);
    const float dw = static_cast<float>(destination->width), dh = static_cast<float>(destination->height);
    Matrix44 view, projection;
    Matrix_LookAt(view, Vec3{dw / 2, dh / 2, -16000.0f}, Vec3{dw / 2, dh / 2, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    // The negative height turns y downwards, so one unit is one pixel and y 0 is the top row. The
    // quad's plane lies 16000 from the eye, inside the 1 to 32000 range.
    Matrix_Orthographic(projection, dw, -dh, 1.0f, 32000.0f);
    GR_D3D_SetMatrix(kMatrixView, view);
    GR_D3D_SetMatrix(kMatrixProjection, projection);
    const float sw = static_cast<float>(source->width), sh = static_cast<float>(source->height);
    // Pixel edges become fractions of the source: x 64 with width 64 in a 256 wide texture runs
    // from 0.25 to 0.5.
    const float u0 = static_cast<float>(sourceX) / sw, v0 = static_cast<float>(sourceY) / sh;
    const float u1 = static_cast<float>(sourceX + width) / sw, v1 = static_cast<float>(sourceY + height) / sh;
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + width), y1 = static_cast<float>(y + height);
    auto* v = static_cast<TexturedVertex*>(BatchAllocVertices(kPrimitiveTriangleList, source, 24, 6));
    v[0] = {u0, v0, 0xFFFFFFFFu, x0, y0, 0.0f};
    v[1] = {u1, v0, 0xFFFFFFFFu, x1, y0, 0.0f};
    v[2] = {u1, v1, 0xFFFFFFFFu, x1, y1, 0.0f};
    v[3] = {u1, v1, 0xFFFFFFFFu, x1, y1, 0.0f};
    v[4] = {u0, v1, 0xFFFFFFFFu, x0, y1, 0.0f};
    v[5] = {u0, v0, 0xFFFFFFFFu, x0, y0, 0.0f};
    // The quad must be drawn before the memcpy below, which changes the matrices without flushing.
    BatchFlush();
    std::memcpy(g_D3DMatrices, saved, sizeof saved);
    RestoreMatrices(saved);
    GR_D3D_SetViewport(g_D3DViewport.x, g_D3DViewport.y, g_D3DViewport.width, g_D3DViewport.height);
}
