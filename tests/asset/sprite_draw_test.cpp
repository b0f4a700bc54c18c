/*
 * Draws sprites through each drawing form on the offscreen device and checks pixels, emitted
 * vertices, console text or hook calls. The usual path is to clear the target, draw, and read a
 * pixel, which flushes the batch first. Where nothing may be drawn, the tests compare vertex
 * counts instead, since a missing pixel could also mean a draw in the wrong place. The fixture
 * loads a sprite with four plain-coloured frames, so a colour tells which frame was used. Console,
 * camera, error and hook globals are shared with the drawing code and are reset after each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../core/capture_console.h"
#include "asset/sprite.h"
#include "render/d3d_functions.h"
#include "render/texture_draw.h"
#include "render/view_state.h"
#include "sprite_draw_fixture.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "value/script_object.h"

namespace {

// Sprite "sprite_four": 8 x 8 frames 0..3 coloured red, green, blue, white
// (columns of a 32 x 8 page).
class SpriteDrawTest : public SpriteDrawDevice {
protected:
    void SetUp() override
    {
        SpriteDrawDevice::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the code
        // below would go on to create textures for a skipped test.
        if (IsSkipped()) return;
        // x / 8 is 0 to 3 over the 32 columns, so the colour number equals the frame number.
        MakePage(32, 8, [](int32_t x, int32_t) {
            static const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
            return colours[x / 8];
        });
        sprite = LoadSprite("sprite_four", 8, 8, {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}, {24, 0, 8, 8}});
        ASSERT_NE(sprite, nullptr);
        previousConsole = OutputConsole;
        OutputConsole = &console;
    }
    void TearDown() override
    {
        // The capture console is a member of this fixture and dies with it, so the global must not
        // keep pointing to it.
        OutputConsole = previousConsole;
        g_PerspectiveCamera = false;
        RuntimeErrorsSuppressed = false;
        RuntimeErrorRaised = false;
        // A hook left in place would take over vector or skeleton drawing in later tests.
        SpriteVectorDrawFrame = nullptr;
        SpriteSkeletonDraw = nullptr;
        SpriteDrawDevice::TearDown();
    }

    CSprite* sprite = nullptr;
    CaptureConsole console;
    IDebugConsole* previousConsole = nullptr;
};

TEST_F(SpriteDrawTest, EachFormReducesItsFrameByItsOwnRule)
{
    struct Case {
        const char* what;
        std::function<void(CSprite&)> draw;
        uint32_t colour;
    };
    // Four frames are in play. Draw rounds down before wrapping: -0.5 becomes -1 and then 3.
    // DrawSimple cuts off the fraction first: -0.5 becomes 0, and -6.9 becomes -6, which wraps to
    // -6 + 8 = 2. The remaining forms take whole frames and only wrap, as 9 to 1.
    const Case cases[] = {
        {"Draw floors -0.5 to the last frame", [](CSprite& s) { s.Draw(-0.5f, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 1); }, kWhite},
        {"DrawSimple truncates -0.5 to frame 0", [](CSprite& s) { s.DrawSimple(-0.5f, 10, 10); }, kRed},
        {"Draw wraps 5.7 to frame 1", [](CSprite& s) { s.Draw(5.7f, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 1); }, kGreen},
        {"DrawSimple wraps -6.9 to frame 2", [](CSprite& s) { s.DrawSimple(-6.9f, 10, 10); }, kBlue},
        {"DrawStretched wraps -1 to the last frame",
         [](CSprite& s) { s.DrawStretched(-1, 10, 10, 8, 8, 0xFFFFFFFFu, 1); }, kWhite},
        {"DrawPart wraps 9 to frame 1",
         [](CSprite& s) { s.DrawPart(9, 0, 0, 8, 8, 10, 10, 1, 1, 0xFFFFFFFFu, 1); }, kGreen},
        {"DrawGeneral wraps -2 to frame 2",
         [](CSprite& s) { s.DrawGeneral(-2, 0, 0, 8, 8, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1); },
         kBlue},
        {"DrawPos wraps 4 to frame 0", [](CSprite& s) { s.DrawPos(4, 10, 10, 18, 10, 18, 18, 10, 18, 1); }, kRed},
    };
    // Each form places its frame at 10 to 18 in both directions, so the same pixel serves for all
    // of them.
    for (const Case& c : cases) {
        Clear();
        c.draw(*sprite);
        EXPECT_TRUE(NearColour(Pixel(13, 13), c.colour)) << c.what;
    }
    // Wrapped frames count as valid and report nothing.
    EXPECT_EQ(console.text, "");
}

TEST_F(SpriteDrawTest, OriginScaleAndColourPlaceTheFrame)
{
    sprite->xoffset = 4;
    sprite->yoffset = 4;
    Clear();
    // The origin is scaled along with the frame: the left edge is 20 - 4 * 2 = 12 and the right
    // edge 12 + 16 = 28. Pixels 13 and 27 are inside, 11 and 29 outside.
    sprite->Draw(0, 20, 20, 2, 2, 0, 0xFFFFFFu, 1);
    EXPECT_TRUE(NearColour(Pixel(13, 13), kRed));
    EXPECT_TRUE(NearColour(Pixel(27, 27), kRed));
    EXPECT_EQ(Pixel(11, 20), kBlack);
    EXPECT_EQ(Pixel(29, 20), kBlack);

    Clear();
    // Frame 3 is white, so multiplying it by the colour shows the colour itself.
    sprite->Draw(3, 20, 20, 1, 1, 0, 0x00FF00u, 1);
    EXPECT_TRUE(NearColour(Pixel(20, 20), kGreen)) << "white frame tinted by the colour";

    Clear();
    sprite->DrawSimple(1, 20, 20);
    // The frame covers 16 to 23, so 16 is its first pixel and 24 the first one past it.
    EXPECT_TRUE(NearColour(Pixel(16, 16), kGreen)) << "natural size with the origin subtracted";
    EXPECT_EQ(Pixel(24, 24), kBlack);

    Clear();
    sprite->DrawStretched(2, 30, 10, 16, 4, 0xFFFFFFFFu, 1);
    // The target covers columns 30 to 45 and rows 10 to 13. This is its last pixel, which would be
    // background if the origin of 4 were subtracted.
    EXPECT_TRUE(NearColour(Pixel(45, 13), kBlue)) << "stretched from the top-left, origin ignored";
    EXPECT_EQ(Pixel(45, 15), kBlack);
}

TEST_F(SpriteDrawTest, NothingIsDrawnWhereTheRulesSayNothing)
{
    const int32_t before = Batch_VertexCount();
    sprite->DrawStretched(0, 10, 10, 0, 8, 0xFFFFFFFFu, 1);
    sprite->DrawStretched(0, 10, 10, 8, -1, 0xFFFFFFFFu, 1);
    // Any held object stands for the sequence; the test keeps it pinned.
    sprite->sequence = std::shared_ptr<ScriptObject>(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT),
                                                     RemoveFromObjectContainer);
    // Pairs with the deleter given above, which takes the object out of the container again when
    // the pointer is reset.
    AddToObjectContainer(sprite->sequence.get());
    // While a sequence is set, negative frames draw nothing instead of wrapping to the last frames
    // as in the test above.
    sprite->Draw(-1, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 1);
    sprite->DrawSimple(-0.5f, 10, 10);
    sprite->DrawPart(-1, 0, 0, 8, 8, 10, 10, 1, 1, 0xFFFFFFFFu, 1);
    // Each condition is undone before the next one is set up, so that only one reason at a time
    // can stop a draw.
    sprite->sequence.reset();
    // The stretched form gets its scale by dividing the target size by the frame size, and a width
    // of 0 gives no such scale.
    sprite->width = 0;
    sprite->DrawStretched(0, 10, 10, 8, 8, 0xFFFFFFFFu, 1);
    sprite->width = 8;
    sprite->num_subimages = 0;
    sprite->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 1);
    sprite->num_subimages = 4;
    // The part, general and four-corner forms work on bitmaps only, and for a vector sprite they
    // do nothing.
    sprite->type = SPRITE_VECTOR;
    sprite->DrawPart(0, 0, 0, 8, 8, 10, 10, 1, 1, 0xFFFFFFFFu, 1);
    sprite->DrawGeneral(0, 0, 0, 8, 8, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1);
    sprite->DrawPos(0, 10, 10, 18, 10, 18, 18, 10, 18, 1);
    EXPECT_EQ(Batch_VertexCount(), before);
    // All of these cases are ordinary, not failures, so none may write an error.
    EXPECT_EQ(console.text, "");
}

TEST_F(SpriteDrawTest, FailedFramesAreReportedWithTheirOperationNumber)
{
    // Frame 0 has no page entry; frame 1 names a texture that does not exist.
    Sprite_ResetTable();
    // The old image still holds the chunk of the four-colour sprite. The broken chunk starts from
    // an empty one, and the sprite pointer is taken anew because the table was reset.
    image = FontImage();
    sprite = LoadSprite("sprite_broken", 8, 8, {{0, 0, 0, 0}, {0, 0, 8, 8, 0, 0, 999}});
    ASSERT_NE(sprite, nullptr);
    // The number in a message tells the form and, for DrawStretched, the cause: 11 for a frame
    // without an entry, 10 for a texture that does not exist. Draw gives no number, DrawSimple
    // gives 7, DrawTiled 16 and DrawPos 5. The calls follow the order of the expected lines.
    sprite->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 1);
    sprite->DrawSimple(1, 10, 10);
    sprite->DrawStretched(0, 10, 10, 8, 8, 0xFFFFFFFFu, 1);
    sprite->DrawStretched(1, 10, 10, 8, 8, 0xFFFFFFFFu, 1);
    sprite->DrawTiled(1, 0, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFFFFu, 1);
    sprite->DrawPos(0, 10, 10, 18, 10, 18, 18, 10, 18, 1);
    EXPECT_EQ(console.text,
              "Error attempting to draw sprite sprite_broken\n"
              "Error attempting to draw sprite (7) sprite_broken\n"
              "Error attempting to draw sprite (11) sprite_broken\n"
              "Error attempting to draw sprite (10) sprite_broken\n"
              "Error attempting to draw sprite (16) sprite_broken\n"
              "Error attempting to draw sprite (5) sprite_broken\n");
}

TEST_F(SpriteDrawTest, BitmapOnlyFormsRefuseAnEnabledNineSlice)
{
    sprite->has_nineslice = true;
    sprite->nineslice.enabled = true;
    // Lets the test carry on after an error and read RuntimeErrorRaised instead.
    RuntimeErrorsSuppressed = true;
    const std::pair<const char*, std::function<void(CSprite&)>> refused[] = {
        {"DrawPos", [](CSprite& s) { s.DrawPos(0, 10, 10, 18, 10, 18, 18, 10, 18, 1); }},
        {"DrawPart", [](CSprite& s) { s.DrawPart(0, 0, 0, 8, 8, 10, 10, 1, 1, 0xFFFFFFFFu, 1); }},
        {"DrawGeneral",
         [](CSprite& s) { s.DrawGeneral(0, 0, 0, 8, 8, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1); }},
        {"DrawTiled", [](CSprite& s) { s.DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFFFFu, 1); }},
    };
    const int32_t before = Batch_VertexCount();
    for (const auto& [name, draw] : refused) {
        // Cleared before each form, so that the refusal of one cannot pass for that of the next.
        RuntimeErrorRaised = false;
        draw(*sprite);
        EXPECT_TRUE(RuntimeErrorRaised) << name;
    }
    EXPECT_EQ(Batch_VertexCount(), before);
    RuntimeErrorRaised = false;
    Clear();
    sprite->Draw(1, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 1);
    EXPECT_FALSE(RuntimeErrorRaised);
    EXPECT_TRUE(NearColour(Pixel(13, 13), kGreen)) << "Draw goes through the nine-slice";
}

TEST_F(SpriteDrawTest, VectorAndSkeletonSpritesGoThroughTheirHooks)
{
    struct Call {
        int calls = 0;
        float frame = 0, xorigin = 0, xscale = 0;
        SkeletonFrameRule rule = SkeletonFrameRule::Unchanged;
    };
    // The hook lambdas capture nothing, so the record has to be static for them to reach it. Being
    // static it outlives the test, hence the reset on the next line.
    static Call call;
    call = Call{};
    SpriteVectorDrawFrame = [](CSprite&, int32_t frame, float xorigin, float, float, float, float xscale, float, float,
                               uint32_t, float) {
        ++call.calls;
        call.frame = static_cast<float>(frame);
        call.xorigin = xorigin;
        call.xscale = xscale;
    };
    SpriteSkeletonDraw = [](CSprite&, SkeletonFrameRule rule, float frame, float, float, float, float, float, uint32_t,
                            float) {
        ++call.calls;
        call.rule = rule;
        call.frame = frame;
    };
    sprite->type = SPRITE_VECTOR;
    sprite->xoffset = 3;
    // The vector hook gets a frame that is already reduced: -0.5 rounds down to -1 and wraps to 3.
    // The sprite's own origin is passed on with it.
    sprite->Draw(-0.5f, 10, 10, 2, 2, 0, 0xFFFFFFFFu, 1);
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.frame, 3);
    EXPECT_EQ(call.xorigin, 3);
    sprite->DrawStretched(1, 10, 10, 32, 8, 0xFFFFFFFFu, 1);
    EXPECT_EQ(call.calls, 2);
    EXPECT_EQ(call.xorigin, 0) << "stretched vector frames have no origin";
    // The scale is the target width over the frame width, 32 / 8 = 4.
    EXPECT_EQ(call.xscale, 4);

    sprite->type = SPRITE_SKELETON;
    sprite->num_subimages = SKELETON_FRAME_COUNT;
    // Unlike a vector sprite, a skeleton gets its frame as the caller gave it, with sign and
    // fraction. The rule passed beside it tells the hook how to treat that number, and it differs
    // between DrawSimple and Draw.
    sprite->DrawSimple(-7.25f, 10, 10);
    EXPECT_EQ(call.calls, 3);
    EXPECT_EQ(call.frame, -7.25f) << "DrawSimple hands the frame on unchanged";
    EXPECT_EQ(call.rule, SkeletonFrameRule::Unchanged);
    sprite->Draw(12.5f, 10, 10, 1, 1, 0, 0xFFFFFFFFu, 1);
    EXPECT_EQ(call.rule, SkeletonFrameRule::DrawingInstance);
    EXPECT_EQ(call.frame, 12.5f);
    sprite->DrawStretched(0, 10, 10, 8, 8, 0xFFFFFFFFu, 1);
    sprite->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFFFFu, 1);
    // Two vector calls and two skeleton calls make 4; the stretched and tiled draws add none.
    EXPECT_EQ(call.calls, 4) << "the bitmap forms draw nothing for skeletons";
    EXPECT_EQ(g_DrawingInstance, nullptr);
}

TEST_F(SpriteDrawTest, OnlyNonOrthographicCamerasCullAgainstTheFrustum)
{
    // The culling test uses a sphere around the sprite. With the origin at a corner of the 8 x 8
    // frame, the farthest corner is about 11.3 away.
    sprite->ComputeRadius();
    const int32_t before = Batch_VertexCount();
    sprite->Draw(0, 500, 500, 1, 1, 0, 0xFFFFFFFFu, 1);
    // One frame is two triangles, 6 vertices, and they are counted even though the position is far
    // off the target.
    EXPECT_EQ(Batch_VertexCount(), before + 6) << "the default 2D view hands every sprite on";

    g_PerspectiveCamera = true;
    g_FrustumStale = true;
    // The three positions lie beyond different sides of the view, and each goes through another
    // form, so each form must do its own culling.
    sprite->Draw(0, 500, 500, 1, 1, 0, 0xFFFFFFFFu, 1);
    sprite->DrawSimple(0, -300, 20);
    sprite->DrawGeneral(0, 0, 0, 8, 8, 20, 900, 1, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1);
    EXPECT_EQ(Batch_VertexCount(), before + 6) << "outside the frustum";
    // The frame itself covers only 68 to 76, but its sphere reaches left to about 57. The sphere
    // decides, so a sprite near the border may be drawn without showing a pixel.
    sprite->Draw(0, 68, 20, 1, 1, 0, 0xFFFFFFFFu, 1);
    EXPECT_EQ(Batch_VertexCount(), before + 12) << "a sphere reaching into the view is drawn";
}

} // namespace
