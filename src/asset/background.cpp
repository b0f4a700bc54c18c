/*
 * Parses the background chunk into one file-wide table and answers lookups by index or name.
 * Background_Load empties the table, checks the offset list, then has ReadRecord fill one entry
 * for each nonzero offset. A failed check throws, and the load turns that into a false result with
 * an empty table. Page entries and tile frames stay as pointers into the image, so the image must
 * outlive the table.
 */
#include "asset/background.h"

#include <memory>
#include <vector>

#include "core/chunk_reader.h"

namespace {

struct BackgroundEntry {
    std::unique_ptr<CBackground> background;
    std::string name;
    bool named = false;
};

// The position is the background's index, so an empty index keeps an entry with a null background.
// Pointers handed out by the getters last until the table is next cleared or loaded.
std::vector<BackgroundEntry> g_Backgrounds;

constexpr uint32_t kTileBlockBytes = 64;

void ReadRecord(const ChunkReader& r, uint32_t record, bool layerModel, BackgroundEntry* entry)
{
    auto background = std::make_unique<CBackground>();
    background->transparent = r.U32(record + 4ull, "background record") != 0;
    background->smooth = r.U32(record + 8ull, "background record") != 0;
    background->preload = r.U32(record + 12ull, "background record") != 0;
    background->pageEntry = r.U32(record + 16ull, "background record");
    if (background->pageEntry != 0) {
        r.Need(background->pageEntry, 22, "texture page entry");
        background->entryData = r.image + background->pageEntry;
        int16_t size[2];
        // Copying bytes avoids an aligned 16-bit read, since nothing requires the entry to start
        // at an even offset. Bytes 16 to 19 lie inside the 22 checked above.
        std::memcpy(size, r.image + background->pageEntry + 16, sizeof size);
        background->width = size[0];
        background->height = size[1];
    }
    const uint32_t blockVersion = r.U32(record + 20ull, "background record");
    if (layerModel && blockVersion >= 2) {
        r.Need(record, kTileBlockBytes, "tile set block");
        background->tileWidth = r.I32(record + 24ull, "tile set block");
        background->tileHeight = r.I32(record + 28ull, "tile set block");
        background->tileHSeparator = r.I32(record + 32ull, "tile set block");
        background->tileVSeparator = r.I32(record + 36ull, "tile set block");
        background->tileColumns = r.I32(record + 40ull, "tile set block");
        background->framesPerTile = r.I32(record + 44ull, "tile set block");
        background->tileCount = r.I32(record + 48ull, "tile set block");
        // Low word first: words 5 and 1 give 4294967301. The cast comes before the shift because
        // shifting a 32-bit value by 32 is undefined.
        background->frameLength = static_cast<int64_t>(r.U32(record + 56ull, "tile set block")) |
                                  static_cast<int64_t>(r.U32(record + 60ull, "tile set block")) << 32;
        // Both counts must be non-negative before the unsigned casts below; the product then stays
        // under 2^62 and its byte size fits 64 bits. With 10 tiles of 3 frames the list takes 120
        // bytes.
        if (background->tileCount < 0 || background->framesPerTile < 0)
            ChunkLoad_Fail("tile set at offset %u has a negative tile or frame count", record);
        const uint64_t words = static_cast<uint64_t>(background->tileCount) * static_cast<uint64_t>(background->framesPerTile);
        r.Need(record + static_cast<uint64_t>(kTileBlockBytes), words * 4, "tile set frames");
        background->frames = reinterpret_cast<const uint32_t*>(r.image + record + kTileBlockBytes);
    }
    if (const char* name = r.Name(r.U32(record, "background record"), "background name")) {
        entry->name = name;
        entry->named = true;
    }
    entry->background = std::move(background);
}

} // namespace

bool Background_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                     bool layerModel, std::string* error)
{
    Background_FreeAll();
    const ChunkReader r{image, imageSize};
    try {
        r.Need(payloadOffset, payloadLength, "background chunk");
        if (payloadLength < 4) ChunkLoad_Fail("the chunk has no background count");
        const uint32_t count = r.U32(payloadOffset, "background count");
        // Widened so that a count of 0x40000000 gives 4 GiB rather than wrapping to 0. The
        // subtraction cannot go below zero after the length test above, and passing here bounds
        // the resize.
        if (static_cast<uint64_t>(count) * 4 > payloadLength - 4ull)
            ChunkLoad_Fail("background count %u does not fit the chunk", count);
        g_Backgrounds.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = r.U32(payloadOffset + 4ull + 4ull * i, "background offsets");
            if (record != 0) ReadRecord(r, record, layerModel, &g_Backgrounds[i]);
        }
    } catch (const ChunkLoadError& e) {
        Background_FreeAll();
        if (error) *error = e.message;
        return false;
    }
    return true;
}

int32_t Background_Count()
{
    return static_cast<int32_t>(g_Backgrounds.size());
}

CBackground* Background_Get(int32_t index)
{
    if (index < 0 || index >= Background_Count()) return nullptr;
    return g_Backgrounds[static_cast<size_t>(index)].background.get();
}

const char* Background_GetName(int32_t index)
{
    if (!Background_Get(index)) return "<undefined>";
    const BackgroundEntry& entry = g_Backgrounds[static_cast<size_t>(index)];
    return entry.named ? entry.name.c_str() : "<undefined>";
}

int32_t Background_Find(const char* name)
{
    if (!name) return -1;
    // The scan goes upwards, so a duplicated name yields the lowest index; unnamed entries are
    // skipped.
    for (size_t i = 0; i < g_Backgrounds.size(); ++i)
        if (g_Backgrounds[i].background && g_Backgrounds[i].named && g_Backgrounds[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

void Background_FreeAll()
{
    g_Backgrounds.clear();
}
