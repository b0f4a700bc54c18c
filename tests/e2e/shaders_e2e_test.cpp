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
    DrawingShader("sh_tint", R"(#version 330 core
layout(std140) uniform Tint { vec4 u_colour; int u_whole; };
out vec4 colour;
void main() { colour = vec4(u_colour.rgb * float(u_whole), 1.0); }
)",
                  "    pixel block Tint 32\n    pixel uniform u_colour 0 16\n"
                  "    pixel uniform u_whole 16 4 columns 1\n") +
    DrawingShader("sh_lit", R"(#version 330 core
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
    DrawingShader("sh_green", R"(#version 330 core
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
    DrawingShader("sh_stage", R"(#version 330 core
uniform sampler2D u_other;
out vec4 colour;
void main() { colour = texture(u_other, vec2(0.5, 0.5)); }
)",
                  "    pixel sampler u_other\n") +
    "texturepage 8 8 fill 0xFFFFFF00\nsprite spr_cyan size 8 8\n    frame 0 0 0 8 8\nend\n";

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
room rm_only width 240 height 240 colour 0x000000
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

TEST(ShadersEndToEnd, GameShadersUniformsLightsLayerShadersAndFilters)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage image;
    ASSERT_TRUE(r.images.count("shaders.png") && DecodePng(r.images.at("shaders.png"), &image)) << r.output;

    const struct {
        const char* what;
        int32_t x, y;
        uint32_t argb;
    } cases[] = {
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
    };
    for (const auto& c : cases) {
        const uint32_t got = image.At(c.x, c.y);
        const int channelsOff = std::abs(static_cast<int>(got >> 16 & 0xFF) - static_cast<int>(c.argb >> 16 & 0xFF)) +
                                std::abs(static_cast<int>(got >> 8 & 0xFF) - static_cast<int>(c.argb >> 8 & 0xFF)) +
                                std::abs(static_cast<int>(got & 0xFF) - static_cast<int>(c.argb & 0xFF));
        EXPECT_LE(channelsOff, 6) << c.what << ": got " << std::hex << got << ", expected " << c.argb;
    }
}

} // namespace
