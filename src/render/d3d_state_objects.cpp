/*
 * Translates the stored state codes into device descriptions and constant buffers just before
 * drawing. GR_D3D_ApplyStates looks at the dirty bits, rebuilds the marked groups from
 * g_D3DStateBlock, g_D3DMatrices and the lights, and clears the bits it has dealt with. Constant
 * buffers are created on first upload and kept in one shared record until
 * GR_D3D_ReleaseStateObjects empties it. The D3D_Fill functions write fixed byte layouts, so their
 * offsets have to match what the shaders declare.
 */
#include "render/d3d_state_objects.h"

#include <cstring>

#include "render/d3d_display.h"
#include "render/d3d_state_block.h"

// Changes here reach the shaders only once kDirtyLights is set.
D3DLight g_D3DLights[8];
float g_D3DAmbientColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};

namespace {

constexpr const char* kUnit = "StateManagerM";

// Handle 0 means not created yet, which Upload tests for.
struct StateObjects {
    uint32_t transform = 0, vertexMaterial = 0, pixelMaterial = 0, lighting = 0;
    uint32_t samplers[8] = {};
};

StateObjects objects;

// Callers name T explicitly because it decides how many bytes are written; the offset is not
// checked against the buffer.
template <typename T>
void Put(uint8_t* out, int32_t offset, T value)
{
    std::memcpy(out + offset, &value, sizeof value);
}

// The size counts for creation only on the first call, so a given handle must be passed with the
// same size each time.
void Upload(uint32_t* buffer, int32_t size, const void* data, GpuStage stage, int32_t slot)
{
    if (!*buffer) {
        *buffer = Gpu_CreateConstantBuffer(size);
        CheckHResult(GpuResult(*buffer != 0), "GR_D3D_Device->CreateBuffer", kUnit, __LINE__);
    }
    Gpu_UpdateBuffer(*buffer, 0, data, size);
    Gpu_BindConstantBuffer(stage, slot, *buffer);
}

GpuSamplerDesc SamplerDesc(const D3DSamplerStage& s)
{
    GpuSamplerDesc d;
    // Only the mip filter code selects anisotropic filtering; the magnify and minify codes know
    // just linear (1) or not.
    d.anisotropic = s.mipFilter == 2;
    d.magLinear = s.magFilter == 1;
    d.minLinear = s.minFilter == 1;
    d.mipLinear = s.mipFilter == 1;
    // Code 0 wraps; every other code turns wrapping off.
    d.wrapU = s.addressU == 0;
    d.wrapV = s.addressV == 0;
    d.mipBias = s.mipBias;
    d.maxAnisotropy = static_cast<int32_t>(s.maxAnisotropy);
    d.minLod = s.minMip;
    d.maxLod = s.maxMip;
    return d;
}

} // namespace

// The block's initial codes 5 and 6 give SrcAlpha and InvSrcAlpha, the usual transparency blend.
// Codes without a case, such as 1, become Zero.
GpuBlend D3D_BlendFactor(uint32_t code)
{
    switch (code) {
    case 2: return GpuBlend::One;
    case 3: return GpuBlend::SrcColour;
    case 4: return GpuBlend::InvSrcColour;
    case 5: return GpuBlend::SrcAlpha;
    case 6: return GpuBlend::InvSrcAlpha;
    case 7: return GpuBlend::DestAlpha;
    case 8: return GpuBlend::InvDestAlpha;
    case 9: return GpuBlend::DestColour;
    case 10: return GpuBlend::InvDestColour;
    case 11: return GpuBlend::SrcAlphaSat;
    case 14: return GpuBlend::BlendFactor;
    case 15: return GpuBlend::InvBlendFactor;
    default: return GpuBlend::Zero;
    }
}

// Direct3D 11 does not accept colour factors for the alpha channel, so each is replaced by its
// alpha counterpart: code 9, DestColour above, is DestAlpha here.
GpuBlend D3D_AlphaBlendFactor(uint32_t code)
{
    switch (code) {
    case 2: return GpuBlend::One;
    case 3:
    case 5: return GpuBlend::SrcAlpha;
    case 4:
    case 6: return GpuBlend::InvSrcAlpha;
    case 7:
    case 9: return GpuBlend::DestAlpha;
    case 8:
    case 10: return GpuBlend::InvDestAlpha;
    case 11: return GpuBlend::SrcAlphaSat;
    case 14: return GpuBlend::BlendFactor;
    case 15: return GpuBlend::InvBlendFactor;
    default: return GpuBlend::Zero;
    }
}

// Codes 1 to 7 are one above the enum values, so the initial depth code 4 becomes value 3. Code 8
// and anything out of range give Always.
GpuCompare D3D_Comparison(uint32_t code)
{
    return code >= 1 && code <= 7 ? static_cast<GpuCompare>(code - 1) : GpuCompare::Always;
}

// Codes 2 to 8 map to values 1 to 7; code 1 and unknown codes leave the stencil value as it is.
GpuStencilOp D3D_StencilOp(uint32_t code)
{
    return code >= 2 && code <= 8 ? static_cast<GpuStencilOp>(code - 1) : GpuStencilOp::Keep;
}

GpuCull D3D_CullMode(uint32_t code)
{
    return code == 1 ? GpuCull::Front : code == 2 ? GpuCull::Back : GpuCull::None;
}

void D3D_FillVertexMaterial(uint8_t out[kVertexMaterialSize])
{
    const D3DStateBlock& b = g_D3DStateBlock;
    const float range = b.fogEnd - b.fogStart;
    Put<int32_t>(out, 0, b.lighting ? 1 : 0);
    Put<int32_t>(out, 4, b.fogEnable ? 1 : 0);
    Put<float>(out, 8, b.fogStart);
    // Stores the reciprocal of the fog range: start 100 and end 300 give 0.005. An empty or
    // reversed range gives 1 and avoids dividing by zero.
    Put<float>(out, 12, range > 0.0f ? 1.0f / range : 1.0f);
}

void D3D_FillPixelMaterial(uint8_t out[kPixelMaterialSize])
{
    const D3DStateBlock& b = g_D3DStateBlock;
    // Bytes no field covers would otherwise be uploaded as leftover stack contents.
    std::memset(out, 0, kPixelMaterialSize);
    Put<int32_t>(out, 0, b.fogEnable ? 1 : 0);
    // Red comes from the lowest byte and goes to offset 4, green to 8 and blue to 12; the factor
    // is 1/255.
    for (int32_t i = 0; i < 3; ++i)
        Put<float>(out, 4 + 4 * i, static_cast<float>((b.fogColour >> (8 * i)) & 0xFF) * 0.003921569f);
    Put<int32_t>(out, 16, b.alphaTest ? 1 : 0);
    // Scales the 0 to 255 reference to 0 to 1, so 128 becomes about 0.502.
    Put<float>(out, 20, static_cast<float>(b.alphaRef) / 255.0f);
}

// Layout: ambient colour in bytes 0 to 15, eight directional entries from 16, eight point entries
// from 272, each 32 bytes (vector, range, colour), ending at 528.
void D3D_FillLighting(uint8_t out[kLightingBufferSize])
{
    std::memcpy(out, g_D3DAmbientColour, 16);
    const float emptyDirection[3] = {0.0f, 1.0f, 0.0f}, emptyColour[4] = {};
    auto entry = [&](int32_t base, int32_t i, const float* vector, float range, const float* colour) {
        std::memcpy(out + base + 32 * i, vector, 12);
        Put<float>(out, base + 32 * i + 12, range);
        std::memcpy(out + base + 32 * i + 16, colour, 16);
    };
    // A light keeps its index in both arrays and fills at most one of them. An enabled point light
    // 2 goes to 272 + 64 = 336, while its directional entry at 80 gets the black placeholder.
    // Disabled lights are black in both.
    for (int32_t i = 0; i < 8; ++i) {
        const D3DLight& l = g_D3DLights[i];
        const bool directional = l.enabled && l.type == 0, point = l.enabled && l.type == 1;
        if (directional)
            entry(16, i, l.vector, l.range, l.colour);
        else
            entry(16, i, emptyDirection, 1.0f, emptyColour);
        if (point)
            entry(272, i, l.vector, l.range, l.colour);
        else
            entry(272, i, emptyDirection, 1.0f, emptyColour);
    }
}

// With builtIn false the constant buffer groups are skipped, since a user shader is given its
// matrices by GR_D3D_SetMatrix; blend, depth, rasterizer and samplers are applied either way.
void GR_D3D_ApplyStates(bool builtIn)
{
    if (!StateDirtyBits || !Gpu_HasDevice()) return;
    const D3DStateBlock& b = g_D3DStateBlock;
    if (builtIn) {
        if (StateDirtyBits & kDirtyMatrices) {
            // The order is world, world-view, world-view-projection; the view and projection are
            // not sent separately.
            Matrix44 data[3];
            data[0] = g_D3DMatrices[kMatrixWorld];
            data[1] = g_D3DMatrices[kMatrixWorldView];
            Matrix_Multiply(data[2], g_D3DMatrices[kMatrixWorldView], g_D3DMatrices[kMatrixProjection]);
            Upload(&objects.transform, kTransformBufferSize, data, GpuStage::Vertex, 0);
        }
        if (StateDirtyBits & kDirtyVertexMaterial) {
            uint8_t data[kVertexMaterialSize];
            D3D_FillVertexMaterial(data);
            Upload(&objects.vertexMaterial, kVertexMaterialSize, data, GpuStage::Vertex, 1);
        }
        if (StateDirtyBits & kDirtyLights) {
            uint8_t data[kLightingBufferSize];
            D3D_FillLighting(data);
            Upload(&objects.lighting, kLightingBufferSize, data, GpuStage::Vertex, 2);
        }
        if (StateDirtyBits & kDirtyPixelMaterial) {
            uint8_t data[kPixelMaterialSize];
            D3D_FillPixelMaterial(data);
            Upload(&objects.pixelMaterial, kPixelMaterialSize, data, GpuStage::Pixel, 0);
        }
    }
    if (StateDirtyBits & kDirtyBlend) {
        GpuBlendDesc d;
        d.enable = b.blendEnable;
        d.src = D3D_BlendFactor(b.srcBlend);
        d.dest = D3D_BlendFactor(b.destBlend);
        d.srcAlpha = D3D_AlphaBlendFactor(b.srcBlendAlpha);
        d.destAlpha = D3D_AlphaBlendFactor(b.destBlendAlpha);
        d.writeMask = b.colourWriteMask & 0xF;
        Gpu_SetBlendState(d);
    }
    if (StateDirtyBits & kDirtyDepthStencil) {
        GpuDepthStencilDesc d;
        d.depthEnable = b.depthTest;
        d.depthWrite = b.depthWrite;
        d.depthFunc = D3D_Comparison(b.depthFunc);
        d.stencilEnable = b.stencilEnable;
        // Only the low 8 bits are kept, so the initial 0xFFFFFFFF becomes 0xFF.
        d.readMask = static_cast<uint8_t>(b.stencilReadMask);
        d.writeMask = static_cast<uint8_t>(b.stencilWriteMask);
        d.fail = D3D_StencilOp(b.stencilFail);
        d.depthFail = D3D_StencilOp(b.stencilDepthFail);
        d.pass = D3D_StencilOp(b.stencilPass);
        d.stencilFunc = D3D_Comparison(b.stencilFunc);
        d.stencilRef = b.stencilRef;
        Gpu_SetDepthStencilState(d);
    }
    if (StateDirtyBits & kDirtyRasterizer) {
        GpuRasterDesc d;
        d.cull = D3D_CullMode(b.cullMode);
        // Codes 1 and 2 both draw as wireframe; the initial 3 is solid.
        d.wireframe = b.fillMode == 1 || b.fillMode == 2;
        // Stays on for every draw, so the rectangle set by GR_D3D_SetViewport always cuts.
        d.scissor = true;
        Gpu_SetRasterizerState(d);
    }
    if (StateDirtyBits & kDirtySamplers) {
        for (int32_t stage = 0; stage < 8; ++stage) {
            const uint32_t bit = kDirtySampler0 << stage;
            // Rebuilds only the marked stages and clears each bit on its own, leaving the other
            // stages' samplers bound as they are.
            if (!(StateDirtyBits & bit)) continue;
            Gpu_ReleaseSampler(objects.samplers[stage]);
            objects.samplers[stage] = Gpu_CreateSampler(SamplerDesc(b.samplers[stage]));
            CheckHResult(GpuResult(objects.samplers[stage] != 0), "", "", 0);
            Gpu_BindSampler(stage, objects.samplers[stage]);
            StateDirtyBits &= ~bit;
        }
    }
    // For a user shader the skipped groups keep their bits for the next built-in draw: 0x1003
    // applies blend and leaves 0x1001. After a built-in draw nothing remains, as the loop above
    // has already cleared the sampler bits.
    StateDirtyBits &= builtIn ? kDirtySamplers : (kDirtyMatrices | kDirtyPixelMaterial | kDirtyVertexMaterial | kDirtyLights);
}

void GR_D3D_ReleaseStateObjects()
{
    Gpu_ReleaseBuffer(objects.transform);
    Gpu_ReleaseBuffer(objects.vertexMaterial);
    Gpu_ReleaseBuffer(objects.pixelMaterial);
    Gpu_ReleaseBuffer(objects.lighting);
    for (uint32_t sampler : objects.samplers) Gpu_ReleaseSampler(sampler);
    // Zeroed handles make Upload create new buffers. The dirty bits are not touched here, so they
    // must be raised again, as GR_D3D_ResetStateBlock does, before the groups are rebuilt.
    objects = StateObjects();
}
