// Game shader vertex inputs through the runner: a shader (GLSL, or compiled
// for Direct3D 11 and translated) reading a second texture coordinate or a
// second colour gets the data of the vertex format's element with that usage
// and index, wherever the format places it; a format lacking an input the
// shader reads draws nothing and says why. An input the shader declares as
// integers (blend indices read as uint4) gets the element's bytes as whole
// numbers, and a float element's bit patterns, not float values.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gamebuild/dxbc_container.h"
#include "game_snippets.h"
#include "runner_process.h"

namespace {

constexpr int kFloat2 = 2;        // vertex_type_float2
constexpr int kUByte4 = 6;        // vertex_type_ubyte4
constexpr int kTexcoord = 4;      // vertex_usage_texcoord
constexpr int kBlendIndices = 6;  // vertex_usage_blendindices, stored as a texture coordinate

// The vertex stage takes positions as clip coordinates and hands `shown` (one
// of its inputs, as a colour) to the pixel stage, which paints it.
std::string VertexCode(const std::string& declarations, const std::string& shown)
{
    return "#version 330 core\n" + declarations + "out vec4 v_Colour;\nvoid main()\n{\n" +
           "    gl_Position = vec4(zk_Position, 1.0);\n    v_Colour = " + shown + ";\n}\n";
}

const char* const kPixelCode = R"(#version 330 core
in vec4 v_Colour;
out vec4 colour;
void main() { colour = v_Colour; }
)";

ShaderDesc Shader(const std::string& vertexCode, const std::string& pixelCode, std::vector<std::string> inputs)
{
    ShaderDesc s;
    s.name = "shader_inputs";
    s.vertex.code = vertexCode;
    s.vertex.inputs = std::move(inputs);
    s.pixel.code = pixelCode;
    return s;
}

// The pixel stage of the compiled shaders, which paints the colour passed in:
//   dcl_input_ps linear v1; dcl_output o0; mov o0, v1; ret
const std::vector<DxbcElement> kVaryings = {{"SV_Position", 0, 1, 0xF}, {"COLOR", 1, 0, 0xF}};

std::string CompiledPixelCode()
{
    return Dxbc_Container(kVaryings, {{"SV_Target", 0, 0, 0xF}}, 0x00000040u,
                          {0x03001062, 0x001010F2, 1, 0x03000065, 0x001020F2, 0, 0x05000036, 0x001020F2, 0,
                           0x00101E46, 1, 0x0100003E});
}

// The same shader compiled for Direct3D 11, reading TEXCOORD1:
//   dcl_input v0.xyz; dcl_input v1; dcl_input v2.xy; dcl_input v3.xy
//   dcl_output_siv o0, position; dcl_output o1
//   mov o0.xyz, v0.xyzx; mov o0.w, l(1.0); mov o1.xy, v3.xyxx; mov o1.zw, l(0, 0, 0, 1.0); ret
ShaderDesc CompiledTexcoordShader()
{
    const std::string vertex = Dxbc_Container(
        {{"POSITION", 0, 0, 0x7}, {"COLOR", 1, 0, 0xF}, {"TEXCOORD", 2, 0, 0x3}, {"TEXCOORD", 3, 0, 0x3, 1}}, kVaryings,
        0x00010040u,
        {0x0300005F, 0x00101072, 0,          0x0300005F, 0x001010F2, 1,          0x0300005F, 0x00101032, 2,
         0x0300005F, 0x00101032, 3,          0x04000067, 0x001020F2, 0,          1,          0x03000065, 0x001020F2,
         1,          0x05000036, 0x00102072, 0,          0x00101246, 0,          0x05000036, 0x00102082, 0,
         0x00004001, 0x3F800000, 0x05000036, 0x00102032, 1,          0x00101046, 3,          0x08000036, 0x001020C2,
         1,          0x00004002, 0,          0,          0,          0x3F800000, 0x0100003E});
    return Shader(vertex, CompiledPixelCode(), {"POSITION", "COLOR", "TEXCOORD", "TEXCOORD1"});
}

// A compiled shader whose second texture coordinate is declared with integer
// components (componentType 1 uint, 2 int), read from register v1 by `body`,
// which writes the colour o1 with temporary r0:
//   dcl_input v0.xyz; dcl_input v1; dcl_output_siv o0, position; dcl_output o1; dcl_temps 1
//   mov o0.xyz, v0.xyzx; mov o0.w, l(1.0); <body>; ret
ShaderDesc CompiledIntegerShader(uint32_t componentType, const std::vector<uint32_t>& body)
{
    std::vector<uint32_t> tokens = {0x0300005F, 0x00101072, 0,          0x0300005F, 0x001010F2, 1,
                                    0x04000067, 0x001020F2, 0,          1,          0x03000065, 0x001020F2,
                                    1,          0x02000068, 1,          0x05000036, 0x00102072, 0,
                                    0x00101246, 0,          0x05000036, 0x00102082, 0,          0x00004001,
                                    0x3F800000};
    tokens.insert(tokens.end(), body.begin(), body.end());
    tokens.push_back(0x0100003E);
    const std::string vertex = Dxbc_Container(
        {{"POSITION", 0, 0, 0x7}, {"TEXCOORD", 1, 0, 0xF, 1, componentType}}, kVaryings, 0x00010040u, tokens);
    return Shader(vertex, CompiledPixelCode(), {"POSITION", "TEXCOORD1"});
}

// The input's four numbers as a colour out of 255:
//   utof r0, v1; mul o1, r0, l(1/255, 1/255, 1/255, 1/255)
ShaderDesc CompiledScaledIndices()
{
    constexpr uint32_t kOneIn255 = 0x3B808081;
    return CompiledIntegerShader(1, {0x05000056, 0x001000F2, 0, 0x00101E46, 1, 0x0A000038, 0x001020F2, 1, 0x00100E46,
                                     0, 0x00004002, kOneIn255, kOneIn255, kOneIn255, kOneIn255});
}

// Blue when the input's four numbers are exactly `expected`, else red:
//   ieq r0, v1, l(expected); and r0.xy, r0.xyxx, r0.zwzz; and r0.x, r0.x, r0.y
//   movc o1, r0.xxxx, l(0, 0, 1.0, 1.0), l(1.0, 0, 0, 1.0)
ShaderDesc CompiledIndicesEqual(uint32_t componentType, const uint32_t (&expected)[4])
{
    constexpr uint32_t kOne = 0x3F800000;
    return CompiledIntegerShader(
        componentType,
        {0x0A000020, 0x001000F2, 0, 0x00101E46, 1, 0x00004002, expected[0], expected[1], expected[2], expected[3],
         0x07000001, 0x00100032, 0, 0x00100046, 0, 0x00100AE6, 0,
         0x07000001, 0x00100012, 0, 0x00100006, 0, 0x00100556, 0,
         0x0F000037, 0x001020F2, 1, 0x00100006, 0, 0x00004002, 0, 0, kOne, kOne, 0x00004002, kOne, 0, 0, kOne});
}

const std::string kTexcoords = "in vec3 zk_Position;\nin vec4 zk_Colour;\nin vec2 zk_TexCoord;\nin vec2 zk_TexCoord1;\n";
const std::string kColours = "in vec3 zk_Position;\nin vec4 zk_Colour;\nin vec4 zk_Colour1;\n";

const std::string kBuffer = "push.v global.vb\n";

std::string Add(const std::string& element)
{
    return Call("vertex_format_add_" + element);
}

// One element of a vertex, by the name of the format element it fills.
std::string Put(const std::string& element, int x, int y)
{
    if (element == "position") return Call("vertex_position", {kBuffer, Int(x), Int(y)});
    if (element == "colour") return Call("vertex_colour", {kBuffer, Int(0x0000FF), Int(1)});
    if (element == "colour1") return Call("vertex_colour", {kBuffer, Int(0x996633), Int(1)});
    if (element == "texcoord") return Call("vertex_texcoord", {kBuffer, Real("0.8"), Real("0.4")});
    return Call(element == "float2" ? "vertex_float2" : "vertex_texcoord", {kBuffer, Real("0.2"), Real("0.6")});
}

// Draws one triangle covering (20, 20) from a buffer of the format made by
// `addElements`, whose vertices `vertex` writes for each corner, with the
// shader set; the game prints that pixel between "<<" and ">>".
RunnerResult DrawWithShader(const std::string& addElements, const std::function<std::string(int, int)>& vertex,
                            const ShaderDesc& shader)
{
    std::string create = Call("vertex_format_begin") + addElements + Value("vertex_format_end") +
                         "pop.v.v global.format\n" + Value("vertex_create_buffer") + "pop.v.v global.vb\n" +
                         Call("vertex_begin", {kBuffer, "push.v global.format\n"});
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, -1}, {3, -1}, {-1, 3}}) create += vertex(x, y);
    create += Call("vertex_end", {kBuffer});
    const std::string draw =
        Call("shader_set", {Int(0)}) + Call("vertex_submit", {kBuffer, Int(4), Int(-1)}) + Call("shader_reset");
    const std::string probe =
        Say("<<") + Print(Value("surface_getpixel", {"push.v builtin.application_surface\n", Int(20), Int(20)})) +
        Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(
        GameHeader("ShaderInputs", "speed 60") + PainterGame(create, draw, 3, probe, "colour 0x00FF00"), b);
    b.shaders = {shader};
    return RunGame(b);
}

struct Case {
    const char* name;
    std::vector<std::string> format;    // format elements in order, named as Put names them
    ShaderDesc shader;
    const char* pixel;                  // at (20, 20), as surface_getpixel gives it
    bool mismatch;
};

TEST(ShaderInputsEndToEnd, InputsOfEveryIndexReadTheirOwnFormatElement)
{
    const ShaderDesc texcoordShader = Shader(VertexCode(kTexcoords, "vec4(zk_TexCoord1, 0.0, 1.0)"), kPixelCode,
                                             {"POSITION", "COLOR", "TEXCOORD", "TEXCOORD1"});
    const ShaderDesc colourShader =
        Shader(VertexCode(kColours, "zk_Colour1"), kPixelCode, {"POSITION", "COLOR", "COLOR1"});
    const ShaderDesc compiledShader = CompiledTexcoordShader();
    // The second coordinate (0.2, 0.6) shows as red 51, green 153; the second
    // colour as 0x996633; the room's green when nothing is drawn.
    const std::vector<Case> cases = {
        {"second texture coordinate last", {"position", "colour", "texcoord", "texcoord1"}, texcoordShader, "39219",
         false},
        {"texture coordinates first", {"texcoord", "texcoord1", "colour", "position"}, texcoordShader, "39219", false},
        {"second coordinate as a custom element", {"position", "colour", "texcoord", "float2"}, texcoordShader,
         "39219", false},
        {"second colour", {"position", "colour", "colour1"}, colourShader, "10053171", false},
        {"compiled shader, second texture coordinate last", {"position", "colour", "texcoord", "texcoord1"},
         compiledShader, "39219", false},
        {"compiled shader, texture coordinates first", {"texcoord", "texcoord1", "colour", "position"},
         compiledShader, "39219", false},
        {"format without the second coordinate", {"position", "colour", "texcoord"}, texcoordShader, "65280", true},
    };
    for (const Case& c : cases) {
        std::string addElements;
        for (const std::string& e : c.format) {
            if (e == "float2") addElements += Call("vertex_format_add_custom", {Int(kFloat2), Int(kTexcoord)});
            else addElements += Add(e == "colour1" ? "colour" : e == "texcoord1" ? "texcoord" : e);
        }
        const RunnerResult r = DrawWithShader(
            addElements,
            [&](int x, int y) {
                std::string writes;
                for (const std::string& e : c.format) writes += Put(e, x, y);
                return writes;
            },
            c.shader);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_EQ(Between(r.output), std::string(c.pixel) + "\n") << c.name << "\n" << r.output;
        EXPECT_EQ(r.output.find("Could not generate input layout") != std::string::npos, c.mismatch)
            << c.name << "\n" << r.output;
    }
}

struct IntegerCase {
    const char* name;
    int type;                 // the blend-index element's vertex type
    std::string write;        // the blend-index element of one vertex
    ShaderDesc shader;
    const char* pixel;        // at (20, 20), as surface_getpixel gives it
};

TEST(ShaderInputsEndToEnd, IntegerInputsReadWholeNumbers)
{
    const std::string indices = Call("vertex_ubyte4", {kBuffer, Int(200), Int(100), Int(3), Int(255)});
    const std::string floats = Call("vertex_float2", {kBuffer, Real("0.5"), Real("3")});
    // The bytes 200, 100, 3 out of 255 show as 200 + 100 * 256 + 3 * 65536;
    // an exact match shows blue, anything else red. Float bits read as
    // numbers, or numbers normalised to 0..1, give white or red instead.
    const char* const scaled = "222408";
    const char* const equal = "16711680";
    const std::vector<IntegerCase> cases = {
        {"GLSL uvec4 from ubyte4", kUByte4, indices,
         Shader(VertexCode("in vec3 zk_Position;\nin uvec4 zk_TexCoord1;\n", "vec4(zk_TexCoord1) / 255.0"),
                kPixelCode, {"POSITION", "TEXCOORD1"}),
         scaled},
        {"compiled uint4 from ubyte4, scaled", kUByte4, indices, CompiledScaledIndices(), scaled},
        {"compiled uint4 from ubyte4, compared", kUByte4, indices, CompiledIndicesEqual(1, {200, 100, 3, 255}),
         equal},
        {"compiled int4 from ubyte4, compared", kUByte4, indices, CompiledIndicesEqual(2, {200, 100, 3, 255}), equal},
        {"compiled uint4 from float2 keeps the float bits", kFloat2, floats,
         CompiledIndicesEqual(1, {0x3F000000, 0x40400000, 0, 1}), equal},
    };
    for (const IntegerCase& c : cases) {
        const std::string addElements = Add("position") + Add("texcoord") +
                                        Call("vertex_format_add_custom", {Int(c.type), Int(kBlendIndices)});
        const RunnerResult r = DrawWithShader(
            addElements,
            [&](int x, int y) { return Put("position", x, y) + Put("texcoord", x, y) + c.write; }, c.shader);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_EQ(Between(r.output), std::string(c.pixel) + "\n") << c.name << "\n" << r.output;
    }
}

} // namespace
