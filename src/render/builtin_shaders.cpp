/*
 * Builds the GLSL programs that draw when no user shader is set, and picks the program and vertex
 * layout for a draw. Each source is a common preamble, which declares inputs, uniform blocks and
 * helpers, followed by a short main. A request for a pair indexes the source table, compiles on
 * first use and returns the stored result from then on. Releasing clears the programs, the compile
 * flags and the cached script layouts together, so a later request starts afresh.
 */
#include "render/builtin_shaders.h"

#include "core/debug_console.h"
#include "render/d3d_display.h"
#include "render/input_layouts.h"

namespace {

// Vectors stand on the left of the matrices, so a position is a row vector and row_major makes the
// uploaded rows the matrix rows; changing one alone would transpose the transforms. The fog factor
// is left unclamped: with fogstart 100 and rcpfogrange 0.01, a view depth of 150 gives 0.5 and a
// depth of 50 gives -0.5, which the pixel stage clamps to 0 after interpolation.
constexpr const char* kVertexCommon = R"(#version 330 core
layout(std140, row_major) uniform ModelViewProjectionConstantBuffer {
    mat4 worldmat;
    mat4 worldviewmat;
    mat4 worldviewprojmat;
};
layout(std140) uniform VertexMaterialConstantBuffer {
    int lightingenable;
    int fogenable;
    float fogstart;
    float rcpfogrange;
} material;
struct Light {
    vec3 posdir;
    float range;
    vec4 diffusecol;
};
layout(std140) uniform LightingConstantBuffer {
    vec4 ambientcol;
    Light m_dirlights[8];
    Light m_pointlights[8];
} lights;
in vec3 zk_Position;
in vec3 zk_Normal;
in vec4 zk_Colour;
in vec2 zk_TexCoord;
out vec4 v_Colour;
out vec3 v_TexCoord;

float FogValue(vec4 position)
{
    if (material.fogenable == 0) return 0.0;
    return ((position * worldviewmat).z - material.fogstart) * material.rcpfogrange;
}

vec4 Lit(vec4 position)
{
    vec3 n = normalize(zk_Normal * mat3(worldmat));
    vec3 p = (position * worldmat).xyz;
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 8; ++k)
        sum += max(dot(-n, lights.m_dirlights[k].posdir), 0.0) * lights.m_dirlights[k].diffusecol.rgb;
    for (int k = 0; k < 8; ++k) {
        vec3 l = p - lights.m_pointlights[k].posdir;
        float d = length(l);
        l = l / d;
        float inside = d < lights.m_pointlights[k].range ? 1.0 : 0.0;
        sum += inside * max(dot(-n, l), 0.0) * lights.m_pointlights[k].diffusecol.rgb;
    }
    return vec4(min(sum * zk_Colour.rgb + lights.ambientcol.rgb, vec3(1.0)), zk_Colour.a);
}
)";

constexpr const char* kVertexUnlit = R"(
void main()
{
    vec4 position = vec4(zk_Position, 1.0);
    gl_Position = position * worldviewprojmat;
    v_Colour = zk_Colour;
    v_TexCoord = vec3(zk_TexCoord, FogValue(position));
}
)";

constexpr const char* kVertexLit = R"(
void main()
{
    vec4 position = vec4(zk_Position, 1.0);
    gl_Position = position * worldviewprojmat;
    v_Colour = material.lightingenable != 0 ? Lit(position) : zk_Colour;
    v_TexCoord = vec3(zk_TexCoord, FogValue(position));
}
)";

constexpr const char* kVertexColour = R"(
void main()
{
    vec4 position = vec4(zk_Position, 1.0);
    gl_Position = position * worldviewprojmat;
    v_Colour = zk_Colour;
    v_TexCoord = vec3(0.0, 0.0, FogValue(position));
}
)";

// The fog colour is three floats because std140 would align a vec3 to 16 bytes; as floats they
// follow fogenable at offsets 4, 8 and 12, and alphatestenable starts at 16. The alpha test also
// drops a pixel whose alpha equals the reference, and fog changes the colour but not the alpha.
constexpr const char* kPixelCommon = R"(#version 330 core
layout(std140) uniform PixelMaterialConstantBuffer {
    int fogenable;
    float fogcol_r, fogcol_g, fogcol_b;
    int alphatestenable;
    float alpharef;
} material;
uniform sampler2D simpleTexture;
in vec4 v_Colour;
in vec3 v_TexCoord;
out vec4 zk_Target;

void Finish(vec4 c)
{
    if (material.alphatestenable != 0 && material.alpharef >= c.a) discard;
    float f = clamp(v_TexCoord.z, 0.0, 1.0);
    vec3 fog = vec3(material.fogcol_r, material.fogcol_g, material.fogcol_b);
    zk_Target = vec4(material.fogenable != 0 ? c.rgb + f * (fog - c.rgb) : c.rgb, c.a);
}
)";

constexpr const char* kPixelTextured = R"(
void main()
{
    Finish(texture(simpleTexture, v_TexCoord.xy) * v_Colour);
}
)";

constexpr const char* kPixelColour = R"(
void main()
{
    Finish(v_Colour);
}
)";

// Names must match the uniform blocks in the sources above. Make passes the length as a literal 4,
// so adding a block means changing that count too.
const GpuProgramBinding kBlocks[] = {
    {"ModelViewProjectionConstantBuffer", GpuConstantSlot(GpuStage::Vertex, 0)},
    {"VertexMaterialConstantBuffer", GpuConstantSlot(GpuStage::Vertex, 1)},
    {"LightingConstantBuffer", GpuConstantSlot(GpuStage::Vertex, 2)},
    {"PixelMaterialConstantBuffer", GpuConstantSlot(GpuStage::Pixel, 0)},
};
const GpuProgramBinding kSamplers[] = {{"simpleTexture", 0}};

const GpuInputLayout kLayout16 = {2, {{kGpuAttributePosition, 3, false, 0}, {kGpuAttributeColour, 4, true, 12}}};
const GpuInputLayout kLayout24 = {
    3, {{kGpuAttributePosition, 3, false, 12}, {kGpuAttributeColour, 4, true, 8}, {kGpuAttributeTexCoord, 2, false, 0}}};
const GpuInputLayout kLayout36 = {4,
                                  {{kGpuAttributePosition, 3, false, 0},
                                   {kGpuAttributeNormal, 3, false, 12},
                                   {kGpuAttributeColour, 4, true, 24},
                                   {kGpuAttributeTexCoord, 2, false, 28}}};

// Each pair is compiled the first time something draws with it, so a game
// that never lights a vertex never pays for the lit pair, and start-up
// compiles nothing.
struct PairSource {
    const char* vertexMain;
    const char* pixelMain;
};
// Indexed by the value of BuiltInPair, so the rows must stay in the order A, B, C, D. A and D
// share their sources but become two separate programs.
const PairSource kSources[4] = {
    {kVertexUnlit, kPixelTextured},
    {kVertexLit, kPixelTextured},
    {kVertexColour, kPixelColour},
    {kVertexUnlit, kPixelTextured},
};
uint32_t programs[4] = {};
// Kept apart from the program handles so that a pair that failed, whose handle stays 0, is not
// compiled and reported again on each request.
bool attempted[4] = {};

// The inputs each pair reads, standing for its signature; caches for masks
// 6, 22, 30 lit and 30 unlit.
const InputSignature kPositionColour = {{1, 0}, {2, 0}};
const InputSignature kTextured = {{1, 0}, {2, 0}, {4, 0}};
const InputSignature kFull = {{1, 0}, {3, 0}, {2, 0}, {4, 0}};
InputLayoutCache scriptLayouts[4];

uint32_t Make(const char* vertexMain, const char* pixelMain)
{
    const std::string vertex = std::string(kVertexCommon) + vertexMain;
    const std::string pixel = std::string(kPixelCommon) + pixelMain;
    // Every pair declares its inputs by the names of the full list.
    const auto inputs = InputSignature_Attributes(kFull);
    std::vector<GpuProgramBinding> attributes;
    // The bindings hold pointers into the strings of inputs, so the loop goes by reference and
    // inputs must outlive the create call.
    for (const auto& [name, location] : inputs) attributes.push_back({name.c_str(), location});
    std::string log;
    const uint32_t program = Gpu_CreateProgram(vertex.c_str(), pixel.c_str(), kBlocks, 4, kSamplers, 1,
                                               attributes.data(), static_cast<int32_t>(attributes.size()), &log);
    if (!program) OutputConsole->Output("%s\n", log.c_str());
    CheckHResult(GpuResult(program != 0), "", "VertexBuilderM", __LINE__);
    return program;
}

} // namespace

void BuiltInShaders_Create()
{
    BuiltInShaders_Release();
}

void BuiltInShaders_Release()
{
    for (InputLayoutCache& cache : scriptLayouts) InputLayoutCache_Clear(cache);
    for (uint32_t& program : programs) {
        Gpu_ReleaseProgram(program);
        program = 0;
    }
    // Without this reset a released pair would still count as tried and its program would stay 0.
    for (bool& made : attempted) made = false;
}

uint32_t BuiltInShaders_Program(BuiltInPair pair)
{
    const int32_t i = static_cast<int32_t>(pair);
    if (!attempted[i]) {
        attempted[i] = true;
        programs[i] = Make(kSources[i].vertexMain, kSources[i].pixelMain);
    }
    return programs[i];
}

const GpuInputLayout* BuiltInShaders_Layout(uint32_t format)
{
    switch (format) {
    case 16: return &kLayout16;
    case 24: return &kLayout24;
    case 36: return &kLayout36;
    default: return nullptr;
    }
}

// A mask sums 1 << usage over the elements of the format: position 2, colour 4 and texture
// coordinate 16 make 22, and a normal adds 8 for 30. Lighting matters only for 30, the one mask
// handled here that includes a normal.
BuiltInChoice BuiltInShaders_ForScriptFormat(uint32_t format, uint32_t usageMask, bool lighting)
{
    switch (usageMask) {
    case 6: return {BuiltInPair::C, InputLayoutCache_Get(scriptLayouts[0], kPositionColour, format)};
    case 22: return {BuiltInPair::D, InputLayoutCache_Get(scriptLayouts[1], kTextured, format)};
    case 30:
        if (lighting) return {BuiltInPair::B, InputLayoutCache_Get(scriptLayouts[2], kFull, format)};
        return {BuiltInPair::A, InputLayoutCache_Get(scriptLayouts[3], kFull, format)};
    default: return {BuiltInPair::C, &kLayout36};
    }
}
