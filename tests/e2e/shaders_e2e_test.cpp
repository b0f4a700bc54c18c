// Game shaders through the runner, from a game description: a shader set
// by the game draws with the uniforms the game gives it (a float vector,
// an array, an integer) and a texture it binds to a sampler's stage, until
// the shader is reset; the lights and the ambient colour reach a shader's
// built-in uniforms, a disabled light as black; a layer's shader draws that
// layer's instances; a filter layer named after its type runs its shader
// over everything drawn below it, a filter made at run time with a
// parameter shades only its own layer, and so does a filter the room gives
// a layer, of a type described in the game, with the room's value of its
// parameter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// Shader indices, in description order.
constexpr int kTint = 0, kLit = 1, kGreen = 2, kStage = 6;

// A filter shader that scales its layer's colours by the parameter g_Level.
std::string FadeShader(const std::string& name)
{
    return DrawingShader(name, R"(#version 330 core
layout(std140) uniform Fade { float g_Level; };
uniform sampler2D zk_BaseTexture;
in vec2 v_TexCoord;
out vec4 colour;
void main()
{
    vec4 c = texture(zk_BaseTexture, v_TexCoord);
    colour = vec4(c.rgb * g_Level, c.a);
}
)",
                         "    pixel block Fade 16\n    pixel uniform g_Level 0 4 columns 1\n");
}

// The description of a filter type with the one parameter g_Level, its
// quotes escaped.
std::string FilterInfo(const std::string& name)
{
    return R"({\"name\":\")" + name +
           R"(\",\"type\":\"filter\",\"parameters\":[{\"name\":\"g_Level\",\"type\":\"float\",\"elements\":1,\"default\":1.0}]})";
}

const std::string kShaders =
    DrawingShader("shader_tint", R"(#version 330 core
layout(std140) uniform Tint { vec4 u_colour; int u_whole; };
out vec4 colour;
void main() { colour = vec4(u_colour.rgb * float(u_whole), 1.0); }
)",
                  "    pixel block Tint 32\n    pixel uniform u_colour 0 16\n"
                  "    pixel uniform u_whole 16 4 columns 1\n") +
    DrawingShader("shader_lit", R"(#version 330 core
layout(std140) uniform Lighting { vec4 zk_AmbientColour; vec4 zk_Lights_Colour[8]; int zk_LightingEnabled; };
out vec4 colour;
void main()
{
    if (zk_LightingEnabled != 0) colour = vec4(zk_Lights_Colour[1].rgb + zk_Lights_Colour[2].rgb, 1.0);
    else colour = vec4(zk_AmbientColour.rgb, 1.0);
}
)",
                  "    pixel block Lighting 160\n    pixel uniform zk_AmbientColour 0 16\n"
                  "    pixel uniform zk_Lights_Colour 16 128 elements 8\n"
                  "    pixel uniform zk_LightingEnabled 144 4 columns 1\n") +
    DrawingShader("shader_green", R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(0.0, 1.0, 0.0, 1.0); }
)") +
    // Swaps red and blue of what lies below its layer.
    DrawingShader("_filter_swap_shader", R"(#version 330 core
uniform sampler2D zk_BaseTexture;
in vec2 v_TexCoord;
out vec4 colour;
void main() { colour = texture(zk_BaseTexture, v_TexCoord).bgra; }
)") +
    FadeShader("_filter_fade_shader") + FadeShader("_filter_dim_shader") +
    // The dimming filter's type comes with the game; the fading one's is
    // given at run time.
    "effecttype \"_filter_dim\" \"" + FilterInfo("_filter_dim") + "\"\n" +
    // Shows the middle of the texture bound to its second sampler.
    DrawingShader("shader_stage", R"(#version 330 core
uniform sampler2D u_other;
out vec4 colour;
void main() { colour = texture(u_other, vec2(0.5, 0.5)); }
)",
                  "    pixel sampler u_other\n") +
    "texturepage 8 8 fill 0xFFFFFF00\nsprite sprite_cyan size 8 8\n    frame 0 0 0 8 8\nend\n";

std::string Rect(int x, int y)
{
    return Call("draw_rectangle", {Int(x), Int(y), Int(x + 29), Int(y + 29), Int(0)});
}

const std::string kCreate =
    Value("shader_get_uniform", {Int(kTint), Text("u_colour")}) + "    pop.v.v global.colour\n" +
    Value("shader_get_uniform", {Int(kTint), Text("u_whole")}) + "    pop.v.v global.whole\n" +
    Value("array_create", {Int(4), Int(1)}) + "    pop.v.v global.white\n" +
    Call("layer_shader", {Value("layer_get_id", {Text("Shaded")}), Int(kGreen)}) + Text(FilterInfo("_filter_fade")) +
    "    pop.v.v global._filter_fade_info\n" + Value("fx_create", {Text("_filter_fade")}) +
    "    pop.v.v global.fx\n" + Call("fx_set_parameter", {"push.v global.fx\n", Text("g_Level"), Real("0.5")}) +
    Call("fx_set_single_layer", {"push.v global.fx\n", Int(1)}) +
    Call("layer_set_fx", {Text("Faded"), "push.v global.fx\n"});

// Row 10: green and white from the tint's uniforms, then red without a
// shader. Row 60: the ambient colour (blue), then the enabled yellow light
// plus a disabled blue one, then the cyan sprite's texture through a
// sampler stage the game binds.
const std::string kDraw =
    Call("shader_set", {Int(kTint)}) +
    Call("shader_set_uniform_f", {"push.v global.colour\n", Int(0), Int(1), Int(0), Int(1)}) +
    Call("shader_set_uniform_i", {"push.v global.whole\n", Int(1)}) + Rect(10, 10) +
    Call("shader_set_uniform_f_array", {"push.v global.colour\n", "push.v global.white\n"}) + Rect(50, 10) +
    Call("shader_reset") + Call("draw_set_colour", {Int(0x0000FF)}) + Rect(90, 10) +
    Call("draw_light_define_ambient", {Int(0xFF0000)}) + Call("shader_set", {Int(kLit)}) + Rect(10, 60) +
    Call("shader_reset") + Call("draw_light_define_direction", {Int(1), Int(0), Int(0), Int(1), Int(0x00FFFF)}) +
    Call("draw_light_enable", {Int(1), Int(1)}) +
    Call("draw_light_define_direction", {Int(2), Int(0), Int(0), Int(1), Int(0xFF0000)}) +
    Call("draw_light_enable", {Int(2), Int(0)}) + Call("draw_set_lighting", {Int(1)}) +
    Call("shader_set", {Int(kLit)}) + Rect(50, 60) + Call("shader_reset") + Call("draw_set_lighting", {Int(0)}) +
    Call("shader_set", {Int(kStage)}) +
    Call("texture_set_stage", {Value("shader_get_sampler_index", {Int(kStage), Text("u_other")}),
                               Value("sprite_get_texture", {Int(0), Int(0)})}) +
    Rect(90, 60) + Call("shader_reset") +
    Call("draw_set_colour", {Int(0x0000FF)}) + Rect(130, 130);

// Each box draws itself red.
const std::string kGame = GameHeader("Shaders", "speed 60") + "header width 240\nheader height 240\n" + kShaders +
                          "code painter_create\n    push.i 0\n    pop.v.i global.frames\n" + kCreate +
                          "    exit.i\nend\ncode painter_draw\n" + kDraw + "    exit.i\nend\ncode painter_step\n" +
                          CountFrame() + UnlessFrame(3, "wait") + Call("screen_save", {Text("shaders.png")}) +
                          GameEnd(0) + "wait:\n    exit.i\nend\ncode box_draw\n" +
                          Call("draw_set_colour", {Int(0x0000FF)}) +
                          Call("draw_rectangle", {"push.v self.x\n", "push.v self.y\n", R"(push.v self.x
push.i 29
add.i.v
)",
                                                  R"(push.v self.y
push.i 29
add.i.v
)",
                                                  Int(0)}) +
                          R"(    exit.i
end
object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end
object box
    event 8 0 box_draw
end
room room_only width 240 height 240 colour 0x000000
    layer Instances 1 0
    layer Shaded 2 100
    layer Dimmed 6 150 effect "_filter_dim"
    effectparam float g_Level "0.25"
    layer filter_swap 3 200
    layer Faded 4 250
    layer Deep 5 300
    instance painter 0 0 layer Instances
    instance box 10 130 layer Deep
    instance box 50 130 layer Faded
    instance box 90 130 layer Shaded
    instance box 170 130 layer Dimmed
end
)";

struct PixelCase {
    const char* what;
    int32_t x, y;
    uint32_t argb;
};

// Each pixel of the saved screen matches its colour within a few steps.
void ExpectPixels(const RunnerResult& r, const std::string& file, const std::vector<PixelCase>& cases)
{
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage image;
    ASSERT_TRUE(r.images.count(file) && DecodePng(r.images.at(file), &image)) << r.output;
    for (const auto& c : cases) {
        const uint32_t got = image.At(c.x, c.y);
        const int channelsOff = std::abs(static_cast<int>(got >> 16 & 0xFF) - static_cast<int>(c.argb >> 16 & 0xFF)) +
                                std::abs(static_cast<int>(got >> 8 & 0xFF) - static_cast<int>(c.argb >> 8 & 0xFF)) +
                                std::abs(static_cast<int>(got & 0xFF) - static_cast<int>(c.argb & 0xFF));
        EXPECT_LE(channelsOff, 6) << c.what << ": got " << std::hex << got << ", expected " << c.argb << "\n"
                                  << r.output;
    }
}

TEST(ShadersEndToEnd, GameShadersUniformsLightsLayerShadersAndFilters)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    ExpectPixels(RunGame(b), "shaders.png", {
        {"uniform vector", 25, 25, 0xFF00FF00u},
        {"uniform array", 65, 25, 0xFFFFFFFFu},
        {"after the reset", 105, 25, 0xFFFF0000u},
        {"ambient colour", 25, 75, 0xFF0000FFu},
        {"enabled light, disabled light black", 65, 75, 0xFFFFFF00u},
        {"texture bound to a sampler's stage", 105, 75, 0xFF00FFFFu},
        {"below the swap filter", 25, 145, 0xFF0000FFu},
        {"own filter at half, then swapped", 65, 145, 0xFF000080u},
        {"layer shader", 105, 145, 0xFF00FF00u},
        {"above the filter", 145, 145, 0xFFFF0000u},
        {"the room's filter with the room's parameter", 185, 145, 0xFF400000u},
        {"background", 200, 200, 0xFF000000u},
    });
}

// Without a game shader, a vertex buffer with normals draws through the
// built-in lit pair while lighting is on: each vertex gets the ambient colour
// plus the enabled lights facing its normal, times its own colour; a point
// light counts only within its range. Light changes only mark the light
// constants for the next batch, so each triangle is placed (which ends the
// batch before it) before its lights change. A game shader reads the lights'
// directions and positions as they were defined.
std::string LitVertexBuffer(const std::string& global, int colour)
{
    const std::string buffer = "push.v global." + global + "\n";
    std::string code = Value("vertex_create_buffer") + "pop.v.v global." + global + "\n" +
                       Call("vertex_begin", {buffer, "push.v global.format\n"});
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-5, -5}, {60, -5}, {-5, 60}})
        code += Call("vertex_position_3d", {buffer, Int(x), Int(y), Int(0)}) +
                Call("vertex_normal", {buffer, Int(0), Int(0), Int(1)}) +
                Call("vertex_colour", {buffer, Int(colour), Int(1)}) +
                Call("vertex_texcoord", {buffer, Int(0), Int(0)});
    return code + Call("vertex_end", {buffer});
}

// The triangle of `buffer` moved to (x, y) by the world matrix, drawn after
// `lights` run.
std::string LitTriangle(const std::string& buffer, int x, int y, const std::string& lights = "")
{
    return Call("matrix_set", {Int(2), Value("matrix_build", {Int(x), Int(y), Int(0), Int(0), Int(0), Int(0), Int(1),
                                                               Int(1), Int(1)})}) +
           lights + Call("vertex_submit", {"push.v global." + buffer + "\n", Int(4), Int(-1)});
}

TEST(ShadersEndToEnd, BuiltInShaderLightsVerticesByTheirNormals)
{
    const std::string create = Call("vertex_format_begin") + Call("vertex_format_add_position_3d") +
                               Call("vertex_format_add_normal") + Call("vertex_format_add_colour") +
                               Call("vertex_format_add_texcoord") + Value("vertex_format_end") +
                               "pop.v.v global.format\n" + LitVertexBuffer("white", 0xFFFFFF) +
                               LitVertexBuffer("grey", 0x808080);
    const std::string draw =
        LitTriangle("grey", 10, 10,
                    Call("draw_light_define_ambient", {Int(0x400000)}) + Call("draw_light_enable", {Int(0), Int(0)}) +
                        Call("draw_light_enable", {Int(1), Int(0)})) +
        LitTriangle("white", 60, 10, Call("draw_set_lighting", {Int(1)})) +
        LitTriangle("white", 110, 10,
                    Call("draw_light_define_direction", {Int(0), Int(0), Int(0), Int(-1), Int(0x0000FF)}) +
                        Call("draw_light_enable", {Int(0), Int(1)})) +
        LitTriangle("grey", 160, 10) +
        LitTriangle("white", 10, 80,
                    Call("draw_light_define_direction", {Int(0), Int(0), Int(1), Int(-1), Int(0x0000FF)})) +
        LitTriangle("white", 60, 80,
                    Call("draw_light_enable", {Int(0), Int(0)}) +
                        Call("draw_light_define_point", {Int(1), Int(70), Int(90), Int(1000), Int(2000), Int(0x00FF00)}) +
                        Call("draw_light_enable", {Int(1), Int(1)})) +
        LitTriangle("white", 110, 80,
                    Call("draw_light_define_point", {Int(1), Int(120), Int(90), Int(1000), Int(500), Int(0x00FF00)})) +
        LitTriangle("white", 160, 80, Call("draw_set_lighting", {Int(0)})) +
        Call("matrix_set", {Int(2), Value("matrix_build_identity")}) + Call("shader_set", {Int(0)}) + Rect(10, 150) +
        Rect(60, 150) + Call("shader_reset");
    // A game shader reads the first light's stored direction (the negated
    // unit vector) and the second's position and range.
    const std::string lightData = DrawingShader("shader_light_data", R"(#version 330 core
layout(std140) uniform Lights { vec4 zk_Lights_Direction[8]; vec4 zk_Lights_PosRange[8]; };
out vec4 colour;
void main()
{
    if (gl_FragCoord.x < 50.0) colour = vec4(zk_Lights_Direction[0].z, -zk_Lights_Direction[0].y, zk_Lights_Direction[0].w, 1.0);
    else colour = vec4(zk_Lights_PosRange[1].x / 255.0, zk_Lights_PosRange[1].y / 255.0, zk_Lights_PosRange[1].w / 1000.0, 1.0);
}
)",
                                                "    pixel block Lights 256\n"
                                                "    pixel uniform zk_Lights_Direction 0 128 elements 8\n"
                                                "    pixel uniform zk_Lights_PosRange 128 128 elements 8\n");
    GameBuilder b;
    GameDescription_Parse(GameHeader("Lights", "speed 60") + "header width 240\nheader height 240\n" + lightData +
                              PainterGame(create, draw, 3, Call("screen_save", {Text("lights.png")}) + GameEnd(0),
                                          "width 240 height 240 colour 0x000000"),
                          b);
    ExpectPixels(RunGame(b), "lights.png",
                 {
                     {"lighting off: the vertex colour", 20, 20, 0xFF808080u},
                     {"no light enabled: the ambient colour", 70, 20, 0xFF000040u},
                     {"a light facing the normal, plus ambient", 120, 20, 0xFFFF0040u},
                     {"the light times the vertex colour", 170, 20, 0xFF800040u},
                     {"a light at 45 degrees", 20, 90, 0xFFB50040u},
                     {"a point light within its range", 70, 90, 0xFF00FF40u},
                     {"a point light out of range", 120, 90, 0xFF000040u},
                     {"lighting off again", 170, 90, 0xFFFFFFFFu},
                     {"a direction as a game shader reads it", 25, 165, 0xFFB4B4FFu},
                     {"a point light's position and range as a game shader reads it", 75, 165, 0xFF785A80u},
                     {"background", 220, 220, 0xFF000000u},
                 });
}

// The built-in shaders' fog and alpha test: the fog colour mixes in by the
// distance from the camera (2D drawing at depth 0 stands 16000 in front of
// it), for shapes and sprites alike; with the alpha test on, a pixel whose
// alpha is not above the reference is left out.
TEST(ShadersEndToEnd, BuiltInShadersFogAndAlphaTest)
{
    auto fog = [](int on, const char* start, const char* end) {
        return Call("gpu_set_fog", {Int(on), Int(0x0000FF), Real(start), Real(end)});
    };
    const std::string draw =
        Call("draw_set_colour", {Int(0xFFFFFF)}) + fog(1, "15900", "16100") + Rect(10, 10) +
        fog(1, "-100000", "-99000") + Rect(50, 10) + fog(1, "15900", "16100") +
        Call("draw_sprite_ext", {Int(0), Int(0), Int(90), Int(10), Int(4), Int(4), Int(0), Int(0xFFFFFF), Int(1)}) +
        fog(0, "0", "1") + Rect(130, 10) + Call("gpu_set_alphatestenable", {Int(1)}) +
        Call("gpu_set_alphatestref", {Int(128)}) + Call("draw_set_alpha", {Real("0.4")}) + Rect(10, 60) +
        Call("draw_set_alpha", {Real("0.6")}) + Rect(50, 60) + Call("gpu_set_alphatestenable", {Int(0)}) +
        Call("draw_set_alpha", {Real("0.4")}) + Rect(90, 60) + Call("draw_set_alpha", {Int(1)});
    GameBuilder b;
    GameDescription_Parse(GameHeader("Fog", "speed 60") + "header width 240\nheader height 240\n" +
                              "texturepage 8 8 fill 0xFFFFFFFF\n"
                              "sprite sprite_white size 8 8\n    frame 0 0 0 8 8\nend\n" +
                              PainterGame("", draw, 3, Call("screen_save", {Text("fog.png")}) + GameEnd(0),
                                          "width 240 height 240 colour 0x000000"),
                          b);
    ExpectPixels(RunGame(b), "fog.png",
                 {
                     {"half way into the fog", 25, 25, 0xFFFF8080u},
                     {"wholly in the fog", 65, 25, 0xFFFF0000u},
                     {"a sprite half way into the fog", 105, 25, 0xFFFF8080u},
                     {"fog off", 145, 25, 0xFFFFFFFFu},
                     {"alpha at the reference or below: left out", 25, 75, 0xFF000000u},
                     {"alpha above the reference", 65, 75, 0xFF999999u},
                     {"alpha test off", 105, 75, 0xFF666666u},
                 });
}

// The depth test of the screen, which every frame clears to the farthest
// depth, first used in the frame that is saved: a shape drawn again at the
// same depth passes "less or equal" and fails "less", and with the test off
// again it draws over everything.
TEST(ShadersEndToEnd, BuiltInShadersDepthTestOnTheClearedScreen)
{
    auto zfunc = [](int compare) { return Call("gpu_set_zfunc", {Int(compare)}); };
    const int kLess = 2, kLessEqual = 4;
    const std::string draw = AtFrame(2,
        Call("gpu_set_ztestenable", {Int(1)}) + zfunc(kLessEqual) + Call("draw_set_colour", {Int(0x0000FF)}) +
        Rect(10, 10) + Rect(50, 10) + Call("draw_set_colour", {Int(0x00FF00)}) + zfunc(kLess) + Rect(10, 10) +
        zfunc(kLessEqual) + Rect(50, 10) + Call("gpu_set_ztestenable", {Int(0)}) +
        Call("draw_set_colour", {Int(0xFF0000)}) + Rect(90, 10));
    GameBuilder b;
    GameDescription_Parse(GameHeader("Depth", "speed 60") + "header width 160\nheader height 80\n" +
                              PainterGame("", draw, 3, Call("screen_save", {Text("depth.png")}) + GameEnd(0),
                                          "width 160 height 80 colour 0x000000"),
                          b);
    ExpectPixels(RunGame(b), "depth.png",
                 {
                     {"the same depth again under less", 25, 25, 0xFFFF0000u},
                     {"the same depth again under less or equal", 65, 25, 0xFF00FF00u},
                     {"depth test off", 105, 25, 0xFF0000FFu},
                     {"background", 140, 70, 0xFF000000u},
                 });
}

// Whole matrices and buffer contents reach a game shader's uniforms: the
// world matrix as it stands when shader_set_uniform_matrix runs, the first
// whole matrix of a 20-element array, and three floats read from a buffer.
TEST(ShadersEndToEnd, MatrixAndBufferUniformsReachTheShader)
{
    const std::string shader = DrawingShader("shader_uniforms", R"(#version 330 core
layout(std140) uniform Values { vec4 u_world[4]; vec4 u_array[4]; vec4 u_floats; int u_pick; };
out vec4 colour;
void main()
{
    if (u_pick == 0) colour = vec4(u_world[3].x / 255.0, u_world[3].y / 255.0, u_world[0].x, 1.0);
    else if (u_pick == 1) colour = vec4(u_array[3].x / 255.0, u_array[3].y / 255.0, u_array[1].y, 1.0);
    else colour = vec4(u_floats.xyz, 1.0);
}
)",
                                             "    pixel block Values 160\n    pixel uniform u_world 0 64 elements 4\n"
                                             "    pixel uniform u_array 64 64 elements 4\n"
                                             "    pixel uniform u_floats 128 16\n"
                                             "    pixel uniform u_pick 144 4 columns 1\n");
    auto handle = [](const char* name) { return Value("shader_get_uniform", {Int(0), Text(name)}); };
    const std::string create =
        Value("matrix_build", {Int(153), Int(51), Int(0), Int(0), Int(0), Int(0), Int(1), Real("0.6"), Int(1)}) +
        "pop.v.v global.matrices\n" + Call("array_push", {"push.v global.matrices\n", Int(7), Int(7), Int(7), Int(7)}) +
        Value("buffer_create", {Int(12), Int(0), Int(4)}) + "pop.v.v global.floats\n" +
        Call("buffer_write", {"push.v global.floats\n", Int(8), Real("0.2")}) +
        Call("buffer_write", {"push.v global.floats\n", Int(8), Real("0.6")}) +
        Call("buffer_write", {"push.v global.floats\n", Int(8), Real("1.0")});
    auto pick = [&](int which, int x) {
        return Call("shader_set_uniform_i", {handle("u_pick"), Int(which)}) + Rect(x, 10);
    };
    const std::string draw =
        Call("shader_set", {Int(0)}) +
        Call("matrix_set", {Int(2), Value("matrix_build", {Int(51), Int(102), Int(0), Int(0), Int(0), Int(0),
                                                           Real("0.8"), Int(1), Int(1)})}) +
        Call("shader_set_uniform_matrix", {handle("u_world")}) +
        Call("matrix_set", {Int(2), Value("matrix_build_identity")}) +
        Call("shader_set_uniform_matrix_array", {handle("u_array"), "push.v global.matrices\n"}) +
        Call("shader_set_uniform_f_buffer", {handle("u_floats"), "push.v global.floats\n", Int(0), Int(3)}) +
        pick(0, 10) + pick(1, 50) + pick(2, 90) + Call("shader_reset");
    GameBuilder b;
    GameDescription_Parse(GameHeader("Uniforms", "speed 60") + "header width 240\nheader height 240\n" + shader +
                              PainterGame(create, draw, 3,
                                          Call("screen_save", {Text("uniforms.png")}) + GameEnd(0),
                                          "width 240 height 240 colour 0x000000"),
                          b);
    ExpectPixels(RunGame(b), "uniforms.png",
                 {
                     {"the world matrix", 25, 25, 0xFF3366CCu},
                     {"the first matrix of the array", 65, 25, 0xFF993399u},
                     {"floats from a buffer", 105, 25, 0xFF3399FFu},
                 });
}

// A red box drawn by each instance of `object` at its position.
std::string BoxObject(const std::string& object)
{
    return "code " + object + "_draw\n" + Call("draw_set_colour", {Int(0x0000FF)}) +
           Call("draw_rectangle", {"push.v self.x\n", "push.v self.y\n", "push.v self.x\npush.i 29\nadd.i.v\n",
                                   "push.v self.y\npush.i 29\nadd.i.v\n", Int(0)}) +
           "    exit.i\nend\nobject " + object + "\n    event 8 0 " + object + "_draw\nend\n";
}

// A filter layer of the room's own (a full-target effect layer) shows, in
// eight columns of the screen, what its shader receives: the sprite the room
// gives its sampler parameter, the view's camera offset, the surface's size
// and texel size, a running time and that sprite's size, a second sampler's
// sprite from the type's default (a red and a blue texel) filtered between
// them and repeated past its edge as the type's options ask, the colour the
// room gives a four-float parameter, and the layers below it with red and
// blue swapped. A layer above the filter is left alone, and a single-layer
// filter above that draws its layer through the room's view.
TEST(ShadersEndToEnd, RoomFilterLayerGetsItsSamplersTimeCameraAndSurface)
{
    const std::string probe = DrawingShader("_filter_probe_shader", R"(#version 330 core
layout(std140) uniform Probe { float zk_pTime; vec2 zk_pCamOffset; vec2 zk_pSurfaceDimensions; vec2 zk_pSurfaceTexelSize; vec2 g_TexDimensions; vec4 g_Colour; };
uniform sampler2D g_Tex;
uniform sampler2D g_Ramp;
uniform sampler2D zk_BaseTexture;
in vec2 v_TexCoord;
out vec4 colour;
void main()
{
    float column = v_TexCoord.x * 8.0;
    if (column < 1.0) colour = texture(g_Tex, vec2(0.5, 0.5));
    else if (column < 2.0) colour = vec4(zk_pCamOffset / 255.0, 0.0, 1.0);
    else if (column < 3.0) colour = vec4(zk_pSurfaceDimensions / 255.0, zk_pSurfaceTexelSize.x * zk_pSurfaceDimensions.x, 1.0);
    else if (column < 4.0) colour = vec4(zk_pTime > 0.0 ? 1.0 : 0.0, zk_pTime < 10.0 ? 1.0 : 0.0, g_TexDimensions.x / 255.0, 1.0);
    else if (column < 5.0) colour = texture(g_Ramp, vec2(0.5, 0.5));
    else if (column < 6.0) colour = texture(g_Ramp, vec2(1.25, 0.5));
    else if (column < 7.0) colour = g_Colour;
    else colour = texture(zk_BaseTexture, v_TexCoord).bgra;
}
)",
                                            "    pixel block Probe 64\n    pixel uniform zk_pTime 0 4 columns 1\n"
                                            "    pixel uniform zk_pCamOffset 8 8 columns 2\n"
                                            "    pixel uniform zk_pSurfaceDimensions 16 8 columns 2\n"
                                            "    pixel uniform zk_pSurfaceTexelSize 24 8 columns 2\n"
                                            "    pixel uniform g_TexDimensions 32 8 columns 2\n"
                                            "    pixel uniform g_Colour 48 16\n"
                                            "    pixel sampler g_Tex g_Ramp\n") +
                              DrawingShader("_filter_swap_shader", R"(#version 330 core
uniform sampler2D zk_BaseTexture;
in vec2 v_TexCoord;
out vec4 colour;
void main() { colour = texture(zk_BaseTexture, v_TexCoord).bgra; }
)");
    const std::string type =
        R"({\"name\":\"_filter_probe\",\"type\":\"filter\",\"parameters\":[)"
        R"({\"name\":\"g_Tex\",\"type\":\"sampler\",\"default\":\"sprite_none\"},)"
        R"({\"name\":\"g_Ramp\",\"type\":\"sampler\",\"elements\":1,\"default\":\"sprite_ramp\",)"
        R"(\"options\":\"filter|repeat\"},)"
        R"({\"name\":\"g_Colour\",\"type\":\"float\",\"elements\":4}]})";
    GameBuilder b;
    GameDescription_Parse(GameHeader("FilterInputs", "speed 60") + "header width 240\nheader height 240\n" + probe +
                              "effecttype \"_filter_probe\" \"" + type + "\"\n" +
                              "texturepage 8 8 fill 0xFFFFFF00\nsprite sprite_cyan size 8 8\n    frame 0 0 0 8 8\nend\n"
                              "texturepage 2 1 picture\n    colour r 0xFF0000FF\n    colour b 0xFFFF0000\n"
                              "    row \"rb\"\nend\nsprite sprite_ramp size 2 1\n    frame 1 0 0 2 1\nend\n" +
                              BoxObject("box") + "code painter_create\n    push.i 0\n    pop.v.i global.frames\n"
                              "    exit.i\nend\ncode painter_step\n" + CountFrame() + UnlessFrame(3, "wait") +
                              Call("screen_save", {Text("filter.png")}) + GameEnd(0) + R"(wait:
    exit.i
end
object painter
    event 0 0 painter_create
    event 3 0 painter_step
end
room room_only width 480 height 480 colour 0x000000
    layer Single 4 40 effect "_filter_swap"
    layer Top 1 50
    layer Probe 2 100 type 6 effect "_filter_probe"
    effectparam sampler g_Tex "sprite_cyan"
    effectparam colour g_Colour "#FF4080C0"
    layer Deep 3 200
    instance painter 0 0 layer Deep
    instance box 240 100 layer Top
    instance box 70 210 layer Single
    instance box 240 190 layer Deep
end
)",
                          b);
    RoomViewDesc view;
    view.visible = true;
    view.x = 30;
    view.y = 60;
    view.width = view.height = view.portWidth = view.portHeight = 240;
    b.rooms[0].flags |= 1;
    b.rooms[0].views = {view};
    ExpectPixels(RunGame(b), "filter.png",
                 {
                     {"the room's sampler sprite", 15, 20, 0xFF00FFFFu},
                     {"the camera offset", 45, 20, 0xFF1E3C00u},
                     {"the surface size and texel size", 75, 20, 0xFFF0F0FFu},
                     {"a running time, the sampler sprite's width", 105, 20, 0xFFFFFF08u},
                     {"the default sampler, filtered", 135, 20, 0xFF800080u},
                     {"the default sampler, repeated", 165, 20, 0xFFFF0000u},
                     {"the room's colour", 195, 20, 0xFFC08040u},
                     {"a layer below the filter, swapped", 225, 140, 0xFF0000FFu},
                     {"a layer above the filter", 225, 50, 0xFFFF0000u},
                     {"the background below the filter", 225, 100, 0xFF000000u},
                     {"a single-layer filter's layer, seen through the view", 55, 165, 0xFF0000FFu},
                     {"not at its room position", 80, 220, 0xFFF0F0FFu},
                 });
}

// An effect type whose constructor is a script: fx_create makes its struct
// with the type's default parameter, the game sets a parameter, and a layer
// given the effect runs the struct's layer_begin and layer_end around its
// drawing (here a shader scaling the colour by the parameter) and its step
// once a frame; a layer whose effect is disabled draws plainly and gets no
// step, but room_start reaches every effect of the room.
TEST(ShadersEndToEnd, ScriptConstructedEffectRunsAroundItsLayer)
{
    const std::string shader = DrawingShader("shader_level", R"(#version 330 core
layout(std140) uniform Level { float g_Level; };
in vec4 v_Colour;
out vec4 colour;
void main() { colour = vec4(v_Colour.rgb * g_Level, 1.0); }
)",
                                             "    pixel block Level 16\n    pixel uniform g_Level 0 4 columns 1\n");
    const std::string type =
        R"({\"name\":\"_effect_level\",\"type\":\"effect\",\"parameters\":[{\"name\":\"g_Level\",\"type\":\"float\",\"elements\":1,\"default\":0.25}]})";
    // Scripts 100000 to 100004, in the order below.
    auto member = [](int script, const std::string& name) {
        return "push.i " + std::to_string(script) + "\nconv.i.v\npush.i -16\nconv.i.v\ncall.i method 2\npop.v.v self." +
               name + "\n";
    };
    const std::string scripts =
        "code effect_new\n" + member(100001, "layer_begin") + member(100002, "layer_end") + member(100003, "step") +
        member(100004, "room_start") +
        "    exit.i\nend\ncode effect_begin\n" + Call("shader_set", {Int(0)}) +
        Call("shader_set_uniform_f", {Value("shader_get_uniform", {Int(0), Text("g_Level")}), "push.v self.g_Level\n"}) +
        "    exit.i\nend\ncode effect_end\n" + Call("shader_reset") +
        "    exit.i\nend\ncode effect_step\n    push.v global.steps\n    push.i 1\n    add.i.v\n    pop.v.v global.steps\n"
        "    exit.i\nend\ncode effect_room_start\n    push.v global.starts\n    push.i 1\n    add.i.v\n"
        "    pop.v.v global.starts\n    exit.i\nend\n"
        "script _effect_level effect_new constructor\nscript effect_begin effect_begin\n"
        "script effect_end effect_end\nscript effect_step effect_step\nscript effect_room_start effect_room_start\n";
    const std::string fx = "push.v global.fx\n";
    const std::string create =
        "    push.i 0\n    pop.v.i global.steps\n    push.i 0\n    pop.v.i global.starts\n" + Value("fx_create", {Text("_effect_level")}) + "pop.v.v global.fx\n" +
        Call("fx_set_parameter", {fx, Text("g_Level"), Real("0.5")}) + Call("layer_set_fx", {Text("Tinted"), fx}) +
        Call("layer_set_fx", {Text("Defaulted"), Value("fx_create", {Text("_effect_level")})}) +
        Call("layer_set_fx", {Text("Disabled"), Value("fx_create", {Text("_effect_level")})}) +
        Call("layer_enable_fx", {Text("Disabled"), Int(0)});
    GameBuilder b;
    GameDescription_Parse(GameHeader("ScriptEffect", "speed 60") + "header width 240\nheader height 240\n" + shader +
                              "effecttype \"_effect_level\" \"" + type + "\"\n" + scripts + BoxObject("box") +
                              "code painter_create\n    push.i 0\n    pop.v.i global.frames\n" + create +
                              "    exit.i\nend\ncode painter_step\n" + CountFrame() + UnlessFrame(3, "wait") +
                              Say("<<") + Show("global.steps") + Show("global.starts") + Print(Value("fx_get_parameter", {fx, Text("g_Level")})) +
                              Say(">>") + Call("screen_save", {Text("effect.png")}) + GameEnd(0) + R"(wait:
    exit.i
end
object painter
    event 0 0 painter_create
    event 3 0 painter_step
end
room room_only width 240 height 240 colour 0x000000
    layer Instances 1 0
    layer Tinted 2 100
    layer Defaulted 3 110
    layer Disabled 4 120
    instance painter 0 0 layer Instances
    instance box 10 10 layer Tinted
    instance box 50 10 layer Defaulted
    instance box 90 10 layer Disabled
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(Between(r.output), "6\n3\n0.50\n") << r.output;
    ExpectPixels(r, "effect.png",
                 {
                     {"the parameter the game set", 25, 25, 0xFF800000u},
                     {"the type's default", 65, 25, 0xFF400000u},
                     {"effect disabled", 105, 25, 0xFFFF0000u},
                 });
}

} // namespace
