// Turns the dirty groups of the state block into device state before a
// draw: blend, depth-stencil and rasterizer state, one sampler per stage and,
// for the built-in shaders, the transform, material and light constant
// buffers. Only dirty groups are touched.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

struct D3DLight {
    bool enabled = false;
    int32_t type = 0; // 0 directional, 1 point
    float vector[3] = {};
    float range = 0.0f;
    float colour[4] = {};
};

// The light table the light built-ins write (each also sets dirty bit 0x4000).
extern D3DLight g_D3DLights[8];
extern float g_D3DAmbientColour[4];

// Byte sizes of the built-in constant buffers.
enum : int32_t {
    kTransformBufferSize = 192,
    kVertexMaterialSize = 16,
    kPixelMaterialSize = 32,
    kLightingBufferSize = 528,
};

void GR_D3D_ApplyStates(bool builtInShaders);
void GR_D3D_ReleaseStateObjects();

// The translation tables from the renderer's codes.
GpuBlend D3D_BlendFactor(uint32_t code);
GpuBlend D3D_AlphaBlendFactor(uint32_t code);
GpuCompare D3D_Comparison(uint32_t code);
GpuStencilOp D3D_StencilOp(uint32_t code);
GpuCull D3D_CullMode(uint32_t code);

// The contents the built-in buffers are filled with (for inspection).
void D3D_FillVertexMaterial(uint8_t out[kVertexMaterialSize]);
void D3D_FillPixelMaterial(uint8_t out[kPixelMaterialSize]);
void D3D_FillLighting(uint8_t out[kLightingBufferSize]);
