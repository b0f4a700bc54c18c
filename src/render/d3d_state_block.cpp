/*
 * Holds the current render and sampler states and records which groups changed. The setters only
 * store a value and raise a dirty bit; GR_D3D_ApplyStates later turns the marked groups into
 * device state. They do not flush the vertex batch, so a caller with vertices pending must draw
 * them before changing a state.
 */
#include "render/d3d_state_block.h"

#include <cstring>

D3DStateBlock g_D3DStateBlock;
Matrix44 g_D3DMatrices[5];
uint32_t StateDirtyBits = 0xFFFFFFFFu;
bool g_D3DLightingMirror = true;
bool g_D3DUseLayers = false;

namespace {

// One slot only: a second save before the restore replaces the first, so pairs must not nest.
// Matrices and lights are not part of it.
D3DStateBlock savedBlock;

// Float states arrive as raw bits in an integer, so 0x3F800000 reads as 1.0; a numeric cast would
// give a huge number instead.
float AsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

void GR_D3D_SetRenderState(int32_t state, uint32_t value)
{
    D3DStateBlock& b = g_D3DStateBlock;
    const bool on = value != 0;
    switch (state) {
    // Order matters without layers: state 4 set to 0 and then state 1 set to 1 leaves depth writes
    // on, so state 4 has to follow state 1 to differ from it.
    case 1:
        b.depthTest = on;
        if (!g_D3DUseLayers) b.depthWrite = on;
        StateDirtyBits |= kDirtyDepthStencil;
        break;
    case 2: b.fillMode = value; StateDirtyBits |= kDirtyRasterizer; break;
    case 4: b.depthWrite = on; StateDirtyBits |= kDirtyDepthStencil; break;
    // Alpha test has no device state of its own here; it travels in the pixel constant buffer.
    case 5: b.alphaTest = on; StateDirtyBits |= kDirtyPixelMaterial; break;
    case 6: b.srcBlend = value; StateDirtyBits |= kDirtyBlend; break;
    case 7: b.destBlend = value; StateDirtyBits |= kDirtyBlend; break;
    case 8: b.cullMode = value; StateDirtyBits |= kDirtyRasterizer; break;
    case 9: b.depthFunc = value; StateDirtyBits |= kDirtyDepthStencil; break;
    case 10: b.alphaRef = value; StateDirtyBits |= kDirtyPixelMaterial; break;
    case 12: b.blendEnable = on; StateDirtyBits |= kDirtyBlend; break;
    // Both the vertex and the pixel buffer carry the fog flag, so both must be rebuilt.
    case 13: b.fogEnable = on; StateDirtyBits |= kDirtyPixelMaterial | kDirtyVertexMaterial; break;
    case 15: b.fogColour = value; StateDirtyBits |= kDirtyPixelMaterial; break;
    case 17: b.fogStart = AsFloat(value); StateDirtyBits |= kDirtyVertexMaterial; break;
    case 18: b.fogEnd = AsFloat(value); StateDirtyBits |= kDirtyVertexMaterial; break;
    case 21:
        b.lighting = on;
        g_D3DLightingMirror = on;
        StateDirtyBits |= kDirtyVertexMaterial;
        break;
    case 24: b.colourWriteMask = value; StateDirtyBits |= kDirtyBlend; break;
    case 25: b.stencilEnable = on; StateDirtyBits |= kDirtyDepthStencil; break;
    case 26: b.stencilFail = value; StateDirtyBits |= kDirtyDepthStencil; break;
    case 27: b.stencilDepthFail = value; StateDirtyBits |= kDirtyDepthStencil; break;
    case 28: b.stencilPass = value; StateDirtyBits |= kDirtyDepthStencil; break;
    case 29: b.stencilFunc = value; StateDirtyBits |= kDirtyDepthStencil; break;
    case 30: b.stencilRef = value; StateDirtyBits |= kDirtyDepthStencil; break;
    case 31: b.stencilReadMask = value; StateDirtyBits |= kDirtyDepthStencil; break;
    case 32: b.stencilWriteMask = value; StateDirtyBits |= kDirtyDepthStencil; break;
    case 34: b.srcBlendAlpha = value; StateDirtyBits |= kDirtyBlend; break;
    case 35: b.destBlendAlpha = value; StateDirtyBits |= kDirtyBlend; break;
    default: break;
    }
}

void GR_D3D_SetSamplerState(int32_t stage, int32_t state, uint32_t value, bool stageHasTexture)
{
    if (stage < 0 || stage > 7) return;
    D3DSamplerStage& s = g_D3DStateBlock.samplers[stage];
    switch (state) {
    case 0: s.magFilter = value; break;
    case 1: s.minFilter = value; break;
    case 2: s.addressU = value; break;
    case 3: s.addressV = value; break;
    case 4: s.mipFilter = value; break;
    case 5: s.minMip = AsFloat(value); break;
    case 6: s.maxMip = AsFloat(value); break;
    case 7: s.mipBias = AsFloat(value); break;
    case 8: s.maxAnisotropy = value; break;
    default: return;
    }
    // Stage 3 gives 0x80; stages 0 to 7 together fill the kDirtySamplers range. Without a texture
    // the value is still stored.
    if (stageHasTexture) StateDirtyBits |= kDirtySampler0 << stage;
}

void GR_D3D_SaveStateBlock()
{
    savedBlock = g_D3DStateBlock;
}

void GR_D3D_RestoreStateBlock()
{
    g_D3DStateBlock = savedBlock;
    g_D3DLightingMirror = g_D3DStateBlock.lighting;
    // Leaves out the matrix and light bits, as the saved block holds neither.
    StateDirtyBits |= kDirtyAllGroups;
}

void GR_D3D_ResetStateBlock()
{
    g_D3DStateBlock = D3DStateBlock();
    g_D3DLightingMirror = g_D3DStateBlock.lighting;
    // Unlike a restore, this marks matrices and lights too, so every constant buffer is filled
    // again.
    StateDirtyBits = 0xFFFFFFFFu;
}
