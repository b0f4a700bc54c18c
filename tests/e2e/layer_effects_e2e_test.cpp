// The effects a room gives its layers, reached from the game while it
// runs: layer_get_fx hands out the effect the layer draws with, so its
// parameters changed through fx_set_parameters reach the drawn pixels;
// an effect cleared from a layer no longer shades it.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// A filter type "_filter_dim" with the one parameter g_Level and its
// shader, which scales the colours of its layer by g_Level.
const std::string kDimFilter =
    DrawingShader("_filter_dim_shader", R"(#version 330 core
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
                  "    pixel block Fade 16\n    pixel uniform g_Level 0 4 columns 1\n") +
    R"(effecttype "_filter_dim" "{\"name\":\"_filter_dim\",\"type\":\"filter\",\"parameters\":[{\"name\":\"g_Level\",\"type\":\"float\",\"elements\":1,\"default\":1.0}]}")";

// Builds code that leaves the effect of the named layer on the stack. Nothing is kept between
// calls, so a second use asks the layer again instead of reusing an earlier handle.
std::string Fx(const char* layer)
{
    return Value("layer_get_fx", {Text(layer)});
}

// Three boxes stand on layers that start with the same filter at 0.25. The game raises one layer
// to 0.5, clears the second and leaves the third as the control, and both the printed values and
// the picture are compared.
TEST(LayerEffectsEndToEnd, TheEffectALayerDrawsWithIsTheOneTheGameChanges)
{
    // The parameters are fetched into global.params, edited there and handed back with
    // fx_set_parameters. The reading after that goes through a new layer_get_fx, not global.fx, so
    // 0.50 shows that the layer's own effect changed.
    const std::string create =
        "push.i 0\npop.v.i global.frames\n" + Say("<<") + Fx("Changed") + "pop.v.v global.fx\n" +
        Print(Value("fx_get_name", {"push.v global.fx\n"})) +
        Print(Value("fx_get_parameter_names", {"push.v global.fx\n"})) +
        Print(Value("fx_get_parameter", {"push.v global.fx\n", Text("g_Level")})) +
        Value("fx_get_parameters", {"push.v global.fx\n"}) + "pop.v.v global.params\n" + Real("0.5") +
        "push.v global.params\npop.v.v stacktop.g_Level\n" +
        Call("fx_set_parameters", {"push.v global.fx\n", "push.v global.params\n"}) +
        Print(Value("fx_get_parameter", {Fx("Changed"), Text("g_Level")})) +
        Print(Value("layer_fx_is_enabled", {Text("Cleared")})) + Call("layer_clear_fx", {Text("Cleared")}) +
        Print(Fx("Cleared")) + Print(Value("layer_fx_is_enabled", {Text("Dimmed")})) + Say(">>");
    // Arguments are pushed last to first, so the 0 is the outline flag and the rectangle is
    // filled. Colour 255 is pure red, as the low byte holds red. A box at (10, 20) covers x 10 to
    // 29 and y 20 to 39.
    const std::string box = R"(
code box_draw
    push.i 255
    conv.i.v
    call.i draw_set_colour 1
    popz.v
    push.i 0
    conv.i.v
    push.v self.y
    push.i 19
    add.i.v
    push.v self.x
    push.i 19
    add.i.v
    push.v self.y
    push.v self.x
    call.i draw_rectangle 5
    popz.v
    exit.i
end

object box
    event 8 0 box_draw
end
)";
    const std::string game =
        GameHeader("LayerEffects", "speed 60") + "header width 160\nheader height 60\n" + kDimFilter + box +
        PainterGame(create, "", 3,
                    Call("surface_save", {"push.v builtin.application_surface\n", Text("shot.png")}) + GameEnd(0),
                    "width 160 height 60 colour 0");
    // PainterGame's room takes no layers: give it its own in its place.
    std::string described = game;
    // This text must match what PainterGame writes to the letter: if find misses it, replace
    // throws std::out_of_range.
    const std::string room = "room room_only width 160 height 60 colour 0\n    instance painter 0 0\nend\n";
    // Each filtered layer holds one box, so a box's brightness tells the level of its own layer.
    // The painter stays on a layer without an effect.
    described.replace(described.find(room), room.size(), R"(room room_only width 160 height 60 colour 0
    layer Instances 1 0
    layer Dimmed 2 100 effect "_filter_dim"
    effectparam float g_Level "0.25"
    layer Changed 3 200 effect "_filter_dim"
    effectparam float g_Level "0.25"
    layer Cleared 4 300 effect "_filter_dim"
    effectparam float g_Level "0.25"
    instance painter 0 0 layer Instances
    instance box 10 20 layer Dimmed
    instance box 60 20 layer Changed
    instance box 110 20 layer Cleared
end
)");
    GameBuilder b;
    GameDescription_Parse(described, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The last three lines are the layer Cleared before its effect is removed (1), its effect
    // afterwards (-1), and Dimmed, which the removal leaves enabled (1).
    EXPECT_EQ(Between(r.output), "_filter_dim\n[ \"g_Level\" ]\n0.25\n0.50\n1\n-1\n1\n") << r.output;
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &shot)) << r.output;
    struct Expected {
        // The red expected is 255 times the level: 63.75 gives 0x40, 127.5 gives 0x80, and 0xFF is
        // the unshaded box.
        int x;
        int red;
        const char* what;
    };
    for (const Expected& e : {Expected{20, 0x40, "the room's level"}, Expected{70, 0x80, "the level the game set"},
                              Expected{120, 0xFF, "the effect cleared"}}) {
        // Row 30 and the x values 20, 70 and 120 lie well inside the boxes, away from their edges.
        const uint32_t got = shot.At(e.x, 30);
        EXPECT_NEAR(static_cast<int>(got >> 16 & 0xFF), e.red, 2) << e.what << std::hex << " got 0x" << got;
        EXPECT_EQ(got & 0xFFFF, 0u) << e.what << std::hex << " got 0x" << got;
    }
}

} // namespace
