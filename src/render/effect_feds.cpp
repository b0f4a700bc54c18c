/*
 * Registers the effect types of a FEDS chunk with EffectsManager. The chunk has a record count at
 * byte 4 and record positions from byte 8; a record is two words, the positions of its name and
 * its JSON text. Positions count from the start of the image, not of the chunk. A structural error
 * ends the load, but types registered before it stay.
 */
#include <cstring>

#include "core/debug_console.h"
#include "render/effect_types.h"
#include "value/runtime_error.h"

namespace {

bool Word(const uint8_t* image, uint32_t size, uint64_t at, uint32_t* out)
{
    // The 64-bit position keeps this sum from wrapping near the 32-bit limit.
    if (at + 4 > size) return false;
    std::memcpy(out, image + at, 4);
    return true;
}

// A zero-terminated text inside the image.
const char* Text(const uint8_t* image, uint32_t size, uint32_t at)
{
    if (at == 0 || at >= size || !std::memchr(image + at, 0, size - at)) return nullptr;
    return reinterpret_cast<const char*>(image + at);
}

} // namespace

bool FEDS_Load(const uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error)
{
    uint32_t count;
    // The length test must come before length - 8, which would wrap; a length of 20 allows (20 -
    // 8) / 4 = 3 records.
    if (static_cast<uint64_t>(offset) + length > size || length < 8 || !Word(image, size, offset + 4ull, &count) ||
        count > (length - 8) / 4) {
        *error = "FEDS: the record list reaches outside the chunk";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0, nameAt, jsonAt;
        Word(image, size, offset + 8ull + 4ull * i, &at);
        if (at == 0) continue;
        if (!Word(image, size, at, &nameAt) || !Word(image, size, at + 4ull, &jsonAt)) {
            *error = "FEDS: a record lies outside the file";
            return false;
        }
        const char* name = Text(image, size, nameAt);
        const char* json = Text(image, size, jsonAt);
        // Position 0 means an absent text and is accepted; a nonzero one must lead to a terminated
        // text.
        if ((nameAt && !name) || (jsonAt && !json)) {
            *error = "FEDS: a record's text lies outside the file";
            return false;
        }
        if (!name) continue;
        // A description that does not parse leaves its type empty; the load
        // goes on with the next record.
        try {
            EffectsManager::RegisterTypeInfo(name, json ? json : "{}");
        } catch (const HVQESException& e) {
            OutputConsole->Output("FEDS: effect type %s: %s\n", name, e.message);
        }
    }
    return true;
}
