/*
 * Checks the device's global state through the shared device fixture: the screen size and its
 * limit, the white texture, the time recorded for a frame that isn't presented, and clears read
 * back as pixels.
 */
#include <gtest/gtest.h>

#include "render/d3d_functions.h"
#include "render/draw_state.h"
#include "render/graphics_device.h"
#include "render/texture_table.h"
#include "render/view_state.h"
#include "render_fixture.h"

namespace {

using StartupTest = DeviceTest;

TEST_F(StartupTest, TheScreenSizeIsBoundByTheLimitAndAnUnchangedSizeChangesNothing)
{
    int32_t w = 0, h = 0;
    GR_GetScreenSize(&w, &h);
    EXPECT_EQ(w, kScreenWidth) << "the window fits: the limit is its size";

    GR_D3D_SetScreenSize(4000, 4000);
    GR_GetScreenSize(&w, &h);
    EXPECT_EQ(w, kScreenWidth);
    EXPECT_EQ(h, kScreenHeight);

    GR_D3D_SetScreenSize(32, 24);
    EXPECT_EQ(g_D3DViewport.width, 32);
    EXPECT_EQ(g_CurrentView.height, 24);
    // The 5 by 5 view is a marker. The change to 32 by 24 above replaced the view, so the marker
    // survives only if the repeated call does nothing.
    GR_SetView(0, 0, 5, 5, 0);
    GR_D3D_SetScreenSize(32, 24);
    EXPECT_EQ(g_CurrentView.width, 5) << "the same size again leaves the view alone";
    GR_D3D_SetScreenSize(kScreenWidth, kScreenHeight);
}

TEST_F(StartupTest, TheWhiteTextureIsMadeOnceAndUnpresentedFramesRecordNoPresentTime)
{
    const int32_t id = g_WhiteTextureId;
    ASSERT_GE(id, 0);
    GR_CreateWhiteTexture();
    EXPECT_EQ(g_WhiteTextureId, id);
    EXPECT_NE(GR_WhiteTexture(), nullptr);

    g_PresentTime = 123;
    EXPECT_TRUE(End_Frame(false));
    EXPECT_EQ(g_PresentTime, 0);
    EXPECT_TRUE(Start_Frame());
}

TEST_F(StartupTest, ClearWithAlphaPutsTheAlphaInTheTopByte)
{
    GR_Draw_ClearAlpha(0x0000FF, 0.5f);
    // Half of 255 is 127.5, and the expected 0x7F means the fraction is dropped, not rounded.
    EXPECT_EQ(PixelAt(3, 3), 0x7F0000FFu);
    GR_Draw_Clear(0xFF00FF00u);
    EXPECT_EQ(PixelAt(3, 3), 0xFF00FF00u);
}

} // namespace
