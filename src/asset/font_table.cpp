/*
 * Keeps the fonts in one vector whose positions are the font indices. The vector owns the fonts,
 * and a null pointer marks an empty index. Loading fills it in one go; fonts added from files and
 * from sprites both end in Font_AppendBuilt, while the replace functions swap the font inside an
 * entry. Apart from a full clear no entry is removed, so indices stay stable. Pointers from
 * Font_Get outlive later appends, but not a delete or replace of that index or a new load.
 */
#include "asset/font_table.h"

#include <memory>
#include <vector>

#include "asset/font.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "lib/utf8.h"

namespace {

struct FontEntry {
    std::unique_ptr<CFont> font;
    std::string name;
};

std::vector<FontEntry> g_Fonts;
bool g_AddAntialias = true;

void ClearTable()
{
    g_Fonts.clear();
}

// Builds a sprite font; null (destroyed) when it is not valid.
std::unique_ptr<CFont> BuildSpriteFont(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    auto font = std::make_unique<CFont>();
    font->InitFromSprite(sprite, characters, proportional, separation);
    if (!font->valid) return nullptr;
    return font;
}

// The characters a sprite font can take from a sprite: one per frame; none
// from a skeleton sprite, whose frame count only says that any frame index
// is valid.
int32_t SpriteFontFrames(int32_t sprite)
{
    const CSprite* s = Sprite_Get(sprite);
    return s && s->type != SPRITE_SKELETON ? s->num_subimages : 0;
}

} // namespace

void Font_Init()
{
    // A FreeType failure is only reported; the table is emptied either way.
    if (const int error = Font_StartFreeType()) OutputConsole->Output("Error while initialising FreeType %d\n", error);
    ClearTable();
}

bool Font_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
               int32_t version, std::string* error)
{
    ClearTable();
    const ChunkReader r{image, imageSize};
    try {
        r.Need(payloadOffset, payloadLength, "font chunk");
        if (payloadLength < 4) ChunkLoad_Fail("the chunk has no font count");
        const uint32_t count = r.U32(payloadOffset, "font count");
        // Dividing avoids the overflow that count * 4 could have in 32 bits. A payload of 12 bytes
        // holds (12 - 4) / 4 = 2 offsets; the length check above keeps the subtraction from
        // wrapping below zero.
        if (count > (payloadLength - 4) / 4) ChunkLoad_Fail("font count %u does not fit the chunk", count);
        g_Fonts.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = r.U32(payloadOffset + 4ull + 4ull * i, "font offsets");
            // The entry stays, with no font and an empty name, so the fonts after it keep their
            // indices.
            if (record == 0) continue;
            FontEntry& entry = g_Fonts[i];
            entry.font = std::make_unique<CFont>();
            entry.font->LoadFromChunk(r, record, version);
            if (const char* name = r.Name(r.U32(record, "font record"), "font resource name")) entry.name = name;
        }
    } catch (const ChunkLoadError& e) {
        // Fonts loaded before the damaged record go too, so a failed load leaves no half-filled
        // table.
        ClearTable();
        if (error) *error = e.message;
        return false;
    }
    return true;
}

int32_t Font_Count()
{
    return static_cast<int32_t>(g_Fonts.size());
}

CFont* Font_Get(int32_t index)
{
    return index >= 0 && index < Font_Count() ? g_Fonts[static_cast<size_t>(index)].font.get() : nullptr;
}

bool Font_Exists(int32_t index)
{
    return Font_Get(index) != nullptr;
}

const char* Font_GetName(int32_t index)
{
    // The text belongs to the entry, so a caller that keeps it must copy it before the table
    // changes: even an append can move the strings.
    return Font_Exists(index) ? g_Fonts[static_cast<size_t>(index)].name.c_str() : "<undefined>";
}

int32_t Font_Find(const char* name)
{
    if (!name) return -1;
    // Entries without a font are passed over, so an empty name cannot match a deleted one.
    for (size_t i = 0; i < g_Fonts.size(); ++i)
        if (g_Fonts[i].font && g_Fonts[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

bool Font_Delete(int32_t index)
{
    if (!Font_Exists(index)) return false;
    FontEntry& entry = g_Fonts[static_cast<size_t>(index)];
    entry.font.reset();
    entry.name.clear();
    return true;
}

int32_t Font_AppendBuilt(CFont* font)
{
    // Taking ownership first means the early return destroys a rejected font.
    std::unique_ptr<CFont> owned(font);
    if (!owned || !owned->valid) return -1;
    // Read before the append, so with 5 entries the new font gets index 5 and the name
    // "__newfont5".
    const int32_t index = Font_Count();
    g_Fonts.push_back(FontEntry{std::move(owned), "__newfont" + std::to_string(index)});
    return index;
}

int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto font = std::make_unique<CFont>();
    font->InitFromFile(fileName, size, bold, italic, first, last);
    return Font_AppendBuilt(font.release());
}

std::string Font_CharacterRun(int32_t first, int32_t count)
{
    std::string text;
    char buffer[4];
    for (int32_t i = 0; i < count; ++i) {
        char* cursor = buffer;
        Utf8PutChar(cursor, static_cast<uint32_t>(first + i));
        // The byte count is how far the cursor moved; a first of 65 with a count of 3 gives "ABC".
        text.append(buffer, static_cast<size_t>(cursor - buffer));
    }
    return text;
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    const std::string characters = Font_CharacterRun(first, SpriteFontFrames(sprite));
    return Font_AddSpriteExt(sprite, characters.c_str(), proportional, separation);
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    return Font_AppendBuilt(BuildSpriteFont(sprite, characters, proportional, separation).release());
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    const std::string characters = Font_CharacterRun(first, SpriteFontFrames(sprite));
    return Font_ReplaceSpriteExt(index, sprite, characters.c_str(), proportional, separation);
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation)
{
    // Tests the range and not Font_Exists, so a deleted index can receive a font again.
    if (index < 0 || index >= Font_Count()) return false;
    std::unique_ptr<CFont> font = BuildSpriteFont(sprite, characters, proportional, separation);
    if (!font) return false;
    g_Fonts[static_cast<size_t>(index)].font = std::move(font);
    return true;
}

void Font_SetAddAntialias(bool on)
{
    g_AddAntialias = on;
}

bool Font_AddAntialias()
{
    return g_AddAntialias;
}
