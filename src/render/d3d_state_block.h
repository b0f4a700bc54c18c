// The back-end's render-state block: the render and sampler states the
// render-state manager hands over, kept as the renderer's own codes, the
// transform matrices, and the dirty bits saying which group of device objects and constant buffers must
// be rebuilt before the next draw. Save and restore bracket the back-end's
// own drawing (the screen copy and the quad clear).
#pragma once

#include <cstdint>

#include "core/math3d.h"

struct D3DSamplerStage {
    uint32_t magFilter = 1, minFilter = 1, mipFilter = 1, addressU = 1, addressV = 1;
    float minMip = 0.0f, maxMip = 3.402823466e38f, mipBias = 0.0f;
    uint32_t maxAnisotropy = 1;
};

struct D3DStateBlock {
    uint32_t srcBlend = 5, destBlend = 6, srcBlendAlpha = 5, destBlendAlpha = 6;
    uint32_t colourWriteMask = 0xF;
    bool blendEnable = true;
    bool depthTest = false;
    uint32_t depthFunc = 4;
    bool depthWrite = false;
    bool lighting = true;
    uint32_t cullMode = 2;
    uint32_t fillMode = 3;
    D3DSamplerStage samplers[8];
    bool alphaTest = false;
    uint32_t alphaRef = 0;
    bool fogEnable = false;
    uint32_t fogColour = 0xFFFFFFFFu;
    float fogStart = 0.0f, fogEnd = 1.0f;
    bool stencilEnable = false;
    uint32_t stencilRef = 0, stencilReadMask = 0xFFFFFFFFu, stencilWriteMask = 0xFFFFFFFFu;
    uint32_t stencilFunc = 8, stencilFail = 1, stencilDepthFail = 1, stencilPass = 1;
};

enum : uint32_t {
    kDirtyMatrices = 0x1,
    kDirtyBlend = 0x2,
    kDirtyDepthStencil = 0x4,
    kDirtyRasterizer = 0x8,
    kDirtySampler0 = 0x10,
    kDirtySamplers = 0xFF0,
    kDirtyPixelMaterial = 0x1000,
    kDirtyVertexMaterial = 0x2000,
    kDirtyLights = 0x4000,
    kDirtyAllGroups = 0x3FFE,
};

enum : int32_t { kMatrixView = 0, kMatrixProjection = 1, kMatrixWorld = 2, kMatrixWorldView = 3, kMatrixWorldViewProj = 4 };

// View, projection, world, world-view, world-view-projection.
extern Matrix44 g_D3DMatrices[5];
extern D3DStateBlock g_D3DStateBlock;
extern uint32_t StateDirtyBits;
// Byte copy of the block's lighting flag, read by the draw routine.
extern bool g_D3DLightingMirror;
// Whether the game uses layers and cameras: then render state 1 leaves depth
// write alone. Set by the game loader.
extern bool g_D3DUseLayers;

// Stores one render state (numbers 1..35; unknown numbers are ignored).
void GR_D3D_SetRenderState(int32_t state, uint32_t value);
// Stores one sampler value (states 0..8) of a stage; the stage's dirty bit is
// set only when it holds a texture.
void GR_D3D_SetSamplerState(int32_t stage, int32_t state, uint32_t value, bool stageHasTexture);
void GR_D3D_SaveStateBlock();
// Copies the saved block back, refreshes the lighting mirror and marks every
// state group dirty.
void GR_D3D_RestoreStateBlock();
// Back to the initial values with every bit dirty (device creation).
void GR_D3D_ResetStateBlock();
