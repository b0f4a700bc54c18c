/*
 * Checks how texture pages kept in separate PNG files are loaded, by group and by page. A small
 * game image built in memory supplies the group and page records, the PNG files go to a temporary
 * folder, and loaded pages are drawn and read back. In these tests group status 0 goes with
 * nothing loaded or requested, 1 with a request under way and 3 with both pages resident.
 * Synchronous loads finish inside the call, while asynchronous ones need TextureLoadManager_Update
 * called until they arrive.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/job_manager.h"
#include "core/load_save.h"
#include "render/d3d_texture.h"
#include "render/texture_draw.h"
#include "render/texture_loader.h"
#include "render/texture_pages.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "render_fixture.h"

namespace {

namespace fs = std::filesystem;

// On a little-endian machine these words lie in memory as R, G, B, A, the order PNG_FORMAT_RGBA
// takes, so the same constants serve for writing pages and comparing pixels.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

std::vector<uint8_t> SolidPng(uint32_t colour)
{
    const std::vector<uint32_t> pixels(4, colour);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, libpng only reports the size needed. The second call then writes into a
    // buffer of that size. A row stride of 0 means the rows are tightly packed.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// Parent folders are created first because ofstream doesn't make them. The stream is a temporary,
// so the file is closed and complete when the statement ends.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Game data with one texture group "grp" (page files "pages/grp_N.png") of
// two pages kept outside the file.
struct GameImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);
    // Byte offsets of the two chunks' data within the image.
    uint32_t tgin = 0, txtr = 200;

    explicit GameImage(uint32_t version = 1)
    {
        Put(tgin, version);
        Put(tgin + 4, 1);
        Put(tgin + 8, 40);
        // The strings include their terminators: 4 bytes from 100, 6 from 110 and 5 from 120, so
        // none reaches the page list at 130.
        const uint32_t record = 40, name = 100, directory = 110, extension = 120, pages = 130;
        Put(record, name);
        Put(record + 4, directory);
        Put(record + 8, extension);
        Put(record + 12, 1);
        Put(record + 16, pages);
        std::memcpy(&bytes[name], "grp", 4);
        std::memcpy(&bytes[directory], "pages", 6);
        std::memcpy(&bytes[extension], ".png", 5);
        // The list holds its count first, then the indices of the page records.
        Put(pages, 2);
        Put(pages + 4, 0);
        Put(pages + 8, 1);
        Put(txtr, 2);
        // These offsets count from the start of the image, not from the chunk at 200. The records
        // are 40 bytes apart, as the loop below assumes.
        Put(txtr + 4, 300);
        Put(txtr + 8, 340);
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t at = 300 + 40 * i;
            Put(at + 12, 2);
            Put(at + 16, 2);
            Put(at + 20, i);
        }
    }
    // Copies bytes because offsets such as 130 aren't multiples of 4. The caller keeps at + 4
    // within the 512 bytes.
    void Put(uint32_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
    uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
};

// Gives each test a group of two registered but unloaded pages, with a red file for page 0 and a
// green one for page 1.
class TextureLoaderTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        GR_SetView(0, 0, kScreenWidth, kScreenHeight, 0);
        GR_SetDepth(0);
        // The process id keeps test runs at the same time apart, and a folder left by an earlier
        // run is removed.
        root_ = fs::temp_directory_path() / ("zk_loader_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "game");
        // Page files in the save area win over those of the game, so it has to point into the
        // temporary folder as well.
        setenv("XDG_DATA_HOME", (root_ / "save").c_str(), 1);
        LoadSave_SetGameFile((root_ / "game" / "data.win").c_str());
        LoadSave_SetGameName("zkgame", false);
        WriteFile(root_ / "game" / "pages" / "grp_0.png", SolidPng(kRed));
        WriteFile(root_ / "game" / "pages" / "grp_1.png", SolidPng(kGreen));
        std::string error;
        // The groups are read first and hold record indices. Loading the pages then turns these
        // into texture ids.
        ASSERT_TRUE(TGIN_Load(image_.bytes.data(), image_.Size(), image_.tgin, 16, &error)) << error;
        ASSERT_TRUE(TXTR_LoadPages(image_.bytes.data(), image_.Size(), image_.txtr, 12, &error)) << error;
        g_TextureLoader = TextureLoaderSettings{};
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // Outstanding requests are given up to 200 rounds of 2 ms to finish before the pages
            // and groups they refer to are removed.
            for (int i = 0; i < 200 && TextureLoadManager_PendingPages() + TextureLoadManager_PendingGroups() > 0; ++i) {
                TextureLoadManager_Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (int32_t id : g_TexturePageIds) {
                GR_Texture_Entry(id)->fileIndex = -1;
                GR_Texture_Free(id);
            }
            TexturePages_Clear();
            TextureGroups_Clear();
            fs::remove_all(root_);
            g_TextureLoader = TextureLoaderSettings{};
        }
        DeviceTest::TearDown();
    }
    int32_t Page(int i) const { return g_TexturePageIds[static_cast<size_t>(i)]; }
    uint32_t DrawnColour(int32_t id)
    {
        GR_Texture_DrawExt(id, 0, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 1);
        // The draw only queues the quad, so the batch must be flushed before the pixel is read.
        BatchFlush();
        return PixelAt(1, 1);
    }

    fs::path root_;
    GameImage image_;
};

TEST_F(TextureLoaderTest, SynchronousLookupLoadsTheWholeGroupFromItsPageFiles)
{
    ASSERT_EQ(g_TextureGroups.size(), 1u);
    EXPECT_EQ(g_TextureGroups[0].pages[1], Page(1)) << "record indices became texture ids";
    EXPECT_EQ(GR_Texture_Entry(Page(1))->groupIndex, 0);
    EXPECT_EQ(TextureLoader_PageFileName(Page(1)), "pages/grp_1.png");
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);

    // Only page 0 is asked for, but the request covers its group, so page 1 becomes resident too.
    EXPECT_TRUE(GR_Texture_EnsureLoaded(Page(0), false, false, true, true));
    EXPECT_EQ(TextureGroup_GetStatus(0), 3) << "both pages loaded and resident";
    EXPECT_EQ(DrawnColour(Page(0)), kRed);
    EXPECT_EQ(DrawnColour(Page(1)), kGreen);
    EXPECT_EQ(TextureGroup_FindByTexture(Page(1)), &g_TextureGroups[0]);

    ASSERT_TRUE(TextureLoadManager_UnloadGroup(0));
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
    ASSERT_NE(GR_Texture_Entry(Page(0)), nullptr) << "pages keep their slots and can load again";
    EXPECT_TRUE(TextureLoadManager_LoadGroup(0, true, false));
    EXPECT_EQ(DrawnColour(Page(0)), kRed);
}

TEST_F(TextureLoaderTest, AsynchronousRequestsArriveThroughTheFrameUpdateAndAreNotRepeated)
{
    // Asynchronous loads need worker threads. The manager is global and stays after the test, so
    // it is created only if there is none yet.
    if (!g_JobManager) {
        g_JobManager = new JobManager(2);
        g_JobManager->StartWorkers();
    }
    // Written before the first request, so the loader can choose between this blue file and the
    // green one in the game folder.
    WriteFile(root_ / "save" / "zkgame" / "pages" / "grp_1.png", SolidPng(kBlue));
    EXPECT_FALSE(GR_Texture_EnsureLoaded(Page(0), false, false, false, true));
    EXPECT_FALSE(GR_Texture_EnsureLoaded(Page(1), false, false, false, true));
    EXPECT_EQ(TextureLoadManager_PendingGroups(), 1) << "one request for the whole group";
    EXPECT_EQ(TextureGroup_GetStatus(0), 1);
    // Waits for at most 500 rounds of 2 ms, about a second, and the assertion after the loop
    // catches a timeout.
    for (int i = 0; i < 500 && TextureGroup_GetStatus(0) != 3; ++i) {
        TextureLoadManager_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(TextureGroup_GetStatus(0), 3);
    EXPECT_EQ(DrawnColour(Page(0)), kRed);
    EXPECT_EQ(DrawnColour(Page(1)), kBlue) << "the page file in the save area wins";
}

TEST_F(TextureLoaderTest, ExplicitModeRequestsNothingAndAMissingFileMarksTheGroup)
{
    g_TextureLoader.implicitMode = false;
    g_TextureLoader.asynchronous = false;
    // In explicit mode a draw doesn't request its missing page: it fails and the group stays at
    // status 0.
    EXPECT_FALSE(GR_Texture_DrawExt(Page(0), 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);

    fs::remove(root_ / "game" / "pages" / "grp_1.png");
    // One missing file makes the whole call return false and sets the group's error flag, though
    // page 0 is still loaded.
    EXPECT_FALSE(TextureLoadManager_LoadGroup(0, true, false));
    EXPECT_EQ(GR_Texture_Entry(Page(1))->error, -1);
    EXPECT_TRUE(g_TextureGroups[0].error);
    EXPECT_TRUE(GR_Texture_EnsureLoaded(Page(0), false, false, false, false)) << "the other page did load";
}

TEST_F(TextureLoaderTest, CancelledRequestsFinishWithoutLoadingTheirPages)
{
    if (!g_JobManager) {
        g_JobManager = new JobManager(2);
        g_JobManager->StartWorkers();
    }
    EXPECT_FALSE(TextureLoadManager_LoadGroup(0, true, true)) << "queued, not yet loaded";
    EXPECT_FALSE(TextureLoadManager_LoadGroup(0, true, true)) << "already pending";
    EXPECT_EQ(TextureLoadManager_PendingGroups(), 1);
    TextureLoadManager_CancelAll();
    // Cancelled requests may still count as pending until updates retire them, so the test waits
    // for both counts to reach 0.
    for (int i = 0; i < 500 && TextureLoadManager_PendingPages() + TextureLoadManager_PendingGroups() > 0; ++i) {
        TextureLoadManager_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(TextureLoadManager_PendingPages() + TextureLoadManager_PendingGroups(), 0);
    EXPECT_EQ(GR_Texture_Entry(Page(0))->texture, nullptr);
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
}

TEST(TextureGroupChunkTest, AGroupWithAnEmptyPageListLoadsWithNoPages)
{
    GameImage empty;
    // Offset 130 holds the page count, so the group record stays valid but lists nothing.
    empty.Put(130, 0);
    std::string error;
    // Without the fixture nothing resets the global group list, so the test clears it before and
    // after.
    g_TextureGroups.clear();
    EXPECT_TRUE(TGIN_Load(empty.bytes.data(), empty.Size(), empty.tgin, 16, &error)) << error;
    ASSERT_EQ(g_TextureGroups.size(), 1u);
    EXPECT_TRUE(g_TextureGroups[0].pages.empty());
    g_TextureGroups.clear();
}

TEST(TextureGroupChunkTest, NewerVersionsAndDamagedRecordsAreRefused)
{
    // The argument becomes the chunk's version number. Version 2 is refused without adding a
    // group.
    GameImage newer(2);
    std::string error;
    g_TextureGroups.clear();
    EXPECT_FALSE(TGIN_Load(newer.bytes.data(), newer.Size(), newer.tgin, 16, &error));
    EXPECT_TRUE(g_TextureGroups.empty());

    GameImage damaged;
    damaged.Put(130, 1000); // a page list longer than the file
    EXPECT_FALSE(TGIN_Load(damaged.bytes.data(), damaged.Size(), damaged.tgin, 16, &error));
    EXPECT_NE(error.find("past the end of the file"), std::string::npos) << error;
    GameImage unterminated;
    // Overwrites everything from the group's name to the end of the image, so no terminator is
    // left for the string.
    std::memset(&unterminated.bytes[100], 'x', unterminated.bytes.size() - 100);
    EXPECT_FALSE(TGIN_Load(unterminated.bytes.data(), unterminated.Size(), unterminated.tgin, 16, &error));
    EXPECT_EQ(TextureLoadManager_UnloadGroup(5), false);
}

} // namespace
