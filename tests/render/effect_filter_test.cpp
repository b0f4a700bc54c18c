/*
 * Runs shader filters over real surfaces and reads pixels back to check what reached the target.
 * The fixture loads one shader pair, registers a filter type that names it, builds a FilterHost
 * from both and makes a 32 by 32 surface the current target. Tests then queue quads and call
 * FilterHost_LayerBegin and FilterHost_LayerEnd around them; the flag passed to these calls says
 * whether the Draw event is running. The last test drives the pool of temporary surfaces directly.
 * Shader table, type registry, surface pool and target stack are global, so teardown has to empty
 * them for the next test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/d3d_functions.h"
#include "render/effect_filter.h"
#include "render/effect_temp_surfaces.h"
#include "render/effect_types.h"
#include "render/render_state_manager.h"
#include "render/surface.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"
#include "shader_chunk_fixture.h"
#include "value/variable_names.h"

namespace {

using namespace shader_fixture;

// The block is row_major and the position stands on the left of the product, so the two must
// change together. The five mat4 values take 5 * 64 = 320 bytes, the size that SetUp gives the
// Matrices container.
const char* const kFilterVertex = R"(#version 330 core
layout(std140, row_major) uniform Matrices { mat4 zk_Matrices[5]; };
in vec3 zk_Position;
in vec2 zk_TexCoord;
out vec2 uv;
void main() { gl_Position = vec4(zk_Position, 1.0) * zk_Matrices[4]; uv = zk_TexCoord; }
)";

// Swaps red and blue and scales both by the gain parameter; the alpha is
// scaled when the pass composites with premultiplied alpha.
const char* const kFilterPixel = R"(#version 330 core
layout(std140) uniform Filter { float g_Gain; float zk_pPreMultiplyAlpha; };
uniform sampler2D zk_BaseTexture;
in vec2 uv;
out vec4 colour;
void main() {
    vec4 c = texture(zk_BaseTexture, uv);
    colour = vec4(c.b * g_Gain, c.g, c.r * g_Gain, c.a);
}
)";

constexpr int32_t kSize = 32;

// Owns the shader chunk and the host, while type points into the registry and is valid only until
// ClearTypes.
class FilterPassTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The base SetUp can skip the test; returning here keeps the rest from running without
        // what it needs, and TearDown makes the same check.
        if (IsSkipped()) return;
        // The name tables outlive a single test, so they are set up only when no earlier test has
        // done so.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        // The record's name must be the type name plus "_shader", since that is the implementation
        // name the lookup below uses. The 0 and 1 pick the vertex and pixel containers by their
        // position in the list.
        const Record swap{"_filter_swap_shader", 0, 0, 1, {}, {}};
        chunk = std::make_unique<ShaderChunk>(
            std::vector<const Record*>{&swap},
            std::vector<std::vector<uint8_t>>{
                Container("Matrices", 320, {{"_zk_Matrices", 0, 320, 4, 5}}, {}, {"POSITION", "TEXCOORD"},
                          kFilterVertex),
                Container("Filter", 16, {{"g_Gain", 0, 4, 1, 0}, {"zk_pPreMultiplyAlpha", 4, 4, 1, 0}},
                          {"zk_BaseTexture"}, {}, kFilterPixel)});
        std::string error;
        ASSERT_TRUE(chunk->Load(&error)) << error;
        // Load can succeed while the shader itself carries an error, so that is checked
        // separately.
        ASSERT_TRUE(Shader_Get(0)->error.empty()) << Shader_Get(0)->error;
        type = EffectsManager::RegisterTypeInfo("_filter_swap", R"({"name":"_filter_swap","type":"filter",
            "parameters":[{"name":"g_Gain","type":"float","elements":1,"default":1}]})");
        // Going from implementation name to index to shader also checks that the registry and the
        // shader table agree on the name.
        host = std::make_unique<FilterHost>(Shader_Get(Shader_Find(type->implementation.c_str())), type);
        host->AddReal("g_Gain", 1.0);
        target = GR_Surface_Create(kSize, kSize, -1);
        ASSERT_GE(target, 0);
        ASSERT_TRUE(GR_Surface_SetTarget(0, target));
    }
    void TearDown() override
    {
        if (IsSkipped()) return;
        DeviceTest::TearDown();
        while (GR_Surface_GetTarget() >= 0) GR_Surface_ResetTarget();
        // The host was built from pointers to the shader and the type, so it goes before the
        // tables that own them are cleared. The targets are popped first so that no surface is
        // freed while it is still current.
        host.reset();
        EffectsManager::FreeAllTempSurfaces();
        GR_Surface_Free(target, true);
        Shader_ClearTable();
        EffectsManager::ClearTypes();
    }
    uint32_t TargetPixel(int32_t x, int32_t y)
    {
        // Quads are only queued when drawn; without the flush the read could miss them.
        BatchFlush();
        return PixelAt(x, y, GR_Texture_GetD3DTexture(GR_Surface_GetTexture(target)));
    }
    // The surface-sized view that a surface target brings: a quad over its
    // top half.
    static void TopHalf(uint32_t colour) { QueueQuad(0, 0, kSize, kSize / 2, colour); }

    std::unique_ptr<ShaderChunk> chunk;
    EffectTypeInfo* type = nullptr;
    std::unique_ptr<FilterHost> host;
    int32_t target = -1;
};

// Colours hold red in the low byte, so 0xFF0000FF is red and the swap turns it into 0xFFFF0000.
// The quad covers rows 0 to 15: row 4 shows green, which the swap leaves alone, and row 28 shows
// the clear colour. An upside-down pass would exchange the two results.
TEST_F(FilterPassTest, FullTargetPassShadesEverythingDrawnSoFar)
{
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7);
    TopHalf(0xFF00FF00u);
    FilterHost_LayerEnd(host.get(), false);
    EXPECT_TRUE(NearColour(TargetPixel(4, 28), 0xFF0000FFu)) << "outside the Draw event nothing happens";

    FilterHost_LayerEnd(host.get(), true);
    EXPECT_EQ(GR_Surface_GetTarget(), target);
    EXPECT_TRUE(NearColour(TargetPixel(4, 4), 0xFF00FF00u)) << "the image keeps its orientation";
    EXPECT_TRUE(NearColour(TargetPixel(4, 28), 0xFFFF0000u)) << "red became blue";
    EXPECT_EQ(g_CurrentShader, nullptr) << "the shader before the pass is back";
}

TEST_F(FilterPassTest, SingleLayerPassCompositesTheLayerWithItsParameters)
{
    host->AddInt("zkAffectsSingleLayerOnly", 1, 0);
    // Replaces the gain of 1 from SetUp. Full blue, 255, times 0.5 gives about 128 or 0x80 in the
    // red channel, and the tolerance of 3 absorbs rounding.
    host->AddReal("g_Gain", 0.5);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    FilterHost_LayerBegin(host.get(), true);
    ASSERT_GE(host->tempSurface, 0);
    EXPECT_NE(GR_Surface_GetTarget(), target) << "the layer draws into its own surface";
    TopHalf(0xFFFF0000u);
    FilterHost_LayerEnd(host.get(), true);
    // Ending the layer gives up the temporary surface and restores the old target; -1 means that
    // the host holds none.
    EXPECT_EQ(host->tempSurface, -1);
    EXPECT_EQ(GR_Surface_GetTarget(), target);
    EXPECT_TRUE(NearColour(TargetPixel(4, 4), 0xFF000080u, 3)) << "blue became half red";
    EXPECT_TRUE(NearColour(TargetPixel(4, 28), 0xFF000000u)) << "the empty part of the layer leaves the target";
}

TEST_F(FilterPassTest, SingleLayerBeginOutsideTheDrawEventKeepsTheTarget)
{
    host->AddInt("zkAffectsSingleLayerOnly", 1, 0);
    FilterHost_LayerBegin(host.get(), false);
    EXPECT_EQ(host->tempSurface, -1);
    EXPECT_EQ(GR_Surface_GetTarget(), target);
}

TEST_F(FilterPassTest, TemporarySurfacesAreReusedBySizeAndSweptAfterTwoFrames)
{
    const int32_t a = EffectsManager::AcquireTempSurface(16, 16);
    const int32_t b = EffectsManager::AcquireTempSurface(16, 16);
    EXPECT_NE(a, b) << "a surface in use is not handed out twice";
    EffectsManager::ReleaseTempSurface(a);
    EXPECT_EQ(EffectsManager::AcquireTempSurface(16, 16), a);
    // Here a is in use again, so this request has to produce another surface, whatever its size.
    EXPECT_NE(EffectsManager::AcquireTempSurface(8, 16), a) << "sizes match exactly";
    EffectsManager::FreeAllTempSurfaces();

    const int32_t c = EffectsManager::AcquireTempSurface(16, 16);
    EffectsManager::ReleaseTempSurface(c);
    // The surface survives the sweeps of frames 1 and 2 and is gone after the third. The sweep
    // runs before the counter advances, and swapping the two calls would shift the count by one.
    for (int frame = 1; frame <= 3; ++frame) {
        EffectsManager::FreeUnusedTempSurfaces();
        EffectsManager::AdvanceFrameCounter();
        EXPECT_EQ(GR_Surface_Exists(c), frame < 3) << "frame " << frame;
    }

    const int32_t d = EffectsManager::AcquireTempSurface(16, 16);
    // Frees the surface without telling the pool, which must notice that its entry is dead before
    // handing out an index.
    GR_Surface_Free(d, true);
    EXPECT_NE(EffectsManager::AcquireTempSurface(16, 16), d) << "a surface freed behind the pool is not reused";
    EffectsManager::FreeAllTempSurfaces();
}

} // namespace
