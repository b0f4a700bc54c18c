/*
 * Exercises the texture table on a live device: images are encoded in memory, turned into table
 * slots or pages, drawn by id or through entries, and read back with PixelAt. Drawing queues
 * vertices in a batch, so the tests call BatchFlush before they look at a pixel. A page whose
 * fileIndex is set keeps its slot when freed, which is why the cleanup code writes -1 there first.
 * Tests that work on memory they own register it as a shared image range and clear the ranges at
 * the end. Globals such as g_TextureScale and g_TextureLoader are put back by the test that
 * changes them, while the fixture resets the fallback id and drains the loader.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "gamebuild/game_builder.h"
#include "render/d3d_display.h"
#include "render/d3d_functions.h"
#include "render/d3d_texture.h"
#include "render/draw_state.h"
#include "render/image_decode.h"
#include "render/render_state_manager.h"
#include "render/texture_draw.h"
#include "render/texture_loader.h"
#include "render/texture_page_entry.h"
#include "render/texture_pages.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "render_fixture.h"

namespace {

// Red sits in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque red and 0xFFFF0000
// opaque blue.
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A PNG of RGBA pixels (0xAABBGGRR words).
std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int32_t width, int32_t height)
{
    // libpng's simplified API needs the struct zeroed and its version set before any call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null destination the call writes no image and just reports the bytes needed in size.
    // A row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    // The second call stores the length it really wrote in size, so the vector is cut to that and
    // png.size() is the exact image length.
    out.resize(size);
    return out;
}

// A 4 x 4 page: red, green in the top quadrants; blue, white below.
std::vector<uint8_t> QuadrantPage()
{
    std::vector<uint32_t> p(16);
    // Rows are stored top first: x = 2, y = 1 is index 6 and gets green.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p[y * 4 + x] = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
    return EncodePng(p, 4, 4);
}

// Copies with memcpy because the offsets used below need not be multiples of four. The caller must
// leave four bytes after at.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}

// Maps one drawing unit to one screen pixel and turns filtering off, so a test can work out by
// hand which pixels a quad covers and compare stretched texels for exact colour.
class TextureTableTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        GR_SetView(0, 0, kScreenWidth, kScreenHeight, 0);
        GR_SetDepth(0);
        RenderStateManager::SetFilterAllStages(false);
    }
    void TearDown() override
    {
        // The id is global and would otherwise still name a freed slot when the next test draws an
        // unloaded page.
        g_FallbackTextureId = -1;
        // Pages looked up while missing were requested from the loader.
        for (int i = 0; i < 200 && TextureLoadManager_PendingPages() > 0; ++i) {
            // At most 200 rounds of about a millisecond each, so a request that never completes
            // cannot hang the run. This happens before the base fixture tears down.
            TextureLoadManager_Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        DeviceTest::TearDown();
    }
};

// Contrasts the two lifetimes of a slot: a run-time texture gives its id back at once, while a
// page keeps its record so that it can be loaded again under the same id.
TEST_F(TextureTableTest, RunTimeTexturesReuseTheLowestFreeSlotAndPagesKeepTheirs)
{
    // 16 bytes are 2 x 2 pixels of 4 bytes, which is what marks the data as raw pixels.
    const uint8_t pixels[16] = {};
    const int32_t a = GR_Texture_Create(2, 2, pixels, 16);
    ASSERT_GE(a, 0);
    GR_Texture_Free(a);
    EXPECT_EQ(GR_Texture_Entry(a), nullptr);
    EXPECT_EQ(GR_Texture_Create(2, 2, pixels, 16), a);
    GR_Texture_Free(a);

    const std::vector<uint8_t> png = QuadrantPage();
    const int32_t page = GR_Texture_CreatePage(png.data(), static_cast<uint32_t>(png.size()), 0);
    CTexture* entry = GR_Texture_Entry(page);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->width, 4);
    EXPECT_FLOAT_EQ(entry->texelWidth, 0.25f);
    // Makes the slot count as a page of the game data; the free below then drops the texture but
    // leaves the record and its sizes.
    entry->fileIndex = 0;
    // The page was made from the vector's own bytes, so they are declared shared before the page
    // is freed and for as long as it may be loaded from them again.
    GR_D3D_AddSharedImageRange(png.data(), png.size());
    GR_Texture_Free(page);
    ASSERT_EQ(GR_Texture_Entry(page), entry) << "a page of the game data keeps its slot";
    EXPECT_EQ(entry->texture, nullptr);
    EXPECT_EQ(entry->width, 4);
    // The two calls differ in the second argument alone: with false the freed page stays unloaded,
    // with true it is loaded again.
    EXPECT_FALSE(GR_Texture_EnsureLoaded(page, false, false, false, true));
    EXPECT_TRUE(GR_Texture_EnsureLoaded(page, true, false, false, true));
    GR_D3D_ClearSharedImageRanges();
}

TEST_F(TextureTableTest, RawPixelsAreClampedToTheDeviceLimitAndOtherSizesAreEncodedImages)
{
    // Lowering the limit to 4 lets an 8-pixel row exceed it. The old value is restored right after
    // the creation, before an assertion can leave the test early.
    const int32_t saved = g_D3DDisplay.maxTextureSize;
    g_D3DDisplay.maxTextureSize = 4;
    std::vector<uint8_t> pixels(8 * 2 * 4, 0xFF);
    const int32_t id = GR_Texture_Create(8, 2, pixels.data(), pixels.size());
    g_D3DDisplay.maxTextureSize = saved;
    const CTexture* t = GR_Texture_Entry(id);
    ASSERT_NE(t, nullptr);
    // The requested width survives as 8 while the device side is cut to 4, and the texel size
    // follows the device side: 1 / 4 = 0.25.
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->gpuWidth, 4);
    EXPECT_FLOAT_EQ(t->texelWidth, 0.25f);
    GR_Texture_Free(id);

    // A "RAW " block of 1 x 1 pixel is 20 bytes, not 4: it takes the image path.
    std::vector<uint8_t> raw(20, 0);
    // Width and height follow the magic at offsets 4 and 8, and the pixel takes the last four
    // bytes after a 16-byte header. The call asks for 5 x 5, whose raw pixels would be 100 bytes,
    // so a length of 20 cannot be taken for them.
    std::memcpy(raw.data(), "RAW ", 4);
    Put32(raw, 4, 1);
    Put32(raw, 8, 1);
    const int32_t fromImage = GR_Texture_Create(5, 5, raw.data(), raw.size());
    ASSERT_GE(fromImage, 0);
    // The record keeps the size asked for, and gpuWidth tells the size of the decoded image.
    EXPECT_EQ(GR_Texture_Entry(fromImage)->width, 5);
    EXPECT_EQ(GR_Texture_Entry(fromImage)->gpuWidth, 1);
    GR_Texture_Free(fromImage);
    // Eight bytes are neither the 16 of a raw 2 x 2 image nor the start of a known image format,
    // so no slot is handed out.
    EXPECT_EQ(GR_Texture_Create(2, 2, reinterpret_cast<const uint8_t*>("junkjunk"), 8), -1);
}

TEST_F(TextureTableTest, AnUnloadedPageBorrowsAStandInAndDrawsWithItsOwnCoordinates)
{
    const std::vector<uint8_t> png = QuadrantPage();
    const int32_t fallback = GR_Texture_Create(4, 4, png.data(), png.size());
    // A page without data still gets a slot. The sizes a loaded page would have are filled in by
    // hand below, because drawing by entry needs them for its texture coordinates.
    const int32_t placeholder = GR_Texture_CreatePage(nullptr, 0, 0);
    CTexture* page = GR_Texture_Entry(placeholder);
    page->fileIndex = 3;
    page->width = page->height = page->gpuWidth = page->gpuHeight = 4;
    page->texelWidth = page->texelHeight = 0.25f;

    EXPECT_FALSE(GR_Texture_DrawExt(placeholder, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1)) << "by id: nothing";
    EXPECT_EQ(GR_Texture_Get(placeholder, false, false, false, true), nullptr) << "no stand-by image yet";

    g_FallbackTextureId = fallback;
    // The first four numbers select the 2 x 2 texels at (2, 0). With a texel size of 0.25 they
    // start at u = 0.5, v = 0, which is the green quadrant in the 4 x 4 stand-by image too.
    TexturePageEntry entry{2, 0, 2, 2, 0, 0, 2, 2, 2, 2, static_cast<int16_t>(placeholder)};
    EXPECT_TRUE(GR_Texture_DrawEntryExt(&entry, 0, 0, 8, 8, 4, 4, 0, 0xFFFFFF, 1.0f));
    BatchFlush();
    EXPECT_EQ(PixelAt(9, 9), kGreen) << "the green quadrant of the stand-by image";
    EXPECT_TRUE(page->borrowed);
    // Borrowing does not count as having a texture: asking for the page's own one still gives
    // null.
    EXPECT_EQ(GR_Texture_GetD3DTexture(placeholder), nullptr);

    // A loading sprite's first frame is preferred to the fallback image.
    std::vector<uint8_t> bluePixels(4 * 4 * 4, 0);
    // Bytes 2 and 3 of a pixel are blue and alpha, so the whole image is opaque blue whatever
    // coordinates are used.
    for (size_t i = 0; i < bluePixels.size(); i += 4) bluePixels[i + 2] = bluePixels[i + 3] = 0xFF;
    const int32_t loading = GR_Texture_Create(4, 4, bluePixels.data(), bluePixels.size());
    // Static so that the lambda can reach it without a capture. It is assigned separately because
    // a static initializer would run just once if the test were repeated in one process.
    static int32_t loadingTexture;
    loadingTexture = loading;
    g_TextureLoader.loadingSprite = 7;
    g_TextureLoader.spriteFirstTexture = [](int32_t sprite) { return sprite == 7 ? loadingTexture : -1; };
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    EXPECT_TRUE(GR_Texture_DrawEntryExt(&entry, 0, 0, 8, 8, 4, 4, 0, 0xFFFFFF, 1.0f));
    BatchFlush();
    EXPECT_EQ(PixelAt(9, 9), kBlue);
    g_TextureLoader.loadingSprite = -1;
    g_TextureLoader.spriteFirstTexture = nullptr;
    GR_Texture_Free(loading);

    // fileIndex is still 3 here, so the slot outlives this call and page stays valid for the write
    // below; the second free, after fileIndex is -1, gives the slot up.
    GR_Texture_Free(placeholder);
    EXPECT_NE(GR_Texture_Entry(fallback)->texture, nullptr) << "freeing the borrower leaves the lender alone";
    page->fileIndex = -1;
    GR_Texture_Free(placeholder);
    GR_Texture_Free(fallback);
}

TEST_F(TextureTableTest, EntryQuadsLandAtTheirTrimOffsetWithColourAndAlpha)
{
    const std::vector<uint8_t> png = QuadrantPage();
    const int32_t id = GR_Texture_Create(4, 4, png.data(), png.size());
    // The white quadrant, trimmed: it sits 1 pixel into a 4 x 4 frame.
    TexturePageEntry entry{2, 2, 2, 2, 1, 1, 2, 2, 4, 4, static_cast<int16_t>(id)};
    // The trim offset is scaled with the image: 10 + 1 * 4 = 14 is the first pixel drawn, and 2
    // texels * 4 end just before 22. The tint has red in its low byte, so 0x00FFFF is red plus
    // green.
    EXPECT_TRUE(GR_Texture_DrawEntryExt(&entry, 0, 0, 10, 10, 4, 4, 0, 0x00FFFF, 1.0f));
    BatchFlush();
    EXPECT_EQ(PixelAt(13, 13), kBlack) << "inside the trimmed margin";
    EXPECT_EQ(PixelAt(14, 14), 0xFF00FFFFu) << "white tinted yellow";
    EXPECT_EQ(PixelAt(21, 21), 0xFF00FFFFu);
    EXPECT_EQ(PixelAt(22, 22), kBlack);

    RenderStateManager::SetRenderState(12, 1);
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    EXPECT_TRUE(GR_Texture_DrawExt(id, 0, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 0.5f));
    BatchFlush();
    // Half of 255 is about 127, or 0x7F. Alpha is forced to 0xFF on the read value so that just
    // the blended colour is compared, with a tolerance for rounding.
    EXPECT_TRUE(NearColour(PixelAt(1, 1) | 0xFF000000u, 0xFF00007Fu)) << "red at half alpha over black";
    EXPECT_TRUE(NearColour(PixelAt(6, 6) | 0xFF000000u, 0xFF7F7F7Fu));
    GR_Texture_Free(id);
}

TEST_F(TextureTableTest, PartsClipToTheTrimmedImageAndRotationTurnsAboutThePivot)
{
    const std::vector<uint8_t> png = QuadrantPage();
    const int32_t id = GR_Texture_Create(4, 4, png.data(), png.size());
    // A part entirely inside the trimmed-away margin draws nothing but succeeds.
    TexturePageEntry entry{0, 0, 2, 2, 2, 2, 2, 2, 4, 4, static_cast<int16_t>(id)};
    // Empties the batch first, so a vertex count of 0 afterwards proves that the clipped part
    // queued nothing.
    BatchFlush();
    EXPECT_TRUE(GR_Texture_DrawEntryPart(&entry, 0, 0, 2, 2, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(Batch_VertexCount(), 0);

    // Part (1, 1, 3, 3) of the frame: one column and row are cut away, the
    // draw position moves by them and the rest of the red quadrant is drawn.
    EXPECT_TRUE(GR_Texture_DrawEntryPart(&entry, 1, 1, 3, 3, 20, 20, 4, 4, 0, 0xFFFFFF, 1));
    BatchFlush();
    EXPECT_EQ(PixelAt(23, 23), kBlack);
    EXPECT_EQ(PixelAt(24, 24), kRed);
    EXPECT_EQ(PixelAt(31, 31), kRed);
    EXPECT_EQ(PixelAt(32, 32), kBlack);

    // A quarter turn (radians) turns the image counter-clockwise on screen
    // about its pivot: its top edge ends up on the left, going upwards.
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    // A point x right and y down from the pivot lands at (10 + y, 30 - x). Green, at x 4 to 8 and
    // y 0 to 4 after scaling, thus covers columns 10 to 13 and rows 22 to 25. Pixel (11, 31) lies
    // where the unturned image would have been.
    EXPECT_TRUE(GR_Texture_DrawExt(id, 0, 0, 10, 30, 2, 2, 1.5707964f, 0xFFFFFF, 1));
    BatchFlush();
    EXPECT_EQ(PixelAt(11, 29), kRed);
    EXPECT_EQ(PixelAt(11, 23), kGreen);
    EXPECT_EQ(PixelAt(17, 29), kBlue);
    EXPECT_EQ(PixelAt(17, 23), kWhite);
    EXPECT_EQ(PixelAt(11, 31), kBlack);
    GR_Texture_Free(id);
}

TEST_F(TextureTableTest, PagesThatAllowItAreHalvedByTheTextureScaleAndStillDrawTheirEntries)
{
    const std::vector<uint8_t> png = QuadrantPage();
    GR_D3D_AddSharedImageRange(png.data(), png.size());
    // Stays at 2 until the batch is flushed, so it is in force whenever the device textures are
    // made.
    g_TextureScale = 2;
    // The last argument lets the page be scaled; the page created below from the same bytes passes
    // 0 and keeps its full width of 4.
    const int32_t scaled = GR_Texture_CreatePage(png.data(), static_cast<uint32_t>(png.size()), 1);
    const int32_t kept = GR_Texture_CreatePage(png.data(), static_cast<uint32_t>(png.size()), 0);
    TexturePageEntry green{2, 0, 2, 2, 0, 0, 2, 2, 2, 2, static_cast<int16_t>(scaled)};
    EXPECT_TRUE(GR_Texture_DrawEntryExt(&green, 0, 0, 0, 0, 4, 4, 0, 0xFFFFFF, 1));
    TexturePageEntry keptGreen = green;
    keptGreen.texture = static_cast<int16_t>(kept);
    EXPECT_TRUE(GR_Texture_DrawEntryExt(&keptGreen, 0, 0, 20, 0, 4, 4, 0, 0xFFFFFF, 1));
    BatchFlush();
    g_TextureScale = 1;
    const CTexture* s = GR_Texture_Entry(scaled);
    ASSERT_NE(s->texture->resources, nullptr);
    EXPECT_EQ(s->texture->resources->width, 2);
    EXPECT_EQ(GR_Texture_Entry(kept)->texture->resources->width, 4);
    // Because gpuWidth stays 4, the entry's x of 2 still gives u = 0.5, which is the right half of
    // the 2-texel device texture as well.
    EXPECT_EQ(s->gpuWidth, 4) << "coordinates stay those of the full page";
    EXPECT_EQ(PixelAt(3, 3), kGreen);
    EXPECT_EQ(PixelAt(23, 3), kGreen);
    GR_Texture_Free(scaled);
    GR_Texture_Free(kept);
    GR_D3D_ClearSharedImageRanges();
}

TEST_F(TextureTableTest, TiledTexturesStartOneTileBeforeTheRegion)
{
    std::vector<uint32_t> p(16 * 16, kGreen);
    // One red texel marks the origin of each tile, so finding red tells exactly where a tile
    // starts.
    p[0] = kRed;
    const std::vector<uint8_t> png = EncodePng(p, 16, 16);
    const int32_t id = GR_Texture_Create(16, 16, png.data(), png.size());
    // x = 37 with 16-pixel tiles: columns at 5 - 16 = -11, 5, 21, ...
    EXPECT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 37, 3, 1, 1, true, false, 0, 0, kScreenWidth, kScreenHeight,
                                     0xFFFFFF, 1));
    BatchFlush();
    EXPECT_EQ(PixelAt(5, 3), kRed);
    EXPECT_EQ(PixelAt(21, 3), kRed);
    EXPECT_EQ(PixelAt(53, 3), kRed);
    // Column 4 is the last one of the tile that starts at -11. Green here shows that the strip
    // left of the first whole tile is covered.
    EXPECT_EQ(PixelAt(4, 3), kGreen);
    EXPECT_EQ(PixelAt(5, 19), kBlack) << "not tiled vertically";
    GR_Texture_Free(id);
}

// A game-data image with a TPAG list of one entry and a TXTR chunk of two
// pages: one image inside the file and one kept outside it.
TEST_F(TextureTableTest, PagesOfTheGameDataAreCreatedAndTheirEntriesPointAtThem)
{
    const std::vector<uint8_t> png = QuadrantPage();
    // Layout: the entry list at 0, the 22-byte entry at 16, the page list at 40, two 28-byte
    // records from 86 and the PNG from 142.
    std::vector<uint8_t> image(64 + 22 + 2 * 28 + png.size(), 0);
    const uint32_t tpag = 0, entryAt = 16, txtr = 40, records = 64 + 22, data = records + 56;
    Put32(image, tpag, 1);
    Put32(image, tpag + 4, entryAt);
    // The final 1 is the index of a page record; loading the pages replaces it with a texture id.
    const TexturePageEntry entry{2, 0, 2, 2, 0, 0, 2, 2, 2, 2, 1};
    std::memcpy(&image[entryAt], &entry, sizeof entry);
    Put32(image, txtr, 2);
    // The list names the records in the opposite order to their place in memory, so an index taken
    // from memory order would fail the checks below.
    Put32(image, txtr + 4, records + 28);
    Put32(image, txtr + 8, records);
    Put32(image, records + 8, 0); // record 1 (outside the file): width 64, height 32, page 5 of its group
    Put32(image, records + 12, 64);
    Put32(image, records + 16, 32);
    Put32(image, records + 20, 5);
    Put32(image, records + 28 + 4, 2); // record 0: two mip levels, its image in the file
    Put32(image, records + 28 + 8, static_cast<uint32_t>(png.size()));
    Put32(image, records + 28 + 24, data);
    std::memcpy(&image[data], png.data(), png.size());
    const uint32_t size = static_cast<uint32_t>(image.size());
    GR_D3D_AddSharedImageRange(image.data(), image.size());

    std::string error;
    // Entries are loaded before pages because loading the pages rewrites the texture field of the
    // entries. The length of 8 covers the count and one offset.
    ASSERT_TRUE(TPAG_Load(image.data(), size, tpag, 8, &error)) << error;
    ASSERT_TRUE(TXTR_LoadPages(image.data(), size, txtr, 12, &error)) << error;
    ASSERT_EQ(g_TexturePageIds.size(), 2u);
    const CTexture* inside = GR_Texture_Entry(g_TexturePageIds[0]);
    const CTexture* outside = GR_Texture_Entry(g_TexturePageIds[1]);
    ASSERT_TRUE(inside && outside);
    EXPECT_EQ(inside->fileIndex, 0);
    EXPECT_EQ(inside->mipLevels, 2);
    EXPECT_TRUE(inside->texture->flags & kTextureFlagMipMark);
    EXPECT_EQ(outside->texture, nullptr);
    EXPECT_EQ(outside->width, 64);
    EXPECT_FLOAT_EQ(outside->texelHeight, 1.0f / 32);
    EXPECT_EQ(outside->pageInGroup, 5);

    // The loader changes the entry inside the image itself, so the test looks at it there. The
    // vector must not be resized while the pointer is in use.
    auto* placed = reinterpret_cast<TexturePageEntry*>(&image[entryAt]);
    EXPECT_EQ(placed->texture, g_TexturePageIds[1]) << "record index 1 became its texture id";
    EXPECT_TRUE(TexturePages_IsEntry(placed));

    // Points the entry at the page that has its image in the file, since the other one has no
    // texture to draw.
    placed->texture = static_cast<int16_t>(g_TexturePageIds[0]);
    EXPECT_TRUE(GR_Texture_DrawEntryExt(placed, 0, 0, 0, 0, 3, 3, 0, 0xFFFFFF, 1));
    BatchFlush();
    EXPECT_EQ(PixelAt(1, 1), kGreen);

    // Damaged chunks are refused with a message.
    EXPECT_FALSE(TXTR_LoadPages(image.data(), size, txtr, 8, &error)) << "two offsets need 12 bytes";
    // Leaves 4 bytes for an image whose record still claims the full PNG length.
    Put32(image, records + 28 + 24, size - 4);
    EXPECT_FALSE(TXTR_LoadPages(image.data(), size, txtr, 12, &error));
    EXPECT_NE(error.find("outside the file"), std::string::npos) << error;
    // Just 10 bytes remain after this offset, fewer than the 22 of an entry.
    Put32(image, tpag + 4, size - 10);
    EXPECT_FALSE(TPAG_Load(image.data(), size, tpag, 8, &error));

    for (int32_t id : g_TexturePageIds) {
        GR_Texture_Entry(id)->fileIndex = -1;
        GR_Texture_Free(id);
    }
    TexturePages_Clear();
    GR_D3D_ClearSharedImageRanges();
}

// The game-data builder's texture pages and sprite frames, read back by the
// page readers and drawn by entry.
TEST_F(TextureTableTest, BuiltGameDataCarriesPagesAndFrameEntries)
{
    GameBuilder builder;
    // The frame takes 4 x 4 texels at (2, 2) of page 0 and sits 1 pixel into a 6 x 6 sprite.
    GameDescription_Parse("texturepage 8 8 fill 0xFF00FF00\n"
                          "texturepage 64 32 external page 3\n"
                          "sprite s size 6 6\n"
                          "    frame 0 2 2 4 4 offset 1 1\n"
                          "end\n",
                          builder);
    std::vector<uint8_t> image = builder.Build();
    const BuiltChunk tpag = GameImage_FindChunk(image, "TPAG"), txtr = GameImage_FindChunk(image, "TXTR");
    ASSERT_NE(tpag.payload, 0u);
    ASSERT_LT(tpag.payload, txtr.payload) << "entries come before the pages that rewrite them";
    GR_D3D_AddSharedImageRange(image.data(), image.size());
    std::string error;
    const uint32_t size = static_cast<uint32_t>(image.size());
    ASSERT_TRUE(TPAG_Load(image.data(), size, tpag.payload, tpag.length, &error)) << error;
    ASSERT_TRUE(TXTR_LoadPages(image.data(), size, txtr.payload, txtr.length, &error)) << error;
    ASSERT_EQ(g_TexturePageIds.size(), 2u);
    EXPECT_EQ(GR_Texture_Entry(g_TexturePageIds[1])->pageInGroup, 3);

    // The sprite's frame points at the entry.
    const BuiltChunk sprt = GameImage_FindChunk(image, "SPRT");
    const uint32_t record = GameImage_Word(image, sprt.payload + 4);
    uint32_t entryAt = 0;
    // Searches the sprite record word by word for the entry's file offset, so the test does not
    // depend on the record's layout. The bound keeps each read inside the chunk, and 0 stands for
    // not found.
    for (uint32_t at = record; at + 4 <= sprt.payload + sprt.length && !entryAt; at += 4)
        if (GameImage_Word(image, at) == GameImage_Word(image, tpag.payload + 4)) entryAt = at;
    ASSERT_NE(entryAt, 0u) << "the frame's entry offset is in the sprite record";
    auto* entry = reinterpret_cast<TexturePageEntry*>(&image[GameImage_Word(image, tpag.payload + 4)]);
    EXPECT_EQ(entry->texture, g_TexturePageIds[0]);
    EXPECT_EQ(entry->original_width, 6);
    // Unscaled, the 4 x 4 image covers 11 to 14 in both directions, which leaves (10, 10) in the
    // margin.
    EXPECT_TRUE(GR_Texture_DrawEntry(entry, 10, 10));
    BatchFlush();
    EXPECT_EQ(PixelAt(11, 11), kGreen);
    EXPECT_EQ(PixelAt(14, 14), kGreen);
    EXPECT_EQ(PixelAt(10, 10), kBlack) << "the frame's trimmed margin";

    for (int32_t id : g_TexturePageIds) {
        GR_Texture_Entry(id)->fileIndex = -1;
        GR_Texture_Free(id);
    }
    TexturePages_Clear();
    GR_D3D_ClearSharedImageRanges();
}

} // namespace
