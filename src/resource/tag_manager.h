// The asset tag store: free-text tags on assets, read from the TAGS chunk and
// changed by the tag built-ins. Tag names are interned (one text per name,
// compared byte for byte), so two tags are the same tag exactly when their
// pointers are equal. Assets are keyed by AssetKey (type << 24 | index).
// Until the chunk is read the store is empty. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using AssetKey = uint32_t;

// The tags of one asset, in the order they were added, without duplicates.
struct AssetTagList {
    int32_t count;
    int32_t capacity;
    const char** tags;
};

AssetKey MakeAssetKey(int32_t type, int32_t index);

// Reads a TAGS chunk payload at payloadOffset of the game file image; the
// store then holds exactly the chunk's tags. A chunk of another version
// prints a console line and leaves the store empty (true: the game goes on).
// A chunk whose offsets or texts lie outside the file or its own bounds
// leaves the store empty and returns false with a message in `error`.
bool LoadTags(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
              std::string* error);

namespace TagManager {
// Rewrites names[0..n) in place as interned pointers and returns how many it
// kept: unknown texts are dropped, or (add) copied and made new tags.
int32_t InternTags(const char** names, int32_t n, bool add);
const AssetTagList* FindAssetTags(AssetKey key);
bool AddAssetTags(int32_t index, int32_t type, const char** names, int32_t n);
bool RemoveAssetTags(int32_t index, int32_t type, const char** names, int32_t n);
bool HasAssetTags(int32_t index, int32_t type, const char** names, int32_t n, bool all);
bool ClearAssetTags(int32_t index, int32_t type);
// Indices of the assets of `type` (-1: every type) carrying any of the tags.
std::vector<int32_t> GetAssetIdsWithTags(const char** names, int32_t n, int32_t type);
// Names of the assets of every type carrying any of the tags; assets without
// a name are skipped.
std::vector<std::string> GetAssetNamesWithTags(const char** names, int32_t n);
// Prints every tag name and every asset's tags on the console.
void Dump();
// Frees both maps, every list and the tag texts scripts introduced.
void Release();
} // namespace TagManager
