#include <gtest/gtest.h>

#include <functional>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "asset/vector_data.h"
#include "asset/vector_draw.h"
#include "render/d3d_functions.h"
#include "render/render_state_manager.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"
#include "vector_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;

// A shape item of one group and one square sub-shape of `size` twips with
// its corner at the origin; `fill` writes the group's single fill style.
// Version 5 and above give the square outward fringe vectors on its four
// edges.
void SquareShape(VectorBlock& b, int32_t version, int32_t id, const std::function<void(VectorBlock&)>& fill,
                 float size = 200)
{
    b.Words({1, static_cast<uint32_t>(id), 0, 0, 0, 0}).U(1);
    b.Words({1, 0, 1});
    fill(b);
    b.Words({0, 0, static_cast<uint32_t>(-1), 4, 0, 2, 0, 0});
    if (version >= 5)
        b.Words({4, 4});
    if (version >= 6)
        b.Words({0, 0});
    b.Floats({0, 0, size, 0, size, size, 0, size});
    b.Words({0, 1, 2, 0, 2, 3});
    if (version >= 5) {
        b.Words({0, 1, 1, 2, 2, 3, 3, 0});
        b.Floats({-1, -1, 1, -1, 1, 1, -1, 1});
    }
}

auto Solid(uint32_t colour)
{
    return [colour](VectorBlock& b) { b.Words({1, colour}); };
}

// A frame object with a full colour transform (channels red, green, blue,
// alpha) and a translation in twips.
void ObjectWith(VectorBlock& b, int32_t item, const int32_t mult[4], const int32_t add[4], float tx = 0,
                float ty = 0)
{
    b.Words({1, static_cast<uint32_t>(item), 1, 0});
    for (int k : {2, 1, 0, 3})
        b.I(mult[k]);
    for (int k : {2, 1, 0, 3})
        b.I(add[k]);
    b.Floats({0, 0, 0, 0}).Matrix(1, 0, tx, 0, 1, ty);
}

class VectorDrawTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        RenderStateManager::SetRenderState(12, 1); // alpha blending
    }
    void TearDown() override
    {
        DeviceTest::TearDown();
        SWFAAEnabled = false;
        SWFAALevel = 1.0f;
        sprite.Clear();
        GR_Texture_FreeAll();
    }

    void Load(const VectorBlock& b)
    {
        sprite.vector_from_data = false;
        ASSERT_TRUE(VectorSprite_Load(sprite, b.bytes.data(), b.bytes.size(), 0, 0));
    }
    void Draw(int32_t image, float x, float y, float scale = 1, uint32_t colour = 0xFFFFFF, float alpha = 1)
    {
        VectorSprite_DrawFrame(sprite, image, 0, 0, x, y, scale, scale, 0, colour, alpha);
        BatchFlush();
    }
    static uint32_t Rgb(int32_t x, int32_t y) { return PixelAt(x, y) & 0xFFFFFF; }

    CSprite sprite;
};

TEST_F(VectorDrawTest, SolidFillsTakeTheDrawColourAndTheObjectsColourTransform)
{
    struct Case {
        const char* what;
        uint32_t fill;
        int32_t mult[4];
        int32_t add[4];
        uint32_t colour;
        float alpha;
        uint32_t expected; // 0xBBGGRR on black
    };
    const Case cases[] = {
        {"plain", kRed, {256, 256, 256, 256}, {}, 0xFFFFFF, 1.0f, 0x0000FF},
        {"alpha multiplier 128 halves the alpha", kRed, {256, 256, 256, 128}, {}, 0xFFFFFF, 1.0f, 0x00007F},
        {"offsets add after the multiplication and clamp", 0xFFFF0000u, {256, 256, 256, 256}, {300, 0, -50, 0},
         0xFFFFFF, 1.0f, 0xCD00FF},
        {"the draw colour multiplies", kRed, {256, 256, 256, 256}, {}, 0x00FF00, 1.0f, 0x000000},
        {"alpha above 1 is full", kRed, {256, 256, 256, 256}, {}, 0xFFFFFF, 1.5f, 0x0000FF},
        {"alpha below 0 draws nothing", kRed, {256, 256, 256, 256}, {}, 0xFFFFFF, -0.2f, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        VectorBlock b;
        b.Header(4).U(1);
        SquareShape(b, 4, 1, Solid(c.fill));
        b.Timeline(1, 0, 200, 0, 200).Frame(1);
        ObjectWith(b, 0, c.mult, c.add);
        sprite.Clear();
        Load(b);
        Draw(0, 10, 10, 2, c.colour, c.alpha);
        EXPECT_TRUE(NearColour(Rgb(20, 20), c.expected));
        EXPECT_EQ(Rgb(5, 20), 0u) << "nothing left of the square";
        EXPECT_EQ(Rgb(31, 20), 0u) << "nothing right of the square";
    }
}

TEST_F(VectorDrawTest, ImageIndicesWrapIntoTheFrames)
{
    VectorBlock b;
    b.Header(4).U(1);
    SquareShape(b, 4, 1, Solid(kRed));
    b.Timeline(3, 0, 200, 0, 200);
    for (int f = 0; f < 3; ++f)
        b.Frame(1).Object(0, 1, 0, 1, 400.0f * f); // frame f at x = 20 f pixels
    Load(b);
    struct Case {
        int32_t image;
        int32_t x; // left of the square drawn
    };
    for (const Case c : {Case{-1, 40}, Case{4, 20}, Case{0, 0}, Case{-5, 20}}) {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        Draw(c.image, 0, 10);
        for (int32_t x : {5, 25, 45})
            EXPECT_TRUE(NearColour(Rgb(x, 15), x / 20 == c.x / 20 ? 0x0000FFu : 0u)) << "image " << c.image << " x " << x;
    }
}

TEST_F(VectorDrawTest, ClipMasksLimitTheObjectsUpToTheirDepth)
{
    VectorBlock b;
    b.Header(4).U(2);
    SquareShape(b, 4, 1, Solid(kRed), 400);          // 20 pixels
    SquareShape(b, 4, 2, Solid(0xFF00FF00u), 200);   // 10 pixels: the mask shape
    b.Timeline(2, 0, 400, 0, 800);
    // Frame 0: a mask of clip depth 3, an object of depth 2 under it and one
    // of depth 4 placed lower, which the mask no longer clips.
    b.Frame(3).Object(1, 1, 3).Object(0, 2, 0).Object(0, 4, 0, 1, 0, 500);
    // Frame 1: two overlapping masks (x 0..10 and 5..15); the object after
    // both shows only where they meet.
    b.Frame(3).Object(1, 1, 5).Object(1, 2, 5, 1, 100, 0).Object(0, 3, 0);
    Load(b);

    RenderStateManager::SetRenderState(25, 0);
    const uint32_t colourWrite = RenderStateManager::GetRenderState(24);
    Draw(0, 0, 0);
    EXPECT_TRUE(NearColour(Rgb(5, 5), 0x0000FFu)) << "inside the mask";
    EXPECT_EQ(Rgb(15, 5), 0u) << "clipped by the mask; the mask itself draws no colour";
    EXPECT_TRUE(NearColour(Rgb(15, 30), 0x0000FFu)) << "deeper than the clip depth: not clipped";
    EXPECT_EQ(RenderStateManager::GetRenderState(25), 0u) << "stencil test put back";
    EXPECT_EQ(RenderStateManager::GetRenderState(24), colourWrite) << "colour writes put back";

    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
    Draw(1, 0, 0);
    EXPECT_EQ(Rgb(2, 5), 0u);
    EXPECT_TRUE(NearColour(Rgb(7, 5), 0x0000FFu)) << "where both masks cover";
    EXPECT_EQ(Rgb(12, 5), 0u);
    // The remaining masks are taken out of the stencil again: a later plain
    // draw with the stencil test on and reference 0 passes everywhere.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    RenderStateManager::SetRenderState(25, 1);
    RenderStateManager::SetRenderState(29, 3);
    RenderStateManager::SetRenderState(30, 0);
    QueueQuad(0, 0, 20, 20, 0xFFFFFFFFu);
    BatchFlush();
    RenderStateManager::SetRenderState(25, 0);
    RenderStateManager::SetRenderState(29, 8);
    EXPECT_EQ(Rgb(7, 5), 0xFFFFFFu);
}

TEST_F(VectorDrawTest, GradientAndBitmapFillsSampleTheirTextures)
{
    VectorBlock b;
    b.Header(4).U(3);
    // A bitmap of 2 x 1 pixels stored blue, green, red, alpha: blue, then red.
    b.Words({2, 9, 6, 2, 1}).Words({8, 0, 0}).Raw({0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF});
    // Linear red-to-blue gradient across a 20-pixel square: fill space is
    // -16384..16384 twips over the square's 0..400.
    SquareShape(b, 4, 1, [](VectorBlock& v) {
        v.Words({2, 0}).Matrix(81.92f, 0, -16384, 0, 81.92f, -16384);
        v.Words({2, 0, kRed, 255, 0xFFFF0000u});
    }, 400);
    // The bitmap stretched over a square: 200 twips per bitmap pixel, clamped.
    SquareShape(b, 4, 2, [](VectorBlock& v) { v.Words({3, 1, 9}).Matrix(0.005f, 0, 0, 0, 0.005f, 0); }, 400);
    b.Timeline(1, 0, 400, 0, 400).Frame(2).Object(1, 1, 0).Object(2, 2, 0, 1, 0, 500);
    Load(b);
    Draw(0, 0, 0);
    const uint32_t left = Rgb(1, 10), right = Rgb(18, 10);
    EXPECT_GT(left & 0xFF, 200u) << std::hex << left;
    EXPECT_LT(left >> 16, 40u) << std::hex << left;
    EXPECT_GT(right >> 16, 200u) << std::hex << right;
    EXPECT_LT(right & 0xFF, 40u) << std::hex << right;
    const uint32_t middle = Rgb(10, 10);
    EXPECT_TRUE(NearColour(middle, 0x7F007F, 24)) << std::hex << middle;

    const uint32_t first = Rgb(3, 35), second = Rgb(16, 35);
    EXPECT_GT(first >> 16, 200u) << "the first pixel is blue once swapped to RGBA: " << std::hex << first;
    EXPECT_LT(first & 0xFF, 40u);
    EXPECT_GT(second & 0xFF, 200u) << std::hex << second;
    EXPECT_LT(second >> 16, 40u);
}

TEST_F(VectorDrawTest, FillsOnTexturePagesSampleTheirEntrysRectangle)
{
    // An 8 x 8 page, green on its left half and blue on its right; the
    // sprite's one entry is the right half.
    std::vector<uint8_t> page(8 * 8 * 4);
    for (int i = 0; i < 64; ++i) {
        const bool right = i % 8 >= 4;
        page[i * 4 + 1] = right ? 0 : 255;
        page[i * 4 + 2] = right ? 255 : 0;
        page[i * 4 + 3] = 255;
    }
    const int32_t pageId = GR_Texture_Create(8, 8, page.data(), page.size());
    ASSERT_GE(pageId, 0);

    // Version 8: a bitmap item and a gradient both on page entry 0; the
    // gradient's own texture (red) must not be used.
    VectorBlock v;
    v.Header(8).U(3);
    v.Words({2, 3, 0, 4, 8, 0});
    SquareShape(v, 8, 1, [](VectorBlock& f) {
        f.Words({2, 0, 0}).Matrix(81.92f, 0, -16384, 0, 81.92f, -16384).Words({1, 0, kRed});
    }, 400);
    SquareShape(v, 8, 2, [](VectorBlock& f) { f.Words({3, 1, 3}).Matrix(0.01f, 0, 0, 0, 0.01f, 0); }, 400);
    v.Timeline(1, 0, 400, 0, 900).Frame(2).Object(1, 1, 0).Object(2, 2, 0, 1, 0, 500);

    // A data image: the SPRT payload, one vector record whose body lists the
    // entry, the block, then the entry.
    VectorBlock image;
    image.Words({1, 8});
    const size_t record = image.bytes.size();
    image.bytes.resize(record + 0x38, 0);
    image.Words({0xFFFFFFFFu, 1, 1});
    const size_t entryOffset = image.bytes.size() + 12 + v.bytes.size();
    image.Words({8, 1, static_cast<uint32_t>(entryOffset)});
    image.bytes.insert(image.bytes.end(), v.bytes.begin(), v.bytes.end());
    const int16_t entry[11] = {4, 0, 4, 8, 0, 0, 4, 8, 4, 8, static_cast<int16_t>(pageId)};
    image.bytes.resize(entryOffset + sizeof entry);
    std::memcpy(image.bytes.data() + entryOffset, entry, sizeof entry);
    const SpriteDataSource source{image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), false};
    std::string error;
    ASSERT_TRUE(SPRT_Load(source, 0, 8, &error)) << error;
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->texture_entries.size(), 1u);

    VectorSprite_DrawFrame(*s, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    BatchFlush();
    for (int32_t y : {5, 30}) {
        for (int32_t x : {2, 10, 17}) {
            const uint32_t pixel = Rgb(x, y);
            EXPECT_GT(pixel >> 16, 200u) << "blue of the entry at " << x << ", " << y << std::hex << ": " << pixel;
            EXPECT_LT((pixel >> 8) & 0xFF, 60u) << "not the page's other half at " << x << ", " << y;
            EXPECT_LT(pixel & 0xFF, 60u) << "not the gradient's own texture at " << x << ", " << y;
        }
    }
    Sprite_ResetTable();
}

TEST_F(VectorDrawTest, LargeFillsAreReservedInRunsAndOversizedOnesDropped)
{
    struct Case {
        uint32_t vertices, triangles;
        uint32_t reservations;
    };
    for (const Case c : {Case{3, 6000, 2}, Case{65536, 1, 1}, Case{65537, 1, 0}}) {
        VectorBlock b;
        b.Header(4).U(1);
        b.Words({1, 1, 0, 0, 0, 0}).U(1).Words({1, 1, 1}).Words({1, kRed}).U(0xFF00FF00u);
        b.Words({0, 0, 0, c.vertices, 0, c.triangles, 3, 1});
        for (uint32_t i = 0; i < c.vertices; ++i)
            b.Floats({static_cast<float>(i % 3 == 1 ? 200 : 0), static_cast<float>(i % 3 == 2 ? 200 : 0)});
        for (uint32_t t = 0; t < c.triangles; ++t)
            b.Words({0, 1, 2});
        b.Floats({0, 0, 200, 0, 0, 200}).Words({0, 1, 2}); // the stroke
        b.Timeline(1, 0, 200, 0, 200).Frame(1).Object(0, 1, 0);
        sprite.Clear();
        Load(b);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        const uint32_t before = g_BatchStats.reservations;
        Draw(0, 0, 0);
        // The stroke adds one reservation, except when the sub-shape is dropped.
        EXPECT_EQ(g_BatchStats.reservations - before, c.reservations + (c.reservations ? 1 : 0)) << c.vertices;
        EXPECT_TRUE(NearColour(Rgb(2, 2), c.reservations ? 0x00FF00u : 0u)) << "the stroke over the fill, " << c.vertices;
    }
}

TEST_F(VectorDrawTest, FringesWidenTheEdgeExceptOnMasksAndAtLevelZero)
{
    VectorBlock b;
    b.Header(5).U(1);
    SquareShape(b, 5, 1, Solid(kRed));
    b.Timeline(2, 0, 200, 0, 200);
    b.Frame(1).Object(0, 1, 0);
    b.Frame(2).Object(0, 1, 3).Object(0, 2, 0);
    Load(b);

    struct Case {
        bool enabled;
        float level;
        uint32_t reservations;
        bool outsideLit;
    };
    for (const Case c : {Case{false, 1, 1, false}, Case{true, 1, 2, true}, Case{true, 0, 2, false}}) {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 7);
        SWFAAEnabled = c.enabled;
        SWFAALevel = c.level;
        const uint32_t before = g_BatchStats.reservations;
        Draw(0, 10, 10);
        EXPECT_EQ(g_BatchStats.reservations - before, c.reservations) << c.enabled << " " << c.level;
        EXPECT_TRUE(NearColour(Rgb(15, 15), 0x0000FFu));
        EXPECT_EQ((Rgb(20, 15) & 0xFF) != 0, c.outsideLit) << "the pixel right of the edge, level " << c.level;
    }
    // Frame 1: the mask draws without fringes, the object it clips with them.
    SWFAAEnabled = true;
    const uint32_t before = g_BatchStats.reservations;
    Draw(1, 10, 10);
    EXPECT_EQ(g_BatchStats.reservations - before, 1u + 2u + 1u) << "mask, clipped object, mask taken out";
}

TEST_F(VectorDrawTest, TiledDrawingCoversTheRegionWithWholeColumns)
{
    VectorBlock b;
    b.Header(4).U(1);
    SquareShape(b, 4, 1, Solid(kRed));
    b.Timeline(1, 0, 600, 0, 200).Frame(1).Object(0, 1, 0);
    Load(b);
    ASSERT_EQ(sprite.width, 30);
    uint32_t before = g_BatchStats.reservations;
    VectorSprite_DrawTiled(sprite, 0, 7, 0, 1, 1, true, false, 0, 0, 100, 48, 0xFFFFFF, 1);
    BatchFlush();
    EXPECT_EQ(g_BatchStats.reservations - before, 5u) << "ceil(100 / 30) + 1 columns";
    // Copies sit at 7 + 30 k, the first one left of the region.
    EXPECT_TRUE(NearColour(Rgb(8, 2), 0x0000FFu));
    EXPECT_TRUE(NearColour(Rgb(38, 2), 0x0000FFu));
    EXPECT_EQ(Rgb(20, 2), 0u);
    before = g_BatchStats.reservations;
    VectorSprite_DrawTiled(sprite, 0, 7, 0, 0, 1, true, true, 0, 0, 100, 48, 0xFFFFFF, 1);
    EXPECT_EQ(g_BatchStats.reservations, before) << "a scale of 0 draws nothing";
}

} // namespace
