#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/d3d_texture.h"
#include "render/shader_table.h"
#include "render/shader_translate.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"
#include "shader_chunk_fixture.h"

namespace {

using namespace shader_fixture;

// A signature element: semantic, register, system value, component mask.
struct Element {
    const char* semantic;
    uint32_t reg, systemValue, mask;
};

std::vector<uint32_t> Signature(const std::vector<Element>& elements)
{
    std::vector<uint32_t> words{static_cast<uint32_t>(elements.size()), 8};
    std::string names;
    const uint32_t namesAt = 8 + 24 * static_cast<uint32_t>(elements.size());
    for (const Element& e : elements) {
        for (uint32_t v : {namesAt + static_cast<uint32_t>(names.size()), 0u, e.systemValue, 3u, e.reg}) words.push_back(v);
        words.push_back(e.mask | (e.mask << 8));
        names += e.semantic;
        names += '\0';
    }
    while (names.size() % 4) names += '\0';
    for (size_t i = 0; i < names.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, names.data() + i, 4);
        words.push_back(w);
    }
    return words;
}

// The container checksum: MD5 rounds over everything after the checksum
// field, with the bit count placed at the front of the last block.
void Md5Block(uint32_t state[4], const uint8_t* block)
{
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const uint32_t r[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16];
    std::memcpy(m, block, 64);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) f = (b & c) | (~b & d), g = i;
        else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
        else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
        else f = c ^ (b | ~d), g = (7 * i) % 16;
        const uint32_t t = d, sum = a + f + k[i] + m[g], s = r[(i / 16) * 4 + i % 4];
        d = c;
        c = b;
        b += (sum << s) | (sum >> (32 - s));
        a = t;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

void Checksum(std::vector<uint32_t>* words)
{
    const auto* data = reinterpret_cast<const uint8_t*>(words->data()) + 20;
    const uint32_t size = static_cast<uint32_t>(words->size() * 4 - 20), bits = size * 8, full = size & ~63u;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (uint32_t at = 0; at < full; at += 64) Md5Block(state, data + at);
    const uint32_t rest = size - full, last = (bits >> 2) | 1;
    uint8_t block[64] = {};
    if (rest >= 56) {
        std::memcpy(block, data + full, rest);
        block[rest] = 0x80;
        Md5Block(state, block);
        std::memset(block, 0, 64);
        std::memcpy(block, &bits, 4);
    } else {
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 4, data + full, rest);
        block[4 + rest] = 0x80;
    }
    std::memcpy(block + 60, &last, 4);
    Md5Block(state, block);
    std::memcpy(words->data() + 1, state, 16);
}

// A DXBC container holding the input and output signatures and the program
// tokens (version and length words are added here).
std::string Container(const std::vector<Element>& inputs, const std::vector<Element>& outputs, uint32_t version,
                      std::vector<uint32_t> tokens)
{
    tokens.insert(tokens.begin(), {version, static_cast<uint32_t>(tokens.size() + 2)});
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> chunks{
        {"ISGN", Signature(inputs)}, {"OSGN", Signature(outputs)}, {"SHDR", tokens}};
    std::vector<uint32_t> words(8 + chunks.size());
    std::memcpy(words.data(), "DXBC", 4);
    words[5] = 1;
    words[7] = static_cast<uint32_t>(chunks.size());
    for (size_t c = 0; c < chunks.size(); ++c) {
        words[8 + c] = static_cast<uint32_t>(words.size() * 4);
        uint32_t tag;
        std::memcpy(&tag, chunks[c].first, 4);
        words.push_back(tag);
        words.push_back(static_cast<uint32_t>(chunks[c].second.size() * 4));
        words.insert(words.end(), chunks[c].second.begin(), chunks[c].second.end());
    }
    words[6] = static_cast<uint32_t>(words.size() * 4);
    Checksum(&words);
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// Passes the position through and hands the vertex colour and texture
// coordinates to the pixel stage:
//   dcl_input v0.xyz; dcl_input v1; dcl_input v2.xy
//   dcl_output_siv o0, position; dcl_output o1; dcl_output o2.xy
//   mov o0.xyz, v0.xyzx; mov o0.w, l(1.0); mov o1, v1; mov o2.xy, v2.xyxx; ret
std::string VertexCode(uint32_t lastToken = 0x0100003E)
{
    return Container({{"POSITION", 0, 0, 0x7}, {"COLOR", 1, 0, 0xF}, {"TEXCOORD", 2, 0, 0x3}},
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
    return Container({{"SV_Position", 0, 1, 0xF}, {"COLOR", 1, 0, 0xF}}, {{"SV_Target", 0, 0, 0xF}}, 0x00000040u,
                     {0x04000059, 0x00208E46, 0, 1, 0x03001062, 0x001010F2, 1, 0x03000065, 0x001020F2, 0, 0x08000038,
                      0x001020F2, 0, 0x00208E46, 0, 0, 0x00101E46, 1, 0x0100003E});
}

// Colours the pixel from texture t1 through sampler s1:
//   dcl_sampler s1; dcl_resource_texture2d t1; dcl_input_ps linear v2.xy
//   dcl_output o0; sample o0, v2.xyxx, t1, s1; ret
std::string TexturedPixelCode()
{
    return Container({{"SV_Position", 0, 1, 0xF}, {"COLOR", 1, 0, 0xF}, {"TEXCOORD", 2, 0, 0x3}},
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
    const Record tinted{"sh_compiled", 0, 0, 1, {}, {}};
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
    const Record textured{"sh_textured", 0, 0, 1, {}, {}};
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

    const Record broken{"sh_damaged", 0, 0, 1, {}, {}};
    ShaderChunk chunk({&broken}, {VertexContainer(badToken), PixelContainer()});
    std::string error;
    ASSERT_TRUE(chunk.Load(&error)) << error;
    EXPECT_EQ(Shader_Get(0)->error, "Vertex shader not compatible with this device");
    EXPECT_EQ(Shader_Get(0)->program, -1);
}

} // namespace
