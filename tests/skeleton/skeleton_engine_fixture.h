// Helpers of the skeleton sprite and instance tests: a skeleton sprite built
// from the walker fixture the way a sprite record stores it (scrambled texts
// followed by page records), fake texture-page entries, and ds_map access.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/ds_async_maps.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/skeleton_text.h"
#include "skeleton_fixture.h"

struct PageRecord {
    int32_t width, height, extra;
};

// A 22-byte texture-page entry whose texture id (byte 20) is `texture`.
inline std::vector<uint8_t> FakePageEntry(int16_t texture)
{
    std::vector<uint8_t> entry(22, 0);
    std::memcpy(entry.data() + 20, &texture, sizeof texture);
    return entry;
}

// The text block of a sprite record: scrambled JSON, scrambled atlas, pages.
inline std::vector<uint8_t> RecordBlock(const std::string& json, const std::string& atlas,
                                        const std::vector<PageRecord>& pages)
{
    std::vector<uint8_t> block(json.begin(), json.end());
    SkeletonText_Unscramble(block.data(), static_cast<uint32_t>(json.size()));
    std::vector<uint8_t> atlasBytes(atlas.begin(), atlas.end());
    SkeletonText_Unscramble(atlasBytes.data(), static_cast<uint32_t>(atlas.size()));
    block.insert(block.end(), atlasBytes.begin(), atlasBytes.end());
    for (const PageRecord& page : pages) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&page);
        block.insert(block.end(), bytes, bytes + sizeof page);
    }
    return block;
}

inline std::unique_ptr<CSkeletonSprite> LoadRecordSprite(const std::string& json, const std::string& atlas,
                                                         const std::vector<PageRecord>& pages,
                                                         const std::vector<const uint8_t*>& entries)
{
    Skeleton_InstallTextureHooks();
    std::vector<uint8_t> block = RecordBlock(json, atlas, pages);
    auto sprite = std::make_unique<CSkeletonSprite>();
    sprite->LoadFromMemory(block.data(), static_cast<uint32_t>(json.size()), static_cast<uint32_t>(atlas.size()),
                           static_cast<uint32_t>(pages.size()), entries);
    return sprite;
}

// The walker skeleton with two pages of textures 5 and 9.
struct WalkerSprite {
    std::vector<uint8_t> entry0 = FakePageEntry(5), entry1 = FakePageEntry(9);
    std::unique_ptr<CSkeletonSprite> sprite =
        LoadRecordSprite(ReadFixture("walker.json"), ReadFixture("walker.atlas"), {{64, 64, 0}, {32, 32, 0}},
                         {entry0.data(), entry1.data()});
};

// A ds_map owned by the test.
struct TestMap {
    int32_t index = DsMap_CreateFromTriples(0);
    ~TestMap() { DsMap_Destroy(index); }
    DsMap* Map() const { return DsMap_Get(index); }
    double Number(const char* key) const
    {
        RValue k;
        CreateStringRValue(&k, key);
        const DsMapNode* node = Map()->Find(&k);
        FreeRValue(&k);
        return node ? node->value.val : -99999.0;
    }
    std::string Text(const char* key) const
    {
        RValue k;
        CreateStringRValue(&k, key);
        const DsMapNode* node = Map()->Find(&k);
        FreeRValue(&k);
        return node ? GetStringOrEmpty(&node->value) : "<missing>";
    }
    bool Has(const char* key) const
    {
        RValue k;
        CreateStringRValue(&k, key);
        const bool found = Map()->Find(&k) != nullptr;
        FreeRValue(&k);
        return found;
    }
    void Set(const char* key, double value)
    {
        RValue k;
        CreateStringRValue(&k, key);
        Map()->Remove(&k);
        FreeRValue(&k);
        Map()->AddByName(key, value, nullptr);
    }
};
