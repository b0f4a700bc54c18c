// The background table read from its chunk: plain backgrounds, tile sets
// (only in layer-model data with a tile-set block of version 2 or more),
// empty indices and damaged chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset/background.h"

namespace {

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

// Two indices: 0 empty, 1 a background named "bg" whose page entry gives a
// 40 x 30 frame, with a tile-set block of the given version (3 tiles of 2
// frames each).
std::vector<uint8_t> Chunk(uint32_t blockVersion)
{
    std::vector<uint8_t> bytes(200, 0);
    PutU32(bytes, 0, 2);
    PutU32(bytes, 4, 0);
    PutU32(bytes, 8, 12);
    const size_t r = 12;
    PutU32(bytes, r + 0, 124);  // name
    PutU32(bytes, r + 12, 1);   // preload
    PutU32(bytes, r + 16, 100);  // page entry
    PutU32(bytes, r + 20, blockVersion);
    PutU32(bytes, r + 24, 8);
    PutU32(bytes, r + 28, 8);
    PutU32(bytes, r + 44, 2);  // frames per tile
    PutU32(bytes, r + 48, 3);  // tiles
    PutU32(bytes, r + 52, 0xDEADBEEF);
    PutU32(bytes, r + 56, 250000);
    for (uint32_t k = 0; k < 6; ++k) PutU32(bytes, r + 64 + 4 * k, 10 + k);
    const int16_t size[2] = {40, 30};
    std::memcpy(bytes.data() + 100 + 16, size, sizeof size);
    PutU32(bytes, 120, 2);
    std::memcpy(bytes.data() + 124, "bg", 3);
    return bytes;
}

bool Load(const std::vector<uint8_t>& bytes, bool layerModel, std::string* error = nullptr)
{
    return Background_Load(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(bytes.size()),
                           layerModel, error);
}

TEST(BackgroundTable, TileSetsAreReadOnlyFromLayerModelDataWithABlock)
{
    std::vector<uint8_t> bytes = Chunk(2);
    ASSERT_TRUE(Load(bytes, true));
    ASSERT_EQ(Background_Count(), 2);
    EXPECT_EQ(Background_Get(0), nullptr);
    EXPECT_STREQ(Background_GetName(0), "<undefined>");
    EXPECT_STREQ(Background_GetName(1), "bg");
    const CBackground* bg = Background_Get(1);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->width, 40);
    EXPECT_EQ(bg->height, 30);
    EXPECT_TRUE(bg->preload);
    EXPECT_EQ(bg->tileCount, 3);
    EXPECT_EQ(bg->frameLength, 250000);
    ASSERT_NE(bg->frames, nullptr);
    EXPECT_EQ(bg->frames[5], 15u);

    for (const auto& [version, layerModel] : {std::pair{1u, true}, std::pair{2u, false}}) {
        std::vector<uint8_t> plain = Chunk(version);
        ASSERT_TRUE(Load(plain, layerModel));
        EXPECT_EQ(Background_Get(1)->tileCount, 0);
        EXPECT_EQ(Background_Get(1)->frames, nullptr);
    }
    Background_FreeAll();
    EXPECT_EQ(Background_Count(), 0);
}

TEST(BackgroundTable, DamagedChunksAreRefused)
{
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } damage[] = {
        {"count past the chunk", 0, 1000},
        {"record outside the file", 8, 190},
        {"page entry outside the file", 12 + 16, 195},
        {"frames past the file", 12 + 48, 1000},
        {"negative tile count", 12 + 48, 0xFFFFFFFF},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> bytes = Chunk(2);
        PutU32(bytes, d.at, d.value);
        std::string error;
        EXPECT_FALSE(Load(bytes, true, &error)) << d.what;
        EXPECT_FALSE(error.empty()) << d.what;
        EXPECT_EQ(Background_Count(), 0) << d.what;
    }
}

} // namespace
