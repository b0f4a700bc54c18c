// Sprites made from and grown by regions of a surface, on the offscreen device.
#include <gtest/gtest.h>

#include "../room/builtin_call.h"
#include "asset/sprite_table.h"
#include "render/d3d_functions.h"
#include "render/surface.h"
#include "render/texture_table.h"
#include "render_fixture.h"
#include "resource/resource_registrar.h"

namespace {

class SpriteSurfaceBuiltins : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ClearBuiltinFunctions();
        RegisterResourceFunctions();
    }
    void TearDown() override
    {
        // The sprites are released while the device still exists, since the base teardown comes
        // after.
        Sprite_ResetTable();
        DeviceTest::TearDown();
    }
    // A w x h surface cleared to a colour (0xAABBGGRR).
    int32_t FilledSurface(int32_t w, int32_t h, uint32_t colour)
    {
        // The clear acts on the current target, so the surface has to be bound before it and
        // unbound after it. The caller owns the returned surface and frees it.
        const int32_t id = GR_Surface_Create(w, h, -1);
        EXPECT_TRUE(GR_Surface_SetTarget(0, id));
        GR_D3D_Clear(colour, 1.0f, 0, 1);
        GR_Surface_ResetTarget();
        return id;
    }
};

// Packs the bytes with red lowest, the same order as the clear colour, so both can be compared
// with one constant: 255, 0, 0, 255 becomes 0xFF0000FF. Alpha is widened before the shift because
// 255 << 24 does not fit a signed int. The frame and position must be in range.
uint32_t PixelOf(const CSprite& s, size_t frame, int32_t x, int32_t y)
{
    const uint8_t* p = &s.bitmaps[frame][(static_cast<size_t>(y) * s.width + x) * 4];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST_F(SpriteSurfaceBuiltins, CreateAndAddFramesFromSurfaceRegions)
{
    if (!RenderTest_HasDevice()) GTEST_SKIP();
    const int32_t red = FilledSurface(4, 2, 0xFF0000FFu);
    const int32_t green = FilledSurface(2, 2, 0xFF00FF00u);

    const double index = Call("sprite_create_from_surface",
                              {Num(red), Num(0), Num(0), Num(4), Num(2), Num(0), Num(0), Num(1), Num(1)})
                             .Real();
    const CSprite* s = Sprite_Get(static_cast<int32_t>(index));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, ("__newsprite" + std::to_string(static_cast<int>(index))).c_str());
    EXPECT_EQ(s->width, 4);
    EXPECT_EQ(s->height, 2);
    EXPECT_EQ(s->xoffset, 1);
    ASSERT_EQ(s->bitmaps.size(), 1u);
    // The last pixel of the 4 x 2 frame, so the region was read to its far corner.
    EXPECT_EQ(PixelOf(*s, 0, 3, 1), 0xFF0000FFu);

    Call("sprite_add_from_surface", {Num(index), Num(green), Num(0), Num(0), Num(2), Num(2), Num(0), Num(0)});
    ASSERT_EQ(s->bitmaps.size(), 2u);
    EXPECT_EQ(s->num_subimages, 2);
    EXPECT_EQ(s->width, 4) << "the added frame is stretched to the sprite's size";
    // Column 3 lies outside the 2 x 2 source, so it can only be green if the frame was stretched.
    EXPECT_EQ(PixelOf(*s, 1, 3, 1), 0xFF00FF00u);

    // A region that cannot be read leaves a new empty sprite.
    const double empty = Call("sprite_create_from_surface",
                              {Num(9999), Num(0), Num(0), Num(4), Num(2), Num(0), Num(0), Num(0), Num(0)})
                             .Real();
    // The call still hands out a valid index, so a caller has to look at the frame count to notice
    // that nothing was read.
    ASSERT_NE(Sprite_Get(static_cast<int32_t>(empty)), nullptr);
    EXPECT_EQ(Sprite_Get(static_cast<int32_t>(empty))->num_subimages, 0);
    GR_Surface_Free(red, true);
    GR_Surface_Free(green, true);
}

} // namespace
