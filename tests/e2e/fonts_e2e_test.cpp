// Fonts through the runner: a font added from a TrueType file with
// signed-distance-field glyphs draws through the game's SDF shader, which
// is set only for its lines, and a shader of the game's own takes its place
// when one is set.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const char* const kVertexCode = R"(#version 330 core
layout(std140, row_major) uniform Matrices { mat4 zk_Matrices[5]; };
in vec3 zk_Position;
in vec4 zk_Colour;
in vec2 zk_TexCoord;
out vec4 v_Colour;
out vec2 v_TexCoord;
void main()
{
    gl_Position = vec4(zk_Position, 1.0) * zk_Matrices[4];
    v_Colour = zk_Colour;
    v_TexCoord = zk_TexCoord;
}
)";

// The SDF shader keeps what lies inside the glyph's edge (a distance of
// one half or more) in the vertex colour, fully opaque, and drops the rest:
// no texel of the raw distance field shows.
const char* const kSdfPixelCode = R"(#version 330 core
uniform sampler2D zk_BaseTexture;
in vec4 v_Colour;
in vec2 v_TexCoord;
out vec4 colour;
void main()
{
    if (texture(zk_BaseTexture, v_TexCoord).a < 0.5) discard;
    colour = vec4(v_Colour.rgb, 1.0);
}
)";

// The game's own shader paints everything it draws yellow.
const char* const kYellowPixelCode = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(1.0, 1.0, 0.0, 1.0); }
)";

ShaderDesc Shader(const std::string& name, const char* pixelCode)
{
    ShaderDesc s;
    s.name = name;
    s.vertex.code = kVertexCode;
    s.vertex.block = "Matrices";
    s.vertex.blockSize = 320;
    s.vertex.uniforms = {{"_zk_Matrices", 0, 320, 4, 5}};
    s.vertex.inputs = {"POSITION", "COLOR", "TEXCOORD"};
    s.pixel.code = pixelCode;
    if (std::string(pixelCode).find("zk_BaseTexture") != std::string::npos) s.pixel.samplers = {"zk_BaseTexture"};
    s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    return s;
}

// Pixels of a rectangle of the image, counted by colour.
struct Census {
    int64_t red = 0, yellow = 0, background = 0, other = 0;
};

Census Count(const RgbaImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Census c;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            const uint32_t p = image.At(x, y);
            if (p == 0xFFFF0000u) ++c.red;
            else if (p == 0xFFFFFF00u) ++c.yellow;
            else if (p == 0xFF000000u) ++c.background;
            else ++c.other;
        }
    return c;
}

// Frame by frame: an "I" in the SDF font in red, a half-transparent blue
// square after it (drawn by the built-in shaders again), and the same "I"
// below them while the game's yellow shader is set.
const std::string kSdfGame =
    GameHeader("SdfText", "speed 60") + "header width 240\nheader height 240\n" +
    PainterGame(Value("font_add", {Text("font.ttf"), Int(48), Int(0), Int(0), Int(32), Int(127)}) +
                    "pop.v.v global.font\n" + Call("font_enable_sdf", {"push.v global.font\n", Int(1)}) + Say("<<") +
                    Print(Value("font_get_sdf_enabled", {"push.v global.font\n"})) + Say(">>"),
                Call("draw_set_font", {"push.v global.font\n"}) + Call("draw_set_colour", {Int(0x0000FF)}) +
                    Call("draw_text", {Int(10), Int(10), Text("I")}) + Call("draw_set_colour", {Int(0xFF0000)}) +
                    Call("draw_set_alpha", {Real("0.5")}) +
                    Call("draw_rectangle", {Int(150), Int(10), Int(190), Int(50), Int(0)}) +
                    Call("draw_set_alpha", {Int(1)}) + Call("shader_set", {Int(1)}) +
                    Call("draw_text", {Int(10), Int(120), Text("I")}) + Call("shader_reset"),
                3, Call("screen_save", {Text("sdf.png")}) + GameEnd(0), "width 240 height 240 colour 0x000000");

TEST(FontsEndToEnd, SdfFontsDrawThroughTheGamesSdfShader)
{
    const std::string font = FileBytes(kFontFile);
    if (font.empty()) GTEST_SKIP() << "no TrueType font at " << kFontFile;
    GameBuilder b;
    GameDescription_Parse(kSdfGame, b);
    b.shaders = {Shader("__hv_sdf_shader", kSdfPixelCode), Shader("sh_yellow", kYellowPixelCode)};
    const RunnerResult r = RunGameWithFiles(b, "", {{"font.ttf", font}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n") << "SDF is on: " << r.output;
    RgbaImage image;
    ASSERT_TRUE(r.images.count("sdf.png") && DecodePng(r.images.at("sdf.png"), &image)) << r.output;

    // The SDF shader leaves only the glyph in its colour: no texel of the
    // distance field's soft ramp reaches the frame.
    const Census sdf = Count(image, 0, 0, 140, 110);
    EXPECT_GT(sdf.red, 100) << "the glyph is drawn";
    EXPECT_EQ(sdf.other, 0) << "nothing between the glyph's colour and the background";

    // The square after the line is drawn half-transparent again.
    const uint32_t square = image.At(170, 30);
    EXPECT_EQ(square >> 8 & 0xFFFF, 0u) << std::hex << square;
    EXPECT_NEAR(static_cast<int>(square & 0xFF), 128, 8) << std::hex << square;

    // With the game's shader set, that shader draws the line: its whole
    // glyph quad, which is larger than the glyph, is yellow.
    const Census own = Count(image, 0, 110, 140, 240);
    EXPECT_EQ(own.red, 0);
    EXPECT_GT(own.yellow, sdf.red);
}

} // namespace
