// The builder writes the asset tag chunk the runner reads: version 1, the
// tag names in order of first use, then a record per tagged asset with its
// key and tags naming the same string records as the name list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

namespace {

std::string Text(const std::vector<uint8_t>& f, uint32_t at)
{
    return std::string(reinterpret_cast<const char*>(f.data() + at), GameImage_Word(f, at - 4));
}

TEST(TagsDescription, WritesNamesAndAssetRecords)
{
    GameBuilder b;
    GameDescription_Parse("tags 1 0 enemy boss\ntags 0 3 enemy\ntags 12 7\n", b);
    ASSERT_EQ(b.assetTags.size(), 3u);
    const std::vector<uint8_t> f = b.Build();
    const uint32_t tags = GameImage_FindChunk(f, "TAGS").payload;
    ASSERT_NE(tags, 0u);
    EXPECT_EQ(GameImage_Word(f, tags), 1u);
    ASSERT_EQ(GameImage_Word(f, tags + 4), 2u);
    const uint32_t enemy = GameImage_Word(f, tags + 8), boss = GameImage_Word(f, tags + 12);
    EXPECT_EQ(Text(f, enemy), "enemy");
    EXPECT_EQ(Text(f, boss), "boss");
    ASSERT_EQ(GameImage_Word(f, tags + 16), 3u);

    const struct { uint32_t key; std::vector<uint32_t> tags; } records[] = {
        {(1u << 24) | 0u, {enemy, boss}}, {(0u << 24) | 3u, {enemy}}, {(12u << 24) | 7u, {}}};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t record = GameImage_Word(f, tags + 20 + 4 * i);
        EXPECT_EQ(GameImage_Word(f, record), records[i].key) << i;
        ASSERT_EQ(GameImage_Word(f, record + 4), records[i].tags.size()) << i;
        for (uint32_t t = 0; t < records[i].tags.size(); ++t)
            EXPECT_EQ(GameImage_Word(f, record + 8 + 4 * t), records[i].tags[t]) << i;
    }
}

TEST(TagsDescription, NoTaggedAssetsWriteNoChunk)
{
    GameBuilder b;
    GameDescription_Parse("", b);
    EXPECT_EQ(GameImage_FindChunk(b.Build(), "TAGS").payload, 0u);
}

} // namespace
