/*
 * Checks the render state block through its globals, without drawing. Setters change
 * g_D3DStateBlock and add group bits to StateDirtyBits, save and restore bring a whole block back,
 * and the fill functions turn the state into constant buffer bytes. Since the block, the bits and
 * the layers flag are shared, the fixture resets them before each of its tests. The lighting test
 * runs without that fixture and puts the lights back itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/d3d_state_block.h"
#include "render/d3d_state_objects.h"

namespace {

class StateBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GR_D3D_ResetStateBlock();
        StateDirtyBits = 0;
        g_D3DUseLayers = false;
    }
    void TearDown() override { g_D3DUseLayers = false; }
};

TEST_F(StateBlockTest, EachRenderStateMarksItsGroup)
{
    struct Case {
        int32_t state;
        uint32_t bits;
    };
    // State 13 marks two groups at once, 0x1000 and 0x2000. The last five entries expect no bit at
    // all.
    const Case cases[] = {{1, 0x4},  {2, 0x8},  {4, 0x4},  {5, 0x1000}, {6, 0x2},  {8, 0x8},  {10, 0x1000},
                          {12, 0x2}, {13, 0x3000}, {15, 0x1000}, {17, 0x2000}, {21, 0x2000}, {24, 0x2}, {30, 0x4},
                          {35, 0x2}, {3, 0},    {11, 0},   {33, 0},     {36, 0},   {0, 0}};
    for (const Case& c : cases) {
        StateDirtyBits = 0;
        GR_D3D_SetRenderState(c.state, 1);
        EXPECT_EQ(StateDirtyBits, c.bits) << "state " << c.state;
    }
}

TEST_F(StateBlockTest, UnknownStatesLeaveTheBlockAlone)
{
    const D3DStateBlock before = g_D3DStateBlock;
    GR_D3D_SetRenderState(33, 0);
    GR_D3D_SetRenderState(11, 7);
    EXPECT_EQ(std::memcmp(&before, &g_D3DStateBlock, sizeof before), 0);
}

TEST_F(StateBlockTest, DepthTestDrivesDepthWriteOnlyWithoutLayers)
{
    // Depth write is switched on first, so finding it off afterwards must come from clearing state
    // 1. With layers the same two calls leave it on.
    GR_D3D_SetRenderState(4, 1);
    GR_D3D_SetRenderState(1, 0);
    EXPECT_FALSE(g_D3DStateBlock.depthTest);
    EXPECT_FALSE(g_D3DStateBlock.depthWrite);

    g_D3DUseLayers = true;
    GR_D3D_SetRenderState(4, 1);
    GR_D3D_SetRenderState(1, 0);
    EXPECT_TRUE(g_D3DStateBlock.depthWrite);
}

TEST_F(StateBlockTest, FogValuesAreFloatBitsAndLightingHasAMirror)
{
    const float start = 100.0f;
    uint32_t bits;
    // The value parameter carries the float's bit pattern, not a converted number: 100.0f travels
    // as 0x42C80000.
    std::memcpy(&bits, &start, 4);
    GR_D3D_SetRenderState(17, bits);
    EXPECT_EQ(g_D3DStateBlock.fogStart, 100.0f);
    GR_D3D_SetRenderState(21, 0);
    EXPECT_FALSE(g_D3DLightingMirror);
}

TEST_F(StateBlockTest, SamplerValuesMarkOnlyStagesHoldingATexture)
{
    GR_D3D_SetSamplerState(3, 0, 0, false);
    EXPECT_EQ(g_D3DStateBlock.samplers[3].magFilter, 0u);
    EXPECT_EQ(StateDirtyBits, 0u);
    GR_D3D_SetSamplerState(3, 2, 1, true);
    // Stage 3 gives 0x10 << 3 = 0x80. The earlier call, with false as its last argument, left the
    // bits at 0.
    EXPECT_EQ(StateDirtyBits, 0x10u << 3);
}

TEST_F(StateBlockTest, RestoreBringsBackTheSavedBlockWithEveryGroupDirty)
{
    GR_D3D_SaveStateBlock();
    GR_D3D_SetRenderState(12, 0);
    GR_D3D_SetRenderState(21, 0);
    // Cleared so that the bits checked below come from the restore alone.
    StateDirtyBits = 0;
    GR_D3D_RestoreStateBlock();
    EXPECT_TRUE(g_D3DStateBlock.blendEnable);
    EXPECT_TRUE(g_D3DLightingMirror);
    // 0x3FFE is bits 1 to 13, which takes in the sampler bits 0x10 to 0x800 for stages 0 to 7.
    EXPECT_EQ(StateDirtyBits, 0x3FFEu);
}

TEST(StateTables, BlendComparisonStencilAndCullCodesTranslate)
{
    EXPECT_EQ(D3D_BlendFactor(3), GpuBlend::SrcColour);
    // Direct3D doesn't accept colour factors for the alpha channel, so code 3 becomes the alpha
    // factor here.
    EXPECT_EQ(D3D_AlphaBlendFactor(3), GpuBlend::SrcAlpha);
    EXPECT_EQ(D3D_AlphaBlendFactor(10), GpuBlend::InvDestAlpha);
    EXPECT_EQ(D3D_BlendFactor(12), GpuBlend::Zero);
    EXPECT_EQ(D3D_AlphaBlendFactor(12), GpuBlend::Zero);
    EXPECT_EQ(D3D_BlendFactor(15), GpuBlend::InvBlendFactor);
    EXPECT_EQ(D3D_Comparison(1), GpuCompare::Never);
    EXPECT_EQ(D3D_Comparison(7), GpuCompare::GreaterEqual);
    EXPECT_EQ(D3D_Comparison(8), GpuCompare::Always);
    EXPECT_EQ(D3D_Comparison(0), GpuCompare::Always);
    EXPECT_EQ(D3D_StencilOp(1), GpuStencilOp::Keep);
    EXPECT_EQ(D3D_StencilOp(2), GpuStencilOp::Zero);
    EXPECT_EQ(D3D_StencilOp(8), GpuStencilOp::Decr);
    EXPECT_EQ(D3D_StencilOp(9), GpuStencilOp::Keep);
    EXPECT_EQ(D3D_CullMode(1), GpuCull::Front);
    EXPECT_EQ(D3D_CullMode(2), GpuCull::Back);
    EXPECT_EQ(D3D_CullMode(3), GpuCull::None);
}

// The offset counts bytes. Copying avoids reading a float through a pointer into a byte array,
// which has no alignment guarantee for it.
float FloatAt(const uint8_t* data, int32_t offset)
{
    float f;
    std::memcpy(&f, data + offset, 4);
    return f;
}

TEST_F(StateBlockTest, MaterialBuffersCarryFogRangeAndAlphaReference)
{
    uint8_t vertex[kVertexMaterialSize];
    // An empty fog range would make 1 / (end - start) a division by zero, and the expected factor
    // is then 1. The range 100 to 300 gives 1 / 200 = 0.005.
    g_D3DStateBlock.fogStart = 5.0f;
    g_D3DStateBlock.fogEnd = 5.0f;
    D3D_FillVertexMaterial(vertex);
    EXPECT_EQ(FloatAt(vertex, 12), 1.0f);
    g_D3DStateBlock.fogStart = 100.0f;
    g_D3DStateBlock.fogEnd = 300.0f;
    D3D_FillVertexMaterial(vertex);
    EXPECT_FLOAT_EQ(FloatAt(vertex, 12), 0.005f);

    uint8_t pixel[kPixelMaterialSize];
    g_D3DStateBlock.fogColour = 0x00FF8000u;
    g_D3DStateBlock.alphaRef = 128;
    D3D_FillPixelMaterial(pixel);
    EXPECT_EQ(FloatAt(pixel, 4), 0.0f);
    EXPECT_NEAR(FloatAt(pixel, 8), 128 * 0.003921569f, 1e-6);
    EXPECT_NEAR(FloatAt(pixel, 12), 1.0f, 1e-6);
    EXPECT_NEAR(FloatAt(pixel, 20), 0.50196f, 1e-5);
}

TEST(LightingBuffer, AnEnabledPointLightFillsItsOwnArrayAndEmptiesTheOther)
{
    D3DLight saved[8];
    std::memcpy(saved, g_D3DLights, sizeof saved);
    g_D3DLights[2] = D3DLight{true, 1, {1.0f, 2.0f, 3.0f}, 50.0f, {0.5f, 0.25f, 1.0f, 1.0f}};
    uint8_t data[kLightingBufferSize];
    D3D_FillLighting(data);
    // Entries are 32 bytes, so light 2 starts at 272 + 64 = 336 in one array and 16 + 64 = 80 in
    // the other. Eight entries from 16 end at 272, where the second array begins.
    const int32_t point = 272 + 32 * 2, directional = 16 + 32 * 2;
    EXPECT_EQ(FloatAt(data, point + 4), 2.0f);
    EXPECT_EQ(FloatAt(data, point + 12), 50.0f);
    EXPECT_EQ(FloatAt(data, point + 20), 0.25f);
    EXPECT_EQ(FloatAt(data, directional + 4), 1.0f);
    EXPECT_EQ(FloatAt(data, directional + 12), 1.0f);
    EXPECT_EQ(FloatAt(data, directional + 16), 0.0f);
    std::memcpy(g_D3DLights, saved, sizeof saved);
}

} // namespace
