/*
 * Checks the parsing of atlas text into pages and regions, the texture coordinates computed from
 * them, and the calls made to the texture hooks. Most tests hand text to Parse and dispose of the
 * atlas at the end. The two hook tests first create a TextureHooks object, which installs
 * recording callbacks and resets the counters they share. That object has to outlive the atlas so
 * that releases are counted too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skeleton/atlas.h"
#include "skeleton_fixture.h"

namespace {

// Passes the length of the text explicitly. The caller owns the returned atlas and must dispose of
// it.
spAtlas* Parse(const std::string& text, const char* dir = "")
{
    return spAtlas_create(text.data(), static_cast<int>(text.size()), dir, nullptr);
}

// Texture hooks standing in for the engine: record the page paths and report
// a texture of a chosen size.
std::vector<std::string> texturePaths;
// A width of 0 tells CreateTexture to leave the size from the atlas text in place.
int textureWidth = 0, textureHeight = 0;
int texturesReleased = 0;
// Only its address matters, as a non-null renderer object for the page.
int textureRecord = 0;

void CreateTexture(spAtlasPage* page, const char* path)
{
    texturePaths.push_back(path);
    page->rendererObject = &textureRecord;
    if (textureWidth > 0) {
        page->width = textureWidth;
        page->height = textureHeight;
    }
}

void ReleaseTexture(spAtlasPage* page)
{
    ++texturesReleased;
    page->rendererObject = nullptr;
}

// The setter takes no atlas, so the hooks apply to every atlas created while they are installed.
// Tying them to a scope keeps them out of the other tests, even when an assertion returns early.
struct TextureHooks {
    TextureHooks(int width, int height)
    {
        // The recorded paths are global and would otherwise still hold those of an earlier test.
        texturePaths.clear();
        textureWidth = width;
        textureHeight = height;
        texturesReleased = 0;
        spAtlas_setTextureHooks(CreateTexture, ReleaseTexture);
    }
    ~TextureHooks() { spAtlas_setTextureHooks(nullptr, nullptr); }
};

TEST(SkeletonAtlas, ParsesPagesAndRegionsOfTheFixture)
{
    spAtlas* atlas = Parse(ReadFixture("hero.atlas"));
    const spAtlasPage* page = atlas->pages;
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->name, "hero.png");
    EXPECT_EQ(page->width, 256);
    EXPECT_EQ(page->height, 128);
    EXPECT_EQ(page->format, SP_ATLAS_RGBA8888);
    EXPECT_EQ(page->minFilter, SP_ATLAS_LINEAR);
    EXPECT_EQ(page->magFilter, SP_ATLAS_MIPMAP_LINEAR_LINEAR);
    EXPECT_EQ(page->uWrap, SP_ATLAS_CLAMPTOEDGE);
    EXPECT_EQ(page->vWrap, SP_ATLAS_CLAMPTOEDGE);
    // A true pma flag is stored as -1, not 1.
    EXPECT_EQ(page->pma, -1);
    EXPECT_EQ(page->next, nullptr);

    const spAtlasRegion* body = spAtlas_findRegion(atlas, "images/body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->page, page);
    EXPECT_EQ(body->x, 2);
    EXPECT_EQ(body->width, 40);
    EXPECT_EQ(body->index, -1);
    EXPECT_EQ(body->degrees, 0);
    EXPECT_FLOAT_EQ(body->u, 2.0f / 256);
    EXPECT_FLOAT_EQ(body->v, 2.0f / 128);
    // The far corner is position plus size over the page size: (2 + 40) / 256, and (2 + 20) / 128
    // for v2.
    EXPECT_FLOAT_EQ(body->u2, 42.0f / 256);
    EXPECT_FLOAT_EQ(body->v2, 22.0f / 128);

    // Rotated by 90: width and height swap in the far corner.
    const spAtlasRegion* alt = spAtlas_findRegion(atlas, "images/alt");
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->degrees, 90);
    EXPECT_FLOAT_EQ(alt->u2, (50.0f + 40) / 256);
    EXPECT_FLOAT_EQ(alt->v2, (2.0f + 20) / 128);
    EXPECT_EQ(alt->originalWidth, 20);
    EXPECT_EQ(alt->originalHeight, 40);

    const spAtlasRegion* arm = spAtlas_findRegion(atlas, "images/arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->offsetX, 2);
    EXPECT_EQ(arm->offsetY, 3);
    EXPECT_EQ(arm->originalWidth, 100);
    EXPECT_EQ(arm->originalHeight, 80);
    ASSERT_EQ(arm->keyValues->size, 1);
    EXPECT_STREQ(arm->keyValues->items[0].name, "split");
    EXPECT_FLOAT_EQ(arm->keyValues->items[0].values[0], 1);
    EXPECT_FLOAT_EQ(arm->keyValues->items[0].values[3], 4);
    // The values are left empty because the lookup compares names alone. Its result is a truth
    // value and not an index: -1 when the name is present, 0 when it is absent.
    spKeyValue split = {const_cast<char*>("split"), {}};
    spKeyValue pad = {const_cast<char*>("pad"), {}};
    EXPECT_EQ(spKeyValueArray_contains(arm->keyValues, split), -1);
    EXPECT_EQ(spKeyValueArray_contains(arm->keyValues, pad), 0);

    // Region names are matched with their case.
    EXPECT_EQ(spAtlas_findRegion(atlas, "images/Body"), nullptr);
    spAtlas_dispose(atlas);
}

TEST(SkeletonAtlas, ReadsRotationRepeatAndPmaValues)
{
    struct Case {
        const char* pageLines;
        const char* regionLines;
        int uWrap, vWrap, pma, degrees;
    };
    // A repeated axis reads as 2 and the other one as 1, while a text without a repeat line leaves
    // both at 0. Flag words are case-sensitive, so "True" does not set pma. The rotate entry
    // accepts true for 90, false for 0, or a number of degrees.
    const Case cases[] = {
        {"", "", 0, 0, 0, 0},
        {"repeat: x\n", "rotate: true\n", 2, 1, 0, 90},
        {"repeat: xy\npma: True\n", "rotate: 270\n", 2, 2, 0, 270},
        {"repeat: y\npma: true\n", "rotate: false\n", 1, 2, -1, 0},
        {"repeat: none\n", "rotate: 90\n", 1, 1, 0, 90},
    };
    for (const Case& c : cases) {
        std::string text = std::string("p.png\nsize: 100, 50\n") + c.pageLines + "r\nbounds: 10, 5, 20, 10\n" +
                           c.regionLines;
        spAtlas* atlas = Parse(text);
        ASSERT_NE(atlas->pages, nullptr) << text;
        EXPECT_EQ(atlas->pages->uWrap, c.uWrap) << text;
        EXPECT_EQ(atlas->pages->vWrap, c.vWrap) << text;
        EXPECT_EQ(atlas->pages->pma, c.pma) << text;
        ASSERT_NE(atlas->regions, nullptr) << text;
        const spAtlasRegion* region = atlas->regions;
        EXPECT_EQ(region->degrees, c.degrees) << text;
        // Only 90 swaps the sides in the far corner. The 20 by 10 region at 10, 5 then ends at
        // 20/100 and 25/50; for the other angles, 270 included, it ends at 30/100 and 15/50.
        bool swapped = c.degrees == 90;
        EXPECT_FLOAT_EQ(region->u2, (10.0f + (swapped ? 10 : 20)) / 100) << text;
        EXPECT_FLOAT_EQ(region->v2, (5.0f + (swapped ? 20 : 10)) / 50) << text;
        spAtlas_dispose(atlas);
    }
}

TEST(SkeletonAtlas, SeparatesPagesByEmptyLinesAndAcceptsCarriageReturns)
{
    // Lines holding only blanks count as empty, both before the first page and between pages. The
    // text stops inside the last region, without a line end.
    const std::string text =
        "\r\n  \r\nfirst.png\r\nsize: 64,64\r\na\r\nxy: 0, 0\r\nsize: 8, 8\r\n   \r\n"
        "second.png\r\nsize: 32,32\r\nformat: Bogus\r\nb\r\nxy: 16, 16\r\nsize: 16, 16\r\nc\r\nxy: 1";
    spAtlas* atlas = Parse(text);
    ASSERT_NE(atlas->pages, nullptr);
    ASSERT_NE(atlas->pages->next, nullptr);
    EXPECT_STREQ(atlas->pages->next->name, "second.png");
    // An unknown format name reads as 0 and does not stop the parsing.
    EXPECT_EQ(atlas->pages->next->format, 0);
    const spAtlasRegion* b = spAtlas_findRegion(atlas, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->page->name, "second.png");
    EXPECT_FLOAT_EQ(b->u, 0.5f);
    EXPECT_FLOAT_EQ(b->u2, 1.0f);
    // A truncated text keeps what was read; a missing value reads as 0.
    const spAtlasRegion* c = spAtlas_findRegion(atlas, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->x, 1);
    EXPECT_EQ(c->y, 0);
    spAtlas_dispose(atlas);

    // Coordinates at the end of the 32-bit range do not wrap the far corner negative.
    spAtlas* huge = Parse("p.png\nsize: 64, 64\nr\nxy: 2147483647, 2147483647\nsize: 64, 64\nrotate: 90\n");
    ASSERT_NE(huge->regions, nullptr);
    EXPECT_GT(huge->regions->u2, 0);
    EXPECT_GT(huge->regions->v2, 0);
    spAtlas_dispose(huge);

    // Text without any page still gives an atlas, just an empty one.
    spAtlas* empty = Parse("\n\n");
    EXPECT_EQ(empty->pages, nullptr);
    EXPECT_EQ(empty->regions, nullptr);
    spAtlas_dispose(empty);
}

TEST(SkeletonAtlas, NormalisesByTheSizeTheTextureHookReports)
{
    // Twice the size named in the text, so the results show which one is used: 1024 / 2048 = 0.5
    // for u and (512 + 512) / 1024 = 1 for v2.
    TextureHooks hooks(2048, 1024);
    spAtlas* atlas = Parse("page.png\nsize: 1024, 512\nr\nxy: 1024, 512\nsize: 1024, 512\n", "assets/hero");
    ASSERT_EQ(texturePaths.size(), 1u);
    // A slash is put between directory and page name; the second atlas shows that one already
    // there is not doubled.
    EXPECT_EQ(texturePaths[0], "assets/hero/page.png");
    EXPECT_EQ(atlas->pages->width, 2048);
    EXPECT_FLOAT_EQ(atlas->regions->u, 0.5f);
    EXPECT_FLOAT_EQ(atlas->regions->v2, 1.0f);
    spAtlas_dispose(atlas);
    // Disposing of the atlas releases its single page once, while the hooks are still installed.
    EXPECT_EQ(texturesReleased, 1);

    spAtlas* slashed = Parse("page.png\n", "dir/");
    EXPECT_EQ(texturePaths.back(), "dir/page.png");
    spAtlas_dispose(slashed);
}

TEST(SkeletonAtlas, LoadsFromAFileWithItsFolderAsTheDirectory)
{
    // Zero sizes make the hook record the path only.
    TextureHooks hooks(0, 0);
    spAtlas* atlas = spAtlas_createFromFile(FixturePath("hero.atlas").c_str(), nullptr);
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(texturePaths.size(), 1u);
    // The page name is resolved against the folder of the atlas file, not the working directory.
    EXPECT_EQ(texturePaths[0], FixturePath("hero.png"));
    EXPECT_NE(spAtlas_findRegion(atlas, "images/arm"), nullptr);
    spAtlas_dispose(atlas);

    // An unreadable file gives null, unlike empty text, which gives an atlas without pages.
    EXPECT_EQ(spAtlas_createFromFile(FixturePath("missing.atlas").c_str(), nullptr), nullptr);
}

}  // namespace
