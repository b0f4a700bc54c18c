// The texture pages of the game data. TPAG lists the page entries (22 bytes
// each, used in place in the loaded image); TXTR holds one 28-byte record
// per page: flags (bit 0 passed to the page creation), mip-level count, image
// size, width, height, page number within its group and the image's offset
// (0 for a page kept in a file of its own). Reading TXTR creates one texture
// per record, keeps the record-to-texture-id table and rewrites the texture
// field of every listed page entry from record index to texture id. Both
// readers check every offset against the image and fail with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// TXTR record index -> texture id.
extern std::vector<int32_t> g_TexturePageIds;

bool TPAG_Load(uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error);
bool TXTR_LoadPages(uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error);
struct TexturePageEntry;
// Whether the address is one of the page entries the game data lists
// (addresses handed in by scripts are checked before they are read).
bool TexturePages_IsEntry(const TexturePageEntry* entry);
// Forgets the entry list and the id table (the textures belong to the table).
void TexturePages_Clear();
