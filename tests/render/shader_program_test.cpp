/*
 * Builds shader containers byte by byte, turns them into programs and checks the results in stored
 * uniform data, input layouts, error texts and drawn pixels. MakeBlob writes the container,
 * VertexBlob and PixelBlob fill it with one matching pair, and the fixture compiles that pair and
 * makes it the current shader. Draws go through QueueQuad and need BatchFlush before PixelAt can
 * see them. The tests without the fixture feed damaged or foreign containers to the loader
 * directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/d3d_display.h"
#include "render/d3d_functions.h"
#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"
#include "render/graphics_device.h"
#include "render/shader_program.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"

namespace {

// One row of the uniform table, in the order the words are written. For example, {"offsets", 0,
// 16, 64, 3, 2, 1, 4} lies in buffer 0 at byte 16, takes 64 bytes and has 2 columns, 1 row and 4
// elements.
struct BlobUniform {
    const char* name;
    uint32_t buffer, offset, size, type, columns, rows, elements;
};

// Writes a shader container: header, the four tables, the names, the code.
std::vector<uint8_t> MakeBlob(const std::vector<std::pair<const char*, uint32_t>>& buffers,
                              const std::vector<uint32_t>& bufferSizes, const std::vector<BlobUniform>& uniforms,
                              const std::vector<std::pair<const char*, uint32_t>>& samplers,
                              const std::vector<const char*>& inputs, const std::string& code)
{
    // The header takes 52 bytes and is filled in through put as sizes become known: counts at 4,
    // 8, 12 and 20, table offsets at 28, 32, 36 and 44, code size at 24 and code offset at 48.
    std::vector<uint8_t> out(52);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    auto append = [&](uint32_t v) {
        out.resize(out.size() + 4);
        std::memcpy(out.data() + out.size() - 4, &v, 4);
    };
    // Names are stored after all tables, so their offsets are unknown while a row is written. Each
    // entry remembers the position of a zero word to patch later; a position stays valid when the
    // vector reallocates, a pointer would not.
    std::vector<std::pair<size_t, std::string>> names;
    auto name = [&](const char* text) {
        names.emplace_back(out.size(), text);
        append(0);
    };
    put(4, static_cast<uint32_t>(buffers.size()));
    put(8, static_cast<uint32_t>(uniforms.size()));
    put(12, static_cast<uint32_t>(samplers.size()));
    put(20, static_cast<uint32_t>(inputs.size()));
    put(28, static_cast<uint32_t>(out.size()));
    for (size_t i = 0; i < buffers.size(); ++i) {
        name(buffers[i].first);
        append(buffers[i].second);
        append(0);
        append(0);
        append(bufferSizes[i]);
    }
    put(32, static_cast<uint32_t>(out.size()));
    for (const BlobUniform& u : uniforms) {
        name(u.name);
        for (uint32_t v : {u.buffer, u.offset, u.size, u.type, u.columns, u.rows, u.elements}) append(v);
    }
    put(36, static_cast<uint32_t>(out.size()));
    for (const auto& s : samplers) {
        name(s.first);
        append(s.second);
        append(0);
    }
    put(44, static_cast<uint32_t>(out.size()));
    for (const char* semantic : inputs) {
        name(semantic);
        for (int i = 0; i < 4; ++i) append(0);
    }
    // The current end of the container is the offset of the next name. It is patched into the
    // reserved word before the text and its terminator are appended.
    for (const auto& [at, text] : names) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        std::memcpy(out.data() + at, &offset, 4);
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    put(24, static_cast<uint32_t>(code.size()));
    // The code goes last, directly behind the final name's terminator. The test with an
    // unterminated name relies on this when it cuts the code off the end.
    put(48, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

const std::string kVertexSource = R"(#version 330 core
layout(std140, row_major) uniform Matrices { mat4 zk_Matrices[5]; };
in vec3 zk_Position;
void main() { gl_Position = vec4(zk_Position, 1.0) * zk_Matrices[4]; }
)";

const std::string kPixelSource = R"(#version 330 core
layout(std140) uniform Colours { vec4 tint; vec2 offsets[4]; mat4 transform; };
uniform sampler2D sampler__zk_BaseTexture;
out vec4 colour;
void main() { colour = tint + 0.0 * texture(sampler__zk_BaseTexture, offsets[0]) + 0.0 * transform[0]; }
)";

// Five 4x4 float matrices of 64 bytes give the 320 bytes of the buffer and its single uniform. A
// caller can replace the code while the tables stay well formed.
std::vector<uint8_t> VertexBlob(const std::string& code = kVertexSource)
{
    return MakeBlob({{"Matrices", 0}}, {320}, {{"_zk_Matrices", 0, 0, 320, 3, 4, 4, 5}}, {}, {"POSITION"}, code);
}

std::vector<uint8_t> PixelBlob()
{
    // The offsets follow the std140 block in kPixelSource: tint at 0, the array at 16 with 16
    // bytes for each vec2, and the matrix at 16 + 64 = 80, which ends at 144, the buffer size.
    return MakeBlob({{"Colours", 0}}, {144},
                    {{"tint", 0, 0, 16, 3, 4, 1, 0}, {"offsets", 0, 16, 64, 3, 2, 1, 4}, {"transform", 0, 80, 64, 5, 4, 4, 0}},
                    {{"sampler__zk_BaseTexture", 1}}, {}, kPixelSource);
}

class ShaderProgramTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A skip in the base class returns here like a normal call, so without this check the
        // shaders would be created with no device.
        if (IsSkipped()) return;
        vertex = VertexBlob();
        pixel = PixelBlob();
        // The record keeps raw pointers into the two vectors. They are members for that reason and
        // must not be resized while the record is in use.
        record.vertexData = vertex.data();
        record.vertexSize = static_cast<uint32_t>(vertex.size());
        record.pixelData = pixel.data();
        record.pixelSize = static_cast<uint32_t>(pixel.size());
        ASSERT_TRUE(Shader_CreateD3D(&record)) << record.error;
        program = ShaderProgram_Get(record.program);
        g_CurrentShader = &record;
    }
    void TearDown() override
    {
        // Queued vertices are drawn while the record is still the current shader. The global
        // pointer is then cleared because the record is destroyed with the fixture.
        BatchFlush();
        g_CurrentShader = nullptr;
    }

    // Reads the program's own copy of the constant buffer, so no draw is needed to see a stored
    // value. The name must exist: a handle of -1 would be used as a huge index.
    std::vector<float> Floats(const char* name, size_t count)
    {
        const ShaderUniform& u = program->uniforms[static_cast<size_t>(Shader_GetUniformHandle(&record, name))];
        std::vector<float> out(count);
        std::memcpy(out.data(), program->buffers[static_cast<size_t>(u.buffer)].data.data() + u.offset, count * 4);
        return out;
    }

    std::vector<uint8_t> vertex, pixel;
    ShaderRecord record;
    ShaderProgram* program = nullptr;
};

TEST_F(ShaderProgramTest, BuiltInHandlesAreFoundWithTheirPrefixes)
{
    // The vertex program's uniforms come first in the shared list, so the matrices get 0 and the
    // first pixel uniform, tint, gets 1. The texture slot is the 1 given in the sampler table.
    EXPECT_EQ(record.matricesHandle, 0);
    EXPECT_EQ(record.baseTextureSlot, 1);
    EXPECT_EQ(Shader_GetUniformHandle(&record, "tint"), 1);
    EXPECT_EQ(Shader_GetUniformHandle(&record, "missing"), -1);
    EXPECT_EQ(record.ambientColourHandle, -1);
}

TEST_F(ShaderProgramTest, AUserShaderDrawsWithItsUniformsAndTheMatrices)
{
    // The vertex code places the quad with zk_Matrices[4], so the projection has to be set before
    // the draw.
    GR_D3D_SetOrthoProjection(kScreenWidth, -kScreenHeight, 1.0f, 32000.0f);
    const double green[4] = {0.0, 1.0, 0.0, 1.0};
    ASSERT_TRUE(Shader_SetUniformFloats(Shader_GetUniformHandle(&record, "tint"), 4, green));
    // The vertices are white while the tint is green, so a green pixel can only come from the user
    // shader.
    QueueQuad(10.0f, 10.0f, 20.0f, 20.0f, 0xFFFFFFFFu);
    BatchFlush();
    EXPECT_EQ(PixelAt(15, 15), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(5, 5), 0xFF000000u);
    EXPECT_FALSE(Shader_SetUniformFloats(-1, 4, green));
    EXPECT_FALSE(Shader_SetUniformFloats(99, 4, green));
}

TEST_F(ShaderProgramTest, ArrayUniformsTakeWholeElementsAtRegisterSteps)
{
    const int32_t handle = Shader_GetUniformHandle(&record, "offsets");
    const float two[2] = {1, 2};
    Shader_SetUniformData(program, handle, two, sizeof two);
    EXPECT_EQ(Floats("offsets", 2), (std::vector<float>{1, 2}));
    const float eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Shader_SetUniformData(program, handle, eight, sizeof eight);
    // Each two-float element starts a new register of four floats. Element 1 {3, 4} therefore
    // starts at index 4 and element 3 {7, 8} at index 12; 14 floats reach just to its end.
    const std::vector<float> stored = Floats("offsets", 14);
    EXPECT_EQ(stored[4], 3.0f);
    EXPECT_EQ(stored[12], 7.0f);
    EXPECT_EQ(stored[13], 8.0f);
    // Ten floats are five elements, one more than the array holds. The value 9 would show if even
    // a part of them were written.
    const float ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    Shader_SetUniformData(program, handle, ten, sizeof ten);
    EXPECT_EQ(Floats("offsets", 1)[0], 1.0f) << "too much data leaves the uniform alone";
    const float one[1] = {9};
    Shader_SetUniformData(program, handle, one, sizeof one);
    EXPECT_EQ(Floats("offsets", 1)[0], 1.0f) << "too little data leaves the uniform alone";
}

TEST_F(ShaderProgramTest, MatricesAreTransposedOnlyForShaderKindOne)
{
    float m[16];
    // Each entry equals its index, so the first two stored floats tell the order: 0, 1 is the
    // array as given, and 0, 4 is the transposed one.
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
    const int32_t handle = Shader_GetUniformHandle(&record, "transform");
    record.kind = 1;
    Shader_SetUniformData(program, handle, m, sizeof m);
    EXPECT_EQ(Floats("transform", 2), (std::vector<float>{0, 4}));
    // The kind is looked up at each call, so the same program and handle give the other order
    // without being rebuilt.
    record.kind = 0;
    Shader_SetUniformData(program, handle, m, sizeof m);
    EXPECT_EQ(Floats("transform", 2), (std::vector<float>{0, 1}));
}

TEST_F(ShaderProgramTest, TheLayoutOfAFormatIsBuiltOnceFromTheInputs)
{
    const GpuInputLayout* first = ShaderProgram_GetInputLayout(program, 24);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->count, 1);
    // Vertices of format 24 begin with two texture floats and a colour, 8 + 4 = 12 bytes, before
    // the position. The program's single input, POSITION, makes the layout one element long.
    EXPECT_EQ(first->elements[0].offset, 12);
    // Comparing pointers, not contents, shows that the second request returns the stored layout.
    EXPECT_EQ(ShaderProgram_GetInputLayout(program, 24), first);
    EXPECT_EQ(ShaderProgram_GetInputLayout(program, kVertexFormatCustom | 5), nullptr);
}

TEST(ShaderRecords, MissingOrIncompatibleProgramsLeaveAnErrorText)
{
    // Data that is not a container is taken as the message of a failed compile. The size includes
    // the terminator, yet the stored error must equal the text without it.
    const char text[] = "error X3000: syntax error";
    ShaderRecord onlyVertex;
    onlyVertex.vertexData = reinterpret_cast<const uint8_t*>(text);
    onlyVertex.vertexSize = sizeof text;
    EXPECT_FALSE(Shader_CreateD3D(&onlyVertex));
    EXPECT_EQ(onlyVertex.error, text);
    EXPECT_EQ(onlyVertex.program, -1);

    // The container itself is well formed, but its code is not GLSL. The pixel half is valid, so
    // the failure has to be reported for stage 0, the vertex shader.
    const std::vector<uint8_t> compiled = VertexBlob("DXBC....");
    const std::vector<uint8_t> pixel = PixelBlob();
    ShaderRecord foreign;
    foreign.vertexData = compiled.data();
    foreign.vertexSize = static_cast<uint32_t>(compiled.size());
    foreign.pixelData = pixel.data();
    foreign.pixelSize = static_cast<uint32_t>(pixel.size());
    EXPECT_FALSE(Shader_CreateD3D(&foreign));
    EXPECT_EQ(foreign.error, "Vertex shader not compatible with this device");
    EXPECT_EQ(foreign.errorStage, 0);
}

TEST(ShaderBlobs, TablesAndNamesOutsideTheContainerAreRefused)
{
    const std::vector<uint8_t> good = VertexBlob();
    ShaderBlob blob;
    std::string error;
    ASSERT_TRUE(ShaderBlob_Unpack(good.data(), static_cast<uint32_t>(good.size()), &blob, &error));
    EXPECT_EQ(blob.uniforms[0].name, "_zk_Matrices");
    EXPECT_EQ(blob.inputs[0].semantic, "POSITION");

    struct Case {
        size_t field;
        uint32_t value;
    };
    // The fields are the uniform count, the code size and the uniform table's offset. The huge
    // code size matters because adding it to the code offset in 32 bits wraps to 16 bytes before
    // that offset, which would look in range. The last case starts the table at the very end, with
    // no room for its row.
    for (const Case c : {Case{8, 0x10000000u}, Case{24, 0xFFFFFFF0u}, Case{32, static_cast<uint32_t>(good.size())}}) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.field, &c.value, 4);
        EXPECT_FALSE(ShaderBlob_Unpack(bad.data(), static_cast<uint32_t>(bad.size()), &blob, &error))
            << "field " << c.field;
    }
    std::vector<uint8_t> unterminated = good;
    // With the code removed, the last byte is the terminator of the name POSITION, which is then
    // overwritten. The code size becomes 0 so that the missing code is not what makes the
    // unpacking fail.
    unterminated.resize(unterminated.size() - kVertexSource.size());
    unterminated.back() = 'x';
    const uint32_t noCode = 0;
    std::memcpy(unterminated.data() + 24, &noCode, 4);
    EXPECT_FALSE(ShaderBlob_Unpack(unterminated.data(), static_cast<uint32_t>(unterminated.size()), &blob, &error));
    // One byte less than the 52-byte header.
    EXPECT_FALSE(ShaderBlob_Unpack(good.data(), 51, &blob, &error));
}

TEST(ShaderSemantics, NamesMatchWithoutCaseAndUnknownOnesCountAsTextureCoordinates)
{
    EXPECT_EQ(Shader_SemanticCode("position"), 1);
    EXPECT_EQ(Shader_SemanticCode("COLOR"), 2);
    EXPECT_EQ(Shader_SemanticCode("Fog"), 12);
    EXPECT_EQ(Shader_SemanticCode("SV_Whatever"), 4);
}

} // namespace

namespace {

TEST_F(ShaderProgramTest, BuiltInDrawsAfterAUserShaderRebindTheirConstantBuffers)
{
    GR_D3D_SetOrthoProjection(kScreenWidth, -kScreenHeight, 1.0f, 32000.0f);
    const double blue[4] = {0.0, 0.0, 1.0, 1.0};
    Shader_SetUniformFloats(Shader_GetUniformHandle(&record, "tint"), 4, blue);
    QueueQuad(0.0f, 0.0f, 10.0f, 10.0f, 0xFFFFFFFFu);
    BatchFlush();
    // The masked comparison requires all four bits of 0x7001 to be set after the user shader's
    // draw; other dirty bits do not matter.
    EXPECT_EQ(StateDirtyBits & 0x7001u, 0x7001u);
    g_CurrentShader = nullptr;
    QueueQuad(20.0f, 0.0f, 30.0f, 10.0f, 0xFF0000FFu);
    BatchFlush();
    EXPECT_EQ(PixelAt(5, 5), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(25, 5), 0xFF0000FFu);
}

TEST_F(ShaderProgramTest, TexturesAndProgramsSurviveARecreatedDevice)
{
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    D3DTexture* texture = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>(texels), 2, 2, nullptr);
    GR_D3D_SetTexture(0, texture, false);
    // The first draw on the new device has to take the built-in path, since the user shader would
    // cover the texture with its tint.
    g_CurrentShader = nullptr;
    GR_D3D_EndFrame();
    GR_D3D_ReleaseAll();
    // The texture and program structures outlive the device; just their device objects are gone,
    // which is why the old pointers can be used again after the init.
    EXPECT_EQ(texture->resources, nullptr);
    EXPECT_EQ(program->program, 0u);
    GR_D3D_Init(0);
    ASSERT_TRUE(GR_D3D_HasDevice());
    EXPECT_NE(program->program, 0u);
    // The new device needs the same known frame state that the fixture set up for the old one.
    DeviceTest::SetUp();
    QueueQuad(0.0f, 0.0f, 20.0f, 20.0f, 0xFFFFFFFFu, texture);
    BatchFlush();
    // Each of the 2x2 texels covers 10x10 pixels of the quad, so (17, 2) falls into the second
    // texel of the first row, which is green.
    EXPECT_EQ(PixelAt(17, 2), 0xFF00FF00u);
    g_CurrentShader = &record;
    GR_D3D_SetOrthoProjection(kScreenWidth, -kScreenHeight, 1.0f, 32000.0f);
    const double green[4] = {0.0, 1.0, 0.0, 1.0};
    Shader_SetUniformFloats(Shader_GetUniformHandle(&record, "tint"), 4, green);
    QueueQuad(30.0f, 30.0f, 40.0f, 40.0f, 0xFFFFFFFFu);
    BatchFlush();
    EXPECT_EQ(PixelAt(35, 35), 0xFF00FF00u);
    GR_D3D_FreeTexture(texture);
}

} // namespace

namespace {

TEST_F(ShaderProgramTest, AViewportClearDrawsWithTheBuiltInShadersAndKeepsTheUserShader)
{
    // If the clear were drawn with the user shader, the area would turn blue instead of the green
    // passed to GR_D3D_Clear.
    const double blue[4] = {0.0, 0.0, 1.0, 1.0};
    Shader_SetUniformFloats(Shader_GetUniformHandle(&record, "tint"), 4, blue);
    GR_D3D_SetViewport(10, 10, 10, 10);
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 1);
    GR_D3D_SetViewport(0, 0, kScreenWidth, kScreenHeight);
    EXPECT_EQ(PixelAt(15, 15), 0xFF00FF00u);
    EXPECT_EQ(g_CurrentShader, &record);
}

} // namespace
