/*
 * Builds a font from a record of the game data, finds glyphs and kerning pairs by binary search,
 * and releases what a font owns. LoadFromChunk clears the font, then stores checked pointers into
 * the file image, which must outlive the font's use of them. GetGlyph serves these records
 * directly; for FreeType fonts it also has the cache render a glyph that is not there yet. In
 * those fonts glyphs, freeTypeGlyphs and cacheSlots share one index.
 */
#include "asset/font.h"

#include <cmath>
#include <new>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "render/texture_table.h"
#include "render/vertex_batch.h"

namespace {

constexpr uint16_t kMissingGlyph = 0x25AF;
constexpr uint64_t kGlyphBytes = 16;
constexpr uint64_t kEntryBytes = 22;

// A record of the file used in place: it must lie inside the file and, since
// its fields are 16-bit, at an even offset.
template <typename T>
const T* InPlace(const ChunkReader& r, uint64_t offset, uint64_t bytes, const char* what)
{
    r.Need(offset, bytes, what);
    if (offset % alignof(T) != 0)
        ChunkLoad_Fail("%s at offset %llu is not aligned", what, static_cast<unsigned long long>(offset));
    return reinterpret_cast<const T*>(r.image + offset);
}

} // namespace

const KerningPair* FontGlyph_FindKerning(const FontGlyph* glyph, uint32_t preceding)
{
    if (!glyph || glyph->kerningCount <= 0) return nullptr;
    const KerningPair* pairs = glyph->Pairs();
    const uint16_t key = static_cast<uint16_t>(preceding);
    int32_t low = 0, high = glyph->kerningCount - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        if (pairs[mid].character == key) return &pairs[mid];
        if (key < pairs[mid].character)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}

uint32_t Font_CurrentFrame()
{
    return static_cast<uint32_t>(g_FrameCounter);
}

CFont::CFont()
{
    SetDefaults();
}

CFont::~CFont()
{
    Clear();
    cache.Release();
}

void CFont::SetDefaults()
{
    name.clear();
    hasName = false;
    pageEntry = nullptr;
    glyphs.clear();
    fileData.clear();
    cacheSlots.clear();
    ownedRecords.clear();
    size = 12.0f;
    ascenderOffset = 0;
    ascender = 0;
    first = 32;
    last = 128;
    spriteIndex = -1;
    pageWidth = pageHeight = 0;
    lineHeight = 0;
    texture = -1;
    scaleX = scaleY = 1.0f;
    quadMargin = 0.0f;
    bold = italic = false;
    valid = true;
}

void CFont::Clear()
{
    // IsFreeType looks only at the slot list, so the face is tested too; a font with a face but no
    // slots still gets it freed.
    if (IsFreeType() || cache.face) {
        // A cache texture that is also the font's own is left for the free below, so that one id
        // is not freed twice.
        if (cache.textureId >= 0 && cache.textureId != texture) GR_Texture_Free(cache.textureId);
        cache.Release();
        if (cache.face) FT_Done_Face(cache.face);
        cache.face = nullptr;
        cache.sdf = false;
    }
    for (FontGlyph* g : freeTypeGlyphs) ::operator delete(g);
    freeTypeGlyphs.clear();
    if (texture >= 0) GR_Texture_Free(texture);
    // Last, because it empties the slot list that IsFreeType tests and sets the texture id to -1
    // without freeing it.
    SetDefaults();
}

void CFont::SetFirstWord(uint32_t word)
{
    // A zero charset or antialias byte keeps the earlier value. The word 0x02010020 gives charset
    // 1, antialias 1 and first character 32.
    if ((word >> 16 & 0xFF) != 0) charset = static_cast<int32_t>(word >> 16 & 0xFF);
    if (word > 0xFFFFFF) antialias = static_cast<int32_t>(word >> 24) - 1;
    first = static_cast<int32_t>(word & 0xFFFF);
}

void CFont::LoadFromChunk(const ChunkReader& r, uint32_t record, int32_t version)
{
    Clear();
    const bool newLayout = version >= 17;
    const uint64_t glyphList = newLayout ? record + 48ull : record + 40ull;
    r.Need(record, glyphList + 4 - record, "font record");
    const uint32_t entry = r.U32(record + 28ull, "font record");
    if (entry != 0) pageEntry = InPlace<TexturePageEntry>(r, entry, kEntryBytes, "font page entry");
    if (newLayout) {
        size = std::fabs(r.F32(record + 8ull, "font record"));
        ascenderOffset = r.I32(record + 40ull, "font record");
        ascender = r.I32(record + 44ull, "font record");
    } else {
        size = static_cast<float>(r.I32(record + 8ull, "font record"));
    }
    bold = r.U32(record + 12ull, "font record") != 0;
    italic = r.U32(record + 16ull, "font record") != 0;
    SetFirstWord(r.U32(record + 20ull, "font record"));
    last = r.I32(record + 24ull, "font record");
    if (pageEntry) {
        pageWidth = pageEntry->w;
        pageHeight = pageEntry->h;
    }
    scaleX = r.F32(record + 32ull, "font record");
    scaleY = r.F32(record + 36ull, "font record");
    const uint32_t count = r.U32(glyphList, "font glyph count");
    // The record check above guarantees that the count lies in the file, so the subtraction cannot
    // wrap; the limit also bounds the reserve.
    if (static_cast<uint64_t>(count) * 4 > r.size - (glyphList + 4))
        ChunkLoad_Fail("font glyph count %u does not fit the file", count);
    if (const char* fontName = r.Name(r.U32(record + 4ull, "font record"), "font name")) {
        name = fontName;
        hasName = true;
    }
    // A zero glyph offset names no glyph: the table keeps only real records,
    // so the search over it stays sound.
    glyphs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(glyphList + 4 + 4ull * i, "font glyph offsets");
        if (at == 0) continue;
        const FontGlyph* g = InPlace<FontGlyph>(r, at, kGlyphBytes, "font glyph");
        if (g->kerningCount < 0) ChunkLoad_Fail("font glyph at offset %u has %d kerning pairs", at, g->kerningCount);
        // The pairs directly follow the glyph, so 3 pairs need 12 more bytes. A negative count is
        // refused first, since the cast would make it huge.
        r.Need(at + kGlyphBytes, 4ull * static_cast<uint64_t>(g->kerningCount), "font glyph kerning pairs");
        // Records keep their file order, which must ascend by character for the search in GetGlyph
        // to work.
        glyphs.push_back(g);
        if (g->h > lineHeight) lineHeight = g->h;
    }
}

const FontGlyph* CFont::GetGlyph(uint32_t character)
{
    const uint16_t c = static_cast<uint16_t>(character);
    int32_t low = 0, high = static_cast<int32_t>(glyphs.size()) - 1, found = -1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const uint16_t at = glyphs[static_cast<size_t>(mid)]->character;
        // The range test stops 0x10041 from matching 0x0041 through its low 16 bits; such a
        // character ends up at the missing glyph.
        if (at == c && character <= 0xFFFF) {
            found = mid;
            break;
        }
        if (character < at)
            high = mid - 1;
        else
            low = mid + 1;
    }
    // The recursion goes one level at most: a search for the missing glyph that itself fails
    // returns null.
    if (found < 0) return character == kMissingGlyph ? nullptr : GetGlyph(kMissingGlyph);
    if (!IsFreeType()) return glyphs[static_cast<size_t>(found)];
    FontGlyph* glyph = freeTypeGlyphs[static_cast<size_t>(found)];
    GlyphCacheSlot*& slot = cacheSlots[static_cast<size_t>(found)];
    if (glyph->x == -1 && glyph->y == -1) slot = cache.AddGlyph(glyph, antialias != 0);
    // The cell may since have been refilled with another glyph, so it is stamped only while it
    // still holds this one.
    if (slot && slot->glyph == glyph) slot->frame = Font_CurrentFrame();
    return glyph;
}
