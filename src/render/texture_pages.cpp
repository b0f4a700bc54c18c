/*
 * Reads the page entries and the texture pages from the game data, creates a texture for each page
 * and links the entries to them. TPAG_Load must run before TXTR_LoadPages, which uses the
 * collected entry offsets to replace page indices with texture ids inside the image itself. The
 * group table must be loaded by then as well, because the new ids are passed on to it. The image
 * has to stay in place, since entries are recognised by address.
 */
#include "render/texture_pages.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/debug_console.h"
#include "render/d3d_texture.h"
#include "render/texture_loader.h"
#include "render/texture_page_entry.h"
#include "render/texture_table.h"

std::vector<int32_t> g_TexturePageIds;

namespace {

constexpr uint32_t kRecordBytes = 28;

// Kept from TPAG_Load so that TXTR_LoadPages can find the entries to patch.
std::vector<uint32_t> entryOffsets;
std::unordered_set<const void*> entryAddresses;

uint32_t U32(const uint8_t* image, uint64_t at)
{
    uint32_t v;
    std::memcpy(&v, image + at, 4);
    return v;
}

// Subtracts instead of adding, so large values cannot wrap. In a file of 100 bytes, 10 bytes at 90
// fit and 11 do not.
bool Inside(uint32_t size, uint64_t at, uint64_t length)
{
    return at <= size && length <= size - at;
}

// Returns false so that callers can return its result directly. The text must take two unsigned
// values, in the order index, value.
bool Fail(std::string* error, const char* text, uint32_t index, uint32_t value)
{
    if (error) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, text, index, value);
        *error = buffer;
    }
    return false;
}

// The u32 count at the payload start, with room for count u32 offsets.
bool ReadCount(uint32_t size, uint32_t offset, uint32_t length, const uint8_t* image, uint32_t* count,
               std::string* error)
{
    if (!Inside(size, offset, length) || length < 4) return Fail(error, "the chunk (%u, %u bytes) is damaged", offset, length);
    *count = U32(image, offset);
    // The length is known to be at least 4 here, so the subtraction cannot wrap. A chunk of 16
    // bytes has room for 3 offsets.
    if (static_cast<uint64_t>(*count) * 4 > length - 4)
        return Fail(error, "its list of %u offsets runs past the chunk's %u bytes", *count, length);
    return true;
}

} // namespace

bool TPAG_Load(uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error)
{
    uint32_t count = 0;
    if (!ReadCount(size, offset, length, image, &count, error)) return false;
    std::vector<uint32_t> offsets(count);
    for (uint32_t i = 0; i < count; ++i) {
        offsets[i] = U32(image, offset + 4ull + 4ull * i);
        if (!Inside(size, offsets[i], sizeof(TexturePageEntry)))
            return Fail(error, "page entry %u: offset %u is outside the file", i, offsets[i]);
    }
    // Reached only when all offsets are valid; a failed load keeps the previous entries.
    entryOffsets = std::move(offsets);
    entryAddresses.clear();
    for (uint32_t at : entryOffsets) entryAddresses.insert(image + at);
    return true;
}

bool TXTR_LoadPages(uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error)
{
    uint32_t count = 0;
    if (!ReadCount(size, offset, length, image, &count, error)) return false;
    // All records are checked before the first texture is created, so a damaged chunk leaves no
    // half-built set of pages.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = U32(image, offset + 4ull + 4ull * i);
        if (!Inside(size, record, kRecordBytes))
            return Fail(error, "texture page %u: record offset %u is outside the file", i, record);
        const uint32_t dataSize = U32(image, record + 8ull), data = U32(image, record + 24ull);
        if (data != 0 && !Inside(size, data, dataSize))
            return Fail(error, "texture page %u: its image data at offset %u is outside the file", i, data);
    }
    std::vector<int32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = U32(image, offset + 4ull + 4ull * i);
        const uint32_t flags = U32(image, record), mipLevels = U32(image, record + 4ull);
        const uint32_t dataSize = U32(image, record + 8ull), data = U32(image, record + 24ull);
        const int32_t id = GR_Texture_CreatePage(data != 0 ? image + data : nullptr, dataSize, flags);
        CTexture& t = *GR_Texture_Entry(id);
        // No image data means the page comes from a file of its own. Its size is taken from the
        // record so that texture coordinates can be worked out before it is loaded; a zero size
        // leaves the entry as created.
        if (data == 0) {
            const uint16_t width = static_cast<uint16_t>(U32(image, record + 12ull));
            const uint16_t height = static_cast<uint16_t>(U32(image, record + 16ull));
            if (width != 0 && height != 0) {
                t.width = t.gpuWidth = static_cast<int16_t>(width);
                t.height = t.gpuHeight = static_cast<int16_t>(height);
                t.texelWidth = 1.0f / static_cast<float>(width);
                t.texelHeight = 1.0f / static_cast<float>(height);
            }
        }
        t.fileIndex = static_cast<int32_t>(i);
        t.pageInGroup = static_cast<int32_t>(U32(image, record + 20ull));
        t.mipLevels = static_cast<int32_t>(mipLevels);
        if (mipLevels != 0 && t.texture) {
            t.texture->flags |= kTextureFlagMipMark;
            t.texture->mipLimit = static_cast<int32_t>(mipLevels);
        }
        ids[i] = id;
    }
    for (uint32_t at : entryOffsets) {
        // The texture field is the eleventh 16-bit value, hence byte 20. With ids 5, 6 and 7, an
        // entry holding index 2 is rewritten to 7; an index out of range is logged and left as it
        // is.
        int16_t index;
        std::memcpy(&index, image + at + 20, 2);
        if (index < 0 || static_cast<uint32_t>(index) >= count) {
            MainConsole->Output("what!!!!\n");
            continue;
        }
        const int16_t id = static_cast<int16_t>(ids[static_cast<size_t>(index)]);
        std::memcpy(image + at + 20, &id, 2);
    }
    // Must come before the move below, which empties ids.
    TextureGroups_AssignPages(ids);
    g_TexturePageIds = std::move(ids);
    return true;
}

// Compares the address only and does not read through it, so it can be asked about a pointer of
// unknown origin.
bool TexturePages_IsEntry(const TexturePageEntry* entry)
{
    return entryAddresses.count(entry) != 0;
}

// Forgets the lists only; the textures themselves are not freed here.
void TexturePages_Clear()
{
    entryOffsets.clear();
    entryAddresses.clear();
    g_TexturePageIds.clear();
}
