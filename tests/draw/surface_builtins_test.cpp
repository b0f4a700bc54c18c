/*
 * Creates surfaces through the script built-ins, fills them by drawing into them, and reads pixels
 * back from the surface or the screen. The other tests cover error texts, silent refusals and the
 * global texture scale. Surfaces made through Make are recorded and freed at the end, which works
 * only once none of them is still a render target.
 */
#include <gtest/gtest.h>

#include "builtin_calls.h"
#include "render/image_decode.h"
#include "render/surface.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"

namespace {

class SurfaceBuiltinsTest : public DeviceTest {
protected:
    // Targets are popped first because surface_free refuses a surface that is on the stack, as one
    // would be if a test stopped early.
    void TearDown() override
    {
        while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
        for (double id : made_) b.Call("surface_free", {Num(id)});
        DeviceTest::TearDown();
    }
    // Filling means making the surface the target, clearing it and restoring the old target. The
    // id is recorded before these steps, so it is freed even if one of them fails.
    double Make(int w, int h, int colour)
    {
        const double id = b.Real("surface_create", {Num(w), Num(h)});
        made_.push_back(id);
        EXPECT_EQ(b.Real("surface_set_target", {Num(id)}), 1);
        b.Call("draw_clear", {Num(colour)});
        EXPECT_EQ(b.Real("surface_reset_target", {}), 1);
        return id;
    }
    BuiltinCalls b;
    std::vector<double> made_;
};

TEST_F(SurfaceBuiltinsTest, PixelsOfASurfaceDrawnCopiedAndOnScreen)
{
    const double red = Make(16, 16, 0x0000FF);
    // Red is the low byte of a colour, so plain getpixel gives 255; the ext form adds the alpha in
    // the top byte.
    EXPECT_EQ(b.Real("surface_getpixel", {Num(red), Num(3), Num(3)}), 255);
    EXPECT_EQ(b.Real("surface_getpixel_ext", {Num(red), Num(3), Num(3)}), 0xFF0000FFu);
    EXPECT_EQ(b.Real("surface_get_width", {Num(red)}), 16);

    const double blue = Make(32, 32, 0xFF0000);
    // The 16 x 16 copy covers 8 to 23 in both directions, so 10, 10 turns red and 2, 2 stays blue.
    b.Call("surface_copy", {Num(blue), Num(8), Num(8), Num(red)});
    EXPECT_EQ(b.Real("surface_getpixel", {Num(blue), Num(10), Num(10)}), 255);
    EXPECT_EQ(b.Real("surface_getpixel", {Num(blue), Num(2), Num(2)}), 0xFF0000);

    // Drawn over 20 to 35, so x 25 is inside and x 40 still shows the background.
    b.Call("draw_surface", {Num(red), Num(20), Num(20)});
    BatchFlush();
    EXPECT_EQ(PixelAt(25, 25), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(40, 25), 0xFF000000u);
}

TEST_F(SurfaceBuiltinsTest, ErrorsAndRefusals)
{
    const double id = Make(8, 8, 0);
    EXPECT_EQ(b.ErrorOf("surface_create", {Num(0), Num(8)}),
              "Can't create a surface with either a width or height with a value less than or equal to zero");
    // A surface that exists is used here, so the refusal can only be about the size; the next call
    // checks the missing surface.
    EXPECT_EQ(b.ErrorOf("surface_resize", {Num(id), Num(8193), Num(8)}), "Invalid surface dimensions");
    EXPECT_EQ(b.ErrorOf("surface_resize", {Num(9999), Num(8), Num(8)}), "Surface does not exist");
    // The surface is resized under its old id, and the new height is read through it.
    EXPECT_EQ(b.Real("surface_resize", {Num(id), Num(12), Num(10)}), 1);
    EXPECT_EQ(b.Real("surface_get_height", {Num(id)}), 10);
    EXPECT_EQ(b.ErrorOf("surface_getpixel", {Num(9999), Num(0), Num(0)}), "Trying to use non-existing surface.");

    // The refusal to free below depends on the surface being the target, so the test stops here if
    // that fails.
    ASSERT_EQ(b.Real("surface_set_target", {Num(id)}), 1);
    EXPECT_EQ(b.Real("surface_get_target", {}), id);
    EXPECT_EQ(b.ErrorOf("surface_free", {Num(id)}),
              "Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
              "surface stack.");
    EXPECT_EQ(b.Real("surface_exists", {Num(id)}), 1);
    b.Call("surface_reset_target", {});
    // Freeing an id that names no surface is silently accepted.
    EXPECT_EQ(b.ErrorOf("surface_free", {Num(-1)}), "");
    EXPECT_EQ(b.ErrorOf("surface_free", {Num(9999)}), "");
    // Target slots outside the valid range answer -1 and raise no error.
    EXPECT_EQ(b.Real("surface_get_target_ext", {Num(4)}), -1);
    EXPECT_EQ(b.Real("surface_get_target_ext", {Num(-1)}), -1);
    EXPECT_EQ(b.ErrorOf("draw_surface_tiled", {Num(9999), Num(0), Num(0)}), "") << "no room: nothing at all";
}

TEST_F(SurfaceBuiltinsTest, TextureValuesAndScale)
{
    // A missing surface gives a pointer of value -1, neither null nor an error, and
    // texture_get_uvs answers it with the whole texture.
    const RValue missing = b.Call("surface_get_texture", {Num(9999)});
    EXPECT_EQ(KindOf(missing), VALUE_PTR);
    EXPECT_EQ(reinterpret_cast<intptr_t>(missing.ptr), -1);
    EXPECT_EQ(b.Values(b.Call("texture_get_uvs", {missing})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));

    // 3 is no power of two, 0 is not positive, and -4 fails by its sign alone.
    for (double bad : {3.0, 0.0, -4.0})
        EXPECT_EQ(b.ErrorOf("texture_global_scale", {Num(bad)}),
                  "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    EXPECT_EQ(g_TextureScale, 1);
    b.Call("texture_global_scale", {Num(8)});
    EXPECT_EQ(g_TextureScale, 8);
    // The scale is global, so it goes back to 1 for later tests.
    b.Call("texture_global_scale", {Num(1)});
}

} // namespace
