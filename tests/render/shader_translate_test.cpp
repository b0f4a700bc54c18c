#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/d3d_texture.h"
#include "render/shader_table.h"
#include "render/shader_translate.h"
#include "render/vertex_batch.h"
#include "gamebuild/dxbc_container.h"
#include "render_fixture.h"
#include "shader_chunk_fixture.h"

namespace {

using namespace shader_fixture;

// Passes the position through and hands the vertex colour and texture
// coordinates to the pixel stage:
//   dcl_input v0.xyz; dcl_input v1; dcl_input v2.xy
//   dcl_output_siv o0, position; dcl_output o1; dcl_output o2.xy
//   mov o0.xyz, v0.xyzx; mov o0.w, l(1.0); mov o1, v1; mov o2.xy, v2.xyxx; ret
std::string VertexCode(uint32_t lastToken = 0x0100003E)
{
    return Dxbc_Container({{"POSITION", 0, 0, 0x7}, {"COLOR", 1, 0, 0xF}, {"TEXCOORD", 2, 0, 0x3}},
                     {{"SV_Position", 0, 1, 0xF}, {"COLOR", 1, 0, 0xF}, {"TEXCOORD", 2, 0, 0x3}}, 0x00010040u,
                     {0x0300005F, 0x00101072, 0, 0x0300005F, 0x001010F2, 1, 0x0300005F, 0x00101032, 2, 0x04000067,
                      0x001020F2, 0, 1, 0x03000065, 0x001020F2, 1, 0x03000065, 0x00102032, 2, 0x05000036, 0x00102072, 0,
                      0x00101246, 0, 0x05000036, 0x00102082, 0, 0x00004001, 0x3F800000, 0x05000036, 0x001020F2, 1,
                      0x00101E46, 1, 0x05000036, 0x00102032, 2, 0x00101046, 2, lastToken});
}

// Colours the pixel with the constant buffer's first register times the
// vertex colour:
//   dcl_constantbuffer cb0[1]; dcl_input_ps linear v1; dcl_output o0
//   mul o0, cb0[0], v1; ret
std::string PixelCode()
{
    return Dxbc_Container({{"SV_Position", 0, 1, 0xF}, {"COLOR", 1, 0, 0xF}}, {{"SV_Target", 0, 0, 0xF}}, 0x00000040u,
                     {0x04000059, 0x00208E46, 0, 1, 0x03001062, 0x001010F2, 1, 0x03000065, 0x001020F2, 0, 0x08000038,
                      0x001020F2, 0, 0x00208E46, 0, 0, 0x00101E46, 1, 0x0100003E});
}

// Colours the pixel from texture t1 through sampler s1:
//   dcl_sampler s1; dcl_resource_texture2d t1; dcl_input_ps linear v2.xy
//   dcl_output o0; sample o0, v2.xyxx, t1, s1; ret
std::string TexturedPixelCode()
{
    return Dxbc_Container({{"SV_Position", 0, 1, 0xF}, {"COLOR", 1, 0, 0xF}, {"TEXCOORD", 2, 0, 0x3}},
                     {{"SV_Target", 0, 0, 0xF}}, 0x00000040u,
                     {0x0300005A, 0x00106000, 1, 0x04001858, 0x00107000, 1, 0x00005555, 0x03001062, 0x00101032, 2,
                      0x03000065, 0x001020F2, 0, 0x09000045, 0x001020F2, 0, 0x00101046, 2, 0x00107E46, 1, 0x00106000, 1,
                      0x0100003E});
}

std::vector<uint8_t> VertexContainer(const std::string& code)
{
    return shader_fixture::Container("Matrices", 320, {{"_zk_Matrices", 0, 320, 4, 5}}, {}, {"POSITION", "COLOR", "TEXCOORD"},
                                     code);
}

std::vector<uint8_t> PixelContainer()
{
    return shader_fixture::Container("Colours", 16, {{"tint", 0, 16, 4, 0}}, {}, {}, PixelCode());
}

class TranslatedShaderTest : public DeviceTest {
protected:
    void TearDown() override
    {
        Shader_Reset();
        Shader_ClearTable();
        DeviceTest::TearDown();
    }
};

TEST_F(TranslatedShaderTest, CompiledProgramsDrawWithTheirConstantBufferColour)
{
    const Record tinted{"shader_compiled", 0, 0, 1, {}, {}};
    ShaderChunk chunk({&tinted}, {VertexContainer(VertexCode()), PixelContainer()});
    std::string error;
    ASSERT_TRUE(chunk.Load(&error)) << error;
    ASSERT_TRUE(Shader_Get(0)->error.empty()) << Shader_Get(0)->error;

    Shader_Set(0);
    const double red[4] = {1.0, 0.0, 0.0, 1.0};
    ASSERT_TRUE(Shader_SetUniformFloats(Shader_GetUniformHandle(Shader_Get(0), "tint"), 4, red));
    // Positions are clip coordinates: the quad covers the left half.
    QueueQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0xFF808080u);
    BatchFlush();
    EXPECT_TRUE(NearColour(PixelAt(10, 20), 0xFF000080u));
    EXPECT_EQ(PixelAt(50, 20), 0xFF000000u);

    const double blue[4] = {0.0, 0.0, 1.0, 1.0};
    ASSERT_TRUE(Shader_SetUniformFloats(Shader_GetUniformHandle(Shader_Get(0), "tint"), 4, blue));
    QueueQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0xFFFFFFFFu);
    BatchFlush();
    EXPECT_TRUE(NearColour(PixelAt(10, 20), 0xFFFF0000u));
}

TEST_F(TranslatedShaderTest, TexturesAreSampledThroughTheSamplerOfTheirSlot)
{
    // The base texture is the container's second sampler: slot 1.
    const std::vector<uint8_t> pixel =
        shader_fixture::Container("Colours", 16, {}, {"sampler__other", "sampler__zk_BaseTexture"}, {}, TexturedPixelCode());
    const Record textured{"shader_textured", 0, 0, 1, {}, {}};
    ShaderChunk chunk({&textured}, {VertexContainer(VertexCode()), pixel});
    std::string error;
    ASSERT_TRUE(chunk.Load(&error)) << error;
    ASSERT_TRUE(Shader_Get(0)->error.empty()) << Shader_Get(0)->error;
    EXPECT_EQ(Shader_Get(0)->baseTextureSlot, 1);

    D3DTexture* green = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>("\x00\xff\x00\xff"), 1, 1, nullptr);
    Shader_Set(0);
    QueueQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0xFFFFFFFFu, green);
    BatchFlush();
    EXPECT_TRUE(NearColour(PixelAt(10, 20), 0xFF00FF00u));
    Shader_Reset();
    GR_D3D_FreeTexture(green);
}

TEST_F(TranslatedShaderTest, DamagedBytecodeIsRefusedWithAMessage)
{
    const std::string good = VertexCode();
    struct Case {
        const char* what;
        std::string code;
    };
    // An instruction claiming more words than the program has.
    const std::string badToken = VertexCode(0x0F000036);
    std::string altered = good, longer = good, badChunk = good;
    const uint32_t hugeSize = 0x7FFFFFFF, chunkOutside = 0x00FFFFF0;
    altered[good.size() - 8] ^= 1;
    std::memcpy(longer.data() + 24, &hugeSize, 4);
    std::memcpy(badChunk.data() + 32, &chunkOutside, 4);
    for (const Case& c : {Case{"instruction past the end", badToken}, Case{"checksum mismatch", altered},
                          Case{"size beyond the bytes", longer},
                          Case{"chunk outside the container", badChunk}, Case{"tag only", "DXBC"}}) {
        std::string glsl, message;
        EXPECT_FALSE(Shader_TranslateDxbc(reinterpret_cast<const uint8_t*>(c.code.data()), c.code.size(),
                                          GpuStage::Vertex, &glsl, &message))
            << c.what;
        EXPECT_FALSE(message.empty()) << c.what;
    }

    const Record broken{"shader_damaged", 0, 0, 1, {}, {}};
    ShaderChunk chunk({&broken}, {VertexContainer(badToken), PixelContainer()});
    std::string error;
    ASSERT_TRUE(chunk.Load(&error)) << error;
    EXPECT_EQ(Shader_Get(0)->error, "Vertex shader not compatible with this device");
    EXPECT_EQ(Shader_Get(0)->program, -1);
}

} // namespace
