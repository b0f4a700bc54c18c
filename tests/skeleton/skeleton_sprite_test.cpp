/*
 * Checks how a skeleton sprite is built from a memory block, from files and from a complete sprite
 * record, and what its name lists return. In the records the JSON and atlas texts are scrambled
 * and followed by page records, which give the atlas pages their sizes and textures. Small
 * builders assemble such bytes, so that single fields can be damaged. Loader, texture hooks and
 * game directory are process-wide state: they must be set before a load, and the game directory
 * and sprite loader are put back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "asset/sprite.h"
#include "core/load_save.h"
#include "data/ds_list.h"
#include "skeleton/atlas.h"
#include "skeleton/skeleton_data.h"
#include "skeleton_engine_fixture.h"

TEST(SkeletonSprite, RecordBlockIsUnscrambledAndPagesTakeTheirEntries)
{
    WalkerSprite walker;
    CSkeletonSprite& sprite = *walker.sprite;
    ASSERT_TRUE(sprite.IsLoaded()) << sprite.LastError();
    EXPECT_EQ(sprite.Data()->bonesCount, 3);
    ASSERT_EQ(sprite.GetAtlasPageCount(), 2);
    EXPECT_EQ(sprite.Atlas()->pages->width, 64);
    EXPECT_EQ(sprite.Atlas()->pages->next->height, 32);

    // Index 0, negative and past-the-end indices all give the first page.
    const std::pair<int32_t, int32_t> cases[] = {{0, 5}, {1, 9}, {-1, 5}, {2, 5}, {100, 5}};
    for (const auto& [index, texture] : cases)
        EXPECT_EQ(sprite.GetAtlasPageTexture(index), texture) << index;
}

TEST(SkeletonSprite, PagesPastTheLastRecordShareIt)
{
    // The atlas text has two pages but only one page record is supplied, so the second page has
    // none of its own and takes the size 48 by 24 and texture 7 from the first.
    const std::vector<uint8_t> entry = FakePageEntry(7);
    auto sprite = LoadRecordSprite(ReadFixture("walker.json"), ReadFixture("walker.atlas"), {{48, 24, 0}},
                                   {entry.data()});
    ASSERT_TRUE(sprite->IsLoaded());
    for (const spAtlasPage* page = sprite->Atlas()->pages; page; page = page->next) {
        EXPECT_EQ(page->width, 48);
        EXPECT_EQ(page->height, 24);
    }
    EXPECT_EQ(sprite->GetAtlasPageTexture(1), 7);
}

TEST(SkeletonSprite, DamagedTextsLeaveItUnloaded)
{
    const std::string json = ReadFixture("walker.json");
    const std::string atlas = ReadFixture("walker.atlas");
    // The JSON text cut short ends at its own length: it never runs on into
    // the atlas text behind it.
    auto cut = LoadRecordSprite(json.substr(0, json.size() / 2), atlas, {}, {});
    EXPECT_FALSE(cut->IsLoaded());
    // A failed load must also leave a message, not just the unloaded state.
    EXPECT_STRNE(cut->LastError(), "");
    // Unscrambled texts read as garbage.
    std::vector<uint8_t> plain(json.begin(), json.end());
    // Same layout as in a record, with the atlas text directly behind the JSON text. Only the two
    // lengths passed to the load tell where one ends and the other begins.
    plain.insert(plain.end(), atlas.begin(), atlas.end());
    CSkeletonSprite raw;
    raw.LoadFromMemory(plain.data(), static_cast<uint32_t>(json.size()), static_cast<uint32_t>(atlas.size()), 0, {});
    EXPECT_FALSE(raw.IsLoaded());
}

TEST(SkeletonSprite, LoadsFromFilesOfTheGameDirectory)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zk_skeleton_files";
    std::filesystem::create_directories(dir);
    // Overwriting lets the test run even if an earlier run stopped before it removed the
    // directory.
    std::filesystem::copy_file(FixturePath("walker.json"), dir / "walker.json",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(FixturePath("walker.atlas"), dir / "walker.atlas",
                               std::filesystem::copy_options::overwrite_existing);
    LoadSave_Reset();
    // Names are looked up in the directory of the game file, so this must come before
    // LoadFromFiles. The file game.win itself is not created.
    LoadSave_SetGameFile((dir / "game.win").c_str());
    Skeleton_InstallTextureHooks();
    // Pages still pending from an earlier load would otherwise be counted in with this one.
    g_PendingAtlasPages.pendingCount = 0;

    CSkeletonSprite sprite;
    EXPECT_TRUE(sprite.LoadFromFiles("walker", ""));
    EXPECT_TRUE(sprite.IsLoaded());
    // No page image exists: the pages have no texture and draw nothing.
    EXPECT_EQ(sprite.GetAtlasPageTexture(0), -1);

    CSkeletonSprite missing;
    EXPECT_FALSE(missing.LoadFromFiles("nobody", ""));
    EXPECT_FALSE(missing.IsLoaded());

    CSkeletonSprite byPath;
    // Only the JSON file is named here. The atlas is the file of the same base name beside it.
    byPath.LoadFromPath((dir / "walker.json").c_str());
    EXPECT_TRUE(byPath.IsLoaded());
    // Later tests must not look for files in the directory that is about to be removed.
    LoadSave_Reset();
    std::filesystem::remove_all(dir);
}

TEST(SkeletonSprite, NameListsFollowDataOrder)
{
    WalkerSprite walker;
    struct Case {
        // A pointer to member lets the four listing methods share one loop.
        void (CSkeletonSprite::*list)(DsList*) const;
        std::vector<std::string> names;
    };
    // The order is that of the document, not alphabetical: "walk" stands before "idle". Scripts
    // can therefore use a position in the list as an index into the data.
    const Case cases[] = {
        {&CSkeletonSprite::ListAnimations, {"walk", "idle"}},
        {&CSkeletonSprite::ListSkins, {"default", "fancy"}},
        {&CSkeletonSprite::ListBones, {"root", "body", "head"}},
        {&CSkeletonSprite::ListSlots, {"torso", "hat", "box"}},
    };
    for (const Case& c : cases) {
        DsList list;
        (walker.sprite.get()->*c.list)(&list);
        // The count must match before the loop below indexes the items.
        ASSERT_EQ(list.Count(), static_cast<int32_t>(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(GetStringOrEmpty(&list.Items()[i]), c.names[i]);
    }

    DsList slots;
    walker.sprite->ListSlotData(&slots);
    ASSERT_EQ(slots.Count(), 3);
    TestMap hat;
    // TestMap comes with a map of its own. It is destroyed first, since its index is overwritten
    // next and the map could no longer be reached.
    DsMap_Destroy(hat.index);
    hat.index = static_cast<int32_t>(slots.Items()[1].val);
    EXPECT_EQ(hat.Text("name"), "hat");
    EXPECT_EQ(hat.Text("bone"), "head");
    EXPECT_EQ(hat.Text("attachment"), "hat");
    // The list holds map indices, and the maps are left to the caller to destroy. Entry 1 is
    // skipped because hat now holds it.
    for (int32_t i = 0; i < slots.Count(); ++i)
        if (i != 1) DsMap_Destroy(static_cast<int32_t>(slots.Items()[i].val));
}

namespace {

// Writes four bytes in the machine's byte order and grows the image with zeros if needed. Writing
// at 0x44 into an image of 0x44 bytes makes it 0x48 long.
void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    if (image.size() < at + 4)
        image.resize(at + 4);
    std::memcpy(image.data() + at, &value, 4);
}

// A sprite record of the skeleton kind at offset 0: one atlas page whose
// texture-page entry (texture 12) follows the record, then the skeleton
// block with the scrambled texts and `pages` page records.
std::vector<uint8_t> SkeletonRecord(const std::string& json, const std::string& atlas, uint32_t pages)
{
    std::vector<uint8_t> image(0x44, 0);
    PutU32(image, 0x38, 0xFFFFFFFFu);  // the new layout
    PutU32(image, 0x3C, 1);            // record version
    PutU32(image, 0x40, 2);            // skeleton sprite
    PutU32(image, 0x44, 1);            // one page entry
    const size_t entryOffset = 0x48;
    // The entry goes behind the texts, so its offset is not known yet. This word keeps the place
    // for it.
    PutU32(image, 0x48, 0);            // patched below
    const size_t block = 0x4C;
    PutU32(image, block, 2);           // block version
    PutU32(image, block + 4, 0);
    PutU32(image, block + 8, static_cast<uint32_t>(json.size()));
    PutU32(image, block + 12, static_cast<uint32_t>(atlas.size()));
    // The fifth and last word of the block header. The image now ends at 0x4C + 20 = 0x60, exactly
    // where the texts have to start, so appending them is enough.
    PutU32(image, block + 16, pages);
    const std::vector<uint8_t> texts = RecordBlock(json, atlas, {{64, 64, 0}, {32, 32, 0}});
    // The block is built with two page records of 12 bytes each, and the surplus is cut off the
    // end: 12 bytes for one page, 24 for none. For more than two nothing is cut, and the header
    // then claims more records than there are.
    image.insert(image.end(), texts.begin(), texts.end() - static_cast<std::ptrdiff_t>((2 - std::min(pages, 2u)) * 12));
    const uint32_t entry = static_cast<uint32_t>(image.size());
    const std::vector<uint8_t> bytes = FakePageEntry(12);
    image.insert(image.end(), bytes.begin(), bytes.end());
    PutU32(image, entryOffset, entry);
    return image;
}

} // namespace

TEST(SkeletonSprite, SpriteRecordsBuildTheirSkeleton)
{
    // Without the loader in place a sprite record would not get its skeleton, so this comes before
    // LoadFromRecord.
    Skeleton_InstallSpriteLoader();
    Skeleton_InstallTextureHooks();
    const std::vector<uint8_t> image = SkeletonRecord(ReadFixture("walker.json"), ReadFixture("walker.atlas"), 2);
    CSprite sprite;
    sprite.LoadFromRecord({image.data(), static_cast<uint32_t>(image.size()), false}, 0);
    EXPECT_EQ(sprite.type, SPRITE_SKELETON);
    EXPECT_EQ(sprite.num_subimages, SKELETON_FRAME_COUNT);
    CSkeletonSprite* skeleton = Skeleton_SpriteOf(&sprite);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_TRUE(skeleton->IsLoaded());
    EXPECT_EQ(skeleton->GetAtlasPageTexture(0), 12);

    // Damaged JSON is reported and counted; the sprite stays without data.
    const int32_t errors = Skeleton_LoadErrorCount();
    // This text is well-formed JSON, but its bone has no name, so it is the skeleton reader that
    // refuses it, not the parser.
    const std::vector<uint8_t> bad = SkeletonRecord("{ \"bones\": [ { } ] }", ReadFixture("walker.atlas"), 2);
    CSprite broken;
    broken.LoadFromRecord({bad.data(), static_cast<uint32_t>(bad.size()), false}, 0);
    // The skeleton object exists even after a failed load, so callers have to ask IsLoaded() and
    // not just test the pointer.
    ASSERT_NE(Skeleton_SpriteOf(&broken), nullptr);
    EXPECT_FALSE(Skeleton_SpriteOf(&broken)->IsLoaded());
    EXPECT_EQ(Skeleton_LoadErrorCount(), errors + 1);
    EXPECT_NE(std::string(Skeleton_LastLoadError()).find("Spine Error Detected"), std::string::npos);

    // Page records that the record does not hold: the record is refused.
    std::vector<uint8_t> cut = SkeletonRecord(ReadFixture("walker.json"), ReadFixture("walker.atlas"), 2);
    // Overwrites the page count in the block header. 1000 records would need 12000 bytes, far more
    // than follow.
    PutU32(cut, 0x4C + 16, 1000);
    CSprite refused;
    EXPECT_THROW(refused.LoadFromRecord({cut.data(), static_cast<uint32_t>(cut.size()), false}, 0),
                 SpriteDataError);
    // Takes the process-wide loader out again, so that sprites loaded by later tests do not go
    // through it.
    SpriteSkeletonLoader = nullptr;
}
