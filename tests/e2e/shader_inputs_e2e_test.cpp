// Game shader vertex inputs through the runner: a shader (GLSL, or compiled
// for Direct3D 11 and translated) reading a second texture coordinate or a
// second colour gets the data of the vertex format's element with that usage
// and index, wherever the format places it; a format lacking an input the
// shader reads draws nothing and says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamebuild/dxbc_container.h"
#include "game_snippets.h"
#include "runner_process.h"

namespace {

constexpr int kFloat2 = 2;     // vertex_type_float2
constexpr int kTexcoord = 4;   // vertex_usage_texcoord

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
    s.name = "sh_inputs";
    s.vertex.code = vertexCode;
    s.vertex.inputs = std::move(inputs);
    s.pixel.code = pixelCode;
    return s;
}

// The same shader compiled for Direct3D 11, reading TEXCOORD1:
//   dcl_input v0.xyz; dcl_input v1; dcl_input v2.xy; dcl_input v3.xy
//   dcl_output_siv o0, position; dcl_output o1
//   mov o0.xyz, v0.xyzx; mov o0.w, l(1.0); mov o1.xy, v3.xyxx; mov o1.zw, l(0, 0, 0, 1.0); ret
// and its pixel stage:
//   dcl_input_ps linear v1; dcl_output o0; mov o0, v1; ret
ShaderDesc CompiledTexcoordShader()
{
    const std::vector<DxbcElement> varyings = {{"SV_Position", 0, 1, 0xF}, {"COLOR", 1, 0, 0xF}};
    const std::string vertex = Dxbc_Container(
        {{"POSITION", 0, 0, 0x7}, {"COLOR", 1, 0, 0xF}, {"TEXCOORD", 2, 0, 0x3}, {"TEXCOORD", 3, 0, 0x3, 1}}, varyings,
        0x00010040u,
        {0x0300005F, 0x00101072, 0,          0x0300005F, 0x001010F2, 1,          0x0300005F, 0x00101032, 2,
         0x0300005F, 0x00101032, 3,          0x04000067, 0x001020F2, 0,          1,          0x03000065, 0x001020F2,
         1,          0x05000036, 0x00102072, 0,          0x00101246, 0,          0x05000036, 0x00102082, 0,
         0x00004001, 0x3F800000, 0x05000036, 0x00102032, 1,          0x00101046, 3,          0x08000036, 0x001020C2,
         1,          0x00004002, 0,          0,          0,          0x3F800000, 0x0100003E});
    const std::string pixel = Dxbc_Container(varyings, {{"SV_Target", 0, 0, 0xF}}, 0x00000040u,
                                             {0x03001062, 0x001010F2, 1, 0x03000065, 0x001020F2, 0, 0x05000036,
                                              0x001020F2, 0, 0x00101E46, 1, 0x0100003E});
    return Shader(vertex, pixel, {"POSITION", "COLOR", "TEXCOORD", "TEXCOORD1"});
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
        std::string create = Call("vertex_format_begin");
        for (const std::string& e : c.format) {
            if (e == "float2") create += Call("vertex_format_add_custom", {Int(kFloat2), Int(kTexcoord)});
            else create += Add(e == "colour1" ? "colour" : e == "texcoord1" ? "texcoord" : e);
        }
        create += Value("vertex_format_end") + "pop.v.v global.format\n" + Value("vertex_create_buffer") +
                  "pop.v.v global.vb\n" + Call("vertex_begin", {kBuffer, "push.v global.format\n"});
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, -1}, {3, -1}, {-1, 3}})
            for (const std::string& e : c.format) create += Put(e, x, y);
        create += Call("vertex_end", {kBuffer});
        const std::string draw = Call("shader_set", {Int(0)}) + Call("vertex_submit", {kBuffer, Int(4), Int(-1)}) +
                                 Call("shader_reset");
        const std::string probe = Say("<<") +
                                  Print(Value("surface_getpixel", {"push.v builtin.application_surface\n", Int(20),
                                                                   Int(20)})) +
                                  Say(">>") + GameEnd(0);
        GameBuilder b;
        GameDescription_Parse(GameHeader("ShaderInputs", "speed 60") +
                                  PainterGame(create, draw, 3, probe, "colour 0x00FF00"),
                              b);
        b.shaders = {c.shader};
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_EQ(Between(r.output), std::string(c.pixel) + "\n") << c.name << "\n" << r.output;
        EXPECT_EQ(r.output.find("Could not generate input layout") != std::string::npos, c.mismatch)
            << c.name << "\n" << r.output;
    }
}

} // namespace
