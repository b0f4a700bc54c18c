/*
 * Checks single textures beneath the table: padding of the CPU copy, mip halving, image headers,
 * device creation, stage binding, the render target stack and eviction. The plain tests need no
 * device and look at the CPU side alone, while the TextureDeviceTest ones run on the device
 * fixture. A texture starts with a CPU copy, and preparing or using it builds the device resources
 * from that copy. Changed texels must therefore be sent with a region update, and an evicted
 * texture can be rebuilt.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/graphics_device.h"
#include "render_fixture.h"

namespace {

TEST(TexturePixels, ASmallerImageIsPaddedByOneTexelRightAndBelow)
{
    D3DTexture* t = D3DTexture_Create(16, 16, 0, 0, 6);
    auto* texels = reinterpret_cast<uint32_t*>(t->pixels);
    // A marker value, so that texels the copy must not touch can be told from written ones.
    for (int i = 0; i < 256; ++i) texels[i] = 0xAAAAAAAAu;
    std::vector<uint32_t> image(100);
    // Each pixel holds its own index, y * 10 + x, so (4, 3) must read 34 although rows in the
    // texture are 16 texels apart.
    for (int i = 0; i < 100; ++i) image[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    GR_D3D_SetTexturePixels(t, 10, 10, reinterpret_cast<const uint8_t*>(image.data()));
    EXPECT_EQ(texels[3 * 16 + 4], 34u);
    EXPECT_EQ(texels[3 * 16 + 10], 39u) << "column 10 repeats column 9";
    EXPECT_EQ(texels[10 * 16 + 4], 94u) << "row 10 repeats row 9";
    EXPECT_EQ(texels[10 * 16 + 10], 99u);
    // The padding is one texel wide; what lies beyond it keeps the marker. One texel is enough for
    // a linear filter at the image edge to blend with the edge colour itself.
    EXPECT_EQ(texels[3 * 16 + 11], 0xAAAAAAAAu);
    EXPECT_EQ(texels[11 * 16 + 4], 0xAAAAAAAAu);
    GR_D3D_FreeTexture(t);
}

TEST(TextureMips, HalvingAveragesPairsOrBlocksAndTruncates)
{
    const uint32_t row[4] = {0x00000001u, 0x00000002u, 0x10FF0000u, 0x30010000u};
    uint32_t out[4];
    int32_t w = 0, h = 0;
    // With a height of 1 there is no second row, so pairs are averaged. Channels are handled
    // apart: (0x10 + 0x30) / 2 = 0x20 for alpha, (0xFF + 0x01) / 2 = 0x80 for blue, and (1 + 2) /
    // 2 truncates to 1.
    D3DTexture_HalveLevel(row, 4, 1, out, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(out[0], 0x00000001u);
    EXPECT_EQ(out[1], 0x20800000u);

    // The first two columns give (4 + 8 + 12 + 0) / 4 = 6; a 99 leaking in from the third would
    // change the result.
    const uint32_t block[6] = {4, 8, 99, 12, 0, 99}; // 3 x 2: the odd column is ignored
    D3DTexture_HalveLevel(block, 3, 2, out, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(out[0], 6u);
}

TEST(TextureImages, UnknownMagicsAreRefusedAndPngHeadersGiveTheSize)
{
    const uint8_t junk[8] = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    EXPECT_EQ(GR_D3D_CreateTextureFromImage(junk, sizeof junk, nullptr, 0, true), nullptr);

    // Just the signature and the IHDR chunk: 3 x 5, 8 bits per channel, colour type 6, which is
    // RGBA and so 32 bits per pixel. There is no image data, so the size must come from the header
    // alone.
    const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           0, 0, 0, 3, 0, 0, 0, 5, 8, 6, 0, 0, 0, 0xB0, 0x8C, 0x2E, 0x9B};
    // The block comes from MemoryManager and is left to the texture: the test does not free it
    // itself.
    auto* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(sizeof png));
    std::memcpy(bytes, png, sizeof png);
    ImageInfo info{};
    D3DTexture* t = GR_D3D_CreateTextureFromImage(bytes, sizeof png, &info, 0, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 5);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(t->format, 6u);
    EXPECT_TRUE(t->flags & kTextureFlagNoScale);
    GR_D3D_FreeTexture(t);
}

using TextureDeviceTest = DeviceTest;

TEST_F(TextureDeviceTest, MipChainsFollowTheModeTheLimitAndTheMark)
{
    struct Case {
        int32_t mipLimit;
        uint32_t creation;
        int32_t mode;
        int32_t levels;
    };
    // The full chain of a 256 x 64 texture follows the longer side: 256 down to 1 is 9 levels. A
    // limit of 2 allows two levels below the base, and 0 sets no limit. Mode 0 builds no chain,
    // mode 1 does, and mode 2 does so for marked textures.
    const Case cases[] = {
        {0, 0, 1, 9}, {2, 0, 1, 3}, {0, 0, 0, 1}, {0, 0, 2, 1}, {0, kCreateMipMark, 2, 9},
    };
    for (const Case& c : cases) {
        D3DTexture* t = D3DTexture_Create(256, 64, c.mipLimit, c.creation, 6);
        std::memset(t->pixels, 0x40, 256 * 64 * 4);
        GR_D3D_PrepareTexture(t, true, c.mode, nullptr, 0, 0);
        ASSERT_NE(t->resources, nullptr);
        EXPECT_EQ(t->resources->levels, c.levels) << "limit " << c.mipLimit << " mode " << c.mode;
        // A chain-less preparation afterwards rebuilds without one.
        GR_D3D_PrepareTexture(t, true, 0, nullptr, 0, 0);
        EXPECT_EQ(t->resources->levels, 1);
        GR_D3D_FreeTexture(t);
    }
    // Mode 1 and a limit of 5 would give an ordinary texture a chain; a render target still gets
    // one level.
    D3DTexture* target = D3DTexture_Create(64, 64, 5, kCreateRenderTarget, 6);
    GR_D3D_PrepareTexture(target, true, 1, nullptr, 0, 0);
    EXPECT_EQ(target->resources->levels, 1);
    GR_D3D_FreeTexture(target);
}

TEST_F(TextureDeviceTest, ATooLargeImageGetsNoDeviceTexture)
{
    // One more than 16384, the largest 2D texture side Direct3D 11 allows. A height of 1 keeps the
    // memory small: a 16-byte header and one row.
    const uint32_t width = 16385;
    const uint32_t size = 16 + width * 4;
    auto* raw = static_cast<uint8_t*>(MemoryManager::Alloc(size, true));
    const uint32_t header[4] = {0x20574152u, width, 1, 0};
    std::memcpy(raw, header, sizeof header);
    D3DTexture* t = GR_D3D_CreateTextureFromImage(raw, size, nullptr, 0, true);
    // Creating the texture succeeds because no device is involved yet; the refusal shows up when
    // it is prepared, as missing resources.
    ASSERT_NE(t, nullptr);
    GR_D3D_PrepareTexture(t, true, 0, nullptr, 0, 0);
    EXPECT_EQ(t->resources, nullptr);
    GR_D3D_FreeTexture(t);
}

TEST_F(TextureDeviceTest, StagesBindOnceAndRefuseTheCurrentSurface)
{
    D3DTexture* t = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>("\xff\xff\xff\xff"), 1, 1,
                                                   nullptr);
    // The counter is global and runs on between tests, so the difference is what counts.
    const uint32_t binds = g_TextureBindCount;
    GR_D3D_SetTexture(1, t, false);
    GR_D3D_SetTexture(1, t, false);
    EXPECT_EQ(g_TextureBindCount - binds, 1u);

    D3DTexture* surface = D3DTexture_Create(4, 4, 0, kCreateRenderTarget, 6);
    GR_D3D_SetTexture(2, surface, false);
    GR_D3D_PushRenderTarget();
    // Direct3D does not let a texture be read and drawn to at once, so making it the target takes
    // it off stage 2. The push beforehand lets the pop below bring the old targets back.
    GR_D3D_SetRenderTarget(0, surface);
    EXPECT_EQ(GR_D3D_StageTexture(2), nullptr) << "a new colour target is unbound from every stage";
    GR_D3D_SetTexture(3, surface, false);
    EXPECT_EQ(GR_D3D_StageTexture(3), nullptr);
    // The last argument overrides the refusal. The stage is emptied again before the surface is
    // freed.
    GR_D3D_SetTexture(3, surface, true);
    EXPECT_EQ(GR_D3D_StageTexture(3), surface);
    GR_D3D_SetTexture(3, nullptr, true);
    GR_D3D_PopRenderTarget();
    GR_D3D_FreeTexture(surface);
    GR_D3D_FreeTexture(t);
    EXPECT_EQ(GR_D3D_StageTexture(1), nullptr) << "a freed texture leaves its stages";
}

TEST_F(TextureDeviceTest, TheTargetStackIsNineDeepAndCopiesTheEntryBelow)
{
    D3DTexture* surface = D3DTexture_Create(4, 4, 0, kCreateRenderTarget, 6);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(GR_D3D_PushRenderTarget());
    // Changes slot 2 of the top entry only; colour 0 and depth still hold the screen target that
    // the pushes copied up from the base.
    GR_D3D_SetRenderTarget(2, surface);
    EXPECT_EQ(GR_D3D_TopRenderTargets().colour[0], GR_D3D_ScreenTarget());
    EXPECT_EQ(GR_D3D_TopRenderTargets().depth, GR_D3D_ScreenTarget());
    EXPECT_EQ(GR_D3D_TopRenderTargets().colour[2], surface);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(GR_D3D_PushRenderTarget());
    // The base entry and eight pushes fill the nine places. Colour slots run from 0 to 3, so slot
    // 4 is refused as well.
    EXPECT_FALSE(GR_D3D_PushRenderTarget());
    EXPECT_FALSE(GR_D3D_SetRenderTarget(4, surface));
    // Eight pops match the eight pushes that succeeded; the refused one added nothing.
    for (int i = 0; i < 8; ++i) GR_D3D_PopRenderTarget();
    EXPECT_EQ(GR_D3D_RenderTargetTop(), 0);
    GR_D3D_FreeTexture(surface);
}

} // namespace

namespace {

TEST_F(TextureDeviceTest, RegionUpdatesUploadChangedTexelsAndEvictionKeepsTheRecord)
{
    std::vector<uint32_t> texels(16, 0xFF000000u);
    D3DTexture* t = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), 4, 4, nullptr);
    GR_D3D_SetTexture(0, t, false);
    reinterpret_cast<uint32_t*>(t->pixels)[1 * 4 + 2] = 0xFF00FF00u;
    EXPECT_EQ(PixelAt(2, 1, t), 0xFF000000u) << "the CPU copy alone changed";
    // The region would reach column 6 and row 5 of a 4 x 4 texture, so it is clipped to what
    // exists.
    EXPECT_TRUE(GR_D3D_UpdateTextureRegion(t, 2, 1, 5, 5));
    EXPECT_EQ(PixelAt(2, 1, t), 0xFF00FF00u);
    EXPECT_TRUE(GR_D3D_UpdateTextureRegion(t, 4, 0, 2, 2)) << "a region right of the texture changes nothing";

    GR_D3D_EvictTexture(t);
    EXPECT_EQ(t->resources, nullptr);
    // The stage keeps pointing at the texture record, not at the device object, so eviction need
    // not unbind it.
    EXPECT_EQ(GR_D3D_StageTexture(0), t) << "the stage still records it";
    EXPECT_EQ(PixelAt(2, 1, t), 0xFF00FF00u) << "rebuilt from the CPU copy";
    GR_D3D_FreeTexture(t);
}

} // namespace
