/*
 * Draws nine-sliced sprites and compares single pixels of the result, covering border sizes,
 * narrow and mirrored targets, the centre's tile modes, trimmed frames and tinting. A test paints
 * a small texture page, loads a sprite from it with the slice already enabled, clears the target,
 * draws and then probes pixels. Source columns have distinct colours, so a probe tells which part
 * of the sprite landed there. Modes are switched on the same loaded sprite, with a Clear before
 * each draw so that no earlier pixels remain.
 */
#include <gtest/gtest.h>

#include <vector>

#include "asset/nine_slice.h"
#include "asset/sprite.h"
#include "sprite_draw_fixture.h"

namespace {

// A target pixel and the colour expected there, compared with the tolerance of NearColour.
struct Probe {
    int32_t x, y;
    uint32_t colour;
};

// A 16 x 16 single-frame sprite with a nine-slice of borders 4.
class NineSliceTest : public SpriteDrawDevice {
protected:
    // Left and right borders are fixed at 4, while top and bottom are chosen by the test. Returns
    // null when loading fails, so callers assert on the result before using it.
    CSprite* Load(const std::vector<PageFrame>& frames, int32_t top, int32_t bottom)
    {
        CSprite* s = LoadSprite("sprite_panel", 16, 16, frames);
        if (!s) return nullptr;
        s->has_nineslice = true;
        s->nineslice.enabled = true;
        s->nineslice.left = 4;
        s->nineslice.right = 4;
        s->nineslice.top = top;
        s->nineslice.bottom = bottom;
        return s;
    }
    // Columns: red border, blue and cyan halves of the centre, yellow border.
    CSprite* LoadColumns()
    {
        MakePage(16, 16, [](int32_t x, int32_t) { return x < 4 ? kRed : x < 8 ? kBlue : x < 12 ? kCyan : kYellow; });
        // With no top or bottom border the slices vary along x alone, and one row of probes is
        // enough.
        return Load({{0, 0, 16, 16}}, 0, 0);
    }
    void ExpectPixels(const std::vector<Probe>& probes, const char* what)
    {
        for (const Probe& p : probes)
            EXPECT_TRUE(NearColour(Pixel(p.x, p.y), p.colour)) << what << " at (" << p.x << ", " << p.y << ")";
    }
};

TEST_F(NineSliceTest, CornersKeepTheirSizeWhileEdgesAndCentreStretch)
{
    MakePage(16, 16, [](int32_t x, int32_t y) {
        const bool midX = x >= 4 && x < 12, midY = y >= 4 && y < 12;
        return midX && midY ? kBlue : (midX || midY) ? kGreen : kRed;
    });
    CSprite* s = Load({{0, 0, 16, 16}}, 4, 4);
    ASSERT_NE(s, nullptr);
    Clear();
    // The scales turn 16 x 16 into 40 x 30, so the centre spans x 4 to 36 and y 4 to 26. The probe
    // at (5, 1) tells slicing from plain scaling, which would show source column 2 there, still
    // red.
    s->Draw(0, 0, 0, 40.0f / 16, 30.0f / 16, 0, 0xFFFFFFFFu, 1);
    ExpectPixels({{1, 1, kRed}, {3, 3, kRed}, {5, 1, kGreen}, {36, 3, kRed}, {38, 28, kRed}, {1, 27, kRed},
                  {20, 1, kGreen}, {20, 28, kGreen}, {1, 15, kGreen}, {38, 15, kGreen}, {20, 15, kBlue},
                  {41, 15, kBlack}, {20, 31, kBlack}},
                 "40 x 30");
}

TEST_F(NineSliceTest, NarrowTargetsCutTheFarBorderFirst)
{
    CSprite* s = LoadColumns();
    ASSERT_NE(s, nullptr);
    struct Case {
        float width;
        std::vector<Probe> probes;
    };
    // The left border is served first and the right one gets what remains: width 6 gives 4 red and
    // 2 yellow, width 3 gives 3 red and no yellow. Width 8 holds both borders exactly, with no
    // centre.
    const Case cases[] = {
        {6, {{10, 12, kRed}, {13, 12, kRed}, {14, 12, kYellow}, {15, 12, kYellow}, {16, 12, kBlack}}},
        {3, {{10, 12, kRed}, {12, 12, kRed}, {13, 12, kBlack}}},
        {8, {{13, 12, kRed}, {14, 12, kYellow}, {17, 12, kYellow}, {18, 12, kBlack}}},
    };
    for (const Case& c : cases) {
        Clear();
        s->DrawStretched(0, 10, 10, c.width, 8, 0xFFFFFFFFu, 1);
        ExpectPixels(c.probes, "narrow");
    }
}

TEST_F(NineSliceTest, NegativeWidthMirrorsAboutTheOrigin)
{
    CSprite* s = LoadColumns();
    ASSERT_NE(s, nullptr);
    // Puts the origin on the sprite's left edge, so the mirrored sprite covers x 10 to 50 with its
    // red border next to the origin.
    s->xoffset = 0;
    Clear();
    s->Draw(0, 50, 10, -40.0f / 16, 1, 0, 0xFFFFFFFFu, 1);
    ExpectPixels({{48, 12, kRed}, {11, 12, kYellow}, {9, 12, kBlack}, {51, 12, kBlack}}, "mirrored");
    s->nineslice.tileModes[4] = 1;
    Clear();
    s->Draw(0, 50, 10, -40.0f / 16, 1, 0, 0xFFFFFFFFu, 1);
    // Tiles are mirrored too and run leftwards from the red border: blue from 46 down to 42, then
    // cyan down to 38.
    ExpectPixels({{48, 12, kRed}, {44, 12, kBlue}, {40, 12, kCyan}, {11, 12, kYellow}, {9, 12, kBlack}},
                 "mirrored tiles");
}

// One sprite drawn with one mode after another: the kept geometry must
// follow every change of mode and of size.
TEST_F(NineSliceTest, CentreTileModesAndTheirKeptGeometry)
{
    CSprite* s = LoadColumns();
    ASSERT_NE(s, nullptr);
    struct Case {
        int32_t mode;
        float width;
        std::vector<Probe> probes;
    };
    // The centre is 8 source pixels wide and gets 20 at width 28. Mode 1 repeats it and cuts the
    // last tile after its blue half, mode 2 flips each second tile, modes 3 and 7 draw it once and
    // leave the rest empty, mode 4 leaves it out, and mode 0 stretches it with the colours meeting
    // at x 14. The row of width 20 repeats mode 1 with a 12 pixel centre.
    const Case cases[] = {
        {1, 28, {{5, 1, kBlue}, {9, 1, kCyan}, {13, 1, kBlue}, {17, 1, kCyan}, {21, 1, kBlue}, {23, 1, kBlue},
                 {25, 1, kYellow}, {28, 1, kBlack}}},
        {2, 28, {{5, 1, kBlue}, {9, 1, kCyan}, {13, 1, kCyan}, {17, 1, kBlue}, {21, 1, kBlue}, {25, 1, kYellow}}},
        {3, 28, {{5, 1, kBlue}, {9, 1, kCyan}, {13, 1, kBlack}, {21, 1, kBlack}, {25, 1, kYellow}}},
        {4, 28, {{1, 1, kRed}, {5, 1, kBlack}, {13, 1, kBlack}, {25, 1, kYellow}}},
        {7, 28, {{9, 1, kCyan}, {13, 1, kBlack}}},
        {1, 20, {{5, 1, kBlue}, {13, 1, kBlue}, {15, 1, kBlue}, {17, 1, kYellow}}},
        {0, 28, {{5, 1, kBlue}, {11, 1, kBlue}, {17, 1, kCyan}, {25, 1, kYellow}}},
    };
    for (const Case& c : cases) {
        s->nineslice.tileModes[4] = c.mode;
        Clear();
        s->DrawStretched(0, 0, 0, c.width, 4, 0xFFFFFFFFu, 1);
        ExpectPixels(c.probes, ("mode " + std::to_string(c.mode)).c_str());
    }
}

// A frame whose stored part starts 2 pixels in and ends 2 pixels early:
// both paths leave the trimmed margins empty and keep the borders in place.
TEST_F(NineSliceTest, TrimmedFramesDrawOnlyTheirStoredPart)
{
    // The page holds sprite columns 2 to 13, so its 2 red columns are what remains of the left
    // border. Drawn at its own width of 16 from x 10, red falls on 12 and 13, and 10, 11, 24 and
    // 25 stay empty.
    MakePage(12, 16, [](int32_t x, int32_t) { return x < 2 ? kRed : x < 10 ? kBlue : kYellow; });
    CSprite* s = Load({{0, 0, 12, 16, 2, 0}}, 0, 0);
    ASSERT_NE(s, nullptr);
    for (int32_t mode : {0, 1}) {
        s->nineslice.tileModes[4] = mode;
        Clear();
        s->DrawStretched(0, 10, 10, 16, 8, 0xFFFFFFFFu, 1);
        ExpectPixels({{11, 12, kBlack}, {12, 12, kRed}, {13, 12, kRed}, {14, 12, kBlue}, {21, 12, kBlue},
                      {22, 12, kYellow}, {23, 12, kYellow}, {24, 12, kBlack}},
                     mode ? "tiled" : "stretched");
    }
}

TEST_F(NineSliceTest, ColourAndAlphaTintEveryVertex)
{
    CSprite* s = LoadColumns();
    ASSERT_NE(s, nullptr);
    for (int32_t mode : {0, 1}) {
        s->nineslice.tileModes[4] = mode;
        Clear();
        // The tint multiplies channel by channel: red has no green and turns black, while the cyan
        // at 17 and the yellow at 25 keep their green part.
        NineSlice_Draw(*s, 0, 0, 28, 4, 0, 0x00FF00u, 1.0f, 4, true);
        ExpectPixels({{1, 1, kBlack}, {17, 1, kGreen}, {25, 1, kGreen}}, "tinted");
        Clear();
        NineSlice_Draw(*s, 0, 0, 28, 4, 0, 0xFFFFFFFFu, 0.5f, 0, true);
        // With blending off the pixel is stored with its own alpha instead of being mixed into the
        // background: half of 255 is 0x7F over unchanged cyan. Probe 17 is cyan in both modes.
        ExpectPixels({{17, 1, 0x7FFFFF00u}}, "half alpha, blending off");
    }
}

} // namespace
