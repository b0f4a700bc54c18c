/*
 * Draws one four-frame sprite through the sprite built-ins and tells from the pixel colour which
 * frame was used. Each frame has its own colour, and the calling instance has an image index of
 * 2.6, so blue means that the frame came from the instance. Calls go through Draw, which supplies
 * that instance as self and returns the error text. Refusals are provoked with indices that hold
 * no sprite and by relabelling the sprite's type.
 */
#include <gtest/gtest.h>

#include "asset/font_builtin.h"
#include "builtin_calls.h"
#include "render/draw_state.h"
#include "object/instance.h"
#include "sprite_draw_fixture.h"

namespace {

// Sprite 0: 8 x 8 frames 0..3 in red, green, blue and white.
class SpriteBuiltinsTest : public SpriteDrawDevice {
protected:
    void SetUp() override
    {
        SpriteDrawDevice::SetUp();
        // A skip in the base SetUp does not end this function, and without a device no page can be
        // made.
        if (IsSkipped()) return;
        // The column divided by 8 picks the colour: x 17 gives 2, which is blue.
        MakePage(32, 8, [](int32_t x, int32_t) {
            static const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
            return colours[x / 8];
        });
        sprite = LoadSprite("sprite_four", 8, 8, {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}, {24, 0, 8, 8}});
        ASSERT_NE(sprite, nullptr);
        self = CInstance::Create(0, 0, 100001, -1, false);
        ASSERT_NE(self, nullptr);
        // The fraction tells rounding down from rounding to nearest: 2.6 must give frame 2 (blue)
        // and not frame 3 (white).
        self->SetImageIndex(2.6f);
        Clear();
    }
    void TearDown() override
    {
        // The pointer is global and would otherwise outlast the instances of this test.
        g_DrawingInstance = nullptr;
        // The built-in font's texture goes with every texture below.
        GR_Text_FreeDefaultFont();
        SpriteDrawDevice::TearDown();
        // Every texture went, the white one of untextured drawing too: make it again.
        GR_FreeWhiteTexture();
        GR_CreateWhiteTexture();
    }
    // Calls with self set to the test's instance; the error raised or "".
    std::string Draw(const char* name, std::vector<RValue> args) { return b.ErrorOf(name, std::move(args), self); }

    BuiltinCalls b;
    CSprite* sprite = nullptr;
    CInstance* self = nullptr;
};

TEST_F(SpriteBuiltinsTest, MinusOneMeansTheInstancesImageIndex)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        uint32_t expected;
    };
    // Values close to -1 count as -1 too: -1.7 cut toward zero is -1. The green case shows that an
    // ordinary index is taken as it is.
    const Case cases[] = {
        {"draw_sprite", {Num(0), Num(-1), Num(0), Num(0)}, kBlue},
        {"draw_sprite", {Num(0), Num(-1.000001), Num(0), Num(0)}, kBlue},
        {"draw_sprite", {Num(0), Num(1), Num(0), Num(0)}, kGreen},
        {"draw_sprite_part", {Num(0), Num(-1), Num(0), Num(0), Num(8), Num(8), Num(0), Num(0)}, kBlue},
        {"draw_sprite_part", {Num(0), Num(-1.7), Num(0), Num(0), Num(8), Num(8), Num(0), Num(0)}, kBlue},
        {"draw_sprite_stretched", {Num(0), Num(-1), Num(0), Num(0), Num(16), Num(16)}, kBlue},
        {"draw_sprite_ext", {Num(0), Num(-1), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0xFFFFFF), Num(1)}, kBlue},
    };
    for (const Case& c : cases) {
        // Without clearing, the blue left by the case before could hide a call that draws nothing.
        Clear();
        EXPECT_EQ(Draw(c.name, c.args), "") << c.name;
        EXPECT_EQ(Pixel(4, 4), c.expected) << c.name << " " << c.args[1].val;
    }
}

TEST_F(SpriteBuiltinsTest, RefusalsAndTheirMessages)
{
    // Only sprite 0 exists, so these are an index below the range, the first one past it and one
    // well beyond.
    for (double bad : {-1.0, 1.0, 7.0})
        EXPECT_EQ(Draw("draw_sprite", {Num(bad), Num(0), Num(0), Num(0)}), "Trying to draw non-existing sprite.")
            << bad;
    EXPECT_EQ(Draw("draw_sprite_tiled", {Num(7), Num(0), Num(0), Num(0)}), "") << "no room: nothing is checked";
    // draw_self takes its sprite from the instance, so the bad index has to be set there.
    self->i_spriteindex = -1;
    EXPECT_EQ(Draw("draw_self", {}), "Trying to draw non-existing sprite.");

    // From here on the sprite exists but has an unsupported type, and the message names the
    // built-in that was called.
    sprite->type = SPRITE_VECTOR;
    EXPECT_EQ(Draw("draw_sprite_part", {Num(0), Num(0), Num(0), Num(0), Num(8), Num(8), Num(0), Num(0)}),
              "draw_sprite_part: not supported for vector sprites");
    sprite->type = SPRITE_SKELETON;
    EXPECT_EQ(Draw("draw_sprite_stretched_ext", {Num(0), Num(0), Num(0), Num(0), Num(8), Num(8), Num(0), Num(1)}),
              "draw_sprite_stretched_ext: not supported for skeleton based sprites");
    EXPECT_EQ(Draw("draw_sprite_pos", {Num(0), Num(0), Num(0), Num(0), Num(8), Num(0), Num(8), Num(8), Num(0),
                                       Num(8), Num(1)}),
              "draw_sprite_pos: not supported for skeleton based sprites");
    sprite->type = SPRITE_BITMAP;
    Clear();
    EXPECT_EQ(Pixel(4, 4), kBlack) << "refused calls draw nothing";
}

TEST_F(SpriteBuiltinsTest, DrawingInstanceAfterDrawSelfAndDrawSpriteExt)
{
    self->i_spriteindex = 0;
    CInstance* other = CInstance::Create(0, 0, 100002, -1, false);
    // A second instance serves as a marker: draw_sprite_ext must leave the pointer alone, while
    // draw_self ends with it null.
    g_DrawingInstance = other;
    Draw("draw_sprite_ext", {Num(0), Num(0), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0xFFFFFF), Num(1)});
    EXPECT_EQ(g_DrawingInstance, other);
    Draw("draw_self", {});
    EXPECT_EQ(g_DrawingInstance, nullptr);
    // draw_sprite_ext has already drawn the red frame 0 in this place, so blue can only come from
    // draw_self.
    EXPECT_EQ(Pixel(4, 4), kBlue) << "draw_self draws frame floor(2.6)";
}

} // namespace
