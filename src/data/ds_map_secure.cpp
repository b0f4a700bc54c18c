/*
 * Turns a map into one block of text and back, in memory or through a file. Saving goes from map
 * index to JSON to Base64 and puts the key in front; loading compares the key first and only then
 * decodes the rest into a new map. The file functions just wrap the image functions, so every
 * route shares one format. The key is worked out again for each save and load, and no state is
 * kept between calls.
 */
#include "data/ds_map_secure.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base64.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "core/sha1.h"
#include "data/ds_common.h"
#include "data/json_convert.h"
#include "platform/machine/machine_id.h"

namespace {

// The fixed choices of the key routine: the identifier character whose code
// picks the position p, and the byte that the character at p is combined
// with (the first for an even p, the second for an odd one). Images are only
// readable by runners that make the same choices.
constexpr size_t kKeyPickIndex = 5;
constexpr uint8_t kKeyXorEven = 0x5A;
constexpr uint8_t kKeyXorOdd = 0xA7;

constexpr const char* kEmptyMapJson = "{ }";

// SHA-1 of a text including its terminating zero byte, as five words.
void DigestWords(const std::string& text, uint32_t words[5])
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    SHA1_Input(&ctx, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    uint8_t digest[20];
    SHA1_Result(&ctx, digest);
    // Joins bytes with the highest first, so 12 34 56 78 becomes 0x12345678 and %08x later prints
    // the digest in its byte order.
    for (int i = 0; i < 5; ++i)
        words[i] = (uint32_t{digest[4 * i]} << 24) | (uint32_t{digest[4 * i + 1]} << 16) |
                   (uint32_t{digest[4 * i + 2]} << 8) | uint32_t{digest[4 * i + 3]};
}

}  // namespace

std::string SecureSaveKey_Build(const std::string& machineId)
{
    // The modulo steps below need a length of at least 1, so an empty identifier is replaced
    // first.
    const std::string id = machineId.empty() ? std::string("NOT SUPPORTED") : machineId;
    const size_t length = id.size();
    // For "NOT SUPPORTED" (13 characters), character 5 is 'U', code 85, and 85 % 13 gives p = 7.
    // That is 'P', 0x50; p is odd, so 0x50 ^ 0xA7 = 247, and the salted text is "NOT
    // SUP247PORTED".
    const size_t p = static_cast<uint8_t>(id[kKeyPickIndex % length]) % length;
    const uint8_t mixed = static_cast<uint8_t>(static_cast<uint8_t>(id[p]) ^ (p % 2 == 0 ? kKeyXorEven : kKeyXorOdd));
    char code[8];
    std::snprintf(code, sizeof code, "%03d", mixed);
    std::string salted = id;
    salted.insert(p, code);
    uint32_t a[5];
    uint32_t b[5];
    DigestWords(salted, a);
    DigestWords(code, b);
    char key[SecureSaveKeyLength + 1];
    // Each pass writes 16 digits and a zero that the next pass overwrites. The last zero lands at
    // position 80, hence the extra byte in key.
    for (int i = 0; i < 5; ++i) std::snprintf(key + 16 * i, 17, "%08x%08x", a[i], b[i]);
    return std::string(key, SecureSaveKeyLength);
}

std::string SecureSaveKey() { return SecureSaveKey_Build(OsMachine_IdText()); }

bool SecureSaveKey_Matches(const char* header, const std::string& key)
{
    return key.size() == static_cast<size_t>(SecureSaveKeyLength) &&
           std::memcmp(header, key.data(), SecureSaveKeyLength) == 0;
}

std::string SecureMap_Image(int32_t mapIndex)
{
    char* json = nullptr;
    DsMap_ToJsonString(mapIndex, &json);
    const char* text = json != nullptr ? json : kEmptyMapJson;
    const int64_t bytes = static_cast<int64_t>(std::strlen(text)) + 1;
    const int64_t encoded = bytes <= INT32_MAX ? Base64EncodedLength(static_cast<int32_t>(bytes)) : -1;
    std::string image;
    if (encoded < 0 || encoded + 1 > INT32_MAX - SecureSaveKeyLength) {
        DsConsole("ds_map_secure_save: the map's text is too large to save\n");
        MemoryManager::Free(json);
        return image;
    }
    image = SecureSaveKey();
    // Leaves one byte beyond the Base64 text for the encoder's terminator; the second resize cuts
    // it off again.
    image.resize(static_cast<size_t>(SecureSaveKeyLength + encoded + 1));
    Base64Encode(text, static_cast<int32_t>(bytes), image.data() + SecureSaveKeyLength,
                 static_cast<int32_t>(encoded + 1));
    image.resize(static_cast<size_t>(SecureSaveKeyLength + encoded));
    MemoryManager::Free(json);
    return image;
}

int32_t SecureMap_Load(const uint8_t* image, int64_t size)
{
    if (image == nullptr || size < SecureSaveKeyLength) return -1;
    if (!SecureSaveKey_Matches(reinterpret_cast<const char*>(image), SecureSaveKey())) return -1;
    const int64_t bodySize = size - SecureSaveKeyLength;
    if (bodySize > INT32_MAX - 8) return -1;
    // The image need not end in a zero, so the body is copied into a string that does.
    std::string body(reinterpret_cast<const char*>(image) + SecureSaveKeyLength, static_cast<size_t>(bodySize));
    const int64_t n = bodySize + 1;
    // For 8 characters n is 9 and the size 9 * 3 / 4 + 4 = 10, while they decode to 6 bytes at
    // most. The spare bytes start as zero and end the text.
    std::vector<uint8_t> decoded(static_cast<size_t>(n * 3 / 4 + 4));
    Base64Decode(body.c_str(), static_cast<int32_t>(decoded.size()), decoded.data(), true);
    return DsMap_FromJsonString(reinterpret_cast<const char*>(decoded.data()));
}

bool DsMap_SecureSave(int32_t mapIndex, const char* fileName)
{
    const std::string image = SecureMap_Image(mapIndex);
    if (image.empty()) return false;
    return LoadSave_WriteFile(fileName, image.data(), static_cast<int32_t>(image.size()));
}

int32_t DsMap_SecureLoad(const char* fileName)
{
    const std::string path = LoadSave_SavePath(fileName);
    if (path.empty()) return -1;
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (bytes == nullptr) return -1;
    const int32_t index = SecureMap_Load(bytes, size);
    MemoryManager::Free(bytes);
    return index;
}
