// Viewport, the transform matrices, clearing the bound targets, reading and
// writing texture pixels and copying a texture region onto the current
// target. Each flushes the pending batch first so earlier drawing keeps its
// order (the viewport setter leaves that to its callers).
#pragma once

#include <cstdint>

#include "core/math3d.h"
#include "render/d3d_state_block.h"

struct D3DTexture;

// Set whenever the view or the projection is set.
extern bool g_CameraChanged;

struct D3DViewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
extern D3DViewport g_D3DViewport;

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_SetMatrix(int32_t slot, const Matrix44& matrix);
// Identity matrices (before the device exists too).
void GR_D3D_ResetMatrices();
// Flags: 1 colour, 2 depth and stencil, 4 stencil (nothing of its own).
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, int32_t flags);
// A new MemoryManager block of width x height RGBA pixels, rows from the top;
// pixels outside the texture are 0; null for an empty clipped region.
uint8_t* GR_D3D_ReadPixels(D3DTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_WritePixels(const uint8_t* rgba, D3DTexture* texture, int32_t width, int32_t height);
void GR_D3D_CopyTextureRegion(D3DTexture* destination, int32_t x, int32_t y, D3DTexture* source, int32_t sourceX,
                              int32_t sourceY, int32_t width, int32_t height);
