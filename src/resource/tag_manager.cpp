/*
 * Holds the tags of each asset in two hash maps: one has a single entry per tag name, the other
 * maps an asset key to an array of pointers to those names. LoadTags empties both and refills them
 * from the game file image; the TagManager functions then query and edit them. Incoming texts pass
 * through InternTags first, after which tags are compared by pointer alone. The image must outlive
 * the store's contents, because names read from it are not copied.
 */
#include "resource/tag_manager.h"

#include <cstring>

#include "core/chunk_reader.h"
#include "core/debug_console.h"
#include "core/hash_map.h"
#include "core/memory_manager.h"
#include "resource/asset_lookup.h"

namespace {

constexpr uint32_t kTagsVersion = 1;
constexpr int32_t kInitialCapacity = 128;

// Interned names: the key pointer is the tag. Texts from the chunk point into
// the game file image; texts that scripts introduce are heap copies.
StringHashMap g_TagNames{kInitialCapacity};
// Each value owns its `tags` array but not the texts it points to, so that array has to be freed
// before an entry is replaced or dropped.
IntHashMap<AssetTagList> g_AssetTags{kInitialCapacity};
std::vector<char*> g_OwnedNames;

// A pointer match is enough only for interned tags, so callers pass raw names through InternTags
// first.
bool Contains(const AssetTagList& list, const char* tag)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (list.tags[i] == tag) return true;
    return false;
}

void FreeLists()
{
    int32_t cursor = 0;
    while (auto* slot = g_AssetTags.Next(cursor)) MemoryManager::Free(slot->value.tags);
    g_AssetTags.Init(kInitialCapacity);
}

void ResetStore()
{
    FreeLists();
    // The name map is emptied before the script-made texts are freed, so it keeps no key that
    // points to released memory.
    g_TagNames.Init(kInitialCapacity);
    for (char* text : g_OwnedNames) MemoryManager::Free(text);
    g_OwnedNames.clear();
}

AssetTagList* ListOf(AssetKey key)
{
    auto* slot = g_AssetTags.Find(key);
    return slot ? &slot->value : nullptr;
}

// The string record at `offset`; the offset must be non-zero.
const char* TagText(const ChunkReader& file, uint32_t offset, const char* what)
{
    if (offset == 0) ChunkLoad_Fail("%s: offset 0 is not a string", what);
    return file.Name(offset, what);
}

// Walks version, name count, name offsets, asset count and asset offsets, with `at` moving past
// each part once it is checked. A failure leaves by an exception that LoadTags catches, then
// empties the store.
void ReadChunk(const ChunkReader& file, uint32_t payloadOffset, uint32_t payloadLength)
{
    // Summed in 64 bits: offset 0xFFFFFFF0 plus length 0x20 gives 0x100000010, where 32 bits would
    // wrap to 0x10.
    const uint64_t end = static_cast<uint64_t>(payloadOffset) + payloadLength;
    auto needInPayload = [&](uint64_t offset, uint64_t bytes, const char* what) {
        if (offset + bytes > end) ChunkLoad_Fail("%s at offset %llu is outside the chunk", what,
                                                 static_cast<unsigned long long>(offset));
    };
    uint64_t at = payloadOffset + 4ull;
    needInPayload(at, 4, "tag count");
    const int32_t names = file.I32(at, "tag count");
    if (names < 0) ChunkLoad_Fail("tag count %d is negative", names);
    at += 4;
    needInPayload(at, static_cast<uint64_t>(names) * 4, "tag name offsets");
    for (int32_t i = 0; i < names; ++i, at += 4) {
        const char* text = TagText(file, file.U32(at, "tag name offset"), "tag name");
        g_TagNames.Insert(text, 0);
    }
    needInPayload(at, 4, "tagged asset count");
    const int32_t assets = file.I32(at, "tagged asset count");
    if (assets < 0) ChunkLoad_Fail("tagged asset count %d is negative", assets);
    at += 4;
    needInPayload(at, static_cast<uint64_t>(assets) * 4, "tagged asset offsets");
    for (int32_t i = 0; i < assets; ++i, at += 4) {
        const uint32_t record = file.U32(at, "tagged asset offset");
        if (record == 0) ChunkLoad_Fail("tagged asset %d: offset 0", i);
        const AssetKey key = file.U32(record, "tagged asset key");
        const int32_t count = file.I32(record + 4ull, "tagged asset tag count");
        if (count < 0) ChunkLoad_Fail("tagged asset %d: tag count %d is negative", i, count);
        // A record is bounded by the whole file, not by the payload: key at +0, count at +4, tag
        // offsets from +8. The check precedes the allocation, so an oversized count fails before
        // any memory is requested.
        file.Need(record + 8ull, static_cast<uint64_t>(count) * 4, "tagged asset tags");
        AssetTagList list{count, count, nullptr};
        if (count > 0) {
            list.tags = static_cast<const char**>(MemoryManager::Alloc(sizeof(const char*) * count));
            // Owned by the map from here so a failure below frees it.
            if (AssetTagList* old = ListOf(key)) MemoryManager::Free(old->tags);
            g_AssetTags.Insert(key, list);
            for (int32_t t = 0; t < count; ++t) {
                const char* text = TagText(file, file.U32(record + 8ull + 4ull * t, "tag offset"), "asset tag");
                // The record's text is the name list's entry; a text missing
                // from the list still becomes that list's one interned tag.
                auto* named = g_TagNames.Find(text);
                if (!named) {
                    g_TagNames.Insert(text, 0);
                    named = g_TagNames.Find(text);
                }
                // The map's copy of the list shares this array, so writing through the local one
                // fills the stored entry.
                list.tags[t] = named->key;
            }
        } else {
            if (AssetTagList* old = ListOf(key)) MemoryManager::Free(old->tags);
            g_AssetTags.Insert(key, list);
        }
    }
}

} // namespace

// The type takes the top 8 bits and the index the low 24: type 5, index 3 gives 0x05000003. An
// index of -1 would become 0xFFFFFF, which is why adding, removing and clearing turn away negative
// indices first.
AssetKey MakeAssetKey(int32_t type, int32_t index)
{
    return (static_cast<uint32_t>(type) << 24) | (static_cast<uint32_t>(index) & 0xFFFFFFu);
}

bool LoadTags(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
              std::string* error)
{
    ResetStore();
    const ChunkReader file{image, imageSize};
    try {
        file.Need(payloadOffset, payloadLength, "TAGS chunk");
        if (payloadLength < 4) ChunkLoad_Fail("TAGS chunk of %u bytes has no version", payloadLength);
        const uint32_t version = file.U32(payloadOffset, "TAGS version");
        if (version != kTagsVersion) {
            MainConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", static_cast<int32_t>(version),
                                static_cast<int32_t>(kTagsVersion));
            return true;
        }
        ReadChunk(file, payloadOffset, payloadLength);
    } catch (const ChunkLoadError& e) {
        ResetStore();
        if (error) *error = e.message;
        return false;
    }
    return true;
}

namespace TagManager {

// Compacts in place; `kept` never passes `i`, so no unread name is overwritten. If a and c are
// known and b is not, the input a, b, c becomes a, c and returns 2. Null entries are dropped even
// with `add`, and a known text given twice stays twice as the same pointer.
int32_t InternTags(const char** names, int32_t n, bool add)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char* text = names[i];
        if (!text) continue;
        if (auto* slot = g_TagNames.Find(text)) {
            names[kept++] = slot->key;
        } else if (add) {
            const size_t length = std::strlen(text) + 1;
            char* copy = static_cast<char*>(MemoryManager::Alloc(length));
            std::memcpy(copy, text, length);
            g_OwnedNames.push_back(copy);
            g_TagNames.Insert(copy, 0);
            names[kept++] = copy;
        }
    }
    return kept;
}

const AssetTagList* FindAssetTags(AssetKey key)
{
    return ListOf(key);
}

// Returns true when at least one name was new to the asset. An asset without an entry gets an
// empty one first, which stays even if no tag follows.
bool AddAssetTags(int32_t index, int32_t type, const char** names, int32_t n)
{
    if (index < 0) return false;
    const AssetKey key = MakeAssetKey(type, index);
    if (!ListOf(key)) g_AssetTags.Insert(key, AssetTagList{0, 0, nullptr});
    n = InternTags(names, n, true);
    AssetTagList* list = ListOf(key);
    const int32_t before = list->count;
    // Room is made as if each name were new: 2 tags plus 3 names gives 5 slots. The loop below can
    // then append unchecked, and testing against the growing list adds a repeated name once.
    if (list->capacity < list->count + n) {
        const int32_t capacity = list->count + n;
        auto* grown = static_cast<const char**>(MemoryManager::Alloc(sizeof(const char*) * capacity));
        if (list->count > 0) std::memcpy(grown, list->tags, sizeof(const char*) * list->count);
        MemoryManager::Free(list->tags);
        list->tags = grown;
        list->capacity = capacity;
    }
    for (int32_t i = 0; i < n; ++i)
        if (!Contains(*list, names[i])) list->tags[list->count++] = names[i];
    return list->count > before;
}

bool RemoveAssetTags(int32_t index, int32_t type, const char** names, int32_t n)
{
    if (index < 0) return false;
    AssetTagList* list = ListOf(MakeAssetKey(type, index));
    if (!list) return false;
    n = InternTags(names, n, false);
    bool removed = false;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t t = 0; t < list->count; ++t)
            if (list->tags[t] == names[i]) {
                // The last tag fills the gap, so removing A from A, B, C leaves C, B.
                list->tags[t] = list->tags[--list->count];
                removed = true;
                break;
            }
    return removed;
}

bool HasAssetTags(int32_t index, int32_t type, const char** names, int32_t n, bool all)
{
    const AssetTagList* list = ListOf(MakeAssetKey(type, index));
    if (!list) return false;
    const int32_t kept = InternTags(names, n, false);
    if (all) {
        // Fewer kept than asked means some name was null or is no known tag, so the asset cannot
        // carry them all.
        if (kept < n) return false;
        for (int32_t i = 0; i < kept; ++i)
            if (!Contains(*list, names[i])) return false;
        return true;
    }
    for (int32_t i = 0; i < kept; ++i)
        if (Contains(*list, names[i])) return true;
    return false;
}

bool ClearAssetTags(int32_t index, int32_t type)
{
    if (index < 0) return false;
    AssetTagList* list = ListOf(MakeAssetKey(type, index));
    if (!list) return false;
    // The entry and its array stay for later additions, so clearing a list that is already empty
    // still returns true.
    list->count = 0;
    return true;
}

namespace {

bool CarriesAny(const AssetTagList& list, const char* const* tags, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (Contains(list, tags[i])) return true;
    return false;
}

} // namespace

std::vector<int32_t> GetAssetIdsWithTags(const char** names, int32_t n, int32_t type)
{
    std::vector<int32_t> ids;
    // From here `n` counts known tags; with none left no asset can match, so the walk is skipped.
    n = InternTags(names, n, false);
    if (n == 0) return ids;
    int32_t cursor = 0;
    while (auto* slot = g_AssetTags.Next(cursor)) {
        // The type is read back from the key's top 8 bits. With -1, keys 0x00000003 and 0x01000003
        // both give 3, as the result carries no type.
        if (type != -1 && static_cast<int32_t>(slot->key >> 24) != type) continue;
        if (CarriesAny(slot->value, names, n)) ids.push_back(static_cast<int32_t>(slot->key & 0xFFFFFFu));
    }
    return ids;
}

std::vector<std::string> GetAssetNamesWithTags(const char** names, int32_t n)
{
    std::vector<std::string> found;
    n = InternTags(names, n, false);
    if (n == 0) return found;
    int32_t cursor = 0;
    while (auto* slot = g_AssetTags.Next(cursor)) {
        if (!CarriesAny(slot->value, names, n)) continue;
        const char* name = Asset_GetName(static_cast<int32_t>(slot->key & 0xFFFFFFu),
                                         static_cast<int32_t>(slot->key >> 24));
        if (name) found.emplace_back(name);
    }
    return found;
}

void Dump()
{
    MainConsole->Output("--- all tag names ----\n");
    int32_t cursor = 0;
    while (auto* slot = g_TagNames.Next(cursor))
        MainConsole->Output("%x: %s\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(slot->key)), slot->key);
    MainConsole->Output("--- all asset tags ----\n");
    cursor = 0;
    while (auto* slot = g_AssetTags.Next(cursor)) {
        std::string joined;
        for (int32_t i = 0; i < slot->value.count; ++i) {
            if (i > 0) joined += ',';
            joined += slot->value.tags[i];
        }
        // A longer line is cut at 2047 bytes, possibly inside a tag.
        if (joined.size() > 2047) joined.resize(2047);
        MainConsole->Output("%x:%s\n", slot->key, joined.c_str());
    }
}

void Release()
{
    ResetStore();
}

} // namespace TagManager
